// The energy history moved from one simulated inverter to another through
// the windowed history registers, and a transfer that loses a reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QLabel>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <memory>

#include "app/LogViews.h"
#include "app/main.h"
#include "link/CommandCodes.h"
#include "link/EnergyHistory.h"
#include "link/Executor.h"
#include "link/Modbus.h"
#include "sim/SimEnergyHistory.h"
#include "sim/SimInverter.h"
#include "support/FakeDialogs.h"
#include "support/FakeLinkUi.h"
#include "support/LoggerBehind.h"
#include "support/NetFixture.h"
#include "support/PollFixture.h"
#include "support/QtPrinters.h"

namespace {

struct RegWrite {
  int reg;
  int value;
};

// The function-6 writes among the frames, as (register number, value).
std::vector<RegWrite> WritesOf(const std::vector<sim::SimFrame>& frames, int id) {
  std::vector<RegWrite> out;
  for (const auto& f : frames) {
    const auto* b = reinterpret_cast<const uint8_t*>(f.bytes.constData());
    if (f.bytes.size() == 8 && b[0] == id && b[1] == 6) out.push_back({(b[2] << 8 | b[3]) + 1, b[4] << 8 | b[5]});
  }
  return out;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history = &sim::AddEnergyHistory(bus);
    bus.AddSlave(1);
    bus.AddSlave(2);
    link = std::make_unique<Modbus>();
    ASSERT_EQ(link->OpenSerial(bus.PortPath()), 0);
    KnownNotToEcho(link->Port);
    link->SetBaudIndex(1);
    SetEnergyProgressSink([this](const QString& t) { progress << t; });
  }
  void TearDown() override { SetEnergyProgressSink({}); }

  FakeDialogs dialogs;
  FakeLinkUi ui;
  sim::SimInverter bus;
  sim::EnergyHistoryProtocol* history = nullptr;
  std::unique_ptr<Modbus> link;
  QStringList progress;
};

}  // namespace

TEST_F(HistoryTest, AMissingReplyStopsTheReadAndNothingUnreadIsKept) {
  history->SetDays(1, std::vector<uint16_t>(732, 5));
  link->SlaveId = 1;
  for (int i = 0; i < 732; ++i) link->DayEnergy[i] = 77;
  // The third window read (after two reads and two window moves) goes unanswered.
  for (int i = 0; i < 5; ++i) bus.QueueFault({});
  bus.QueueFault(sim::ReplyFault::Silent());
  EXPECT_EQ(link->ReadDayHistory(), kHistoryNoReply);
  EXPECT_EQ(bus.Frames().size(), 6u);  // nothing after the missing reply
  EXPECT_EQ(link->DayEnergy[127], 5);
  EXPECT_EQ(link->DayEnergy[128], 77);  // the unanswered window was not stored

  // A reply of the wrong length (one word short) is no reply either.
  bus.ClearFrames();
  bus.QueueFault({});
  bus.QueueFault(sim::ReplyFault::Short());
  EXPECT_EQ(link->ReadDayHistory(), kHistoryNoReply);
  EXPECT_EQ(bus.Frames().size(), 2u);
}

TEST_F(HistoryTest, AnUnconfirmedWriteStopsTheWriteAndALinkFailureIsOne) {
  link->SlaveId = 2;
  bus.QueueFault({});
  bus.QueueFault({});
  bus.QueueFault(sim::ReplyFault::BadCrc());
  EXPECT_EQ(link->WriteDayHistory(), kHistoryNoReply);
  EXPECT_EQ(bus.Frames().size(), 3u);

  link->Port.Close();
  EXPECT_EQ(link->WriteMonthHistory(), 1);
  EXPECT_EQ(link->ReadMonthHistory(), 1);
}

// ---------------------------------------------------------------------------
// The Energy Clone panel: read from one inverter, pick another, write.

namespace {

struct CloneWindow : ::testing::Test {
  polltest::LinkedWindow t;
  TForm_Main& w = t.w;
  sim::EnergyHistoryProtocol* history = &sim::AddEnergyHistory(t.sim);

  void SetUp() override { t.sim.AddSlave(2); }
  QPushButton* Read() { return w.Ctl<QPushButton>("Btn_ReadEnergy"); }
  QPushButton* Write() { return w.Ctl<QPushButton>("Btn_WriteEnergy"); }
  QString Progress() { return w.Ctl<QLabel>("Label_EnergyDsp")->text(); }
};

}  // namespace

