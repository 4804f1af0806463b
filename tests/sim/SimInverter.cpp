/*
 * Simulates serial devices behind a pseudo-terminal and loopback TCP for tests. Run, on its own
 * thread, polls the pty master, the listeners and the connections, and buffers each line's bytes.
 * Process cuts those bytes into frames with the registered protocols, whose Answer serves
 * per-slave coil and register maps that the test thread sets under mu_. Deliver then applies an
 * injected reply fault (per request, queued or standing) and sends the reply through Send. Bytes
 * for the tool on the pty pass through ToTool, which writes them at once or queues them for
 * RunAdapter to hand over in latency packets or random pieces. A second master thread can put its
 * own polls on the same line, where OnAir tracks air time and garbles frames that overlap.
 */
#include "sim/SimInverter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace sim {

// ---------------------------------------------------------------------------
// Helpers

uint16_t Crc16(const uint8_t* data, int n) {
  // Modbus RTU CRC: start at 0xFFFF, fold in each byte, then shift eight times, XORing 0xA001
  // whenever the bit shifted out is 1. With n of 0 the result is 0xFFFF.
  uint16_t r = 0xFFFF;
  for (int i = 0; i < n; ++i) {
    r ^= data[i];
    for (int k = 0; k < 8; ++k) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : static_cast<uint16_t>(r >> 1);
  }
  return r;
}

QByteArray WithCrc(QByteArray frame) {
  const uint16_t c = Crc16(reinterpret_cast<const uint8_t*>(frame.constData()), static_cast<int>(frame.size()));
  // Low byte goes first on the wire, which is the order CheckFrame compares in.
  frame.append(static_cast<char>(c & 0xFF));
  frame.append(static_cast<char>(c >> 8));
  return frame;
}

QByteArray Bytes(std::initializer_list<int> bytes) {
  QByteArray out;
  // Each int keeps only its low eight bits, so Bytes({0x183}) yields the single byte 0x83.
  for (int b : bytes) out.append(static_cast<char>(b));
  return out;
}

QByteArray Hex(const QString& text) {
  QByteArray out;
  // Tokens are split on spaces and read as hex; a token that is not hex yields 0 instead of
  // failing, so "01 zz 03" gives 01 00 03.
  for (const QString& t : text.split(' ', Qt::SkipEmptyParts)) out.append(static_cast<char>(t.toInt(nullptr, 16)));
  return out;
}

QString HexText(const QByteArray& bytes) {
  QStringList parts;
  // Each byte becomes two upper-case hex digits, joined by single spaces, in the same form Hex
  // reads, e.g. 01 03 00 0A.
  for (char c : bytes) parts << QString::asprintf("%02X", static_cast<uint8_t>(c));
  return parts.join(' ');
}

