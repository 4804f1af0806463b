#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "link/CommandCodes.h"
#include "link/LineClock.h"
#include "link/Mysock.h"
#include "link/Rs232.h"

// The code of the one-slot command mailbox (0 = empty). A command that
// leaves the slot without being taken by the executor (overwritten by the
// next post, emptied when the link opens or the profile changes, refused
// under the write lock) is reported to the drop handler, so whatever waits
// for the command's end is given back.
class CommandSlot {
 public:
  CommandSlot& operator=(int code) {
    const int old = code_;
    code_ = code;
    Dropped(old);
    return *this;
  }
  operator int() const { return code_; }
  // Taken out by the executor to be run: no drop.
  int Take() { return std::exchange(code_, 0); }
  // Reports a command that leaves without being run.
  void Dropped(int code) const {
    if (code > 0 && onDrop_) onDrop_(code);
  }
  void OnDrop(std::function<void(int code)> handler) { onDrop_ = std::move(handler); }

 private:
  int code_ = 0;
  std::function<void(int)> onDrop_;
};

// How Modbus requests travel.
enum LinkModes { LinkNone = 0, LinkSerial = 1, LinkTcp = 2, LinkRadio = 3 };

// The one Modbus master of the tool over the current link: request and reply
// buffers, the addressed slave, the one-slot command mailbox, the per-ID scan
// tables, the link counters, the TCP client and the radio frequencies.
//
// Callers build and send with Request, WriteRegister32 or RequestStxEtx, then
// use Reply only when ReplyValid is 1 and Reply[1] is the function they sent.
// Results: 0 = the link worked (a reply may still be missing), 1 = it failed.
class Modbus {
 public:
  static constexpr int kReplySize = 8192;
  // Slave IDs 0..254 plus 255, the address of the Wi-Fi link.
  static constexpr int kIdCount = 256;

  Modbus();
  ~Modbus();
  Modbus(const Modbus&) = delete;
  Modbus& operator=(const Modbus&) = delete;

  // --- requests ---------------------------------------------------------
  // Functions 1, 3, 4 (count) and 5, 6 (value) to the 1-based register.
  int Request(uint16_t reg, int16_t countOrValue, uint8_t function);
  // Function 16: the 32-bit value, high word to reg, low word to reg + 1.
  // Refused on the radio link (nothing sent, 0, no reply).
  int WriteRegister32(uint16_t reg, int32_t value);
  // The older product line's 9-byte framed request; refused on the radio
  // link like WriteRegister32.
  int RequestStxEtx(uint8_t command, uint8_t subCommand);

  // One exchange of the frame in TxBuf over the current link, with the link
  // statistics, the stale display and the port recovery.
  int Transact();
  int TransactSerial();

  // The Wi-Fi link's exchange (Mysock.cpp): 0 when it ran, reply or not;
  // -1 when no socket could be made; 1 when the module refused or reset the
  // connection while LostConnectionFails is set (TakeTcpFailure says why).
  // Otherwise a lost connection is counted like a failed send, its slot
  // cleared and the next exchange connects again: polling and the data log
  // ride out a module restart.
  int TransactTcp();
  // Set by commands that walk many inverters (the dump, the upload): for
  // them the module turning the connection away ends the request as a
  // failed serial port does.
  bool LostConnectionFails = false;
  // Why the last Wi-Fi exchange lost its connection ("<host>:<port>:
  // <reason>"), once; empty when it did not.
  QString TakeTcpFailure() { return std::exchange(tcpFailure_, QString()); }
  // Why the link failed, for a message: the Wi-Fi connection's or the
  // serial port's reason; empty when it has not failed.
  QString LinkError() const { return LinkMode == LinkTcp ? tcpFailure_ : Port.LastError(); }
  static constexpr int kTcpReplyTimeoutMs = 6000;

  // --- radio dongle (Radio.cpp) ---------------------------------------------
  int SelectRadioFrequency(int tenthsMHz);
  int SendRadioFrequency(int hz);
  // `stopped`, when given, is asked before each command: a stop request
  // (Close, the window's close) ends the set-up there, with 1.
  int SetupRadio(const std::function<bool()>& stopped = {});
  int TransactRadio();
  int ParseRadioReply();
  // Empties the signal panels (RSSI, SNR): no reply was heard.
  void ShowNoSignal();

  // --- ID scan (IdScan.cpp) -------------------------------------------------
  int ProbeSlave(int id, int speedIndex);
  // 1 when the scan went through the whole range: the per-ID tables hold
  // what answered. 0 when it was cut short, by `stopped` (asked before each
  // probe) or by a port that failed: the tables, the current ID and its
  // speed are as they were before it.
  int ScanSlaves(const std::function<bool()>& stopped = {});