TEST_F(CloneWindow, HistoryMovesFromOneInverterToAnother) {
  std::vector<uint16_t> days(732), months(240);
  for (int i = 0; i < 732; ++i) days[i] = static_cast<uint16_t>(1000 + 7 * i);
  for (int i = 0; i < 240; ++i) months[i] = static_cast<uint16_t>(0xF000 + i);
  history->SetDays(1, days);
  history->SetMonths(1, months);
  const uint16_t totals[4] = {0x0001, 0x2345, 0x0006, 0x7890};
  for (int k = 0; k < 4; ++k) t.sim.SetInput(1, 1076 + k, totals[k]);
  for (int k = 0; k < 7; ++k) t.sim.SetHolding(1, 0x6100 + k, static_cast<uint16_t>(0x4100 + k));
  EXPECT_TRUE(Read()->isEnabled());
  EXPECT_FALSE(Write()->isEnabled());  // nothing read yet

  Read()->click();
  EXPECT_EQ(w.Link.CmdCode, 410);
  EXPECT_FALSE(Read()->isEnabled());
  EXPECT_FALSE(Write()->isEnabled());
  ASSERT_EQ(w.ExecutePendingCommand(), 0);
  EXPECT_TRUE(Read()->isEnabled());
  EXPECT_TRUE(Write()->isEnabled());
  EXPECT_EQ(Progress(), "Month: 119");
  for (int i = 0; i < 732; ++i) ASSERT_EQ(w.Link.DayEnergy[i], days[i]) << i;
  for (int i = 0; i < 240; ++i) ASSERT_EQ(w.Link.MonthEnergy[i], months[i]) << i;

  // 12 day windows at 0, 32, ..., 352 and 5 month windows at 0, 24, ..., 96;
  // then both windows back at today, so the views show the newest days and
  // months again.
  const auto readFrames = t.sim.Frames();
  EXPECT_EQ(readFrames.size(), 38u);
  std::vector<int> dayWindows, monthWindows;
  for (const RegWrite& wr : WritesOf(readFrames, 1)) (wr.reg == 809 ? dayWindows : monthWindows).push_back(wr.value);
  EXPECT_EQ(dayWindows, (std::vector<int>{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 0}));
  EXPECT_EQ(monthWindows, (std::vector<int>{0, 24, 48, 72, 96, 0}));
  EXPECT_EQ(t.sim.Holding(1, 809), 0);
  EXPECT_EQ(t.sim.Holding(1, 810), 0);
  const QString log = w.EventLog()->toPlainText();
  EXPECT_TRUE(log.contains(QString("Day0: %1\n").arg(days[0])));
  EXPECT_TRUE(log.contains(QString("Day365: %1\n").arg(days[731])));
  EXPECT_TRUE(log.contains(QString("Month119: %1").arg(months[239])));

  // The user picks the other inverter and writes.
  t.sim.ClearFrames();
  w.Link.SlaveId = 2;
  Write()->click();
  EXPECT_EQ(w.Link.CmdCode, 411);
  EXPECT_FALSE(Read()->isEnabled());
  ASSERT_EQ(w.ExecutePendingCommand(), 0);
  EXPECT_TRUE(Read()->isEnabled());
  EXPECT_TRUE(Write()->isEnabled());
  EXPECT_EQ(Progress(), "Month: 119");
  EXPECT_EQ(history->Days(2), days);
  EXPECT_EQ(history->Months(2), months);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(t.sim.Holding(2, 0xACC0 + k), totals[k]);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(t.sim.Holding(2, 0x6100 + k), 0x4100 + k);

  // 758 + 247 single-register writes, the markers in their places, then
  // both windows back at today.
  const auto writes = WritesOf(t.sim.Frames(), 2);
  ASSERT_EQ(writes.size(), 1007u);
  EXPECT_EQ(writes[1005].reg, 809);
  EXPECT_EQ(writes[1005].value, 0);
  EXPECT_EQ(writes[1006].reg, 810);
  EXPECT_EQ(writes[1006].value, 0);
  EXPECT_EQ(t.sim.Holding(2, 809), 0);
  EXPECT_EQ(t.sim.Holding(2, 810), 0);
  std::vector<std::pair<size_t, int>> markers;
  for (size_t i = 0; i < writes.size(); ++i)
    if (writes[i].reg == 0x6059) markers.push_back({i, writes[i].value});
  const std::vector<std::pair<size_t, int>> expected = {
      {0, 0x1010}, {745, 0x1011}, {757, 0x55AA}, {758, 0x1012}, {1004, 0x1013}};
  EXPECT_EQ(markers, expected);
  EXPECT_TRUE(t.dialogs.messages.isEmpty());
}

