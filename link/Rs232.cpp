#include "link/Rs232.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "link/LineClock.h"
#include "platform/CFormat.h"
#include "platform/Dialogs.h"

struct Tcomm::Handle {
  int fd = -1;
  QString path;  // the device, for the reasons a failure gives
  // The line guard (see SettleLine): when the last exchange ended, whether
  // its reply may still come, and whether the next request waits the whole
  // guard in any case.
  LineTimePoint endedAt{};
  bool unsettled = false;
  bool quietFirst = false;
  // Another master's request seen last, whose answer is awaited until then.
  bool answerAwaited = false;
  LineTimePoint answerDue{};
  // What the line has shown of its echo, and the single writes answered by
  // their copy alone while it showed none.
  Tcomm::Echo echo = Tcomm::Echo::Unknown;
  int copiesAlone = 0;
  // When the last exchange's last byte came, and the largest gap seen inside
  // a frame that is longer than the quiet time (0: none was).
  LineTimePoint lastByte{};
  int heldMs = 0;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

speed_t SpeedCode(int baud) {
  switch (baud) {
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    default: return B0;
  }
}

QByteArray DevicePath(const QString& name) {
  // Linux device paths have no length limit of their own beyond the system's.
  return (name.contains('/') ? name : QStringLiteral("/dev/") + name).toLocal8Bit();
}

QString SystemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

int BaudOfIndex(int index) { return (index >= 0 && index <= 3) ? (4800 << index) : 0; }

Tcomm::Tcomm() {
  std::memset(RxBuf, 0, sizeof RxBuf);
  std::memset(TxBuf, 0, sizeof TxBuf);
}

int Tcomm::Fd() const { return handle_ ? handle_->fd : -1; }
bool Tcomm::IsOpen() const { return Fd() >= 0; }

int Tcomm::Open(const QString& name) {
  // A reply due from before a reopen (the port started afresh after a run of
  // silent exchanges) can still come on the new descriptor: the guard holds.
  const std::shared_ptr<Handle> before = handle_;
  Close();
  error_.clear();
  const QByteArray path = DevicePath(name);
  const QString device = QString::fromLocal8Bit(path);
  const int fd = name.isEmpty() ? -1 : ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The device and why, so the technician knows what to mend.
    error_ = name.isEmpty() ? QStringLiteral("no port chosen") : device + QStringLiteral(": ") + SystemReason(errno);
    ShowMessage(QStringLiteral("COM Can't Open: ") + error_);
    return 1;
  }
  auto handle = std::make_shared<Handle>();
  handle->fd = fd;
  handle->path = device;
  ::ioctl(fd, TIOCEXCL);  // no other opener while we hold it
  // Settings that cannot be applied leave the reason for the link's close.
  auto refused = [&] {
    error_ = device + QStringLiteral(": ") + SystemReason(errno);
    return 1;  // the handle closes here
  };

  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return refused();  // not a terminal
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B4800);
  ::cfsetospeed(&tio, B4800);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return refused();

  ::tcflush(fd, TCIOFLUSH);
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);  // adapters without modem lines refuse this; harmless
  if (before) {
    handle->endedAt = before->endedAt;
    handle->unsettled = before->unsettled;
    handle->quietFirst = before->quietFirst;
    // The same device started afresh (the link's recovery): its adapter is
    // the one whose echo and hold were learnt.
    if (before->path == device) {
      handle->echo = before->echo;
      handle->copiesAlone = before->copiesAlone;
      handle->heldMs = before->heldMs;
      handle->lastByte = before->lastByte;
    }
  }
  handle_ = std::move(handle);
  return 0;
}

void Tcomm::AttachDescriptor(int fd) {
  Close();
  if (fd < 0) return;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  handle_ = std::make_shared<Handle>();
  handle_->fd = fd;
}

