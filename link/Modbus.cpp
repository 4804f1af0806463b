#include "link/Modbus.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/Myfunc.h"
#include "link/LineClock.h"
#include "link/LinkUi.h"
#include "platform/CFormat.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexBytes(QString& line, const uint8_t* bytes, int n) {
  line.reserve(line.size() + 3 * n);
  for (int i = 0; i < n; ++i) {
    line += QLatin1Char(' ');
    line += QLatin1Char(kHex[bytes[i] >> 4]);
    line += QLatin1Char(kHex[bytes[i] & 0x0F]);
  }
}

void PlainSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

Modbus::Modbus() {
  std::memset(Reply, 0, sizeof Reply);
  std::memset(IdPresent, 0, sizeof IdPresent);
  std::memset(IdBaudIndex, 0, sizeof IdBaudIndex);
  std::memset(IdProductId, 0, sizeof IdProductId);
  std::memset(IdNormalMode, 0, sizeof IdNormalMode);
  std::memset(ScanAux2, 0, sizeof ScanAux2);
  std::memset(DayEnergy, 0, sizeof DayEnergy);
  std::memset(MonthEnergy, 0, sizeof MonthEnergy);
  std::memset(EnergyTotals, 0, sizeof EnergyTotals);
  // Whatever the line guard throws away, through this port or a copy of it,
  // goes to the traffic log.
  Port.OnDiscard([this](const QByteArray& bytes) { Discarded(bytes); });
  // The settle holds a request back while another master waits for its answer.
  Port.OnOtherTraffic([this](const QByteArray& bytes, Tcomm::Traffic how) { return JudgeOtherTraffic(bytes, how); });
}

// Closing is the link's business; a port still open goes with the last
// object that shares it.
Modbus::~Modbus() = default;

void Modbus::ClearReply() {
  ReplyValid = 0;
  std::memset(Reply, 0, sizeof Reply);
  RxLength = 0;
}

void Modbus::BeginRequest() {
  ClearReply();
  // The radio exchange sends CmdText: a request that builds none must find
  // it empty, never the text of the request before it.
  Port.CmdText.clear();
}

// ---------------------------------------------------------------------------
// Request frames

void Modbus::BuildRtu(uint8_t function, uint16_t reg, uint16_t word) {
  const uint16_t wire = static_cast<uint16_t>(reg - 1);  // 1-based numbers, modulo 65,536
  uint8_t* f = Port.TxBuf;
  f[0] = SlaveId;
  f[1] = function;
  f[2] = static_cast<uint8_t>(wire >> 8);
  f[3] = static_cast<uint8_t>(wire & 0xFF);
  f[4] = static_cast<uint8_t>(word >> 8);
  f[5] = static_cast<uint8_t>(word & 0xFF);
  TxFraming = Framing::Rtu;
}

void Modbus::BuildRadioPayload() {
  uint8_t* f = Port.TxBuf;
  const uint32_t freq = static_cast<uint32_t>(RadioFreq);
  f[6] = static_cast<uint8_t>(freq >> 24);
  f[7] = static_cast<uint8_t>(freq >> 16);
  f[8] = static_cast<uint8_t>(freq >> 8);
  f[9] = static_cast<uint8_t>(freq);
  f[10] = 0xFF;
  const uint16_t crc = Crc16(f, 11);
  f[11] = static_cast<uint8_t>(crc & 0xFF);
  f[12] = static_cast<uint8_t>(crc >> 8);
  QString text = QStringLiteral("rf tx ");
  for (int i = 0; i < 13; ++i) {
    text += QLatin1Char(kHex[f[i] >> 4]);
    text += QLatin1Char(kHex[f[i] & 0x0F]);
  }
  Port.CmdText = text;
}

int Modbus::Request(uint16_t reg, int16_t countOrValue, uint8_t function) {
  // A single write is answered with a copy of itself, which an adapter that
  // echoes gives back too. On a port whose echo is not known a read of the
  // same inverter goes first: its echo may show that the line echoes, and
  // its answer shows that the inverter is there now, without which a lone
  // copy of the write is never its answer (TransactSerial).
  const auto readFirst = [&] {
    const bool due = LinkMode == LinkSerial && (function == 5 || function == 6) && SlaveId != 0 &&
                     Port.LineEcho() == Tcomm::Echo::Unknown;
    return due ? Request(reg, 1, function == 5 ? 1 : 3) : 0;
  };
  const auto build = [&] {
    BeginRequest();
    BuildRtu(function, reg, static_cast<uint16_t>(countOrValue));
    if (LinkMode == LinkRadio) {
      BuildRadioPayload();
    } else {
      const uint16_t crc = Crc16(Port.TxBuf, 6);
      Port.TxBuf[6] = static_cast<uint8_t>(crc & 0xFF);
      Port.TxBuf[7] = static_cast<uint8_t>(crc >> 8);
      TxLength = 8;
    }
  };
  if (readFirst()) return 1;
  build();

  switch (LinkMode) {
    case LinkSerial:
      try {
        if (Transact()) return 1;
      } catch (...) {
        PlainSleepMs(1000);
        try {
          // The try that raised may have used up what the read ahead showed:
          // a write tried again is read ahead of again.
          if (readFirst()) return 1;
          build();
          if (Transact()) return 1;
        } catch (...) {
          return 1;
        }
      }
      break;
    case LinkTcp:
    case LinkRadio:
      if (Transact()) return 1;
      break;
    default:
      break;  // no link: nothing is sent, the reply stays empty
  }
  QCoreApplication::processEvents();
  return 0;
}

int Modbus::WriteRegister32(uint16_t reg, int32_t value) {
  BeginRequest();
  // The radio payload carries one 16-bit value only: nothing goes out, and
  // the caller finds no reply.
  if (LinkMode == LinkRadio) return 0;
  const uint32_t v = static_cast<uint32_t>(value);
  uint8_t* f = Port.TxBuf;
  BuildRtu(0x10, reg, 2);
  f[6] = 4;
  f[7] = static_cast<uint8_t>(v >> 24);
  f[8] = static_cast<uint8_t>(v >> 16);
  f[9] = static_cast<uint8_t>(v >> 8);
  f[10] = static_cast<uint8_t>(v);
  const uint16_t crc = Crc16(f, 11);
  f[11] = static_cast<uint8_t>(crc & 0xFF);
  f[12] = static_cast<uint8_t>(crc >> 8);
  TxLength = 13;
  return Transact() ? 1 : 0;
}

