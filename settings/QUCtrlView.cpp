/*
 * Builds the Q(U) settings panel: a column of rows for the curve's signed reactive-power percents,
 * its voltage points, hysteresis and lock-in/lock-out power, and a hidden item for the response
 * delay. The read view makes two holding reads: 33624 x14 for the curve, and 33638 x1 for the
 * delay. The second read's answer decides whether the delay item is shown (answered) or hidden
 * (not answered). The editors write each value back to its own register, and the delay combo posts
 * hundredths for the whole seconds it lists.
 */
#include <QWidget>
#include <array>

#include "app/ControlTable.h"
#include "app/main.h"
#include "link/FunctionCodes.h"
#include "settings/GridSupportViews.h"
#include "settings/ReactiveHooks.h"
#include "settings/SettingRows.h"

// Q(U): reactive power over grid voltage, with the response delay that only
// some inverters have.

namespace {

// Rows step 30 px from y 32, and the delay frame at y 302 keeps that pitch. Each signed row adds a
// list beside its edit, which gives the sign that the edit's value is posted with.
constexpr ControlDecl kRows[] = {
    SIGNED_ROW(0, 32, "Caption_KvarUp", "Q_Vmin", "Label_KvarUp", "?? %", "List_KvarUp", "Edit_KvarUp"),
    SIGNED_ROW(0, 62, "Caption_KvarLow", "Q_Vmax", "Label_KvarLow", "?? %", "List_KvarLow", "Edit_KvarLow"),
    VALUE_ROW(0, 92, "Caption_UacMin", "Vmin", "Label_UacMin", "??", "Edit_UacMin"),
    VALUE_ROW(0, 122, "Caption_UacMax", "Vmax", "Label_UacMax", "??", "Edit_UacMax"),
    VALUE_ROW(0, 152, "Caption_UacLow", "Lower(V1)", "Label_UacLow", "??", "Edit_UacLow"),
    VALUE_ROW(0, 182, "Caption_UacUp", "Upper(V2)", "Label_UacUp", "??", "Edit_UacUp"),
    VALUE_ROW(0, 212, "Caption_Hystersis", "Hysteresis", "Label_Hystersis", "??", "Edit_Hystersis"),
    VALUE_ROW(0, 242, "Caption_UacLockIn", "Lock-in Power", "Label_UacLockIn", "?? %", "Edit_UacLockIn"),
    VALUE_ROW(0, 272, "Caption_UacLockOut", "Lock-out Power", "Label_UacLockOut", "?? %", "Edit_UacLockOut"),
    // Shown by the read-back once the inverter answers the delay register.
    {Kind::Frame, "Item_ResponseDelay", 0, 302, 255, 32, "", 0, kHidden},
};

// Coordinates here are inside Item_ResponseDelay. The combo lists the seconds 0 to 30, one item
// for each of the 31 entries of kDelayHundredths.
constexpr ControlDecl kResponseDelayRows[] = {
    {Kind::Label, "Caption_ResponseDelay", 6, 6, 112, 18, "Response delay", 1},
    {Kind::Label, "Label_ResponseDelay", 120, 6, 64, 18, "??"},
    {Kind::Combo, "Combo_ResponseDelay", 186, 4, 64, 22,
     "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n21\n22\n23\n24\n25\n26\n27\n28\n29\n30"},
};

constexpr auto V = Show::Deci;

// Word k of the reply is register 33624 + k. For example, word 2 is 33626, which Edit_KvarUp
// writes. Words 0, 1 and 9 to 11 are read but shown by no label.
constexpr WordRead kCurveWords[] = {
    HookWord(2, "Label_KvarUp", SignedPercentWord),
    HookWord(3, "Label_KvarLow", SignedPercentWord),
    Word(4, "Label_UacMin", V, " V"),
    Word(5, "Label_UacMax", V, " V"),
    Word(6, "Label_UacLow", V, " V"),
    Word(7, "Label_UacUp", V, " V"),
    Word(8, "Label_Hystersis", V, " V"),
    Word(12, "Label_UacLockIn", Show::Decimal, " %"),
    Word(13, "Label_UacLockOut", Show::Decimal, " %"),
};

// Whole seconds: the hundredths are cut off.
std::optional<QString> WholeSecondsWord(const Modbus*, uint16_t word) {
  // Integer division, so a register value of 1550 shows as "15 sec".
  return QString::number(word / 100) + QStringLiteral(" sec");
}
constexpr WordRead kDelayWords[] = {HookWord(0, "Label_ResponseDelay", WholeSecondsWord)};

void ShowDelayItem(bool shown) {
  // When the window has no control of that name, nothing changes.
  if (QWidget* item = Form_Main->Control(QStringLiteral("Item_ResponseDelay"))) item->setHidden(!shown);
}
// The comma expression sets the item's visibility first and then returns 0.
int DelayAnswered(Modbus*) { return ShowDelayItem(true), 0; }
int DelayNotAnswered(Modbus*) { return ShowDelayItem(false), 0; }

// The delay read is separate from the curve read, so an inverter without register 33638 can still
// show its curve while the delay item stays hidden.
constexpr ReadBlock kBlocks[] = {
    Read(kReadHolding, 33624, 14, kCurveWords),
    Read(kReadHolding, 33638, 1, kDelayWords).Then(DelayAnswered).Otherwise(DelayNotAnswered),
};
constexpr ReadView kView{"Group_QUCtrl", "Q(U)...", kBlocks};

// The combo's item is whole seconds; the register holds hundredths.
constexpr auto kDelayHundredths = [] {
  // The entry for s seconds is s * 100. For example, item 5 posts 500.
  std::array<int, 31> a{};
  for (int s = 0; s < 31; ++s) a[s] = s * 100;
  return a;
}();

// Each register here equals 33624 plus the word index its label reads. The lock-in and lock-out
// powers are plain integers, unlike the tenths of the voltage edits.
constexpr EditorDecl kEditors[] = {
    Edit("Edit_KvarUp", 33626, StrictInt, "Label_KvarUp").Signed().Value(SignedBy<"List_KvarUp">),
    Edit("Edit_KvarLow", 33627, StrictInt, "Label_KvarLow").Signed().Value(SignedBy<"List_KvarLow">),
    Edit("Edit_UacMin", 33628, X10, "Label_UacMin"),
    Edit("Edit_UacMax", 33629, X10, "Label_UacMax"),
    Edit("Edit_UacLow", 33630, X10, "Label_UacLow"),
    Edit("Edit_UacUp", 33631, X10, "Label_UacUp"),
    Edit("Edit_Hystersis", 33632, X10, "Label_Hystersis"),
    Edit("Edit_UacLockIn", 33636, StrictInt, "Label_UacLockIn"),
    Edit("Edit_UacLockOut", 33637, StrictInt, "Label_UacLockOut"),
    Combo("Combo_ResponseDelay", 33638, "Label_ResponseDelay").Codes(kDelayHundredths),
};

}  // namespace

extern const PanelControls kQUCtrlPanel{"Group_QUCtrl", kRows};
extern const PanelControls kResponseDelayPanel{"Item_ResponseDelay", kResponseDelayRows};

// The stop flag goes through unchanged to the shared read-view runner.
int PollQUCtrl(Modbus* link, uint8_t stop) { return RunReadView(link, stop, kView); }

// This file's editors and read-back views, in one entry: the window binds
// the editors and fits them to what the views show.
constexpr const ReadView* kFileViews[] = {&kView};
REGISTER_SETTINGS_FILE(QUCtrl, kEditors, kFileViews);
