// A reply held up past its time-out, as by a slow relay on the RS-485 bus,
// seen through the window: the profile picked from its list, the port chosen,
// Open clicked, and the simulated inverter answering on a pty.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/GroupPanel.h"
#include "app/main.h"
#include "platform/ImageBox.h"
#include "platform/ValueLabel.h"
#include "profiles/StarterFolder.h"
#include "sim/SimInverter.h"
#include "support/FakeDialogs.h"
#include "support/NetFixture.h"
#include "support/PollFixture.h"
#include "support/QtPrinters.h"
#include "support/UserInput.h"
#include "support/Wait.h"

namespace {

using Adapter = sim::SimInverter::Adapter;

struct LateReply : ::testing::Test {
  polltest::TempHome home;
  FakeDialogs dialogs;
  sim::SimInverter sim;
  std::unique_ptr<TForm_Main> w;
  // The profile's grid-code list names code 1 so that the slow-stage
  // defaults rule applies to this inverter.
  QByteArray countryList = "VDE\r\nCustomer\r\n";

  void SetUp() override {
    FillProgramFolder();
    Put("SuperUser/CountryList.KXL", countryList);
    // Inverter 1 at 9,600 bit/s, found in the previous run.
    Put("profile/PreviousSet.KXL", "[Language]\r\nSet=0\r\n\r\n[InvExist]\r\nID1=1\r\n");

    sim.AddSlave(1);
    sim.SetHolding(1, 797, 1);
    sim.SetHoldingBlock(1, 33552, {2530, 20, 2500, 1950, 150, 2000, 2600, 300, 2550, 1900, 250, 1980});
    sim.SetHoldingBlock(1, 48176, {2650, 5000, 2600, 1850, 6000, 1900});
    // The fast stage reads all zeros; the slow stage holds the inverter's own.
    sim.SetHoldingBlock(1, 33568, {0, 0, 0, 0, 0, 0});
    sim.SetHoldingBlock(1, 33610, {6200, 500, 6150, 4750, 500, 4800});

    w = std::make_unique<TForm_Main>();
    w->show();
    ASSERT_TRUE(input::Activate(w.get()));
    ASSERT_TRUE(input::ChooseInOpenList(w->Ctl<QComboBox>("Combo_SelectMode"), "SuperUser"));
    for (GroupPanel* p : w->findChildren<GroupPanel*>()) p->setHidden(true);
    for (const char* name : {"Group_Country", "Group_UacProtection", "Group_FreqProtection"})
      w->Panel(name)->setHidden(false);
    auto* ports = w->Ctl<QComboBox>("Combo_COM");
    ports->clear();
    ports->addItem(sim.PortPath());
    ports->setCurrentIndex(0);
  }

