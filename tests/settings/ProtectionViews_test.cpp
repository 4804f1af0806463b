#include <gtest/gtest.h>

#include <QLineEdit>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "app/GroupPanel.h"
#include "app/main.h"
#include "link/Modbus.h"
#include "platform/ValueLabel.h"
#include "link/PollingLoop.h"
#include "settings/CountryView.h"
#include "settings/ProtectionViews.h"
#include "support/PollFixture.h"
#include "support/SettingsFixture.h"
#include "support/UserInput.h"
#include "support/Wait.h"

using polltest::Colour;
using polltest::Rtu;
using polltest::Text;

namespace {

QString ReadHolding(int reg, int count) { return Rtu({1, 3, (reg - 1) >> 8, (reg - 1) & 0xFF, 0, count}); }
QString WriteHolding(int reg, int value) {
  return Rtu({1, 6, (reg - 1) >> 8, (reg - 1) & 0xFF, (value >> 8) & 0xFF, value & 0xFF});
}

constexpr const char* kUacLabels[] = {
    "Label_UHighOFF",     "Label_UHighOFFTime",     "Label_UHighON",     "Label_ULowOFF",
    "Label_ULowOFFTime",  "Label_ULowON",           "Label_UHighOFFSlow", "Label_UHighOFFSlowTime",
    "Label_UHighONSlow",  "Label_ULowOFFSlow",      "Label_ULowOFFSlowTime", "Label_ULowONSlow",
};
constexpr const char* kUacSlow2Labels[] = {"Label_UHighOFFSlow2", "Label_UHighOFFSlowTime2", "Label_UHighONSlow2",
                                           "Label_ULowOFFSlow2",  "Label_ULowOFFSlowTime2",  "Label_ULowONSlow2"};
constexpr const char* kFreqLabels[] = {
    "Label_FHighOFF",     "Label_FHighOFFTime",     "Label_FHighON",     "Label_FLowOFF",
    "Label_FLowOFFTime",  "Label_FLowON",           "Label_FHighOFFSlow", "Label_FHighOFFSlowTime",
    "Label_FHighONSlow",  "Label_FLowOFFSlow",      "Label_FLowOFFSlowTime", "Label_FLowONSlow",
};

// The inverter's grid code is 1, which the profile's country list names
// `name` (code 0 is "Other"); the country view reads it, as a pass does
// before the protection views.
void ReadCountry(polltest::LinkedWindow& t, const QString& name) {
  t.w.LoadedCountryNames.fill(QString());
  t.w.LoadedCountryNames[0] = "Other";
  t.w.LoadedCountryNames[1] = name;
  t.sim.SetHolding(1, 797, 1);
  t.ShowPanel("Group_Country");
  ASSERT_EQ(PollCountry(&t.w.Link, 0), 0);
  ASSERT_EQ(Text(t.w, "Label_Country"), name);
  t.sim.ClearFrames();
}

struct Protection : polltest::ViewTest {
  void SetUp() override {
    t.ShowPanel("Group_UacProtection");
    t.ShowPanel("Group_FreqProtection");
    t.sim.SetHoldingBlock(1, 33552, {2530, 20, 2500, 1950, 150, 2000, 2600, 300, 2550, 1900, 250, 1980});
    t.sim.SetHoldingBlock(1, 48176, {2650, 5000, 2600, 1850, 6000, 1900});
    t.sim.SetHoldingBlock(1, 33568, {5150, 10, 5100, 4750, 20, 4800});
    t.sim.SetHoldingBlock(1, 33610, {5200, 3000, 5150, 4700, 4000, 4750});
  }
  void TypeAndEnter(const char* edit, const QString& text) {
    auto& e = polltest::ControlAs<QLineEdit>(w, edit);
    e.setText(text);
    input::KeyClick(&e, Qt::Key_Return);
  }
};

TEST(SlowStageDefaultsApply, CountryTest) {
  struct Case {
    const char* text;
    bool match;
  };
  for (const Case& c : std::initializer_list<Case>{{"Cu12345r", true},
                                                  {"Cu12345r and more", true},
                                                  {"cu12345r", false},
                                                  {"CU12345r", false},
                                                  {"Cu12345R", false},
                                                  {"Custom", false},
                                                  {"Cu1234r", false},
                                                  {"", false}})
    EXPECT_EQ(SlowStageDefaultsApply(QString::fromLatin1(c.text)), c.match) << c.text;
}

TEST(ProtectionPollOrder, VoltageThenFrequencyAfterTheEventLog) {
  const auto rows = PollOrder();
  size_t i = 0;
  while (i < rows.size() && rows[i].item != PollUacProtection) ++i;
  ASSERT_LT(i + 1, rows.size());
  EXPECT_EQ(rows[i].order, 23);
  EXPECT_EQ(rows[i + 1].item, &PollFreqProtection);
  EXPECT_EQ(rows[i + 1].order, 24);
  EXPECT_LT(rows[i - 1].order, 23);
}

// The confirming reads of the slow-stage rule must have reply lengths that
// no poll read of holding registers has, and differ from each other, or a
// late reply of one read could confirm another (an input-register reply of
// that length is refused by its function). Both slow stages read as unset
// for a matching country, so the confirming reads go out; then a pass of
// every poll item with every stored panel shown: no other holding-register
// read asks for as many registers as either.
TEST(ProtectionPollOrder, NoPollReadHasTheConfirmingReadsLength) {
  polltest::LinkedWindow t;
  ASSERT_NO_FATAL_FAILURE(ReadCountry(t, "Cu12345r"));
  t.ShowPanel("Group_UacProtection");
  t.ShowPanel("Group_FreqProtection");
  // Unset words the inverter refuses to take: every pass confirms again.
  for (int reg = 33558; reg <= 33563; ++reg) t.sim.SetRefused(1, reg);
  for (int reg = 33610; reg <= 33615; ++reg) t.sim.SetRefused(1, reg);
  ASSERT_EQ(PollUacProtection(&t.w.Link, 0), 0);
  ASSERT_EQ(PollFreqProtection(&t.w.Link, 0), 0);
  // The read that follows each block's read is its confirming read.
  const std::vector<QString> rule = t.Frames();
  std::map<QString, std::string> confirming;  // frame -> the group's
  for (size_t i = 0; i + 1 < rule.size(); ++i) {
    if (rule[i] == ReadHolding(33552, 12)) confirming[rule[i + 1]] = "voltage";
    if (rule[i] == ReadHolding(33610, 6)) confirming[rule[i + 1]] = "frequency";
  }
  ASSERT_EQ(confirming.size(), 2u) << "two confirming reads of two shapes";
  std::map<QString, std::string> counts;  // count field -> the group's
  for (const auto& [frame, group] : confirming) {
    EXPECT_EQ(frame.mid(3, 2), "03") << group;
    counts[frame.mid(12, 5)] = group;
  }
  EXPECT_EQ(counts.size(), 2u) << "the two confirming reads ask for as many registers";
  t.sim.SetHolding(1, 797, 0);  // "Other": the pass's own country read finds no match

  t.sim.ClearFrames();
  for (const GroupPanelDecl& d : GroupPanelTable())
    if (d.section) t.ShowPanel(d.name);
  for (const PollRow& row : PollOrder()) row.item(&t.w.Link, 0);  // every AC layout's items too
  size_t reads = 0;
  for (const QString& f : t.Frames()) {
    if (f.mid(3, 2) != "03") continue;
    ++reads;
    EXPECT_EQ(counts.count(f.mid(12, 5)), 0u) << f.toStdString() << " has a confirming read's length";
  }
  EXPECT_GT(reads, 50u);  // the pass reached the panels
}

TEST_F(Protection, GatesStopAndLinkFailure) {
  polltest::ExpectGatesStopAndLinkFailure(t, {{PollUacProtection, "Group_UacProtection"},
                                              {PollFreqProtection, "Group_FreqProtection"}});
}

TEST_F(Protection, ControlsAsDeclared) {
  for (const char* name : kUacLabels) EXPECT_EQ(Text(w, name), "???") << name;
  EXPECT_EQ(polltest::ControlAs<ValueLabel>(w, "Label71").text(), "U High Off:");
  EXPECT_EQ(polltest::ControlAs<ValueLabel>(w, "Label116").text(), "F Low On Slow:");
  // The high side's second slow stage lies in its own box.
  EXPECT_EQ(polltest::ControlAs<QLineEdit>(w, "Edit_UHighONSlow2").parentWidget()->objectName(), "GroupBox39");
  EXPECT_EQ(polltest::ControlAs<QLineEdit>(w, "Edit_ULowONSlow2").parentWidget(), w.Panel("Group_UacProtection"));
  EXPECT_EQ(polltest::ControlAs<QLineEdit>(w, "Edit_FHighOFFSlow").toolTip(), "Max: 65Hz");
  EXPECT_EQ(polltest::ControlAs<QLineEdit>(w, "Edit_ULowOFFSlowTime2").toolTip(), "Max: 600 sec");
}

TEST_F(Protection, VoltageReadBack) {
  for (const char* name : kUacLabels) polltest::Paint(w, name, "red", clRed);
  ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(33552, 12), ReadHolding(48176, 6)}));
  EXPECT_EQ(w.StatusText(2), "Vac Set...");
  const std::vector<QString> expected = {"253.0 V", "0.20 Sec", "250.0 V", "195.0 V", "1.50 Sec", "200.0 V",
                                         "260.0 V", "3.00 Sec", "255.0 V", "190.0 V", "2.50 Sec", "198.0 V"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(Text(w, kUacLabels[i]), expected[i]) << kUacLabels[i];
    EXPECT_EQ(Colour(w, kUacLabels[i]), clBlue) << kUacLabels[i];
  }
  const std::vector<QString> slow2 = {"265.0 V", "50.00 Sec", "260.0 V", "185.0 V", "60.00 Sec", "190.0 V"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Text(w, kUacSlow2Labels[i]), slow2[i]) << kUacSlow2Labels[i];
    EXPECT_EQ(Colour(w, kUacSlow2Labels[i]), clBlue) << kUacSlow2Labels[i];
  }
}