  // --- clock, register map and energy history (ClockSync.cpp, EnergyHistory.cpp)
  int SyncClock();
  // `stopped`, when given, is asked before each request: a stop request
  // (Close, the window's close) ends the read there, with kHistoryStopped.
  int ReadDayHistory(const std::function<bool()>& stopped = {});
  int ReadMonthHistory(const std::function<bool()>& stopped = {});
  int WriteDayHistory();
  int WriteMonthHistory();

  // --- reply checks -----------------------------------------------------
  // CRC of the first RxLength bytes of Reply, in the framing of the request
  // that was sent (older-line frames only answer older-line requests).
  bool CheckReplyCrc();
  // Function 1, 3 and 4 replies: byte count and length as the request asked.
  bool CheckReplyShape() const;
  // Both checks: what every link's exchange sets ReplyValid from.
  bool ValidateReply() { return CheckReplyCrc() && CheckReplyShape(); }
  // Expected length of the whole reply to the request in TxBuf, judged from
  // the bytes received so far (an exception reply is 5 bytes).
  int ExpectedReplyLength(const uint8_t* received, int count) const;
  static bool CheckBufferCrc(const uint8_t* bytes, int n);
  // Whole RTU replies from `address` in a run of bytes: its address, a length
  // its function code gives (an exception, a read's byte count, a write's
  // echo) and a sound CRC. Other bytes in between are passed over.
  static int CountRepliesFrom(const uint8_t* bytes, int n, uint8_t address);

