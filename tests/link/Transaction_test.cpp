// Serial transactions end to end: the link object of a headless main window
// talks to the simulated inverter over a pseudo-terminal.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/GroupPanel.h"
#include "app/LogViews.h"
#include "app/main.h"
#include "link/LineClock.h"
#include "link/Modbus.h"
#include "platform/ValueLabel.h"
#include "sim/SimIdProbe.h"
#include "sim/SimInverter.h"
#include "support/EventTurns.h"
#include "support/FakeDialogs.h"
#include "support/FakeLinkUi.h"
#include "support/LoggerBehind.h"
#include "support/PlainLine.h"
#include "support/QtPrinters.h"
#include "upgrade/Upgrade.h"

namespace {

using sim::ReplyFault;

QString ReplyHex(const Modbus& m) {
  return sim::HexText(QByteArray(reinterpret_cast<const char*>(m.Reply), m.RxLength));
}

class SerialExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.AddSlave(1);
    sim.SetHolding(1, 1, 42);
    ASSERT_EQ(link().OpenSerial(sim.PortPath()), 0);
    KnownNotToEcho(link().Port);
    link().LinkMode = LinkSerial;
    link().SlaveId = 1;
    link().IdBaudIndex[1] = 1;
    link().SetBaudIndex(1);
    form.EventLog()->clear();
  }
  void TearDown() override { link().Port.Close(); }

  Modbus& link() { return form.Link; }
  // The port closed and opened again at the fixture's speed: a port just
  // opened, its echo not known.
  bool Reopen() {
    link().Port.Close();
    if (link().OpenSerial(sim.PortPath()) != 0) return false;
    link().SetBaudIndex(1);
    return true;
  }
  QStringList Log() const {
    const QString text = form.EventLog()->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
  }
  QStringList SentFrames() const {
    QStringList out;
    for (const auto& f : sim.Frames()) out << sim::HexText(f.bytes);
    return out;
  }
  ValueLabel* AddLabel(const QString& text, QRgb colour) {
    auto* l = new ValueLabel(form.ScrollPage(0)->widget());
    l->setText(text);
    l->setFontColor(colour);
    return l;
  }
  QString Counters() const {
    return QString("tx=%1 noreply=%2 crc=%3 streak=%4")
        .arg(form.Link.TxCount)
        .arg(form.Link.NoReplyCount)
        .arg(form.Link.CrcErrors)
        .arg(form.Link.FailStreak);
  }

  // The table of a write behind an adapter that loses its first echoes, or
  // every read's (below), without a logger, with a logger's read behind the
  // answers, or between the requests and their answers.
  enum class Logger { None, Behind, Between };
  void WriteBehindLostEchoes(Logger logger);

  FakeDialogs dialogs;
  sim::SimInverter sim;
  TForm_Main form;
};

}  // namespace

TEST_F(SerialExchange, GoodRepliesWithTheirFramesAndLog) {
  sim.SetHoldingBlock(1, 1000, std::vector<uint16_t>(60, 0));
  for (int i = 0; i < 60; ++i) sim.SetHolding(1, 1000 + i, static_cast<uint16_t>(0x0100 + i));
  sim.SetCoil(1, 24576, true);

  struct Case {
    const char* what;
    std::function<int(Modbus&)> run;
    QString sent;
    int replyLength;
  };
  const Case cases[] = {
      {"read one", [](Modbus& m) { return m.Request(1, 1, 3); }, "01 03 00 00 00 01 84 0A", 7},
      {"read sixty", [](Modbus& m) { return m.Request(1000, 60, 3); }, sim::HexText(sim::WithCrc(sim::Hex("01 03 03 E7 00 3C"))), 125},
      {"write one", [](Modbus& m) { return m.Request(802, 5, 6); }, "01 06 03 21 00 05 19 87", 8},
      {"write 32 bits", [](Modbus& m) { return m.WriteRegister32(785, 0x12345678); },
       "01 10 03 10 00 02 04 12 34 56 78 9D 67", 8},
      {"read a coil", [](Modbus& m) { return m.Request(24576, 1, 1); }, sim::HexText(sim::WithCrc(sim::Hex("01 01 5F FF 00 01"))), 6},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.run(link()), 0);
    ++n;
    ASSERT_TRUE(sim.WaitForFrames(n, 1000));
    EXPECT_EQ(SentFrames().last(), c.sent);
    EXPECT_EQ(link().RxLength, c.replyLength);
    EXPECT_EQ(link().ReplyValid, 1);
    EXPECT_EQ(link().TxCount, n);
    EXPECT_EQ(form.StatusText(3), QString::number(n));
    EXPECT_EQ(form.StatusText(5), "NoRx/Error:0/0");
    const QStringList log = Log();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], QString("Tx:%1: ").arg(c.sent.count(' ') + 1) + c.sent);
    EXPECT_EQ(log.last(), QString("Rx:%1: ").arg(c.replyLength) + ReplyHex(link()));
  }
  EXPECT_EQ(Log().first(), "Tx:8: 01 03 00 00 00 01 84 0A");
  EXPECT_EQ(Log()[1], "Rx:7: " + sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A"))));
  EXPECT_EQ(sim.Holding(1, 802), 5);
  EXPECT_EQ(sim.Holding(1, 785), 0x1234);
  EXPECT_EQ(sim.Holding(1, 786), 0x5678);
  EXPECT_EQ(link().Reply[3], 1);  // the coil reads ON
  EXPECT_EQ(link().FailStreak + link().NoReplyCount + link().CrcErrors, 0);
}

TEST_F(SerialExchange, SixtyRegistersCarryTheirValues) {
  for (int i = 0; i < 60; ++i) sim.SetInput(1, 40960 + i, static_cast<uint16_t>(1000 * i + 7));
  ASSERT_EQ(link().Request(40960, 60, 4), 0);
  ASSERT_EQ(link().ReplyValid, 1);
  EXPECT_EQ(link().Reply[2], 120);
  for (int i = 0; i < 60; ++i) EXPECT_EQ((link().Reply[3 + 2 * i] << 8) | link().Reply[4 + 2 * i], 1000 * i + 7);
}

TEST_F(SerialExchange, RejectedRepliesAreCountedAsErrors) {
  struct Case {
    const char* what;
    ReplyFault fault;
    int count;
    int rxLength;
    int logLines;  // Tx, then Discarded for bytes past what a reply can be long, then Rx of more than 3 bytes
  };
  const Case cases[] = {
      {"bad CRC", ReplyFault::BadCrc(), 1, 7, 2},
      {"one word short", ReplyFault::Short(), 2, 7, 2},
      {"three bytes of garbage", ReplyFault::Garbage(sim::Hex("FF 00 13")), 1, 3, 1},
      {"long garbage", ReplyFault::Garbage(QByteArray(300, '\x5A')), 1, 7, 3},
  };
  int errors = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.QueueFault(c.fault);
    const int lines = static_cast<int>(Log().size());
    ASSERT_EQ(link().Request(1, static_cast<int16_t>(c.count), 3), 0);
    EXPECT_EQ(link().RxLength, c.rxLength);
    EXPECT_EQ(link().ReplyValid, 0);
    ++errors;
    EXPECT_EQ(link().CrcErrors, errors);
    EXPECT_EQ(link().NoReplyCount, 0);
    EXPECT_EQ(link().FailStreak, 0);
    // Panel 5 is written before the exchange is counted.
    EXPECT_EQ(form.StatusText(5), QString("NoRx/Error:0/%1").arg(errors - 1));
    EXPECT_EQ(Log().size() - lines, c.logLines) << Log().join('\n').toStdString();
  }
  // Whatever garbage was left over is not taken for the next reply.
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(link().ReplyValid, 1);
  EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A"))));
  EXPECT_EQ(form.StatusText(5), QString("NoRx/Error:0/%1").arg(errors));
}