TEST_F(Protection, FrequencyReadBack) {
  ASSERT_EQ(PollFreqProtection(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(33568, 6), ReadHolding(33610, 6)}));
  EXPECT_EQ(w.StatusText(2), "Freq Set...");
  const std::vector<QString> expected = {"51.50 Hz", "0.10 Sec", "51.00 Hz", "47.50 Hz", "0.20 Sec", "48.00 Hz",
                                         "52.00 Hz", "30.00 Sec", "51.50 Hz", "47.00 Hz", "40.00 Sec", "47.50 Hz"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(Text(w, kFreqLabels[i]), expected[i]) << kFreqLabels[i];
    EXPECT_EQ(Colour(w, kFreqLabels[i]), clBlue) << kFreqLabels[i];
  }
}

// Unusable replies leave both groups' labels as they were: a red label stays
// red, in the frequency group as in the voltage group.
TEST_F(Protection, InvalidRepliesKeepTheLabelsColour) {
  for (const char* name : kUacLabels) polltest::Paint(w, name, "red", clRed);
  for (const char* name : kFreqLabels) polltest::Paint(w, name, "red", clRed);
  t.sim.QueueFault(sim::ReplyFault::Exception(2));  // 33552
  ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);
  for (const char* name : kUacLabels) {
    EXPECT_EQ(Text(w, name), "red") << name;
    EXPECT_EQ(Colour(w, name), clRed) << name;
  }
  EXPECT_EQ(Text(w, "Label_UHighOFFSlow2"), "265.0 V");  // the next block goes on

  t.sim.QueueFault(sim::ReplyFault::Exception(2));  // 33568
  t.sim.QueueFault(sim::ReplyFault::Exception(2));  // 33610
  ASSERT_EQ(PollFreqProtection(&w.Link, 0), 0);
  for (const char* name : kFreqLabels) {
    EXPECT_EQ(Text(w, name), "red") << name;
    EXPECT_EQ(Colour(w, name), clRed) << name;
  }
}

