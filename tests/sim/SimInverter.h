#pragma once
// A simulated inverter for the end-to-end tests: a Modbus slave (one or more
// IDs on one bus) serving one end of a pseudo-terminal pair, so the tool opens
// the other end as a real serial device.
//
// The device side is split in three so later protocols slot in without a
// rewrite: the register maps of each slave ID (SimInverter), the framings the
// device understands (SimProtocol: Modbus RTU here; the bootloader's ID probe,
// the older line's framed requests and the bootloader come as further
// protocols), and the lines it listens on (a pty here; loopback TCP and the
// radio dongle's text front end come as further endpoints feeding the same
// protocols).
#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sim/SimLineTime.h"

namespace sim {

// Modbus RTU helpers shared by the protocols and the tests.
uint16_t Crc16(const uint8_t* data, int n);
QByteArray WithCrc(QByteArray frame);  // appends the CRC, low byte first
QByteArray Bytes(std::initializer_list<int> bytes);
QByteArray Hex(const QString& text);  // "01 03 00 00" -> bytes
QString HexText(const QByteArray& bytes);  // bytes -> "01 03 00 00"
// Byte i of a frame, unsigned.
inline uint8_t At(const QByteArray& b, int i) { return static_cast<uint8_t>(b[i]); }

// What the device does with a reply instead of sending it whole at once.
struct ReplyFault {
  enum class Kind { None, Silent, BadCrc, Garbage, Split, Delay, Short, Exception, Stall, Repeat, HangUp, Late, Ahead, UntilNext,
                    Behind };
  Kind kind = Kind::None;
  int ms = 0;               // Delay, Stall: before the reply; Split: gap between pieces; Repeat: before the copy;
                            // Behind: from the reply to the other master's request
  std::vector<int> pieces;  // Split: sizes of the leading pieces; the rest goes last
  QByteArray bytes;         // Garbage, and Late when set: sent instead of the reply; Repeat when set: instead of the
                            // copy; Split when set: sent ahead of the reply, the pieces cutting the two;
                            // Behind: the other master's request
  uint8_t code = 2;         // Exception: the exception code
  uint8_t from = 2;         // Ahead: the other device's address
  int answerMs = 0;         // Behind: from the second of the three frames to the third
  int replyMs = 0;          // Behind: the reply that much later (a slow device)
  // Behind: the order of the reply, the other master's request and the
  // devices' answer to that request on the line.
  enum class Order {
    Behind,         // the reply, the request, the answer: the other master asked after the reply
    Between,        // the request, the reply, the answer: it asked between the tool's request and the reply
    AnsweredFirst,  // the request, the answer, the reply: and was answered first
  };
  Order order = Order::Behind;
  // Between, AnsweredFirst: the request was on the line even before the
  // tool's frame, so it comes ahead of the tool's own echo.
  bool aheadOfEcho = false;

