#pragma once
// A FIFO made at a path for a test, with a bound on the code under test: an
// open that waits for a reader there (and would wait for ever) is let go
// after the bound by a reader that comes then, and the test is told.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/Wait.h"

class FifoAt {
 public:
  explicit FifoAt(const QString& path) : path_(QFile::encodeName(path)) {
    made_ = ::mkfifo(path_.constData(), 0644) == 0;
    watch_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      if (cv_.wait_for(lock, std::chrono::seconds(waits::kSeconds), [this] { return done_; })) return;
      // Still there after the bound: something waits in open(). A reader
      // ends that wait; it stays open so that a write there cannot fail.
      released_ = true;
      reader_ = ::open(path_.constData(), O_RDONLY | O_NONBLOCK);
      cv_.wait(lock, [this] { return done_; });
    });
  }
  ~FifoAt() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    watch_.join();
    if (reader_ >= 0) ::close(reader_);
  }
  FifoAt(const FifoAt&) = delete;
  FifoAt& operator=(const FifoAt&) = delete;

  bool Made() const { return made_; }
  // True when the code under test had to be let go from a wait on the FIFO.
  bool Released() {
    std::lock_guard<std::mutex> lock(m_);
    return released_;
  }

 private:
  QByteArray path_;
  bool made_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool released_ = false;
  int reader_ = -1;
  std::thread watch_;
};