// Behind an adapter that echoes and loses echoes, with every write the
// history needs refused: the write and the read each stop at the first
// refused write and say that they failed, no window's words are written,
// and nothing is kept from windows the inverter never moved to. The echoes
// are lost every second time on a line known to echo, or, on a port just
// opened for each transfer, the echo of every read.
TEST_F(CloneWindow, BehindLostEchoesRefusedWritesFailTheTransfer) {
  using Adapter = sim::SimInverter::Adapter;
  Adapter everySecond = Adapter::LosingEchoes(Adapter::EchoOnly(), [](int frame) { return frame % 2 == 0; });
  Adapter everyRead = Adapter::EchoOnly();
  everyRead.echoAs = [](const QByteArray& sent) { return sim::At(sent, 1) == 3 ? QByteArray() : sent; };
  const struct {
    const char* what;
    Adapter adapter;
    bool reopen;  // a port just opened for each transfer
  } lines[] = {
      {"every second echo lost on a line known to echo", everySecond, false},
      {"every read's echo lost on a port just opened", everyRead, true},
  };
  std::vector<uint16_t> days(732), months(240);
  for (int i = 0; i < 732; ++i) days[i] = static_cast<uint16_t>(1000 + i);
  for (int i = 0; i < 240; ++i) months[i] = static_cast<uint16_t>(3000 + i);
  for (const auto& line : lines) {
    SCOPED_TRACE(line.what);
    t.sim.RemoveSlave(1);
    t.sim.AddSlave(1);
    history->SetDays(1, days);
    history->SetMonths(1, months);
    t.sim.SetAdapter(Adapter::EchoOnly());
    w.Link.Port.Close();
    ASSERT_EQ(w.Link.OpenSerial(t.sim.PortPath()), 0);
    w.Link.SetBaudIndex(1);
    // A whole read first, so that the write can be clicked.
    Read()->click();
    ASSERT_EQ(w.ExecutePendingCommand(), 0);
    ASSERT_TRUE(Write()->isEnabled());
    ASSERT_EQ(w.Link.Port.LineEcho(), Tcomm::Echo::Yes);

    // What a read would take now differs from what the tool holds.
    history->SetDays(1, std::vector<uint16_t>(732, 9));
    history->SetMonths(1, std::vector<uint16_t>(240, 9));
    for (const int reg : {809, 810, 0x6059}) t.sim.SetRefused(1, reg);
    // A click on the transfer's button, on the line as the case has it.
    const auto click = [&](QPushButton* button) {
      t.sim.SetAdapter(line.adapter);
      if (line.reopen) {
        w.Link.Port.Close();
        ASSERT_EQ(w.Link.OpenSerial(t.sim.PortPath()), 0);
        w.Link.SetBaudIndex(1);
      }
      t.dialogs.messages.clear();
      t.sim.ClearFrames();
      button->click();
      ASSERT_EQ(w.ExecutePendingCommand(), 0);
    };
    click(Write());
    EXPECT_EQ(t.dialogs.messages, QStringList{"Write Energy Fail"});
    // The refused marker, then both windows set back (refused too).
    EXPECT_EQ(WritesOf(t.sim.Frames(), 1).size(), 3u);
    EXPECT_EQ(history->Days(1), std::vector<uint16_t>(732, 9));

    click(Read());
    EXPECT_EQ(t.dialogs.messages, QStringList{"Read Energy Fail"});
    // No window was read: the only reads are those ahead of writes.
    for (const sim::SimFrame& f : t.sim.Frames()) EXPECT_NE(sim::At(f.bytes, 1), 4) << sim::HexText(f.bytes).toStdString();
    for (int i = 0; i < 732; ++i) ASSERT_EQ(w.Link.DayEnergy[i], days[i]) << i;
    for (int i = 0; i < 240; ++i) ASSERT_EQ(w.Link.MonthEnergy[i], months[i]) << i;
    EXPECT_FALSE(Write()->isEnabled());  // a failed read is not written on
  }
}