TEST_F(Protection, VoltageDefaultsOnlyForUnsetRegistersOfTheMatchingCountry) {
  t.sim.SetHolding(1, 33559, 0);
  ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);  // country does not match
  EXPECT_EQ(t.Frames().size(), 2u);

  ASSERT_NO_FATAL_FAILURE(ReadCountry(t, "Cu12345r"));
  t.sim.ClearFrames();
  ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);
  // The unset word is read again before anything is written over it.
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(33552, 12), ReadHolding(33553, 11),
                                              WriteHolding(33559, 60000), ReadHolding(48176, 6)}));
  EXPECT_EQ(Text(w, "Label_UHighOFFSlowTime"), "0.00 Sec");  // as read; the defaults show next pass
  EXPECT_EQ(t.sim.Holding(1, 33559), 60000);
}

// The rule goes by the grid code the inverter gave, never by the label,
// which also shows a country an editor posted for another inverter: a code
// that names a matching country writes the default whatever the label
// shows, one that does not writes none though the label names a matching
// country, and a code another inverter gave counts for none.
TEST_F(Protection, DefaultsGoByTheGridCodeReadNotByTheLabel) {
  t.sim.AddSlave(2);
  struct Case {
    const char* read;
    const char* painted;
    int polled;
    bool writes;
  };
  for (const Case& c : {Case{"Cu12345r", "Germany", 1, true}, Case{"Germany", "Cu12345r", 1, false},
                        Case{"Cu12345r", "Cu12345r", 2, false}}) {
    SCOPED_TRACE(std::string(c.read) + " read, " + c.painted + " shown, ID " + std::to_string(c.polled));
    w.Link.SlaveId = 1;
    ASSERT_NO_FATAL_FAILURE(ReadCountry(t, c.read));
    polltest::Paint(w, "Label_Country", c.painted, clRed);
    w.Link.SlaveId = static_cast<uint8_t>(c.polled);
    t.sim.SetHoldingBlock(c.polled, 33552, {2530, 20, 2500, 1950, 150, 2000, 2600, 0, 2550, 1900, 250, 1980});
    ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);
    EXPECT_EQ(t.sim.Holding(c.polled, 33559), c.writes ? 60000 : 0);
  }
}