namespace {

// Big-endian word from bytes i and i+1: 0x01 0x2C reads as 300.
int Word(const QByteArray& b, int i) { return (At(b, i) << 8) | At(b, i + 1); }

QByteArray ExceptionReply(const QByteArray& request, uint8_t code) {
  // Same address, the function with its high bit set, then the code: a refused function-3 read
  // becomes address, 0x83, code, CRC.
  return WithCrc(Bytes({At(request, 0), At(request, 1) | 0x80, code}));
}

int SpeedOf(speed_t s) {
  // Only these termios speeds are known; any other gives 0, which LineBaud passes on and which no
  // slave with a set baud matches in Hears.
  switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Modbus RTU

int RtuProtocol::FrameLength(const uint8_t* buf, int n) const {
  // Returns 0 when more bytes are needed, -1 when the function byte is not one this protocol
  // knows, otherwise the whole frame's length.
  if (n < 2) return 0;
  switch (buf[1]) {
    // Reads and single writes have a fixed size: address, function, two words and CRC.
    case 1: case 3: case 4: case 5: case 6: return 8;
    // Address, function, start, count, byte count at index 6, data, CRC: 7 + N + 2, so writing two
    // registers (N = 4) takes 13 bytes.
    case 0x10: return n < 7 ? 0 : 9 + buf[6];
    default: return -1;
  }
}

bool RtuProtocol::CheckFrame(const QByteArray& frame) const {
  const int n = static_cast<int>(frame.size());
  if (n < 4) return false;
  // CRC over all but the last two bytes; a frame of under four bytes has no room for address,
  // function and CRC.
  const uint16_t c = Crc16(reinterpret_cast<const uint8_t*>(frame.constData()), n - 2);
  return At(frame, n - 2) == (c & 0xFF) && At(frame, n - 1) == (c >> 8);
}

std::optional<QByteArray> RtuProtocol::Answer(SimInverter& dev, const QByteArray& f) {
  // A missing slave, address 0 and a slave whose baud differs from the pty's all stay silent, and
  // for address 0 nothing is written either.
  SimInverter::Slave* s = dev.FindSlave(At(f, 0));
  if (!s || At(f, 0) == 0 || !dev.Hears(*s)) return std::nullopt;  // nobody there, or a broadcast
  if (!dev.ModbusAnswers(At(f, 0))) return std::nullopt;            // its bootloader runs
  const int fn = At(f, 1);
  const int first = Word(f, 2) + 1;  // the tool's register number
  // For functions 5 and 6 this word is the value written, not a count.
  const int count = Word(f, 4);
  QByteArray r = Bytes({At(f, 0), fn});

  // Non-strict slaves accept any register, reading unset ones as 0 and creating them on write;
  // strict slaves answer exception 2 for any register never set.
  auto known = [&](const auto& map, int reg) { return !s->strict || map.count(reg) > 0; };
  switch (fn) {
    case 1: {
      if (count < 1 || count > 2000) return ExceptionReply(f, 3);
      // Coils pack least significant bit first, eight to a byte: count 10 gives 2 bytes, and coil
      // i = 9 is bit 1 of byte 1.
      QByteArray data((count + 7) / 8, '\0');
      for (int i = 0; i < count; ++i) {
        if (!known(s->coils, first + i)) return ExceptionReply(f, 2);
        auto it = s->coils.find(first + i);
        if (it != s->coils.end() && it->second) data[i / 8] = static_cast<char>(At(data, i / 8) | (1 << (i % 8)));
      }
      r.append(static_cast<char>(data.size()));
      r.append(data);
      return WithCrc(r);
    }
    case 3:
    case 4: {
      // 125 registers fill the 250 data bytes a reply can carry.
      if (count < 1 || count > 125) return ExceptionReply(f, 3);
      const auto& map = fn == 3 ? s->holding : s->input;
      r.append(static_cast<char>(2 * count));
      for (int i = 0; i < count; ++i) {
        std::optional<uint16_t> paged;
        if (fn == 4)
          for (const auto& [selector, byPage] : s->pages) {
            auto sel = s->holding.find(selector);
            auto page = byPage.find(sel == s->holding.end() ? 0 : sel->second);
            if (page == byPage.end()) continue;
            auto it = page->second.find(first + i);
            if (it != page->second.end()) paged = it->second;
          }
        // A paged value counts as known even on a strict slave.
        if (!paged && !known(map, first + i)) return ExceptionReply(f, 2);
        auto it = map.find(first + i);
        const uint16_t v = paged ? *paged : it == map.end() ? 0 : it->second;
        r.append(static_cast<char>(v >> 8));
        r.append(static_cast<char>(v & 0xFF));
      }
      return WithCrc(r);
    }
    case 5:
      // The value written must be 0xFF00 (on) or 0 (off); any other gives exception 3.
      if (count != 0xFF00 && count != 0) return ExceptionReply(f, 3);
      if (!known(s->coils, first)) return ExceptionReply(f, 2);
      s->coils[first] = count == 0xFF00;
      return f;  // echo
    case 6:
      if (!known(s->holding, first)) return ExceptionReply(f, 2);
      // The strict check comes first, so a refused register that was never set gives exception 2,
      // not 3.
      if (s->refused.count(first)) return ExceptionReply(f, 3);
      s->holding[first] = static_cast<uint16_t>(count);
      // A mirror copies the written value into another holding register, keyed by the register
      // number the tool wrote, so a later read of that register sees it.
      if (auto m = s->mirrors.find(first); m != s->mirrors.end()) s->holding[m->second] = static_cast<uint16_t>(count);
      return f;
    case 0x10: {
      // At most 123 registers per request, and the byte count must be exactly twice the register
      // count.
      if (count < 1 || count > 123 || At(f, 6) != 2 * count) return ExceptionReply(f, 3);
      // Every register is checked before any is written, so an exception leaves the maps
      // unchanged.
      for (int i = 0; i < count; ++i)
        if (!known(s->holding, first + i)) return ExceptionReply(f, 2);
      for (int i = 0; i < count; ++i) {
        const auto v = static_cast<uint16_t>(Word(f, 7 + 2 * i));
        s->holding[first + i] = v;
        if (auto m = s->mirrors.find(first + i); m != s->mirrors.end()) s->holding[m->second] = v;
      }
      // The reply repeats address, function, start and count, with a new CRC.
      return WithCrc(f.left(6));
    }
    default:
      // Any other function gives exception 1.
      return ExceptionReply(f, 1);
  }
}

// ---------------------------------------------------------------------------
// The device

SimInverter::SimInverter() {
  // The pty starts raw at 9600 baud; the tool opens path_ and may change the speed, which LineBaud
  // reads back through slave_, kept open here.
  termios raw{};
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  char name[128] = {};
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  path_ = QString::fromLocal8Bit(name);
  // Close-on-exec keeps a child process from inheriting the pty.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // The wake pipe lets other threads end Run's poll: a byte written to wake_[1] makes wake_[0]
  // readable.
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // RTU is the first protocol, so frames go to it unless AddProtocol puts another ahead.
  protocols_.push_back(std::make_unique<RtuProtocol>());
  lines_.push_back({Line::Kind::Pty, master_, {}});
  // lineTime_ is tied to the pty master: Run marks reads on it, and Deliver waits and schedules
  // held replies on it.
  lineTime_ = std::make_unique<LineMember>(master_);
  toolFd_ = master_;
  // The thread starts last, after every member Run uses has been set.
  thread_ = std::thread([this] { Run(); });
}

SimInverter::~SimInverter() {
  // The second master goes first: it locks mu_ and writes to the pty, which must still be open.
  StopSecondMaster();
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  // stop_ alone does not end a poll with no timeout; the byte wakes Run so it sees the flag.
  const char c = 'x';
  (void)!write(wake_[1], &c, 1);
  thread_.join();
  {
    // Run is joined first, so no more bytes are queued for the adapter while it stops.
    std::lock_guard lock(adapterMu_);
    adapterStop_ = true;
  }
  adapterWake_.notify_all();
  if (adapterThread_.joinable()) adapterThread_.join();
  adapterTime_.reset();
  lineTime_.reset();
  // The pty line's fd is master_, which is closed last and only when no hang-up has closed it
  // already.
  for (const Line& l : lines_)
    if (l.kind != Line::Kind::Pty) close(l.fd);
  // Listeners that Run never adopted are closed here.
  for (int fd : newListeners_) close(fd);
  close(wake_[0]);
  close(wake_[1]);
  close(slave_);
  if (master_ >= 0) close(master_);
}

QString SimInverter::PortPath() const { return path_; }

void SimInverter::AddSlave(int id) {
  std::lock_guard lock(mu_);
  // operator[] default-constructs a slave; every setter below does the same, so setting a register
  // on a new id also adds the slave.
  slaves_[id];
}
void SimInverter::RemoveSlave(int id) {
  std::lock_guard lock(mu_);
  slaves_.erase(id);
}
void SimInverter::SetStrict(int id, bool strict) {
  std::lock_guard lock(mu_);
  slaves_[id].strict = strict;
}
void SimInverter::SetHolding(int id, int reg, uint16_t value) {
  std::lock_guard lock(mu_);
  slaves_[id].holding[reg] = value;
}
void SimInverter::SetHoldingBlock(int id, int reg, const std::vector<uint16_t>& values) {
  std::lock_guard lock(mu_);
  // Consecutive registers from reg: reg 100 with three values fills 100, 101 and 102.
  for (size_t i = 0; i < values.size(); ++i) slaves_[id].holding[reg + static_cast<int>(i)] = values[i];
}
void SimInverter::SetInput(int id, int reg, uint16_t value) {
  std::lock_guard lock(mu_);
  slaves_[id].input[reg] = value;
}
void SimInverter::SetPagedInput(int id, int selector, int page, int reg, const std::vector<uint16_t>& values) {
  std::lock_guard lock(mu_);
  // Input reads see this window only while holding register selector holds page; see Answer.
  auto& window = slaves_[id].pages[selector][page];
  for (size_t i = 0; i < values.size(); ++i) window[reg + static_cast<int>(i)] = values[i];
}
void SimInverter::SetCoil(int id, int coil, bool on) {
  std::lock_guard lock(mu_);
  slaves_[id].coils[coil] = on;
}
void SimInverter::SetMirror(int id, int written, int readBack) {
  std::lock_guard lock(mu_);
  // Both are register numbers as the tool counts them (wire address + 1).
  slaves_[id].mirrors[written] = readBack;
}
void SimInverter::SetRefused(int id, int reg) {
  std::lock_guard lock(mu_);
  slaves_[id].refused.insert(reg);
}
void SimInverter::SetSlaveBaud(int id, int baud) {
  std::lock_guard lock(mu_);
  // A slave with baud 0 answers at any line speed; any other value answers only while the pty runs
  // at that speed.
  slaves_[id].baud = baud;
}
void SimInverter::SetProductId(int id, uint32_t productId) {
  std::lock_guard lock(mu_);
  slaves_[id].productId = productId;
}
uint16_t SimInverter::Holding(int id, int reg) const {
  std::lock_guard lock(mu_);
  auto s = slaves_.find(id);
  // An unknown slave or register reads as 0, the same as an unset register.
  if (s == slaves_.end()) return 0;
  auto it = s->second.holding.find(reg);
  return it == s->second.holding.end() ? 0 : it->second;
}
bool SimInverter::Coil(int id, int coil) const {
  std::lock_guard lock(mu_);
  auto s = slaves_.find(id);
  if (s == slaves_.end()) return false;
  auto it = s->second.coils.find(coil);
  return it != s->second.coils.end() && it->second;
}
SimInverter::Slave* SimInverter::FindSlave(int id) {
  // Called with mu_ held; the pointer stays valid until the slave is removed.
  auto it = slaves_.find(id);
  return it == slaves_.end() ? nullptr : &it->second;
}

// Frames injected through Exchange skip the baud check, since fromPty_ is cleared around Answer
// there.
bool SimInverter::Hears(const Slave& s) const { return !fromPty_ || s.baud == 0 || s.baud == LineBaud(); }

std::optional<QByteArray> SimInverter::Exchange(const QByteArray& frame, const QString& line) {
  std::lock_guard lock(mu_);
  // Feeds one frame straight to the protocols, without line buffering, faults or the wire; the
  // answer is returned to the caller and nothing is written.
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame.constData());
  for (auto& p : protocols_) {
    // A protocol takes the frame only when its length matches the frame exactly and its check
    // passes; the first that does wins, otherwise the frame is logged as noise.
    if (p->FrameLength(bytes, static_cast<int>(frame.size())) != frame.size() || !p->CheckFrame(frame)) continue;
    frames_.push_back({frame, true, p->Name(), line, std::chrono::steady_clock::now()});
    frameArrived_.notify_all();
    fromPty_ = false;
    line_ = line;
    std::optional<QByteArray> answer = p->Answer(*this, frame);
    // Restored so that frames read by Run keep the pty defaults.
    fromPty_ = true;
    line_ = QStringLiteral("pty");
    if (answer) ++answers_;
    return answer;
  }
  frames_.push_back({frame, false, QStringLiteral("noise"), line, std::chrono::steady_clock::now()});
  frameArrived_.notify_all();
  return std::nullopt;
}

void SimInverter::SetModbusGate(std::function<bool(int id)> gate) {
  std::lock_guard lock(mu_);
  modbusGate_ = std::move(gate);
}

void SimInverter::QueueFault(const ReplyFault& f) {
  std::lock_guard lock(mu_);
  // Queued faults are used one per answered request, oldest first, before the standing fault.
  queued_.push_back(f);
}
void SimInverter::SetStandingFault(const ReplyFault& f) {
  std::lock_guard lock(mu_);
  standing_ = f;
}
void SimInverter::ClearFaults() {
  std::lock_guard lock(mu_);
  queued_.clear();
  standing_ = {};
  requestFaults_.clear();
}
void SimInverter::SetRequestFault(const QByteArray& request, const ReplyFault& f) {
  std::lock_guard lock(mu_);
  // Deliver looks the fault up by the request frame without its last two bytes, so request is
  // given without its CRC; Kind None removes it.
  if (f.kind == ReplyFault::Kind::None)
    requestFaults_.erase(request);
  else
    requestFaults_[request] = f;
}

std::vector<SimFrame> SimInverter::Frames() const {
  std::lock_guard lock(mu_);
  return frames_;
}
void SimInverter::ClearFrames() {
  std::lock_guard lock(mu_);
  frames_.clear();
}
bool SimInverter::WaitForFrames(size_t n, int timeoutMs) const {
  std::unique_lock lock(mu_);
  // Counts every frame logged since the last ClearFrames, noise and failed checks included.
  return frameArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return frames_.size() >= n; });
}
int SimInverter::AnswersSent() const {
  std::lock_guard lock(mu_);
  return answers_;
}