  static ReplyFault Silent() { return {Kind::Silent}; }
  static ReplyFault BadCrc() { return {Kind::BadCrc}; }
  static ReplyFault Garbage(QByteArray b) { ReplyFault f{Kind::Garbage}; f.bytes = std::move(b); return f; }
  static ReplyFault Split(std::vector<int> sizes, int gapMs) {
    ReplyFault f{Kind::Split, gapMs};
    f.pieces = std::move(sizes);
    return f;
  }
  // The same, with `ahead` going out before the reply (an old frame the
  // module held back): the pieces cut the two together, so the old frame
  // and the first bytes of the reply can come in one piece.
  static ReplyFault Split(std::vector<int> sizes, int gapMs, QByteArray ahead) {
    ReplyFault f = Split(std::move(sizes), gapMs);
    f.bytes = std::move(ahead);
    return f;
  }
  static ReplyFault Delay(int ms) { return {Kind::Delay, ms}; }
  // The reply goes out ms after the request on the line's time, while the
  // device goes on taking and answering other requests: a relay that holds
  // up one frame. Replies held up so go out in the order they fall due (pty
  // lines only).
  static ReplyFault Late(int ms) { return {Kind::Late, ms}; }
  // The same, with other bytes going out in the reply's place (noise, or a
  // frame of another device on the bus), so they come when the line settles.
  static ReplyFault Late(int ms, QByteArray instead) {
    ReplyFault f{Kind::Late, ms};
    f.bytes = std::move(instead);
    return f;
  }
  // The reply is held back until the device takes its next request, and goes
  // out right behind that request (and its echo), before that request is
  // answered: an answer that comes after the next request has gone out, in
  // that order however busy the machine (pty lines only).
  static ReplyFault UntilNext() { return {Kind::UntilNext}; }
  // Another device on the bus is heard first (an answer to another master):
  // `ahead` when given, else a sound frame from address `from` of the reply's
  // function and length with zero data. The reply follows ms later on the
  // line's time.
  static ReplyFault Ahead(int ms, QByteArray ahead = {}, uint8_t from = 2) {
    ReplyFault f{Kind::Ahead, ms};
    f.bytes = std::move(ahead);
    f.from = from;
    return f;
  }
  // Another master asks the inverter too, as a logger that polls it: its
  // `request` and the bus's devices' answer to it go on the line with the
  // reply, in the order given, the second frame ms after the first and the
  // third answerMs after the second (0: in the same write), on the line's
  // time. By default the request comes right behind the reply. As a
  // request's own fault it acts also where nobody answers that request (the
  // request alone goes out, where the order puts it).
  static ReplyFault Behind(int ms, QByteArray request, int answerMs, Order order = Order::Behind) {
    ReplyFault f{Kind::Behind, ms};
    f.bytes = std::move(request);
    f.answerMs = answerMs;
    f.order = order;
    return f;
  }
  // The device's thread is held up ms of real time before it answers, as on
  // a busy machine; the line's time stands still meanwhile.
  static ReplyFault Stall(int ms) { return {Kind::Stall, ms}; }
  // A register read answered one data word short (consistent count and CRC).
  static ReplyFault Short() { return {Kind::Short}; }
  static ReplyFault Exception(uint8_t c) { ReplyFault f{Kind::Exception}; f.code = c; return f; }
  // The reply goes out twice, as from a module that repeats a frame: the
  // copy follows gapMs later, or with 0 in the same write. Either way it is
  // a late reply waiting for whatever the tool asks next.
  static ReplyFault Repeat(int gapMs) { return {Kind::Repeat, gapMs}; }
  // The same, with other bytes in the copy's place (a piece of a frame left
  // behind).
  static ReplyFault Repeat(int gapMs, QByteArray instead) {
    ReplyFault f{Kind::Repeat, gapMs};
    f.bytes = std::move(instead);
    return f;
  }
  // No answer: the line goes away for good, as when the adapter is pulled
  // out (the pty's device side is closed, so the tool's port fails; a TCP
  // connection is closed).
  static ReplyFault HangUp() { return {Kind::HangUp}; }
};

// One request as the device received it.
struct SimFrame {
  QByteArray bytes;
  bool crcOk = false;
  QString protocol;  // which framing took it ("rtu", or "noise" for bytes no framing took)
  QString line;      // where it came in: "pty" or "tcp"
  std::chrono::steady_clock::time_point at;
};

class SimInverter;

// One framing the device understands on its line.
class SimProtocol {
 public:
  virtual ~SimProtocol() = default;
  virtual QString Name() const = 0;
  // At the start of buf (n bytes): the length of a whole frame of this
  // framing, 0 when more bytes are needed to tell, -1 when it is not one.
  virtual int FrameLength(const uint8_t* buf, int n) const = 0;
  virtual bool CheckFrame(const QByteArray& frame) const = 0;
  // The answer to a checked frame; nullopt = stay silent. Called with the
  // device state locked.
  virtual std::optional<QByteArray> Answer(SimInverter& dev, const QByteArray& frame) = 0;
};

// Modbus RTU slave: functions 1, 3, 4, 5, 6 and 16.
class RtuProtocol : public SimProtocol {
 public:
  QString Name() const override { return QStringLiteral("rtu"); }
  int FrameLength(const uint8_t* buf, int n) const override;
  bool CheckFrame(const QByteArray& frame) const override;
  std::optional<QByteArray> Answer(SimInverter& dev, const QByteArray& frame) override;
};

class SimInverter {
 public:
  // Register numbers are the tool's: 1-based, the wire carrying number - 1.
  struct Slave {
    std::map<int, bool> coils;
    std::map<int, uint16_t> holding;
    std::map<int, uint16_t> input;
    bool strict = false;  // unknown registers answer exception 2 instead of 0
    int baud = 0;             // pty line: answers only at this speed (0 = at any)
    uint32_t productId = 0;   // what the ID probe reports
    // Input windows that show one of several pages, chosen by the value last
    // written to a holding register (the page selector):
    // selector -> page -> input register -> value.
    std::map<int, std::map<int, std::map<int, uint16_t>>> pages;
    // Holding registers whose writes the device also shows under another
    // number: written register -> the register that reads it back.
    std::map<int, int> mirrors;
    // Holding registers that turn every write away (exception 3, kept as they are).
    std::set<int> refused;
  };