int Modbus::RequestStxEtx(uint8_t command, uint8_t subCommand) {
  BeginRequest();
  // The older line's frame has no radio form: refused like a function-16 write.
  if (LinkMode == LinkRadio) return 0;
  uint8_t* f = Port.TxBuf;
  f[0] = 0x02;
  f[1] = 0x05;
  f[2] = SlaveId;
  f[3] = 0x02;
  f[4] = command;
  f[5] = subCommand;
  const uint16_t crc = Crc16StxEtx(&f[1], &f[5]);
  f[6] = static_cast<uint8_t>(crc & 0xFF);
  f[7] = static_cast<uint8_t>(crc >> 8);
  f[8] = 0x03;
  TxLength = 9;
  TxFraming = Framing::StxEtx;
  if (Transact()) return 1;
  QCoreApplication::processEvents();
  return 0;
}

// ---------------------------------------------------------------------------
// Reply checks

namespace {
// Whether the n bytes at p (7 at least) are an older-line frame with a sound
// CRC-16/ARC: STX, status, address, N, N bytes, CRC, ETX.
bool SoundOlderLineFrame(const uint8_t* p, int n) {
  if (p[0] != 0x02 || p[n - 1] != 0x03) return false;
  const uint16_t crc = Modbus::Crc16StxEtx(p + 1, p + n - 4);
  return p[n - 3] == (crc & 0xFF) && p[n - 2] == (crc >> 8);
}
}  // namespace

bool Modbus::CheckReplyCrc() {
  const int n = std::min(RxLength, kReplySize);
  // Fewer bytes than the smallest frame that answers the request are no
  // reply: an RTU exception reply is 5 bytes, an older-line frame 7 (STX,
  // status, address, count, CRC, ETX).
  const int smallest = TxFraming == Framing::StxEtx ? 7 : TxFraming == Framing::Rtu ? 5 : 4;
  if (n < smallest) return false;
  if (TxFraming == Framing::StxEtx) return SoundOlderLineFrame(Reply, n);
  const uint16_t crc = Crc16(Reply, n - 2);
  return Reply[n - 2] == (crc & 0xFF) && Reply[n - 1] == (crc >> 8);
}

namespace {
// Data bytes that a read of `count` items by `function` returns; -1 for other functions.
int ReadDataBytes(int function, int count) {
  if (function == 3 || function == 4) return 2 * count;
  if (function == 1) return (count + 7) / 8;
  return -1;
}
}  // namespace

bool Modbus::WriteFunction(uint8_t function) { return function == 5 || function == 6 || function == 15 || function == 16; }

bool Modbus::NamesWrite(const uint8_t* p) const {
  // The function, then the register and value of a single write or the start
  // and count of a multiple one. The address is not: the Wi-Fi module may
  // answer with one of its own, and the serial link checks it apart.
  return std::equal(p + 1, p + 6, Port.TxBuf + 1);
}

bool Modbus::CheckReplyShape() const {
  if (TxFraming != Framing::Rtu || RxLength < 3) return true;
  if (Reply[1] == Port.TxBuf[1] && WriteFunction(Reply[1])) return RxLength == 8 && NamesWrite(Reply);
  const int count = (Port.TxBuf[4] << 8) | Port.TxBuf[5];
  const int data = ReadDataBytes(Reply[1], count);
  if (data < 0) return true;  // exception replies and writes have their own fixed form
  return Reply[2] == data && RxLength == data + 5;
}

namespace {
// The length of an RTU reply at p as its function code gives it: an
// exception, a read's byte count, a write's echo. 0 when it cannot be told.
int ReplyFormLength(const uint8_t* p, int available) {
  if (available < 3) return 0;
  const uint8_t function = p[1];
  if (function & 0x80) return 5;
  if (function >= 1 && function <= 4) return p[2] + 5;
  if (Modbus::WriteFunction(function)) return 8;
  return 0;
}

// The length of an RTU request at p: reads and single writes are 8 bytes, a
// multiple write carries its byte count. 0 for other functions.
int RequestFormLength(const uint8_t* p, int available) {
  if (available < 2) return 0;
  const uint8_t function = p[1];
  if (function >= 1 && function <= 6) return 8;
  if ((function == 15 || function == 16) && available >= 7) return p[6] + 9;
  return 0;
}

bool SoundAt(const uint8_t* p, int available, int length) {
  return length > 0 && length <= available && Modbus::CheckBufferCrc(p, length);
}
}  // namespace

int Modbus::FindSoundFrame(const uint8_t* bytes, int n, int from, const FrameStart& lengthAt, int* length) {
  for (int at = std::max(from, 0); bytes && at < n; ++at) {
    const int whole = lengthAt(bytes + at, n - at);
    if (!SoundAt(bytes + at, n - at, whole)) continue;
    if (length) *length = whole;
    return at;
  }
  return -1;
}

int Modbus::CountRepliesFrom(const uint8_t* bytes, int n, uint8_t address) {
  const auto replyFrom = [address](const uint8_t* p, int available) {
    return available >= 1 && p[0] == address ? ReplyFormLength(p, available) : 0;
  };
  int found = 0;
  for (int at = 0, length = 0; (at = FindSoundFrame(bytes, n, at, replyFrom, &length)) >= 0; at += length) ++found;
  return found;
}

int Modbus::ReplyToRequestAt(const uint8_t* p, int available) const {
  if (TxFraming != Framing::Rtu || available < 2 || p[0] != Port.TxBuf[0]) return 0;
  const uint8_t function = Port.TxBuf[1];
  if (p[1] == (function | 0x80)) return 5;
  if (p[1] != function) return 0;
  const int data = ReadDataBytes(function, (Port.TxBuf[4] << 8) | Port.TxBuf[5]);
  if (data >= 0) return available >= 3 && p[2] == data ? data + 5 : 0;
  // A write's answer names that write; another frame of its shape is
  // another master's (its request to the inverter, or the answer to it).
  if (WriteFunction(function)) return available >= 6 && NamesWrite(p) ? 8 : 0;
  return ExpectedReplyLength(p, available);
}

