/*
 * Exercises seven engineering polling items against the device in t.sim: DC relay counters,
 * anti-PID, total power, factory settings, AC terminal, fan test and gain calibration. Each test
 * checks the exact RTU requests and status text, and how raw words become label text, radio states
 * and font colour. A successful read paints its labels blue. Paint sets text and red to stand for
 * a value not yet read back, and a rejected reply must leave that text and colour as they were.
 * The final test runs the shared gate, stop and link-failure checks over all seven items.
 */
#include <gtest/gtest.h>

#include <QRadioButton>

#include "link/Modbus.h"
#include "monitor/EngineeringViews.h"
#include "platform/ValueLabel.h"
#include "support/PollFixture.h"

using polltest::Colour;
using polltest::Paint;
using polltest::Rtu;
using polltest::SetInputs;
using polltest::Text;

namespace {

// The controls checked here are all radio buttons.
constexpr auto Checked = polltest::Checked<QRadioButton>;

using EngineeringViews = polltest::ViewTest;

}  // namespace

TEST_F(EngineeringViews, RelayCountersLowWordFirst) {
  t.ShowPanel("Group_DcRelayAccTimes");
  SetInputs(t.sim, 23050, {0x0005, 0x0001, 0xFFFF, 0xFFFF, 0x0000, 0x8000, 7, 0});

  ASSERT_EQ(PollDcRelayAccTimes(&w.Link, 0), 0);
  // 0x5A09 = 23049, one below register 23050. The eight words form four 32-bit counters, low word
  // first: 0x0005 + 0x0001 × 65536 = 65541, 0xFFFF/0xFFFF = -1, and 0x0000/0x8000 = -2147483648.
  EXPECT_EQ(t.Frames(), std::vector<QString>{Rtu({1, 4, 0x5A, 0x09, 0, 8})});
  EXPECT_EQ(w.StatusText(2), "DC Relay...");
  EXPECT_EQ(Text(w, "Label_DCRelayTimesP1"), "65541");
  EXPECT_EQ(Text(w, "Label_DCRelayTimesN1"), "-1");  // signed 32-bit
  EXPECT_EQ(Text(w, "Label_DCRelayTimesP2"), "-2147483648");
  EXPECT_EQ(Text(w, "Label_DCRelayTimesN2"), "7");

  t.sim.SetInput(1, 23050, 9);
  // Register 23050 now holds 9, but the exception reply is discarded, so P1 still shows 65541.
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollDcRelayAccTimes(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_DCRelayTimesP1"), "65541");
}

TEST_F(EngineeringViews, AntiPidTripTimeAndStateTexts) {
  t.ShowPanel("Group_AntiPid");
  t.sim.SetHolding(1, 25419, 0xFFFE);  // unsigned
  const struct {
    uint16_t code;
    const char* text;
  } states[] = {{0, "Ready"},       {1, "Finished"}, {2, "Relay_Test"},      {3, "Stop"},
                {4, "In_Progress"}, {5, "Unknow"},   {6, "Relay_Test_Fail"}, {7, "OCR_Fail"},
                {8, "NO_DC_Fail"},  {9, ""},         {0xFFFF, ""}};
  // Codes 0 to 8 map to fixed texts and any other code gives an empty text. The trip time 0xFFFE
  // is shown unsigned as 65534 and repainted blue on every successful poll.
  for (const auto& s : states) {
    t.sim.SetHolding(1, 25420, s.code);
    Paint(w, "Label_AntiPidTripTime", "1", clRed);  // a trip time written, not yet read back
    ASSERT_EQ(PollAntiPid(&w.Link, 0), 0);
    EXPECT_EQ(Text(w, "Label_AntiPidState"), s.text) << s.code;
    EXPECT_EQ(Text(w, "Label_AntiPidTripTime"), "65534");
    EXPECT_EQ(Colour(w, "Label_AntiPidTripTime"), clBlue);
  }
  // 0x634A = 25418, two holding words: the trip time at 25419 and then the state at 25420.
  EXPECT_EQ(t.Frames().front(), Rtu({1, 3, 0x63, 0x4A, 0, 2}));
  EXPECT_EQ(w.StatusText(2), "PID...");

  // A rejected reply leaves text and colour.
  Paint(w, "Label_AntiPidTripTime", "12", clRed);
  t.sim.QueueFault(sim::ReplyFault::BadCrc());
  ASSERT_EQ(PollAntiPid(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_AntiPidTripTime"), "12");
  EXPECT_EQ(Colour(w, "Label_AntiPidTripTime"), clRed);
  // The empty state text was left by the 0xFFFF case above, so this check cannot tell whether the
  // rejected reply touched the label.
  EXPECT_EQ(Text(w, "Label_AntiPidState"), "");
}

TEST_F(EngineeringViews, TotalPowerReactiveSignAndPowerFactor) {
  t.ShowPanel("Group_TotalPower");
  w.InverterPowerMul[1] = 10;
  t.sim.SetInput(1, 45056, 0xFFF6);
  t.sim.SetInput(1, 49152, 1234);
  const struct {
    int reactiveSign;
    uint8_t signedValues;
    uint16_t q, pf;
    const char *input, *output, *qText, *pfText;
  } cases[] = {
      {0, 1, 0xFFF6, 95, "-100 W", "12340 W", "Q: Cap 100 Var", "PF: Ind 0.95"},
      {1, 1, 0xFFF6, 95, "-100 W", "12340 W", "Q: Ind 100 Var", "PF: Cap 0.95"},
      // Q and PF are signed whatever the device convention; the totals are not.
      {0, 0, 25, 0xFF9D, "655260 W", "12340 W", "Q: Ind 250 Var", "PF: Cap 0.99"},
      {1, 0, 0, 0, "655260 W", "12340 W", "Q: Cap 0 Var", "PF: Cap 0.00"},
  };
  // Power words are multiplied by InverterPowerMul 10: 0xFFF6 gives -100 W signed and 655260 W
  // unsigned, and 1234 gives 12340 W. PF is divided by 100. With ReactiveSign 0, a negative Q
  // reads Cap and a positive one Ind, while a positive PF reads Ind and a negative one Cap.
  // ReactiveSign 1 swaps both, so a zero Q and a zero PF show Cap.
  for (const auto& c : cases) {
    w.ReactiveSign = c.reactiveSign;
    w.SignedValues = c.signedValues;
    t.sim.SetInput(1, 49248, c.q);
    t.sim.SetInput(1, 49249, c.pf);
    // Each poll empties both current labels, whatever they showed before.
    Paint(w, "Label_TotalInputCurrent", "3.00 A", clBlue);
    ASSERT_EQ(PollTotalPower(&w.Link, 0), 0);
    EXPECT_EQ(Text(w, "Label_TotalInputPower"), c.input);
    EXPECT_EQ(Text(w, "Label_TotalOutputPower"), c.output);
    EXPECT_EQ(Text(w, "Label_TotalInputCurrent"), "");
    EXPECT_EQ(Text(w, "Label_TotalOutputCurrent"), "");
    EXPECT_EQ(Text(w, "Label_Q_Sum"), c.qText);
    EXPECT_EQ(Text(w, "Label_PowerFactor"), c.pfText);
  }
  EXPECT_EQ(w.StatusText(2), "Total Pow...");
  const std::vector<QString> pass{Rtu({1, 4, 0xAF, 0xFF, 0, 1}), Rtu({1, 4, 0xBF, 0xFF, 0, 1}),
                                  Rtu({1, 4, 0xC0, 0x5F, 0, 2})};
  const std::vector<QString> frames = t.Frames();
  // Four cases of three reads each give 12 frames. The reads are input power at 45056 (0xAFFF),
  // output power at 49152 (0xBFFF), then Q and PF together from 49248 (0xC05F, two words).
  ASSERT_EQ(frames.size(), 12u);
  EXPECT_EQ(std::vector<QString>(frames.begin(), frames.begin() + 3), pass);
}

TEST_F(EngineeringViews, TotalPowerLeavesVisiblePartnersToTheirViews) {
  t.ShowPanel("Group_TotalPower");
  t.ShowPanel("Group_GetDC1");
  t.sim.SetInput(1, 49152, 50);
  Paint(w, "Label_TotalInputPower", "7 W", clBlue);
  Paint(w, "Label_TotalInputCurrent", "1.00 A", clBlue);
  Paint(w, "Label_TotalOutputCurrent", "2.00 A", clBlue);
  // The output power reply is rejected: its current label is emptied all the same.
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  // A visible Group_GetDC1 hands input power to the DC view, so the first frame is the output
  // power read and the input labels keep 7 W and 1.00 A.
  ASSERT_EQ(PollTotalPower(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{Rtu({1, 4, 0xBF, 0xFF, 0, 1}), Rtu({1, 4, 0xC0, 0x5F, 0, 2})}));
  EXPECT_EQ(Text(w, "Label_TotalInputPower"), "7 W");
  EXPECT_EQ(Text(w, "Label_TotalInputCurrent"), "1.00 A");
  EXPECT_EQ(Text(w, "Label_TotalOutputPower"), "??");
  EXPECT_EQ(Text(w, "Label_TotalOutputCurrent"), "");

  t.sim.ClearFrames();
  // Once Group_GetAC1 is shown, output power is also left to its view, and only the Q/PF read
  // remains.
  t.ShowPanel("Group_GetAC1");
  ASSERT_EQ(PollTotalPower(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), std::vector<QString>{Rtu({1, 4, 0xC0, 0x5F, 0, 2})});
}

TEST_F(EngineeringViews, FactoryRepairSaveDataAndGridLock) {
  t.ShowPanel("Group_Factory");
  t.sim.SetCoil(1, 24609, true);
  t.sim.SetHolding(1, 24665, 0x55AA);
  t.sim.SetHolding(1, 48158, 0x8002);
  Paint(w, "Label_SaveData", "?", clRed);
  ASSERT_EQ(PollFactory(&w.Link, 0), 0);
  // The reads are coil 24609 by function 1 (0x6020), save data at holding 24665 (0x6058), and grid
  // lock at holding 48158 (0xBC1D). Save data 0x55AA shows as 21930, and 0x8002 checks grid lock
  // ON.
  EXPECT_EQ(t.Frames(), (std::vector<QString>{Rtu({1, 1, 0x60, 0x20, 0, 1}), Rtu({1, 3, 0x60, 0x58, 0, 1}),
                                              Rtu({1, 3, 0xBC, 0x1D, 0, 1})}));
  EXPECT_EQ(w.StatusText(2), "Factory...");
  EXPECT_TRUE(Checked(w, "Radio_RepairON"));
  EXPECT_EQ(Text(w, "Label_SaveData"), "21930");
  EXPECT_EQ(Colour(w, "Label_SaveData"), clBlue);
  EXPECT_TRUE(Checked(w, "Label_GridLockON"));
  EXPECT_FALSE(Checked(w, "Label_GridLockOFF"));
  // The two pairs exclude only their own partner.
  EXPECT_TRUE(Checked(w, "Radio_RepairON"));

  // First reply rejected: the later reads still run and fill their controls.
  t.sim.SetCoil(1, 24609, false);
  t.sim.SetHolding(1, 24665, 3);
  t.sim.SetHolding(1, 48158, 0xFFFD);
  Paint(w, "Label_SaveData", "?", clRed);
  // Only the coil reply is dropped, so Repair stays ON although the coil is now off. Save data 3
  // and grid lock 0xFFFD (OFF) still arrive.
  t.sim.QueueFault(sim::ReplyFault::Silent());
  ASSERT_EQ(PollFactory(&w.Link, 0), 0);
  EXPECT_TRUE(Checked(w, "Radio_RepairON"));
  EXPECT_EQ(Text(w, "Label_SaveData"), "3");
  EXPECT_TRUE(Checked(w, "Label_GridLockOFF"));

  // A rejected save reply keeps the red label; the coil off checks OFF.
  Paint(w, "Label_SaveData", "?", clRed);
  // A default ReplyFault leaves the coil reply as it is, so the exception hits the second request,
  // the save-data read.
  t.sim.QueueFault(sim::ReplyFault{});
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollFactory(&w.Link, 0), 0);
  EXPECT_TRUE(Checked(w, "Radio_RepairOFF"));
  EXPECT_EQ(Text(w, "Label_SaveData"), "?");
  EXPECT_EQ(Colour(w, "Label_SaveData"), clRed);
}

TEST_F(EngineeringViews, AcTerminalAndFanTest) {
  t.ShowPanel("Group_AcTerminal");
  t.ShowPanel("Group_FanTest");
  t.sim.SetCoil(1, 24649, true);
  t.sim.SetHolding(1, 824, 0x0120);  // low byte 0x20: ON, the high byte ignored
  t.sim.SetHolding(1, 807, 0x8032);  // bit 15 from the duty editor
  ASSERT_EQ(PollAcTerminal(&w.Link, 0), 0);
  EXPECT_EQ(w.StatusText(2), "AcTerminal...");
  ASSERT_EQ(PollFanTest(&w.Link, 0), 0);
  EXPECT_EQ(w.StatusText(2), "Fan Test...");
  // The requests are coil 24649 (0x6048) for AC terminal, then fan on/off at holding 824 (0x0337)
  // and duty at 807 (0x0326).
  EXPECT_EQ(t.Frames(), (std::vector<QString>{Rtu({1, 1, 0x60, 0x48, 0, 1}), Rtu({1, 3, 0x03, 0x37, 0, 1}),
                                              Rtu({1, 3, 0x03, 0x26, 0, 1})}));
  EXPECT_TRUE(Checked(w, "Radio_3P3W"));
  EXPECT_TRUE(Checked(w, "Radio_FanON"));
  // 0x8032 shows 50: bit 15 is dropped and 0x32 remains.
  EXPECT_EQ(Text(w, "Label_FanDuty"), "50");
  EXPECT_EQ(Colour(w, "Label_FanDuty"), clBlue);

  t.sim.SetCoil(1, 24649, false);
  // The low byte of 0x2000 is zero, so the fan reads OFF, and a false coil checks 3P4W.
  t.sim.SetHolding(1, 824, 0x2000);
  ASSERT_EQ(PollAcTerminal(&w.Link, 0), 0);
  ASSERT_EQ(PollFanTest(&w.Link, 0), 0);
  EXPECT_TRUE(Checked(w, "Radio_3P4W"));
  EXPECT_FALSE(Checked(w, "Radio_3P3W"));
  EXPECT_TRUE(Checked(w, "Radio_FanOFF"));
}

TEST_F(EngineeringViews, GainChannelsAndValues) {
  t.ShowPanel("Group_VIPGain");
  std::vector<uint16_t> block(13);
  for (int k = 1; k < 13; ++k) block[k] = static_cast<uint16_t>(1000 * k);
  block[12] = 0xFFFF;
  const struct {
    uint16_t index;
    const char* text;
  } channels[] = {{0, "Output1"}, {18, "Output3(out)"}, {48, "Input1"}, {55, "Input8"},
                  {66, "Total Bus"}, {3, "Error(3)"}, {0xFFFF, "Error(65535)"}};
  // The index word names the channel: 0 is Output1, 18 is Output3(out), 48 is Input1, 55 is Input8
  // and 66 is Total Bus. Indexes outside the table, such as 3 or 65535, show as Error(n).
  for (const auto& c : channels) {
    block[0] = c.index;
    t.sim.SetHoldingBlock(1, 33536, block);
    ASSERT_EQ(PollVIPGain(&w.Link, 0), 0);
    EXPECT_EQ(Text(w, "Label_GainIndex"), c.text) << c.index;
  }
  EXPECT_EQ(t.Frames().front(), Rtu({1, 3, 0x82, 0xFF, 0, 13}));
  EXPECT_EQ(w.StatusText(2), "Gain...");
  const char* labels[] = {"Label_GainIndex",      "Label_VoltHighGain",  "Label_VoltBoundary",
                          "Label_VoltLowGain",    "Label_CurrHighGain",  "Label_CurrBoundary",
                          "Label_CurrLowGain",    "Label_PowerHighGain", "Label_PowertBoundary",
                          "Label_PowerLowGain",   "Label_VoltHighGainRed", "Label_VoltBoundaryRed",
                          "Label_VoltLowGainRed"};
  // The 13 labels take words 0 to 12 in list order, so word 8 (8000) goes to PowertBoundary and
  // word 12 (0xFFFF) shows unsigned as 65535.
  EXPECT_EQ(Text(w, "Label_VoltHighGain"), "1000");
  EXPECT_EQ(Text(w, "Label_PowertBoundary"), "8000");
  EXPECT_EQ(Text(w, "Label_VoltLowGainRed"), "65535");
  for (const char* l : labels) EXPECT_EQ(Colour(w, l), clBlue) << l;

  // Rejected: nothing changes, red stays red.
  for (const char* l : labels) Paint(w, l, "x", clRed);
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollVIPGain(&w.Link, 0), 0);
  for (const char* l : labels) {
    EXPECT_EQ(Text(w, l), "x") << l;
    EXPECT_EQ(Colour(w, l), clRed) << l;
  }
}

TEST_F(EngineeringViews, GatesStopAndLinkFailure) {
  // Each pair names an item and the panel whose visibility gates it.
  polltest::ExpectGatesStopAndLinkFailure(t, {{PollDcRelayAccTimes, "Group_DcRelayAccTimes"},
                                              {PollAntiPid, "Group_AntiPid"},
                                              {PollTotalPower, "Group_TotalPower"},
                                              {PollFactory, "Group_Factory"},
                                              {PollAcTerminal, "Group_AcTerminal"},
                                              {PollFanTest, "Group_FanTest"},
                                              {PollVIPGain, "Group_VIPGain"}});
}
