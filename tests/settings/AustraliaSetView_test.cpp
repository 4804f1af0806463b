/*
 * Tests the Australia settings panel: where its poll sits in the pass, how it is gated, its fixed
 * captions and layout, and how one poll reads three register blocks and paints the labels. They
 * also check that faulty replies leave the labels as they were, and that each editor writes its
 * register and then reads back. The fixture shows the panel and seeds the simulator before each
 * test. `Poll` clears the captured frames and then runs one `PollAustraliaSet` pass, so `Frames()`
 * holds only that pass's requests.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <vector>

#include "app/main.h"
#include "link/Modbus.h"
#include "link/PollingLoop.h"
#include "platform/ValueLabel.h"
#include "settings/AustraliaSetView.h"
#include "support/PollFixture.h"
#include "support/QtPrinters.h"
#include "support/SettingsFixture.h"

using polltest::Colour;
using polltest::ControlAs;
using polltest::Text;
using settingstest::ReadHolding;
using settingstest::WriteHolding;

namespace {

// Painted blue by every pass that reads them, in register order.
constexpr const char* kLabels[] = {"Label_UHighOff2", "Label_UHighOffTime2", "Label_UHighOn2", "Label_PuStartVolt",
                                   "Label_PuStopVolt"};

// One pass sends one read each, in this order: input 1793 (one register), holding 33564 (three
// registers) and holding 48550 (two registers). These are the blocks `SetUp` seeds.
const std::vector<QString> kThreeReads = {polltest::ReadFrame(1793, 1), ReadHolding(33564, 3),
                                          ReadHolding(48550, 2)};

struct AustraliaSet : polltest::ViewTest {
  void SetUp() override {
    t.ShowPanel("Group_AustraliaSet");
    // DRM input 3 is shown as the bare integer "3".
    t.sim.SetInput(1, 1793, 3);
    // Seeded in tenths of a volt and hundredths of a second: 2650 reads as "265.0 V", 150 as "1.50
    // Sec" and 2580 as "258.0 V".
    t.sim.SetHoldingBlock(1, 33564, {2650, 150, 2580});
    // 2500 reads as "250.0 V" and 2600 as "260.0 V", the two P of U values.
    t.sim.SetHoldingBlock(1, 48550, {2500, 2600});
  }
  void Poll() {
    t.sim.ClearFrames();
    ASSERT_EQ(PollAustraliaSet(&w.Link, 0), 0);
  }
};

TEST(AustraliaSetPollOrder, AmongTheLastViewsOfThePass) {
  const auto rows = PollOrder();
  size_t i = 0;
  while (i < rows.size() && rows[i].item != PollAustraliaSet) ++i;
  ASSERT_LT(i, rows.size());
  // Order 91 must sit strictly above the row before it and below the row after it, if there is
  // one.
  EXPECT_EQ(rows[i].order, 91);
  EXPECT_LT(rows[i - 1].order, 91);
  if (i + 1 < rows.size()) EXPECT_GT(rows[i + 1].order, 91);
}

TEST_F(AustraliaSet, GatesStopAndLinkFailure) {
  polltest::ExpectGatesStopAndLinkFailure(t, {{PollAustraliaSet, "Group_AustraliaSet"}});
}

TEST_F(AustraliaSet, ControlsAsDeclared) {
  for (const char* name : kLabels) EXPECT_EQ(Text(w, name), "???") << name;
  EXPECT_EQ(Text(w, "Label_DRM"), "???");
  EXPECT_EQ(Text(w, "Label492"), "DRM");
  EXPECT_EQ(Text(w, "Label493"), "U High Off:");
  EXPECT_EQ(Text(w, "Label494"), "U High Off Time:");
  EXPECT_EQ(Text(w, "Label495"), "U High On:");
  EXPECT_EQ(Text(w, "Label496"), "Start Voltage:");
  EXPECT_EQ(Text(w, "Label497"), "Stop Voltage:");
  EXPECT_EQ(ControlAs<QGroupBox>(w, "GroupBox30").title(), "Uac Protection 2");
  EXPECT_EQ(ControlAs<QGroupBox>(w, "GroupBox31").title(), "P of U");
  EXPECT_EQ(ControlAs<QLineEdit>(w, "Edit_UHighOn2").parentWidget()->objectName(), "GroupBox30");
  EXPECT_EQ(ControlAs<QLineEdit>(w, "Edit_PuStopVolt").parentWidget()->objectName(), "GroupBox31");
  // Every control lies inside its box or panel, below the panel's title bar.
  GroupPanel* panel = w.Panel("Group_AustraliaSet");
  for (QWidget* c : panel->findChildren<QWidget*>()) {
    if (c == panel->TitleLabel() || c->objectName().isEmpty()) continue;
    QWidget* parent = c->parentWidget();
    // A direct child of the panel must lie below the 32-pixel title bar and within the height the
    // panel's `Tag()` gives. A child of a group box only needs to fit that box's own rect.
    const QRect room = parent == panel ? QRect(0, 32, panel->width(), panel->Tag() - 32) : parent->rect();
    EXPECT_TRUE(room.contains(c->geometry())) << c->objectName().toStdString();
  }
}

TEST_F(AustraliaSet, ReadBack) {
  for (const char* name : kLabels) polltest::Paint(w, name, "x", clRed);
  Poll();
  EXPECT_EQ(t.Frames(), kThreeReads);
  EXPECT_EQ(w.StatusText(2), "Australia Set...");
  EXPECT_EQ(Text(w, "Label_DRM"), "3");
  EXPECT_EQ(Colour(w, "Label_DRM"), clBlack);
  const std::vector<QString> expected = {"265.0 V", "1.50 Sec", "258.0 V", "250.0 V", "260.0 V"};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Text(w, kLabels[i]), expected[i]) << kLabels[i];
    EXPECT_EQ(Colour(w, kLabels[i]), clBlue) << kLabels[i];
  }
  // The DRM value is unscaled: the full 16-bit 65535 shows as "65535".
  t.sim.SetInput(1, 1793, 65535);
  Poll();
  EXPECT_EQ(Text(w, "Label_DRM"), "65535");
}

// Unusable replies leave every text and colour as it was: a value an edit
// painted red is not shown in blue until its register is read; the DRM label
// never changes colour.
TEST_F(AustraliaSet, InvalidRepliesKeepTheTextsAndColours) {
  polltest::Paint(w, "Label_DRM", "drm", clRed);
  for (const char* name : kLabels) polltest::Paint(w, name, "x", clRed);
  // Queued faults are used in request order, one per read, so each comment names the register its
  // fault hits.
  t.sim.QueueFault(sim::ReplyFault::Exception(2));  // 1793
  t.sim.QueueFault(sim::ReplyFault::Exception(2));  // 33564
  t.sim.QueueFault(sim::ReplyFault::Silent());      // 48550
  Poll();
  EXPECT_EQ(t.Frames(), kThreeReads);
  EXPECT_EQ(Text(w, "Label_DRM"), "drm");
  EXPECT_EQ(Colour(w, "Label_DRM"), clRed);
  for (const char* name : kLabels) {
    EXPECT_EQ(Text(w, name), "x") << name;
    EXPECT_EQ(Colour(w, name), clRed) << name;
  }

  // Only 33564 invalid: the P of U values are shown, and the DRM label keeps
  // its colour while its text changes.
  t.sim.QueueFault(sim::ReplyFault{});
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  Poll();
  EXPECT_EQ(Text(w, "Label_DRM"), "3");
  EXPECT_EQ(Colour(w, "Label_DRM"), clRed);
  EXPECT_EQ(Text(w, "Label_UHighOff2"), "x");
  EXPECT_EQ(Colour(w, "Label_UHighOff2"), clRed);
  EXPECT_EQ(Text(w, "Label_PuStartVolt"), "250.0 V");
  EXPECT_EQ(Colour(w, "Label_PuStartVolt"), clBlue);
}

TEST_F(AustraliaSet, EveryEditorWritesItsRegister) {
  // Each row is editor, typed text, register, expected raw value and the label it turns red.
  // "6553.5" scales to 65535 (0xFFFF), the 16-bit top. "0.29" becomes 29 because the time is in
  // hundredths.
  settingstest::ExpectEditorWrites(t, {
      {"Edit_UHighOff2", "258", 33564, 2580, "Label_UHighOff2"},
      {"Edit_UHighOff2", "6553.5", 33564, 0xFFFF, "Label_UHighOff2"},
      {"Edit_UHighOffTime2", "1.5", 33565, 150, "Label_UHighOffTime2"},
      {"Edit_UHighOffTime2", "0.29", 33565, 29, "Label_UHighOffTime2"},
      {"Edit_UHighOn2", "255.5", 33566, 2555, "Label_UHighOn2"},
      {"Edit_PuStartVolt", "250", 48550, 2500, "Label_PuStartVolt"},
      {"Edit_PuStopVolt", "265", 48551, 2650, "Label_PuStopVolt"},
  });
}

TEST_F(AustraliaSet, TextThatIsNoNumberOrBeyondSixteenBitsIsRefused) {
  // "700" seconds would be 70000 hundredths, beyond 65535. "-3.3" is below the unsigned floor.
  settingstest::ExpectRefused(t, {{"Edit_UHighOff2", "", "Label_UHighOff2"},
                                  {"Edit_PuStopVolt", "abc", "Label_PuStopVolt"},
                                  {"Edit_UHighOffTime2", "700", "Label_UHighOffTime2"},
                                  // The unsigned level would read back as 6553.3 V.
                                  {"Edit_UHighOff2", "-3.3", "Label_UHighOff2"}});
  // Only the last refusal's message is checked: the voltage range runs from 0 up to 65535 tenths.
  EXPECT_EQ(t.dialogs.messages.last(), "Out of range: the value must lie from 0.0 to 6553.5");
}

TEST_F(AustraliaSet, WrittenThenReadBackBlue) {
  Poll();
  // The commit turns the label red but keeps the old reading until the register is read again.
  settingstest::Commit(w, "Edit_UHighOff2", "258");
  EXPECT_EQ(Colour(w, "Label_UHighOff2"), clRed);
  EXPECT_EQ(Text(w, "Label_UHighOff2"), "265.0 V");
  Poll();
  // While a command waits, a poll sends no frames.
  EXPECT_TRUE(t.Frames().empty());  // a command waits
  ASSERT_EQ(w.ExecutePendingCommand(), 0);
  EXPECT_EQ(t.Frames(), std::vector<QString>{WriteHolding(33564, 2580)});
  // Clearing `CmdCode` lets the next poll read again, which paints the written value blue.
  w.Link.CmdCode = 0;
  Poll();
  EXPECT_EQ(Text(w, "Label_UHighOff2"), "258.0 V");
  EXPECT_EQ(Colour(w, "Label_UHighOff2"), clBlue);
}

}  // namespace
