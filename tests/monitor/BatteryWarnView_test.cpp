/*
 * Runs the battery module, warning and test-value poll items against simulated input registers.
 * Each test sets words, runs an item, then compares the read frames sent, the status text and the
 * label texts. Rejected or corrupt replies must leave the labels as they were, so a stale reading
 * stays on screen instead of blanks or an all-clear. The last test checks that each item is gated
 * by its panel and that a failed link sends nothing.
 */
#include <gtest/gtest.h>

#include "link/Modbus.h"
#include "monitor/BatteryWarnView.h"
#include "monitor/PollFrame.h"
#include "platform/ValueLabel.h"
#include "support/PollFixture.h"
#include "support/QtPrinters.h"

using polltest::ReadFrame;
using polltest::Rtu;
using polltest::SetInputs;
using polltest::Text;

namespace {

// The five warning labels in display order; the poll fills them first to last.
QStringList WarnTexts(TForm_Main& w) {
  QStringList out;
  for (const char* n : {"Label_WarnEvent01", "Label_WarnEvent02", "Label_WarnEvent03", "Label_WarnEvent04",
                        "Label_WarnEvent05"})
    out << Text(w, n);
  return out;
}

using BatteryWarnView = polltest::ViewTest;

}  // namespace

TEST_F(BatteryWarnView, BatteryModules) {
  const struct {
    PollItem item;
    const char *panel, *status, *prefix;
    int reg;
  } modules[] = {{PollBTModule1, "Group_BT_Module1", "BTM1...", "Label_BTM1_", 1600},
                 {PollBTModule2, "Group_BT_Module2", "BTM2...", "Label_BTM2_", 1616}};
  // Signed current, unsigned cell temperatures; no scale factor applies.
  w.InverterPowerMul[1] = 1000;
  w.SignedValues = 0;
  const std::pair<const char*, const char*> shown[] = {
      {"Status", "3"},          {"Alarm", "65535"},      {"Error", "7"},        {"SOC", "95.5 %"},
      {"SOH", "100.0 %"},       {"MaxVolt", "3405 mV"},  {"MinVolt", "3390 mV"}, {"Current", "-1.00 A"},
      {"MaxT", "6553.5 °C"},    {"MinT", "21.5 °C"},     {"InputCap", "12kWh"}, {"OutputCap", "0kWh"},
  };
  for (const auto& m : modules) {
    t.ShowPanel(m.panel);
    // 955 and 1000 are tenths of a percent. 0xFF9C is -100 hundredths of an amp (-1.00 A), while
    // 0xFFFF as a temperature stays unsigned, giving 6553.5 °C. Words 10 and 11 fill no checked
    // label, and words 12 and 13 are the capacities in kWh.
    SetInputs(t.sim, m.reg, {3, 65535, 7, 955, 1000, 3405, 3390, 0xFF9C, 0xFFFF, 215, 11, 22, 12, 0});
    t.sim.ClearFrames();
    ASSERT_EQ(m.item(&w.Link, 0), 0);
    // Each module reads 14 words, at 1600 or 1616.
    EXPECT_EQ(t.Frames(), std::vector<QString>{ReadFrame(m.reg, 14)});
    EXPECT_EQ(w.StatusText(2), m.status);
    for (const auto& [suffix, text] : shown)
      EXPECT_EQ(Text(w, QString(m.prefix) + suffix), QString::fromUtf8(text)) << m.prefix << suffix;

    // A rejected reply leaves every label.
    SetInputs(t.sim, m.reg, std::vector<uint16_t>(14, 1));
    t.sim.QueueFault(sim::ReplyFault::Exception(2));
    ASSERT_EQ(m.item(&w.Link, 0), 0);
    EXPECT_EQ(Text(w, QString(m.prefix) + "SOC"), "95.5 %");
  }
}