int SimInverter::LineBaud() const {
  termios t{};
  // Output speed from the slave side's termios, which the tool sets; 0 when it cannot be read or
  // is not in SpeedOf.
  if (tcgetattr(slave_, &t) != 0) return 0;
  return SpeedOf(cfgetospeed(&t));
}
void SimInverter::MarkLine() {
  termios t{};
  tcgetattr(slave_, &t);
  // VTIME 7 acts as a marker: LineMarked stays true only while nothing has set VTIME to another
  // value since.
  t.c_cc[VTIME] = 7;
  tcsetattr(slave_, TCSANOW, &t);
}
bool SimInverter::LineMarked() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t.c_cc[VTIME] == 7;
}

void SimInverter::SendRaw(const QByteArray& bytes) {
  int fd;
  {
    std::lock_guard lock(mu_);
    // master_ is read under mu_ because HangUpLines sets it to -1; after a hang-up nothing is
    // sent.
    fd = master_;
  }
  if (fd >= 0) ToTool(bytes);
}

void SimInverter::StartSecondMaster(const QByteArray& frame, int minGapMs, int maxGapMs) {
  // One fixed frame with no preset answer and a 0 ms answer delay.
  StartSecondMaster({{frame, {}}}, minGapMs, maxGapMs, 0, 0);
}

void SimInverter::StartSecondMaster(std::vector<Poll> polls, int minGapMs, int maxGapMs, int answerMinMs,
                                    int answerMaxMs, uint32_t seed) {
  if (polls.empty()) {
    StopSecondMaster();
    return;
  }
  // Polls are cycled by index: with three polls, round i sends polls[i % 3].
  StartMaster([polls = std::move(polls)](size_t i) { return polls[i % polls.size()]; }, minGapMs, maxGapMs,
              answerMinMs, answerMaxMs, seed, false);
}

void SimInverter::StartMirroringMaster(int id, int offset, int minGapMs, int maxGapMs, int answerMinMs,
                                       int answerMaxMs, uint32_t seed) {
  // Called with mu_ held by the master's loop.
  StartMaster(
      [this, id, offset](size_t) -> Poll {
        // Empty until the tool has read over the pty; StartMaster then skips the round.
        if (lastToolRead_.size() < 6) return {};
        QByteArray request = lastToolRead_.left(6);
        // The tool's last read, moved by offset and wrapped to 16 bits: start 0x0010 with offset
        // 0x0100 becomes 0x0110, with the count unchanged.
        const int start = (Word(request, 2) + offset) & 0xFFFF;
        request[0] = static_cast<char>(id);
        request[2] = static_cast<char>(start >> 8);
        request[3] = static_cast<char>(start & 0xFF);
        return {WithCrc(request), {}};
      },
      minGapMs, maxGapMs, answerMinMs, answerMaxMs, seed, true);
}