int Tcomm::SetBaud(int index) {
  const int baud = BaudOfIndex(index);
  if (baud == 0) return 1;
  Baud = baud;
  const int fd = Fd();
  termios tio{};
  if (fd < 0 || ::tcgetattr(fd, &tio) != 0) return 1;
  ::cfsetispeed(&tio, SpeedCode(baud));
  ::cfsetospeed(&tio, SpeedCode(baud));
  return ::tcsetattr(fd, TCSANOW, &tio) == 0 ? 0 : 1;
}

int Tcomm::Close() {
  if (handle_ && handle_->fd >= 0) {
    ::tcflush(handle_->fd, TCIFLUSH);
    ::close(handle_->fd);
    handle_->fd = -1;  // every copy sharing it now sees a closed port
  }
  handle_.reset();
  return 0;
}

int Tcomm::WriteBytes(const uint8_t* bytes, int n) {
  const int fd = Fd();
  if (fd < 0 || n < 0 || (n > 0 && !bytes)) return 1;
  // Write time-out: 10 ms per byte, as the port is set up for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(50, 10 * n));
  int done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, bytes + done, static_cast<size_t>(n - done));
    if (w > 0) {
      done += static_cast<int>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return Failed(errno);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return Fail(QStringLiteral("write timed out"));
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return Failed(errno);
  }
  return 0;
}

int Tcomm::Write(int n) {
  if (n > kTxSize) return 1;
  return WriteBytes(TxBuf, n);
}

int Tcomm::WriteText() {
  QByteArray text = CmdText.toLatin1();
  if (text.size() > 99) text.truncate(99);
  return WriteBytes(reinterpret_cast<const uint8_t*>(text.constData()), static_cast<int>(text.size()));
}

namespace {

// Looks at the port before its queue is counted: the terminal layer hands
// bytes that came (a pseudo-terminal's other side, a USB adapter's driver)
// over to the queue in the background, and a look at an empty queue makes it
// hand over what it holds. Bytes that come while some wait are queued only
// later: what came is all read once a look finds the queue empty. Returns
// poll's revents.
short LookAtInput(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
}

// A hung-up device reports nothing queued; only what the look saw tells.
bool HungUp(short looked) { return (looked & (POLLHUP | POLLERR | POLLNVAL)) && !(looked & POLLIN); }

}  // namespace

int Tcomm::InQueue() const {
  const int fd = Fd();
  if (fd < 0) return 0;
  LookAtInput(fd);
  int queued = 0;
  if (::ioctl(fd, FIONREAD, &queued) != 0) return 0;
  return queued;
}

int Tcomm::Fail(const QString& reason) {
  RxBuf[std::clamp(RxCount, 0, kRxSize - 1)] = 0;
  error_ = (handle_ ? handle_->path : QString()) + QStringLiteral(": ") + reason;
  return 1;
}

int Tcomm::Failed(int err) { return Fail(SystemReason(err)); }

int Tcomm::QueueOverflow(int queued) {
  ShowMessage(CFormat("Rx Size > Buffer %d", queued));
  DiscardInput();
  // Nothing of the refused queue is kept, so no reader walks past the buffer.
  RxCount = 0;
  RxBuf[0] = 0;
  return 1;
}

int Tcomm::Read() {
  RxCount = 0;
  const int fd = Fd();
  if (fd < 0) return 1;
  std::memset(RxBuf, 0, sizeof RxBuf);
  return ReadMore();
}