  // --- frames among other bytes -------------------------------------------
  // For the bytes from p on (`available` of them): the whole length, CRC
  // included, of a frame of the kind sought that starts there; 0 when none.
  using FrameStart = std::function<int(const uint8_t* p, int available)>;
  // Where the first whole frame at or after `from` lies in n bytes: one that
  // `lengthAt` knows by its start and whose CRC-16/MODBUS is sound, so that
  // it is found behind other bytes (another master's frames, noise) and no
  // data inside those is taken for it. -1 when there is none; `length` gets
  // the frame's length.
  static int FindSoundFrame(const uint8_t* bytes, int n, int from, const FrameStart& lengthAt, int* length = nullptr);
  // The reply to the RTU request in TxBuf starting at p: the request's
  // address, its function or the exception to it, for a read the byte count
  // it asked for, and for a write the register and value (05, 06) or the
  // start and count (15, 16) it wrote. Its whole length, or 0.
  int ReplyToRequestAt(const uint8_t* p, int available) const;
  // 05, 06, 15, 16: a write, answered in eight bytes.
  static bool WriteFunction(uint8_t function);
  // The bytes after the address at p name the write in TxBuf, as its
  // answer does.
  bool NamesWrite(const uint8_t* p) const;
  // A whole RTU frame with a sound CRC at p, a request or a reply of any
  // address: its length, or 0.
  static int SoundRtuFrameAt(const uint8_t* p, int available);
  // What the link knows of other masters on the serial bus, carried from one
  // look at the line to the next: the request of another master whose answer
  // is still to come, and the devices that left such a request unanswered (by
  // address and function), which are not waited for until they answer once.
  struct OtherMasters {
    bool pending = false;
    uint8_t address = 0, function = 0;
    int answerLength = 0;  // 0: whatever its function's answer gives
    std::set<uint16_t> silent;  // address << 8 | function
    unsigned requests = 0;      // requests seen so far
    // An exchange of the tool's came after the pending request: its answer
    // is no longer waited for, only known when it comes.
    bool behind = false;
    // The start of a frame whose rest had not come when the line was last
    // read (an adapter hands bytes over in packets): the next reading goes
    // on from it, so the frame is judged whole.
    QByteArray partial;
    bool Silent(uint8_t a, uint8_t f) const { return silent.count(uint16_t(a << 8 | f)) > 0; }
    // A request is on the line whose device can still answer it.
    bool Awaited() const { return pending && !behind && !Silent(address, function); }
  };
  // --- one reading of the serial line -------------------------------------
  // What a run of bytes the line carried is. One walk (ReadLine) sorts every
  // byte a settle or an exchange took off the line into these, and the
  // settle, the exchange, the kept reply and the counters all go by it.
  enum class RunKind {
    Echo,          // the tool's own request, read back by an adapter that hears itself send
    Reply,         // the polled inverter's answer to the tool's request
    OtherRequest,  // another master's request
    OtherAnswer,   // another device's answer (to another master, or late)
    Arriving,      // the start of a frame whose rest has not come yet
    Noise,         // bytes no frame takes
  };
  struct RunOf {
    RunKind kind;
    int at = 0, length = 0;
    bool answersPending = false;  // OtherAnswer: to the request seen before it
  };
  // What the walk is told besides the bytes.
  struct LineContext {
    // The tool's request whose exchange this is; none in a settle.
    const uint8_t* request = nullptr;
    int requestLength = 0;
    bool echoDue = false;  // its echo is still to be read past
    // Nothing more is coming for now (the line has been quiet longer than an
    // adapter holds bytes back, or the time is up): a start whose rest has
    // not come is noise.
    bool quiet = false;
    // The line is known to echo: the request is on the line where its echo
    // is, and what comes before the echo came before the request (nothing
    // in it answers the request, nor makes the exchange lost). The first
    // bytes of the request's length that no sound frame takes are the echo's
    // place, even when garbled.
    bool echoFirst = false;
    // The first bytes were read before the request went out (the start of a
    // frame carried from the last reading).
    int carried = 0;
    // The request is a single write, answered with a copy of itself: on a
    // line known to echo, a copy is its answer only behind its own echo
    // read whole; behind a garbled place the first whole copy is the echo.
    bool answerIsCopy = false;
  };
  struct LineReading {
    std::vector<RunOf> runs;
    OtherMasters bus;   // the other masters as the bytes leave them
    int reply = -1;     // the Reply run, or -1
    bool echoSeen = false;  // the request read back whole
    // Another master asked the polled inverter: its answer may take the
    // reply's place. `answered`: that answer came (the inverter lives).
    bool lost = false, answered = false;
    // Lost, yet every answer that master awaits differs in form from the
    // tool's reply: the reply is still told apart, and waited for.
    bool told = false;
    int noise = 0;             // bytes no frame takes, outside a frame still arriving
    bool arriving = false;     // the bytes end with a frame still arriving
    bool endsWithFrame = false;
    // The widest of `gaps` (a place in the bytes, and how many ms its bytes
    // came after those before it) that lies inside a sound frame.
    int WidestGapInAFrame(const std::vector<std::pair<int, int>>& gaps) const;
    // What the settle reads of the bus from these bytes.
    Tcomm::BusState Bus() const;
  };
  LineReading ReadLine(const uint8_t* bytes, int n, const LineContext& context) const;
  // Sorts a sound frame of another device at p (or none: length 0), told by
  // its function's framing and by the request before it (`bus`).
  static RunOf OtherFrameAt(const uint8_t* p, int available, const OtherMasters& bus);
  // Whether p can still become a whole frame once more bytes come.
  static bool MayBecomeFrame(const uint8_t* p, int available);
  // The judge of the serial port's settle and exchange (Tcomm::OnOtherTraffic).
  Tcomm::BusState JudgeOtherTraffic(const QByteArray& bytes, Tcomm::Traffic how);
  const OtherMasters& OtherTraffic() const { return others_; }

  // --- CRC --------------------------------------------------------------
  // CRC-16/MODBUS; the low byte goes first on the wire.
  static uint16_t Crc16(const uint8_t* data, int length);
  // CRC-16/ARC over first..last inclusive (one byte when last <= first).
  static uint16_t Crc16StxEtx(const uint8_t* first, const uint8_t* last);
  // CRC-16/MODBUS resumed from a previous result's low and high byte.
  static uint16_t Crc16Continue(const uint8_t* data, int length, uint8_t startLow, uint8_t startHigh);
  // The same with the seed's bytes exchanged (the BIN image loader's chain).
  static uint16_t Crc16ContinueWord(const uint8_t* data, uint16_t count, uint16_t start);

  // --- serial port --------------------------------------------------------
  int OpenSerial(const QString& portName);
  int SetBaudIndex(int index);

  // --- traffic log --------------------------------------------------------
  int TraceTx();
  int TraceRx();
  int TraceRxText();
  int TraceRadioRx();
  // Bytes that came in but answer no request: "Discarded:<count>:" and the
  // bytes (at most a receive buffer's worth of them).
  void TraceDiscarded(const QByteArray& bytes);

  // The next serial request goes out only once the line has been quiet for
  // the whole late-reply guard (Tcomm::QuietBeforeNextRequest): for a read
  // whose answer a write rests on. Nothing on the other links, whose
  // exchanges leave no late reply behind.
  void QuietBeforeNextRequest() {
    if (LinkMode == LinkSerial) Port.QuietBeforeNextRequest();
  }
  // Replies of the polled inverter (SlaveId) that the serial line threw away,
  // while it settled before a request or among the bytes that came for one:
  // frames from its address with a sound CRC that answer no request asked
  // then. A sign that it answers, if too late; another master's traffic and
  // noise are no such sign.
  long long LateReplies = 0;

