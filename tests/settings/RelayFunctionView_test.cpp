/*
 * Tests the relay function panel against a simulated inverter. Each poll reads two
 * holding-register blocks for the relay chosen in the selector, with relay 2's registers 12 above
 * relay 1's. The poll paints the labels blue and sets the three event-class boxes from one bit
 * word. Editors and boxes post a single-register write command for the shown relay, which
 * `ExecutePendingCommand` sends; until the next poll reads the value back, the label stays red.
 * The fixture seeds both relays' blocks, and each test drives the panel through
 * `PollRelayFunction`, `settingstest::Commit` and the link's command fields.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <vector>

#include "app/main.h"
#include "link/Modbus.h"
#include "link/PollingLoop.h"
#include "platform/ValueLabel.h"
#include "settings/RelayViews.h"
#include "support/PollFixture.h"
#include "support/SettingsFixture.h"

using polltest::Checked;
using polltest::Colour;
using polltest::ControlAs;
using polltest::Text;
using settingstest::ReadHolding;

namespace {

// Labels in register order from 52738 through 52746, so `kLabels[i]` lines up with the expected
// texts in `ReadsRelay1`.
constexpr const char* kLabels[] = {
    "Label_MultiRelay1", "Label_Relay1_FEW1", "Label_Relay1_FEW2", "Label_Relay1_FEW3", "Label_PowerPro1",
    "Label_RelayOP1",    "Label_RelayDuration1", "Label_RelayMD1", "Label_Relay1Temp1",
};

// Shows only the relay panel and seeds relay 1 at 52738 and relay 2 at 52750. The last word of
// each block is the class mask: bit 1 error, bit 2 fault, bit 4 warning. Relay 1's 5 sets error
// and warning; relay 2's 2 sets fault only.
struct RelayFunction : polltest::ViewTest {
  void SetUp() override {
    t.ShowPanel("Group_RelayFunction1");
    // Relay 1: power production, events 101-303, enabled, 12.34 kW, 15 and
    // 30 min, -5.0 degrees, classes error and warning.
    t.sim.SetHoldingBlock(1, 52738, {2, 101, 202, 303, 1, 1234, 15, 30, 0xFFCE, 0, 5});
    // Relay 2: external load, 25.5 degrees, the fault class only.
    t.sim.SetHoldingBlock(1, 52750, {3, 7, 8, 9, 0, 250, 5, 10, 255, 0, 2});
  }
  QComboBox& Selector() { return ControlAs<QComboBox>(w, "Combo_SelectRelay"); }
  // Choosing a relay must post no command, so `CmdCode` stays 0; the chosen relay is read on the
  // next pass instead.
  void ChooseRelay2() {
    settingstest::Commit(w, "Combo_SelectRelay", "Relay 2");
    ASSERT_EQ(w.Link.CmdCode, 0);
  }
  // Ordered error, fault, warning, matching mask bits 1, 2 and 4.
  std::vector<bool> Classes() {
    return {Checked(w, "Check_Relay1AllError"), Checked(w, "Check_Relay1AllFault"),
            Checked(w, "Check_Relay1AllWarning")};
  }
};

TEST(RelayPollOrder, RelaysAndK4QAtTheirPlaces) {
  struct Place {
    int order;
    PollItem item;
  };
  // Each item must sit at exactly its order number, with the rows on either side strictly below
  // and above it, so no other item shares that number.
  for (const Place& p : {Place{48, PollK4QSetting}, Place{84, PollRelayFunction}, Place{94, PollRPROVGR}}) {
    const auto rows = PollOrder();
    size_t i = 0;
    while (i < rows.size() && rows[i].order != p.order) ++i;
    ASSERT_LT(i, rows.size()) << p.order;
    EXPECT_EQ(rows[i].item, p.item) << p.order;
    if (i > 0) EXPECT_LT(rows[i - 1].order, p.order);
    if (i + 1 < rows.size()) EXPECT_GT(rows[i + 1].order, p.order);
  }
}

TEST_F(RelayFunction, GatesStopAndLinkFailure) {
  polltest::ExpectGatesStopAndLinkFailure(t, {{PollRelayFunction, "Group_RelayFunction1"}});
}

TEST_F(RelayFunction, StartsOnRelay1) {
  EXPECT_EQ(Selector().currentIndex(), 0);
  EXPECT_EQ(Text(w, "Label_SelectRelay"), "Relay 1");
  for (const char* name : kLabels) EXPECT_EQ(Text(w, name), "??") << name;
}

TEST_F(RelayFunction, ReadsRelay1) {
  for (const char* name : kLabels) polltest::Paint(w, name, "x", clRed);
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(52738, 5), ReadHolding(52742, 7)}));
  EXPECT_EQ(w.StatusText(2), "Relay...");
  // 1234 hundredths gives 12.34 KW, and 0xFFCE read as signed is -50 tenths, giving -5.0 degrees.
  const std::vector<QString> expected = {"2: Power Production", "101",    "202",    "303",          "1: Enable",
                                         "12.34 KW",            "15 min", "30 min", "-5.0 \u2103"};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Text(w, kLabels[i]), expected[i]) << kLabels[i];
    EXPECT_EQ(Colour(w, kLabels[i]), clBlue) << kLabels[i];
  }
  // Word 5 is 1|4, so error and warning are checked and fault is not.
  EXPECT_EQ(Classes(), (std::vector<bool>{true, false, true}));
}

// The selector posts nothing; the next pass reads the other relay.
TEST_F(RelayFunction, ChoosingRelay2ReadsItsBlocks) {
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
  ChooseRelay2();
  EXPECT_EQ(Text(w, "Label_SelectRelay"), "Relay 2");
  t.sim.ClearFrames();
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
  // Both reads start 12 registers above relay 1's, 52750 and 52754.
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(52750, 5), ReadHolding(52754, 7)}));
  EXPECT_EQ(Text(w, "Label_MultiRelay1"), "3: External Load Control");
  EXPECT_EQ(Text(w, "Label_PowerPro1"), "0: Disable");
  EXPECT_EQ(Text(w, "Label_RelayOP1"), "2.50 KW");
  EXPECT_EQ(Text(w, "Label_Relay1Temp1"), "25.5 \u2103");
  // Relay 2's word 2 checks only the fault box.
  EXPECT_EQ(Classes(), (std::vector<bool>{false, true, false}));
}

// Until the chosen relay is read, the panel shows nothing of the other as
// its own: values unread, class boxes as that relay's word was last read
// (relay 1 again), or nothing (relay 2, never read). The relay shown, chosen
// again, keeps what it shows.
TEST_F(RelayFunction, ChoosingTheOtherRelayShowsNothingOfTheOneBefore) {
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
  settingstest::Commit(w, "Combo_SelectRelay", "Relay 1");
  EXPECT_EQ(Text(w, "Label_RelayOP1"), "12.34 KW");
  EXPECT_EQ(Classes(), (std::vector<bool>{true, false, true}));
  ChooseRelay2();
  // Relay 2 was never read, so every label is unread and no class box is checked, rather than
  // showing relay 1's values.
  for (const char* name : kLabels) EXPECT_EQ(Text(w, name), "??") << name;
  EXPECT_EQ(Classes(), (std::vector<bool>{false, false, false}));
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_RelayOP1"), "2.50 KW");
  settingstest::Commit(w, "Combo_SelectRelay", "Relay 1");
  EXPECT_EQ(Text(w, "Label_SelectRelay"), "Relay 1");
  // Relay 1's labels are cleared too, but its boxes come back from the word 5 read earlier.
  for (const char* name : kLabels) EXPECT_EQ(Text(w, name), "??") << name;
  EXPECT_EQ(Classes(), (std::vector<bool>{true, false, true}));
}

TEST_F(RelayFunction, CodeTexts) {
  struct Case {
    uint16_t mode, power;
    const char* modeText;
    const char* powerText;
  };
  for (const Case& c : {Case{0, 0, "0: Disable", "0: Disable"}, Case{1, 1, "1: Fault/Error/Warning", "1: Enable"},
                        Case{4, 2, "4: Control External Fans", "??"}, Case{5, 0xFFFF, "??", "??"}}) {
    t.sim.SetHolding(1, 52738, c.mode);
    t.sim.SetHolding(1, 52742, c.power);
    ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
    EXPECT_EQ(Text(w, "Label_MultiRelay1"), c.modeText) << c.mode;
    EXPECT_EQ(Text(w, "Label_PowerPro1"), c.powerText) << c.power;
  }
}

// No usable first block: the second is not read and no label turns blue.
TEST_F(RelayFunction, UnusableRepliesPaintNothing) {
  for (const char* name : kLabels) polltest::Paint(w, name, "x", clRed);
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
  // The second read depends on a usable first block, so a refused first read ends the pass after
  // one frame.
  EXPECT_EQ(t.Frames(), std::vector<QString>{ReadHolding(52738, 5)});
  for (const char* name : kLabels) {
    EXPECT_EQ(Text(w, name), "x") << name;
    EXPECT_EQ(Colour(w, name), clRed) << name;
  }
  // The first block used, the second not: only the first's labels are blue,
  // and the event classes stay unknown.
  t.sim.QueueFault(sim::ReplyFault{});
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
  EXPECT_EQ(Colour(w, "Label_Relay1_FEW3"), clBlue);
  // The power label (52742) stays red: it is painted from the second read, not the first.
  EXPECT_EQ(Colour(w, "Label_PowerPro1"), clRed);
  EXPECT_EQ(Colour(w, "Label_Relay1Temp1"), clRed);
  // With no class word read for this relay, a click has nothing to toggle and posts nothing.
  settingstest::Commit(w, "Check_Relay1AllFault");
  EXPECT_EQ(w.Link.CmdCode, 0);
}

// A selector without a choice is relay 1 for editors and view alike; the
// view then shows the choice.
TEST_F(RelayFunction, NoChoiceIsRelay1) {
  // Index -1 means no choice. The edit still targets relay 1's 52739, and the poll then sets the
  // selector back to index 0.
  Selector().setCurrentIndex(-1);
  settingstest::Commit(w, "Edit_Relay1_FEW1", "7");
  EXPECT_EQ(w.Link.CmdRegister, 52739);
  w.Link.CmdCode = 0;
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
  EXPECT_EQ(t.Frames(), (std::vector<QString>{ReadHolding(52738, 5), ReadHolding(52742, 7)}));
  EXPECT_EQ(Selector().currentIndex(), 0);
  EXPECT_EQ(Text(w, "Label_SelectRelay"), "Relay 1");
}

// Each relay's boxes toggle that relay's word as last read: before it was
// read nothing is posted, and a second click works on the word just posted.
TEST_F(RelayFunction, EventClassBoxesToggleTheShownRelaysWord) {
  // Relay 1's word has not been read yet, so the click posts nothing.
  settingstest::Commit(w, "Check_Relay1AllFault");
  EXPECT_EQ(w.Link.CmdCode, 0);
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);  // relay 1: 5
  ChooseRelay2();
  settingstest::Commit(w, "Check_Relay1AllFault");
  EXPECT_EQ(w.Link.CmdCode, 0) << "relay 2 not read yet";
  t.sim.SetHolding(1, 52760, 5);
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
  settingstest::Commit(w, "Check_Relay1AllFault");
  // Function 6 writes the fault bit toggled on the read word: 5 ^ 2 = 7.
  EXPECT_EQ(w.Link.CmdCode, 6);
  EXPECT_EQ(w.Link.CmdRegister, 52760);
  EXPECT_EQ(w.Link.CmdValue, 7);
  settingstest::Commit(w, "Check_Relay1AllFault");
  // The second click toggles the word just posted, not the one read: 7 ^ 2 = 5. Then error gives 5
  // ^ 1 = 4.
  EXPECT_EQ(w.Link.CmdValue, 5);
  settingstest::Commit(w, "Check_Relay1AllError");
  EXPECT_EQ(w.Link.CmdValue, 4);
  // Relay 1 keeps its own word.
  settingstest::Commit(w, "Combo_SelectRelay", "Relay 1");
  settingstest::Commit(w, "Check_Relay1AllWarning");
  // Relay 1 toggles its own word, 5 from its read, not relay 2's: 5 ^ 4 = 1.
  EXPECT_EQ(w.Link.CmdRegister, 52748);
  EXPECT_EQ(w.Link.CmdValue, 1);
}

// Every editor, for relay 1 and again for relay 2 (registers 12 higher),
// once both relays have been read.
TEST_F(RelayFunction, EditorsWriteTheShownRelay) {
  for (int relay : {0, 1}) {
    if (relay == 1) ChooseRelay2();
    ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
    // These are the class words seeded in `SetUp`. The expected values accumulate because each
    // click works on the word the click before it posted.
    const int mask = relay == 0 ? 5 : 2;
    // Relay 2's registers lie 12 above relay 1's.
    const int d = 12 * relay;
    settingstest::ExpectEditorWrites(t, {
        {"Combo_MultiRelay1", "3 : External load control", 52738 + d, 3, "Label_MultiRelay1"},
        {"Combo_MultiRelay1", "0 : Disable", 52738 + d, 0, "Label_MultiRelay1"},
        {"Edit_Relay1_FEW1", "101", 52739 + d, 101, "Label_Relay1_FEW1"},
        {"Edit_Relay1_FEW2", "0x20", 52740 + d, 32, "Label_Relay1_FEW2"},
        {"Edit_Relay1_FEW3", "303", 52741 + d, 303, "Label_Relay1_FEW3"},
        {"Combo_PowerPro1", "1 : Enable", 52742 + d, 1, "Label_PowerPro1"},
        {"Edit_RelayOP1", "12.34", 52743 + d, 1234, "Label_RelayOP1"},
        {"Edit_RelayDuration1", "15", 52744 + d, 15, "Label_RelayDuration1"},
        {"Edit_RelayMD1", "30", 52745 + d, 30, "Label_RelayMD1"},
        {"Edit_Relay1Temp1", "-5", 52746 + d, 0xFFCE, "Label_Relay1Temp1"},
        {"Edit_Relay1Temp1", "25.5", 52746 + d, 255, "Label_Relay1Temp1"},
        {"Check_Relay1AllError", nullptr, 52748 + d, mask ^ 1, nullptr},
        {"Check_Relay1AllFault", nullptr, 52748 + d, mask ^ 1 ^ 2, nullptr},
        {"Check_Relay1AllWarning", nullptr, 52748 + d, mask ^ 1 ^ 2 ^ 4, nullptr},
    });
  }
}

TEST_F(RelayFunction, Refusals) {
  // Besides text that is no number, each value here exceeds a 16-bit word once scaled: 700 KW is
  // 70000 hundredths, and 7000 degrees is 70000 tenths.
  settingstest::ExpectRefused(t, {
      {"Edit_RelayOP1", "abc", "Label_RelayOP1"},
      {"Edit_RelayOP1", "700", "Label_RelayOP1"},
      {"Edit_Relay1_FEW1", "", "Label_Relay1_FEW1"},
      {"Edit_RelayDuration1", "70000", "Label_RelayDuration1"},
      {"Edit_Relay1Temp1", "warm", "Label_Relay1Temp1"},
      {"Edit_Relay1Temp1", "7000", "Label_Relay1Temp1"},
  });
  // Refused input must put no frame on the link.
  EXPECT_TRUE(t.Frames().empty());
}

TEST_F(RelayFunction, RoundTrip) {
  settingstest::Commit(w, "Edit_RelayOP1", "7.5");
  ASSERT_EQ(w.ExecutePendingCommand(), 0);
  // Clears the mailbox as the polling loop would, so the next poll reads again; while a command
  // waits, no view reads.
  w.Link.CmdCode = 0;
  // The label stays red after the write until a poll reads the value back.
  EXPECT_EQ(Colour(w, "Label_RelayOP1"), clRed);
  ASSERT_EQ(PollRelayFunction(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_RelayOP1"), "7.50 KW");
  EXPECT_EQ(Colour(w, "Label_RelayOP1"), clBlue);
}

}  // namespace