void SimInverter::StartMaster(std::function<Poll(size_t i)> next, int minGapMs, int maxGapMs, int answerMinMs,
                              int answerMaxMs, uint32_t seed, bool waitsForAnswers) {
  // Only one second master runs at a time, and awaiting_ starts empty with it.
  StopSecondMaster();
  {
    std::lock_guard lock(mu_);
    secondMasterStop_ = false;
    awaiting_.clear();
  }
  // Gaps are drawn from low to maxGapMs inclusive: min 10 and max 20 give low 10 and spread 11, so
  // 10 to 20 ms; a max below the min collapses to the min.
  const int low = std::max(1, minGapMs);
  const int spread = std::max(0, maxGapMs - low) + 1;
  const int answerLow = std::max(0, answerMinMs);
  const int answerSpread = std::max(0, answerMaxMs - answerLow) + 1;
  secondMaster_ = std::thread([this, next = std::move(next), low, spread, answerLow, answerSpread, seed,
                               waitsForAnswers] {
    // The same gaps in every run: a small generator of its own.
    uint32_t draw = seed;
    const auto gap = [&draw](int from, int range) {
      // Linear congruential step; the value is taken from the high half, draw >> 16, reduced
      // modulo range.
      draw = draw * 1103515245u + 12345u;
      return std::chrono::milliseconds(from + static_cast<int>((draw >> 16) % static_cast<uint32_t>(range)));
    };
    std::unique_lock lock(mu_);
    const auto stopped = [this] { return secondMasterStop_; };
    // One frame on the line: on a shared line it takes its air time and is
    // garbled when another frame met it. Written in one write, while the
    // line is there and takes it: the terminal layer does not mix it with
    // the device's replies, and a tool that reads nothing any more does not
    // hold this thread. False when it went out garbled, or not at all.
    const auto put = [&](const QByteArray& bytes) {
      bool garbled = false;
      if (shared_) {
        // It waits while it hears a frame on the line; two that start at
        // once, or one it cannot hear yet, still meet.
        for (;;) {
          const auto now = std::chrono::steady_clock::now();
          auto busy = now;
          // busy is the latest end of any frame on air; if it equals now, the line is quiet.
          for (const auto& [key, air] : air_) busy = std::max(busy, air.end);
          if (busy == now) break;
          if (secondMasterWake_.wait_until(lock, busy, stopped)) return false;
        }
        // The frame registers its own air time and waits it out, so one started meanwhile marks
        // both as garbled.
        const int key = OnAir(static_cast<int>(bytes.size()));
        const auto end = air_[key].end;
        if (secondMasterWake_.wait_until(lock, end, stopped)) return false;
        garbled = Garbled(key);
      }
      pollfd out{master_, POLLOUT, 0};
      // A zero-timeout poll for POLLOUT: when the pty cannot take bytes now, the frame is dropped
      // instead of blocking while mu_ is held.
      if (master_ < 0 || ::poll(&out, 1, 0) <= 0 || !(out.revents & POLLOUT)) return false;
      QByteArray heard = bytes;
      if (garbled)
        for (char& c : heard) c = static_cast<char>(c ^ 0xA5);
      ToTool(heard);
      ++secondMasterFrames_;
      return !garbled;
    };
    // due advances from the previous due, not from now, so time spent sending does not stretch the
    // gaps; waitsForAnswers can push it later.
    auto due = std::chrono::steady_clock::now();
    for (size_t i = 0;; ++i) {
      due += gap(low, spread);
      if (secondMasterWake_.wait_until(lock, due, stopped)) return;
      const Poll poll = next(i);
      if (poll.request.isEmpty()) continue;
      const bool heard = put(poll.request);
      // The count of tool-bound bytes once the request is queued; SecondMasterAwaiting later turns
      // it into the time its last byte reached the tool.
      const uint64_t requestEnd = QueuedToTool();
      if (secondMasterStop_) return;
      // Nobody answers a garbled request.
      const QByteArray answer = !heard ? QByteArray() : !poll.answer.isEmpty() ? poll.answer : DevicesAnswer(poll.request);
      const auto asked = std::chrono::steady_clock::now();
      if (answer.isEmpty()) {
        // Nobody answers: a logger that waits gives up after 200 ms.
        if (waitsForAnswers) due = std::max(due, asked + std::chrono::milliseconds(200));
        continue;
      }
      // The answer follows after its own drawn delay; whether that put garbles it is not checked.
      if (secondMasterWake_.wait_until(lock, asked + gap(answerLow, answerSpread), stopped)) return;
      put(answer);
      if (secondMasterStop_) return;
      // Pairs the request's end count with when its answer was put.
      awaiting_.emplace_back(requestEnd, std::chrono::steady_clock::now());
      // A waiting logger's next gap starts after the answer.
      if (waitsForAnswers) due = std::max(due, std::chrono::steady_clock::now());
    }
  });
}

QByteArray SimInverter::DevicesAnswer(const QByteArray& request) {
  // Called with mu_ held: Answer reads and may write the slave maps, so a write from the other
  // master also changes registers.
  const auto* bytes = reinterpret_cast<const uint8_t*>(request.constData());
  for (auto& p : protocols_) {
    // Only the rtu protocol answers here; a request it does not parse or does not answer gives an
    // empty array.
    if (p->Name() != QLatin1String("rtu")) continue;
    if (p->FrameLength(bytes, static_cast<int>(request.size())) != request.size() || !p->CheckFrame(request)) continue;
    return p->Answer(*this, request).value_or(QByteArray());
  }
  return {};
}

void SimInverter::ShareLine(bool on) {
  std::lock_guard lock(mu_);
  shared_ = on;
}

int SimInverter::GarbledFrames() const {
  std::lock_guard lock(mu_);
  return garbled_;
}

std::chrono::microseconds SimInverter::AirTime(int bytes) const {
  const int baud = LineBaud() > 0 ? LineBaud() : 9600;
  // Ten bits per byte (start, eight data, stop): 8 bytes at 9600 baud take 8 × 10 × 1000000 / 9600
  // = 8333 µs; an unknown speed counts as 9600.
  return std::chrono::microseconds(static_cast<long long>(bytes) * 10 * 1000000 / baud);
}

int SimInverter::OnAir(int bytes) {
  const auto now = std::chrono::steady_clock::now();
  // Frames that ended more than a second ago are dropped to keep the map small.
  std::erase_if(air_, [&now](const auto& a) { return a.second.end + std::chrono::seconds(1) < now; });
  Air mine{now, now + AirTime(bytes)};
  // Two frames overlap unless one ends by the time the other starts. garbled_ counts each frame
  // once: A from 0 to 10 ms and B from 5 ms add 2, and a third frame meeting both adds 1 more.
  for (auto& [key, other] : air_) {
    if (other.end <= mine.start || other.start >= mine.end) continue;
    garbled_ += !other.garbled;
    other.garbled = true;
    mine.garbled = true;
  }
  garbled_ += mine.garbled;
  // Keys only grow, so each key stays unique while its entry lives.
  air_[nextAir_] = mine;
  return nextAir_++;
}

bool SimInverter::Garbled(int key) {
  const auto it = air_.find(key);
  // A key that was pruned meanwhile reads as not garbled.
  return it != air_.end() && it->second.garbled;
}

void SimInverter::StopSecondMaster() {
  {
    std::lock_guard lock(mu_);
    secondMasterStop_ = true;
  }
  secondMasterWake_.notify_all();
  if (secondMaster_.joinable()) secondMaster_.join();
}

int SimInverter::SecondMasterFrames() const {
  std::lock_guard lock(mu_);
  return secondMasterFrames_;
}

std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>>
SimInverter::SecondMasterAwaiting() const {
  // Copied under mu_, then converted under adapterMu_ alone, so the two locks are not held
  // together here.
  std::vector<std::pair<uint64_t, std::chrono::steady_clock::time_point>> awaiting;
  {
    std::lock_guard lock(mu_);
    awaiting = awaiting_;
  }
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> stretches;
  stretches.reserve(awaiting.size());
  // Each stretch runs from when the request's last byte reached the tool (time_point::max while
  // still queued) to when its answer was put.
  for (const auto& [requestEnd, answered] : awaiting) stretches.emplace_back(HandedToToolAt(requestEnd), answered);
  return stretches;
}

int SimInverter::ListenTcp(int port) {
  // Binds to loopback only; port 0 lets the system pick a port, which getsockname reads back.
  // Returns 0 on any failure.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return 0;
  }
  {
    std::lock_guard lock(mu_);
    // Only Run changes lines_, so the listener is handed over through newListeners_ plus a wake
    // byte.
    newListeners_.push_back(fd);
  }
  const char c = 'l';
  (void)!write(wake_[1], &c, 1);
  return ntohs(addr.sin_port);
}