  void Put(const QString& relative, const QByteArray& bytes) {
    QFile f(home.dir.filePath(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QString Text(const char* name) { return w->Ctl<ValueLabel>(name)->text(); }
  int Reads(int reg, int count = 6) const {
    const QByteArray read = sim::WithCrc(sim::Bytes({1, 3, (reg - 1) >> 8, (reg - 1) & 0xFF, 0, count}));
    int n = 0;
    for (const sim::SimFrame& f : sim.Frames()) n += f.bytes == read;
    return n;
  }
  // After a late reply: no function-6 frame went out, the inverter keeps its
  // slow-stage settings, and no message was shown.
  void ExpectNothingWrittenOrSaid() const {
    for (const sim::SimFrame& f : sim.Frames()) EXPECT_NE(sim::At(f.bytes, 1), 6) << sim::HexText(f.bytes).toStdString();
    EXPECT_EQ(sim.Holding(1, 33610), 6200);
    EXPECT_EQ(sim.Holding(1, 33614), 500);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
  }
};

}  // namespace

// The fast stage's zeros, held up 0.6 s (the 17-byte reply's time-out is
// 0.3 s), would answer the slow stage's read of the same shape and make the
// defaults rule write over the inverter's settings. Neither happens: no
// function-6 frame goes out, the slow-stage labels never show the zeros, and
// polling goes on pass after pass.
TEST_F(LateReply, ADelayedZeroReplyWritesNothingAndShowsNowhere) {
  sim.SetRequestFault(sim::Hex("01 03 83 1F 00 06"), sim::ReplyFault::Delay(600));
  std::set<QString> shown;  // every text the slow-stage labels showed
  nettest::Every5ms(*w, [&] {
    for (const char* name : {"Label_FHighOFFSlow", "Label_FHighOFFSlowTime", "Label_FLowONSlow"})
      shown.insert(Text(name));
    if (Reads(33610) < 4) return false;
    w->Ctl<QPushButton>("ClosePort")->click();
    return true;
  });
  w->Ctl<QPushButton>("OpenPort")->click();

  ExpectNothingWrittenOrSaid();
  EXPECT_EQ(Text("Label_Country"), "Customer");
  EXPECT_EQ(Text("Label_FHighOFFSlow"), "62.00 Hz");
  EXPECT_EQ(Text("Label_FLowONSlow"), "48.00 Hz");
  for (const QString& text : {QString("0.00 Hz"), QString("0.00 Sec")}) EXPECT_EQ(shown.count(text), 0u) << text.toStdString();
  EXPECT_GE(Reads(33568), 4);
}

// The fault measured behind a relay that holds up frames and passes them on
// in turn: the reply to the voltage group's second slow stage (48176 x6,
// zeros) comes 1.75 s late, the fast frequency stage's (33568 x6, zeros)
// 1.1 s late, and the slow stage's own (33610 x6) after both. The 48176 zeros
// answer the slow stage's read of the same shape; the 33568 zeros would
// answer a confirming read of that shape too. The confirming read waits for
// a quiet line and has a length of its own, so no function-6 frame is sent,
// and polling goes on pass after pass. The slow-stage labels show what the
// confirming read brought, the inverter's own values, from the pass of the
// first confirming read on, and never the zeros.
TEST_F(LateReply, TwoLateZeroRepliesInARowWriteNoDefaultsAndShowWhatTheInverterHolds) {
  sim.SetHoldingBlock(1, 48176, {0, 0, 0, 0, 0, 0});
  sim.SetRequestFault(sim::Hex("01 03 BC 2F 00 06"), sim::ReplyFault::Late(1750));
  sim.SetRequestFault(sim::Hex("01 03 83 1F 00 06"), sim::ReplyFault::Late(1100));
  sim.SetRequestFault(sim::Hex("01 03 83 49 00 06"), sim::ReplyFault::Late(400));
  const char* slow[] = {"Label_FHighOFFSlow", "Label_FHighOFFSlowTime", "Label_FHighONSlow",
                        "Label_FLowOFFSlow",  "Label_FLowOFFSlowTime",  "Label_FLowONSlow"};
  const QString held[] = {"62.00 Hz", "5.00 Sec", "61.50 Hz", "47.50 Hz", "5.00 Sec", "48.00 Hz"};
  std::set<QString> zerosShown, laterShown;  // blue texts of the slow stage: ever zero, and in the later passes
  nettest::Every5ms(*w, [&] {
    const bool later = Reads(33552, 12) >= 2;  // the pass after the first one, which confirmed
    for (int i = 0; i < 6; ++i) {
      auto* label = w->Ctl<ValueLabel>(slow[i]);
      if (label->fontColor() != clBlue) continue;
      if (label->text().startsWith("0.00")) zerosShown.insert(QString(slow[i]) + " " + label->text());
      if (later && label->text() != held[i]) laterShown.insert(QString(slow[i]) + " " + label->text());
    }
    if (Reads(33610) < 3) return false;
    w->Ctl<QPushButton>("ClosePort")->click();
    return true;
  });
  w->Ctl<QPushButton>("OpenPort")->click();

  ExpectNothingWrittenOrSaid();
  EXPECT_TRUE(zerosShown.empty()) << QStringList(zerosShown.begin(), zerosShown.end()).join(" | ").toStdString();
  EXPECT_TRUE(laterShown.empty()) << QStringList(laterShown.begin(), laterShown.end()).join(" | ").toStdString();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Text(slow[i]), held[i]) << slow[i];
    EXPECT_EQ(w->Ctl<ValueLabel>(slow[i])->fontColor(), clBlue) << slow[i];
  }
}

// A slow but live inverter: every reply comes 170 ms after its request, just
// inside the shortest time-out. Its values are shown and nothing is written
// over them; once its frequency slow stage really reads unset, the defaults
// are written in the same pass, after the confirming read, in ascending order.
TEST_F(LateReply, ASlowButLiveInverterIsShownAndOnlyItsUnsetBlockWritten) {
  sim.SetStandingFault(sim::ReplyFault::Delay(170));
  // Whole passes: until the voltage block's read of the pass after them.
  const auto run = [&](int passes) {
    sim.ClearFrames();
    nettest::Every5ms(*w, [&] {
      if (Reads(33552, 12) <= passes) return false;
      w->Ctl<QPushButton>("ClosePort")->click();
      return true;
    });
    w->Ctl<QPushButton>("OpenPort")->click();
  };
  run(2);
  for (const sim::SimFrame& f : sim.Frames()) EXPECT_NE(sim::At(f.bytes, 1), 6) << sim::HexText(f.bytes).toStdString();
  EXPECT_EQ(Text("Label_FHighOFFSlow"), "62.00 Hz");
  EXPECT_EQ(Text("Label_ULowONSlow"), "198.0 V");
  EXPECT_EQ(w->Link.NoReplyCount, 0);

  sim.SetHoldingBlock(1, 33610, {0, 0, 0, 0, 0, 0});
  run(2);
  std::vector<QString> writes;
  for (const sim::SimFrame& f : sim.Frames())
    if (sim::At(f.bytes, 1) == 6) writes.push_back(sim::HexText(f.bytes.left(6)));
  EXPECT_EQ(writes, (std::vector<QString>{"01 06 83 49 19 64", "01 06 83 4A EA 60", "01 06 83 4B 19 64",
                                          "01 06 83 4C 11 94", "01 06 83 4D EA 60", "01 06 83 4E 11 94"}));
  EXPECT_EQ(Text("Label_FHighOFFSlow"), "65.00 Hz");
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
}

namespace {

// The tool on an RS-485 bus that another master (a plant's data logger)
// polls as well: inverter 2 answers that master's requests, and its frames
// reach the tool too. Inverter 1, the polled one, holds values of its own in
// every register the three views read. Code 0 of the grid-code list names a
// code the defaults rule applies to as well, so that zeros taken for the
// country read would leave the rule at work.
struct SharedBus : LateReply {
  SharedBus() { countryList = "Customer0\r\nCustomer\r\n"; }