  // The Wi-Fi link closes: status panel 4 no longer names why the module was
  // away (the link it described is gone).
  void ForgetModuleAway();

  // Empties Reply, RxLength and ReplyValid, so nobody decodes an earlier
  // reply as the answer to a new request.
  void ClearReply();
  // What every request starts with: the reply state cleared and no radio
  // command text left over from the request before.
  void BeginRequest();

  // Framing of the frame in TxBuf, set by whoever builds it.
  enum class Framing { Rtu, StxEtx, Other };

  // --- state (names shared with the rest of the tool) ---------------------
  Tcomm Port;
  uint8_t Reply[kReplySize];
  uint8_t SlaveId = 0;
  int CmdRegister = 0;
  int16_t CmdValue = 0;
  int16_t CmdValue2 = 0;
  CommandTarget CmdTarget;
  CommandSlot CmdCode;
  int IdPresent[kIdCount];
  int IdBaudIndex[kIdCount];
  int IdProductId[kIdCount];
  // 1 = the scan found the device's application running (every ID the scan
  // passes); the firmware page reads it as the device's normal mode.
  int IdNormalMode[kIdCount];
  int ScanAux2[kIdCount];
  uint8_t ReplyValid = 0;
  int ScanEndId = 32;
  int ScanStartId = 0;
  int TxCount = 0;
  int FailStreak = 0;
  int CrcErrors = 0;
  int NoReplyCount = 0;
  int NoConnectCount = 0;
  QorClient Client;
  int LinkMode = LinkNone;
  QString PortName;
  int TxLength = 0;
  int RxLength = 0;
  int DayEnergy[732];
  int MonthEnergy[240];
  int EnergyTotals[11];
  int RadioFreq = 900000000;
  int RadioFreqNow = 0;
  int RadioFreqAlt = 900000000;
  Framing TxFraming = Framing::Rtu;

 private:
  void BuildRtu(uint8_t function, uint16_t reg, uint16_t word);
  void BuildRadioPayload();
  int SendBuilt();
  void CountExchange();
  // The serial exchange's RTU bytes as read: the reply stays in RxBuf alone,
  // or, when none came, what took its place and failed its checks (noise);
  // the rest is thrown away, the echo silently.
  // `line` is what the reading read: the bytes left over from before
  // (others_.partial, already thrown away once) and then RxBuf's.
  void KeepReply(const LineReading& reading, const QByteArray& line);
  // A single write on a port whose echo is not known, whose copy came alone
  // and stayed alone until its time was up: the copy becomes the reply.
  // False, and the reading as it was, when anything shows that the inverter
  // did not answer the write (LoneCopy) or a frame is still arriving.
  bool TakeCopyAlone(LineReading& reading, const uint8_t* line, int carried) const;
  // The run of that copy (the first one read as the echo) while nothing in
  // the reading shows that the inverter did not answer the write; -1 else.
  // `line` is what the reading read; its first `carried` bytes came before
  // the request.
  int LoneCopy(const LineReading& reading, const uint8_t* line, int carried) const;
  // Bytes that answer no request: counted when they hold late replies of the
  // polled inverter, and named in the traffic log.
  void Discarded(const QByteArray& bytes);
  void ShowNoReplyCounters();
  // Exchanges started so far; a wait that sees it change knows that a nested
  // exchange (run from the event processing) has used the buffers meanwhile.
  unsigned exchangeSerial_ = 0;
  // The last serial exchange ended uncounted: it gave way to a nested one, or
  // its request never went out (the line never fell quiet for it).
  bool interrupted_ = false;
  OtherMasters others_;
  // The address whose answer ended the last serial exchange; -1 when it
  // brought none.
  int answeredBy_ = -1;
  // The last serial exchange was lost to another master whose request the
  // polled inverter answered: it lives, and nothing is counted.
  bool answeredOther_ = false;
  // The last TCP exchange could not send its frame: counted as no connection,
  // not as a missing reply.
  bool tcpSendFailed_ = false;
  QString tcpFailure_;  // why the Wi-Fi link failed; empty while it works
  bool moduleAwayShown_ = false;  // status panel 4 names why the module is away
  // The radio exchange with its frequency fallback (Radio.cpp).
  int RadioExchange();
};