  SimInverter();  // a pty line speaking Modbus RTU
  ~SimInverter();
  SimInverter(const SimInverter&) = delete;
  SimInverter& operator=(const SimInverter&) = delete;

  // The device path the tool opens (/dev/pts/N).
  QString PortPath() const;

  // --- register maps (thread-safe) ---
  void AddSlave(int id);  // answers, with every register 0
  void RemoveSlave(int id);
  void SetStrict(int id, bool strict);
  void SetHolding(int id, int reg, uint16_t value);
  void SetHoldingBlock(int id, int reg, const std::vector<uint16_t>& values);
  void SetInput(int id, int reg, uint16_t value);
  // Input registers from reg on that read as values while the selector
  // holds page; other pages, and registers outside any page, read as usual.
  void SetPagedInput(int id, int selector, int page, int reg, const std::vector<uint16_t>& values);
  void SetCoil(int id, int coil, bool on);
  // A write to holding register `written` also lands in `readBack`.
  void SetMirror(int id, int written, int readBack);
  // Writes to the holding register are refused: exception 3, value kept.
  void SetRefused(int id, int reg);
  void SetSlaveBaud(int id, int baud);
  void SetProductId(int id, uint32_t productId);
  uint16_t Holding(int id, int reg) const;
  bool Coil(int id, int coil) const;

  // --- faults: the queue applies to the next answers, one each; the standing
  // fault applies whenever the queue is empty ---
  void QueueFault(const ReplyFault& f);
  void SetStandingFault(const ReplyFault& f);
  void ClearFaults();
  // A standing fault for the answers to one request only, given by its bytes
  // without the CRC, as from a relay that holds up one kind of frame. It goes
  // before the queue and the standing fault; an empty fault clears it.
  void SetRequestFault(const QByteArray& request, const ReplyFault& f);

  // --- what arrived ---
  std::vector<SimFrame> Frames() const;
  void ClearFrames();
  // Waits until at least n frames have arrived; false on time-out.
  bool WaitForFrames(size_t n, int timeoutMs) const;
  // Answers sent so far (after faults were applied).
  int AnswersSent() const;

  // --- the line ---
  int LineBaud() const;  // the speed the tool set on the port, in bit/s
  // Changes a setting that only a fresh open of the port puts back, so a
  // test can see that the port was opened anew.
  void MarkLine();
  bool LineMarked() const;
  // Writes bytes to the tool unasked (on the pty).
  void SendRaw(const QByteArray& bytes);
  // Another master on the bus, as a data logger that polls its own devices:
  // from now on the pty carries `frame` to the tool again and again, the gaps
  // between its frames drawn in turn from minGapMs..maxGapMs of real time. It
  // answers none of the tool's requests, and the device does not hear it.
  void StartSecondMaster(const QByteArray& frame, int minGapMs, int maxGapMs);
  // The same master with a device of its own that answers: each request of
  // `polls` in turn goes out minGapMs..maxGapMs after the one before, and its
  // answer (when not empty) answerMinMs..answerMaxMs after it, all drawn from
  // `seed`, so a run repeats the same bus.
  struct Poll {
    QByteArray request, answer;
  };
  // A poll without an answer is answered by the devices of this bus that
  // hear it (none for an address nobody has), answerMinMs..answerMaxMs after
  // it; their answers reach the tool as well.
  void StartSecondMaster(std::vector<Poll> polls, int minGapMs, int maxGapMs, int answerMinMs, int answerMaxMs,
                         uint32_t seed = 12345);
  // A data logger polling device `id` of this bus as the tool polls it: each
  // request copies the function and count of the tool's last read, with the
  // start moved by `offset`. The device answers it answerMinMs..answerMaxMs
  // later; the logger waits for each answer (200 ms at most) and asks again
  // minGapMs..maxGapMs after its last request, not before the answer.
  void StartMirroringMaster(int id, int offset, int minGapMs, int maxGapMs, int answerMinMs, int answerMaxMs,
                            uint32_t seed = 12345);
  void StopSecondMaster();
  // Frames the second master has put on the line so far.
  int SecondMasterFrames() const;
  // The stretches from each of its requests to that request's answer: from
  // when the adapter had handed the whole request to the tool (what the tool
  // can know of) to when the answer was written to the line. A request of
  // the tool that reaches the device within one went out into the gap before
  // another device's answer.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>>
  SecondMasterAwaiting() const;