int Modbus::SoundRtuFrameAt(const uint8_t* p, int available) {
  // A read request and a read reply differ in length; the CRC tells which.
  for (const int length : {RequestFormLength(p, available), ReplyFormLength(p, available)})
    if (SoundAt(p, available, length)) return length;
  return 0;
}

namespace {
uint16_t DeviceKey(uint8_t address, uint8_t function) { return uint16_t(address << 8 | function); }

// The length of the answer to an RTU request at p (`length` bytes); 0 when
// its form gives it not (the function's own framing then tells).
int AnswerLengthOf(const uint8_t* p, int length) {
  if (length < 6) return 0;
  const int data = ReadDataBytes(p[1] == 2 ? 1 : p[1], (p[4] << 8) | p[5]);
  if (data >= 0) return data + 5;
  if (Modbus::WriteFunction(p[1])) return 8;
  return 0;
}

// The form of the answer a request awaits from its device: its function
// (an exception names only that) and its length (0: whatever the function's
// framing gives).
struct AnswerForm {
  uint8_t function = 0;
  int length = 0;
  // A frame of the device, `length` bytes at p, has this form.
  bool Fits(const uint8_t* p, int frameLength) const {
    if (p[1] == (function | 0x80)) return true;
    return p[1] == function && (length == 0 || frameLength == length);
  }
  // One frame can have both forms, besides an exception.
  bool Meets(const AnswerForm& other) const {
    return function == other.function && (length == 0 || other.length == 0 || length == other.length);
  }
};
}  // namespace

namespace {
// A whole older-line frame with a sound CRC at p, of the length its N
// byte gives. Its length, or 0.
int OlderLineFrameAt(const uint8_t* p, int available) {
  if (available < 7) return 0;
  const int length = p[3] + 7;
  return length <= available && SoundOlderLineFrame(p, length) ? length : 0;
}

// Functions whose frames carry no length the framing can read (diagnostics,
// event counters, device identification, user functions): such a frame is
// known by a sound CRC at the shortest length that gives one.
bool UnsizedFunction(uint8_t function) {
  switch (function) {
    case 7: case 8: case 11: case 12: case 17: case 20: case 21: case 22: case 23: case 24: case 43:
      return true;
    default:
      return (function >= 65 && function <= 72) || (function >= 100 && function <= 110);
  }
}
constexpr int kLongestRtuFrame = 256;
constexpr uint8_t kLastAddress = 247;

int UnsizedFrameLength(const uint8_t* p, int available) {
  if (available < 4 || p[0] > kLastAddress || !UnsizedFunction(p[1])) return 0;
  for (int length = 4; length <= std::min(available, kLongestRtuFrame); ++length)
    if (Modbus::CheckBufferCrc(p, length)) return length;
  return 0;
}

// A request of another master goes by: the one before it went unanswered.
void FollowFrame(Modbus::OtherMasters& bus, const Modbus::RunOf& frame, const uint8_t* f) {
  if (frame.kind == Modbus::RunKind::OtherRequest) {
    if (bus.pending) bus.silent.insert(DeviceKey(bus.address, bus.function));
    ++bus.requests;
    bus.behind = false;
    bus.pending = f[0] != 0;  // nobody answers a broadcast
    bus.address = f[0];
    bus.function = f[1];
    bus.answerLength = AnswerLengthOf(f, frame.length);
  } else {
    if (frame.answersPending) bus.silent.erase(DeviceKey(bus.address, bus.function));
    bus.pending = false;
  }
}
}  // namespace

Modbus::RunOf Modbus::OtherFrameAt(const uint8_t* p, int available, const OtherMasters& bus) {
  if (available < 2) return {RunKind::Noise};
  if (bus.pending && p[0] == bus.address && (p[1] == bus.function || p[1] == (bus.function | 0x80))) {
    int length = ReplyFormLength(p, available);
    if (length == 0) length = UnsizedFrameLength(p, available);
    if (!(p[1] & 0x80) && bus.answerLength > 0 && length != bus.answerLength) length = 0;
    if (SoundAt(p, available, length)) return {RunKind::OtherAnswer, 0, length, true};
  }
  // An 8-byte frame can be a request or an answer; after a request of its
  // address and function it is the answer (above), else a request.
  if (const int length = RequestFormLength(p, available); SoundAt(p, available, length))
    return {RunKind::OtherRequest, 0, length};
  if (const int length = ReplyFormLength(p, available); SoundAt(p, available, length))
    return {RunKind::OtherAnswer, 0, length};
  // A frame the framing cannot size: a request unless it answered one above.
  if (const int length = UnsizedFrameLength(p, available)) return {RunKind::OtherRequest, 0, length};
  return {RunKind::Noise};
}

bool Modbus::MayBecomeFrame(const uint8_t* p, int available) {
  if (available <= 0 || p[0] > kLastAddress) return false;
  if (available == 1) return true;
  const uint8_t function = p[1];
  if (function & 0x80) return available < 5;
  if (function >= 1 && function <= 6) {
    if (available < 8) return true;
    return function <= 4 && p[2] + 5 > available;  // a read's answer, longer than a request
  }
  if (function == 15 || function == 16) return available < 9 || p[6] + 9 > available;
  return UnsizedFunction(function) && available < kLongestRtuFrame;
}

int Modbus::LineReading::WidestGapInAFrame(const std::vector<std::pair<int, int>>& gaps) const {
  int widest = 0;
  for (const RunOf& run : runs) {
    // Sound frames only: an echo's place may be garbled bytes from anywhere.
    if (run.kind != RunKind::Reply && run.kind != RunKind::OtherRequest && run.kind != RunKind::OtherAnswer) continue;
    for (const auto& [at, ms] : gaps)
      if (run.at < at && at < run.at + run.length) widest = std::max(widest, ms);
  }
  return widest;
}

