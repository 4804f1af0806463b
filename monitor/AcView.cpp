/*
 * Lays out the AC measurement panels (three phases, the off-grid three-phase output and the
 * split-phase output) and polls the inverter to fill them. Each poll runs PollPrologue first and
 * returns its result when it declines, then issues Modbus requests. A failed request returns 1,
 * and an unusable reply returns 0 with the labels left as they were. PollAC reads one coil to
 * choose the voltage captions and one block for all three phases. PollAC1 to PollAC3 instead
 * select two pages per phase through a selector register and read each back through a window, and
 * SetVoltageCaptions renames the captions and shows or hides the per-phase layout's extra labels.
 */
#include "monitor/AcView.h"

#include "app/ControlTable.h"
#include "app/Myfunc.h"
#include "app/main.h"
#include "link/FunctionCodes.h"
#include "link/Modbus.h"
#include "monitor/MeasureTexts.h"
#include "monitor/PollFrame.h"
#include "platform/ValueLabel.h"

namespace {

// Group_GetAC1, phase R. The second readings, output voltages and their
// separators are shown only in the per-phase page layout.
constexpr ControlDecl kAc1Rows[] = {
    {Kind::Label, "Label19", 8, 32, 80, 18, "Voltage", 1},
    {Kind::Label, "Label_VacR_Grid", 90, 32, 70, 18, "??", 0, kBlue},
    {Kind::Label, "Label45", 160, 32, 14, 18, " / ", 0, kHidden},
    {Kind::Label, "Label_VacR_Out", 174, 32, 70, 18, "??", 0, kBlue | kHidden},
    {Kind::Label, "Label_VacR_GridRed", 90, 52, 70, 18, "??", 0, kBlue | kHidden},
    {Kind::Label, "Label46", 160, 52, 14, 18, " / ", 0, kHidden},
    {Kind::Label, "Label_VacR_OutRed", 174, 52, 70, 18, "??", 0, kBlue | kHidden},
    {Kind::Label, "Label_IacR_Caption", 8, 76, 80, 18, "Current", 1},
    {Kind::Label, "Label_IacR", 90, 76, 150, 18, "??", 0, kBlue},
    {Kind::Label, "Label_PacR_Caption", 8, 100, 80, 18, "Power", 1},
    {Kind::Label, "Label_PacR", 90, 100, 150, 18, "??", 0, kBlue},
    {Kind::Label, "Label_FacR_Caption", 8, 124, 80, 18, "Freq.", 1},
    {Kind::Label, "Label_FacR", 90, 124, 70, 18, "??", 0, kBlue},
    {Kind::Label, "Label227", 160, 124, 14, 18, " / ", 0, kHidden},
    {Kind::Label, "Label_FacR_Red", 174, 124, 70, 18, "??", 0, kBlue | kHidden},
};

// Group_GetAC2, phase S. The second readings, output voltages and their
// separators are shown only in the per-phase page layout.
constexpr ControlDecl kAc2Rows[] = {
    {Kind::Label, "Label153", 8, 32, 80, 18, "Voltage", 1},
    {Kind::Label, "Label_VacS_Grid", 90, 32, 70, 18, "??", 0, kBlue},
    {Kind::Label, "Label157", 160, 32, 14, 18, " / ", 0, kHidden},
    {Kind::Label, "Label_VacS_Out", 174, 32, 70, 18, "??", 0, kBlue | kHidden},
    {Kind::Label, "Label_VacS_GridRed", 90, 52, 70, 18, "??", 0, kBlue | kHidden},
    {Kind::Label, "Label158", 160, 52, 14, 18, " / ", 0, kHidden},
    {Kind::Label, "Label_VacS_OutRed", 174, 52, 70, 18, "??", 0, kBlue | kHidden},
    {Kind::Label, "Label_IacS_Caption", 8, 76, 80, 18, "Current", 1},
    {Kind::Label, "Label_IacS", 90, 76, 150, 18, "??", 0, kBlue},
    {Kind::Label, "Label_PacS_Caption", 8, 100, 80, 18, "Power", 1},
    {Kind::Label, "Label_PacS", 90, 100, 150, 18, "??", 0, kBlue},
    {Kind::Label, "Label_FacS_Caption", 8, 124, 80, 18, "Freq.", 1},
    {Kind::Label, "Label_FacS", 90, 124, 70, 18, "??", 0, kBlue},
    {Kind::Label, "Label241", 160, 124, 14, 18, " / ", 0, kHidden},
    {Kind::Label, "Label_FacS_Red", 174, 124, 70, 18, "??", 0, kBlue | kHidden},
};

// Group_GetAC3, phase T. The second readings, output voltages and their
// separators are shown only in the per-phase page layout.
constexpr ControlDecl kAc3Rows[] = {
    {Kind::Label, "Label54", 8, 32, 80, 18, "Voltage", 1},
    {Kind::Label, "Label_VacT_Grid", 90, 32, 70, 18, "??", 0, kBlue},
    {Kind::Label, "Label64", 160, 32, 14, 18, " / ", 0, kHidden},
    {Kind::Label, "Label_VacT_Out", 174, 32, 70, 18, "??", 0, kBlue | kHidden},
    {Kind::Label, "Label_VacT_GridRed", 90, 52, 70, 18, "??", 0, kBlue | kHidden},
    {Kind::Label, "Label65", 160, 52, 14, 18, " / ", 0, kHidden},
    {Kind::Label, "Label_VacT_OutRed", 174, 52, 70, 18, "??", 0, kBlue | kHidden},
    {Kind::Label, "Label_IacT_Caption", 8, 76, 80, 18, "Current", 1},
    {Kind::Label, "Label_IacT", 90, 76, 150, 18, "??", 0, kBlue},
    {Kind::Label, "Label_PacT_Caption", 8, 100, 80, 18, "Power", 1},
    {Kind::Label, "Label_PacT", 90, 100, 150, 18, "??", 0, kBlue},
    {Kind::Label, "Label_FacT_Caption", 8, 124, 80, 18, "Freq.", 1},
    {Kind::Label, "Label_FacT", 90, 124, 70, 18, "??", 0, kBlue},
    {Kind::Label, "Label244", 160, 124, 14, 18, " / ", 0, kHidden},
    {Kind::Label, "Label_FacT_Red", 174, 124, 70, 18, "??", 0, kBlue | kHidden},
};

// Group_StandAlone3P: the off-grid three-phase output.
constexpr ControlDecl kStandAloneRows[] = {
    {Kind::Label, "Label_UW_voltageCaption", 8, 32, 120, 18, "U-W voltage", 1},
    {Kind::Label, "Label_UW_voltage", 136, 32, 110, 18, "??", 0, kBlue},
    {Kind::Label, "Label_UW_PowerCaption", 8, 62, 120, 18, "U-W Power", 1},
    {Kind::Label, "Label_UW_Power", 136, 62, 110, 18, "??", 0, kBlue},
    {Kind::Label, "Label_UO_voltageCaption", 8, 92, 120, 18, "U-O voltage", 1},
    {Kind::Label, "Label_UO_voltage", 136, 92, 110, 18, "??", 0, kBlue},
    {Kind::Label, "Label_UO_currentCaption", 8, 122, 120, 18, "U-O current", 1},
    {Kind::Label, "Label_UO_current", 136, 122, 110, 18, "??", 0, kBlue},
    {Kind::Label, "Label_UO_powerCaption", 8, 152, 120, 18, "U-O power", 1},
    {Kind::Label, "Label_UO_power", 136, 152, 110, 18, "??", 0, kBlue},
    {Kind::Label, "Label_UO_frequencyCaption", 8, 182, 120, 18, "U-O frequency", 1},
    {Kind::Label, "Label_UO_frequency", 136, 182, 110, 18, "??", 0, kBlue},
    {Kind::Label, "Label_WO_voltageCaption", 8, 212, 120, 18, "W-O voltage", 1},
    {Kind::Label, "Label_WO_voltage", 136, 212, 110, 18, "??", 0, kBlue},
    {Kind::Label, "Label_WO_currentCaption", 8, 242, 120, 18, "W-O current", 1},
    {Kind::Label, "Label_WO_current", 136, 242, 110, 18, "??", 0, kBlue},
    {Kind::Label, "Label_WO_powerCaption", 8, 272, 120, 18, "W-O power", 1},
    {Kind::Label, "Label_WO_power", 136, 272, 110, 18, "??", 0, kBlue},
    {Kind::Label, "Label_WO_frequencyCaption", 8, 302, 120, 18, "W-O frequency", 1},
    {Kind::Label, "Label_WO_frequency", 136, 302, 110, 18, "??", 0, kBlue},
};

// Group_LN_ST: the split-phase output.
constexpr ControlDecl kLnStRows[] = {
    {Kind::Label, "Label_OutL1_NCaption", 8, 30, 80, 18, "L1-N", 1},
    {Kind::Label, "Label_OutL1_N", 96, 30, 150, 18, "??", 0, kBlue},
    {Kind::Label, "Label_OutL2_NCaption", 8, 60, 80, 18, "L2-N", 1},
    {Kind::Label, "Label_OutL2_N", 96, 60, 150, 18, "??", 0, kBlue},
    {Kind::Label, "Label_Out_STCaption", 8, 90, 80, 18, "Vst", 1},
    {Kind::Label, "Label_Out_ST", 96, 90, 150, 18, "??", 0, kBlue},
};

// Register that PollAcPhase writes with a page number before each window read.
constexpr int kPageSelector = 800;
// Register block read after a page is selected; its word 0 echoes the selected page in the low
// byte and the readings start at word 1.
constexpr int kPageWindow = 1056;

// One phase of the per-phase layout: its two pages and the labels they fill.
struct PhasePages {
  // Group name and status text handed to PollPrologue for this phase.
  const char* gate;
  const char* status;
  // Page numbers written to kPageSelector: 0 to 2 for the first page and 16 to 18 for the second,
  // each small enough for the low byte that PageUsable compares.
  int firstPage, secondPage;
  // The word numbers are ReplyWord indices; word 0 is the page echo and word 5 of the first page
  // is shown nowhere.
  const char *grid, *current, *power, *freq, *gridRed, *freqRed;  // first page, words 1-4, 6, 7
  const char *out, *outRed;                                       // second page, words 1, 6
};

// One entry per phase in R, S, T order, used by PollAC1 to PollAC3 by index.
constexpr PhasePages kPhases[3] = {
    {"Group_GetAC1", "AC_1...", 0, 16, "Label_VacR_Grid", "Label_IacR", "Label_PacR", "Label_FacR",
     "Label_VacR_GridRed", "Label_FacR_Red", "Label_VacR_Out", "Label_VacR_OutRed"},
    {"Group_GetAC2", "AC_2...", 1, 17, "Label_VacS_Grid", "Label_IacS", "Label_PacS", "Label_FacS",
     "Label_VacS_GridRed", "Label_FacS_Red", "Label_VacS_Out", "Label_VacS_OutRed"},
    {"Group_GetAC3", "AC_3...", 2, 18, "Label_VacT_Grid", "Label_IacT", "Label_PacT", "Label_FacT",
     "Label_VacT_GridRed", "Label_FacT_Red", "Label_VacT_Out", "Label_VacT_OutRed"},
};

// A page is taken only when the window echoes the page that was selected.
bool PageUsable(const Modbus* link, int page) {
  // Example: after selecting page 17, a reply whose word 0 is 0x0111 passes (low byte 0x11 is 17)
  // while one echoing 16 is dropped, so another page's readings never land on these labels.
  return ReplyUsable(link, kReadInput) && (ReplyWord(link, 0) & 0xFF) == page;
}

int PollAcPhase(Modbus* link, uint8_t stop, const PhasePages& p) {
  int result;
  // When PollPrologue declines, its result is returned unchanged and nothing is requested.
  if (!PollPrologue(link, stop, p.gate, QString::fromLatin1(p.status), result)) return result;
  const TForm_Main& f = *Form_Main;

  // Select, then read: the 8-word read covers words 0 to 7, enough for the echo and the last
  // reading at word 7.
  if (link->Request(kPageSelector, p.firstPage, kWriteRegister)) return 1;
  if (link->Request(kPageWindow, 8, kReadInput)) return 1;
  // A first page that fails the echo check is not an error: its labels keep their old text and the
  // second page is still polled.
  if (PageUsable(link, p.firstPage)) {
    SetText(p.grid, VoltageText(f, ReplyWord(link, 1)));
    SetText(p.current, CurrentText(f, ReplyWord(link, 2), f.AcCurrentDiv));
    SetPowerText(link, p.power, ReplyWord(link, 3), true);
    SetText(p.freq, FrequencyText(ReplyWord(link, 4)));
    SetText(p.gridRed, VoltageText(f, ReplyWord(link, 6)));
    SetText(p.freqRed, FrequencyText(ReplyWord(link, 7)));
  }

  // The second read asks only 7 words, 0 to 6, since words 1 and 6 are all it shows.
  if (link->Request(kPageSelector, p.secondPage, kWriteRegister)) return 1;
  if (link->Request(kPageWindow, 7, kReadInput)) return 1;
  // An unusable second page returns 0 as well, leaving the output voltages as they were.
  if (!PageUsable(link, p.secondPage)) return 0;
  SetText(p.out, VoltageText(f, ReplyWord(link, 1)));
  SetText(p.outRed, VoltageText(f, ReplyWord(link, 6)));
  return 0;
}

}  // namespace