  // From now on the pty is a shared RS-485 line: each frame on it, the
  // tool's, the devices' and the second master's, takes its air time (10 bits
  // a byte at the line's speed), and frames that overlap in time are garbled
  // for every listener (each of their bytes changed); a device does not
  // answer a garbled request. The second master holds its frame back while
  // another is on the air (a device answers when its turn comes, and the
  // tool hears a frame only once it has come whole). Off, the line carries
  // frames at once, as before.
  void ShareLine(bool on = true);
  // Frames garbled on the shared line so far.
  int GarbledFrames() const;

  // How the tool's USB adapter hands over what the line carries. Every byte
  // the pty carries to the tool goes through it, in the order the line
  // carried them. Held bytes are handed over at their time on the line's
  // time, which does not pass it before they are written.
  struct Adapter {
    // Packets, as an FTDI chip (16 and 62): the bytes come in at the line's
    // speed and are held until latencyMs after the first held byte (or after
    // the packet before), or until packetBytes are held (0: no such limit).
    // 0 ms: no packets.
    int latencyMs = 0;
    int packetBytes = 0;
    // Or pieces of minPiece..maxPiece bytes drawn from seed, each pieceGapMs
    // after the one before (as CH340 or CP210x chips). 0: no pieces.
    int minPiece = 0, maxPiece = 0;
    int pieceGapMs = 0;
    // The tool's own bytes come back to it first, through the same path: a
    // two-wire adapter whose receiver stays on while it sends. On a shared
    // line they come as the line carried them (garbled when they met
    // another frame), once their air time is over. The device does not
    // hear them again.
    bool echo = false;
    // The echo of a frame this picks comes back one byte wrong, as when it
    // met a burst of noise on the tool's side of the line: the devices heard
    // the frame whole and answer it. Called on the device's thread: it
    // must not call into the SimInverter.
    std::function<bool(const QByteArray& sent)> garbleEcho;
    // When set, what the adapter hands back in place of the echo of a frame
    // the tool sent (before garbleEcho): empty when the echo is lost, or
    // other bytes (noise) ahead of it. Called on the device's thread: it
    // must not call into the SimInverter.
    std::function<QByteArray(const QByteArray& sent)> echoAs;
    uint32_t seed = 1;

    // An FTDI chip: packets of at most 62 bytes, held up to its 16 ms latency timer.
    static Adapter Ftdi(bool echo = false) {
      Adapter a;
      a.latencyMs = 16;
      a.packetBytes = 62;
      a.echo = echo;
      return a;
    }
    // Chips that hand bytes over in small chunks of their own.
    static Adapter Pieces(bool echo = false) {
      Adapter a;
      a.minPiece = 1;
      a.maxPiece = 8;
      a.pieceGapMs = 3;
      a.echo = echo;
      return a;
    }
    // Bytes at once, the tool's own echoed first.
    static Adapter EchoOnly() {
      Adapter a;
      a.echo = true;
      return a;
    }
    // The same adapter, losing the echoes of the frames `lost` picks by
    // their number among the frames the tool sends from now on (0 first).
    static Adapter LosingEchoes(Adapter a, std::function<bool(int frame)> lost) {
      auto sent = std::make_shared<std::atomic<int>>(0);
      a.echoAs = [sent, lost = std::move(lost)](const QByteArray& frame) {
        return lost((*sent)++) ? QByteArray() : frame;
      };
      return a;
    }
  };
  // The default: bytes at once, whole, no echo.
  void SetAdapter(const Adapter& a);

