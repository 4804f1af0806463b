#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "link/LineClock.h"

// One serial port (termios): the RS-485 adapter or the radio dongle. Request
// frames are built in place in TxBuf; reads land in RxBuf.
//
// Copies share the open descriptor (the firmware upgrade works on a copy of
// the link's port): a speed change through one is seen by all, and once any
// copy closes the port no copy can use the descriptor again.
class Tcomm {
 public:
  static constexpr int kRxSize = 8192;
  static constexpr int kTxSize = 512;
  // A receive queue this long is refused: it could not be held with its end mark.
  static constexpr int kRxLimit = kRxSize - 1;

  Tcomm();

  // Opens the device exclusively, raw 8N1 at 4,800 bit/s, queues purged,
  // DTR and RTS cleared. A name without a '/' is taken below /dev.
  // Shows "COM Can't Open" with the device and the system's reason when the
  // device does not open.
  int Open(const QString& name);
  // Speed 4,800 << index (index 0..3), kept in Baud.
  int SetBaud(int index);
  // Discards unread input and closes. Closing a closed port does nothing.
  int Close();
  // Both write at once: a writer that may follow a failed exchange on this
  // line settles it first (SettleLine), where the wait can be seen.
  int Write(int n);  // the first n bytes of TxBuf
  int WriteBytes(const uint8_t* bytes, int n);
  int WriteText();  // CmdText as Latin-1, at most 99 characters
  // Replaces RxBuf with everything queued now (never blocks).
  int Read();
  // Appends what is queued now after the RxCount bytes already in RxBuf, so
  // one exchange can collect a reply that arrives in pieces; RxCount grows
  // to upTo at most, the rest stays queued. A queue of kRxLimit bytes or more
  // is refused as by Read.
  int ReadMore(int upTo = kRxLimit - 1);
  int InQueue() const;  // bytes waiting, without reading them; 0 when closed
  // Drops whatever is waiting to be read.
  void DiscardInput();
  // Reads and returns whatever is waiting now, without touching RxBuf (never
  // blocks). False when the port is closed, failed or hung up.
  bool TakeInput(QByteArray& taken);
  // Waits up to ms for input to arrive (no event processing). True if some is waiting.
  bool WaitInput(int ms) const;
  // Waits up to ms for input to arrive while the application goes on handling
  // its events; returns as soon as input (or a hang-up) is signalled. Without
  // an application object it is WaitInput.
  void AwaitInput(int ms) const;
  bool IsOpen() const;
  // Why the port last failed, as "<device>: <the system's reason>"; empty
  // when nothing failed since it was opened or since the reason was taken.
  QString LastError() const { return error_; }
  QString TakeError() { return std::exchange(error_, QString()); }