// A port just opened behind an adapter that does not echo, and a logger
// reading ID 1: its request and the inverter's answer come with each of the
// history read's first window writes (the port's first three) and the reads
// ahead of them, in the same read or in later FTDI packets: behind the copy,
// between the write and its copy, between the read and its answer, or
// filling the copy's wait. Or the logger's request is heard between each of
// the read's requests and its answer (the window moves, the window reads,
// the totals), its answer after the tool's or before it. They say nothing
// against the writes, and each read's answer is told from the logger's by
// its length: the read is done and keeps what it read.
TEST_F(CloneWindow, ALoggerBehindTheWindowWritesOfAPortJustOpenedLeavesTheReadDone) {
  std::vector<uint16_t> days(732), months(240);
  for (int i = 0; i < 732; ++i) days[i] = static_cast<uint16_t>(2000 + i);
  for (int i = 0; i < 240; ++i) months[i] = static_cast<uint16_t>(4000 + i);
  history->SetDays(1, days);
  history->SetMonths(1, months);
  // The totals: four input words, seven holding words.
  const int totals[11] = {11, 12, 13, 14, 21, 22, 23, 24, 25, 26, 27};
  for (int k = 0; k < 4; ++k) t.sim.SetInput(1, 1076 + k, uint16_t(totals[k]));
  for (int k = 0; k < 7; ++k) t.sim.SetHolding(1, 0x6100 + k, uint16_t(totals[4 + k]));
  for (const sim::LoggerLine& c : sim::LoggerLines()) {
    // The logger at the first three writes, then, where it is heard between
    // a request and its answer, at every request in each of its two places.
    std::vector<const sim::LoggerBehind*> everyRequest{nullptr};
    if (c.readAhead) everyRequest.insert(everyRequest.end(), {&c.logger, &*c.readAhead});
    for (const sim::LoggerBehind* every : everyRequest) {
      SCOPED_TRACE(std::string(c.what) + ", " + (every ? every->what : c.logger.what) +
                   (every ? ", at every request" : ""));
      t.sim.ClearFaults();
      if (every) {
        t.sim.SetStandingFault(every->Fault());
      } else {
        // The first three window moves: the writes of a port whose echo is not known yet.
        for (const int window : {0, 32, 64}) sim::PlaceLogger(t.sim, sim::Bytes({1, 6, 0x03, 0x28, 0, window}), c);
      }
      t.sim.SetAdapter(c.adapter);
      w.Link.Port.Close();
      ASSERT_EQ(w.Link.OpenSerial(t.sim.PortPath()), 0);
      w.Link.SetBaudIndex(3);  // the windows' long answers in FTDI packets at the line's speed
      w.Link.SlaveId = 1;
      std::fill(std::begin(w.Link.DayEnergy), std::end(w.Link.DayEnergy), 0);
      std::fill(std::begin(w.Link.MonthEnergy), std::end(w.Link.MonthEnergy), 0);
      std::fill(std::begin(w.Link.EnergyTotals), std::end(w.Link.EnergyTotals), 0);
      t.dialogs.messages.clear();
      Read()->click();
      ASSERT_EQ(w.ExecutePendingCommand(), 0);
      EXPECT_TRUE(t.dialogs.messages.isEmpty()) << t.dialogs.messages.join('|').toStdString();
      EXPECT_TRUE(Write()->isEnabled());
      for (int i = 0; i < 732; ++i) ASSERT_EQ(w.Link.DayEnergy[i], days[i]) << i;
      for (int i = 0; i < 240; ++i) ASSERT_EQ(w.Link.MonthEnergy[i], months[i]) << i;
      for (int k = 0; k < 11; ++k) ASSERT_EQ(w.Link.EnergyTotals[k], totals[k]) << k;
    }
  }
}

TEST_F(CloneWindow, AMissingReplyStopsTheTransferWithAMessage) {
  history->SetDays(1, std::vector<uint16_t>(732, 9));
  t.sim.QueueFault({});
  t.sim.QueueFault({});
  t.sim.QueueFault({});
  t.sim.QueueFault(sim::ReplyFault::Silent());  // the second window's read
  t.sim.SetHolding(1, 810, 72);  // left over from an earlier transfer
  Read()->click();
  EXPECT_EQ(w.ExecutePendingCommand(), 0);  // the link is fine: polling goes on
  EXPECT_EQ(t.dialogs.messages, QStringList{"Read Energy Fail"});
  // Stopped at the missing reply; both windows are set back all the same.
  EXPECT_EQ(t.sim.Frames().size(), 6u);
  EXPECT_EQ(t.sim.Holding(1, 809), 0);
  EXPECT_EQ(t.sim.Holding(1, 810), 0);
  // Buttons back; a history read only in part cannot be written.
  EXPECT_TRUE(Read()->isEnabled());
  EXPECT_FALSE(Write()->isEnabled());
  t.sim.ClearFrames();
  t.dialogs.messages.clear();
  PostCommand(w, CmdWriteEnergy);  // as if posted before the read failed
  EXPECT_EQ(w.ExecutePendingCommand(), 0);
  EXPECT_TRUE(t.Frames().empty());
  EXPECT_EQ(t.dialogs.messages, QStringList{"Write Energy Fail"});

  // A link that fails ends polling; the buttons still come back.
  w.Link.Port.Close();
  t.dialogs.messages.clear();
  Read()->click();
  EXPECT_EQ(w.ExecutePendingCommand(), 1);
  EXPECT_EQ(t.dialogs.messages, QStringList{"Read Energy Fail"});
  EXPECT_TRUE(Read()->isEnabled());
  EXPECT_FALSE(Write()->isEnabled());
}