  // Also serves the same device on a loopback TCP port (RTU frames without
  // any header, one answer per request on the connection that asked).
  // Returns the port number on 127.0.0.1, 0 when it cannot listen. A port
  // given is listened on again (the module back after LoseTcp).
  int ListenTcp(int port = 0);
  // Connections taken so far. The tool's connect can end before the
  // device's thread has taken the connection, so a test that expects n
  // first waits (up to 5 s) for that many.
  int TcpConnections(int expected = 0) const;
  // The Wi-Fi module goes away: its open connections are reset and nothing
  // listens any more, so a new connection is refused. Returns once done.
  void LoseTcp();

  // --- more framings (tried in order; the first whose check passes wins) ---
  void AddProtocol(std::unique_ptr<SimProtocol> p, bool first = false);

  // For protocols: the slave of an ID, nullptr when no such device is on the bus.
  Slave* FindSlave(int id);
  // For protocols: whether the slave hears the frame being answered (a frame
  // on the pty reaches only slaves at the line's speed; other lines have no speed).
  bool Hears(const Slave& s) const;
  // For protocols: the line of the frame being answered goes down instead of
  // answering (a TCP connection is closed; the pty just stays silent).
  void DropLine() { dropLine_ = true; }
  // For protocols: the line the frame being answered came on ("pty", "tcp",
  // or the name given to Exchange).
  QString CurrentLine() const { return line_; }
  // For a framing that takes slaves off Modbus (the bootloader): RTU requests
  // to an ID the gate turns down go unanswered. The gate is called with the
  // device state locked.
  void SetModbusGate(std::function<bool(int id)> gate);
  bool ModbusAnswers(int id) const { return !modbusGate_ || modbusGate_(id); }

  // Another line feeding the same framings and register maps (the radio
  // dongle): the answer to one whole frame, recorded like the other lines'
  // frames under the line's name; nullopt = no answer. Faults are the other
  // line's business.
  std::optional<QByteArray> Exchange(const QByteArray& frame, const QString& line = QStringLiteral("radio"));

 private:
  // A line the device listens on: the pty, a TCP listener or a TCP connection.
  struct Line {
    enum class Kind { Pty, Listener, Tcp } kind;
    int fd;
    std::vector<uint8_t> buf;  // bytes not yet taken as frames
  };
  void Run();
  // Sends the Late replies that have fallen due and tells the line's time
  // when the next one is (I/O thread).
  void SendDueReplies();
  void Process(Line& line, bool stale);
  // `answer` empty: nobody answers the request; only its own fault acts.
  void Deliver(int fd, std::optional<QByteArray> answer, const QByteArray& request);
  // Closes the line a HangUp fault took away, once its request is handled.
  void HangUpLines();
  static void WriteAll(int fd, const QByteArray& bytes);
  // Every write toward the tool on the pty: through the adapter, which takes
  // the bytes in from now (on a shared line, once their air time is over).
  void ToTool(const QByteArray& bytes);
  // To a line: the pty through the adapter, a TCP connection at once.
  void Send(int fd, const QByteArray& bytes);
  // What the adapter hands back of bytes the tool sent: nothing when it does
  // not echo.
  QByteArray EchoOf(const QByteArray& sent) const;
  // Another master's request that a fault of the frame puts ahead of its
  // echo (ReplyFault::aheadOfEcho); empty when none.
  QByteArray AheadOfEcho(const QByteArray& sent) const;
  // The adapter's thread and its time (under adapterMu_).
  void RunAdapter();
  LineTimePoint NextHandOver();

  int master_ = -1;
  int slave_ = -1;  // kept open so the line lives while the tool reopens it
  std::unique_ptr<LineMember> lineTime_;  // the pty's part in the line's time
  int wake_[2] = {-1, -1};
  QString path_;