Tcomm::BusState Modbus::LineReading::Bus() const {
  // Bytes after the last frame: its answer, or another frame, has begun.
  if (!runs.empty() && !endsWithFrame) return {};
  const bool awaited = bus.Awaited();
  return {awaited, !runs.empty() && !awaited};
}

Modbus::LineReading Modbus::ReadLine(const uint8_t* bytes, int n, const LineContext& context) const {
  LineReading r;
  r.bus = others_;
  const uint8_t* request = context.request;
  const int requestLength = request ? context.requestLength : 0;
  const uint8_t polled = request ? request[0] : 0;
  bool echoDue = request && context.echoDue && requestLength > 0;
  // Behind a garbled echo's place a single write's copy is still its echo.
  bool copyIsEcho = false;
  int frameEnd = 0;      // where the last whole run (frame or echo) ended
  int arrivingAt = -1;   // the first byte after it that may still become a frame
  // Bytes between whole runs are noise: no frame took them, and a frame came after.
  const auto push = [&](RunOf run) {
    if (frameEnd < run.at) r.runs.push_back({RunKind::Noise, frameEnd, run.at - frameEnd});
    r.runs.push_back(run);
    frameEnd = run.at + run.length;
    arrivingAt = -1;
  };
  // Bytes carried from the last reading came before the request went out:
  // neither its echo nor its reply begins among them.
  const int carried = std::clamp(context.carried, 0, n);
  // The answers that other masters' requests to the polled inverter, heard
  // after the request, await: a frame of one of their forms may answer that
  // master, and is not the reply.
  std::vector<AnswerForm> asked;
  for (int at = 0; at < n;) {
    const uint8_t* p = bytes + at;
    const int left = n - at;
    RunOf other = OtherFrameAt(p, left, r.bus);
    other.at = at;
    if (echoDue && at >= carried) {
      // The tool's own request, read back: whole, its start with the rest to
      // come, or on a line known to echo its place, garbled, unless a sound
      // frame stands there.
      const EchoPlace echo = FindEchoPlace(p, left, request, requestLength,
                                           context.echoFirst ? Tcomm::Echo::Yes : Tcomm::Echo::Unknown, context.quiet,
                                           [&](const uint8_t*, int) { return other.length; });
      if (echo.kind == EchoPlace::Arriving) {
        if (arrivingAt < 0) arrivingAt = at;
        break;
      }
      if (echo.kind != EchoPlace::None) {
        push({RunKind::Echo, at, echo.length});
        r.echoSeen = r.echoSeen || echo.kind == EchoPlace::Whole;
        echoDue = false;
        copyIsEcho = echo.kind == EchoPlace::Garbled && context.answerIsCopy;
        at += echo.length;
        continue;
      }
    } else if (copyIsEcho && at >= carried) {
      // A single write's answer is told from its echo only behind the echo
      // read whole: behind a garbled place (noise ahead of the echo, say)
      // the first whole copy is still the echo, whatever comes after it.
      const EchoPlace copy = FindEchoPlace(p, left, request, requestLength, Tcomm::Echo::Unknown, context.quiet, {});
      if (copy.kind == EchoPlace::Arriving) {
        if (arrivingAt < 0) arrivingAt = at;
        break;
      }
      if (copy.kind == EchoPlace::Whole) {
        push({RunKind::Echo, at, copy.length});
        r.echoSeen = true;
        copyIsEcho = false;
        at += copy.length;
        continue;
      }
    }
    // Before the echo on a line known to echo, as in bytes carried from
    // before the request, frames came before the request: none answers it or
    // makes its exchange lost. Only a reply with no byte before it tells that
    // the echo did not come.
    const bool echoAhead = echoDue && context.echoFirst;
    const bool beforeRequest = at < carried || echoAhead;
    const bool replyFirst = echoAhead && at == carried && !other.answersPending;
    const bool replyDue = request && r.reply < 0 && (!beforeRequest || replyFirst);
    int own = replyDue ? ReplyToRequestAt(p, left) : 0;
    // Once another master has asked the polled inverter, only a frame that
    // can answer the tool's request alone is its reply (a read's byte count,
    // say, that master's request does not ask for).
    if (own > 0 && r.lost &&
        std::any_of(asked.begin(), asked.end(), [&](const AnswerForm& f) { return f.Fits(p, own); }))
      own = 0;
    if (SoundAt(p, left, own) && replyFirst && at + own == n && !context.quiet) {
      // Where the echo belongs on a line that echoes: the reply with its
      // echo lost, or a frame an adapter held back from before the request,
      // which its echo follows. Only the quiet after it tells.
      if (arrivingAt < 0) arrivingAt = at;
      break;
    }
    if (replyFirst && at + own < n) own = 0;  // bytes came behind it: it came before the request
    if (SoundAt(p, left, own)) {
      if (other.answersPending && p[0] == polled && !r.bus.behind) {
        // Of the very form of the answer another master awaits from the
        // polled inverter: either may be the one, and neither is taken.
        r.lost = r.answered = true;
        asked.push_back({r.bus.function, r.bus.answerLength});
      } else {
        push({RunKind::Reply, at, own});
        r.reply = int(r.runs.size()) - 1;
        echoDue = false;
        at += own;
        continue;
      }
    }
    if (other.length > 0) {
      if (request && r.reply < 0 && p[0] == polled && !beforeRequest) {
        // Another master asks the polled inverter: what follows may answer
        // that master.
        if (other.kind == RunKind::OtherRequest) {
          r.lost = true;
          asked.push_back({p[1], AnswerLengthOf(p, other.length)});
        } else if (r.lost && other.answersPending) {
          r.answered = true;
        }
      }
      push(other);
      FollowFrame(r.bus, other, p);
      at += other.length;
      continue;
    }
    if (arrivingAt < 0 && !context.quiet && MayBecomeFrame(p, left)) arrivingAt = at;
    ++at;
  }
  const int noiseEnd = arrivingAt >= 0 ? arrivingAt : n;
  if (frameEnd < noiseEnd) r.runs.push_back({RunKind::Noise, frameEnd, noiseEnd - frameEnd});
  if (arrivingAt >= 0) r.runs.push_back({RunKind::Arriving, arrivingAt, n - arrivingAt});
  r.arriving = arrivingAt >= 0;
  r.endsWithFrame = n > 0 && frameEnd == n;
  if (r.lost) {
    const AnswerForm own{request[1], AnswerLengthOf(request, requestLength)};
    r.told = std::none_of(asked.begin(), asked.end(), [&](const AnswerForm& f) { return f.Meets(own); });
  }
  for (const RunOf& run : r.runs)
    if (run.kind == RunKind::Noise) r.noise += run.length;
  return r;
}