// Each panel ties a group name to its row table; the AC names are the same gates the phase polls
// pass to PollPrologue.
extern const PanelControls kAc1Panel{"Group_GetAC1", kAc1Rows};
extern const PanelControls kAc2Panel{"Group_GetAC2", kAc2Rows};
extern const PanelControls kAc3Panel{"Group_GetAC3", kAc3Rows};
extern const PanelControls kStandAlonePanel{"Group_StandAlone3P", kStandAloneRows};
extern const PanelControls kLnStPanel{"Group_LN_ST", kLnStRows};

// Variant -1 sets the plain caption, 0 and 2 the line-to-neutral one and 1 the line-to-line one;
// any other value returns at once, changing neither captions nor visibility.
void SetVoltageCaptions(TForm_Main& f, int variant) {
  const char* caption = nullptr;
  switch (variant) {
    case -1: caption = "Voltage"; break;
    case 0: caption = "Voltage(L-N)"; break;
    case 1: caption = "Voltage(L-L)"; break;
    case 2: caption = "Voltage(L-N)"; break;
    default: return;
  }
  // Only the three phases' voltage captions change; a label the window does not have is skipped.
  for (const char* name : {"Label19", "Label153", "Label54"})
    if (auto* l = f.Ctl<QLabel>(QLatin1String(name))) l->setText(QLatin1String(caption));
  static constexpr const char* kExtra[] = {
      "Label_VacR_Out", "Label_VacR_GridRed", "Label_VacR_OutRed", "Label_FacR_Red", "Label45",  "Label46",  "Label227",
      "Label_VacS_Out", "Label_VacS_GridRed", "Label_VacS_OutRed", "Label_FacS_Red", "Label157", "Label158", "Label241",
      "Label_VacT_Out", "Label_VacT_GridRed", "Label_VacT_OutRed", "Label_FacT_Red", "Label64",  "Label65",  "Label244",
  };
  // The extra labels start hidden in the row tables and are shown only for variant 2; PollAC
  // passes 0 or 1, so it hides them whenever its coil reply is usable.
  for (const char* name : kExtra)
    if (QWidget* w = f.Control(QLatin1String(name))) w->setVisible(variant == 2);
}

