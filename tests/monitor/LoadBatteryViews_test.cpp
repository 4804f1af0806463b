/*
 * Exercises the load-output, subsidy, battery-control and battery-information polling items
 * against the device in t.sim. Load outputs share one five-word input window at 1056: each item
 * first writes its page number to holding 800 and accepts the window only when it reports that
 * page. The battery items issue several reads in a fixed order, and a rejected reply leaves only
 * its own labels, text and red colour alike, while later reads still run. The final test checks
 * gating and stop, then link failure, after which colours are not reset.
 */
#include <gtest/gtest.h>

#include "link/Modbus.h"
#include "monitor/LoadBatteryViews.h"
#include "platform/ValueLabel.h"
#include "support/PollFixture.h"
#include "support/QtPrinters.h"

using polltest::Colour;
using polltest::Paint;
using polltest::Rtu;
using polltest::SetInputs;
using polltest::Text;

namespace {

struct LoadBatteryViews : polltest::ViewTest {
  // The window's first word reports the page it holds, followed by voltage, current, power and
  // frequency.
  void SetWindow(const std::vector<uint16_t>& words) { SetInputs(t.sim, 1056, words); }
};

const char* const kWindowLabels[] = {
    "Label_BT_Charge_T1Start", "Label_BT_Charge_T1Stop", "Label_BT_Charge_T2Start", "Label_BT_Charge_T2Stop",
    "Label_BT_Charge_T3Start", "Label_BT_Charge_T3Stop", "Label_BT_DCHG_T1Start",   "Label_BT_DCHG_T1Stop",
    "Label_BT_DCHG_T2Start",   "Label_BT_DCHG_T2Stop",   "Label_BT_DCHG_T3Start",   "Label_BT_DCHG_T3Stop"};

}  // namespace