// Each pass goes by its own reading: in the passes whose country read the
// inverter refuses, no default is written, whatever an earlier reading
// named and the label still shows.
TEST_F(Protection, APassWithoutItsOwnCountryReadWritesNoDefault) {
  for (GroupPanel* p : w.findChildren<GroupPanel*>()) p->setHidden(true);
  t.ShowPanel("Group_UacProtection");
  ASSERT_NO_FATAL_FAILURE(ReadCountry(t, "Cu12345r"));
  t.sim.SetHolding(1, 33559, 0);
  t.sim.SetRequestFault(sim::Hex("01 03 03 1C 00 01"), sim::ReplyFault::Exception(2));
  const QString read = ReadHolding(33552, 12);
  waits::Until(
      &w, "three passes",
      [&] {
        const std::vector<QString> frames = t.Frames();
        if (std::count(frames.begin(), frames.end(), read) < 3) return false;
        w.ClosePortClick();
        return true;
      },
      [&] { w.ClosePortClick(); });
  w.RunPollingLoop();
  for (const QString& f : t.Frames()) EXPECT_NE(f.mid(3, 2), "06") << f.toStdString();
  EXPECT_EQ(t.sim.Holding(1, 33559), 0);
  EXPECT_EQ(Text(w, "Label_Country"), "Cu12345r");
}

TEST_F(Protection, AllSixVoltageSlowStageWordsUnset) {
  ASSERT_NO_FATAL_FAILURE(ReadCountry(t, "Cu12345r"));
  t.sim.SetHoldingBlock(1, 33558, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(33552, 12), ReadHolding(33553, 11), WriteHolding(33558, 2760),
                                              WriteHolding(33559, 60000), WriteHolding(33560, 2760),
                                              WriteHolding(33561, 1840), WriteHolding(33562, 60000),
                                              WriteHolding(33563, 1840), ReadHolding(48176, 6)}));
  EXPECT_EQ(Text(w, "Label_UHighOFFSlow"), "6553.5 V");
  EXPECT_EQ(Text(w, "Label_UHighOFFSlowTime"), "655.35 Sec");
  EXPECT_EQ(Colour(w, "Label_UHighOFFSlow"), clBlue);

  t.sim.ClearFrames();
  ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames().size(), 2u);
  EXPECT_EQ(Text(w, "Label_UHighOFFSlow"), "276.0 V");
  EXPECT_EQ(Text(w, "Label_ULowONSlow"), "184.0 V");
}