namespace {
// What of a reading is left for the next: the frame still arriving at its
// end, as long as a frame can be.
QByteArray PartialAtEnd(const Modbus::LineReading& reading, const QByteArray& line) {
  if (!reading.arriving || reading.runs.empty()) return {};
  const Modbus::RunOf& last = reading.runs.back();
  return last.length <= kLongestRtuFrame ? line.mid(last.at, last.length) : QByteArray();
}
}  // namespace

Tcomm::BusState Modbus::JudgeOtherTraffic(const QByteArray& bytes, Tcomm::Traffic how) {
  const QByteArray line = others_.partial + bytes;
  const LineReading reading = ReadLine(reinterpret_cast<const uint8_t*>(line.constData()), int(line.size()), {});
  if (how == Tcomm::Traffic::Look) return reading.Bus();
  OtherMasters seen = reading.bus;
  seen.partial = PartialAtEnd(reading, line);
  // The tool's request goes out now: a request still awaited was left
  // unanswered as far as the tool can wait, unless its answer has begun. It
  // stays in view, so that its answer is not taken for the tool's reply.
  const bool answering = !seen.partial.isEmpty() && uint8_t(seen.partial[0]) == seen.address;
  if (how == Tcomm::Traffic::Last && seen.pending && !seen.behind && !answering)
    seen.silent.insert(DeviceKey(seen.address, seen.function));
  others_ = std::move(seen);
  return reading.Bus();
}

int Modbus::ExpectedReplyLength(const uint8_t* received, int count) const {
  if (TxFraming == Framing::StxEtx) {
    // STX, ACK, address, N, N bytes, CRC, ETX.
    if (received && count >= 4) return received[3] + 7;
    return TxLength;
  }
  if (TxFraming == Framing::Rtu) {
    if (received && count >= 2 && (received[1] & 0x80)) return 5;  // exception reply
    const int function = Port.TxBuf[1];
    const int data = ReadDataBytes(function, (Port.TxBuf[4] << 8) | Port.TxBuf[5]);
    if (data >= 0) return data + 5;
    if (function == 5 || function == 6 || function == 0x10) return 8;
  }
  return TxLength;
}

// ---------------------------------------------------------------------------
// Transactions

void Modbus::ShowNoReplyCounters() {
  CurrentLinkUi().SetStatus(5, CFormat("NoRx/Error:%d/%d", NoReplyCount, CrcErrors));
}