int Tcomm::ReadMore(int upTo) {
  const int fd = Fd();
  if (fd < 0) return 1;
  RxCount = std::clamp(RxCount, 0, kRxLimit - 1);
  const int end = std::clamp(upTo, 0, kRxLimit - 1);
  // Until a look finds the queue empty: what came while the queue was read
  // is handed over to it only then.
  for (bool first = true;; first = false) {
    const short looked = LookAtInput(fd);
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0) return Failed(errno);
    if (queued < 0) return Fail(QStringLiteral("bad receive queue count"));
    if (queued == 0) {
      if (first && HungUp(looked)) return Fail(QStringLiteral("the device hung up"));
      break;
    }
    // The limit is a matter of one read; what was gathered before does not
    // count, and the gathered bytes stop at upTo (and at the buffer's end).
    if (queued >= kRxLimit) return QueueOverflow(queued);
    const int want = std::min(queued, end - RxCount);
    if (want <= 0) break;
    int got = 0;
    while (got < want) {
      const ssize_t r = ::read(fd, RxBuf + RxCount + got, static_cast<size_t>(want - got));
      if (r > 0) {
        got += static_cast<int>(r);
      } else if (r < 0 && errno == EINTR) {
        continue;
      } else if (r < 0 && errno == EAGAIN) {
        break;  // fewer than announced: take what came
      } else {
        return r < 0 ? Failed(errno) : Fail(QStringLiteral("the device hung up"));
      }
    }
    RxCount += got;
    RxBuf[RxCount] = 0;
    if (got < want) break;
  }
  return 0;
}

void Tcomm::DiscardInput() {
  const int fd = Fd();
  if (fd < 0) return;
  if (::tcflush(fd, TCIFLUSH) == 0) return;
  uint8_t sink[512];
  while (::read(fd, sink, sizeof sink) > 0) {
  }
}