TEST_F(SerialExchange, SplitRepliesAreCollected) {
  for (int i = 0; i < 60; ++i) sim.SetHolding(1, 2000 + i, static_cast<uint16_t>(i));
  // Pieces more than one look apart.
  sim.QueueFault(ReplyFault::Split({2, 3}, 60));
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(link().ReplyValid, 1);
  EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A"))));
  EXPECT_EQ(Log().last(), "Rx:7: " + ReplyHex(link()));

  sim.QueueFault(ReplyFault::Split({40, 40}, 80));
  ASSERT_EQ(link().Request(2000, 60, 3), 0);
  EXPECT_EQ(link().RxLength, 125);
  EXPECT_EQ(link().ReplyValid, 1);
  EXPECT_EQ(link().Reply[3 + 2 * 59 + 1], 59);

  // A reply that does not finish within the time-out is incomplete.
  sim.QueueFault(ReplyFault::Split({3}, 400));
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(link().RxLength, 3);
  EXPECT_EQ(link().ReplyValid, 0);
  EXPECT_EQ(link().CrcErrors, 1);
}

// A device thread held up far beyond the time-out, as on a busy machine, is
// not a device that stays silent: the line's time stands still meanwhile.
TEST_F(SerialExchange, ASlowDeviceThreadDoesNotMakeTheReplyLate) {
  sim.QueueFault(ReplyFault::Stall(700));
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(link().ReplyValid, 1);
  EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A"))));
  EXPECT_EQ(link().NoReplyCount, 0);
}

// A reply that is in before the time-out is taken even when the exchange
// gets to look only after it, as on a busy machine.
TEST_F(SerialExchange, AReplyInBeforeTheTimeOutIsTakenWhenTheLookComesLate) {
  const LineTimePoint start = LineNow();
  int looks = 0;
  SetLineClock([&] {
    if (++looks == 1) return start;  // the exchange takes its time-out from here
    // Every later look comes when the whole reply is in and the time is long up.
    for (int i = 0; i < 5000 && sim.AnswersSent() < 1; ++i) usleep(1000);
    return start + std::chrono::seconds(1);
  });
  const int result = link().Request(1, 1, 3);
  SetLineClock(&sim::LineNow);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A"))));
  EXPECT_EQ(link().ReplyValid, 1);
  EXPECT_EQ(link().NoReplyCount, 0);
}

// A reply that comes after its time-out answers no later request, not even
// one of the same shape: after an exchange without a sound reply the line is
// let fall quiet before the next request goes out, and what came meanwhile
// is thrown away and named in the traffic log. Bytes waiting before a request
// after a sound exchange are thrown away the same way.
TEST_F(SerialExchange, AReplyPastItsTimeOutAnswersNoLaterRequest) {
  sim.SetHoldingBlock(1, 33568, {0, 0, 0, 0, 0, 0});
  sim.SetHoldingBlock(1, 33610, {6200, 500, 6150, 4750, 500, 4800});
  const QString fast = sim::HexText(sim::WithCrc(sim::Hex("01 03 0C 00 00 00 00 00 00 00 00 00 00 00 00")));
  const QString slow = sim::HexText(sim::WithCrc(sim::Hex("01 03 0C 18 38 01 F4 18 06 12 8E 01 F4 12 C0")));
  // 17 bytes: a time-out of 300 ms; the reply comes at 600.
  sim.SetRequestFault(sim::Hex("01 03 83 1F 00 06"), ReplyFault::Delay(600));
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(link().Request(33568, 6, 3), 0);
    EXPECT_EQ(link().RxLength, 0);
    ASSERT_EQ(link().Request(33610, 6, 3), 0);
    EXPECT_EQ(link().ReplyValid, 1);
    EXPECT_EQ(ReplyHex(link()), slow);
    EXPECT_TRUE(Log().contains("Discarded:17: " + fast)) << Log().join('\n').toStdString();
  }
  EXPECT_EQ(Counters(), "tx=6 noreply=3 crc=0 streak=0");

  // A copy of a sound reply that is waiting when the next request is due.
  sim.SetRequestFault(sim::Hex("01 03 83 1F 00 06"), ReplyFault{});
  sim.QueueFault(ReplyFault::Repeat(0));
  ASSERT_EQ(link().Request(33568, 6, 3), 0);
  EXPECT_EQ(ReplyHex(link()), fast);
  ASSERT_EQ(link().Request(33610, 6, 3), 0);
  EXPECT_EQ(ReplyHex(link()), slow);
}

// On a bus with another master, other devices' frames reach the tool as
// well. A reply is the polled inverter's only with its address and the
// request's function (or the exception to it): what comes first is thrown
// away, named in the traffic log, and counted neither as a reply nor as a
// sign that the inverter lives; the exchange reads on, within its time-out,
// for the inverter's own whole frame with a sound CRC.
TEST_F(SerialExchange, AReplyIsTakenOnlyFromThePolledAddressBehindOtherDevicesFrames) {
  sim.SetHoldingBlock(1, 33610, {6200, 500, 6150, 4750, 500, 4800});
  const QByteArray own = sim::WithCrc(sim::Hex("01 03 0C 18 38 01 F4 18 06 12 8E 01 F4 12 C0"));
  const QByteArray otherZeros = sim::WithCrc(sim::Hex("02 03 0C 00 00 00 00 00 00 00 00 00 00 00 00"));
  QByteArray corrupt = own;
  corrupt[5] = 0;  // the inverter's own frame, hit on the line: its CRC fails
  const QByteArray lateOwn = sim::WithCrc(sim::Hex("01 03 02 00 2A"));  // an answer to an earlier read
  const QByteArray otherRequest = sim::WithCrc(sim::Hex("02 03 AF 26 00 06"));
  struct Case {
    const char* what;
    ReplyFault fault;
    std::function<int(Modbus&)> run;
    QString reply;        // empty: no reply at all
    int noReply, late;    // counted by this exchange
  };
  const auto readSlow = [](Modbus& m) { return m.Request(33610, 6, 3); };
  const Case cases[] = {
      {"another device's frame of the same shape first", ReplyFault::Ahead(5), readSlow, sim::HexText(own), 0, 0},
      {"another device's frame, then a corrupt one, then the reply", ReplyFault::Ahead(5, otherZeros + corrupt),
       readSlow, sim::HexText(own), 0, 0},
      {"a slow inverter: its reply late within the time-out, behind another device's frame",
       ReplyFault::Ahead(200), readSlow, sim::HexText(own), 0, 0},
      {"another master's request and a late answer of the inverter first",
       ReplyFault::Ahead(5, otherRequest + lateOwn), readSlow, sim::HexText(own), 0, 1},
      {"an exception of the inverter behind another device's", ReplyFault::Ahead(5, sim::WithCrc(sim::Hex("02 83 02"))),
       [](Modbus& m) { return m.Request(40000, 1, 3); }, sim::HexText(sim::WithCrc(sim::Hex("01 83 02"))), 0, 0},
      {"a write's echo behind another device's", ReplyFault::Ahead(5), [](Modbus& m) { return m.Request(802, 5, 6); },
       "01 06 03 21 00 05 19 87", 0, 0},
      {"another device's frame alone", ReplyFault::Garbage(otherZeros), readSlow, "", 1, 0},
  };
  sim.SetStrict(1, true);
  sim.SetHolding(1, 802, 0);
  // The line has shown that it does not echo: a write's one copy answers it.
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.QueueFault(c.fault);
    const int noReply = link().NoReplyCount, crc = link().CrcErrors, streak = link().FailStreak;
    const long long late = link().LateReplies;
    form.EventLog()->clear();
    ASSERT_EQ(c.run(link()), 0);
    EXPECT_EQ(ReplyHex(link()), c.reply);
    EXPECT_EQ(link().ReplyValid, c.reply.isEmpty() ? 0 : 1);
    EXPECT_EQ(link().NoReplyCount - noReply, c.noReply);
    EXPECT_EQ(link().CrcErrors, crc);
    EXPECT_EQ(link().FailStreak, c.noReply ? streak + 1 : 0);
    EXPECT_EQ(link().LateReplies - late, c.late);
    // What came first is in the traffic log as thrown away, the reply as received.
    const QStringList log = Log();
    EXPECT_TRUE(log.filter(QRegularExpression("^Discarded:\\d+: 02 ")).size() == 1) << log.join('\n').toStdString();
    if (!c.reply.isEmpty()) EXPECT_EQ(log.last(), QString("Rx:%1: ").arg(c.reply.count(' ') + 1) + c.reply);
  }
  EXPECT_EQ(sim.Holding(1, 802), 5);
}