int Modbus::TransactSerial() {
  LinkUi& ui = CurrentLinkUi();
  const unsigned serial = ++exchangeSerial_;
  interrupted_ = false;
  answeredOther_ = false;

  DelayMs(30);  // RS-485 turnaround before we drive the bus
  if (serial != exchangeSerial_) {
    // A nested exchange ran from the event processing and rebuilt TxBuf.
    interrupted_ = true;
    ClearReply();
    return 0;
  }
  // Bytes still arriving from an earlier exchange are not this reply. A
  // request the line never falls quiet enough for does not go out.
  if (!Port.SettleLine(Tcomm::Settle::UntilQuiet, [&] { return serial != exchangeSerial_; })) {
    interrupted_ = true;
    ClearReply();
    return 0;
  }
  if (Port.Write(TxLength)) return 1;
  TraceTx();
  ++TxCount;
  ui.SetStatus(3, CFormat("%d", TxCount));

  ClearReply();
  Port.RxCount = 0;
  Port.RxBuf[0] = 0;

  // The time-out budget of the reply: 4, 6 or 10 looks of 50 ms by its length.
  // The port is read whenever it signals input (events are handled all the
  // while), and the exchange ends as soon as the whole reply is in, even when
  // it came in several pieces.
  const int replyLength = ExpectedReplyLength(nullptr, 0);
  const int attempts = replyLength < 10 ? 4 : (replyLength <= 20 ? 6 : 10);
  // On a bus with another master, frames of other devices come as well: an
  // RTU reply is the polled inverter's only with the request's address and
  // function, so the port is read on, until the time-out, for a whole reply
  // of the request's own form with a sound CRC behind other devices' frames
  // (ReadLine sorts what came). The adapter's echo of the request is read
  // past; on a line known to echo it marks where the request went on the
  // line (an adapter may have held back frames that came before it, and
  // the tool sent without knowing of them). Once another master has asked
  // the polled inverter, what follows answers that master: the exchange is
  // lost, and ends once that answer has come, or its wait is over (the
  // inverter did not answer either). It ends as well once as many bytes as
  // the reply have come that no frame takes, and none is still arriving.
  // An older-line frame is gathered up to the length it gives; never more, so
  // that a flood in pieces is cut there and fails its check, and what is left
  // is discarded before the next request.
  const bool rtu = TxFraming == Framing::Rtu;
  // An older-line frame's echo is read past by the same rule, at the start
  // of what came; the reply is gathered behind it.
  EchoPlace olderEcho;
  const auto olderEchoLength = [&] {
    return olderEcho.kind == EchoPlace::Whole || olderEcho.kind == EchoPlace::Garbled ? olderEcho.length : 0;
  };
  const auto gatherUpTo = [&] {
    if (rtu) return Tcomm::kRxLimit - 1;
    const int echo = olderEchoLength();
    return std::min(echo + ExpectedReplyLength(Port.RxBuf + echo, Port.RxCount - echo), Tcomm::kRxLimit - 1);
  };
  // The echo is looked for always: it is the request itself, byte for byte,
  // and a read's answer differs from it. A write whose answer is a copy of
  // it goes by what the line is known to do: on a line that echoes the copy
  // behind its echo read whole answers, on one shown not to echo the one
  // copy does. While that is not known the first copy is read as the echo
  // and the answer is waited for behind it: a second copy or an exception
  // shows that it was; a copy that stays alone for a whole reply's time is
  // the answer only when the inverter had just answered (Request reads it
  // first), since an inverter that is gone, or that never answers, leaves
  // the echo alone just so.
  const bool answerIsCopy = rtu && (Port.TxBuf[1] == 5 || Port.TxBuf[1] == 6);
  const Tcomm::Echo echoes = Port.LineEcho();
  const bool copyMayBeEcho = answerIsCopy && echoes == Tcomm::Echo::Unknown;
  const bool inverterAnswered = std::exchange(answeredBy_, -1) == Port.TxBuf[0];
  bool waitedBehindCopy = false;
  LineContext asked{Port.TxBuf, TxLength, !(answerIsCopy && echoes == Tcomm::Echo::No), false,
                    echoes == Tcomm::Echo::Yes};
  asked.answerIsCopy = answerIsCopy;
  // How long the bytes of one frame may come apart behind this adapter.
  const std::chrono::milliseconds hold(Port.HoldMs());
  LineReading reading;
  QByteArray line;  // what the reading read
  const int carried = int(others_.partial.size());  // of it, read before the request went out
  // As many bytes as the reply that no frame takes end the exchange; on a
  // line whose echo is not known the echo may be among them, garbled.
  const int noiseLimit = replyLength + (asked.echoDue && echoes == Tcomm::Echo::Unknown ? TxLength : 0);
  // The time-out runs on the line's clock (see link/LineClock.h).
  auto deadline = LineNow() + std::chrono::milliseconds(50 * attempts);
  LineTimePoint lastByte = LineNow();
  bool lostSeen = false;
  // Behind a copy that may be the write's answer, a frame still arriving when
  // the time is up is read to its end (for at most an answer's wait more)
  // before the copy is judged: another master's frame that an adapter hands
  // over in packets is what it is, not bytes no frame takes.
  bool finishing = false;
  const std::chrono::milliseconds finishWithin(Tcomm::kAnswerWaitMs);
  // Where in `line` the bytes of each read after the first began, and how
  // long after the bytes before them they came: a whole frame across such a
  // place shows that the adapter holds a frame's bytes back that long (even
  // when the gap outlasted the hold known so far and the frame's start was
  // judged noise meanwhile).
  std::vector<std::pair<int, int>> gaps;
  for (;;) {
    LineTimePoint wake = deadline;
    // A frame still arriving is judged again once the adapter would have
    // handed its rest over (when it is read to its end, past the time).
    if (reading.arriving) wake = finishing ? lastByte + hold : std::min(wake, lastByte + hold);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - LineNow()).count();
    if (left > 0) {
      Port.AwaitInput(static_cast<int>(left));
      if (serial != exchangeSerial_) {
        // This request's reply is still to come, to no one.
        interrupted_ = true;
        Port.EndExchange(false, lastByte);
        ClearReply();
        return 0;
      }
    }
    // Read once more when the time is up: bytes that came before it belong
    // to the reply even when this thread was slow to look.
    const int had = Port.RxCount;
    if (Port.ReadMore(gatherUpTo())) return 1;
    const LineTimePoint now = LineNow();
    if (Port.RxCount != had) {
      if (had > 0)
        gaps.push_back({carried + had, int(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastByte).count())});
      lastByte = now;
    }
    bool timeUp = now >= deadline;
    if (rtu) {
      const bool mayFinish = waitedBehindCopy && inverterAnswered && now < deadline + finishWithin;
      LineContext context = asked;
      context.quiet = (timeUp && !mayFinish) || now - lastByte >= hold;
      // Nothing new to judge.
      if (Port.RxCount == had && !timeUp && !(reading.arriving && context.quiet)) continue;
      line = others_.partial + QByteArray(reinterpret_cast<const char*>(Port.RxBuf), Port.RxCount);
      context.carried = carried;
      reading = ReadLine(reinterpret_cast<const uint8_t*>(line.constData()), int(line.size()), context);
      Port.AdapterHolds(reading.WidestGapInAFrame(gaps));
      // A lone copy that may still be the write's answer is waited behind for
      // its whole time, whatever another master asks: the echo's answer may
      // yet come, and that master's answer says nothing of it. So is a reply
      // still told from the answers that master awaits.
      const bool copyWaits = copyMayBeEcho && inverterAnswered && reading.lost &&
                             LoneCopy(reading, reinterpret_cast<const uint8_t*>(line.constData()), carried) >= 0;
      if (reading.reply >= 0 || (reading.answered && !reading.told && !copyWaits) ||
          Port.RxCount >= Tcomm::kRxLimit - 1)
        break;
      if (copyMayBeEcho && reading.echoSeen && !std::exchange(waitedBehindCopy, true)) {
        // An echo's answer comes behind it as late as a reply may come.
        deadline = std::max(deadline, lastByte + std::chrono::milliseconds(50 * attempts));
        timeUp = now >= deadline;
      }
      if (reading.lost && !lostSeen) {
        // The polled inverter's answer to that master tells whether it lives.
        lostSeen = true;
        if (!copyWaits) deadline = std::max(deadline, now + std::chrono::milliseconds(Tcomm::kAnswerWaitMs));
        continue;
      }
      if (!reading.lost && reading.noise >= noiseLimit && !reading.arriving) break;
      finishing = timeUp && mayFinish && reading.arriving;
      if (finishing) continue;
    } else {
      const bool quiet = timeUp || now - lastByte >= hold;
      olderEcho = FindEchoPlace(Port.RxBuf, Port.RxCount, Port.TxBuf, TxLength, echoes, quiet, OlderLineFrameAt);
      if (olderEcho.kind != EchoPlace::Arriving && Port.RxCount > olderEchoLength() && Port.RxCount >= gatherUpTo())
        break;
    }
    if (timeUp) break;
  }
  if (!rtu) {
    // What the line echoes, by the same evidence; the buffer keeps the reply alone.
    const int echo = olderEchoLength();
    if (olderEcho.kind == EchoPlace::Whole) Port.SawEcho();
    if (echo > 0) {
      std::memmove(Port.RxBuf, Port.RxBuf + echo, size_t(Port.RxCount - echo));
      Port.RxCount -= echo;
      Port.RxBuf[Port.RxCount] = 0;
    }
  }

  if (rtu) {
    const unsigned requestsBefore = others_.requests;
    if (copyMayBeEcho && inverterAnswered && reading.reply < 0 &&
        TakeCopyAlone(reading, reinterpret_cast<const uint8_t*>(line.constData()), carried)) {
      Port.SawCopyAlone();
    } else if (reading.echoSeen && (!answerIsCopy || reading.reply >= 0)) {
      // The request read back whole (for a write whose answer is its copy,
      // only with an answer after it): the line echoes. Nothing else shows
      // what it does: a lost echo looks like none.
      Port.SawEcho();
    }
    answeredOther_ = reading.reply < 0 && reading.answered;
    KeepReply(reading, line);
    // A request still awaited when the tool's went out is over with this
    // exchange: its answer came in it, was met on the line, or comes late
    // (then it still tells that its device answers).
    if (others_.requests == requestsBefore) others_.behind = true;
  }
  TraceRx();
  RxLength = Port.RxCount;
  if (RxLength > 0) {
    std::memcpy(Reply, Port.RxBuf, static_cast<size_t>(std::min(RxLength, kReplySize)));
    ReplyValid = (rtu ? reading.reply >= 0 : ValidateReply()) ? 1 : 0;
  }
  // A device that answers is waited for again when another master asks it.
  if (ReplyValid == 1) others_.silent.erase(DeviceKey(Port.TxBuf[0], Port.TxBuf[1]));
  if (ReplyValid == 1) answeredBy_ = Port.TxBuf[0];
  // A reply that did not come in time, or came wrong, may still be (partly)
  // on its way: the next request waits for the line to fall quiet.
  Port.EndExchange(RxLength > 0 && ReplyValid == 1, lastByte);
  ShowNoReplyCounters();
  return 0;
}