int PollAC(Modbus* link, uint8_t stop) {
  int result;
  if (!PollPrologue(link, stop, "Group_GetAC1", QStringLiteral("AC..."), result)) return result;
  TForm_Main& f = *Form_Main;

  // A one-coil read; Reply[3] is the first data byte, and only the exact value 1 counts as
  // three-wire, any other byte as 0.
  if (link->Request(24649, 1, kReadCoils)) return 1;
  // An unusable coil reply keeps ShowAcMode and the captions from the previous poll, and the block
  // read still follows.
  if (ReplyUsable(link, kReadCoils)) {
    const int threeWire = link->Reply[3] == 1 ? 1 : 0;
    f.ShowAcMode = threeWire;
    SetVoltageCaptions(f, threeWire);
  }

  // A 30-word block: word 0 total output power, four words per phase from word 1, and line-to-line
  // voltages at words 27 to 29.
  if (link->Request(49152, 30, kReadInput)) return 1;
  if (!ReplyUsable(link, kReadInput)) return 0;
  SetPowerText(link, "Label_TotalOutputPower", ReplyWord(link, 0), true, "W");
  static constexpr const char* kPhaseLabels[3][4] = {
      {"Label_VacR_Grid", "Label_IacR", "Label_PacR", "Label_FacR"},
      {"Label_VacS_Grid", "Label_IacS", "Label_PacS", "Label_FacS"},
      {"Label_VacT_Grid", "Label_IacT", "Label_PacT", "Label_FacT"},
  };
  // Raw current words are summed in an int, so three 16-bit values cannot overflow, then scaled
  // once with the same divisor as each phase.
  int currentSum = 0;
  for (int phase = 0; phase < 3; ++phase) {
    // Phase 0 reads words 1 to 4, phase 1 words 5 to 8, phase 2 words 9 to 12: voltage at k,
    // current k+1, power k+2, frequency k+3.
    const int k = 1 + 4 * phase;
    const uint16_t current = ReplyWord(link, k + 1);
    SetText(kPhaseLabels[phase][0], VoltageText(f, ReplyWord(link, k)));
    SetText(kPhaseLabels[phase][1], CurrentText(f, current, f.AcCurrentDiv));
    SetPowerText(link, kPhaseLabels[phase][2], ReplyWord(link, k + 2), true);
    SetText(kPhaseLabels[phase][3], FrequencyText(ReplyWord(link, k + 3)));
    currentSum += current;
  }
  // Three-wire terminals show the line-to-line voltages instead.
  if (f.ShowAcMode == 1)
    for (int phase = 0; phase < 3; ++phase) SetText(kPhaseLabels[phase][0], VoltageText(f, ReplyWord(link, 27 + phase)));
  // Example: raw currents 100, 120 and 80 sum to 300, shown as 300 scaled by AcCurrentDiv.
  SetText("Label_TotalOutputCurrent", CurrentText(f, currentSum, f.AcCurrentDiv, "A"));
  return 0;
}