  // --- the line guard ------------------------------------------------------
  // Modbus RTU carries no transaction number: a reply that comes after its
  // time-out would answer whatever is asked next. So every request on this
  // line, through any copy of the port (the firmware run works on one), goes
  // out only once the line has settled. The state lives with the open port
  // and is shared by its copies.
  //
  // An exchange has ended; `sound` tells whether its reply came whole and
  // checked. When not, that reply may still be on its way: the next request
  // waits kLateReplyGuardMs from now. `lastByte`: when its last byte came.
  void EndExchange(bool sound, LineTimePoint lastByte);
  // The bytes of one frame came gapMs apart. Longer than kQuietMs, this
  // adapter holds bytes back longer than the settle's quiet time, so a frame
  // on the line before a request can still come after it: from now on, while
  // the port is open, the line counts as quiet only HoldMs() after its last
  // byte, of an exchange or thrown away.
  void AdapterHolds(int gapMs);
  // How long the bytes of one frame may come apart on this line: the
  // largest gap seen inside a frame (at most kAdapterHoldLimitMs) and a
  // margin for the moment a byte is read, and never less than kAdapterHoldMs.
  int HoldMs() const;
  // The next request goes out only once the line has been quiet for the
  // whole guard, counted from the end of the last exchange and from the last
  // byte thrown away, whatever that exchange brought.
  void QuietBeforeNextRequest();
  // A guard is due: the next frame on this line must wait for it (SettleLine).
  bool GuardDue() const;
  // How far a settle waits.
  enum class Settle {
    // The guard when due, then until the line has been quiet kQuietMs after
    // any stray byte, or FrameGapMs after another device's whole frame, and
    // another master's request has had its answer (up to kAnswerWaitMs);
    // never beyond kSettleLimitMs. Before a Modbus request. When the whole
    // guard is asked for (QuietBeforeNextRequest) and the line never falls
    // quiet that long, the request does not go out.
    UntilQuiet,
    // The guard when due, and not a moment for a line that keeps talking
    // (another master): what waits is thrown away and the frame goes. For
    // the ID probe, which must keep the scan's pace on a busy bus.
    GuardOnly,
  };
  // Waits until a frame may go out, reading away whatever arrives meanwhile;
  // what one settle threw away is reported once (OnDiscard). It waits for
  // the port with the window handling its events meanwhile, as the exchange
  // does, so a caller must expect the window's state to have changed when it
  // returns. False when the frame must not go out: `overtaken`, when given,
  // said so (a nested exchange used the line; the guard then stays due), or
  // the whole guard was asked for and the line never fell quiet for it. A
  // port that fails meanwhile is left to the write to report.
  bool SettleLine(Settle how = Settle::UntilQuiet, const std::function<bool()>& overtaken = {});
  // Told of the bytes each settling throws away.
  void OnDiscard(std::function<void(const QByteArray& bytes)> handler) { onDiscard_ = std::move(handler); }
  // What bytes of other devices taken off the line tell of the bus; the
  // framing is the link's to know.
  struct BusState {
    // They end with another master's request whose answer is still to come.
    bool answerAwaited = false;
    // They end with a whole frame after which nobody is to answer: nothing
    // more of it is to come.
    bool frameEnded = false;
  };
  // How the bytes are shown to the link: a look at what one settle has
  // thrown away so far (the link keeps nothing of it), the bytes an exchange
  // threw away (kept: an answer they await may still come), or all a settle
  // threw away before the request goes out (kept, and a request still
  // awaited then was left unanswered).
  enum class Traffic { Look, Keep, Last };
  void OnOtherTraffic(std::function<BusState(const QByteArray& bytes, Traffic how)> judge) {
    judgeBus_ = std::move(judge);
  }
  // Bytes of other devices that an exchange threw away: when they end with
  // another master's request, the next settle waits for its answer.
  void SawOtherTraffic(const QByteArray& bytes);
  // How long after a failed exchange its reply may still come: a slow relay
  // or a busy inverter answers well past the time-out. Only a failed
  // exchange, stray input or a read that a write rests on costs this wait,
  // so a sound line keeps its pace.
  static constexpr int kLateReplyGuardMs = 500;
  // After stray bytes: many character times at the slowest speed (a frame's
  // bytes follow one another within 1.5, frames are 3.5 apart), yet short
  // enough to be found between the frames of another master on the bus,
  // which come every few tens of milliseconds.
  static constexpr int kQuietMs = 30;
  // After another device's whole frame that asks nothing (an answer to
  // another master) the line is free once the silence between two frames
  // has passed, 3.5 character times (FrameGapMs: this at the slowest speed);
  // the moment before that master's next request is the one least likely to
  // meet other traffic, so it is not let pass.
  static constexpr int kFrameGapMs = 10;
  // The silence between two frames at the port's speed, in whole ms.
  int FrameGapMs() const;
  // After another master's request the line is not quiet until its device
  // has answered: a request sent into that gap would meet the answer. A
  // device that answers at all does so within this (it is the shortest
  // time-out the tool gives a reply of its own); one that left a request
  // unanswered is not waited for again until it has answered (the link
  // remembers it).
  static constexpr int kAnswerWaitMs = 200;
  // A USB adapter hands bytes over in packets (an FTDI chip when its 16 ms
  // latency timer runs out, other chips in chunks of their own), so the
  // bytes of one frame can come this far apart before a longer hold has been
  // seen; the start of a frame whose rest has not come within it is noise.
  static constexpr int kAdapterHoldMs = 40;
  // A longer gap seen inside a frame is taken up to this, the shortest time
  // the tool waits for a reply: pieces further apart than that never make a
  // reply in time, and a line that waited longer after every frame would
  // lose its pace for nothing.
  static constexpr int kAdapterHoldLimitMs = 200;
  // Added to the largest gap seen: a byte is read a little after it came,
  // so a gap is seen a little shorter or longer than it was.
  static constexpr int kHoldMarginMs = 10;
  // A line that never falls quiet holds a request back no longer than this;
  // the request then goes out and its reply check copes (a request that asks
  // for the whole guard does not go out).
  static constexpr int kSettleLimitMs = 2000;