TEST_F(Protection, FrequencyDefaults) {
  ASSERT_NO_FATAL_FAILURE(ReadCountry(t, "Cu12345r"));
  t.sim.SetHoldingBlock(1, 33610, {0, 3000, 0xFFFF, 4700, 0, 0xFFFF});
  ASSERT_EQ(PollFreqProtection(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(33568, 6), ReadHolding(33610, 6), ReadHolding(33610, 16),
                                              WriteHolding(33610, 6500), WriteHolding(33612, 6500),
                                              WriteHolding(33614, 60000), WriteHolding(33615, 4500)}));
  for (const char* name : kFreqLabels) EXPECT_EQ(Colour(w, name), clBlue) << name;

  // No valid slow-stage reply: nothing written, and a label an edit made red
  // stays red.
  t.sim.SetHoldingBlock(1, 33610, {0, 0, 0, 0, 0, 0});
  t.sim.ClearFrames();
  polltest::Paint(w, "Label_FLowONSlow", "red", clRed);
  t.sim.QueueFault(sim::ReplyFault{});
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollFreqProtection(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames().size(), 2u);
  EXPECT_EQ(Text(w, "Label_FLowONSlow"), "red");
  EXPECT_EQ(Colour(w, "Label_FLowONSlow"), clRed);

  // Unset words that the second reading cannot confirm are not written over:
  // that pass writes nothing, shows none of them as read, and the next pass
  // reads them again.
  t.sim.ClearFrames();
  t.sim.QueueFault(sim::ReplyFault{});
  t.sim.QueueFault(sim::ReplyFault{});
  t.sim.QueueFault(sim::ReplyFault::Silent());
  ASSERT_EQ(PollFreqProtection(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(33568, 6), ReadHolding(33610, 6), ReadHolding(33610, 16)}));
  EXPECT_EQ(t.sim.Holding(1, 33610), 0);
  for (int i = 6; i < 12; ++i) EXPECT_EQ(Text(w, kFreqLabels[i]), "??") << kFreqLabels[i];
}

// Zeros in one reply, as a late answer to the fast stage's read of the same
// shape would bring, are no ground to write over the inverter's settings: the
// confirming read shows what it holds, and nothing is written.
TEST_F(Protection, UnsetWordsInOneReplyAloneWriteNothing) {
  ASSERT_NO_FATAL_FAILURE(ReadCountry(t, "Cu12345r"));
  const QByteArray zeros = sim::WithCrc(sim::Hex("01 03 0C") + QByteArray(12, '\0'));
  t.sim.QueueFault(sim::ReplyFault{});  // 33568 as it is
  t.sim.QueueFault(sim::ReplyFault::Garbage(zeros));
  ASSERT_EQ(PollFreqProtection(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(33568, 6), ReadHolding(33610, 6), ReadHolding(33610, 16)}));
  EXPECT_EQ(t.sim.Holding(1, 33610), 5200);
  // The labels show the confirming read's words, never the zeros.
  const std::vector<QString> freq = {"52.00 Hz", "30.00 Sec", "51.50 Hz", "47.00 Hz", "40.00 Sec", "47.50 Hz"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Text(w, kFreqLabels[6 + i]), freq[i]) << kFreqLabels[6 + i];
    EXPECT_EQ(Colour(w, kFreqLabels[6 + i]), clBlue) << kFreqLabels[6 + i];
  }

  t.sim.ClearFrames();
  polltest::Paint(w, "Label_UHighOFF", "253.0 V", clBlue);
  t.sim.QueueFault(sim::ReplyFault::Garbage(sim::WithCrc(sim::Hex("01 03 18") + QByteArray(24, '\0'))));
  ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(33552, 12), ReadHolding(33553, 11), ReadHolding(48176, 6)}));
  EXPECT_EQ(t.sim.Holding(1, 33559), 300);
  // Every register the confirming read covers shows its word; 33552, which
  // it does not, came only in a reply that the confirming read gainsays.
  const std::vector<QString> volt = {"??",      "0.20 Sec", "250.0 V", "195.0 V", "1.50 Sec", "200.0 V",
                                     "260.0 V", "3.00 Sec", "255.0 V", "190.0 V", "2.50 Sec", "198.0 V"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Text(w, kUacLabels[i]), volt[i]) << kUacLabels[i];
  for (int i = 6; i < 12; ++i) EXPECT_EQ(Colour(w, kUacLabels[i]), clBlue) << kUacLabels[i];
}