int Modbus::LoneCopy(const LineReading& reading, const uint8_t* line, int carried) const {
  // What shows that the inverter did not answer the write: a second copy (the
  // first was the echo) or an exception, which would be the reply; a frame
  // equal to the write; an answer of the polled inverter with no request
  // heard for it (it answered a request the tool did not hear, perhaps in
  // the write's place); bytes no frame takes (a garbled echo or answer).
  // Another master's requests, to the polled inverter too, ahead of the copy
  // or behind it, say nothing against it on their own, nor do the
  // inverter's answers to them: the copy whole shows the write on the line
  // whole, and for it to be the echo the adapter must have lost the read's
  // echo as well, and the inverter left a whole write unanswered.
  if (!reading.echoSeen) return -1;
  const uint8_t polled = Port.TxBuf[0];
  int copy = -1;
  for (int i = 0; i < int(reading.runs.size()); ++i) {
    const RunOf& run = reading.runs[size_t(i)];
    if (run.at < carried) continue;
    if (run.kind == RunKind::Echo && copy < 0) {
      copy = i;
      continue;
    }
    if (run.kind == RunKind::Arriving) continue;  // judged once whole
    if (run.kind != RunKind::OtherRequest && run.kind != RunKind::OtherAnswer) return -1;
    const uint8_t* frame = line + run.at;
    if (run.kind == RunKind::OtherRequest) {
      if (run.length == TxLength && std::equal(frame, frame + run.length, Port.TxBuf)) return -1;
    } else if (frame[0] == polled && !run.answersPending) {
      return -1;
    }
  }
  return copy;
}

bool Modbus::TakeCopyAlone(LineReading& reading, const uint8_t* line, int carried) const {
  // Nor the start of a frame still arriving.
  const int copy = reading.arriving ? -1 : LoneCopy(reading, line, carried);
  if (copy < 0) return false;
  reading.runs[size_t(copy)].kind = RunKind::Reply;
  reading.reply = copy;
  reading.echoSeen = false;
  return true;
}

void Modbus::KeepReply(const LineReading& reading, const QByteArray& line) {
  const auto* rx = reinterpret_cast<const uint8_t*>(line.constData());
  const int n = int(line.size());
  const int carried = int(others_.partial.size());  // thrown away, and told, before
  const uint8_t polled = Port.TxBuf[0];
  // What is kept: the reply; else, unless another master's answer took its
  // place, the first bytes that may be the reply come wrong: noise (as far
  // as a reply can be long), a frame of the polled inverter that answers
  // nobody's request, or its cut-off start. Frames of other devices are no
  // reply at all, nor a sign that the polled inverter lives.
  int kept = reading.reply;
  for (int i = 0; kept < 0 && !reading.lost && i < int(reading.runs.size()); ++i) {
    const RunOf& run = reading.runs[size_t(i)];
    // Bytes carried from before the request are no reply of its.
    if (run.at < carried) continue;
    const bool polledFrame = run.length > 0 && rx[run.at] == polled;
    if (run.kind == RunKind::Noise || (run.kind == RunKind::OtherAnswer && !run.answersPending && polledFrame) ||
        (run.kind == RunKind::Arriving && polledFrame))
      kept = i;
  }
  QByteArray before, after, keep;
  for (int i = 0; i < int(reading.runs.size()); ++i) {
    const RunOf& run = reading.runs[size_t(i)];
    if (run.at >= n) continue;
    const int from = std::max(run.at, i == kept ? run.at : carried);
    const int length = std::min(run.at + run.length, n) - from;
    if (length <= 0) continue;
    const QByteArray bytes(reinterpret_cast<const char*>(rx) + from, length);
    if (i == kept && i != reading.reply && run.kind == RunKind::Noise) {
      const int replyLength = ExpectedReplyLength(nullptr, 0);
      keep = bytes.left(replyLength);
      after += bytes.mid(replyLength);
    } else if (i == kept) {
      keep = bytes;
    } else if (run.kind != RunKind::Echo) {
      (kept >= 0 && i > kept ? after : before) += bytes;
    }
  }
  Discarded(before);
  Discarded(after);
  // The next reading goes on from a frame still arriving at the end, the
  // carried bytes included.
  const QByteArray partial = kept >= 0 && kept == int(reading.runs.size()) - 1 ? QByteArray() : PartialAtEnd(reading, line);
  others_.partial.clear();
  Port.SawOtherTraffic(line.left(carried) + before + after);
  others_.partial = partial;
  std::memcpy(Port.RxBuf, keep.constData(), size_t(std::min<qsizetype>(keep.size(), Tcomm::kRxLimit - 1)));
  Port.RxCount = int(std::min<qsizetype>(keep.size(), Tcomm::kRxLimit - 1));
  Port.RxBuf[Port.RxCount] = 0;
}