  // --- the adapter's echo ------------------------------------------------
  // A two-wire adapter whose receiver stays on while it sends hands the
  // tool's own request back ahead of the answer. What the line does is learnt
  // from clear evidence only, by every framing that reads it and through
  // every copy of the port; a port just opened knows nothing. A garbled
  // echo, other frames and noise are no evidence and are not told here.
  enum class Echo { Unknown, Yes, No };
  Echo LineEcho() const;
  // The request read back whole: the line echoes. An adapter does not stop
  // hearing itself, so that is kept while the port is open: a lost echo, a
  // frame held back ahead of the echo or a reply with nothing before it
  // does not unlearn it.
  void SawEcho();
  // A single write answered by one copy of itself: the inverter had just
  // answered, and nothing that shows the copy was the echo came behind it
  // for a whole reply's time, where an echo's answer would have come. The line
  // does not echo once kNoEchoCopies such writes have come on a port that
  // has never shown an echo. Replies with nothing before them are no
  // evidence: an adapter that loses echoes gives the same, and a write's
  // echo would then pass for its answer.
  void SawCopyAlone();
  static constexpr int kNoEchoCopies = 3;

  // Takes over an already open descriptor without touching its settings
  // (for tests that need a receive queue a terminal cannot hold).
  void AttachDescriptor(int fd);

  uint8_t RxBuf[kRxSize];
  uint8_t TxBuf[kTxSize];
  QString CmdText;
  int RxCount = 0;
  int Baud = 0;

 private:
  struct Handle;
  int Fd() const;
  int Fail(const QString& reason);
  int Failed(int err);  // errno's text as the reason; returns 1
  int QueueOverflow(int queued);
  std::shared_ptr<Handle> handle_;
  QString error_;
  std::function<void(const QByteArray&)> onDiscard_;
  std::function<BusState(const QByteArray&, Traffic)> judgeBus_;
};

// The speed of a baud index (4,800 << index), 0 for an index outside 0..3.
int BaudOfIndex(int index);

// What the first bytes read after a request went out are, as far as its
// echo goes; one rule for every framing on the line.
struct EchoPlace {
  enum Kind {
    None,      // no echo here: the bytes are the answer, or other frames
    Whole,     // the request, read back byte for byte
    Garbled,   // on a line that echoes: the echo's place, met by another frame
    Arriving,  // may still become the echo once more bytes come
  } kind = None;
  int length = 0;  // bytes of the echo's place
};
// `bytes` (n of them) begin right after the request went out. On a line
// known to echo, the first bytes of the request's length are the echo's
// place even when they do not match it, unless a sound frame of the line's
// framing stands there (`soundFrameAt`, its length or 0: an answer with no
// echo before it, or a frame an adapter held back from before the request).
// `quiet`: nothing more is coming for now, so a start cut short is all there is.
EchoPlace FindEchoPlace(const uint8_t* bytes, int n, const uint8_t* request, int requestLength, Tcomm::Echo line,
                        bool quiet, const std::function<int(const uint8_t* p, int available)>& soundFrameAt);

// The ports offered for the serial and radio links: every path named in
// QORVANE_EXTRA_PORTS (colon-separated) first, then the machine's serial
// devices (/dev/ttyS* that have hardware, /dev/ttyUSB*, /dev/ttyACM*,
// /dev/serial/by-id/*).
QStringList SerialPortNames();
