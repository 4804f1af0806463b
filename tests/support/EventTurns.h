#pragma once
// How long the window was held: a zero-interval timer notes every turn of
// the event loop (each time a wait lets the window handle its events), and
// the longest stretch between two turns, or since the last one, is the
// longest the window could not answer a click.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

class EventTurns {
 public:
  EventTurns() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
      ++turns_;
    });
    clock_.start();
    timer_.start();
  }
  EventTurns(const EventTurns&) = delete;
  EventTurns& operator=(const EventTurns&) = delete;

  qint64 LongestGapMs() const { return std::max(longest_, clock_.elapsed() - last_); }
  int Turns() const { return turns_; }
  qint64 ElapsedMs() const { return clock_.elapsed(); }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  int turns_ = 0;
};