bool Tcomm::TakeInput(QByteArray& taken) {
  const int fd = Fd();
  if (fd < 0) return false;
  uint8_t chunk[512];
  for (;;) {
    // A terminal read with nothing waiting gives 0 like a hang-up does: the
    // queue count tells them apart, as in ReadMore.
    const short looked = LookAtInput(fd);
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0) return false;
    if (queued <= 0) return !HungUp(looked);
    const ssize_t r = ::read(fd, chunk, std::min<size_t>(sizeof chunk, static_cast<size_t>(queued)));
    if (r > 0) {
      // Bounded: a line that never stops talking is not kept in memory.
      if (taken.size() < kRxSize) taken.append(reinterpret_cast<const char*>(chunk), r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    return r < 0 && errno == EAGAIN;
  }
}

Tcomm::Echo Tcomm::LineEcho() const { return handle_ ? handle_->echo : Echo::Unknown; }

void Tcomm::SawEcho() {
  if (handle_) handle_->echo = Echo::Yes;
}

void Tcomm::SawCopyAlone() {
  if (!handle_ || handle_->echo == Echo::Yes) return;
  if (++handle_->copiesAlone >= kNoEchoCopies) handle_->echo = Echo::No;
}

EchoPlace FindEchoPlace(const uint8_t* bytes, int n, const uint8_t* request, int requestLength, Tcomm::Echo line,
                        bool quiet, const std::function<int(const uint8_t* p, int available)>& soundFrameAt) {
  if (!bytes || n <= 0 || !request || requestLength <= 0) return {};
  const int m = int(std::mismatch(bytes, bytes + std::min(n, requestLength), request).first - bytes);
  if (m == requestLength) return {EchoPlace::Whole, m};
  if (m == n && !quiet) return {EchoPlace::Arriving, n};
  if (line != Tcomm::Echo::Yes) return {};
  if (soundFrameAt && soundFrameAt(bytes, n) > 0) return {};
  if (n >= requestLength || quiet) return {EchoPlace::Garbled, std::min(n, requestLength)};
  return {EchoPlace::Arriving, n};
}

void Tcomm::EndExchange(bool sound, LineTimePoint lastByte) {
  if (!handle_) return;
  handle_->endedAt = LineNow();
  handle_->unsettled = !sound;
  handle_->lastByte = lastByte;
}

void Tcomm::AdapterHolds(int gapMs) {
  if (handle_ && gapMs > kQuietMs) handle_->heldMs = std::max(handle_->heldMs, std::min(gapMs, kAdapterHoldLimitMs));
}

namespace {
int HoldAfter(int heldMs) { return std::max(Tcomm::kAdapterHoldMs, heldMs > 0 ? heldMs + Tcomm::kHoldMarginMs : 0); }
}  // namespace

int Tcomm::HoldMs() const { return HoldAfter(handle_ ? handle_->heldMs : 0); }

void Tcomm::QuietBeforeNextRequest() {
  if (handle_) handle_->quietFirst = true;
}

void Tcomm::SawOtherTraffic(const QByteArray& bytes) {
  if (!handle_) return;
  // Even no bytes: a request seen before them may still await its answer.
  handle_->answerAwaited = judgeBus_ && judgeBus_(bytes, Traffic::Keep).answerAwaited;
  handle_->answerDue = LineNow() + std::chrono::milliseconds(kAnswerWaitMs);
}

int Tcomm::FrameGapMs() const {
  // 3.5 characters of 10 bits, rounded up.
  if (Baud <= 0) return kFrameGapMs;
  return std::clamp((35 * 1000 + Baud - 1) / Baud, 1, kFrameGapMs);
}

bool Tcomm::GuardDue() const { return handle_ && handle_->fd >= 0 && (handle_->unsettled || handle_->quietFirst); }

bool Tcomm::SettleLine(Settle how, const std::function<bool()>& overtaken) {
  using std::chrono::milliseconds;
  // Held here: a nested exchange may close the port while we wait.
  const std::shared_ptr<Handle> h = handle_;
  if (!h || h->fd < 0) return true;
  const LineTimePoint start = LineNow();
  const bool whole = h->quietFirst;
  const LineTimePoint guardEnd = (h->unsettled || whole) ? h->endedAt + milliseconds(kLateReplyGuardMs) : start;
  LineTimePoint quietUntil = guardEnd;
  // An adapter that holds bytes back long may still hold the rest of what
  // the line carried with the last exchange's bytes, for as long as it was
  // seen to hold them.
  const bool holdsLong = h->heldMs > 0;
  const milliseconds quietTime(holdsLong ? HoldAfter(h->heldMs) : kQuietMs);
  if (holdsLong && how == Settle::UntilQuiet) quietUntil = std::max(quietUntil, h->lastByte + quietTime);
  const milliseconds afterStray = whole ? milliseconds(kLateReplyGuardMs) : quietTime;
  const LineTimePoint giveUp = start + milliseconds(kSettleLimitMs);
  // Everything one settle throws away is told at once, so that a reply
  // read in pieces is told as the one frame it is.
  QByteArray thrown;
  const auto tell = [&] {
    if (!thrown.isEmpty() && onDiscard_) onDiscard_(thrown);
  };
  // Another master's request that its device has not answered yet (seen by
  // the exchange before, or among the bytes thrown away here), and whether
  // the bytes thrown away end with a whole frame.
  const bool judging = how == Settle::UntilQuiet && judgeBus_;
  bool awaited = judging && h->answerAwaited;
  LineTimePoint answerDue = h->answerDue;
  qsizetype judged = 0;  // the thrown bytes looked at for a request so far
  LineTimePoint lastStray = start;
  bool quiet = false;  // the line fell quiet (and nobody awaits an answer)
  for (;;) {
    QByteArray stale;
    const bool open = TakeInput(stale);
    const LineTimePoint now = LineNow();
    if (!stale.isEmpty()) {
      if (thrown.size() < kRxSize) thrown.append(stale.left(kRxSize - thrown.size()));
      lastStray = now;
      if (how == Settle::UntilQuiet) quietUntil = std::max(quietUntil, now + afterStray);
    }
    if (!open) {
      quiet = true;  // the write reports the port
      break;
    }
    if (now >= giveUp) break;
    if (judging && thrown.size() != judged) {
      judged = thrown.size();
      const BusState bus = judgeBus_(thrown, Traffic::Look);
      awaited = bus.answerAwaited;
      answerDue = lastStray + milliseconds(kAnswerWaitMs);
      if (bus.frameEnded && !whole) quietUntil = std::max(guardEnd, lastStray + milliseconds(FrameGapMs()));
    }
    // The answer, or the end of its wait. One settle holds for answers to
    // other masters no longer than one wait in all: on a line they keep
    // full, the request goes into the first quiet after that.
    if (now >= quietUntil && (!awaited || now >= answerDue || now >= start + milliseconds(kAnswerWaitMs))) {
      quiet = now >= quietUntil;
      break;
    }
    // Until the next byte, or the next moment the line may be free, with
    // the window handling its events meanwhile (at most a tick of DelayMs):
    // the request goes out in the first gap another master leaves, not up to
    // two ticks later, when that master may be talking again.
    LineTimePoint next = std::min(giveUp, now + milliseconds(10));
    if (now < quietUntil)
      next = std::min(next, quietUntil);
    else if (awaited)
      next = std::min({next, answerDue, start + milliseconds(kAnswerWaitMs)});
    AwaitInput(std::max(1, static_cast<int>(std::chrono::ceil<milliseconds>(next - now).count())));
    if (overtaken && overtaken()) {
      if (judging) judgeBus_(thrown, Traffic::Keep);
      tell();
      return false;  // the guard stays due for the next request
    }
  }
  // A read that a write rests on goes out only into a line that fell quiet
  // for the whole guard: at the limit, an answer another master awaits may
  // be on its way, and would meet it. It does not go out at all.
  const bool sends = quiet || !whole;
  const bool stillAwaited = judging && judgeBus_(thrown, sends ? Traffic::Last : Traffic::Keep).answerAwaited;
  tell();
  h->unsettled = false;
  h->quietFirst = false;
  h->answerAwaited = !sends && stillAwaited;
  if (h->answerAwaited) h->answerDue = lastStray + milliseconds(kAnswerWaitMs);
  return sends;
}

bool Tcomm::WaitInput(int ms) const {
  const int fd = Fd();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  const int r = ::poll(&p, 1, std::max(0, ms));
  return r > 0 && p.revents != 0;
}

void Tcomm::AwaitInput(int ms) const {
  const int fd = Fd();
  if (fd < 0 || ms <= 0) return;
  if (!QCoreApplication::instance()) {
    WaitInput(ms);
    return;
  }
  // One event loop that wakes for window events, for the port and for the
  // deadline, so a quiet wait costs no polling.
  QEventLoop loop;
  QSocketNotifier input(fd, QSocketNotifier::Read);
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  QObject::connect(&input, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  deadline.start(ms);
  if (WaitInput(0)) {
    QCoreApplication::processEvents();
    return;
  }
  loop.exec();
}

QStringList SerialPortNames() {
  QStringList names;
  const QString extra = qEnvironmentVariable("QORVANE_EXTRA_PORTS");
  for (const QString& p : extra.split(':', Qt::SkipEmptyParts))
    if (!names.contains(p)) names << p;

  // Natural order, so ttyS2 comes before ttyS10.
  auto natural = [](const QString& a, const QString& b) {
    static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d+)$"));
    const auto ma = tail.match(a), mb = tail.match(b);
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1))
      return ma.captured(2).toLongLong() < mb.captured(2).toLongLong();
    return a < b;
  };
  auto add = [&](const QString& dir, const QStringList& patterns, bool legacyUart) {
    QStringList found;
    for (const QString& f : QDir(dir).entryList(patterns, QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
      if (legacyUart) {
        // Every PC lists ttyS0..31; keep those the kernel found hardware for.
        QFile type(QStringLiteral("/sys/class/tty/") + f + QStringLiteral("/type"));
        if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0") continue;
      }
      found << dir + '/' + f;
    }
    std::sort(found.begin(), found.end(), natural);
    for (const QString& f : found)
      if (!names.contains(f)) names << f;
  };
  add(QStringLiteral("/dev"), {QStringLiteral("ttyS*")}, true);
  add(QStringLiteral("/dev"), {QStringLiteral("ttyUSB*")}, false);
  add(QStringLiteral("/dev"), {QStringLiteral("ttyACM*")}, false);
  add(QStringLiteral("/dev/serial/by-id"), {QStringLiteral("*")}, false);
  return names;
}