  void SetUp() override {
    LateReply::SetUp();
    sim.AddSlave(2);
    sim.SetHolding(1, 48162, 1);
    sim.SetHolding(1, 48154, 48154);
    sim.SetHolding(1, 48163, 1);
    sim.SetHolding(1, 33821, 2);
    sim.SetHoldingBlock(1, 33568, {5150, 20, 5100, 4750, 20, 4800});
  }

  // Every value label of the three views with what inverter 1 holds.
  const std::vector<std::pair<const char*, QString>> kOwn = {
      {"Label_Country", "Customer"}, {"Label_LanguageSelect", "German"}, {"Label_ReclosureSet", "481.54 sec"},
      {"Label_InverterID", "1"}, {"Label_Baudrate", "9600"},
      {"Label_UHighOFF", "253.0 V"}, {"Label_UHighOFFTime", "0.20 Sec"}, {"Label_UHighON", "250.0 V"},
      {"Label_ULowOFF", "195.0 V"}, {"Label_ULowOFFTime", "1.50 Sec"}, {"Label_ULowON", "200.0 V"},
      {"Label_UHighOFFSlow", "260.0 V"}, {"Label_UHighOFFSlowTime", "3.00 Sec"}, {"Label_UHighONSlow", "255.0 V"},
      {"Label_ULowOFFSlow", "190.0 V"}, {"Label_ULowOFFSlowTime", "2.50 Sec"}, {"Label_ULowONSlow", "198.0 V"},
      {"Label_UHighOFFSlow2", "265.0 V"}, {"Label_UHighOFFSlowTime2", "50.00 Sec"}, {"Label_UHighONSlow2", "260.0 V"},
      {"Label_ULowOFFSlow2", "185.0 V"}, {"Label_ULowOFFSlowTime2", "60.00 Sec"}, {"Label_ULowONSlow2", "190.0 V"},
      {"Label_FHighOFF", "51.50 Hz"}, {"Label_FHighOFFTime", "0.20 Sec"}, {"Label_FHighON", "51.00 Hz"},
      {"Label_FLowOFF", "47.50 Hz"}, {"Label_FLowOFFTime", "0.20 Sec"}, {"Label_FLowON", "48.00 Hz"},
      {"Label_FHighOFFSlow", "62.00 Hz"}, {"Label_FHighOFFSlowTime", "5.00 Sec"}, {"Label_FHighONSlow", "61.50 Hz"},
      {"Label_FLowOFFSlow", "47.50 Hz"}, {"Label_FLowOFFSlowTime", "5.00 Sec"}, {"Label_FLowONSlow", "48.00 Hz"},
  };

