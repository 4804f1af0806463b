// Copying an inverter's energy history (366 days, 120 months and the energy
// totals) into the tool and back into another inverter, through the
// inverter's windowed history registers.
#include "link/EnergyHistory.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <utility>

#include "app/ControlTable.h"
#include "app/main.h"
#include "link/CommandCodes.h"
#include "link/Executor.h"
#include "link/LinkUi.h"
#include "link/Modbus.h"
#include "platform/CFormat.h"
#include "platform/Dialogs.h"

namespace {

constexpr int kDayWords = 732;    // two words per day, 366 days
constexpr int kMonthWords = 240;  // two words per month, 120 months
constexpr uint16_t kDayWindowReg = 809;
constexpr uint16_t kMonthWindowReg = 810;
constexpr uint16_t kDayWindow = 2048;    // 0x0800, 64 registers
constexpr uint16_t kMonthWindow = 2112;  // 0x0840, 48 registers
constexpr uint16_t kTotalsInput = 1076;  // four words
constexpr uint16_t kTotalsWritable = 0xACC0;
constexpr uint16_t kExtraWords = 0x6100;  // seven words
constexpr uint16_t kMarker = 0x6059;

// The requests of a whole history write: per part its marker and window
// start, its words, its window moves and its closing marker (the day part
// also the eleven total words and their marker); then both windows back.
constexpr int WindowMoves(int words, int window) { return (words + window - 1) / window - 1; }
constexpr int kWriteRequests = (2 + kDayWords + WindowMoves(kDayWords, 64) + 1 + 11 + 1) +
                               (2 + kMonthWords + WindowMoves(kMonthWords, 48) + 1) + 2;

// The history write that runs: how far it has come, for the time it has
// left once a stop has been asked of it.
struct WriteRun {
  bool running = false;
  bool mustFinishSaid = false;
  int sent = 0;
  QElapsedTimer since;
  QString progress;  // the progress it would show
};

WriteRun& Run() {
  static WriteRun run;
  return run;
}

EnergyProgressSink& Sink() {
  static EnergyProgressSink sink;
  return sink;
}

void ShowText(const QString& text) {
  if (Sink()) {
    Sink()(text);
    return;
  }
  if (!Form_Main) return;
  if (auto* label = Form_Main->Ctl<QLabel>(QStringLiteral("Label_EnergyDsp"))) label->setText(text);
}

QString MustFinishText() {
  const WriteRun& run = Run();
  const qint64 perRequest = run.since.elapsed() / std::max(run.sent, 1);
  const qint64 left = std::max<qint64>(perRequest * std::max(kWriteRequests - run.sent, 0), 0);
  return CFormat("Must finish first: about %d s left", static_cast<int>(std::max<qint64>((left + 999) / 1000, 1)));
}

// The progress, or, once a stop has been asked of the write, that it must
// finish first.
void ShowProgress(const QString& text) {
  WriteRun& run = Run();
  run.progress = text;
  ShowText(run.running && run.mustFinishSaid ? MustFinishText() : text);
}

uint16_t Word(const Modbus& m, int k) { return static_cast<uint16_t>(m.Reply[3 + 2 * k] << 8 | m.Reply[4 + 2 * k]); }

// One request whose reply must be there and valid for its function; every
// reply of a history transfer is checked, so nothing unread is ever stored
// or written on. 0 = usable reply, 1 = the link failed, 2 = no usable reply.
int Checked(Modbus& m, uint16_t reg, int value, uint8_t function) {
  const int failed = m.Request(reg, static_cast<int16_t>(static_cast<uint16_t>(value)), function);
  if (Run().running) ++Run().sent;
  if (failed) return 1;
  if (m.RxLength == 0 || m.ReplyValid != 1 || m.Reply[1] != function) return kHistoryNoReply;
  return 0;
}

// A request of a read, which a stop request ends before it is sent.
int ReadChecked(Modbus& m, uint16_t reg, int value, uint8_t function, const std::function<bool()>& stopped) {
  if (stopped && stopped()) return kHistoryStopped;
  return Checked(m, reg, value, function);
}

// Reads a history through its window: `words` words in windows of `window`
// registers, moving the window register by window / 2 entries each time.
int ReadHistory(Modbus& m, uint16_t windowReg, uint16_t first, int window, int* store, int words,
                const char* name, bool labelFirst, const std::function<bool()>& stopped) {
  if (int r = ReadChecked(m, windowReg, 0, 6, stopped)) return r;
  int i = 0;
  while (i < words) {
    if (int r = ReadChecked(m, first, window, 4, stopped)) return r;
    for (int k = 0; k < window && i < words; ++k, ++i) {
      store[i] = Word(m, k);
      const QString line = CFormat("%s%d: %d", name, i / 2, store[i]);
      const QString label = CFormat("%s: %d", name, i / 2);
      if (labelFirst) ShowProgress(label);
      CurrentLinkUi().Trace(line);
      if (!labelFirst) ShowProgress(label);
    }
    if (i < words) {
      if (int r = ReadChecked(m, windowReg, i / 2, 6, stopped)) return r;
    }
  }
  return 0;
}

int WriteHistory(Modbus& m, uint16_t windowReg, uint16_t first, int window, const int* store, int words,
                 const char* name) {
  if (int r = Checked(m, windowReg, 0, 6)) return r;
  for (int a = 0; a < words; a += window) {
    for (int k = 0; k < window && a + k < words; ++k) {
      if (int r = Checked(m, static_cast<uint16_t>(first + k), store[a + k], 6)) return r;
      ShowProgress(CFormat("%s: %d", name, (a + k) / 2));
    }
    if (a + window < words) {
      if (int r = Checked(m, windowReg, (a + window) / 2, 6)) return r;
    }
  }
  return 0;
}

}  // namespace