void Modbus::Discarded(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  LateReplies += CountRepliesFrom(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()), SlaveId);
  TraceDiscarded(bytes);
}

void Modbus::CountExchange() {
  LinkUi& ui = CurrentLinkUi();
  // Lost to another master whose request the inverter answered: it lives,
  // and no reply of its own was due.
  if (std::exchange(answeredOther_, false)) return;
  if (RxLength == 0) {
    if (LinkMode != LinkTcp || !tcpSendFailed_) ++NoReplyCount;
    ++FailStreak;
  } else if (ReplyValid == 1) {
    if (FailStreak >= 10) {
      ui.RestoreStaleViews();
      // The stale display emptied the current-ID panel: the inverter that
      // answers again is named there again.
      ui.SetStatus(0, CFormat("ID: %d", SlaveId));
    }
    FailStreak = 0;
  } else {
    ++CrcErrors;
  }
  if (FailStreak == 10) {
    ui.MarkViewsStale();
    ui.SetStatus(0, QString());
  }
}

int Modbus::Transact() {
  if (Port.TxBuf[0] == 0) {
    // Address 0 is never sent; nothing is counted and the reply stays empty.
    ClearReply();
    PlainSleepMs(500);
    return 0;
  }
  switch (LinkMode) {
    case LinkSerial:
      if (TransactSerial()) return 1;
      if (interrupted_) return 0;
      if (FailStreak % 20 == 19) {
        // Twenty exchanges without a byte: start the port afresh at the
        // current inverter's speed. The open closes it first, and keeps what
        // the line has shown (the guard, its echo, its adapter's hold).
        if (Port.Open(PortName)) return 1;
        SetBaudIndex(IdBaudIndex[SlaveId]);
      }
      break;
    case LinkTcp:
      if (TransactTcp() != 0) return 1;
      if (interrupted_) return 0;
      QCoreApplication::processEvents();
      PlainSleepMs(250);
      break;
    case LinkRadio:
      if (Port.CmdText.isEmpty()) {
        // No command text was built for this frame: nothing to send.
        ClearReply();
        return 0;
      }
      if (RadioExchange()) return 1;
      if (interrupted_) return 0;
      break;
    default:
      ClearReply();
      return 0;
  }
  CountExchange();
  return 0;
}

// ---------------------------------------------------------------------------
// Serial port

int Modbus::OpenSerial(const QString& portName) {
  PortName = portName;
  if (Port.Open(portName)) return 1;
  others_ = {};  // another bus, perhaps, and another adapter (the port, just opened, knows nothing of its echo)
  answeredBy_ = -1;
  CurrentLinkUi().SetStatus(4, QStringLiteral("COM Open"));
  LinkMode = LinkSerial;
  return 0;
}

int Modbus::SetBaudIndex(int index) {
  // The Wi-Fi link has no serial speed to set or show.
  if (LinkMode == LinkTcp) return 0;
  Port.SetBaud(index);
  CurrentLinkUi().SetStatus(1, CFormat("%d", Port.Baud));
  return 0;
}

// ---------------------------------------------------------------------------
// Traffic log

int Modbus::TraceTx() {
  LinkUi& ui = CurrentLinkUi();
  if (!ui.TraceEnabled()) return 0;
  if (LinkMode == LinkRadio) {
    ui.Trace(CFormat("Tx:%d:", static_cast<int>(Port.CmdText.size())) + Port.CmdText);
    return 0;
  }
  const int n = std::clamp(TxLength, 0, Tcomm::kTxSize);
  QString line = CFormat("Tx:%d:", n);
  AppendHexBytes(line, Port.TxBuf, n);
  ui.Trace(line);
  return 0;
}

int Modbus::TraceRx() {
  const int n = std::clamp(Port.RxCount, 0, Tcomm::kRxSize);
  if (n <= 3) return 0;
  LinkUi& ui = CurrentLinkUi();
  if (!ui.TraceEnabled()) return 0;
  QString line = CFormat("Rx:%d:", n);
  AppendHexBytes(line, Port.RxBuf, n);
  ui.Trace(line);
  return 0;
}

int Modbus::TraceRxText() {
  const int n = std::clamp(Port.RxCount, 0, Tcomm::kRxSize);
  if (n <= 3) return 0;
  LinkUi& ui = CurrentLinkUi();
  if (!ui.TraceEnabled()) return 0;
  QString line = CFormat("Rx:%d:", n);
  line.reserve(line.size() + 2 * n);
  for (int i = 0; i < n; ++i) {
    line += QLatin1Char(' ');
    line += QLatin1Char(static_cast<char>(Port.RxBuf[i]));
  }
  ui.Trace(line);
  return 0;
}

int Modbus::TraceRadioRx() {
  const int n = std::clamp(RxLength, 0, kReplySize);
  if (n <= 3) return 0;
  LinkUi& ui = CurrentLinkUi();
  if (!ui.TraceEnabled()) return 0;
  QString line = CFormat("Rx:%d:", n);
  AppendHexBytes(line, Reply, n);
  ui.Trace(line);
  return 0;
}

void Modbus::TraceDiscarded(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  LinkUi& ui = CurrentLinkUi();
  if (!ui.TraceEnabled()) return;
  const int n = static_cast<int>(bytes.size());
  QString line = CFormat("Discarded:%d:", n);
  AppendHexBytes(line, reinterpret_cast<const uint8_t*>(bytes.constData()), std::min(n, QorClient::kRxSize - 1));
  ui.Trace(line);
}