  // Polls with Open clicked until `done`, noting every text a label showed
  // in blue other than inverter 1's own; Close ends it.
  std::set<QString> PollNotingOthers(const std::function<bool()>& done, int seconds = waits::kSeconds) {
    std::set<QString> others;
    QElapsedTimer clock;
    clock.start();
    waits::Until(
        w.get(), "the polling to run its course",
        [&] {
          for (const auto& [name, own] : kOwn) {
            auto* label = w->Ctl<ValueLabel>(name);
            if (label->fontColor() != clBlue || label->text().startsWith("??") || label->text() == own) continue;
            if (others.empty()) firstOther = clock.elapsed();
            others.insert(QString(name) + " " + label->text());
          }
          if (!done()) return false;
          w->Ctl<QPushButton>("ClosePort")->click();
          return true;
        },
        [this] { w->ClosePortClick(); }, seconds);
    w->Ctl<QPushButton>("OpenPort")->click();
    return others;
  }
  // When the first text not inverter 1's showed, in ms from the start.
  qint64 firstOther = -1;
  // Its limit in tests/CMakeLists.txt is this and the common one on top.
  static constexpr int kSoakSeconds = 180;
  // When the first write went out, in ms from the start of a soak.
  long long firstWrite = -1;

  // Polls for kSoakSeconds with the second master on the line, noting the
  // first write and every text not inverter 1's; the master stops after it.
  std::set<QString> Soak() {
    QElapsedTimer clock;
    clock.start();
    std::set<QString> others = PollNotingOthers(
        [&] {
          if (firstWrite < 0 && !Writes().empty()) firstWrite = clock.elapsed();
          return clock.elapsed() > kSoakSeconds * 1000;
        },
        kSoakSeconds + waits::kSeconds);
    sim.StopSecondMaster();
    return others;
  }