// Another master's request on the line holds the tool's request back until
// that master's device has answered it: sent into the gap before the answer,
// it would meet the answer on the bus. The answer comes 120 ms after the
// request on the line's time, well past the quiet that ends stray bytes.
TEST_F(SerialExchange, AnotherMastersRequestHoldsTheRequestBackUntilItsAnswer) {
  const QByteArray request = sim::WithCrc(sim::Hex("02 03 AF 26 00 06"));
  const QByteArray answer = sim::WithCrc(sim::Hex("02 03 0C 00 00 00 00 00 00 00 00 00 00 00 00"));
  sim.SendRaw(request);
  const LineTimePoint asked = sim::LineNow();
  std::optional<std::chrono::steady_clock::time_point> answered;
  // The answer goes out once the line's time has passed 120 ms, whenever the
  // tool looks at the clock, so a busy machine moves it with the line.
  SetLineClock([&] {
    const LineTimePoint now = sim::LineNow();
    if (!answered && now >= asked + std::chrono::milliseconds(120)) {
      sim.SendRaw(answer);
      answered = std::chrono::steady_clock::now();
    }
    return now;
  });
  const int result = link().Request(1, 1, 3);
  SetLineClock(&sim::LineNow);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A"))));
  ASSERT_TRUE(answered.has_value()) << "the request went out before the answer was due";
  ASSERT_TRUE(sim.WaitForFrames(1, 1000));
  EXPECT_GT(sim.Frames().front().at, *answered);
  EXPECT_TRUE(Log().contains("Discarded:25: " + sim::HexText(request + answer))) << Log().join('\n').toStdString();
}