void SetEnergyProgressSink(EnergyProgressSink sink) { Sink() = std::move(sink); }

int Modbus::ReadDayHistory(const std::function<bool()>& stopped) {
  if (int r = ReadHistory(*this, kDayWindowReg, kDayWindow, 64, DayEnergy, kDayWords, "Day", false, stopped)) return r;
  if (int r = ReadChecked(*this, kTotalsInput, 4, 4, stopped)) return r;
  for (int k = 0; k < 4; ++k) EnergyTotals[k] = Word(*this, k);
  if (int r = ReadChecked(*this, kExtraWords, 7, 3, stopped)) return r;
  for (int k = 0; k < 7; ++k) EnergyTotals[4 + k] = Word(*this, k);
  return 0;
}

int Modbus::ReadMonthHistory(const std::function<bool()>& stopped) {
  return ReadHistory(*this, kMonthWindowReg, kMonthWindow, 48, MonthEnergy, kMonthWords, "Month", true, stopped);
}

int Modbus::WriteDayHistory() {
  if (int r = Checked(*this, kMarker, 0x1010, 6)) return r;
  if (int r = WriteHistory(*this, kDayWindowReg, kDayWindow, 64, DayEnergy, kDayWords, "Day")) return r;
  if (int r = Checked(*this, kMarker, 0x1011, 6)) return r;
  for (int k = 0; k < 4; ++k)
    if (int r = Checked(*this, static_cast<uint16_t>(kTotalsWritable + k), EnergyTotals[k], 6)) return r;
  for (int k = 0; k < 7; ++k)
    if (int r = Checked(*this, static_cast<uint16_t>(kExtraWords + k), EnergyTotals[4 + k], 6)) return r;
  return Checked(*this, kMarker, 0x55AA, 6);
}

int Modbus::WriteMonthHistory() {
  if (int r = Checked(*this, kMarker, 0x1012, 6)) return r;
  if (int r = WriteHistory(*this, kMonthWindowReg, kMonthWindow, 48, MonthEnergy, kMonthWords, "Month")) return r;
  return Checked(*this, kMarker, 0x1013, 6);
}

// ---------------------------------------------------------------------------
// The Energy Clone panel and the executor's work for its two commands.