int SimInverter::TcpConnections(int expected) const {
  std::unique_lock lock(mu_);
  // Waits up to five seconds for the expected number of accepted connections, then returns the
  // count as it stands; each accept notifies frameArrived_.
  frameArrived_.wait_for(lock, std::chrono::seconds(5), [&] { return tcpConnections_ >= expected; });
  return tcpConnections_;
}

void SimInverter::LoseTcp() {
  std::unique_lock lock(mu_);
  loseTcp_ = true;
  const char c = 'd';
  (void)!write(wake_[1], &c, 1);
  // Blocks until Run has closed every listener and TCP connection and cleared loseTcp_.
  frameArrived_.wait(lock, [&] { return !loseTcp_; });
}

void SimInverter::AddProtocol(std::unique_ptr<SimProtocol> p, bool first) {
  std::lock_guard lock(mu_);
  // A protocol placed first sees bytes before RTU in Process and Exchange.
  if (first)
    protocols_.insert(protocols_.begin(), std::move(p));
  else
    protocols_.push_back(std::move(p));
}

void SimInverter::WriteAll(int fd, const QByteArray& bytes) {
  int done = 0;
  while (done < bytes.size()) {
    const char* p = bytes.constData() + done;
    const size_t n = static_cast<size_t>(bytes.size() - done);
    // MSG_NOSIGNAL stops a closed socket from raising SIGPIPE; on the pty, send fails with
    // ENOTSOCK and write is used instead.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = write(fd, p, n);
    // A partial write continues from where it stopped and EINTR retries; any other error or a
    // zero-byte write gives up and drops the rest.
    if (w > 0)
      done += static_cast<int>(w);
    else if (w < 0 && errno == EINTR)
      continue;
    else
      return;
  }
}

void SimInverter::SetAdapter(const Adapter& a) {
  std::lock_guard lock(adapterMu_);
  adapter_ = a;
  // Each SetAdapter restarts the piece generator from the seed, so piece sizes repeat across runs.
  draw_ = a.seed;
  piece_ = 0;
  // The thread is needed only when bytes are held back (latency or pieces) and the tool's line is
  // open; it is started once and kept.
  const bool holds = a.latencyMs > 0 || a.maxPiece > 0;
  if (!holds || toolFd_ < 0) return;
  if (!adapterTime_) adapterTime_ = std::make_unique<LineMember>(-1);
  if (!adapterThread_.joinable()) adapterThread_ = std::thread([this] { RunAdapter(); });
  // Bytes already queued get a new hand-over time under the new settings.
  if (!toTool_.empty()) adapterTime_->AnswerAt(NextHandOver());
  adapterWake_.notify_all();
}

QByteArray SimInverter::EchoOf(const QByteArray& sent) const {
  std::lock_guard lock(adapterMu_);
  if (!adapter_.echo) return {};
  QByteArray echo = adapter_.echoAs ? adapter_.echoAs(sent) : sent;
  // Garbling flips the middle byte with 0x5A: in an 8-byte echo, byte 4 changes.
  if (adapter_.garbleEcho && !echo.isEmpty() && adapter_.garbleEcho(sent)) echo[echo.size() / 2] ^= 0x5A;
  return echo;
}

QByteArray SimInverter::AheadOfEcho(const QByteArray& sent) const {
  std::lock_guard lock(mu_);
  // sent is one read's chunk, so it matches a request fault only when the whole request came in
  // one read.
  const auto own = sent.size() > 2 ? requestFaults_.find(sent.chopped(2)) : requestFaults_.end();
  if (own == requestFaults_.end()) return {};
  const ReplyFault& f = own->second;
  // Only a Behind fault with aheadOfEcho, in an order other than Behind, puts the other master's
  // request before the echo.
  return f.kind == ReplyFault::Kind::Behind && f.aheadOfEcho && f.order != ReplyFault::Order::Behind ? f.bytes
                                                                                                      : QByteArray();
}

void SimInverter::Send(int fd, const QByteArray& bytes) {
  // The pty goes through ToTool and the adapter; TCP sockets are written at once.
  if (fd == master_)
    ToTool(bytes);
  else
    WriteAll(fd, bytes);
}

void SimInverter::ToTool(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  std::lock_guard lock(adapterMu_);
  if (toolFd_ < 0) return;
  const bool packets = adapter_.latencyMs > 0;
  // Counts every byte accepted for the tool, whether it is written now or queued.
  queuedToTool_ += static_cast<uint64_t>(bytes.size());
  // A direct write happens only when the adapter holds nothing back and no bytes are queued or
  // being written, so later bytes never pass earlier ones.
  if (!packets && adapter_.maxPiece <= 0 && toTool_.empty() && !handing_) {
    WriteAll(toolFd_, bytes);  // at once, in the caller's order
    NoteHandedToTool(static_cast<size_t>(bytes.size()));
    return;
  }
  // In packets the bytes come in at the line's speed: a long frame fills
  // more than one.
  const auto byteTime = packets ? AirTime(1) : std::chrono::microseconds(0);
  LineTimePoint at = sim::LineNow();
  for (char c : bytes) {
    // Each byte arrives one byte time after the later of now and the previous byte. At 9600 baud a
    // byte takes 1041 µs, so 8 bytes given at t arrive from t + 1.04 ms to t + 8.3 ms, and a call
    // right after queues behind them.
    at = std::max(at + byteTime, lastCame_ + byteTime);
    toTool_.push_back({c, at});
    lastCame_ = at;
  }
  // Set before the caller lets the line's time run on.
  if (adapterTime_) adapterTime_->AnswerAt(NextHandOver());
  adapterWake_.notify_all();
}

void SimInverter::NoteHandedToTool(size_t bytes) {
  // Each entry holds a running byte total and its time, so totals only grow and HandedToToolAt can
  // binary-search them; callers hold adapterMu_.
  const uint64_t before = handedToTool_.empty() ? 0 : handedToTool_.back().first;
  handedToTool_.emplace_back(before + bytes, std::chrono::steady_clock::now());
}

uint64_t SimInverter::QueuedToTool() const {
  std::lock_guard lock(adapterMu_);
  return queuedToTool_;
}

std::chrono::steady_clock::time_point SimInverter::HandedToToolAt(uint64_t count) const {
  std::lock_guard lock(adapterMu_);
  // Finds the first entry whose total reaches count: with (8, t1) and (16, t2), count 12 gives t2;
  // a count not reached yet gives time_point::max.
  const auto it = std::lower_bound(handedToTool_.begin(), handedToTool_.end(), count,
                                   [](const auto& handed, uint64_t n) { return handed.first < n; });
  return it == handedToTool_.end() ? std::chrono::steady_clock::time_point::max() : it->second;
}