// Two late zero replies in a row, one answering the block's read and one
// answering its confirmation, as a relay that holds up two poll reads brings
// them: the confirming read has a length of its own, so the second is
// refused, and nothing is written. Then an inverter that really holds zeros
// in the block still gets every default, in the same pass and in ascending order.
TEST_F(Protection, TwoLateZeroRepliesWriteNothingARealUnsetBlockStillGetsItsDefaults) {
  ASSERT_NO_FATAL_FAILURE(ReadCountry(t, "Cu12345r"));
  const QByteArray zeros6 = sim::WithCrc(sim::Hex("01 03 0C") + QByteArray(12, '\0'));
  const QByteArray zeros12 = sim::WithCrc(sim::Hex("01 03 18") + QByteArray(24, '\0'));
  struct Case {
    const char* group;
    int (*poll)(Modbus*, uint8_t);
    std::vector<QByteArray> replies;  // in place of the inverter's, in turn; empty = its own
    int confirmFirst, confirmCount, slowFirst;
    std::vector<uint16_t> defaults;
    std::vector<const char*> slowLabels;
  } cases[] = {
      {"frequency", PollFreqProtection, {{}, zeros6, zeros6}, 33610, 16, 33610,
       {6500, 60000, 6500, 4500, 60000, 4500}, {std::begin(kFreqLabels) + 6, std::end(kFreqLabels)}},
      {"voltage", PollUacProtection, {zeros12, zeros12}, 33553, 11, 33558, {2760, 60000, 2760, 1840, 60000, 1840},
       {std::begin(kUacLabels) + 6, std::end(kUacLabels)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    t.sim.ClearFrames();
    for (const QByteArray& r : c.replies)
      t.sim.QueueFault(r.isEmpty() ? sim::ReplyFault{} : sim::ReplyFault::Garbage(r));
    for (const char* name : c.slowLabels) polltest::Paint(w, name, "1.00", clBlue);
    ASSERT_EQ(c.poll(&w.Link, 0), 0);
    for (const QString& f : t.Frames()) EXPECT_NE(f.mid(3, 2), "06") << f.toStdString();
    EXPECT_NE(t.sim.Holding(1, c.slowFirst + 1), 0);
    // Neither the zeros nor what was shown before pass for what it holds.
    for (const char* name : c.slowLabels) EXPECT_EQ(Text(w, name), "??") << name;
    t.sim.ClearFaults();

    // The inverter's own zeros: read, confirmed, and each default written.
    t.sim.SetHoldingBlock(1, c.slowFirst, {0, 0, 0, 0, 0, 0});
    t.sim.ClearFrames();
    ASSERT_EQ(c.poll(&w.Link, 0), 0);
    std::vector<QString> writes;
    for (int i = 0; i < 6; ++i) writes.push_back(WriteHolding(c.slowFirst + i, c.defaults[i]));
    const std::vector<QString> frames = t.Frames();
    const auto confirm = std::find(frames.begin(), frames.end(), ReadHolding(c.confirmFirst, c.confirmCount));
    if (frames.end() - confirm < 7) {
      ADD_FAILURE() << "no confirming read followed by six writes";
      continue;
    }
    EXPECT_EQ(std::vector<QString>(confirm + 1, confirm + 7), writes);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t.sim.Holding(1, c.slowFirst + i), c.defaults[i]) << i;
  }
}

// Every editor of both groups: the typed text, the register and value
// written, the label painted red; the clamps of the frequency slow stage.
TEST_F(Protection, EveryEditorWritesItsRegister) {
  settingstest::ExpectEditorWrites(t, {
      {"Edit_UHighOFF", "276", 33552, 2760, "Label_UHighOFF"},
      {"Edit_UHighOFF", "253.05", 33552, 2530, "Label_UHighOFF"},
      {"Edit_UHighOFFTime", "0.2", 33553, 20, "Label_UHighOFFTime"},
      {"Edit_UHighON", "250", 33554, 2500, "Label_UHighON"},
      {"Edit_ULowOFF", "195", 33555, 1950, "Label_ULowOFF"},
      {"Edit_ULowOFFTime", "0.29", 33556, 29, "Label_ULowOFFTime"},
      {"Edit_ULowON", "200.5", 33557, 2005, "Label_ULowON"},
      {"Edit_UHighOFFSlow", "260", 33558, 2600, "Label_UHighOFFSlow"},
      {"Edit_UHighOFFSlowTime", "3", 33559, 300, "Label_UHighOFFSlowTime"},
      {"Edit_UHighONSlow", "255", 33560, 2550, "Label_UHighONSlow"},
      {"Edit_ULowOFFSlow", "190", 33561, 1900, "Label_ULowOFFSlow"},
      {"Edit_ULowOFFSlowTime", "2.5", 33562, 250, "Label_ULowOFFSlowTime"},
      {"Edit_ULowONSlow", "198", 33563, 1980, "Label_ULowONSlow"},
      {"Edit_UHighOFFSlow2", "265", 48176, 2650, "Label_UHighOFFSlow2"},
      {"Edit_UHighOFFSlowTime2", "600", 48177, 60000, "Label_UHighOFFSlowTime2"},
      {"Edit_UHighONSlow2", "260", 48178, 2600, "Label_UHighONSlow2"},
      {"Edit_ULowOFFSlow2", "185", 48179, 1850, "Label_ULowOFFSlow2"},
      {"Edit_ULowOFFSlowTime2", "60", 48180, 6000, "Label_ULowOFFSlowTime2"},
      {"Edit_ULowONSlow2", "184", 48181, 1840, "Label_ULowONSlow2"},
      {"Edit_FHighOFF", "65", 33568, 6500, "Label_FHighOFF"},
      {"Edit_FHighOFFTime", "0.1", 33569, 10, "Label_FHighOFFTime"},
      {"Edit_FHighON", "51", 33570, 5100, "Label_FHighON"},
      {"Edit_FLowOFF", "47.5", 33571, 4750, "Label_FLowOFF"},
      {"Edit_FLowOFFTime", "0.25", 33572, 25, "Label_FLowOFFTime"},
      {"Edit_FLowON", "48", 33573, 4800, "Label_FLowON"},
      {"Edit_FHighOFFSlow", "65.5", 33610, 6500, "Label_FHighOFFSlow"},
      {"Edit_FHighOFFSlow", "60", 33610, 6000, "Label_FHighOFFSlow"},
      {"Edit_FHighOFFSlow", "400", 33610, 6500, "Label_FHighOFFSlow"},  // 40000 is above the limit too
      {"Edit_FHighOFFSlowTime", "700", 33611, 60000, "Label_FHighOFFSlowTime"},
      {"Edit_FHighOFFSlowTime", "600", 33611, 60000, "Label_FHighOFFSlowTime"},
      {"Edit_FHighOFFSlowTime", "5", 33611, 500, "Label_FHighOFFSlowTime"},
      {"Edit_FHighONSlow", "70", 33612, 6500, "Label_FHighONSlow"},
      {"Edit_FHighONSlow", "400", 33612, 6500, "Label_FHighONSlow"},
      {"Edit_FLowOFFSlow", "40", 33613, 4500, "Label_FLowOFFSlow"},
      {"Edit_FLowOFFSlow", "400", 33613, 4500, "Label_FLowOFFSlow"},
      {"Edit_FLowOFFSlowTime", "700", 33614, 60000, "Label_FLowOFFSlowTime"},
      {"Edit_FLowONSlow", "40", 33615, 4500, "Label_FLowONSlow"},
      {"Edit_FLowONSlow", "400", 33615, 4500, "Label_FLowONSlow"},
  });
}

// A typo or an empty edit is no trip level of 0 V (or of 45 Hz after the
// clamp): refused with a message.
TEST_F(Protection, TextThatIsNoNumberIsRefused) {
  settingstest::ExpectRefused(t, {{"Edit_FLowON", "abc", "Label_FLowON"},
                                  {"Edit_FLowOFFSlow", "", "Label_FLowOFFSlow"},
                                  {"Edit_ULowOFF", "2O0", "Label_ULowOFF"}});
}

TEST_F(Protection, ValueBeyondSixteenBitsPostsNothing) {
  // 70000 would be written as 446.4 V.
  settingstest::ExpectRefused(t, {{"Edit_UHighOFF", "7000", "Label_UHighOFF"}});
  EXPECT_EQ(t.dialogs.messages.back(), "Out of range: the value must lie from 0.0 to 6553.5");
  // Nor does the unsigned register take a negative level (6553.5 V read back).
  settingstest::ExpectRefused(t, {{"Edit_ULowOFF", "-0.1", "Label_ULowOFF"}});
  EXPECT_EQ(t.dialogs.messages.back(), "Out of range: the value must lie from 0.0 to 6553.5");
}

// A clamped row is refused with the range it writes, not the register's:
// above the limit it writes the limit, below the register's floor nothing.
TEST_F(Protection, ClampedRowsNameTheRangeTheyWrite) {
  constexpr const char* kSeconds = "Out of range: the value must lie from 0.00 to 600.00";
  constexpr const char* kHighHz = "Out of range: the value must lie from 0.00 to 65.00";
  // 750 Hz is 75000, whose stored word reads 94.64 Hz: above the low clamp,
  // but more than the register holds.
  constexpr const char* kLowHz = "Out of range: the value must lie from 45.00 to 327.67";
  settingstest::ExpectRefused(t, {
      {"Edit_FHighOFFSlowTime", "-1", "Label_FHighOFFSlowTime", kSeconds},
      {"Edit_FLowOFFSlowTime", "-0.01", "Label_FLowOFFSlowTime", kSeconds},
      {"Edit_FHighOFFSlow", "-1", "Label_FHighOFFSlow", kHighHz},
      {"Edit_FHighONSlow", "-0.01", "Label_FHighONSlow", kHighHz},
      {"Edit_FLowOFFSlow", "750", "Label_FLowOFFSlow", kLowHz},
      {"Edit_FLowONSlow", "750", "Label_FLowONSlow", kLowHz},
  });
}

TEST_F(Protection, EditWrittenThenReadBackBlue) {
  ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);
  TypeAndEnter("Edit_UHighOFF", "262.5");
  EXPECT_EQ(w.Link.CmdRegister, 33552);
  EXPECT_EQ(w.Link.CmdValue, 2625);
  EXPECT_EQ(Colour(w, "Label_UHighOFF"), clRed);
  EXPECT_EQ(Text(w, "Label_UHighOFF"), "253.0 V");

  // While the command waits no view reads.
  t.sim.ClearFrames();
  ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);
  EXPECT_TRUE(t.Frames().empty());
  EXPECT_EQ(Colour(w, "Label_UHighOFF"), clRed);

  ASSERT_EQ(w.ExecutePendingCommand(), 0);
  EXPECT_EQ(t.Frames(), std::vector<QString>{WriteHolding(33552, 2625)});
  EXPECT_EQ(t.sim.Holding(1, 33552), 2625);
  w.Link.CmdCode = 0;  // as the loop empties the mailbox

  ASSERT_EQ(PollUacProtection(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_UHighOFF"), "262.5 V");
  EXPECT_EQ(Colour(w, "Label_UHighOFF"), clBlue);
}

}  // namespace