namespace {

constexpr ControlDecl kEnergyCloneRows[] = {
    {Kind::Button, "Btn_ReadEnergy", 10, 30, 75, 28, "Read"},
    {Kind::Button, "Btn_WriteEnergy", 95, 30, 75, 28, "Write", 0, kDisabled},
    // The transfer's progress: a history read from one inverter is written
    // to another, so it stays when another inverter is picked.
    // Wide enough to say that a write must finish first.
    {Kind::Label, "Label_EnergyDsp", 10, 70, 235, 20, "", 0, kCaption},
};

}  // namespace

extern const PanelControls kEnergyClonePanel{"Group_EnergyClone", kEnergyCloneRows};

void EnableEnergyButtons(TForm_Main& f, bool read, bool write) {
  if (auto* b = f.Ctl<QPushButton>(QStringLiteral("Btn_ReadEnergy"))) b->setEnabled(read);
  if (auto* b = f.Ctl<QPushButton>(QStringLiteral("Btn_WriteEnergy"))) b->setEnabled(write);
}

namespace {

// However a transfer ends, both windows go back to today: the daily and
// monthly views label what the windows show as the newest days and months.
void ResetHistoryWindows(Modbus& m) {
  for (uint16_t reg : {kDayWindowReg, kMonthWindowReg}) {
    m.Request(reg, 0, 6);
    if (Run().running) ++Run().sent;
  }
}

// The history the tool holds: what a stopped read leaves as it was.
struct HeldHistory {
  int days[kDayWords];
  int months[kMonthWords];
  int totals[11];
};

}  // namespace

int TForm_Main::ExeReadEnergy() {
  auto held = std::make_unique<HeldHistory>();
  std::copy_n(Link.DayEnergy, kDayWords, held->days);
  std::copy_n(Link.MonthEnergy, kMonthWords, held->months);
  std::copy_n(Link.EnergyTotals, 11, held->totals);
  const auto stopped = [this] { return StopRequested(); };
  int r = Link.ReadDayHistory(stopped);
  if (r == 0) r = Link.ReadMonthHistory(stopped);
  ResetHistoryWindows(Link);
  if (r == kHistoryStopped) {
    // Close or the window's close: the history held before stays, whole or
    // none, and nothing of this read is taken.
    std::copy_n(held->days, kDayWords, Link.DayEnergy);
    std::copy_n(held->months, kMonthWords, Link.MonthEnergy);
    std::copy_n(held->totals, 11, Link.EnergyTotals);
    ShowProgress(EnergyHistoryRead ? QStringLiteral("Read stopped: the earlier read is kept")
                                   : QStringLiteral("Read stopped: nothing was taken"));
  } else {
    // A history read only in part is never written to another inverter.
    EnergyHistoryRead = r == 0;
    if (r != 0) ShowMessage(QStringLiteral("Read Energy Fail"));
  }
  // The buttons come back however the command ended.
  EnableEnergyButtons(*this, true, EnergyHistoryRead);
  return r == 1 ? 1 : 0;
}

int TForm_Main::ExeWriteEnergy() {
  WriteRun& run = Run();
  run = WriteRun{};
  run.running = EnergyHistoryRead;
  run.since.start();
  int r = EnergyHistoryRead ? Link.WriteDayHistory() : kHistoryNoReply;
  if (r == 0) r = Link.WriteMonthHistory();
  if (EnergyHistoryRead) ResetHistoryWindows(Link);
  // Its end shows the progress it came to.
  if (std::exchange(run.mustFinishSaid, false)) ShowText(run.progress);
  run.running = false;
  if (r != 0) ShowMessage(QStringLiteral("Write Energy Fail"));
  EnableEnergyButtons(*this, true, EnergyHistoryRead);
  return r == 1 ? 1 : 0;
}

void SayHistoryWriteMustFinish(TForm_Main&) {
  WriteRun& run = Run();
  if (!run.running) return;
  run.mustFinishSaid = true;
  ShowText(MustFinishText());
}

void BindEnergyHandlers(TForm_Main& f) {
  // A click disables both buttons until its command has run; a command that
  // never runs gives them back as well.
  f.Link.CmdCode.OnDrop([&f](int code) {
    if (code == CmdReadEnergy || code == CmdWriteEnergy) EnableEnergyButtons(f, true, f.EnergyHistoryRead);
  });
}
