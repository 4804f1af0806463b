#pragma once
// Watches one folder for files written or moved into it, so that a test can
// tell how often a save reached the disk.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QString>

class FolderWrites {
 public:
  explicit FolderWrites(const QString& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    // Opens are watched too, though not counted: the system merges an event
    // with an identical one just before it, and an open between two writes
    // keeps them apart.
    EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_TO),
              0);
  }
  ~FolderWrites() { ::close(fd_); }
  FolderWrites(const FolderWrites&) = delete;
  FolderWrites& operator=(const FolderWrites&) = delete;

  // How often the file of that name was closed after writing or moved into
  // place since the last call for that name.
  int Count(const QString& name) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len && (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))) ++counts_[QFile::decodeName(e->name)];
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    return counts_.take(name);
  }

 private:
  int fd_ = -1;
  QHash<QString, int> counts_;
};