LineTimePoint SimInverter::NextHandOver() {
  // Needs a non-empty queue and adapterMu_ held.
  const LineTimePoint first = toTool_.front().at;
  if (adapter_.latencyMs > 0) {
    // The latency timer runs from the first held byte, or from the packet before.
    LineTimePoint due = std::max(first, lastHanded_) + std::chrono::milliseconds(adapter_.latencyMs);
    const auto full = static_cast<size_t>(adapter_.packetBytes);
    // A full packet goes earlier, when its last byte arrived, but not before the last hand-over;
    // with packetBytes 4, a 10-byte frame's first packet is due when its fourth byte arrived.
    if (full > 0 && toTool_.size() >= full) due = std::min(due, std::max(toTool_[full - 1].at, lastHanded_));
    return due;
  }
  if (adapter_.maxPiece > 0) {
    // piece_ 0 means no size is drawn yet; a drawn size stays until RunAdapter hands that piece
    // over and clears it. minPiece 2 with maxPiece 5 draws 2 to 5 bytes.
    if (piece_ == 0) {
      const int low = std::max(1, adapter_.minPiece);
      const int range = std::max(0, adapter_.maxPiece - low) + 1;
      draw_ = draw_ * 1103515245u + 12345u;
      piece_ = low + static_cast<int>((draw_ >> 16) % static_cast<uint32_t>(range));
    }
    // Pieces are spaced at least pieceGapMs apart.
    return std::max(first, lastHanded_ + std::chrono::milliseconds(adapter_.pieceGapMs));
  }
  // Without latency or pieces, everything queued is due at once.
  return first;
}

void SimInverter::RunAdapter() {
  std::unique_lock lock(adapterMu_);
  while (!adapterStop_) {
    if (toTool_.empty() || toolFd_ < 0) {
      // Sleeps until ToTool, SetAdapter, a hang-up or the destructor notifies.
      adapterWake_.wait(lock);
      continue;
    }
    const LineTimePoint due = NextHandOver();
    const LineTimePoint now = sim::LineNow();
    if (now < due) {
      // The line's time stands still at `due` until this thread is back.
      adapterWake_.wait_for(lock, std::chrono::milliseconds(1));
      continue;
    }
    size_t n = toTool_.size();
    // In latency mode only bytes that arrived by due go, at most one packet; in piece mode at most
    // the drawn piece, after which a new size is drawn.
    if (adapter_.latencyMs > 0) {
      n = 0;
      while (n < toTool_.size() && toTool_[n].at <= due) ++n;
      if (adapter_.packetBytes > 0) n = std::min(n, static_cast<size_t>(adapter_.packetBytes));
    } else if (adapter_.maxPiece > 0) {
      n = std::min(n, static_cast<size_t>(piece_));
      piece_ = 0;
    }
    QByteArray out;
    for (size_t i = 0; i < n; ++i) out.append(toTool_[i].byte);
    toTool_.erase(toTool_.begin(), toTool_.begin() + static_cast<std::ptrdiff_t>(n));
    lastHanded_ = now;  // the line's time stands here until the write is done
    // Written in one write, without the lock: the device's threads go on
    // handing bytes over meanwhile, and they queue behind this write.
    handing_ = true;
    // toolFd_ is copied while locked; HangUpLines waits for handing_ to clear before it closes the
    // line.
    const int fd = toolFd_;
    lock.unlock();
    WriteAll(fd, out);
    lock.lock();
    NoteHandedToTool(static_cast<size_t>(out.size()));
    handing_ = false;
    // Schedules the next hand-over, or none when the queue is empty.
    if (adapterTime_) adapterTime_->AnswerAt(toTool_.empty() ? std::nullopt : std::optional(NextHandOver()));
    adapterWake_.notify_all();
  }
}