TEST_F(BatteryWarnView, WarningTexts) {
  t.ShowPanel("Group_WarnEvent");
  // In word 0, bits 1, 2, 7, 11 and 15 give Solar1 Low, Solar2 Low, De-rating, SPD Fail and HW
  // FAN. Word 1 bits 1 and 2 then give DC and AC Surge Fail, in that order. 0x8886 with 0x0006
  // sets seven of these bits, so the last two fall past the fifth label.
  const struct {
    uint16_t w0, w1;
    QStringList texts;
  } cases[] = {
      {0x8802, 0x0006, {"Solar1 Low", "SPD Fail", "HW FAN", "DC Surge Fail", "AC Surge Fail"}},
      // Seven texts: the surge texts do not fit.
      {0x8886, 0x0006, {"Solar1 Low", "Solar2 Low", "De-rating", "SPD Fail", "HW FAN"}},
      // Other bits play no part; short lists leave the rest empty.
      {0x77F9, 0xFFF9, {"De-rating", "", "", "", ""}},
      {0x0000, 0x0004, {"AC Surge Fail", "", "", "", ""}},
      {0x0000, 0x0000, {"", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SetInputs(t.sim, 53282, {c.w0, c.w1});
    t.sim.ClearFrames();
    ASSERT_EQ(PollWarnEvent(&w.Link, 0), 0);
    // 53282 goes out as 0xD021, two words.
    EXPECT_EQ(t.Frames(), std::vector<QString>{Rtu({1, 4, 0xD0, 0x21, 0, 2})});
    EXPECT_EQ(w.StatusText(2), "Warn...");
    EXPECT_EQ(WarnTexts(w), c.texts) << std::hex << c.w0 << " " << c.w1;
  }
}

TEST_F(BatteryWarnView, UnansweredWarningsAreNotShownAsAllClear) {
  t.ShowPanel("Group_WarnEvent");
  SetInputs(t.sim, 53282, {0x0002, 0x0000});
  ASSERT_EQ(PollWarnEvent(&w.Link, 0), 0);
  ASSERT_EQ(Text(w, "Label_WarnEvent01"), "Solar1 Low");
  SetInputs(t.sim, 53282, {0, 0});
  // Neither an exception nor a bad CRC may clear the list to empty texts.
  for (const auto& fault : {sim::ReplyFault::Exception(2), sim::ReplyFault::BadCrc()}) {
    t.sim.QueueFault(fault);
    ASSERT_EQ(PollWarnEvent(&w.Link, 0), 0);
    EXPECT_EQ(WarnTexts(w), (QStringList{"Solar1 Low", "", "", "", ""}));
  }
}

TEST_F(BatteryWarnView, TestValuesAreSigned) {
  t.ShowPanel("Group_TestValue");
  std::vector<uint16_t> first, second;
  for (int k = 0; k < 12; ++k) {
    first.push_back(static_cast<uint16_t>(k * 1000));
    // 0x8000 + k reads as -32768 + k in the signed column.
    second.push_back(static_cast<uint16_t>(0x8000 + k));
  }
  SetInputs(t.sim, 21504, first);
  SetInputs(t.sim, 24128, second);
  ASSERT_EQ(PollTestValue(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadFrame(21504, 12), ReadFrame(24128, 12)}));
  EXPECT_EQ(w.StatusText(2), "Test Value...");
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(Text(w, "Label_TestVal" + QString::number(k)), QString::number(k * 1000));
    EXPECT_EQ(Text(w, "Label_TestValN" + QString::number(k)), QString::number(-32768 + k));
  }

  // A rejected first read leaves its column and the second is still made.
  SetInputs(t.sim, 21504, std::vector<uint16_t>(12, 0xFFFF));
  SetInputs(t.sim, 24128, std::vector<uint16_t>(12, 0xFFFF));
  // Only the first read fails: its column keeps 1000, and the second read shows 0xFFFF as -1.
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollTestValue(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_TestVal1"), "1000");
  EXPECT_EQ(Text(w, "Label_TestValN1"), "-1");
}

TEST_F(BatteryWarnView, GatesStopAndLinkFailure) {
  polltest::ExpectGatesStopAndLinkFailure(t, {{PollBTModule1, "Group_BT_Module1"},
                                              {PollBTModule2, "Group_BT_Module2"},
                                              {PollWarnEvent, "Group_WarnEvent"},
                                              {PollTestValue, "Group_TestValue"}});
  EXPECT_EQ(Text(w, "Label_WarnEvent01"), "??");  // a failed link touches no label
}