// Each phase gets a poll function of the common signature, bound to its kPhases entry.
int PollAC1(Modbus* link, uint8_t stop) { return PollAcPhase(link, stop, kPhases[0]); }
int PollAC2(Modbus* link, uint8_t stop) { return PollAcPhase(link, stop, kPhases[1]); }
int PollAC3(Modbus* link, uint8_t stop) { return PollAcPhase(link, stop, kPhases[2]); }

// The stand-alone output follows the same early returns: 1 on a failed request, 0 on an unusable
// reply.
int PollStandAlone3P(Modbus* link, uint8_t stop) {
  int result;
  if (!PollPrologue(link, stop, "Group_StandAlone3P", QStringLiteral("SA..."), result)) return result;
  const TForm_Main& f = *Form_Main;

  // 14 words from 49165: U-W at words 0 and 1, U-O at words 2 to 5 and W-O at words 10 to 13;
  // words 6 to 9 are read but not shown.
  if (link->Request(49165, 14, kReadInput)) return 1;
  if (!ReplyUsable(link, kReadInput)) return 0;
  // No word here is signed; the currents are read unsigned too.
  auto current = [&](int k) { return FormatScaledFloat(ReplyWord(link, k), f.AcCurrentDiv) + QStringLiteral(" A"); };
  SetText("Label_UW_voltage", VoltageText(f, ReplyWord(link, 0)));
  SetPowerText(link, "Label_UW_Power", ReplyWord(link, 1), false);
  SetText("Label_UO_voltage", VoltageText(f, ReplyWord(link, 2)));
  SetText("Label_UO_current", current(3));
  SetPowerText(link, "Label_UO_power", ReplyWord(link, 4), false);
  SetText("Label_UO_frequency", FrequencyText(ReplyWord(link, 5)));
  SetText("Label_WO_voltage", VoltageText(f, ReplyWord(link, 10)));
  SetText("Label_WO_current", current(11));
  SetPowerText(link, "Label_WO_power", ReplyWord(link, 12), false);
  SetText("Label_WO_frequency", FrequencyText(ReplyWord(link, 13)));
  return 0;
}

int PollLNST(Modbus* link, uint8_t stop) {
  int result;
  if (!PollPrologue(link, stop, "Group_LN_ST", QStringLiteral("LN&&ST..."), result)) return result;
  const TForm_Main& f = *Form_Main;

  // Six words from 3328: words 0 and 1 give the L1-N and L2-N figures, word 5 the voltage between
  // the two lines.
  if (link->Request(3328, 6, kReadInput)) return 1;
  if (!ReplyUsable(link, kReadInput)) return 0;
  SetText("Label_OutL1_N", VoltageText(f, ReplyWord(link, 1)));
  // L2-N is the difference of the two readings, always in tenths of a volt.
  const int l2n = static_cast<int>(ReplyWord(link, 0)) - static_cast<int>(ReplyWord(link, 1));
  // Both words are widened to int before subtracting, so a word 1 larger than word 0 gives a
  // negative voltage, not a wrapped one; for example 2400 and 1200 give 1200 tenths, 120 V.
  SetText("Label_OutL2_N", FormatScaledFloat(static_cast<float>(l2n), 10) + QStringLiteral(" V"));
  SetText("Label_Out_ST", VoltageText(f, ReplyWord(link, 5)));
  return 0;
}