  mutable std::mutex mu_;
  mutable std::condition_variable frameArrived_;
  std::map<int, Slave> slaves_;
  std::deque<ReplyFault> queued_;
  ReplyFault standing_;
  std::map<QByteArray, ReplyFault> requestFaults_;  // request bytes without CRC -> fault
  std::vector<SimFrame> frames_;
  std::vector<std::unique_ptr<SimProtocol>> protocols_;
  int answers_ = 0;
  bool fromPty_ = true;  // the frame being answered came on the pty
  bool dropLine_ = false;  // set by a protocol while answering
  int hangUpFd_ = -1;      // the line a HangUp fault takes away
  QString line_ = QStringLiteral("pty");
  std::function<bool(int id)> modbusGate_;
  bool stop_ = false;
  std::vector<Line> lines_;      // the I/O thread's own
  // Late replies not yet sent, with the line time they fall due (I/O thread).
  struct HeldReply {
    LineTimePoint due;
    int fd;
    QByteArray bytes;
  };
  std::vector<HeldReply> held_;
  QByteArray untilNext_;  // replies held until the next request (I/O thread)
  // The shared line (under mu_): frames on the air, garbled when they overlap.
  struct Air {
    std::chrono::steady_clock::time_point start, end;
    bool garbled = false;
  };
  bool shared_ = false;
  std::map<int, Air> air_;
  int nextAir_ = 0;
  int garbled_ = 0;
  QByteArray lastToolRead_;  // the tool's last read request (functions 1-4)
  std::chrono::microseconds AirTime(int bytes) const;
  // Puts `bytes` on the air from now (under mu_): its key in air_.
  int OnAir(int bytes);
  // Whether the frame on the air under `key` met another (under mu_).
  bool Garbled(int key);
  // The second master's loop: `next` gives the i-th request (empty: none this
  // time) and its own answer (empty: the bus's devices answer it).
  void StartMaster(std::function<Poll(size_t i)> next, int minGapMs, int maxGapMs, int answerMinMs, int answerMaxMs,
                   uint32_t seed, bool waitsForAnswers);
  // The answer of this bus's devices to a request of the second master (under mu_).
  QByteArray DevicesAnswer(const QByteArray& request);
  std::chrono::steady_clock::time_point lastRead_{};  // when the I/O thread last took bytes
  std::vector<int> newListeners_;  // handed to the I/O thread
  // The second master's thread and its state (under mu_).
  std::thread secondMaster_;
  bool secondMasterStop_ = false;
  int secondMasterFrames_ = 0;
  // Per answered request: the bytes queued to the tool up to its end, and when its answer went out.
  std::vector<std::pair<uint64_t, std::chrono::steady_clock::time_point>> awaiting_;
  mutable std::condition_variable secondMasterWake_;
  int tcpConnections_ = 0;
  bool loseTcp_ = false;  // asked of the I/O thread; cleared when done
  std::thread thread_;

  // The adapter (under adapterMu_): bytes not yet handed over, each with the
  // line time it came in.
  mutable std::mutex adapterMu_;
  std::condition_variable adapterWake_;
  Adapter adapter_;
  struct HeldByte {
    char byte;
    LineTimePoint at;
  };
  std::deque<HeldByte> toTool_;
  // Bytes queued to the tool so far, and how many had been handed over at
  // each hand-over (its time): when the tool could first read a given byte.
  uint64_t queuedToTool_ = 0;
  std::vector<std::pair<uint64_t, std::chrono::steady_clock::time_point>> handedToTool_;
  uint64_t QueuedToTool() const;
  std::chrono::steady_clock::time_point HandedToToolAt(uint64_t count) const;
  void NoteHandedToTool(size_t bytes);
  int toolFd_ = -1;                // -1 once the line hung up
  bool handing_ = false;           // the adapter's thread is writing
  LineTimePoint lastCame_{};       // the last byte's time in
  LineTimePoint lastHanded_{};     // the last packet or piece's time out
  int piece_ = 0;                  // the size drawn for the next piece
  uint32_t draw_ = 1;
  bool adapterStop_ = false;
  std::unique_ptr<LineMember> adapterTime_;
  std::thread adapterThread_;
};

}  // namespace sim
