/*
 * Exercises the status poll item against a simulated inverter: SetUp loads slave 1 with one coil,
 * input words and holding words, PollStatus reads them, and each test checks the frames sent, the
 * status line and the panel's controls. Simulator addresses are one-based and go out one lower, so
 * coil 24576 appears as 0x5FFF on the wire. A label painted red stands for a value written but not
 * read back; a usable reply turns it blue, and an unusable one leaves both text and colour. The
 * state-text tables and the maximum-power format are also tested on their own.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>
#include <QTimer>

#include "link/Modbus.h"
#include "monitor/StatusView.h"
#include "platform/ValueLabel.h"
#include "support/PollFixture.h"

using polltest::Checked;
using polltest::Colour;
using polltest::Rtu;
using polltest::Text;

namespace {

// Baseline registers for slave 1 that give remote on, state 2 of variant 0, constant-voltage mode
// set at 230.5 V (829 is the last of the five words read from 825), a maximum power word of 5 and
// the first lock word set.
struct StatusView : polltest::ViewTest {
  void SetUp() override {
    t.ShowPanel("Group_Status");
    t.sim.SetCoil(1, 24576, true);
    t.sim.SetInput(1, 1048, 2);
    t.sim.SetInput(1, 1049, 0);
    t.sim.SetHolding(1, 825, 0x0400);
    t.sim.SetHolding(1, 829, 2305);
    t.sim.SetHolding(1, 33595, 5);
    t.sim.SetHolding(1, 25411, 0x0001);
    t.sim.SetHolding(1, 48384, 0);
  }
};

}  // namespace

TEST_F(StatusView, FillsEveryControlAndConfirmsWrittenValuesInBlue) {
  // With a factor of 1000 the max power word 5 becomes 5000 W, which is then grouped as 5,000.
  w.InverterPowerMul[1] = 1000;
  // Values an editor wrote and painted red, not yet read back.
  w.Ctl<ValueLabel>("Label_MaxPower")->setFontColor(clRed);
  w.Ctl<ValueLabel>("Label_ConstVolt")->setFontColor(clRed);
  ASSERT_EQ(PollStatus(&w.Link, 0), 0);

  // Coil, two input words from 1048, five holding words from 825, max power, then both lock words;
  // no scale read appears because a factor is already set.
  EXPECT_EQ(t.Frames(), (std::vector<QString>{
                            Rtu({1, 1, 0x5F, 0xFF, 0, 1}),
                            Rtu({1, 4, 0x04, 0x17, 0, 2}),
                            Rtu({1, 3, 0x03, 0x38, 0, 5}),
                            Rtu({1, 3, 0x83, 0x3A, 0, 1}),
                            Rtu({1, 3, 0x63, 0x42, 0, 1}),
                            Rtu({1, 3, 0xBC, 0xFF, 0, 1}),
                        }));
  EXPECT_EQ(w.StatusText(2), "Status...");
  EXPECT_TRUE(Checked(w, "Radio_RemoteON"));
  EXPECT_FALSE(Checked(w, "Radio_RemoteOFF"));
  EXPECT_EQ(Text(w, "Label_InvStatus"), "On Grid(2)");
  EXPECT_EQ(Text(w, "Label_ReclosureT"), "0 s");
  EXPECT_TRUE(Checked(w, "Check_ConstVolt"));
  EXPECT_EQ(Text(w, "Label_ConstVolt"), "230.5V");
  EXPECT_EQ(Colour(w, "Label_ConstVolt"), clBlue);
  EXPECT_EQ(Text(w, "Label_MaxPower"), "5,000 W");
  EXPECT_EQ(Colour(w, "Label_MaxPower"), clBlue);
  EXPECT_EQ(Text(w, "Label_WarningOccur"), "Lock");
}

// The maximum power is shown with the power factor of the inverter that
// answered. Not read since the inverter became current, the factor is read
// before the item's own requests; where that read fails the label stays as
// it is (a value written stays red). A reply that comes after the tree made
// another inverter current is not shown at all, with neither factor.
TEST_F(StatusView, MaxPowerTakesTheAnsweringInvertersFactorOnly) {
  // Nine input words at wire 0xA01A fetch the scale word; with the factor at 0 this read must come
  // before the item's own requests.
  const QString scaleRead = Rtu({1, 4, 0xA0, 0x1A, 0, 9});
  w.InverterPowerMul[1] = 0;
  polltest::Paint(w, "Label_MaxPower", "typed", clRed);
  // The exception answers that first read, so the factor stays 0 and the red label is not
  // repainted.
  t.sim.QueueFault(sim::ReplyFault::Exception(2));  // the scale word's read
  ASSERT_EQ(PollStatus(&w.Link, 0), 0);
  ASSERT_FALSE(t.Frames().empty());
  EXPECT_EQ(t.Frames().front(), scaleRead);
  EXPECT_EQ(w.PowerMulOf(1), 0);
  EXPECT_EQ(Text(w, "Label_MaxPower"), "typed");
  EXPECT_EQ(Colour(w, "Label_MaxPower"), clRed);

  // Once read (power x 10), the word is shown in watts by it.
  w.InverterPowerMul[1] = 10;
  ASSERT_EQ(PollStatus(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_MaxPower"), "50 W");
  EXPECT_EQ(Colour(w, "Label_MaxPower"), clBlue);

  t.sim.AddSlave(2);
  t.sim.SetHolding(2, 33595, 7);
  w.InverterPowerMul[2] = 100;
  // Delaying the max power reply by 300 ms opens a window in which the watcher can change the
  // current inverter.
  t.sim.SetRequestFault(sim::Bytes({1, 3, 0x83, 0x3A, 0, 1}), sim::ReplyFault::Delay(300));
  polltest::Paint(w, "Label_MaxPower", "??", clBlue);
  const QString maxPowerRead = Rtu({1, 3, 0x83, 0x3A, 0, 1});
  bool switched = false;
  QTimer watch;
  // QTimer timeouts run from the event loop while PollStatus waits; the switch happens once, right
  // after the max power request is the last frame sent, so slave 1's reply arrives while slave 2
  // is current.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const std::vector<QString> frames = t.Frames();
    if (switched || frames.empty() || frames.back() != maxPowerRead) return;
    w.Link.SlaveId = 2;  // as a pick in the tree does, the reply still on its way
    switched = true;
  });
  watch.start(2);
  t.sim.ClearFrames();
  ASSERT_EQ(PollStatus(&w.Link, 0), 0);
  // Without this check, an unchanged label could simply mean the reply came before the switch.
  ASSERT_TRUE(switched) << "the reply came before the switch";
  // Neither inverter's factor is applied: the late reply is dropped and the label keeps its text.
  EXPECT_EQ(Text(w, "Label_MaxPower"), "??");
}

TEST_F(StatusView, RemoteConstVoltAndLockVariants) {
  const struct {
    bool coil;
    uint16_t constMode, lock1, lock2;
    bool remoteOn, constOn;
    const char* warning;
  } cases[] = {
      {false, 0x0401, 0x0002, 0, false, false, ""},  // bit 0 clear; 0x0401 is not the mode word
      {true, 0x0400, 0x0000, 1, true, true, "Lock"},  // the second lock word alone
      {false, 0x0000, 0x0001, 2, false, false, "Lock"},  // a second word other than 1 keeps the first's text
  };
  // Each case rewrites the coil, the mode word and both lock words, then polls again; a second
  // lock word of 1 shows Lock by itself, and any other second word leaves the text to bit 0 of the
  // first.
  for (const auto& c : cases) {
    t.sim.SetCoil(1, 24576, c.coil);
    t.sim.SetHolding(1, 825, c.constMode);
    t.sim.SetHolding(1, 25411, c.lock1);
    t.sim.SetHolding(1, 48384, c.lock2);
    ASSERT_EQ(PollStatus(&w.Link, 0), 0);
    EXPECT_EQ(Checked(w, "Radio_RemoteON"), c.remoteOn) << c.lock1;
    EXPECT_EQ(Checked(w, "Radio_RemoteOFF"), !c.remoteOn) << c.lock1;
    EXPECT_EQ(Checked(w, "Check_ConstVolt"), c.constOn) << std::hex << c.constMode;
    EXPECT_EQ(Text(w, "Label_WarningOccur"), c.warning) << c.lock1 << " " << c.lock2;
  }
}

TEST_F(StatusView, StateTextFollowsTheProfileVariant) {
  // InverterState picks the text table: variant 1 gives code 15 a text with its own trailing
  // blank, and variant 2 has no texts, so only the bracketed code is shown.
  w.InverterState = 1;
  t.sim.SetInput(1, 1048, 15);
  t.sim.SetInput(1, 1049, 57);
  ASSERT_EQ(PollStatus(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_InvStatus"), "Solar2 MPPT (15)");  // the text's own blank
  EXPECT_EQ(Text(w, "Label_ReclosureT"), "57 s");

  w.InverterState = 2;
  ASSERT_EQ(PollStatus(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_InvStatus"), "(15)");
}

TEST(StatusTexts, BothTablesAndUnknownCodes) {
  const struct {
    int variant, code;
    const char* text;
  } cases[] = {
      {0, 0, "Stand by"},       {0, 1, "Countdown"},     {0, 3, "No Dc"},          {0, 4, "Alarm"},
      {0, 5, "Unknown"},        {0, 6, "Stand alone"},   {0, 7, "Unknown"},        {0, 8, "Check PV Power"},
      {0, 9, "Unknown"},        {0, 65535, "Unknown"},   {1, 0, "Stand by"},       {1, 1, "Unknown"},
      {1, 4, "Stand by"},       {1, 8, "Countdown"},     {1, 10, "Relay Test"},    {1, 13, "Solar2 soft-start"},
      {1, 17, "Solar2 MPPT "},  {1, 23, "Solar1 soft-start"}, {1, 27, "Solar1 MPPT"}, {1, 33, "Parallel MPPT"},
      {1, 41, "Separate MPPT"}, {1, 43, "Pseudo Para. MPPT"}, {1, 45, "Parallel MPPT"},
      {1, 47, "Fixed Inv. Curr."}, {1, 49, "Italy self-test"}, {1, 50, "Stop"},   {1, 51, "Unknown"},
      {1, 128, "Stop mode"},    {1, 129, "Count Down"},  {1, 130, "Soft-start"},   {1, 131, "Voltage mode"},
      {1, 132, "Unknown"},      {2, 2, ""},              {-1, 0, ""},
  };
  // Codes missing from a table give Unknown; a variant with no table gives an empty text.
  for (const auto& c : cases) EXPECT_EQ(InverterStateText(c.variant, c.code), c.text) << c.variant << "/" << c.code;
}

TEST(StatusTexts, MaxPowerSeparatesThousandsOnlyAbove1000) {
  const struct {
    int watts;
    const char* text;
  } cases[] = {{0, "0"}, {1000, "1000"}, {1001, "1,001"}, {5000, "5,000"}, {12050, "12,050"}, {65535000, "65535,000"}};
  // A single separator is placed before the last three digits, so 65535000 becomes 65535,000;
  // exactly 1000 stays ungrouped.
  for (const auto& c : cases) EXPECT_EQ(MaxPowerText(c.watts), c.text) << c.watts;
}

TEST_F(StatusView, UnusableRepliesLeaveControlsAndColoursAndTheItemGoesOn) {
  ASSERT_EQ(PollStatus(&w.Link, 0), 0);
  w.Ctl<ValueLabel>("Label_MaxPower")->setFontColor(clRed);
  w.Ctl<ValueLabel>("Label_ConstVolt")->setFontColor(clRed);
  t.sim.SetCoil(1, 24576, false);
  t.sim.SetInput(1, 1048, 4);
  t.sim.SetHolding(1, 825, 0);
  t.sim.SetHolding(1, 33595, 9);
  t.sim.SetHolding(1, 25411, 0);
  t.sim.ClearFrames();

  // One fault for each of the six requests, in order: exception, bad CRC, short frame, silence,
  // then exceptions for both lock words.
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  t.sim.QueueFault(sim::ReplyFault::BadCrc());
  t.sim.QueueFault(sim::ReplyFault::Short());
  t.sim.QueueFault(sim::ReplyFault::Silent());
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollStatus(&w.Link, 0), 0);

  // Each failing request is sent once, and the item still goes on and returns 0.
  EXPECT_EQ(t.Frames().size(), 6u);
  EXPECT_TRUE(Checked(w, "Radio_RemoteON"));
  EXPECT_EQ(Text(w, "Label_InvStatus"), "On Grid(2)");
  EXPECT_TRUE(Checked(w, "Check_ConstVolt"));
  EXPECT_EQ(Text(w, "Label_ConstVolt"), "230.5V");
  EXPECT_EQ(Colour(w, "Label_ConstVolt"), clRed);
  // The 5 W from the first poll and the red painted over it both survive the silent max power
  // reply.
  EXPECT_EQ(Text(w, "Label_MaxPower"), "5 W");
  EXPECT_EQ(Colour(w, "Label_MaxPower"), clRed);
  EXPECT_EQ(Text(w, "Label_WarningOccur"), "Lock");
}

TEST_F(StatusView, GateStopPendingCommandAndLinkFailure) {
  polltest::ExpectGatesStopAndLinkFailure(t, {{PollStatus, "Group_Status"}}, 166);
  EXPECT_EQ(Text(w, "Label_InvStatus"), "??");
}