// The history write stopped by a missing reply sets both windows back too.
TEST_F(CloneWindow, AStoppedWriteSetsTheWindowsBack) {
  w.EnergyHistoryRead = true;
  w.Link.SlaveId = 2;
  t.sim.SetHolding(2, 810, 48);
  // 0x1010, 809 := 0, 64 words, then the window move to 32 goes unanswered.
  for (int i = 0; i < 66; ++i) t.sim.QueueFault({});
  t.sim.QueueFault(sim::ReplyFault::Silent());
  Write()->setEnabled(true);
  Write()->click();
  EXPECT_EQ(w.ExecutePendingCommand(), 0);
  EXPECT_EQ(t.dialogs.messages, QStringList{"Write Energy Fail"});
  const auto writes = WritesOf(t.sim.Frames(), 2);
  ASSERT_EQ(writes.size(), 69u);
  EXPECT_EQ(writes[66].reg, 809);
  EXPECT_EQ(writes[66].value, 32);
  EXPECT_EQ(t.sim.Holding(2, 809), 0);
  EXPECT_EQ(t.sim.Holding(2, 810), 0);
}

// A click disables both buttons until its command has run; a command that
// never reaches the executor's work gives them back as well.
TEST_F(CloneWindow, ButtonsComeBackWhenTheCommandIsDropped) {
  auto* ports = w.Ctl<QComboBox>("Combo_COM");
  struct Case {
    const char* how;
    bool historyRead;
    std::function<void()> drop;
    QStringList messages;
  };
  const Case cases[] = {
      {"refused by the write lock", false,
       [&] {
         w.WriteLock = 1;
         EXPECT_EQ(w.ExecutePendingCommand(), 0);
         w.WriteLock = 0;
       },
       {"Lock: Permission denied"}},
      {"overwritten by an editor's write", true, [&] { PostCommand(w, 6, 802, 5); }, {}},
      {"overwritten by the clock button", false,
       [&] {
         w.LinkOpen = true;  // a loop runs, as the click needs
         w.PollStop = 0;
         w.Image_SyncClockClick();
         w.LinkOpen = false;
         w.PollStop = 1;
       },
       {}},
      {"emptied by opening the link", true,
       [&] {
         nettest::ChooseProfile(w);
         w.Ctl<QRadioButton>("Radio_ComRS485")->setChecked(true);
         ports->clear();
         ports->addItem(t.home.dir.path() + "/no-such-port");
         ports->setCurrentIndex(0);
         w.OpenPortClick();
       },
       {"COM Can't Open: " + t.home.dir.path() + "/no-such-port: " + QString::fromLocal8Bit(std::strerror(ENOENT))}},
      {"emptied by a profile change", false,
       [&] {
         nettest::ChooseProfile(w);
         w.Combo_SelectModeChange();
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    w.EnergyHistoryRead = c.historyRead;
    Read()->setEnabled(true);
    Write()->setEnabled(c.historyRead);
    (c.historyRead ? Write() : Read())->click();
    ASSERT_EQ(w.Link.CmdCode, c.historyRead ? 411 : 410);
    ASSERT_FALSE(Read()->isEnabled());
    ASSERT_FALSE(Write()->isEnabled());
    t.dialogs.messages.clear();
    t.sim.ClearFrames();
    c.drop();
    EXPECT_NE(w.Link.CmdCode, c.historyRead ? 411 : 410);
    EXPECT_TRUE(Read()->isEnabled());
    EXPECT_EQ(Write()->isEnabled(), c.historyRead);
    if (!c.messages.isEmpty()) EXPECT_EQ(t.dialogs.messages, c.messages);
    EXPECT_TRUE(t.Frames().empty());
    if (!w.Link.Port.IsOpen()) t.Open();
    w.Link.CmdCode = 0;
  }
}