TEST_F(LoadBatteryViews, LoadOutputsUseTheirPageOnly) {
  t.ShowPanel("Group_LoadPower1");
  t.ShowPanel("Group_LoadPower2");
  // The low byte 0x20 = 32 matches load 1's page. The values scale as 2301 → 230.1 V, 1234 → 12.34
  // A, 2840 W as is, and 5000 → 50.00 Hz.
  SetWindow({0x0120, 2301, 1234, 2840, 5000});
  ASSERT_EQ(PollLoadPower1(&w.Link, 0), 0);
  EXPECT_EQ(w.StatusText(2), "Load1...");
  // Function 6 writes 32 to holding 800 (0x031F), then function 4 reads five words from 1056
  // (0x041F). The write is checked through the value left in holding 800.
  EXPECT_EQ(t.Frames(), (std::vector<QString>{Rtu({1, 6, 0x03, 0x1F, 0, 32}), Rtu({1, 4, 0x04, 0x1F, 0, 5})}));
  EXPECT_EQ(t.sim.Holding(1, 800), 32);
  EXPECT_EQ(Text(w, "Label_Vload1"), "230.1 V");
  EXPECT_EQ(Text(w, "Label_Iload1"), "12.34 A");
  EXPECT_EQ(Text(w, "Label_Pload1"), "2840 W");
  EXPECT_EQ(Text(w, "Label_Fload1"), "50.00 Hz");
  EXPECT_EQ(Text(w, "Label_PFload1"), "??");  // nothing fills it

  // The window still shows page 32: load 2 leaves its labels.
  t.sim.ClearFrames();
  ASSERT_EQ(PollLoadPower2(&w.Link, 0), 0);
  EXPECT_EQ(w.StatusText(2), "Load2...");
  EXPECT_EQ(t.Frames().front(), Rtu({1, 6, 0x03, 0x1F, 0, 33}));
  EXPECT_EQ(Text(w, "Label_Vload2"), "??");

  SetWindow({0x0021, 65535, 65535, 65535, 0});  // words unsigned
  ASSERT_EQ(PollLoadPower2(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_Vload2"), "6553.5 V");
  EXPECT_EQ(Text(w, "Label_Iload2"), "655.35 A");
  EXPECT_EQ(Text(w, "Label_Pload2"), "65535 W");
  EXPECT_EQ(Text(w, "Label_Fload2"), "0.00 Hz");
  EXPECT_EQ(Text(w, "Label_Vload1"), "230.1 V");
}

TEST_F(LoadBatteryViews, LoadOutputIgnoresAReplyThatFailedItsChecks) {
  t.ShowPanel("Group_LoadPower2");
  SetWindow({0x0021, 2301, 1234, 2840, 5000});
  // Bad CRC with the right echo in the bytes: not a confirmed measurement.
  t.sim.QueueFault(sim::ReplyFault{});
  t.sim.QueueFault(sim::ReplyFault::BadCrc());
  ASSERT_EQ(PollLoadPower2(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_Vload2"), "??");
  // A failed selector write ends the item before the read.
  t.sim.ClearFrames();
  w.Link.Port.Close();
  // With the port closed the selector write fails, and the item returns 1 instead of 0.
  EXPECT_EQ(PollLoadPower2(&w.Link, 0), 1);
}

TEST_F(LoadBatteryViews, SubsidyModesAndReadBackColour) {
  t.ShowPanel("Group_Subsidy");
  const struct {
    uint16_t mode;
    const char* text;
  } cases[] = {{1, "ON"}, {0, "OFF"}, {2, "OFF"}, {0xFFFF, "OFF"}};  // other codes keep the text
  t.sim.SetHolding(1, 25633, 55);
  t.sim.SetHolding(1, 25634, 70);
  for (const auto& c : cases) {
    // Capacity 55 shows as 5.5 KWh and feed-in 70 as 70 %. Every successful read repaints all
    // three labels blue, even when the mode code leaves the text as it was.
    t.sim.SetHolding(1, 25632, c.mode);
    for (const char* l : {"Label_Subsidy_Mode", "Label_PV_Capacity", "Label_Feedin_Percent"}) w.Ctl<ValueLabel>(l)->setFontColor(clRed);
    ASSERT_EQ(PollSubsidy(&w.Link, 0), 0);
    EXPECT_EQ(Text(w, "Label_Subsidy_Mode"), c.text) << c.mode;
    EXPECT_EQ(Text(w, "Label_PV_Capacity"), "5.5 KWh");
    EXPECT_EQ(Text(w, "Label_Feedin_Percent"), "70 %");
    for (const char* l : {"Label_Subsidy_Mode", "Label_PV_Capacity", "Label_Feedin_Percent"})
      EXPECT_EQ(Colour(w, l), clBlue) << l;
  }
  // One function-3 read of three words from 25632 (0x641F): mode, capacity, feed-in.
  EXPECT_EQ(t.Frames().front(), Rtu({1, 3, 0x64, 0x1F, 0, 3}));
  EXPECT_EQ(w.StatusText(2), "Subsidy...");

  // A rejected reply confirms nothing: the red label stays red.
  Paint(w, "Label_PV_Capacity", "9.9 KWh", clRed);
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollSubsidy(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_PV_Capacity"), "9.9 KWh");
  EXPECT_EQ(Colour(w, "Label_PV_Capacity"), clRed);
}

TEST_F(LoadBatteryViews, BatteryControlModesLimitsAndWindows) {
  t.ShowPanel("Group_BT_CTRL");
  t.sim.SetHoldingBlock(1, 25617, {120, 1, 2, 15});
  // Each window word reads as hours × 100 + minutes, shown as value / 100 and value % 100 with two
  // digits each. So 830 is 08:30, 21930 is 219:30 and 65535 is 655:35; hours are not limited to
  // 23.
  const std::vector<uint16_t> windows{830, 2330, 0, 21930, 1600, 730, 0, 0, 0, 0, 0, 65535};
  t.sim.SetHoldingBlock(1, 25635, windows);
  const char* modes[] = {"Standby",         "Selfconsumption", "Peak Cut",    "Selling First", "Charge First",
                         "Discharge First", "Without Battery", "Maintenance", "Standalone"};
  for (uint16_t code = 0; code < 9; ++code) {
    t.sim.SetHolding(1, 25627, code);
    ASSERT_EQ(PollBTCTRL(&w.Link, 0), 0);
    EXPECT_EQ(Text(w, "Label_BT_CtrlMode"), modes[code]);
  }
  EXPECT_EQ(w.StatusText(2), "BT CTRL...");
  const std::vector<QString> frames = t.Frames();
  // Nine mode codes with three reads each give 27 frames: limits at 25617 (four words), mode at
  // 25627, and the twelve windows at 25635.
  ASSERT_EQ(frames.size(), 27u);
  EXPECT_EQ(std::vector<QString>(frames.begin(), frames.begin() + 3),
            (std::vector<QString>{Rtu({1, 3, 0x64, 0x10, 0, 4}), Rtu({1, 3, 0x64, 0x1A, 0, 1}),
                                  Rtu({1, 3, 0x64, 0x22, 0, 12})}));
  // The SOC limit is word 0 of the limits block and peak-cut power is word 3; 120 is shown without
  // any range check.
  EXPECT_EQ(Text(w, "Label_SOC_Limit"), "120 %");
  EXPECT_EQ(Text(w, "Label_Peak_Cut_Power"), "15 kW");
  const char* times[] = {"08:30", "23:30", "00:00", "219:30", "16:00", "07:30",
                         "00:00", "00:00", "00:00", "00:00", "00:00", "655:35"};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(Text(w, kWindowLabels[k]), times[k]) << kWindowLabels[k];

  // Codes above 8 keep the text; the label is confirmed all the same.
  for (uint16_t code : {9, 0xFFFF}) {
    t.sim.SetHolding(1, 25627, code);
    Paint(w, "Label_BT_CtrlMode", "Standalone", clRed);
    ASSERT_EQ(PollBTCTRL(&w.Link, 0), 0);
    EXPECT_EQ(Text(w, "Label_BT_CtrlMode"), "Standalone");
    EXPECT_EQ(Colour(w, "Label_BT_CtrlMode"), clBlue);
  }
}

TEST_F(LoadBatteryViews, BatteryControlRejectedRepliesKeepRedLabels) {
  t.ShowPanel("Group_BT_CTRL");
  t.sim.SetHoldingBlock(1, 25617, {50, 0, 0, 5});
  t.sim.SetHolding(1, 25627, 2);
  t.sim.SetHolding(1, 25635, 830);
  Paint(w, "Label_SOC_Limit", "70 %", clRed);
  Paint(w, "Label_BT_CtrlMode", "Charge First", clRed);
  Paint(w, "Label_BT_Charge_T1Start", "09:00", clRed);
  // The first two replies rejected: the item goes on and the windows fill.
  t.sim.QueueFault(sim::ReplyFault::Silent());
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollBTCTRL(&w.Link, 0), 0);
  // All three requests go out even though the first two replies fail.
  EXPECT_EQ(t.Frames().size(), 3u);
  EXPECT_EQ(Text(w, "Label_SOC_Limit"), "70 %");
  EXPECT_EQ(Colour(w, "Label_SOC_Limit"), clRed);
  EXPECT_EQ(Text(w, "Label_BT_CtrlMode"), "Charge First");
  EXPECT_EQ(Colour(w, "Label_BT_CtrlMode"), clRed);
  EXPECT_EQ(Text(w, "Label_BT_Charge_T1Start"), "08:30");
  EXPECT_EQ(Colour(w, "Label_BT_Charge_T1Start"), clBlue);
}

TEST_F(LoadBatteryViews, BatteryInformation) {
  t.ShowPanel("Group_BT_Info");
  std::vector<uint16_t> first(19, 0);
  first[0] = 3;       // status
  first[2] = 955;     // SOC
  first[3] = 98;      // SOH
  first[5] = 0x8001;  // event, unsigned
  first[6] = 3350;
  first[8] = 3290;
  first[9] = 0xFFFB;  // temperatures unsigned
  first[10] = 25;
  first[13] = 102;    // capacity
  first[16] = 2;
  first[18] = 1000;
  SetInputs(t.sim, 1536, first);
  // The second read covers inputs 1564 to 1567, and the holding pair at 25614 gives the charge and
  // discharge current limits.
  SetInputs(t.sim, 1564, {0xFFFE, 5123, 0xFF6A, 0xFFFE});
  t.sim.SetHoldingBlock(1, 25614, {0xFF9C, 500});
  w.InverterPowerMul[1] = 10;
  w.SignedValues = 0;  // these words follow their own table

  ASSERT_EQ(PollBTInfo(&w.Link, 0), 0);
  // The reads are 19 input words from 1536 (0x05FF), 4 from 1564 (0x061B), then 2 holding words
  // from 25614 (0x640D), in that order.
  EXPECT_EQ(t.Frames(), (std::vector<QString>{Rtu({1, 4, 0x05, 0xFF, 0, 19}), Rtu({1, 4, 0x06, 0x1B, 0, 4}),
                                              Rtu({1, 3, 0x64, 0x0D, 0, 2})}));
  EXPECT_EQ(w.StatusText(2), "BT Info...");
  const struct {
    const char *label, *text;
  } expected[] = {
      {"Label_BT_Status", "3"},          {"Label_BT_SOC", "95.5 %"},       {"Label_BT_SOH", "98 %"},
      {"Label_BT_Event", "32769"},       {"Label_BT_MaxVolt", "3350 mV"},  {"Label_BT_MinVolt", "3290 mV"},
      {"Label_BT_MaxT", "65531 °C"},     {"Label_BT_MinT", "25 °C"},       {"Label_BT_Capacity", "10.2 KWh"},
      {"Label_BT_Mode", "2"},            {"Label_BT_RealSOC", "100.0 %"},  {"Label_BT_RPRPwr", "-20 W"},
      {"Label_BT_Voltage", "512.3 V"},   {"Label_BT_Current", "-1.50 A"},  {"Label_BT_Power", "-20 W"},
      {"Label_BT_MCCL", "-10.0 A"},      {"Label_BT_MDCL", "50.0 A"},
  };
  // SOC 955 → 95.5 %, capacity 102 → 10.2 KWh and word 18 1000 → 100.0 %. 0xFF6A is -150 → -1.50
  // A. Both power labels take 0xFFFE = -2 × InverterPowerMul 10 = -20 W, and the limits 0xFF9C →
  // -10.0 A and 500 → 50.0 A are signed, although SignedValues is 0.
  for (const auto& e : expected) {
    EXPECT_EQ(Text(w, e.label), QString::fromUtf8(e.text)) << e.label;
    EXPECT_EQ(Colour(w, e.label), clBlue) << e.label;  // as designed; never repainted
  }

  // First reply rejected: only the six labels of the other two reads change.
  t.sim.SetInput(1, 1536, 4);
  t.sim.SetInput(1, 1565, 4000);
  t.sim.SetHoldingBlock(1, 25614, {1, 2});
  t.sim.QueueFault(sim::ReplyFault::BadCrc());
  ASSERT_EQ(PollBTInfo(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_BT_Status"), "3");
  EXPECT_EQ(Text(w, "Label_BT_Voltage"), "400.0 V");
  EXPECT_EQ(Text(w, "Label_BT_MCCL"), "0.1 A");
  EXPECT_EQ(Text(w, "Label_BT_MDCL"), "0.2 A");
}

TEST_F(LoadBatteryViews, GatesStopAndLinkFailure) {
  const std::initializer_list<polltest::GatedItem> items = {{PollLoadPower1, "Group_LoadPower1"},
                                                            {PollLoadPower2, "Group_LoadPower2"},
                                                            {PollSubsidy, "Group_Subsidy"},
                                                            {PollBTCTRL, "Group_BT_CTRL"},
                                                            {PollBTInfo, "Group_BT_Info"}};
  // First the shared checks that a hidden panel sends nothing and that a stop request ends each
  // item.
  polltest::ExpectGatesAndStop(t, items);

  // A failed request ends the item; the colours are then not reset.
  Paint(w, "Label_SOC_Limit", "1 %", clRed);
  polltest::ExpectLinkFailure(t, items);
  EXPECT_EQ(Colour(w, "Label_SOC_Limit"), clRed);
}