// The hold waits only where an answer can come, and what can answer is told
// by the frames before, across exchanges: each step puts another master's
// traffic on the line, then a frame comes 120 ms later on the line's time
// (the answer that a held request waits for), and the tool's request goes
// out before it or after it. A device that left a request unanswered is not
// waited for again until it has answered; an 8-byte answer to a coil read is
// no request, even when its request came in the exchange before.
TEST_F(SerialExchange, TheHoldWaitsOnlyWhereAnAnswerCanCome) {
  const QByteArray askLive = sim::WithCrc(sim::Hex("02 03 AF 26 00 06"));
  const QByteArray liveAnswer = sim::WithCrc(sim::Hex("02 03 0C 00 00 00 00 00 00 00 00 00 00 00 00"));
  const QByteArray askCoils = sim::WithCrc(sim::Hex("03 01 00 00 00 14"));
  const QByteArray coils = sim::WithCrc(sim::Hex("03 01 03 A5 0F 01"));  // as long as a request
  const QByteArray askDead = sim::WithCrc(sim::Hex("09 03 00 10 00 01"));
  const QByteArray deadAnswers = sim::WithCrc(sim::Hex("09 03 02 00 07"));
  const QByteArray otherAnswer = sim::WithCrc(sim::Hex("05 03 02 00 00"));
  struct Step {
    const char* what;
    std::function<void()> before;
    QByteArray onLine, after120ms;
    bool held;
  };
  const Step steps[] = {
      {"a live device asked: held until its answer", {}, askLive, liveAnswer, true},
      {"a coil read answered in 8 bytes, its request in the exchange before",
       [&] {
         sim.QueueFault(ReplyFault::Ahead(5, askCoils));
         ASSERT_EQ(link().Request(1, 1, 3), 0);
         ASSERT_EQ(link().ReplyValid, 1);
       },
       coils, otherAnswer, false},
      {"a device that left a request unanswered, asked again",
       [&] {
         sim.SendRaw(askDead);
         ASSERT_EQ(link().Request(1, 1, 3), 0);  // waits for it once
         ASSERT_EQ(link().ReplyValid, 1);
       },
       askDead, deadAnswers, false},
      {"the same device asked once it has answered", {}, askDead, deadAnswers, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.before) step.before();
    sim.ClearFrames();
    sim.SendRaw(step.onLine);
    const LineTimePoint asked = sim::LineNow();
    std::optional<std::chrono::steady_clock::time_point> answered;
    // Sent once the line's time has passed 120 ms, whenever the tool looks
    // at the clock, so a busy machine moves it with the line.
    SetLineClock([&] {
      const LineTimePoint now = sim::LineNow();
      if (!answered && now >= asked + std::chrono::milliseconds(120)) {
        sim.SendRaw(step.after120ms);
        answered = std::chrono::steady_clock::now();
      }
      return now;
    });
    const int result = link().Request(1, 1, 3);
    while (!answered) {
      LineNow();  // the frame goes out before the next step
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SetLineClock(&sim::LineNow);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(link().ReplyValid, 1);
    ASSERT_TRUE(sim.WaitForFrames(1, 1000));
    EXPECT_EQ(sim.Frames().front().at > *answered, step.held);
  }
  EXPECT_EQ(link().NoReplyCount + link().CrcErrors, 0);
}

// A read that a write rests on asks for the whole late-reply guard of quiet
// before it. On a line that never falls quiet that long (another master's
// requests every 60-95 ms) it does not go out at the settle's limit, where
// it could meet an answer that master awaits: it does not go out at all, and
// the exchange is neither a reply nor counted as a missing one. The next
// request goes out as usual.
TEST_F(SerialExchange, AReadAskingForTheWholeGuardDoesNotGoOutOnALineThatNeverFallsQuiet) {
  const QString read = sim::HexText(sim::WithCrc(sim::Hex("01 03 00 00 00 01")));
  const QString reply = sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A")));
  sim.StartSecondMaster(sim::WithCrc(sim::Hex("07 03 00 10 00 02")), 60, 95);
  ASSERT_EQ(link().Request(1, 1, 3), 0);  // the read whose answer the write would rest on
  EXPECT_EQ(ReplyHex(link()), reply);
  link().QuietBeforeNextRequest();
  const int talked = sim.SecondMasterFrames();
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_GT(sim.SecondMasterFrames() - talked, 10);
  sim.StopSecondMaster();
  EXPECT_EQ(SentFrames(), QStringList{read});
  EXPECT_EQ(link().ReplyValid, 0);
  EXPECT_EQ(link().RxLength, 0);
  EXPECT_EQ(Counters(), "tx=1 noreply=0 crc=0 streak=0");

  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(ReplyHex(link()), reply);
  EXPECT_EQ(SentFrames(), (QStringList{read, read}));
  EXPECT_EQ(Counters(), "tx=2 noreply=0 crc=0 streak=0");
}

// The firmware run takes the port over as a copy of the link's. The first
// frame it sends after a poll read that went unanswered waits out that read's
// late reply like any request: the reply is thrown away and logged, and the
// device's answer to the frame is what the run reads. The wait lets the
// window handle its events, as every wait of the tool does.
TEST_F(SerialExchange, ThePortsCopyWaitsOutALateReplyBeforeItsFirstFrameAndTheWindowRuns) {
  sim::AddIdProbe(sim);
  // The 7-byte reply's time-out is 200 ms; it comes at 350, before the device
  // takes the next frame.
  sim.SetRequestFault(sim::Hex("01 03 00 00 00 01"), ReplyFault::Delay(350));
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  ASSERT_EQ(link().RxLength, 0);

  upgradeTool run;
  run.Link = &link();
  run.Port = link().Port;  // as the firmware page takes it
  const QByteArray probe = sim::WithCrc(sim::Hex("01 00 FF FF 01 00"));
  std::memcpy(run.Port.TxBuf, probe.constData(), size_t(probe.size()));
  run.FrameLength = int(probe.size());
  const EventTurns turns;
  ASSERT_EQ(run.Exchange(1, 0), 0);
  const QString late = sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A")));
  EXPECT_TRUE(sim::HexText(QByteArray(reinterpret_cast<const char*>(run.Port.RxBuf), run.Port.RxCount))
                  .startsWith("FF FF 01 00 05 00"));
  EXPECT_TRUE(Log().contains("Discarded:7: " + late)) << Log().join('\n').toStdString();
  // The guard held the frame back for most of half a second; the window
  // was never held for as long as that.
  EXPECT_GE(turns.ElapsedMs(), 250);
  EXPECT_LT(turns.LongestGapMs(), 200);
}

// The port is started afresh (as after a run of silent exchanges) while the
// reply of the last exchange is still on its way: the new descriptor keeps
// the guard, so that reply answers no request made on it.
TEST_F(SerialExchange, APortStartedAfreshKeepsTheGuardOfTheOneItReplaces) {
  sim.SetHolding(1, 2, 43);
  sim.SetRequestFault(sim::Hex("01 03 00 00 00 01"), ReplyFault::Delay(350));
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  ASSERT_EQ(link().RxLength, 0);
  ASSERT_EQ(link().Port.Open(link().PortName), 0);
  link().SetBaudIndex(1);
  ASSERT_EQ(link().Request(2, 1, 3), 0);
  EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2B"))));
  EXPECT_TRUE(Log().contains("Discarded:7: " + sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A")))))
      << Log().join('\n').toStdString();
}

TEST_F(SerialExchange, ExceptionReplyPassesButIsNoReadReply) {
  sim.SetStrict(1, true);
  ASSERT_EQ(link().Request(500, 1, 3), 0);
  EXPECT_EQ(SentFrames().last(), sim::HexText(sim::WithCrc(sim::Hex("01 03 01 F3 00 01"))));
  EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 83 02"))));
  EXPECT_EQ(link().RxLength, 5);
  EXPECT_EQ(link().ReplyValid, 1);  // a sound frame; the caller sees Reply[1] is not 3
  EXPECT_NE(link().Reply[1], 3);
  EXPECT_EQ(link().CrcErrors, 0);

  sim.QueueFault(ReplyFault::Exception(4));
  ASSERT_EQ(link().Request(1, 9, 6), 0);
  EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 86 04"))));
  EXPECT_EQ(link().ReplyValid, 1);
}

TEST_F(SerialExchange, SilenceMakesViewsStaleReopensThePortAndAReplyRestores) {
  ValueLabel* value = AddLabel("230.1", clBlue);
  ValueLabel* edited = AddLabel("5", clRed);  // written, not yet read back
  ValueLabel* done = AddLabel("Done", clGreen);
  ValueLabel* caption = AddLabel("Vac", clBlack);
  form.SetStatus(0, "ID: 1");
  link().IdBaudIndex[1] = 2;  // the current inverter's speed: 19,200
  sim.SetStandingFault(ReplyFault::Silent());

  for (int i = 1; i <= 9; ++i) ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(Counters(), "tx=9 noreply=9 crc=0 streak=9");
  EXPECT_EQ(value->text(), "230.1");
  EXPECT_EQ(value->fontColor(), clBlue);
  EXPECT_EQ(form.StatusText(0), "ID: 1");
  EXPECT_EQ(link().RxLength, 0);
  EXPECT_EQ(link().ReplyValid, 0);

  ASSERT_EQ(link().Request(1, 1, 3), 0);  // the 10th
  EXPECT_EQ(Counters(), "tx=10 noreply=10 crc=0 streak=10");
  EXPECT_EQ(form.StatusText(5), "NoRx/Error:9/0");
  EXPECT_EQ(value->text(), "??");
  EXPECT_EQ(value->fontColor(), clRed);
  EXPECT_EQ(edited->text(), "5");
  EXPECT_EQ(edited->fontColor(), clRed);
  EXPECT_EQ(done->text(), "Done");
  EXPECT_EQ(caption->text(), "Vac");
  EXPECT_EQ(form.StatusText(0), "");

  // The 11th to 19th change nothing more.
  ValueLabel* later = AddLabel("7", clBlue);
  for (int i = 11; i <= 19; ++i) ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(later->text(), "7");
  EXPECT_EQ(later->fontColor(), clBlue);
  EXPECT_EQ(sim.LineBaud(), 9600);

  // The 20th closes and reopens the port at the current inverter's speed.
  sim.MarkLine();
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(Counters(), "tx=20 noreply=20 crc=0 streak=20");
  EXPECT_FALSE(sim.LineMarked());
  EXPECT_EQ(sim.LineBaud(), 19200);
  EXPECT_EQ(form.StatusText(1), "19200");
  EXPECT_TRUE(link().Port.IsOpen());
  // Started afresh, it keeps what the line has shown of its echo, and the
  // guard that a reply still due from before calls for.
  EXPECT_EQ(link().Port.LineEcho(), Tcomm::Echo::No);
  EXPECT_TRUE(link().Port.GuardDue());

  // The first valid reply after it turns every red label blue "??" and
  // names the inverter that answers in panel 0 again.
  sim.ClearFaults();
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(link().ReplyValid, 1);
  EXPECT_EQ(Counters(), "tx=21 noreply=20 crc=0 streak=0");
  EXPECT_EQ(form.StatusText(0), "ID: 1");
  for (ValueLabel* l : {value, edited}) {
    EXPECT_EQ(l->text(), "??");
    EXPECT_EQ(l->fontColor(), clBlue);
  }
  EXPECT_EQ(later->text(), "7");
  EXPECT_EQ(done->fontColor(), clGreen);
  EXPECT_EQ(caption->fontColor(), clBlack);
  const QStringList frames = SentFrames();
  EXPECT_EQ(frames.size(), 21);
  EXPECT_EQ(frames.count("01 03 00 00 00 01 84 0A"), 21);
}

TEST_F(SerialExchange, ReopenUsesTheSpeedOfTheAddressedIdAndMayFail) {
  // The Wi-Fi address 255 has its own slot in every per-ID table.
  link().SlaveId = 255;
  link().IdBaudIndex[255] = 3;
  link().FailStreak = 19;
  ASSERT_EQ(link().Request(1, 1, 3), 0);  // nobody answers at 255
  EXPECT_EQ(sim.LineBaud(), 38400);
  EXPECT_EQ(link().FailStreak, 20);

  // A port that vanished fails the request, after its message.
  link().FailStreak = 39;
  link().PortName = "/dev/no-such-adapter";
  EXPECT_EQ(link().Request(1, 1, 3), 1);
  EXPECT_EQ(dialogs.messages, QStringList{"COM Can't Open: /dev/no-such-adapter: " +
                                          QString::fromLocal8Bit(std::strerror(ENOENT))});
  EXPECT_FALSE(link().Port.IsOpen());
}

TEST_F(SerialExchange, ClosedPortFailsAtOnceAndAddressZeroSendsNothing) {
  link().SlaveId = 0;
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(Counters(), "tx=0 noreply=0 crc=0 streak=0");

  link().SlaveId = 1;
  link().Port.Close();
  EXPECT_EQ(link().Request(1, 1, 3), 1);
  EXPECT_EQ(link().WriteRegister32(785, 1), 1);
  EXPECT_EQ(Counters(), "tx=0 noreply=0 crc=0 streak=0");
  EXPECT_EQ(link().RxLength, 0);
  EXPECT_TRUE(Log().isEmpty());
  EXPECT_FALSE(sim.WaitForFrames(1, 100));
}

TEST_F(SerialExchange, TrafficLogOnlyWhileItsPanelIsOpen) {
  GroupPanel* debug = form.Panel("Group_Debug");
  ASSERT_NE(debug, nullptr);
  debug->resize(debug->width(), 49);
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(link().ReplyValid, 1);
  EXPECT_TRUE(Log().isEmpty());
  debug->resize(debug->width(), 50);
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(Log().size(), 2);
}

TEST_F(SerialExchange, ExchangeOvertakenByANestedOneEndsWithoutAReply) {
  // The line is known not to echo: the write goes out at once.
  // Event processing during the wait runs another request to the end first.
  int nested = -1;
  QTimer::singleShot(0, &form, [&] { nested = link().Request(1, 1, 3); });
  ASSERT_EQ(link().Request(802, 5, 6), 0);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(link().RxLength, 0);
  EXPECT_EQ(link().ReplyValid, 0);
  EXPECT_EQ(SentFrames(), QStringList{"01 03 00 00 00 01 84 0A"});
  EXPECT_EQ(Counters(), "tx=1 noreply=0 crc=0 streak=0");
}

namespace {
using Adapter = sim::SimInverter::Adapter;

// The echo of every read comes back one byte wrong, as if each met a burst
// on the tool's side of the line; the echoes of writes come back whole.
Adapter GarblingReadEchoes(Adapter a) {
  a.garbleEcho = [](const QByteArray& sent) { return sent.size() > 1 && sim::At(sent, 1) >= 1 && sim::At(sent, 1) <= 4; };
  return a;
}
}  // namespace

// A single write is answered with a copy of itself, and an adapter that
// echoes hands the request back too: the write is taken as done only on an
// answer told from the echo. On a port just opened a read of the inverter
// goes first (its echo may show that the line echoes, its answer that the
// inverter is there), so the write goes out once: its answer is taken
// behind its echo, or, with no echo, its copy alone once nothing more came.
// An inverter that answers nothing fails the write, whatever the adapter
// hands back, and its echo ends no failure streak.
TEST_F(SerialExchange, AWriteIsDoneOnlyOnAnAnswerToldFromItsEcho) {
  const struct {
    const char* what;
    Adapter adapter;
  } adapters[] = {
      {"no echo", {}},
      {"echo", Adapter::EchoOnly()},
      {"echo in an FTDI chip's packets", Adapter::Ftdi(true)},
      {"echo in pieces of 1 to 8 bytes", Adapter::Pieces(true)},
  };
  const QString read = sim::HexText(sim::WithCrc(sim::Hex("01 03 03 21 00 01")));
  const QString write = sim::HexText(sim::WithCrc(sim::Hex("01 06 03 21 00 05")));
  const QString refused = sim::HexText(sim::WithCrc(sim::Hex("01 06 03 83 00 01")));
  for (const auto& a : adapters) {
    for (const bool there : {true, false}) {
      SCOPED_TRACE(std::string(a.what) + (there ? ", the inverter there" : ", no inverter"));
      sim.SetAdapter(a.adapter);
      if (there) {
        sim.AddSlave(1);
        sim.SetRefused(1, 900);
      } else {
        sim.RemoveSlave(1);
      }
      ASSERT_TRUE(Reopen());
      link().FailStreak = 3;
      sim.ClearFrames();
      ASSERT_EQ(link().Request(802, 5, 6), 0);
      EXPECT_EQ(link().ReplyValid == 1 && link().Reply[1] == 6, there) << ReplyHex(link()).toStdString();
      EXPECT_EQ(sim.Holding(1, 802), there ? 5 : 0);
      EXPECT_EQ(SentFrames(), (QStringList{read, write}));
      // The read and the write each went unanswered.
      EXPECT_EQ(link().FailStreak, there ? 0 : 5);
      if (!there) continue;
      // A refused write: its exception is what comes back, not the write's
      // echo. Behind an echo the line is known now, and the write goes out
      // alone; without, one copy alone shows nothing yet, and a read goes
      // first again.
      sim.ClearFrames();
      ASSERT_EQ(link().Request(900, 1, 6), 0);
      EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 86 03"))));
      EXPECT_EQ(link().ReplyValid, 1);
      const QString readRefused = sim::HexText(sim::WithCrc(sim::Hex("01 03 03 83 00 01")));
      EXPECT_EQ(SentFrames(), a.adapter.echo ? QStringList{refused} : (QStringList{readRefused, refused}));
    }
  }
}

// A line that does not echo: each single write's copy, alone for a whole
// reply's time behind an answered read, answers it, and three such show
// that the line does not echo. From then on a write goes out alone and is
// taken on its copy at once.
TEST_F(SerialExchange, ThreeCopiesAloneShowALineThatDoesNotEcho) {
  ASSERT_TRUE(Reopen());
  for (int k = 0; k < Tcomm::kNoEchoCopies; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(link().Port.LineEcho(), Tcomm::Echo::Unknown);
    sim.ClearFrames();
    ASSERT_EQ(link().Request(uint16_t(802 + k), int16_t(5 + k), 6), 0);
    EXPECT_TRUE(link().ReplyValid == 1 && link().Reply[1] == 6) << ReplyHex(link()).toStdString();
    EXPECT_EQ(sim.Frames().size(), 2u);
    EXPECT_EQ(sim.Holding(1, 802 + k), 5 + k);
  }
  EXPECT_EQ(link().Port.LineEcho(), Tcomm::Echo::No);
  sim.ClearFrames();
  ASSERT_EQ(link().Request(810, 9, 6), 0);
  EXPECT_TRUE(link().ReplyValid == 1 && link().Reply[1] == 6) << ReplyHex(link()).toStdString();
  EXPECT_EQ(SentFrames(), QStringList{sim::HexText(sim::WithCrc(sim::Hex("01 06 03 29 00 09")))});
  // A read's answer alone changes nothing of that.
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(link().Port.LineEcho(), Tcomm::Echo::No);
}

// An echo that comes back garbled teaches nothing of the line. Behind an
// adapter whose read echoes all come back one byte wrong, the replies behind
// them are taken and the line's echo stays unknown, so a write to an
// inverter that has gone is not taken as done on its echo, and that echo
// neither ends the failure streak nor brings the stale display back; a
// write the inverter refuses is refused.
TEST_F(SerialExchange, AGarbledEchoTeachesNothingOfTheLine) {
  for (const Adapter& adapter : {Adapter::EchoOnly(), Adapter::Ftdi(true)}) {
    SCOPED_TRACE(adapter.latencyMs ? "FTDI packets" : "bytes at once");
    sim.SetAdapter(GarblingReadEchoes(adapter));
    sim.AddSlave(1);
    sim.SetHoldingBlock(1, 1, {42, 43, 44, 45, 46, 47});
    sim.SetRefused(1, 900);
    ASSERT_TRUE(Reopen());
    for (const int16_t count : {6, 1, 1}) {
      ASSERT_EQ(link().Request(1, count, 3), 0);
      EXPECT_EQ(link().ReplyValid, 1) << count;
      EXPECT_EQ(link().Reply[4], 42) << count;
    }
    EXPECT_EQ(link().Port.LineEcho(), Tcomm::Echo::Unknown);

    sim.RemoveSlave(1);
    ValueLabel* stale = AddLabel("??", clRed);
    form.SetStatus(0, QString());
    link().FailStreak = 12;
    ASSERT_EQ(link().Request(802, 5, 6), 0);
    EXPECT_FALSE(link().ReplyValid == 1 && link().Reply[1] == 6) << ReplyHex(link()).toStdString();
    EXPECT_EQ(link().FailStreak, 13) << Counters().toStdString();
    EXPECT_EQ(stale->fontColor(), clRed);
    EXPECT_EQ(form.StatusText(0), QString());
    delete stale;

    sim.AddSlave(1);
    sim.SetRefused(1, 900);
    ASSERT_EQ(link().Request(900, 1, 6), 0);
    EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 86 03"))));
    EXPECT_EQ(sim.Holding(1, 900), 0);
  }
}

// On a line known to echo, the first bytes of the request's length are the
// echo's place, even when they come back garbled: the sound reply behind
// them is taken, nothing is counted as an error, and the line is still
// known to echo.
TEST_F(SerialExchange, OnALineThatEchoesAGarbledEchoIsReadPast) {
  for (const Adapter& adapter : {Adapter::EchoOnly(), Adapter::Ftdi(true), Adapter::Pieces(true)}) {
    SCOPED_TRACE(adapter.latencyMs ? "FTDI packets" : adapter.maxPiece ? "pieces" : "bytes at once");
    sim.SetAdapter(adapter);
    ASSERT_TRUE(Reopen());
    ASSERT_EQ(link().Request(1, 1, 3), 0);
    ASSERT_EQ(link().Port.LineEcho(), Tcomm::Echo::Yes);
    sim.SetAdapter(GarblingReadEchoes(adapter));
    const QString before = Counters();
    for (const int16_t count : {1, 6}) {
      ASSERT_EQ(link().Request(1, count, 3), 0);
      EXPECT_EQ(link().ReplyValid, 1) << count;
      EXPECT_EQ(link().Reply[4], 42) << count;
    }
    EXPECT_EQ(link().CrcErrors + link().NoReplyCount, 0) << Counters().toStdString() << " before: " << before.toStdString();
    EXPECT_EQ(link().Port.LineEcho(), Tcomm::Echo::Yes);
  }
}

// Bytes read before a request went out cannot answer it, nor be part of its
// reply: an older reply of the same form (zeros) whose first bytes came
// behind a reply, and whose rest comes after the next request, is no answer
// to that request.
TEST_F(SerialExchange, AFrameBegunBeforeTheRequestIsNotItsReply) {
  const QByteArray old = sim::WithCrc(sim::Hex("01 03 02 00 00"));
  const QString own = sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A")));
  sim.QueueFault(ReplyFault::Repeat(0, old.left(3)));
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(ReplyHex(link()), own);
  sim.QueueFault(ReplyFault::Ahead(10, old.mid(3)));
  ASSERT_EQ(link().Request(1, 1, 3), 0);
  EXPECT_EQ(ReplyHex(link()), own);
  EXPECT_EQ(link().ReplyValid, 1);
}

// A device that sends every reply twice, behind an adapter that hands bytes
// over in pieces of 1 to 8 bytes further apart than the line's quiet time.
// Once the adapter has shown how long it holds a frame's bytes back, the
// copy of one read's reply, coming in pieces before or across the next
// request, never answers that request, wherever the pieces are cut; behind
// an adapter that echoes, a copy held back ahead of the echo does not make
// the line pass for one that does not echo.
TEST_F(SerialExchange, ACopyInPiecesAcrossTheNextRequestIsNotItsReply) {
  sim.SetHolding(1, 2, 7);
  const struct {
    int gapMs;
    bool echo;
  } cases[] = {{35, false}, {45, false}, {60, false}, {45, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gapMs << " ms" << (c.echo ? ", echo" : ""));
    Adapter pieces = Adapter::Pieces(c.echo);
    pieces.pieceGapMs = c.gapMs;
    sim.ClearFaults();
    sim.SetAdapter(pieces);
    ASSERT_TRUE(Reopen());
    // A 17-byte reply, in at least three pieces.
    ASSERT_EQ(link().Request(1, 6, 3), 0);
    ASSERT_EQ(link().ReplyValid, 1);
    sim.SetStandingFault(ReplyFault::Repeat(0));
    int taken = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(seed);
      pieces.seed = seed;
      sim.SetAdapter(pieces);
      for (const uint16_t reg : {1, 2}) {
        ASSERT_EQ(link().Request(reg, 1, 3), 0);
        if (link().ReplyValid != 1) continue;
        EXPECT_EQ(link().Reply[4], reg == 1 ? 42 : 7) << reg;
        ++taken;
      }
    }
    EXPECT_GE(taken, 8);
    if (c.echo) EXPECT_EQ(link().Port.LineEcho(), Tcomm::Echo::Yes);
  }
}

// One echo lost behind an adapter that echoes: the read whose echo it was is
// answered once nothing more comes, and the line is still known to echo, so
// the single write after it is done only on an answer behind its own echo.
// Refused, or unanswered by an inverter that has gone, it is not done; a
// later write with its echo and its answer is. On a port just opened, the
// read that goes ahead of a write losing its echo does not make the line
// pass for one that does not echo either.
TEST_F(SerialExchange, ALostEchoLetsNoWritesEchoPassForItsAnswer) {
  const struct {
    const char* what;
    bool known;  // the line has shown its echo before the echo is lost
    bool gone;   // the inverter is gone when the write goes out
  } cases[] = {
      {"refused on a line known to echo", true, false},
      {"unanswered on a line known to echo", true, true},
      {"refused on a port just opened", false, false},
  };
  for (const Adapter& adapter : {Adapter::EchoOnly(), Adapter::Ftdi(true)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (adapter.latencyMs ? ", FTDI packets" : ", bytes at once"));
      sim.ClearFaults();
      sim.AddSlave(1);
      sim.SetHolding(1, 1, 42);
      sim.SetRefused(1, 900);
      sim.SetAdapter(adapter);
      ASSERT_TRUE(Reopen());
      if (c.known) {
        ASSERT_EQ(link().Request(1, 1, 3), 0);
        ASSERT_EQ(link().Port.LineEcho(), Tcomm::Echo::Yes);
      }
      // The echo of the next frame the tool sends is lost: a read's.
      sim.SetAdapter(Adapter::LosingEchoes(adapter, [](int frame) { return frame == 0; }));
      if (c.known) {
        ASSERT_EQ(link().Request(1, 1, 3), 0);
        EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 03 02 00 2A"))));
        EXPECT_EQ(link().Port.LineEcho(), Tcomm::Echo::Yes);
      }
      if (c.gone) sim.RemoveSlave(1);
      ASSERT_EQ(link().Request(900, 1, 6), 0);
      EXPECT_FALSE(link().ReplyValid == 1 && link().Reply[1] == 6) << ReplyHex(link()).toStdString();
      EXPECT_EQ(ReplyHex(link()), c.gone ? QString() : sim::HexText(sim::WithCrc(sim::Hex("01 86 03"))));
      EXPECT_EQ(link().Port.LineEcho(), Tcomm::Echo::Yes);

      if (c.gone) {
        sim.AddSlave(1);
        sim.SetRefused(1, 900);
      }
      ASSERT_EQ(link().Request(802, 5, 6), 0);
      EXPECT_EQ(ReplyHex(link()), sim::HexText(sim::WithCrc(sim::Hex("01 06 03 21 00 05"))));
      EXPECT_EQ(link().ReplyValid, 1);
      EXPECT_EQ(sim.Holding(1, 802), 5);
    }
  }
}

// On a line known to echo, noise comes ahead of a single write's echo and
// the inverter has gone: the write's copy behind the noise is its echo, not
// its answer. The same behind an adapter that hands bytes over in pieces 45
// ms apart when the noise followed the read before the write, wherever the
// pieces are cut.
TEST_F(SerialExchange, ACopyBehindNoiseIsTheWritesEcho) {
  const QByteArray noise = sim::Hex("55 AA 13 37 00 FF 42 99 C3 3C 5A A5");
  Adapter slow = Adapter::Pieces(true);
  slow.pieceGapMs = 45;
  const struct {
    const char* what;
    Adapter adapter;
    bool aheadOfEcho;  // else behind the read's reply
    uint32_t seeds;
  } cases[] = {
      {"noise ahead of the echo", Adapter::EchoOnly(), true, 1},
      {"noise ahead of the echo, FTDI packets", Adapter::Ftdi(true), true, 1},
      {"noise behind the read before, pieces 45 ms apart", slow, false, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Adapter adapter = c.adapter;
    sim.ClearFaults();
    sim.AddSlave(1);
    sim.SetHolding(1, 1, 42);
    sim.SetAdapter(adapter);
    ASSERT_TRUE(Reopen());
    ASSERT_EQ(link().Request(1, 6, 3), 0);  // in pieces, its reply shows the adapter's hold
    ASSERT_EQ(link().Port.LineEcho(), Tcomm::Echo::Yes);
    if (c.aheadOfEcho)
      adapter.echoAs = [noise](const QByteArray& sent) { return sim::At(sent, 1) == 6 ? noise + sent : sent; };
    for (uint32_t seed = 1; seed <= c.seeds; ++seed) {
      SCOPED_TRACE(seed);
      adapter.seed = seed;
      sim.SetAdapter(adapter);
      if (!c.aheadOfEcho) {
        sim.AddSlave(1);
        sim.SetHolding(1, 1, 42);
        sim.QueueFault(ReplyFault::Repeat(0, noise));
        ASSERT_EQ(link().Request(1, 1, 3), 0);
        ASSERT_EQ(link().Reply[4], 42);
      }
      sim.RemoveSlave(1);
      ASSERT_EQ(link().Request(802, 5, 6), 0);
      EXPECT_NE(link().ReplyValid, 1) << ReplyHex(link()).toStdString();
      EXPECT_EQ(link().Port.LineEcho(), Tcomm::Echo::Yes);
    }
  }
}

// A port just opened behind an adapter that echoes, whose echoes all come
// back, or whose first echoes are lost (the first three, with three reads
// or nothing polled before the write), or that loses the echo of every
// read: replies with nothing before
// them show nothing of the line, so a single write's lone copy passes for
// its answer only where no answer could still come behind it and the
// inverter had just answered. Refused, the write is refused; answered, it
// is done; to an inverter that has gone, it is not done, its echo alone;
// nor where the inverter answers another master's read in its place. The
// same with a logger's read of the inverter, and the inverter's answer to
// it, heard with the write's answer and the read's ahead of it: behind
// them, between each request and its answer, or ahead of the write's echo
// (in the same read, or in later FTDI packets). They change none of this.
void SerialExchange::WriteBehindLostEchoes(Logger logger) {
  const bool logging = logger != Logger::None;
  const QByteArray write = sim::Hex("01 06 03 21 00 05");
  const QString copy = sim::HexText(sim::WithCrc(write));
  const QString refusal = sim::HexText(sim::WithCrc(sim::Hex("01 86 03")));
  const QByteArray readAnswer = sim::WithCrc(sim::Hex("01 03 02 00 2A"));
  const QByteArray loggerAnswer = sim::WithCrc(sim::Bytes({1, 3, 20}) + QByteArray(20, '\0'));
  const struct {
    const char* what;
    int polls;  // reads of the inverter before the write
    std::function<Adapter(Adapter)> losing;
  } lines[] = {
      {"no echo lost", 0, [](Adapter a) { return a; }},
      {"the first three echoes lost, three reads first", 3,
       [](Adapter a) { return Adapter::LosingEchoes(a, [](int frame) { return frame < 3; }); }},
      {"the first three echoes lost, nothing polled", 0,
       [](Adapter a) { return Adapter::LosingEchoes(a, [](int frame) { return frame < 3; }); }},
      {"every read's echo lost", 3,
       [](Adapter a) {
         a.echoAs = [](const QByteArray& sent) { return sim::At(sent, 1) == 3 ? QByteArray() : sent; };
         return a;
       }},
  };
  enum class Outcome { Refused, Answered, Gone, AnswersAnother };
  // Without a logger, each adapter once.
  std::vector<sim::LoggerLine> placed = sim::LoggerLines(true);
  std::set<int> adapters;
  std::erase_if(placed, [&](const sim::LoggerLine& l) {
    if (logger == Logger::None) return !adapters.insert(l.adapter.latencyMs).second;
    return (l.logger.order == ReplyFault::Order::Behind) != (logger == Logger::Behind);
  });
  for (const sim::LoggerLine& behind : placed) {
    const Adapter& adapter = behind.adapter;
    for (const auto& line : lines) {
      for (const Outcome outcome : {Outcome::Refused, Outcome::Answered, Outcome::Gone, Outcome::AnswersAnother}) {
        SCOPED_TRACE(testing::Message() << line.what << ", " << behind.what << ", outcome " << int(outcome)
                                        << (logging ? ", " : "") << (logging ? behind.logger.what : ""));
        // What the case before put on the line behind its answer goes out
        // first (the line's time passes at once).
        SleepLineMs(500);
        sim.RemoveSlave(1);
        sim.AddSlave(1);
        sim.SetHolding(1, 1, 42);
        if (outcome == Outcome::Refused) sim.SetRefused(1, 802);
        sim.SetAdapter(line.losing(adapter));
        ASSERT_TRUE(Reopen());
        for (int k = 0; k < line.polls; ++k) {
          ASSERT_EQ(link().Request(1, 1, 3), 0);
          ASSERT_EQ(link().ReplyValid, 1);
        }
        if (outcome == Outcome::Gone) sim.RemoveSlave(1);
        sim.ClearFaults();
        if (logging) sim::PlaceLogger(sim, write, behind);
        if (outcome == Outcome::AnswersAnother)
          sim.SetRequestFault(write, ReplyFault::Garbage(logging ? readAnswer + sim::LoggerRead() + loggerAnswer
                                                                 : readAnswer));
        ASSERT_EQ(link().Request(802, 5, 6), 0);
        const bool done = link().ReplyValid == 1 && link().Reply[1] == 6;
        EXPECT_EQ(done, outcome == Outcome::Answered) << ReplyHex(link()).toStdString();
        if (outcome != Outcome::AnswersAnother)
          EXPECT_EQ(ReplyHex(link()), outcome == Outcome::Answered ? copy
                                      : outcome == Outcome::Refused ? refusal
                                                                    : QString());
        if (outcome == Outcome::Refused || outcome == Outcome::Answered)
          EXPECT_EQ(sim.Holding(1, 802), outcome == Outcome::Answered ? 5 : 0);
      }
    }
  }
}

TEST_F(SerialExchange, AWriteBehindLostFirstEchoesIsDoneOnlyOnItsAnswer) { WriteBehindLostEchoes(Logger::None); }

TEST_F(SerialExchange, AWriteBehindLostFirstEchoesWithALoggerBehindItIsDoneOnlyOnItsAnswer) {
  WriteBehindLostEchoes(Logger::Behind);
}

TEST_F(SerialExchange, AWriteBehindLostFirstEchoesWithALoggerAskingBeforeItsAnswerIsDoneOnlyOnItsAnswer) {
  WriteBehindLostEchoes(Logger::Between);
}

// A port just opened behind an adapter that does not echo, and a logger
// reading the same inverter: its request and the inverter's answer come
// with each single write's copy and with the answer to the read ahead of
// it, in the same read or in later pieces: right behind the copy, between
// the write and its copy, or between the read and its answer, which then
// comes behind the logger's (of another length); in FTDI packets, behind
// the copy until its wait has run out. A request of another master says
// nothing against the copy on its own, nor does the inverter's answer to
// it, and the read's answer is told by its length: each write is done as
// the inverter took it, and three show that the line does not echo. An
// answer of the inverter with no request heard for it still fails the
// write: it may have answered a request the tool did not hear in the
// write's place. The same from an inverter that answers 100 ms late.
TEST_F(SerialExchange, ALoggerBehindAWritesLoneCopyLeavesItDone) {
  const struct {
    const char* what;
    Adapter adapter;
    int slowMs = 0;
  } adapters[] = {
      {"bytes at once", {}},
      {"FTDI packets", Adapter::Ftdi()},
      {"pieces of 1 to 8 bytes", Adapter::Pieces()},
      {"an inverter answering 100 ms late, FTDI packets", Adapter::Ftdi(), 100},
  };
  const auto writeOf = [](int reg, int value) {
    return sim::Bytes({1, 6, (reg - 1) >> 8, (reg - 1) & 0xFF, value >> 8, value & 0xFF});
  };
  int run = 0;
  for (const auto& a : adapters) {
    for (const sim::LoggerLine& placed : sim::LoggerLines()) {
      SCOPED_TRACE(std::string(a.what) + ", " + placed.logger.what +
                   (placed.readAhead ? std::string(", ") + placed.readAhead->what : std::string()));
      ++run;
      sim.ClearFaults();
      if (a.slowMs) sim.SetStandingFault(ReplyFault::Delay(a.slowMs));
      sim.SetAdapter(a.adapter);
      ASSERT_TRUE(Reopen());
      for (int k = 0; k < Tcomm::kNoEchoCopies; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(link().Port.LineEcho(), Tcomm::Echo::Unknown);
        const int reg = 802 + k, value = 100 * run + k;
        sim::PlaceLogger(sim, writeOf(reg, value), placed, a.slowMs);
        ASSERT_EQ(link().Request(uint16_t(reg), int16_t(value), 6), 0);
        EXPECT_TRUE(link().ReplyValid == 1 && link().Reply[1] == 6) << ReplyHex(link()).toStdString();
        EXPECT_EQ(sim.Holding(1, reg), value);
      }
      EXPECT_EQ(link().Port.LineEcho(), Tcomm::Echo::No);
    }
  }

  sim.ClearFaults();
  sim.SetAdapter({});
  ASSERT_TRUE(Reopen());
  const QByteArray loggerAnswer = sim::WithCrc(sim::Bytes({1, 3, 20}) + QByteArray(20, '\0'));
  sim.SetRequestFault(writeOf(802, 9), ReplyFault::Garbage(sim::WithCrc(writeOf(802, 9)) + loggerAnswer));
  ASSERT_EQ(link().Request(802, 9, 6), 0);
  EXPECT_FALSE(link().ReplyValid == 1 && link().Reply[1] == 6) << ReplyHex(link()).toStdString();
}

// A write tried again after its first try raised: that try used up what the
// read ahead of it showed, so on a port whose echo is not known the
// inverter is read again first, and the write is done on its copy alone as
// the inverter took it. On a line known to echo it goes again alone.
TEST_F(SerialExchange, AWriteTriedAgainAfterARaisedTryIsDoneOnItsAnswer) {
  // The window's log raises once, at the write's answer.
  struct RaisingLog : FakeLinkUi {
    bool raised = false;
    void Trace(const QString& line) override {
      FakeLinkUi::Trace(line);
      if (!raised && line.startsWith("Rx:8: 01 06")) {
        raised = true;
        throw std::runtime_error("the log failed");
      }
    }
  };
  const QString read = sim::HexText(sim::WithCrc(sim::Hex("01 03 03 21 00 01")));
  const QString write = sim::HexText(sim::WithCrc(sim::Hex("01 06 03 21 00 05")));
  for (const bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "a line known to echo" : "a port just opened, no echo");
    sim.SetAdapter(echo ? Adapter::EchoOnly() : Adapter{});
    ASSERT_TRUE(Reopen());
    if (echo) {
      ASSERT_EQ(link().Request(1, 1, 3), 0);
      ASSERT_EQ(link().Port.LineEcho(), Tcomm::Echo::Yes);
    }
    sim.ClearFrames();
    sim.SetHolding(1, 802, 0);
    RaisingLog log;
    ASSERT_EQ(link().Request(802, 5, 6), 0);
    EXPECT_TRUE(log.raised);
    EXPECT_TRUE(link().ReplyValid == 1 && link().Reply[1] == 6) << ReplyHex(link()).toStdString();
    EXPECT_EQ(sim.Holding(1, 802), 5);
    EXPECT_EQ(SentFrames(), echo ? (QStringList{write, write}) : (QStringList{read, write, read, write}));
  }
}

// Another master writes register 802 := 7 of the polled inverter, and its
// frame is heard between the tool's write of 802 := 5 and the inverter's
// refusal: that frame names another write, so it is no answer to the
// tool's, and what follows answers that master. The write is not done, on a
// line known not to echo, on a port just opened, behind an echo, and where
// the write's echo was lost (the other frame in the echo's place). A
// multiple write whose answer names another start is not done either.
TEST_F(SerialExchange, AnotherMastersWriteIsNoAnswerToTheTools) {
  const QByteArray write = sim::Hex("01 06 03 21 00 05");
  const QByteArray otherWrite = sim::WithCrc(sim::Hex("01 06 03 21 00 07"));
  const struct {
    const char* what;
    Adapter adapter;
    bool known;      // the line has shown what it echoes
    bool lostEcho;   // the echo of the write is lost
  } cases[] = {
      {"a line known not to echo", {}, true, false},
      {"a port just opened, no echo", {}, false, false},
      {"behind an echo", Adapter::EchoOnly(), true, false},
      {"behind an echo in FTDI packets", Adapter::Ftdi(true), true, false},
      {"behind an echo, the write's echo lost", Adapter::EchoOnly(), true, true},
      {"behind an echo, the write's echo lost, FTDI packets", Adapter::Ftdi(true), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.ClearFaults();
    sim.RemoveSlave(1);
    sim.AddSlave(1);
    sim.SetRefused(1, 802);
    sim.SetAdapter(c.adapter);
    ASSERT_TRUE(Reopen());
    if (c.known && !c.adapter.echo) KnownNotToEcho(link().Port);
    if (c.known && c.adapter.echo) {
      ASSERT_EQ(link().Request(1, 1, 3), 0);
      ASSERT_EQ(link().Port.LineEcho(), Tcomm::Echo::Yes);
    }
    if (c.lostEcho)
      sim.SetAdapter(Adapter::LosingEchoes(c.adapter, [](int frame) { return frame == 0; }));
    sim.SetRequestFault(write, ReplyFault::Ahead(5, otherWrite));
    ASSERT_EQ(link().Request(802, 5, 6), 0);
    EXPECT_FALSE(link().ReplyValid == 1 && link().Reply[1] == 6) << ReplyHex(link()).toStdString();
    EXPECT_EQ(sim.Holding(1, 802), 0);
  }

  // Function 16: an answer that names another start is no answer.
  sim.ClearFaults();
  sim.SetAdapter({});
  ASSERT_TRUE(Reopen());
  sim.RemoveSlave(1);
  sim.AddSlave(1);
  sim.QueueFault(ReplyFault::Garbage(sim::WithCrc(sim::Hex("01 10 03 22 00 02"))));
  ASSERT_EQ(link().WriteRegister32(802, 0x00010002), 0);
  EXPECT_NE(link().ReplyValid, 1) << ReplyHex(link()).toStdString();
  sim.QueueFault(ReplyFault::Garbage(sim::WithCrc(sim::Hex("01 10 03 21 00 02"))));
  ASSERT_EQ(link().WriteRegister32(802, 0x00010002), 0);
  EXPECT_EQ(link().ReplyValid, 1) << ReplyHex(link()).toStdString();
}

TEST(SerialOverflow, FloodOfBytesFailsTheExchangeWithoutOverrun) {
  FakeDialogs dialogs;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int size = 1 << 20;
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  auto m = std::make_unique<Modbus>();
  m->Port.AttachDescriptor(sv[0]);
  m->LinkMode = LinkSerial;
  m->SlaveId = 1;
  std::thread device([fd = sv[1]] {
    char request[8];
    if (read(fd, request, sizeof request) != 8) return;
    std::vector<char> flood(12000, '\x33');
    (void)!write(fd, flood.data(), flood.size());
  });
  // A read whose reply could never fit: the flood arrives while it waits.
  EXPECT_EQ(m->Request(1, 0x7FFF, 3), 1);
  device.join();
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(dialogs.messages[0].startsWith("Rx Size > Buffer ")) << qPrintable(dialogs.messages[0]);
  EXPECT_GE(dialogs.messages[0].mid(17).toInt(), 8191);
  EXPECT_LT(m->Port.RxCount, Tcomm::kRxSize);
  m->Port.Close();
  close(sv[1]);
}

// A flood that arrives in pieces, none of them beyond the receive limit on
// its own: the exchange keeps what the reply can be long and fails its check,
// and polling goes on (no message, no failure of the link).
TEST(SerialOverflow, FloodInPiecesIsBoundByTheReplyLength) {
  FakeDialogs dialogs;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int size = 1 << 20;
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  auto m = std::make_unique<Modbus>();
  m->Port.AttachDescriptor(sv[0]);
  m->LinkMode = LinkSerial;
  m->SlaveId = 1;
  std::thread device([fd = sv[1]] {
    char request[8];
    if (read(fd, request, sizeof request) != 8) return;
    (void)!write(fd, "\x01\x03\x02", 3);
    // The rest only once the tool has taken the first piece: 3 + 8,188 bytes
    // in all, 8,191 gathered.
    int unread = 1;
    for (int i = 0; i < 5000 && unread > 0; ++i) {
      if (ioctl(fd, SIOCOUTQ, &unread) != 0) break;
      if (unread > 0) usleep(1000);
    }
    std::vector<char> flood(8188, '\x33');
    (void)!write(fd, flood.data(), flood.size());
  });
  EXPECT_EQ(m->Request(1, 1, 3), 0);
  device.join();
  EXPECT_TRUE(dialogs.messages.isEmpty()) << qPrintable(dialogs.messages.join('|'));
  EXPECT_EQ(m->RxLength, 7);
  EXPECT_EQ(m->Reply[2], 2);
  EXPECT_EQ(m->Reply[3], 0x33);
  EXPECT_EQ(m->ReplyValid, 0);
  EXPECT_EQ(m->CrcErrors, 1);
  m->Port.Close();
  close(sv[1]);
}
