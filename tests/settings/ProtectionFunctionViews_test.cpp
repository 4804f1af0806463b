/*
 * Tests the eight protection-function panels (insulation, ground current, DC injection, comm
 * protection, EPO, islanding, anti-islanding and arc): their places in the poll order, the stop
 * and link-failure gates, control layout, the frames each Poll function sends and how it paints
 * its labels, the write each editor posts, refusal of bad text, and the pause after the arc
 * radios. The fixture seeds the simulated device with known coils and registers so every poll has
 * fixed values to show, and the tests compare the frames the simulator received with the expected
 * read and write frames. Editors post into the mailbox in w.Link, ExecutePendingCommand sends the
 * post, and the next poll turns a matching label blue.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QRadioButton>
#include <vector>

#include "app/GroupPanel.h"
#include "app/main.h"
#include "link/Modbus.h"
#include "link/PollingLoop.h"
#include "platform/ValueLabel.h"
#include "settings/ProtectionFunctionViews.h"
#include "support/PollFixture.h"
#include "support/SettingsFixture.h"

using polltest::Checked;
using polltest::Colour;
using polltest::ReadFrame;
using polltest::Text;
using settingstest::ReadCoil;
using settingstest::ReadHolding;
using settingstest::WriteHolding;

namespace {

// Every panel the fixture shows and the layout test walks.
constexpr const char* kPanels[] = {"Group_Insulation", "Group_GroundCurr", "Group_DcInj",    "Group_CommProtection",
                                   "Group_EPO",        "Group_Islanding",  "Group_AntiIsland", "Group_ARCTest"};

struct ProtectionFunctions : polltest::ViewTest {
  std::vector<int> pauses;           // the arc radios' pauses, in ms
  std::vector<int> pendingAtPause;   // the mailbox's code when each pause began

  void SetUp() override {
    for (const char* p : kPanels) t.ShowPanel(p);
    // Swaps the editor sleep for a recorder, so the arc radios' pauses take no time and the
    // mailbox code seen at each pause proves the post came before the sleep.
    SetEditorSleep([this](int ms) {
      pauses.push_back(ms);
      pendingAtPause.push_back(w.Link.CmdCode);
    });
    // Each seeded value is what the readback tests expect: the five inputs at 53288 carry 1200 and
    // 1350 at offsets 0 and 4, which become the two string readings.
    t.sim.SetCoil(1, 24641, true);
    polltest::SetInputs(t.sim, 53288, {1200, 0, 0, 0, 1350});
    polltest::SetInputs(t.sim, 1131, {980});
    t.sim.SetHolding(1, 33584, 500);
    t.sim.SetCoil(1, 24642, false);
    // Shown as "30.0 A" and "2.5 Sec", each raw word divided by 10.
    t.sim.SetHoldingBlock(1, 33593, {300, 25});
    t.sim.SetCoil(1, 24640, true);
    // Shown as "0.35 A" and "1.2 Sec": the current is divided by 100, the time by 10.
    t.sim.SetHoldingBlock(1, 33576, {35, 12});
    // The low byte of 0x0101 is 1, which reads as ON; 30 is the disconnect time in seconds.
    t.sim.SetHoldingBlock(1, 25412, {0x0101, 30});
    t.sim.SetHoldingBlock(1, 33603, {2, 0});
    t.sim.SetHolding(1, 33580, 0xFFFF);
    t.sim.SetHolding(1, 33648, 3);
    t.sim.SetCoil(1, 24652, true);
    // The set coil shows as Disable, and the 1 in the fault register shows as "Lock".
    t.sim.SetHolding(1, 48384, 1);
  }
  // Clears the recorder, whose lambda captures this, so it never outlives the fixture.
  void TearDown() override { SetEditorSleep(nullptr); }
};

TEST(ProtectionFunctionPollOrder, EachViewAtItsPlace) {
  struct Place {
    PollItem item;
    int order;
  };
  // For each item, checks its order number and that the rows beside it in PollOrder sort strictly
  // below and above it.
  const auto rows = PollOrder();
  for (const Place& p : {Place{PollIslanding, 35}, Place{PollAntiIsland, 36}, Place{PollARCTest, 37},
                         Place{PollEPO, 43}, Place{PollInsulation, 45}, Place{PollGroundCurr, 46},
                         Place{PollDcInj, 47}, Place{PollCommProtection, 90}}) {
    size_t i = 0;
    while (i < rows.size() && rows[i].item != p.item) ++i;
    // Stops the case if the item is missing, printing the order it should have had.
    ASSERT_LT(i, rows.size()) << p.order;
    EXPECT_EQ(rows[i].order, p.order);
    if (i > 0) EXPECT_LT(rows[i - 1].order, p.order);
    if (i + 1 < rows.size()) EXPECT_GT(rows[i + 1].order, p.order);
  }
}

TEST_F(ProtectionFunctions, GatesStopAndLinkFailure) {
  polltest::ExpectGatesStopAndLinkFailure(
      t, {{PollInsulation, "Group_Insulation"}, {PollGroundCurr, "Group_GroundCurr"}, {PollDcInj, "Group_DcInj"},
          {PollCommProtection, "Group_CommProtection"}, {PollEPO, "Group_EPO"},
          {PollIslanding, "Group_Islanding"}, {PollAntiIsland, "Group_AntiIsland"}, {PollARCTest, "Group_ARCTest"}});
}

TEST_F(ProtectionFunctions, ControlsAsDeclared) {
  for (const char* label : {"Label_String1Ravg", "Label_String2Ravg", "Label_RLimit", "Label_GroundCurrAmp",
                            "Label_DcInjTime", "Label_CommProDisTime", "Label_EPO1_Mode", "Label_IslandingMode",
                            "Label_AntiIslandMode", "Label_ARC_FaultStatus"})
    EXPECT_EQ(Text(w, label), "???") << label;
  EXPECT_EQ(Text(w, "Label463"), "Mode (Japan)");
  auto& epo = polltest::ControlAs<QComboBox>(w, "Combo_EPO2_Mode");
  ASSERT_EQ(epo.count(), 2);
  EXPECT_EQ(epo.itemText(0), "Normal Close");
  EXPECT_EQ(epo.itemText(1), "Normal Open");
  EXPECT_FALSE(epo.isEditable());
  EXPECT_EQ(polltest::ControlAs<QAbstractButton>(w, "Btn_ARC_SelfTest").text(), "Self-Test");
  // Every control lies inside its panel, below the title bar.
  for (const char* p : kPanels) {
    GroupPanel* panel = w.Panel(p);
    // Direct children only, title label skipped: each must start at y 30 or below, stay within the
    // panel width, and end no lower than the panel's Tag property.
    for (QWidget* c : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (c == panel->TitleLabel()) continue;
      EXPECT_GE(c->y(), 30) << c->objectName().toStdString();
      EXPECT_LE(c->geometry().right(), panel->width()) << c->objectName().toStdString();
      EXPECT_LE(c->geometry().bottom(), panel->property("Tag").toInt()) << c->objectName().toStdString();
    }
  }
}

// The profile decides which insulation reading the inverter offers.
TEST_F(ProtectionFunctions, InsulationReadBackByInverterState) {
  // Red placeholders let the test tell the labels a poll writes from those it leaves.
  polltest::Paint(w, "Label_String1Ravg", "s1", clRed);
  polltest::Paint(w, "Label_String2Ravg", "s2", clRed);
  polltest::Paint(w, "Label_RLimit", "r", clRed);

  w.InverterState = 2;  // the coil and the limit only
  ASSERT_EQ(PollInsulation(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadCoil(24641), ReadHolding(33584, 1)}));
  EXPECT_EQ(w.StatusText(2), "Insulation...");
  EXPECT_EQ(Text(w, "Label_String1Ravg"), "s1");
  EXPECT_EQ(Text(w, "Label_String2Ravg"), "s2");
  EXPECT_TRUE(Checked(w, "Radio_InsulatON"));
  EXPECT_EQ(Text(w, "Label_RLimit"), "500");
  EXPECT_EQ(Colour(w, "Label_RLimit"), clBlue);

  w.InverterState = 0;  // both strings
  t.sim.ClearFrames();
  // The cleared coil must move the check to the OFF radio.
  t.sim.SetCoil(1, 24641, false);
  ASSERT_EQ(PollInsulation(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadCoil(24641), ReadFrame(53288, 5), ReadHolding(33584, 1)}));
  EXPECT_TRUE(Checked(w, "Radio_InsulatOFF"));
  EXPECT_EQ(Text(w, "Label_String1Ravg"), "1200");
  EXPECT_EQ(Text(w, "Label_String2Ravg"), "1350");
  // The string readings are never painted.
  EXPECT_EQ(Colour(w, "Label_String1Ravg"), clRed);
  EXPECT_EQ(Colour(w, "Label_String2Ravg"), clRed);

  // With state 1 each pass writes 9852 to holding 832, then reads the single input at 1131; the
  // first string shows 980 and the second is emptied.
  w.InverterState = 1;  // every pass asks for the single reading first
  for (int pass = 0; pass < 2; ++pass) {
    t.sim.ClearFrames();
    ASSERT_EQ(PollInsulation(&w.Link, 0), 0);
    EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadCoil(24641), WriteHolding(832, 9852), ReadFrame(1131, 1),
                                                ReadHolding(33584, 1)}));
  }
  EXPECT_EQ(t.sim.Holding(1, 832), 9852);
  EXPECT_EQ(Text(w, "Label_String1Ravg"), "980");
  EXPECT_EQ(Text(w, "Label_String2Ravg"), "");
  EXPECT_EQ(Colour(w, "Label_String1Ravg"), clRed);
}

// Unusable replies leave the limit as it was: red, with the value an edit put there.
TEST_F(ProtectionFunctions, InsulationLimitStaysRedOnUnusableReplies) {
  polltest::Paint(w, "Label_RLimit", "r", clRed);
  QRadioButton& off = polltest::ControlAs<QRadioButton>(w, "Radio_InsulatOFF");
  // Checked by hand so the test can see that failed coil reads leave the radios alone.
  off.setChecked(true);
  t.sim.QueueFault(sim::ReplyFault::Exception(2));  // coil
  t.sim.QueueFault(sim::ReplyFault::Exception(2));  // strings
  t.sim.QueueFault(sim::ReplyFault::Exception(2));  // limit
  ASSERT_EQ(PollInsulation(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames().size(), 3u);
  EXPECT_TRUE(off.isChecked());
  EXPECT_EQ(Text(w, "Label_RLimit"), "r");
  EXPECT_EQ(Colour(w, "Label_RLimit"), clRed);
  EXPECT_EQ(Text(w, "Label_String1Ravg"), "???");
}

TEST_F(ProtectionFunctions, GroundCurrentAndDcInjectionReadBack) {
  ASSERT_EQ(PollGroundCurr(&w.Link, 0), 0);
  ASSERT_EQ(PollDcInj(&w.Link, 0), 0);
  // Ground current first, then DC injection, each a coil read followed by a two-register block.
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadCoil(24642), ReadHolding(33593, 2), ReadCoil(24640),
                                              ReadHolding(33576, 2)}));
  EXPECT_EQ(w.StatusText(2), "Dc Inj...");
  EXPECT_TRUE(Checked(w, "Radio_GroundCurrOFF"));
  EXPECT_TRUE(Checked(w, "Radio_DcInjON"));
  // The ground-current limit has one decimal, the DC-injection limit two.
  EXPECT_EQ(Text(w, "Label_GroundCurrAmp"), "30.0 A");
  EXPECT_EQ(Text(w, "Label_GroundCurrTime"), "2.5 Sec");
  EXPECT_EQ(Text(w, "Label_DcInjAmp"), "0.35 A");
  EXPECT_EQ(Text(w, "Label_DcInjTime"), "1.2 Sec");
  for (const char* l : {"Label_GroundCurrAmp", "Label_GroundCurrTime", "Label_DcInjAmp", "Label_DcInjTime"})
    EXPECT_EQ(Colour(w, l), clBlue) << l;

  // An unusable limit reply leaves text and colour; the coil is still shown.
  polltest::Paint(w, "Label_GroundCurrAmp", "red", clRed);
  t.sim.SetCoil(1, 24642, true);
  // The default-constructed fault is taken by the coil read, whose value the radio still shows;
  // the exception spoils the limit read.
  t.sim.QueueFault(sim::ReplyFault{});
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollGroundCurr(&w.Link, 0), 0);
  EXPECT_TRUE(Checked(w, "Radio_GroundCurrON"));
  EXPECT_EQ(Text(w, "Label_GroundCurrAmp"), "red");
  EXPECT_EQ(Colour(w, "Label_GroundCurrAmp"), clRed);
}

TEST_F(ProtectionFunctions, CommProtectionTestsTheLowByteOnly) {
  struct Case {
    uint16_t mode;
    const char* checked;
  };
  // 0x0101 and 0x0100 differ only in the high byte, and 2 is OFF, so in these cases only a low
  // byte of 1 checks ON.
  for (const Case& c : {Case{0x0101, "Radio_CommProtectionON"}, Case{0x0100, "Radio_CommProtectionOFF"},
                        Case{1, "Radio_CommProtectionON"}, Case{2, "Radio_CommProtectionOFF"}}) {
    t.sim.SetHolding(1, 25412, c.mode);
    t.sim.ClearFrames();
    ASSERT_EQ(PollCommProtection(&w.Link, 0), 0);
    EXPECT_EQ(t.Frames(), std::vector<QString>{ReadHolding(25412, 2)});
    EXPECT_TRUE(Checked(w, c.checked)) << c.mode;
  }
  EXPECT_EQ(w.StatusText(2), "Comm Prot...");
  EXPECT_EQ(Text(w, "Label_CommProDisTime"), "30 Sec");
  EXPECT_EQ(Colour(w, "Label_CommProDisTime"), clBlue);

  // An unusable reply leaves the time red, as an edit left it.
  polltest::Paint(w, "Label_CommProDisTime", "red", clRed);
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollCommProtection(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_CommProDisTime"), "red");
  EXPECT_EQ(Colour(w, "Label_CommProDisTime"), clRed);
}

TEST_F(ProtectionFunctions, EpoModes) {
  ASSERT_EQ(PollEPO(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), std::vector<QString>{ReadHolding(33603, 2)});
  EXPECT_EQ(w.StatusText(2), "EPO...");
  EXPECT_EQ(Text(w, "Label_EPO1_Mode"), "Normal Open");  // any code but 0
  EXPECT_EQ(Text(w, "Label_EPO2_Mode"), "Normal Close");
  EXPECT_EQ(Colour(w, "Label_EPO1_Mode"), clBlue);
  EXPECT_EQ(Colour(w, "Label_EPO2_Mode"), clBlue);

  polltest::Paint(w, "Label_EPO1_Mode", "red", clRed);
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollEPO(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_EPO1_Mode"), "red");
  EXPECT_EQ(Colour(w, "Label_EPO1_Mode"), clRed);
}

// A code outside the list keeps the text, and the label still turns blue.
TEST_F(ProtectionFunctions, IslandingAndAntiIslandingModes) {
  struct Case {
    PollItem item;
    int reg;
    uint16_t word;
    const char* label;
    const char* text;
    const char* status;
  };
  // Islanding's ON code is 0xFFFF, anti-islanding's is 3, and both use 0 for OFF; 1, 3 and 0xFFFF
  // outside a view's own pair keep "kept".
  for (const Case& c : {Case{PollIslanding, 33580, 0xFFFF, "Label_IslandingMode", "ON", "Islanding..."},
                        Case{PollIslanding, 33580, 0, "Label_IslandingMode", "OFF", "Islanding..."},
                        Case{PollIslanding, 33580, 1, "Label_IslandingMode", "kept", "Islanding..."},
                        Case{PollIslanding, 33580, 3, "Label_IslandingMode", "kept", "Islanding..."},
                        Case{PollAntiIsland, 33648, 3, "Label_AntiIslandMode", "ON", "Anti-Islanding..."},
                        Case{PollAntiIsland, 33648, 0, "Label_AntiIslandMode", "OFF", "Anti-Islanding..."},
                        Case{PollAntiIsland, 33648, 0xFFFF, "Label_AntiIslandMode", "kept", "Anti-Islanding..."},
                        Case{PollAntiIsland, 33648, 1, "Label_AntiIslandMode", "kept", "Anti-Islanding..."}}) {
    polltest::Paint(w, c.label, "kept", clRed);
    t.sim.SetHolding(1, c.reg, c.word);
    t.sim.ClearFrames();
    // Each PollItem is called directly with the link and 0, as the loop would call it.
    ASSERT_EQ(c.item(&w.Link, 0), 0);
    EXPECT_EQ(t.Frames(), std::vector<QString>{ReadHolding(c.reg, 1)});
    EXPECT_EQ(w.StatusText(2), c.status);
    EXPECT_EQ(Text(w, c.label), c.text) << c.reg << " " << c.word;
    EXPECT_EQ(Colour(w, c.label), clBlue) << c.reg << " " << c.word;
  }
  // No usable reply: neither text nor colour changes.
  for (const char* label : {"Label_IslandingMode", "Label_AntiIslandMode"}) polltest::Paint(w, label, "r", clRed);
  // One exception for each of the two polls.
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollIslanding(&w.Link, 0), 0);
  ASSERT_EQ(PollAntiIsland(&w.Link, 0), 0);
  for (const char* label : {"Label_IslandingMode", "Label_AntiIslandMode"}) {
    EXPECT_EQ(Text(w, label), "r");
    EXPECT_EQ(Colour(w, label), clRed);
  }
}

// The coil says detection is off; the fault state never changes colour.
TEST_F(ProtectionFunctions, ArcDetectionAndFaultState) {
  polltest::Paint(w, "Label_ARC_FaultStatus", "???", clRed);
  ASSERT_EQ(PollARCTest(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadCoil(24652), ReadHolding(48384, 1)}));
  EXPECT_EQ(w.StatusText(2), "ARC...");
  EXPECT_TRUE(Checked(w, "Radio_ARC_Disable"));
  // A fault word of 1 shows "Lock" and 0 shows "Normal"; the label stays red either way.
  EXPECT_EQ(Text(w, "Label_ARC_FaultStatus"), "Lock");
  EXPECT_EQ(Colour(w, "Label_ARC_FaultStatus"), clRed);

  t.sim.SetCoil(1, 24652, false);
  t.sim.SetHolding(1, 48384, 0);
  ASSERT_EQ(PollARCTest(&w.Link, 0), 0);
  EXPECT_TRUE(Checked(w, "Radio_ARC_Enable"));
  EXPECT_EQ(Text(w, "Label_ARC_FaultStatus"), "Normal");

  // With 2 the text stays "Normal" and the colour red.
  t.sim.SetHolding(1, 48384, 2);
  ASSERT_EQ(PollARCTest(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_ARC_FaultStatus"), "Normal");
  EXPECT_EQ(Colour(w, "Label_ARC_FaultStatus"), clRed);
}

// Every editor of the eight groups: the input, the coil or register and the
// value written, the label painted red.
TEST_F(ProtectionFunctions, EveryEditorWritesItsRegister) {
  // Rows ending in 5 expect that mailbox code; the others expect the default. The insulation,
  // ground-current and DC-injection coils write 0xFF00 for ON, but ARC Enable writes 0 and Disable
  // 0xFF00. Ground-current text is scaled by 10 and truncated, not rounded: "0.35" writes 3 and
  // "0.29" writes 2. DC-injection current is scaled by 100. The comm-protection radios write 1 or
  // 0 to a holding register.
  settingstest::ExpectEditorWrites(t, {
      {"Radio_InsulatON", nullptr, 24641, 0xFF00, nullptr, 5},
      {"Radio_InsulatOFF", nullptr, 24641, 0, nullptr, 5},
      {"Edit_RLimit", "500", 33584, 500, "Label_RLimit"},
      {"Edit_RLimit", "0x200", 33584, 0x200, "Label_RLimit"},
      {"Radio_GroundCurrON", nullptr, 24642, 0xFF00, nullptr, 5},
      {"Radio_GroundCurrOFF", nullptr, 24642, 0, nullptr, 5},
      {"Edit_GroundCurrAmp", "0.35", 33593, 3, "Label_GroundCurrAmp"},
      {"Edit_GroundCurrAmp", "30", 33593, 300, "Label_GroundCurrAmp"},
      {"Edit_GroundCurrTime", "0.29", 33594, 2, "Label_GroundCurrTime"},
      {"Edit_GroundCurrTime", "2.5", 33594, 25, "Label_GroundCurrTime"},
      {"Radio_DcInjON", nullptr, 24640, 0xFF00, nullptr, 5},
      {"Radio_DcInjOFF", nullptr, 24640, 0, nullptr, 5},
      {"Edit_DcInjAmp", "0.35", 33576, 35, "Label_DcInjAmp"},
      {"Edit_DcInjAmp", "0.29", 33576, 29, "Label_DcInjAmp"},
      {"Edit_DcInjTime", "1.2", 33577, 12, "Label_DcInjTime"},
      {"Radio_CommProtectionON", nullptr, 25412, 1, nullptr},
      {"Radio_CommProtectionOFF", nullptr, 25412, 0, nullptr},
      {"Edit_CommProDisTime", "30", 25413, 30, "Label_CommProDisTime"},
      {"Combo_EPO1_Mode", "Normal Open", 33603, 1, "Label_EPO1_Mode"},
      {"Combo_EPO1_Mode", "Normal Close", 33603, 0, "Label_EPO1_Mode"},
      {"Combo_EPO2_Mode", "Normal Open", 33604, 1, "Label_EPO2_Mode"},
      {"Combo_IslandingMode", "ON", 33580, 0xFFFF, "Label_IslandingMode"},
      {"Combo_IslandingMode", "OFF", 33580, 0, "Label_IslandingMode"},
      {"Combo_AntiIslandMode", "ON", 33648, 3, "Label_AntiIslandMode"},
      {"Combo_AntiIslandMode", "OFF", 33648, 0, "Label_AntiIslandMode"},
      {"Radio_ARC_Enable", nullptr, 24652, 0, nullptr, 5},
      {"Radio_ARC_Disable", nullptr, 24652, 0xFF00, nullptr, 5},
      {"Btn_ARC_Unlock", nullptr, 48384, 1, nullptr},
      {"Btn_ARC_SelfTest", nullptr, 24675, 0xFF00, nullptr, 5},
  });
}

// A typo is no limit of 0: refused with a message, nothing posted.
TEST_F(ProtectionFunctions, TextThatIsNoNumberIsRefused) {
  // The resistance limit is an integer, so "2.5" is refused; empty text and unit suffixes are
  // refused too.
  settingstest::ExpectRefused(t, {{"Edit_RLimit", "abc", "Label_RLimit"},
                                  {"Edit_RLimit", "2.5", "Label_RLimit"},
                                  {"Edit_GroundCurrAmp", "", "Label_GroundCurrAmp"},
                                  {"Edit_DcInjAmp", "0.35A", "Label_DcInjAmp"},
                                  {"Edit_DcInjTime", "abc", "Label_DcInjTime"},
                                  {"Edit_CommProDisTime", "30s", "Label_CommProDisTime"}});
}

// The arc radios freeze the window for 500 ms after posting, before the
// executor runs; no other editor pauses.
TEST_F(ProtectionFunctions, ArcRadiosPauseAfterPosting) {
  // The commit records one 500 ms pause with code 5 already posted, and sends no frame, since only
  // the executor sends.
  settingstest::Commit(w, "Radio_ARC_Disable");
  EXPECT_EQ(w.Link.CmdRegister, 24652);
  EXPECT_EQ(pauses, std::vector<int>{500});
  EXPECT_EQ(pendingAtPause, std::vector<int>{5});
  EXPECT_TRUE(t.Frames().empty());

  // Cleared so the code recorded at the next pause can only come from the next commit.
  w.Link.CmdCode = 0;
  settingstest::Commit(w, "Radio_ARC_Enable");
  EXPECT_EQ(pauses, (std::vector<int>{500, 500}));
  EXPECT_EQ(pendingAtPause, (std::vector<int>{5, 5}));

  w.Link.CmdCode = 0;
  // The button, an insulation radio and a comm-protection radio each post without pausing, so the
  // count stays at two.
  for (const char* c : {"Btn_ARC_Unlock", "Btn_ARC_SelfTest", "Radio_InsulatON", "Radio_CommProtectionOFF"})
    settingstest::Commit(w, c);
  EXPECT_EQ(pauses.size(), 2u);
}

TEST_F(ProtectionFunctions, WrittenThenReadBackBlue) {
  // The first poll shows 0.35 A; the commit paints the label red but keeps that text until the
  // readback.
  ASSERT_EQ(PollDcInj(&w.Link, 0), 0);
  settingstest::Commit(w, "Edit_DcInjAmp", "0.5");
  EXPECT_EQ(Colour(w, "Label_DcInjAmp"), clRed);
  EXPECT_EQ(Text(w, "Label_DcInjAmp"), "0.35 A");

  // While the command waits no view reads.
  t.sim.ClearFrames();
  ASSERT_EQ(PollDcInj(&w.Link, 0), 0);
  EXPECT_TRUE(t.Frames().empty());

  ASSERT_EQ(w.ExecutePendingCommand(), 0);
  // "0.5" scaled by 100 is sent as 50.
  EXPECT_EQ(t.Frames(), std::vector<QString>{WriteHolding(33576, 50)});
  w.Link.CmdCode = 0;  // as the loop empties the mailbox

  ASSERT_EQ(PollDcInj(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_DcInjAmp"), "0.50 A");
  EXPECT_EQ(Colour(w, "Label_DcInjAmp"), clBlue);

  // A coil the same way: the radio writes, the next pass checks it.
  settingstest::Commit(w, "Radio_DcInjOFF");
  ASSERT_EQ(w.ExecutePendingCommand(), 0);
  w.Link.CmdCode = 0;
  EXPECT_FALSE(t.sim.Coil(1, 24640));
  QRadioButton& on = polltest::ControlAs<QRadioButton>(w, "Radio_DcInjON");
  // Checked by hand so the poll must move the check back to OFF from the cleared coil.
  on.setChecked(true);
  ASSERT_EQ(PollDcInj(&w.Link, 0), 0);
  EXPECT_TRUE(Checked(w, "Radio_DcInjOFF"));
}

}  // namespace