  std::vector<QString> Writes() const {
    std::vector<QString> writes;
    for (const sim::SimFrame& f : sim.Frames())
      if (sim::At(f.bytes, 1) == 6) writes.push_back(sim::HexText(f.bytes.left(6)));
    return writes;
  }
};

}  // namespace

// Ahead of every reply of inverter 1 comes a sound frame from inverter 2 of
// the same function and length, with zeros. The labels show inverter 1's
// values, never inverter 2's, and no default is written on the strength of
// inverter 2's zeros. Once inverter 1's own frequency slow stage reads
// unset, the confirming read, behind another frame as well, confirms it and
// the defaults are written to inverter 1.
TEST_F(SharedBus, AnotherInvertersFrameAheadOfEveryReplyIsNotTakenForTheInverters) {
  sim.SetAdapter(Adapter::Ftdi());
  sim.SetStandingFault(sim::ReplyFault::Ahead(4));
  std::set<QString> others = PollNotingOthers([&] { return Reads(33552, 12) > 3; });
  EXPECT_TRUE(others.empty()) << QStringList(others.begin(), others.end()).join(" | ").toStdString();
  EXPECT_EQ(Writes(), std::vector<QString>{});
  for (const auto& [name, own] : kOwn) {
    EXPECT_EQ(Text(name), own) << name;
    EXPECT_EQ(w->Ctl<ValueLabel>(name)->fontColor(), clBlue) << name;
  }
  EXPECT_EQ(sim.Holding(1, 33610), 6200);
  EXPECT_EQ(sim.Holding(2, 33610), 0);
  EXPECT_EQ(w->Link.NoReplyCount + w->Link.CrcErrors, 0);

  sim.SetHoldingBlock(1, 33610, {0, 0, 0, 0, 0, 0});
  sim.ClearFrames();
  PollNotingOthers([&] { return Reads(33552, 12) > 2; });
  EXPECT_EQ(Writes(), (std::vector<QString>{"01 06 83 49 19 64", "01 06 83 4A EA 60", "01 06 83 4B 19 64",
                                            "01 06 83 4C 11 94", "01 06 83 4D EA 60", "01 06 83 4E 11 94"}));
  EXPECT_EQ(Text("Label_FHighOFFSlow"), "65.00 Hz");
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
}

// The bus as found on site: a data logger polls inverter 2 every 60-100 ms,
// reads of 6 and 16 registers in turn, and inverter 2 answers each 35-60 ms
// later with zeros, of the very shapes the slow stage's read and its
// confirming read have. For three minutes (the same bus in every run; a tool
// that takes inverter 2's frames shows its zeros within seconds) the tool
// shows none of inverter 2's values, writes nothing, keeps polling inverter 1,
// and its requests do not go out into the gap between the logger's request,
// once the adapter has handed it over, and inverter 2's answer (a few that
// cross the logger's request on its way are no pattern).
TEST_F(SharedBus, ALoggerPollingAnotherInverterMakesNoWriteAndShowsNoneOfItsValues) {
  std::vector<sim::SimInverter::Poll> polls;
  for (const int count : {6, 16})
    polls.push_back({sim::WithCrc(sim::Bytes({2, 3, 0xAF, 0x26, 0, count})),
                     sim::WithCrc(sim::Bytes({2, 3, 2 * count}) + QByteArray(2 * count, '\0'))});
  // Inverter 1 takes its time to answer, as a real one does.
  sim.SetStandingFault(sim::ReplyFault::Delay(25));
  sim.SetAdapter(Adapter::Pieces(true));
  sim.StartSecondMaster(polls, 60, 100, 35, 60, 61);
  std::set<QString> others = Soak();
  EXPECT_GT(sim.SecondMasterFrames(), 10 * kSoakSeconds);
  EXPECT_TRUE(others.empty()) << "first after " << firstOther << " ms: "
                              << QStringList(others.begin(), others.end()).join(" | ").toStdString();
  EXPECT_EQ(Writes(), std::vector<QString>{}) << "first after " << firstWrite << " ms";
  EXPECT_GT(Reads(33552, 12), kSoakSeconds / 10);  // polling went on throughout; its pace is the benchmark's
  EXPECT_EQ(sim.Holding(1, 33610), 6200);
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
  int requests = 0, intoTheGap = 0;
  const auto gaps = sim.SecondMasterAwaiting();
  for (const sim::SimFrame& f : sim.Frames()) {
    ++requests;
    const auto within = [&f](const auto& gap) { return f.at > gap.first && f.at < gap.second; };
    intoTheGap += std::any_of(gaps.begin(), gaps.end(), within);
  }
  EXPECT_LT(4 * intoTheGap, requests) << intoTheGap << " of " << requests << " requests";
}

// A data logger polls the very inverter the tool polls, on a line where
// frames that overlap in time are garbled for every listener: every 60-100 ms
// it copies the function and count of the tool's last read with the start
// moved by 0x1000, into registers that read zero, and waits for each answer.
// Replies of the tool that meet the logger's frames are lost, and what the
// inverter answers the logger is of the very form of the tool's reply. The
// adapter is an FTDI chip that echoes the tool's own bytes. For three
// minutes (the same bus in every run) the tool takes none of those answers:
// it shows none of the logger's values, writes nothing, and keeps polling.
TEST_F(SharedBus, ALoggerPollingTheSameInverterMakesNoWriteAndShowsNoneOfItsValues) {
  sim.ShareLine();
  sim.SetStandingFault(sim::ReplyFault::Delay(25));
  sim.SetAdapter(Adapter::Ftdi(true));
  sim.StartMirroringMaster(1, 0x1000, 60, 100, 20, 40, 66);
  std::set<QString> others = Soak();
  EXPECT_GT(sim.SecondMasterFrames(), 10 * kSoakSeconds);
  EXPECT_GT(sim.GarbledFrames(), 0);  // replies of the tool did meet the logger's frames
  EXPECT_TRUE(others.empty()) << "first after " << firstOther << " ms: "
                              << QStringList(others.begin(), others.end()).join(" | ").toStdString();
  EXPECT_EQ(Writes(), std::vector<QString>{}) << "first after " << firstWrite << " ms";
  EXPECT_GT(Reads(33552, 12), kSoakSeconds / 10);  // polling went on throughout; its pace is the benchmark's
  EXPECT_EQ(sim.Holding(1, 33610), 6200);
  EXPECT_EQ(sim.Holding(1, 33613), 4750);
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
}

namespace {

// Bytes another device puts on the line ahead of every reply of inverter 1,
// as the tool's adapter hands them over.
struct AheadOfTheReply {
  const char* what;
  sim::ReplyFault fault;
  Adapter adapter = {};
};

void PrintTo(const AheadOfTheReply& c, std::ostream* os) { *os << c.what; }

struct BytesAheadOfTheReply : SharedBus, ::testing::WithParamInterface<AheadOfTheReply> {};

const QByteArray kAnswerOfInverter2 = sim::WithCrc(sim::Bytes({2, 3, 24}) + QByteArray(24, '\x11'));

const AheadOfTheReply kAhead[] = {
    // A USB adapter hands over the first 20 bytes of inverter 2's 29-byte
    // answer to a logger, and 18 ms later the rest with inverter 1's reply.
    {"another device's answer in pieces", sim::ReplyFault::Split({20}, 18, kAnswerOfInverter2)},
    // Frames whose length their function does not give.
    {"a diagnostics request", sim::ReplyFault::Ahead(4, sim::WithCrc(sim::Hex("05 08 00 00 12 34")))},
    {"a device-identification request", sim::ReplyFault::Ahead(4, sim::WithCrc(sim::Hex("05 2B 0E 01 00")))},
    // An adapter that hears itself send: the tool's request comes back first.
    {"the adapter's echo", {}, Adapter::EchoOnly()},
    {"the echo and inverter 2's answer, in an FTDI chip's packets",
     sim::ReplyFault::Ahead(4, kAnswerOfInverter2), Adapter::Ftdi(true)},
    {"the echo and a device-identification request, in pieces of 1 to 8 bytes",
     sim::ReplyFault::Ahead(4, sim::WithCrc(sim::Hex("05 2B 0E 01 00"))), Adapter::Pieces(true)},
};

}  // namespace

// Whatever comes ahead of it, the reply is taken once it is whole and sound:
// every label shows inverter 1's value in blue, nothing is written, and no
// exchange is counted as failed.
TEST_P(BytesAheadOfTheReply, TheReplyBehindThemIsTaken) {
  sim.SetAdapter(GetParam().adapter);
  sim.SetStandingFault(GetParam().fault);
  std::set<QString> others = PollNotingOthers([&] { return Reads(33552, 12) > 2; });
  EXPECT_TRUE(others.empty()) << QStringList(others.begin(), others.end()).join(" | ").toStdString();
  for (const auto& [name, own] : kOwn) {
    EXPECT_EQ(Text(name), own) << name;
    EXPECT_EQ(w->Ctl<ValueLabel>(name)->fontColor(), clBlue) << name;
  }
  EXPECT_EQ(Writes(), std::vector<QString>{});
  EXPECT_EQ(w->Link.NoReplyCount + w->Link.CrcErrors, 0) << w->StatusText(5).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Line, BytesAheadOfTheReply, ::testing::ValuesIn(kAhead));

// Inverter 1 is switched off while a logger polls it on a line where frames
// that overlap are garbled, behind an FTDI adapter that echoes. Its silence,
// to the tool and to the logger alike, makes the views stale as on a line
// without the logger: every value label turns red "??" and the status bar no
// longer names the inverter, and so they stay while the views are read in
// vain. The logger's requests are no failed replies of the tool's: only a
// frame garbled on the line, which the tool cannot tell from its own reply
// met by another frame, can count as one. A busy machine slows the passes,
// so the state is waited for, not a time.
TEST_F(SharedBus, AnInverterSwitchedOffWhileALoggerPollsItGoesStale) {
  sim.ShareLine();
  sim.SetAdapter(Adapter::Ftdi(true));
  sim.SetStandingFault(sim::ReplyFault::Delay(25));
  sim.StartMirroringMaster(1, 0x1000, 60, 100, 20, 40, 66);
  bool off = false;
  int errorsWhenOff = 0, garbledWhenOff = 0;
  int freqReadsWhenStale = -1;
  PollNotingOthers([&] {
    const auto shown = [&] {
      return std::all_of(kOwn.begin(), kOwn.end(), [&](const auto& own) { return Text(own.first) == own.second; });
    };
    if (!off && shown()) {
      errorsWhenOff = w->Link.CrcErrors;
      garbledWhenOff = sim.GarbledFrames();
      sim.RemoveSlave(1);
      off = true;
    }
    if (freqReadsWhenStale < 0 && off && w->StatusText(0).isEmpty() &&
        std::all_of(kOwn.begin(), kOwn.end(), [&](const auto& own) { return Text(own.first) == "??"; }))
      freqReadsWhenStale = Reads(33568);
    // Two more passes over the frequency view, unanswered.
    return freqReadsWhenStale >= 0 && Reads(33610) >= freqReadsWhenStale + 2;
  }, 2 * waits::kSeconds);
  sim.StopSecondMaster();
  EXPECT_TRUE(w->StatusText(0).isEmpty()) << w->StatusText(0).toStdString();
  for (const auto& [name, own] : kOwn) {
    EXPECT_EQ(Text(name), "??") << name;
    EXPECT_EQ(w->Ctl<ValueLabel>(name)->fontColor(), clRed) << name;
  }
  EXPECT_LE(w->Link.CrcErrors - errorsWhenOff, sim.GarbledFrames() - garbledWhenOff) << w->StatusText(5).toStdString();
  EXPECT_EQ(Writes(), std::vector<QString>{});
}

// Behind an adapter that echoes, in an FTDI chip's packets, the slow stage's
// defaults are written once each when it reads unset, and read back: the
// echo of a write, a copy of its answer, is not taken for the answer.
TEST_F(SharedBus, WritesBehindAnAdapterThatEchoesGoOutOnceEach) {
  sim.SetAdapter(Adapter::Ftdi(true));
  sim.SetHoldingBlock(1, 33610, {0, 0, 0, 0, 0, 0});
  PollNotingOthers([&] { return Reads(33552, 12) > 2; });
  EXPECT_EQ(Writes(), (std::vector<QString>{"01 06 83 49 19 64", "01 06 83 4A EA 60", "01 06 83 4B 19 64",
                                            "01 06 83 4C 11 94", "01 06 83 4D EA 60", "01 06 83 4E 11 94"}));
  EXPECT_EQ(Text("Label_FHighOFFSlow"), "65.00 Hz");
  EXPECT_EQ(w->Ctl<ValueLabel>("Label_FHighOFFSlow")->fontColor(), clBlue);
  EXPECT_EQ(w->Link.NoReplyCount + w->Link.CrcErrors, 0) << w->StatusText(5).toStdString();
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
}

namespace {

// An inverter that answers nothing behind an adapter that echoes: the clock
// sync's writes bring back their echoes alone.
struct SilentBehindAnEcho {
  const char* what;
  Adapter adapter;
  bool answersFirst;  // the inverter answers for a while, then is switched off
};

void PrintTo(const SilentBehindAnEcho& c, std::ostream* os) { *os << c.what; }

// The echo of every read comes back one byte wrong (each met a burst on the
// tool's side of the line); the echoes of writes come back whole.
Adapter GarblingReadEchoes(Adapter a) {
  a.garbleEcho = [](const QByteArray& sent) { return sent.size() > 1 && sim::At(sent, 1) >= 1 && sim::At(sent, 1) <= 4; };
  return a;
}

const SilentBehindAnEcho kSilent[] = {
    {"no inverter behind an adapter that echoes", Adapter::EchoOnly(), false},
    {"no inverter behind an FTDI chip that echoes", Adapter::Ftdi(true), false},
    {"an inverter switched off behind an adapter whose read echoes come back garbled",
     GarblingReadEchoes(Adapter::EchoOnly()), true},
};

struct ClockSyncBehindAnEcho : SharedBus, ::testing::WithParamInterface<SilentBehindAnEcho> {};

}  // namespace

// The clock sync, clicked while the inverter has answered nothing for a
// while, says that it failed: no write is taken as done on its own echo.
TEST_P(ClockSyncBehindAnEcho, SaysTheSyncFailed) {
  sim.SetAdapter(GetParam().adapter);
  bool off = !GetParam().answersFirst;
  if (off) sim.RemoveSlave(1);
  size_t framesWhenOff = off ? 0 : size_t(-1);
  bool clicked = false;
  PollNotingOthers([&] {
    if (!off && std::all_of(kOwn.begin(), kOwn.end(), [&](const auto& own) { return Text(own.first) == own.second; })) {
      sim.RemoveSlave(1);
      off = true;
    }
    if (off && framesWhenOff == size_t(-1)) framesWhenOff = sim.Frames().size();
    // Polling has gone unanswered for a while.
    if (!clicked && off && sim.Frames().size() >= framesWhenOff + 8) {
      auto* sync = w->Ctl<ImageBox>("Image_SyncClock");
      QTest::mouseClick(sync, Qt::LeftButton, {}, QPoint(sync->width() / 2, sync->height() / 2));
      clicked = true;
    }
    return clicked && !dialogs.messages.isEmpty();
  });
  EXPECT_EQ(dialogs.messages, QStringList{"Sync Clock Fail"});
  EXPECT_EQ(Writes().size(), 4u);  // low and high word, twice, each once
}

INSTANTIATE_TEST_SUITE_P(Line, ClockSyncBehindAnEcho, ::testing::ValuesIn(kSilent));
