/*
 * Tests how the settings editors turn typed text, combo choices, radio and check presses and
 * button clicks into one posted register write on the link, and how they refuse input that is not
 * a number or that no register can hold, with a dialog message. Tables of cases go through
 * RuleValue, StoredWord and CommitEditor directly. Fixtures built on polltest::ViewTest bind real
 * Qt controls with BindEditors and drive them with key and mouse events. Each test reads the
 * result from w.Link.CmdCode, CmdRegister, CmdValue and CmdValue2, and from the messages that
 * t.dialogs records. The tests treat a CmdCode of 0 as nothing posted, so they reset it to 0
 * before each step. The last tests check WordText formatting of read-back words, and that a read
 * view runs a block's Otherwise step when a reply cannot be used.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/main.h"
#include "link/Modbus.h"
#include "platform/ValueLabel.h"
#include "settings/AustraliaSetView.h"
#include "settings/CountryView.h"
#include "settings/FaultRideThroughView.h"
#include "settings/GridSupportViews.h"
#include "settings/JapanViews.h"
#include "settings/ProtectionFunctionViews.h"
#include "settings/ProtectionViews.h"
#include "settings/RelayViews.h"
#include "settings/SettingEditors.h"
#include "settings/StatusCommands.h"
#include "support/PollFixture.h"
#include "support/ReactiveFixture.h"
#include "support/SettingsFixture.h"
#include "support/UserInput.h"

namespace {

// One row of the value table: the typed text, the text rule and range rule it goes through, and
// the 16-bit word that should be posted.
struct ValueCase {
  const char* text;
  TextRule rule;
  RangeRule range;
  std::optional<int> expected;  // nothing: no command
  bool signedWord = false;      // the register's signedness
};

// What a row of the rule and range posts for the text: the rule and range,
// then the 16-bit check.
std::optional<uint16_t> Posted(const TForm_Main& w, const ValueCase& c) {
  // A probe edit row on register 700. Signed() makes the final check use -32768..32767 instead of
  // 0..65535, which is why "-3276.9" is refused under X10 only when signedWord is set.
  EditorDecl row = Edit("Edit_Probe", 700, c.rule, "Label_Probe").Range(c.range);
  if (c.signedWord) row = row.Signed();
  EditorInput in;
  in.text = QString::fromLatin1(c.text);
  // An empty result means the rule or range refused the text. The test's message count shows that
  // a dialog message was shown in that case.
  const std::optional<int64_t> v = RuleValue(w, row, in);
  if (!v) return std::nullopt;
  // The integer can still be refused here. For example, "7000" under X10 gives 70000, which is
  // above 65535, so nothing is posted even though the text parsed.
  return StoredWord(*v, c.signedWord, RowBounds(row), c.rule.factor);
}

using EditorValues = polltest::ViewTest;

TEST_F(EditorValues, ValueAndRangeRules) {
  // A value-initialised range, so the cases using it test only the text rule and the 16-bit cut. A
  // stored negative shows as two's complement: "-0.5" under X100 is -50, or 0xFFCE. A
  // ClampAboveStored limit of 6500 lets "400" post 40000, because 40000 read as signed is -25536,
  // which is not above the limit. ClampBelowStored lifts that same -25536 up to 4500.
  const RangeRule none{};
  const std::vector<ValueCase> cases = {
      {"276", X10, none, 2760},
      {"0.29", X100, none, 29},  // the nudge keeps it from 28
      {"-0.5", X100, none, 0xFFCE, true},
      {"-3.3", X10, none, 0xFFDF, true},
      {"253.05", X10, none, 2530},  // truncated, never rounded
      {"3,5", X100, none, 350},     // either decimal separator
      // Beyond what the register holds the low bits would be another value:
      // refused.
      {"7000", X10, none, std::nullopt},
      {"6553.5", X10, none, 65535},
      {"-3276.8", X10, none, 0x8000, true},
      {"-3276.9", X10, none, std::nullopt, true},
      {"1e300", X1000, none, std::nullopt},  // beyond 64 bits too
      // Text that is no number is refused, never written as 0.
      {"", X10, none, std::nullopt},
      {"abc", X100, none, std::nullopt},
      {"90%", SafeInt, none, std::nullopt},
      {"0x10", SafeInt, none, 16},
      {"70000", SafeInt, none, std::nullopt},
      {"0xFFFF", SafeInt, none, 0xFFFF},
      {"0xFFFFFFFF", SafeInt, none, std::nullopt, true},  // no -1: beyond every register
      {"-1", StrictInt, none, 0xFFFF, true},
      {"$1F", StrictInt, none, 31},
      {"abc", StrictInt, none, std::nullopt},
      {"", StrictInt, none, std::nullopt},
      {"2.5", StrictInt, none, std::nullopt},
      // Clamps on the full integer, before the 16-bit cut.
      {"700", X100, {RangeForm::ClampAbove, 0, 60000}, 60000},
      {"5", X100, {RangeForm::ClampAbove, 0, 60000}, 500},
      {"1e300", X100, {RangeForm::ClampAbove, 0, 60000}, 60000},
      {"40", X100, {RangeForm::ClampBelow, 4500, 0}, 4500},
      // Clamps on the stored word read as signed.
      {"65.5", X100, {RangeForm::ClampAboveStored, 0, 6500}, 6500},
      {"400", X100, {RangeForm::ClampAboveStored, 0, 6500}, 40000},
      {"400", X100, {RangeForm::ClampBelowStored, 4500, 0}, 4500},
      {"1000", X100, {RangeForm::ClampBelowStored, 4500, 0}, 4500},  // 100000: clamped, no wrap
      {"50", X100, {RangeForm::ClampBelowStored, 4500, 0}, 5000},
      // Refusals post nothing outside the range, and the limits pass.
      {"11", SafeInt, {RangeForm::Refuse, 0, 10}, std::nullopt},
      {"10", SafeInt, {RangeForm::Refuse, 0, 10}, 10},
      {"-1", SafeInt, {RangeForm::Refuse, 0, 10, "Range: 0 - 10"}, std::nullopt},
      {"0", SafeInt, {RangeForm::Refuse, 0, 10, "Range: 0 - 10"}, 0},
  };
  // Messages pile up in t.dialogs.messages across the whole loop, so their indexes follow the
  // order of the refused rows in the table.
  for (const ValueCase& c : cases) {
    const std::optional<uint16_t> v = Posted(w, c);
    if (c.expected) {
      ASSERT_TRUE(v.has_value()) << c.text;
      EXPECT_EQ(*v, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(v.has_value()) << c.text;
    }
  }
  // Every refusal said why: in its own words, or with the range the row takes.
  const QStringList& m = t.dialogs.messages;
  // Thirteen rows are refused, and each leaves exactly one message. The ones for "" and "2.5"
  // under StrictInt, at indexes 9 and 10, are only counted, not compared.
  ASSERT_EQ(m.size(), 13);
  // The range is given in the row's units: 65535 tenths is 6553.5, and 65535 thousandths (m[2]) is
  // 65.535.
  EXPECT_EQ(m[0], "Out of range: the value must lie from 0.0 to 6553.5");
  EXPECT_EQ(m[1], "Out of range: the value must lie from -3276.8 to 3276.7");
  EXPECT_EQ(m[2], "Out of range: the value must lie from 0.000 to 65.535");
  EXPECT_EQ(m[3], "'' is not a valid number");
  EXPECT_EQ(m[4], "'abc' is not a valid number");
  EXPECT_EQ(m[5], "'90%' is not a valid integer value");
  EXPECT_EQ(m[6], "Out of range: the value must lie from 0 to 65535");
  EXPECT_EQ(m[7], "Out of range: the value must lie from -32768 to 32767");
  EXPECT_EQ(m[8], "'abc' is not a valid integer value");
  // A Refuse range with no text of its own reports its bounds in the default wording. Given its
  // own text (m[12]), that text is shown instead.
  EXPECT_EQ(m[11], "Out of range: the value must lie from 0 to 10");
  EXPECT_EQ(m[12], "Range: 0 - 10");
}

// Every row kind against its register's bounds, both signednesses: the
// value just inside each bound is posted, the one just outside is refused with
// the register's range in the row's units (or, for a fixed value, its bare
// number) and nothing is posted.
std::optional<Posting> NegatedScaled(TForm_Main& f, const EditorDecl& row, const EditorInput& in) {
  // The row's own rule runs first, and the result is then negated. On a signed X10 row, "3276.8"
  // becomes -32768 and is posted as 0x8000. On an unsigned row, "-6553.5" becomes 65535.
  const std::optional<int64_t> v = RuleValue(f, row, in);
  if (!v) return std::nullopt;
  return Posting{row.reg, row.code, -*v, 0};  // a sign rule's kind of hook
}
// A button's source text, a whole number, negated.
std::optional<Posting> NegatedSource(TForm_Main&, const EditorDecl& row, const EditorInput& in) {
  // The text is read as a whole number with factor 1, whatever rule the row has. Signed, "32768"
  // negates to -32768 (0x8000), while "32769" falls below the range and is refused.
  const std::optional<int64_t> v = TextValue(ValueRule::SafeInt, 1, in.text);
  if (!v) return std::nullopt;
  return Posting{row.reg, row.code, -*v, 0};
}
// This hook gives the row register 48795 and a scale of 1000, though the row is declared with
// register 0 and X100. The expected messages use the thousandths range, which shows that the
// hook's scale wins.
RegisterScale Thousandths(const TForm_Main&) { return {48795, 1000}; }
// Codes by combo index. Signed rows accept indexes 1 (-32768) through 4 (32767) and refuse 0 and
// 5. Unsigned rows accept 3 (0) through 6 (65535) and refuse 2 (-1) and 7 (65536).
constexpr int kBoundCodes[] = {-32769, -32768, -1, 0, 32767, 32768, 65535, 65536};

// One commit of a row with a given input. posted is the expected word. When it is empty, message
// is the text the refusal must show.
struct BoundCase {
  EditorDecl row;
  EditorInput in;
  std::optional<int> posted;  // the word; nothing: refused
  // Compared against the last dialog message only when the case is refused.
  const char* message = nullptr;
};

EditorInput Typed(const char* text) {
  EditorInput in;
  in.text = QString::fromLatin1(text);
  return in;
}
// Combo rows take only the item index from the input.
EditorInput Chosen(int index) {
  EditorInput in;
  in.index = index;
  return in;
}
// Check rows take only whether the box was checked before the press. The cases show that true
// posts the check's first value and false posts its second.
EditorInput Pressed(bool checkedBefore) {
  EditorInput in;
  in.checkedBefore = checkedBefore;
  return in;
}

// Builds the cases for one signedness. Each row kind has a value just inside and a value just
// outside each register bound.
std::vector<BoundCase> BoundCases(bool sgn) {
  // Edit rows on register 700 with the given rule. sgn decides whether every row is marked Signed.
  const auto edit = [sgn](TextRule rule) {
    const EditorDecl r = Edit("Edit_Probe", 700, rule, "Label_Probe");
    return sgn ? r.Signed() : r;
  };
  const auto same = [sgn](EditorDecl r) { return sgn ? r.Signed() : r; };
  const EditorDecl hooked = same(Edit("Edit_Probe", 700, X10, "Label_Probe").Value(NegatedScaled));
  const EditorDecl where = same(Edit("Edit_Probe", 0, X100, "Label_Probe").Where(Thousandths));
  const EditorDecl coded = same(Combo("Combo_Probe", 700, "Label_Probe").Codes(kBoundCodes));
  // Offset(-1) posts index minus one. Index 0 gives -1, which is posted as 0xFFFF on a signed row
  // and refused on an unsigned one. Index 65536 gives 65535.
  const EditorDecl offset = same(Combo("Combo_Probe", 700, "Label_Probe").Offset(-1));
  // A radio posts its fixed value, so these cases need no input at all.
  const auto radio = [&](int value) { return same(Radio("Radio_Probe", 700, 6, value)); };
  const auto check = [&](int on, int off) { return same(Check("Check_Probe", 700, 6, on, off)); };
  // The button's value comes from its Source text through NegatedSource, so only the text of the
  // input matters.
  const EditorDecl button = same(Button("Btn_Probe", 700, 6, 0).Source("Edit_Probe").Value(NegatedSource));

  // Refusal texts: the register's range in each scale's units, signed or unsigned.
  const char* x10 = sgn ? "Out of range: the value must lie from -3276.8 to 3276.7"
                        : "Out of range: the value must lie from 0.0 to 6553.5";
  const char* x100 = sgn ? "Out of range: the value must lie from -327.68 to 327.67"
                         : "Out of range: the value must lie from 0.00 to 655.35";
  const char* x1000 = sgn ? "Out of range: the value must lie from -32.768 to 32.767"
                          : "Out of range: the value must lie from 0.000 to 65.535";
  const char* whole = sgn ? "Out of range: the value must lie from -32768 to 32767"
                          : "Out of range: the value must lie from 0 to 65535";
  // The hooked rows are held to the register's range after negation. "-3276.7" becomes 32767
  // (0x7FFF), and "-3276.8" becomes 32768, which is refused.
  if (sgn) {
    return {
        {edit(X10), Typed("-3276.8"), 0x8000},     {edit(X10), Typed("-3276.9"), std::nullopt, x10},
        {edit(X10), Typed("3276.7"), 0x7FFF},      {edit(X10), Typed("3276.8"), std::nullopt, x10},
        {edit(X100), Typed("-327.68"), 0x8000},    {edit(X100), Typed("-327.69"), std::nullopt, x100},
        {edit(X100), Typed("327.67"), 0x7FFF},     {edit(X100), Typed("327.68"), std::nullopt, x100},
        {edit(X1000), Typed("-32.768"), 0x8000},   {edit(X1000), Typed("-32.769"), std::nullopt, x1000},
        {edit(X1000), Typed("32.767"), 0x7FFF},    {edit(X1000), Typed("32.768"), std::nullopt, x1000},
        {edit(SafeInt), Typed("-32768"), 0x8000},  {edit(SafeInt), Typed("-32769"), std::nullopt, whole},
        {edit(SafeInt), Typed("0x7FFF"), 0x7FFF},  {edit(SafeInt), Typed("0x8000"), std::nullopt, whole},
        {edit(StrictInt), Typed("-32768"), 0x8000}, {edit(StrictInt), Typed("-32769"), std::nullopt, whole},
        {edit(StrictInt), Typed("32767"), 0x7FFF}, {edit(StrictInt), Typed("32768"), std::nullopt, whole},
        {hooked, Typed("3276.8"), 0x8000},         {hooked, Typed("3276.9"), std::nullopt, x10},
        {hooked, Typed("-3276.7"), 0x7FFF},        {hooked, Typed("-3276.8"), std::nullopt, x10},
        {where, Typed("-32.768"), 0x8000},         {where, Typed("-32.769"), std::nullopt, x1000},
        {where, Typed("32.767"), 0x7FFF},          {where, Typed("32.768"), std::nullopt, x1000},
        {coded, Chosen(0), std::nullopt, whole},   {coded, Chosen(1), 0x8000},
        {coded, Chosen(4), 0x7FFF},                {coded, Chosen(5), std::nullopt, whole},
        {offset, Chosen(0), 0xFFFF},               {offset, Chosen(32768), 0x7FFF},
        {offset, Chosen(32769), std::nullopt, whole},
        {radio(-32768), {}, 0x8000},               {radio(-32769), {}, std::nullopt, whole},
        {radio(32767), {}, 0x7FFF},                {radio(32768), {}, std::nullopt, whole},
        {check(-32768, 32768), Pressed(true), 0x8000},
        {check(-32768, 32768), Pressed(false), std::nullopt, whole},
        {button, Typed("32768"), 0x8000},          {button, Typed("32769"), std::nullopt, whole},
        {button, Typed("-32767"), 0x7FFF},         {button, Typed("-32768"), std::nullopt, whole},
    };
  }
  // "0xFFFFFFFF" is read as 4294967295, not as a wrapped -1, so even the unsigned row refuses it.
  return {
      {edit(X10), Typed("0"), 0},               {edit(X10), Typed("-0.1"), std::nullopt, x10},
      {edit(X10), Typed("6553.5"), 0xFFFF},     {edit(X10), Typed("6553.6"), std::nullopt, x10},
      {edit(X100), Typed("0"), 0},              {edit(X100), Typed("-0.01"), std::nullopt, x100},
      {edit(X100), Typed("655.35"), 0xFFFF},    {edit(X100), Typed("655.36"), std::nullopt, x100},
      {edit(X1000), Typed("0"), 0},             {edit(X1000), Typed("-0.001"), std::nullopt, x1000},
      {edit(X1000), Typed("65.535"), 0xFFFF},   {edit(X1000), Typed("65.536"), std::nullopt, x1000},
      {edit(SafeInt), Typed("0"), 0},           {edit(SafeInt), Typed("-1"), std::nullopt, whole},
      {edit(SafeInt), Typed("0xFFFF"), 0xFFFF}, {edit(SafeInt), Typed("0x10000"), std::nullopt, whole},
      {edit(SafeInt), Typed("0xFFFFFFFF"), std::nullopt, whole},  // -1
      {edit(StrictInt), Typed("0"), 0},         {edit(StrictInt), Typed("-1"), std::nullopt, whole},
      {edit(StrictInt), Typed("65535"), 0xFFFF}, {edit(StrictInt), Typed("65536"), std::nullopt, whole},
      {hooked, Typed("-6553.5"), 0xFFFF},       {hooked, Typed("-6553.6"), std::nullopt, x10},
      {hooked, Typed("0"), 0},                  {hooked, Typed("0.1"), std::nullopt, x10},
      {where, Typed("0"), 0},                   {where, Typed("-0.001"), std::nullopt, x1000},
      {where, Typed("65.535"), 0xFFFF},         {where, Typed("65.536"), std::nullopt, x1000},
      {coded, Chosen(2), std::nullopt, whole},  {coded, Chosen(3), 0},
      {coded, Chosen(6), 0xFFFF},               {coded, Chosen(7), std::nullopt, whole},
      {offset, Chosen(0), std::nullopt, whole}, {offset, Chosen(1), 0},
      {offset, Chosen(65536), 0xFFFF},          {offset, Chosen(65537), std::nullopt, whole},
      {radio(0), {}, 0},                        {radio(-1), {}, std::nullopt, whole},
      {radio(0xFF00), {}, 0xFF00},              {radio(65536), {}, std::nullopt, whole},
      {check(0xFFFF, -1), Pressed(true), 0xFFFF},
      {check(0xFFFF, -1), Pressed(false), std::nullopt, whole},
      {button, Typed("0"), 0},                  {button, Typed("1"), std::nullopt, whole},
      {button, Typed("-65535"), 0xFFFF},        {button, Typed("-65536"), std::nullopt, whole},
  };
}

TEST_F(EditorValues, EveryRowKindIsHeldToItsRegistersBounds) {
  for (const bool sgn : {false, true}) {
    for (const BoundCase& c : BoundCases(sgn)) {
      // Names the row, signedness, text, index and fixed value in every failure, because one loop
      // runs all the cases.
      const std::string what = std::string(c.row.control) + (sgn ? " signed " : " unsigned ") +
                               c.in.text.toStdString() + " #" + std::to_string(c.in.index) + " " +
                               std::to_string(c.row.fixed);
      // Cleared so that a refused case can be told apart from one that posted earlier.
      w.Link.CmdCode = 0;
      const qsizetype before = t.dialogs.messages.size();
      // The cases show the return value: 0 when the row posted, 1 when it refused.
      const int result = CommitEditor(w, c.row, c.in);
      if (c.posted) {
        EXPECT_EQ(result, 0) << what;
        EXPECT_EQ(w.Link.CmdCode, c.row.code) << what;
        EXPECT_EQ(static_cast<uint16_t>(w.Link.CmdValue), *c.posted) << what;
        EXPECT_EQ(t.dialogs.messages.size(), before) << what;
      } else {
        EXPECT_EQ(result, 1) << what;
        EXPECT_EQ(w.Link.CmdCode, 0) << what;
        // ASSERT stops here so that last() is never compared when no message was added.
        ASSERT_EQ(t.dialogs.messages.size(), before + 1) << what;
        EXPECT_EQ(t.dialogs.messages.last(), c.message) << what;
      }
    }
  }
}

// Numbers that no register holds, whatever their size or spelling, are
// refused by every kind of text row with the range the row takes (or its own
// words), and nothing overflows on the way: the sign rule on "Cap" negates
// what was typed, and the sanitizer build aborts on a signed overflow. A
// clamp writes its limit for a finite number above it, as for any.
TEST_F(EditorValues, HugeAndNonFiniteNumbersAreRefusedWithTheRowsRange) {
  w.show();  // the sign choosers scroll only once laid out
  t.ShowPanel("Group_ReactivePower");
  reactivetest::ScrollChooser(w, "List_CosRange", reactivetest::kCap);
  reactivetest::ScrollChooser(w, "List_FixKvar", reactivetest::kCap);
  // The Edit_MaxPower message expects 0 to 655350 W, which is 65535 times the 10 set here.
  w.IsSuperUser = 1;
  w.InverterPowerMul[1] = 10;
  // Each row names its edit, the label the commit marks, and the refusal text.
  struct Row {
    const char* edit;
    const char* label;
    const char* message;
    std::optional<int> highPosts;  // a clamp: what a finite number above its limit writes
  };
  // Most rows refuse with their register's range in their own units. Edit_JapAPP and Edit_FanDuty
  // use their own words. Edit_LifeEnergy reports up to 429496729.5, which is 4294967295 tenths.
  const Row rows[] = {
      {"Edit_UHighOFF", "Label_UHighOFF", "Out of range: the value must lie from 0.0 to 6553.5"},
      {"Edit_FixCos", "Label_FixCos", "Out of range: the value must lie from -327.68 to 327.67"},
      {"Edit_FixKvar", "Label_FixKvar", "Out of range: the value must lie from -32768 to 32767"},
      {"Edit_RLimit", "Label_RLimit", "Out of range: the value must lie from 0 to 65535"},
      {"Edit_PROFRGradient", "Label_PROFRGradient", "Out of range: the value must lie from 0 to 65535"},
      {"Edit_PF_ReocveryTime", "Label_PF_ReocveryTime", "Out of range: the value must lie from 0.00 to 600.00"},
      {"Edit_FHighOFFSlowTime", "Label_FHighOFFSlowTime", "Out of range: the value must lie from 0.00 to 600.00",
       60000},
      {"Edit_JapAPP", "Label_JapAPP", "Please input 0~100"},
      {"Edit_FanDuty", "Label_FanDuty", "Fan duty: enter 0 to 255"},
      {"Edit_Relay1Temp1", "Label_Relay1Temp1", "Out of range: the value must lie from -3276.8 to 3276.7"},
      {"Edit_MaxPower", "Label_MaxPower", "Out of range: the power must lie from 0 to 655350 W"},
      {"Edit_LifeEnergy", "Label_TotalWh", "Out of range: the value must lie from 0.0 to 429496729.5"},
  };
  // Finite numbers above every row's range. A clamp row writes its limit for these, and every
  // other row refuses them.
  const char* const finiteHigh[] = {"1e300", "99999999999999999999"};
  // Refused on every row, clamp rows included: values below every range, infinities, NaN, and
  // 1e309, which lies beyond a double's range.
  const char* const refusedEverywhere[] = {"-1e300", "-99999999999999999999", "inf", "-inf", "nan",
                                           "1e309", "-1e309", "Infinity"};
  for (const Row& r : rows) {
    for (const char* typed : refusedEverywhere)
      settingstest::ExpectRefused(t, {{r.edit, typed, r.label, r.message}});
    for (const char* typed : finiteHigh) {
      // Only Edit_FHighOFFSlowTime clamps. Its limit of 60000 is 600.00 in hundredths, matching
      // its message.
      if (!r.highPosts) {
        settingstest::ExpectRefused(t, {{r.edit, typed, r.label, r.message}});
        continue;
      }
      w.Link.CmdCode = 0;
      settingstest::Commit(w, r.edit, typed);
      // The tests expect 6 for a word written from an edit.
      EXPECT_EQ(w.Link.CmdCode, 6) << r.edit << " " << typed;
      EXPECT_EQ(static_cast<uint16_t>(w.Link.CmdValue), *r.highPosts) << r.edit << " " << typed;
    }
  }
}

// Hexadecimal is read as the number it spells, not as 32 bits that wrap:
// "0xFFFFFFFF" is no -1 and "-0xFFFFFFFF" no 1. Beyond what the register
// holds it is refused like the same number in decimal; within it, it is
// written.
TEST_F(EditorValues, WideHexadecimalIsRefusedNotWrapped) {
  const char* const signedWhole = "Out of range: the value must lie from -32768 to 32767";
  const char* const unsignedWhole = "Out of range: the value must lie from 0 to 65535";
  std::vector<settingstest::RefusedCase> refused;
  // On the signed rows, "0x8000" (32768) and "-0x8001" (-32769) are just outside the range.
  // "$80000000" is the same rule reached through the other hexadecimal spelling.
  for (const char* typed : {"0xFFFFFFFF", "-0xFFFFFFFF", "$80000000", "-0x8001", "0x8000"}) {
    refused.push_back({"Edit_ConstQ_Percent", typed, "Label_ConstQ_Percent", signedWhole});
    refused.push_back({"Edit_PowerManage", typed, "Label_PowerManage", signedWhole});
  }
  // On the unsigned row, "0x10000" is 65536 and "-0x1" is -1, each just past one end of the range.
  for (const char* typed : {"0xFFFFFFFF", "-0xFFFFFFFF", "0x10000", "-0x1"})
    refused.push_back({"Edit_RLimit", typed, "Label_RLimit", unsignedWhole});
  settingstest::ExpectRefused(t, refused);
  // The in-range extremes written in hexadecimal are posted: "-0x8000" as 0x8000 and "0xFFFF" as
  // 0xFFFF.
  settingstest::ExpectEditorWrites(t, {
                                          {"Edit_ConstQ_Percent", "-0x8000", 48799, 0x8000, "Label_ConstQ_Percent"},
                                          {"Edit_PowerManage", "0x7FFF", 799, 0x7FFF, "Label_PowerManage"},
                                          {"Edit_RLimit", "0xFFFF", 33584, 0xFFFF, "Label_RLimit"},
                                      });
}

// The editors of the registers that hold signed words, and only they, are
// held to -32768..32767; every other editor to 0..65535.
TEST(EditorTables, EachRowHasItsRegistersSignedness) {
  std::set<std::string> expected = {
      "Edit_FixCos", "Edit_FixKvar", "Edit_KvarUp", "Edit_KvarLow", "Edit_CosUp", "Edit_CosLow",
      "Edit_PowerUp", "Edit_PowerLow", "Edit_ExtendCosphiP_SetPoint", "Edit_QofP_SetPoint",
      "Edit_ConstQ_Percent", "Edit_QP_Q_Upper", "Edit_QP_Q_Lower", "Edit_QP_Upper_Limit", "Edit_QP_Lower_Limit",
      "Edit_QU_Upper_Limit", "Edit_QU_Lower_Limit", "Edit_QU_P_Lock_in", "Edit_QU_P_Lock_out",
      "Edit_CosphiOfU_UpperLimit", "Edit_CosphiOfU_LowerLimit", "Edit_PowerManage", "Edit_Relay1Temp1",
  };
  // The curve editors are numbered: P1..P8 and CosP1..CosP8, then P0..P9 and Q0..Q9.
  for (int n = 1; n <= 8; ++n) {
    expected.insert("Edit_ExtendCosphiP_P" + std::to_string(n));
    expected.insert("Edit_ExtendCosphiP_CosP" + std::to_string(n));
  }
  for (int n = 0; n <= 9; ++n) {
    expected.insert("Edit_QofP_P" + std::to_string(n));
    expected.insert("Edit_QofP_Q" + std::to_string(n));
  }
  std::set<std::string> marked;
  // Gathers the name of every row marked Signed, across all the editor tables.
  for (const auto& table : SettingsEditorTables())
    for (const EditorDecl& row : table)
      if (row.signedWord) marked.insert(row.control);
  // Comparing the whole sets fails both for a signed editor left unmarked and for an unsigned
  // editor that was marked.
  EXPECT_EQ(marked, expected);
}

TEST(WordText, FormatsTablesAndUnits) {
  // Word-to-text table. Words missing from it test the fallback forms below.
  constexpr CodeText kModes[] = {{0, "OFF"}, {3, "ON"}};
  struct Case {
    WordRead row;
    uint16_t word;
    std::optional<QString> text;
  };
  // A word missing from the table gives no text when Texts has no default, which leaves the label
  // as it was. With a default, the default is given instead, even "". Mask(7) keeps the low three
  // bits first, so 0x000B becomes 3 and shows "ON". Clear always gives "".
  const Case cases[] = {
      {Word(0, "L", Show::Deci, " V"), 2300, "230.0 V"},
      {Word(0, "L", Show::Centi, " Sec"), 20, "0.20 Sec"},
      {Word(0, "L", Show::Centi, " Hz"), 5150, "51.50 Hz"},
      {Word(0, "L", Show::Milli), 950, "0.950"},
      {Word(0, "L", Show::Decimal, "V"), 65535, "65535V"},
      {Word(0, "L", Show::Deci, " V"), 65535, "6553.5 V"},
      {Word(0, "L", Show::Decimal).Texts(kModes), 3, "ON"},
      {Word(0, "L", Show::Decimal).Texts(kModes), 2, std::nullopt},  // kept
      {Word(0, "L", Show::Decimal).Texts(kModes, ""), 2, ""},        // emptied
      {Word(0, "L", Show::Decimal).Texts(kModes, "ON"), 9, "ON"},
      {Word(0, "L", Show::Decimal).Texts(kModes).Mask(7), 0x000B, "ON"},  // low three bits
      {Word(0, "L", Show::Clear), 7, ""},
  };
  // WordText is given nullptr as its first argument in every case.
  for (const Case& c : cases) EXPECT_EQ(WordText(nullptr, c.row, c.word), c.text) << c.word;
}

// An edit, its label, a radio pair, a check box, a combo and a button in the
// main window, each bound to its commit event.
struct Editors : polltest::ViewTest {
  // Two edit rows sharing one label. The fifth argument becomes the edit's tooltip, as the first
  // test checks.
  static constexpr EditorDecl kRows[] = {
      Edit("Edit_Probe", 33552, X10, "Label_Probe", "Max: 276V"),
      Edit("Edit_Strict", 33553, StrictInt, "Label_Probe"),
  };
  // Every control is parented to the main window, which deletes it under Qt's ownership rules.
  QLineEdit* edit = new QLineEdit(&w);
  QLineEdit* strict = new QLineEdit(&w);
  ValueLabel* label = new ValueLabel(&w);
  QWidget* pair = new QWidget(&w);  // the radios exclude only each other
  QRadioButton* on = new QRadioButton(pair);
  QRadioButton* off = new QRadioButton(pair);
  QCheckBox* check = new QCheckBox(&w);
  QComboBox* combo = new QComboBox(&w);
  QPushButton* button = new QPushButton(&w);
  // Each hook records the checked state it was given, the index it was given, or that it ran.
  std::vector<bool> radioPresses;
  std::vector<bool> checkPresses;
  std::vector<int> choices;
  int clicks = 0;

  void SetUp() override {
    edit->setObjectName("Edit_Probe");
    strict->setObjectName("Edit_Strict");
    label->setObjectName("Label_Probe");
    // The rows refer to controls and labels only by these names, so each control is named before
    // it is registered and bound.
    for (QWidget* c : std::initializer_list<QWidget*>{edit, strict, label, on, off, check, combo, button}) {
      c->resize(60, 20);
      w.RegisterControl(c);
    }
    // Blue at the start, so that a commit turning the label red can be seen.
    label->show("230.0 V", clBlue);
    BindEditors(w, kRows);
    // Only the radio "on" gets a hook. "off" is there so that the pair excludes each other.
    OnMouseDown(on, [this](bool before) { radioPresses.push_back(before); });
    OnMouseDown(check, [this](bool before) { checkPresses.push_back(before); });
    combo->addItems({"A", "B", "C"});
    OnUserChoice(combo, [this](int i) { choices.push_back(i); });
    OnClick(button, [this] { ++clicks; });
  }
};

TEST_F(Editors, EditCommitsOnReturnAndKeypadEnterOnly) {
  EXPECT_EQ(edit->toolTip(), "Max: 276V");
  edit->setText("276");
  // None of these keys commits, so nothing is posted and the label stays blue.
  for (int key : {Qt::Key_A, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Space}) input::KeyClick(edit, key);
  EXPECT_EQ(w.Link.CmdCode, 0);
  EXPECT_EQ(label->fontColor(), clBlue);

  input::KeyClick(edit, Qt::Key_Return);
  // Return posts 276 × 10 = 2760 to the row's register, and the label turns red.
  EXPECT_EQ(w.Link.CmdCode, 6);
  EXPECT_EQ(w.Link.CmdRegister, 33552);
  EXPECT_EQ(static_cast<uint16_t>(w.Link.CmdValue), 2760);
  EXPECT_EQ(label->fontColor(), clRed);
  EXPECT_EQ(label->text(), "230.0 V");  // the text waits for the read-back
  EXPECT_EQ(edit->text(), "276");       // left as typed

  w.Link.CmdCode = 0;
  edit->setText("0.29");
  // The keypad's Enter carries KeypadModifier, and it commits just as Return does.
  input::KeyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(w.Link.CmdCode, 6);
  EXPECT_EQ(w.Link.CmdValue, 2);  // 0.29 x 10
}

// The link holds one pending command, so the second commit's register and value replace the
// first's.
TEST_F(Editors, LaterEditOverwritesThePendingOne) {
  edit->setText("276");
  input::KeyClick(edit, Qt::Key_Return);
  strict->setText("7");
  input::KeyClick(strict, Qt::Key_Return);
  EXPECT_EQ(w.Link.CmdRegister, 33553);
  EXPECT_EQ(w.Link.CmdValue, 7);
}

// A refused commit neither marks the label nor posts anything. It shows exactly one message.
TEST_F(Editors, RefusedStrictTextPostsNothingAndLeavesTheLabel) {
  strict->setText("abc");
  input::KeyClick(strict, Qt::Key_Return);
  EXPECT_EQ(w.Link.CmdCode, 0);
  EXPECT_EQ(label->fontColor(), clBlue);
  EXPECT_EQ(t.dialogs.messages, QStringList{"'abc' is not a valid integer value"});
}

TEST_F(Editors, ButtonsCommitOnMouseDownWithTheStateBeforeIt) {
  on->setText("ON");
  off->setText("OFF");
  check->setText("ON");
  // A view painting the state commits nothing.
  on->setChecked(true);
  off->setChecked(true);
  ASSERT_FALSE(on->isChecked());
  check->setChecked(true);
  check->setChecked(false);
  EXPECT_TRUE(radioPresses.empty());
  EXPECT_TRUE(checkPresses.empty());

  // The mouse press commits with the state from before the press. A press on an already checked
  // radio commits again, with true.
  input::MouseClick(on);                  // unchecked before the press
  input::MouseClick(on, Qt::RightButton);  // already checked: commits again
  EXPECT_EQ(radioPresses, (std::vector<bool>{false, true}));
  EXPECT_TRUE(on->isChecked());

  // Two clicks check the box and then clear it. Each press reports the state it found.
  input::MouseClick(check);
  input::MouseClick(check);
  EXPECT_EQ(checkPresses, (std::vector<bool>{false, true}));
  EXPECT_FALSE(check->isChecked());

  input::KeyClick(check, Qt::Key_Space);  // the keyboard toggles without committing
  EXPECT_TRUE(check->isChecked());
  EXPECT_EQ(checkPresses.size(), 2u);
}

TEST_F(Editors, ComboCommitsOnTheUsersChoiceAndButtonOnClick) {
  // Setting the index from code is treated as a read-back and fires no choice.
  combo->setCurrentIndex(2);  // a read-back
  EXPECT_TRUE(choices.empty());
  combo->setCurrentIndex(0);
  // Down from item 0 is a user choice of item 1.
  input::KeyClick(combo, Qt::Key_Down);
  EXPECT_EQ(choices, std::vector<int>{1});

  input::MouseClick(button);
  EXPECT_EQ(clicks, 1);
}

// Every row kind posted through its control, with the hooks a row can carry.
int afterCalls = 0;
// Globals shared with the hooks below. SetUp resets them, because they outlive each test.
bool gateOpen = true;
// Codes by combo index: item 1 posts 7, and item 2 posts 28.
constexpr int kCodes[] = {0, 7, 28};
// Posts code 36 with twice the typed number and the number itself as the second value. "300" posts
// 600 and 300. "40000" would double to 80000, which no word holds, so the commit is refused.
std::optional<Posting> Doubled(TForm_Main&, const EditorDecl& row, const EditorInput& in) {
  const std::optional<int64_t> v = TextValue(ValueRule::SafeInt, 1, in.text);
  if (!v) return std::nullopt;
  return Posting{row.reg, 36, *v * 2, *v};
}
// CosPhiSet 1 selects register 48795 in thousandths. Any other value selects 33617 in hundredths,
// so "0.95" posts 950 or 95.
RegisterScale FineOrCoarse(const TForm_Main& f) { return f.CosPhiSet == 1 ? RegisterScale{48795, 1000} : RegisterScale{33617, 100}; }
// When closed, the gate ends the commit before anything is posted.
bool Gate(TForm_Main&) { return gateOpen; }
// Counts how many times the After hook runs.
void After(TForm_Main&, const EditorDecl&) { ++afterCalls; }

struct RowKinds : polltest::ViewTest {
  // One row of each kind, several of which carry a hook.
  static constexpr EditorDecl kRows[] = {
      Combo("Combo_Coded", 797, "Label_A").Codes(kCodes),
      Combo("Combo_Offset", 33821, "Label_A").Offset(2),
      Radio("Radio_On", 24641, 5, kCoilOn),
      Check("Check_Box", 825, 6, 0xFFFF, 1024).After(After),
      Button("Btn_Send", 0, 311, 0).Source("Edit_Source").Value(Doubled).Label2("Label_B"),
      Edit("Edit_Cos", 0, X100, "Label_A").Where(FineOrCoarse).Gate(Gate),
  };
  QComboBox* coded = new QComboBox(&w);
  QComboBox* offset = new QComboBox(&w);
  QRadioButton* on = new QRadioButton(&w);
  QCheckBox* check = new QCheckBox(&w);
  QPushButton* send = new QPushButton(&w);
  QLineEdit* source = new QLineEdit(&w);
  QLineEdit* cos = new QLineEdit(&w);
  ValueLabel* a = new ValueLabel(&w);
  ValueLabel* b = new ValueLabel(&w);

  void SetUp() override {
    // The names match the rows, so the bound rows find these widgets.
    const std::pair<QWidget*, const char*> named[] = {
        {coded, "Combo_Coded"}, {offset, "Combo_Offset"}, {on, "Radio_On"},    {check, "Check_Box"},
        {send, "Btn_Send"},     {source, "Edit_Source"},  {cos, "Edit_Cos"},   {a, "Label_A"},
        {b, "Label_B"}};
    for (auto [c, name] : named) {
      c->setObjectName(name);
      c->resize(60, 20);
      w.RegisterControl(c);
    }
    coded->addItems({"A", "B", "C"});
    offset->addItems({"9600", "19200", "38400"});
    BindEditors(w, kRows);
    afterCalls = 0;
    gateOpen = true;
  }
  // Checks the posted command, then clears CmdCode so that the next step starts from nothing
  // posted.
  void Expect(int code, int reg, int value, int value2 = 0) {
    EXPECT_EQ(w.Link.CmdCode, code);
    EXPECT_EQ(w.Link.CmdRegister, reg);
    EXPECT_EQ(static_cast<uint16_t>(w.Link.CmdValue), value);
    EXPECT_EQ(static_cast<uint16_t>(w.Link.CmdValue2), value2);
    w.Link.CmdCode = 0;
  }
};

TEST_F(RowKinds, EachKindPostsItsValue) {
  coded->setCurrentIndex(0);
  input::KeyClick(coded, Qt::Key_Down);  // item 1 is code 7
  Expect(6, 797, 7);
  EXPECT_EQ(a->fontColor(), clRed);

  offset->setCurrentIndex(1);
  // Offset(2) adds two to the index, so item 2 ("38400") posts 4.
  input::KeyClick(offset, Qt::Key_Down);  // "38400" writes 4
  Expect(6, 33821, 4);

  // The radio posts its fixed kCoilOn with code 5. The test expects 0xFF00.
  input::MouseClick(on);
  Expect(5, 24641, 0xFF00);

  // A clear box posts the second value (1024), and a checked box posts the first (0xFFFF). After
  // runs once per commit.
  input::MouseClick(check);  // clear before: switching on
  Expect(6, 825, 1024);
  input::MouseClick(check);  // checked before: switching off
  Expect(6, 825, 0xFFFF);
  EXPECT_EQ(afterCalls, 2);

  source->setText("300");
  b->show("x", clBlue);
  // The button's label Label_B turns red as well, through Label2.
  input::MouseClick(send);
  Expect(36, 0, 600, 300);
  EXPECT_EQ(b->fontColor(), clRed);
  source->setText("40000");  // doubled it would wrap: refused
  input::MouseClick(send);
  EXPECT_EQ(w.Link.CmdCode, 0);
}

TEST_F(RowKinds, RegisterAndScaleFollowTheOptionAndTheGateCanEndTheCommit) {
  cos->setText("0.95");
  w.CosPhiSet = 0;
  input::KeyClick(cos, Qt::Key_Return);
  Expect(6, 33617, 95);
  w.CosPhiSet = 1;
  input::KeyClick(cos, Qt::Key_Return);
  Expect(6, 48795, 950);
  // With the gate shut, the same commit posts nothing.
  gateOpen = false;
  input::KeyClick(cos, Qt::Key_Return);
  EXPECT_EQ(w.Link.CmdCode, 0);
}

TEST_F(RowKinds, TypedComboTextThatNamesNoItemPostsNothing) {
  // With NoInsert, typed text does not add an item. "Z" names no item, so nothing is posted, while
  // "C" names item 2 and posts code 28.
  coded->setEditable(true);
  coded->setInsertPolicy(QComboBox::NoInsert);
  coded->setCurrentIndex(0);
  coded->lineEdit()->setText("Z");
  input::KeyClick(coded->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(w.Link.CmdCode, 0);
  coded->lineEdit()->setText("C");
  input::KeyClick(coded->lineEdit(), Qt::Key_Return);
  Expect(6, 797, 28);
}

}  // namespace

namespace {

// A block's own step for an unusable reply, beside the one for a used reply.
int usedCalls = 0;
// Counters for the two steps. unusableResult sets what the Otherwise step returns.
int unusableCalls = 0;
int unusableResult = 0;
// Counts each call and returns 0.
int Used(Modbus*) { return ++usedCalls, 0; }
int Unusable(Modbus*) { return ++unusableCalls, unusableResult; }
// Two single-word reads. Only the first carries a Then step for a used reply and an Otherwise step
// for an unusable one.
constexpr ReadBlock kProbeBlocks[] = {Read(3, 100, 1, {}).Then(Used).Otherwise(Unusable), Read(3, 200, 1, {})};
// The view is tied to the Group_Version panel, which the test shows before running it.
constexpr ReadView kProbeView{"Group_Version", "Probe...", kProbeBlocks};

struct ViewProbe : polltest::ViewTest {};
TEST_F(ViewProbe, UnusableReplyRunsTheBlocksOtherwiseStep) {
  t.ShowPanel("Group_Version");
  // With both replies good, Then runs and Otherwise does not, and the run returns 0.
  ASSERT_EQ(RunReadView(&w.Link, 0, kProbeView), 0);
  EXPECT_EQ(usedCalls, 1);
  EXPECT_EQ(unusableCalls, 0);

  // An exception reply to the first block makes it unusable, so Otherwise runs in place of Then.
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  ASSERT_EQ(RunReadView(&w.Link, 0, kProbeView), 0);
  EXPECT_EQ(usedCalls, 1);
  EXPECT_EQ(unusableCalls, 1);
  // Frames are not cleared between the two runs, so this count covers both.
  EXPECT_EQ(t.Frames().size(), 4u);  // the next block goes on

  // Its failure on the link ends the view.
  unusableResult = 1;
  t.sim.ClearFrames();
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  // A nonzero result from Otherwise makes the run return 1. The single frame shows that the second
  // block was never reached.
  EXPECT_EQ(RunReadView(&w.Link, 0, kProbeView), 1);
  EXPECT_EQ(t.Frames().size(), 1u);
}

}  // namespace