// Sends an answer as the current fault says (called without the lock held).
void SimInverter::Deliver(int fd, std::optional<QByteArray> answer, const QByteArray& request) {
  using K = ReplyFault::Kind;
  // Fault order: a fault set for this very request, then the oldest queued fault, then the
  // standing one; queued faults are used up only by answered requests.
  ReplyFault f;
  {
    std::lock_guard lock(mu_);
    const auto own = request.size() > 2 ? requestFaults_.find(request.chopped(2)) : requestFaults_.end();
    if (own != requestFaults_.end()) {
      f = own->second;
      // Of an unanswered request's own faults only another master asking behind it acts.
      if (!answer && f.kind != K::Behind) return;
    } else if (!answer) {
      return;
    } else if (!queued_.empty()) {
      f = queued_.front();
      queued_.pop_front();
    } else {
      f = standing_;
    }
  }
  // An unanswered request that gets this far has a Behind fault and starts with an empty reply.
  QByteArray reply = answer.value_or(QByteArray());
  // On the line's time, so that a late thread cannot stretch a gap the test set.
  auto sleep = [this](int ms) {
    if (lineTime_) lineTime_->WaitLineMs(ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // the pty is gone
  };
  switch (f.kind) {
    // Silent drops the reply, and answers_ does not count it.
    case K::Silent: return;
    case K::HangUp:
      // Run's thread closes this fd in HangUpLines once the current read has been handled.
      hangUpFd_ = fd;
      return;
    // The CRC's high byte is flipped with 0x5A so the check fails.
    case K::BadCrc: reply[reply.size() - 1] = static_cast<char>(At(reply, static_cast<int>(reply.size()) - 1) ^ 0x5A); break;
    case K::Garbage: reply = f.bytes; break;
    case K::Delay: sleep(f.ms); break;
    case K::Late:
      if (!f.bytes.isEmpty()) reply = f.bytes;
      if (lineTime_ && fd == master_) {
        // Late replies on the pty are held in due order and sent by Run's SendDueReplies, so
        // Deliver returns at once and the request counts as answered now.
        const LineTimePoint due = sim::LineNow() + std::chrono::milliseconds(f.ms);
        // In due order; one falling due at the same time goes after those before it.
        auto at = std::upper_bound(held_.begin(), held_.end(), due,
                                   [](const LineTimePoint& d, const HeldReply& h) { return d < h.due; });
        held_.insert(at, {due, fd, reply});
        lineTime_->AnswerAt(held_.front().due);
        std::lock_guard lock(mu_);
        ++answers_;
        return;
      }
      sleep(f.ms);
      break;
    case K::UntilNext:
      if (fd == master_) {
        // Held until the next request on the pty; Process sends it ahead of that request's answer.
        untilNext_ += reply;
        std::lock_guard lock(mu_);
        ++answers_;
        return;
      }
      break;
    case K::Ahead: {
      QByteArray ahead = f.bytes;
      // Without preset bytes a reply of at least four bytes is copied; a shorter one sends f.bytes
      // as they are, which may be nothing.
      if (ahead.isEmpty() && reply.size() >= 4) {
        // The reply's function and length, from another address, data zero.
        ahead = reply.chopped(2);
        ahead[0] = static_cast<char>(f.from);
        // For reply 01 03 04 00 0A 00 0B plus CRC with from 2, this gives 02 03 04 00 00 00 00 and
        // a new CRC.
        for (int i = 3; i < ahead.size(); ++i) ahead[i] = 0;
        ahead = WithCrc(ahead);
      }
      Send(fd, ahead);
      sleep(f.ms);
      break;
    }
    // Stall sleeps in real time, not on the line's time.
    case K::Stall: std::this_thread::sleep_for(std::chrono::milliseconds(f.ms)); break;
    case K::Short:
      // For reads only: a 9-byte two-register reply loses its last word and CRC, leaving 5 bytes;
      // the byte count drops from 4 to 2, and a new CRC makes 7 bytes.
      if (reply.size() >= 7 && (At(reply, 1) == 3 || At(reply, 1) == 4)) {
        reply.chop(4);  // last data word and CRC
        reply[2] = static_cast<char>(At(reply, 2) - 2);
        reply = WithCrc(reply);
      }
      break;
    // The reply becomes an exception with code f.code.
    case K::Exception: reply = WithCrc(Bytes({At(reply, 0), At(reply, 1) | 0x80, f.code})); break;
    case K::Repeat:
      // With a gap, the reply goes out, then after f.ms it goes again (or f.bytes do); with no gap
      // both go in one write.
      if (f.ms > 0) {
        Send(fd, reply);
        sleep(f.ms);
        if (!f.bytes.isEmpty()) reply = f.bytes;
      } else {
        reply += f.bytes.isEmpty() ? reply : f.bytes;
      }
      break;
    case K::Split: {
      // f.bytes go before the reply; the pieces are sent in turn, each followed by f.ms, and the
      // rest goes at the end, so an 8-byte reply with pieces {3, 3} goes as 3, 3 and 2 bytes.
      reply.prepend(f.bytes);
      int at = 0;
      for (int size : f.pieces) {
        if (at >= reply.size()) break;
        Send(fd, reply.mid(at, size));
        at += size;
        sleep(f.ms);
      }
      reply = reply.mid(at);
      break;
    }
    case K::Behind:
      // A slow device: behind the reply all comes later; in the other orders
      // the request heard first goes out at once, and the wait is behind it.
      if (f.replyMs > 0 && f.order == ReplyFault::Order::Behind) sleep(f.replyMs);
      break;
    case K::None: break;
  }
  if (!reply.isEmpty() && fd == master_) {
    // On a shared line the reply takes its air time, and may meet another frame.
    std::unique_lock lock(mu_);
    // The lock is released while the reply is on air, so the second master can register its own
    // frame and garble this one.
    if (shared_) {
      const int key = OnAir(static_cast<int>(reply.size()));
      const auto end = air_[key].end;
      lock.unlock();
      std::this_thread::sleep_until(end);
      lock.lock();
      if (Garbled(key))
        for (char& c : reply) c = static_cast<char>(c ^ 0xA5);
    }
  }
  if (f.kind == K::Behind) {
    // The reply, the other master's request and the devices' answer to it in
    // their order, each at its time after the one before. A request that
    // went ahead of the echo is on the line already.
    QByteArray asked;
    {
      std::lock_guard lock(mu_);
      // The devices answer the other master's request under mu_, because that reads and may write
      // the slave maps.
      asked = DevicesAnswer(f.bytes);
    }
    using Order = ReplyFault::Order;
    // Empty when the request already went out before the echo on the pty.
    const QByteArray request = f.aheadOfEcho && fd == master_ ? QByteArray() : f.bytes;
    const QByteArray frames[3][3] = {{reply, request, asked}, {request, reply, asked}, {request, asked, reply}};
    // Behind sends reply, request, answer; Between sends request, reply, answer; any other order
    // sends request, answer, reply.
    const QByteArray* inOrder = frames[f.order == Order::Behind ? 0 : f.order == Order::Between ? 1 : 2];
    // The first gap also carries replyMs outside Behind order, where it was slept already. A zero
    // gap joins the next frame into one write: Between with ms 5, replyMs 3 and answerMs 0 sends
    // the request, waits 8 ms, then sends reply and answer together.
    const int gaps[2] = {f.ms + (f.order == Order::Behind ? 0 : f.replyMs), f.answerMs};
    reply = inOrder[0];
    for (int k = 1; k < 3; ++k) {
      if (gaps[k - 1] > 0) {
        if (!reply.isEmpty()) Send(fd, reply);
        sleep(gaps[k - 1]);
        reply = inOrder[k];
      } else {
        reply += inOrder[k];
      }
    }
  }
  if (!reply.isEmpty()) Send(fd, reply);
  // answers_ counts answered requests; Late and UntilNext counted theirs already and returned.
  if (!answer) return;
  std::lock_guard lock(mu_);
  ++answers_;
}

// Takes whole frames off the front of the line's bytes; `stale` means no byte
// came for a while, so an incomplete rest is a broken frame, not one still
// arriving.
void SimInverter::Process(Line& line, bool stale) {
  std::vector<uint8_t>& buf = line.buf;
  const QString via = line.kind == Line::Kind::Pty ? QStringLiteral("pty") : QStringLiteral("tcp");
  // Loops while whole frames can be taken, and returns when the rest may still be growing.
  while (!buf.empty()) {
    std::optional<QByteArray> answer;
    QByteArray request;  // the frame being answered
    bool taken = false, waiting = false, dropped = false;
    {
      std::lock_guard lock(mu_);
      const auto now = std::chrono::steady_clock::now();
      SimProtocol* firstComplete = nullptr;
      int firstLength = 0;
      for (auto& p : protocols_) {
        // Each protocol reports -1 (not its frame), 0 or more than is buffered (wait), or a
        // length; the first complete frame is remembered in case no check passes.
        const int len = p->FrameLength(buf.data(), static_cast<int>(buf.size()));
        if (len < 0) continue;
        if (len == 0 || len > static_cast<int>(buf.size())) {
          waiting = true;
          continue;
        }
        const QByteArray frame(reinterpret_cast<const char*>(buf.data()), len);
        if (!firstComplete) {
          firstComplete = p.get();
          firstLength = len;
        }
        // A failed check lets a later protocol try the same bytes.
        if (!p->CheckFrame(frame)) continue;
        frames_.push_back({frame, true, p->Name(), via, now});
        // Reads (functions 1 to 4) from the tool on the pty are kept for StartMirroringMaster.
        if (line.kind == Line::Kind::Pty && p->Name() == QLatin1String("rtu") && At(frame, 1) >= 1 && At(frame, 1) <= 4)
          lastToolRead_ = frame;
        fromPty_ = line.kind == Line::Kind::Pty;
        line_ = via;
        answer = p->Answer(*this, frame);
        request = frame;
        // dropLine_ acts once: the frame is logged but not answered, and a TCP line is also shut
        // down.
        if (dropLine_) {
          dropLine_ = false;
          answer.reset();
          if (line.kind == Line::Kind::Tcp) {
            shutdown(line.fd, SHUT_RDWR);  // the I/O loop then closes it
            dropped = true;
          }
        }
        fromPty_ = true;
        line_ = QStringLiteral("pty");
        buf.erase(buf.begin(), buf.begin() + len);
        taken = true;
        break;
      }
      // If nothing was taken and no protocol is waiting, or no byte came for a while, bytes are
      // discarded: 8 bytes of function 3 with a bad CRC are logged as a failed rtu frame and
      // removed, and the loop goes on with what follows.
      if (!taken && (!waiting || stale)) {
        if (firstComplete) {
          // A whole frame whose check fails: a real slave keeps quiet.
          frames_.push_back({QByteArray(reinterpret_cast<const char*>(buf.data()), firstLength), false,
                             firstComplete->Name(), via, now});
          buf.erase(buf.begin(), buf.begin() + firstLength);
        } else {
          frames_.push_back({QByteArray(reinterpret_cast<const char*>(buf.data()), static_cast<int>(buf.size())),
                             false, QStringLiteral("noise"), via, now});
          buf.clear();
        }
        taken = true;
      }
      if (taken) frameArrived_.notify_all();
    }
    if (dropped) {
      buf.clear();  // nothing more is heard on a line that went down
      return;
    }
    // A reply held for the next request goes out behind it.
    if (!request.isEmpty() && line.fd == master_ && !untilNext_.isEmpty()) {
      Send(line.fd, untilNext_);
      untilNext_.clear();
    }
    // Deliver runs without mu_ because it may sleep; unlike Exchange, faults and the wire apply
    // here.
    if (!request.isEmpty()) Deliver(line.fd, answer, request);
    if (!taken) return;  // wait for more bytes
  }
}

void SimInverter::HangUpLines() {
  // Runs on Run's thread after Process, so a HangUp fault takes effect between reads.
  if (hangUpFd_ < 0) return;
  for (Line& l : lines_) {
    if (l.fd != hangUpFd_) continue;
    if (l.kind == Line::Kind::Pty) {
      // The line's time no longer waits on this device, nor its adapter.
      lineTime_.reset();
      {
        // Not while the adapter's thread still writes to it.
        std::unique_lock lock(adapterMu_);
        adapterWake_.wait(lock, [this] { return !handing_; });
        toolFd_ = -1;
        toTool_.clear();
        if (adapterTime_) adapterTime_->AnswerAt(std::nullopt);
      }
      std::lock_guard lock(mu_);
      // Later sends to the pty see master_ -1, and the destructor does not close it a second time.
      master_ = -1;
    }
    close(l.fd);
    // Run erases lines whose fd is -1.
    l.fd = -1;
  }
  hangUpFd_ = -1;
}

void SimInverter::SendDueReplies() {
  if (held_.empty()) return;
  const LineTimePoint now = sim::LineNow();
  // Sends every held reply now due, earliest first, then hands AnswerAt the next due time or none.
  while (!held_.empty() && held_.front().due <= now) {
    Send(held_.front().fd, held_.front().bytes);
    held_.erase(held_.begin());
  }
  lineTime_->AnswerAt(held_.empty() ? std::nullopt : std::optional<LineTimePoint>(held_.front().due));
}

void SimInverter::Run() {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      // Listeners queued by ListenTcp join here, on the only thread that changes lines_.
      for (int fd : newListeners_) lines_.push_back({Line::Kind::Listener, fd, {}});
      newListeners_.clear();
      if (loseTcp_) {
        for (Line& l : lines_) {
          if (l.kind == Line::Kind::Pty) continue;
          if (l.kind == Line::Kind::Tcp) {
            // Closed with a reset, as a module that drops off the network.
            const linger reset{1, 0};
            setsockopt(l.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          }
          close(l.fd);
          l.fd = -1;
        }
        // Listeners are closed too, so only the pty line stays.
        std::erase_if(lines_, [](const Line& l) { return l.fd < 0; });
        loseTcp_ = false;
        // Wakes LoseTcp, which waits for loseTcp_ to clear.
        frameArrived_.notify_all();
      }
    }
    SendDueReplies();
    std::vector<pollfd> fds;
    bool partial = false;
    for (const Line& l : lines_) {
      // fds[i] matches lines_[i], and the wake pipe comes last.
      fds.push_back({l.fd, POLLIN, 0});
      partial = partial || !l.buf.empty();
    }
    fds.push_back({wake_[0], POLLIN, 0});
    // While part of a frame waits, a pause of 30 ms ends it. Held replies
    // are looked at every millisecond.
    const int r = poll(fds.data(), fds.size(), !held_.empty() ? 1 : partial ? 30 : -1);
    // A signal interrupts poll, and the loop simply goes round again.
    if (r < 0 && errno == EINTR) continue;
    if (fds.back().revents & POLLIN) {
      char sink[16];
      (void)!read(wake_[0], sink, sizeof sink);
    }
    // While replies are held, the 1 ms timeouts must not end a partial frame early; a rest counts
    // as stale only 30 ms after the last read.
    if (r == 0 && !held_.empty() && std::chrono::steady_clock::now() - lastRead_ < std::chrono::milliseconds(30))
      continue;
    if (r == 0) {
      // A timeout means no byte arrived for the pause, so every line's rest is processed as stale.
      for (Line& l : lines_) Process(l, true);
      HangUpLines();
      std::erase_if(lines_, [](const Line& l) { return l.fd < 0; });
      continue;
    }
    // Accepted sockets are added after the loop so that fds stays aligned with lines_.
    std::vector<Line> accepted;
    for (size_t i = 0; i < lines_.size(); ++i) {
      Line& l = lines_[i];
      const short ev = fds[i].revents;
      if (!ev) continue;
      if (l.kind == Line::Kind::Listener) {
        const int c = accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          accepted.push_back({Line::Kind::Tcp, c, {}});
          std::lock_guard lock(mu_);
          ++tcpConnections_;
          frameArrived_.notify_all();
        }
        continue;
      }
      if (ev & POLLIN) {
        // A request on the pty is in hand from before it is read until it is answered.
        const bool pty = l.kind == Line::Kind::Pty;
        if (pty) lineTime_->Handling(true);
        uint8_t chunk[4096];
        const ssize_t n = read(l.fd, chunk, sizeof chunk);
        lastRead_ = std::chrono::steady_clock::now();
        if (n > 0 && pty) {
          // On a shared line the tool's frame is heard once its air time is
          // over, garbled when another frame met it.
          std::unique_lock lock(mu_);
          if (shared_) {
            // The chunk as read counts as one frame on air, and Run sleeps through its air time,
            // holding up the other lines meanwhile.
            const int key = OnAir(static_cast<int>(n));
            const auto end = air_[key].end;
            lock.unlock();
            std::this_thread::sleep_until(end);
            lock.lock();
            if (Garbled(key))
              for (ssize_t k = 0; k < n; ++k) chunk[k] ^= 0xA5;
          }
        }
        // The echo, as the line carried it, before anything the device
        // answers; another master's request that was on the line before the
        // frame comes ahead of it.
        if (n > 0 && pty) {
          const QByteArray sent(reinterpret_cast<const char*>(chunk), static_cast<int>(n));
          // The echo is queued before Process so it reaches the tool ahead of any reply.
          if (const QByteArray echo = AheadOfEcho(sent) + EchoOf(sent); !echo.isEmpty()) ToTool(echo);
        }
        if (n > 0) {
          l.buf.insert(l.buf.end(), chunk, chunk + n);
          Process(l, false);
        }
        if (pty) lineTime_->Handling(false);
        // A read of 0 on TCP means the peer closed the connection.
        if (n == 0 && l.kind == Line::Kind::Tcp) {
          close(l.fd);  // the tool closed the connection
          l.fd = -1;
        }
      } else if (ev & (POLLHUP | POLLERR)) {
        if (l.kind == Line::Kind::Tcp) {
          close(l.fd);
          l.fd = -1;
        } else {
          // A pty hang-up is not closed; the short sleep keeps poll from spinning while it lasts.
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
    }
    // A HangUp fault set during this round takes effect now.
    HangUpLines();
    std::erase_if(lines_, [](const Line& l) { return l.fd < 0; });
    for (Line& l : accepted) lines_.push_back(std::move(l));
  }
}

}  // namespace sim
