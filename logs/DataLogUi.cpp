// The data-log recorder in the main window: the record icon's click, the row
// timer and the icon's animation. The files are written by logs/DataLog.cpp.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include "app/GroupPanel.h"
#include "app/LongAction.h"
#include "app/Prompt.h"
#include "app/ToolbarIcons.h"
#include "app/main.h"
#include "logs/DataLog.h"
#include "logs/DataLogActive.h"
#include "platform/Dialogs.h"
#include "platform/ImageBox.h"
#include "platform/ProgramFolder.h"
#include "profiles/Designmode.h"

namespace {

// The main window's panels and controls as the log reads them.
class WindowScreen : public DataLogScreen {
 public:
  explicit WindowScreen(const TForm_Main& w) : w_(w) {}
  bool GroupShown(const char* panel) const override {
    const GroupPanel* p = w_.Panel(QLatin1String(panel));
    return p && !p->isHidden();
  }
  QString LabelText(const char* name) const override {
    const auto* label = w_.Ctl<QLabel>(QLatin1String(name));
    return label ? label->text() : QString();
  }
  QString EditText(const char* name) const override {
    const auto* edit = w_.Ctl<QLineEdit>(QLatin1String(name));
    return edit ? edit->text() : QString();
  }

 private:
  const TForm_Main& w_;
};

// The recording's rows written since the last sync put on the disk; a sync
// that fails is said.
void SyncRows(const QString& fileName) {
  if (!DataLogRowsUnsynced) return;
  DataLogRowsUnsynced = false;
  QString reason;
  if (SyncDataLog(fileName, &DataLogFileId, &reason) != DataLogOk)
    ShowMessage("Cannot write data log file \"" + fileName + "\": " + reason);
  else
    DataLogSyncedAt = DataLogClock();
}

bool TabShown(const TForm_Main& w, const char* sheet) {
  auto* pages = w.Ctl<QTabWidget>("PageControl");
  const int qt = pages ? pages->indexOf(w.Control(sheet)) : -1;
  return qt >= 0 && pages->isTabVisible(qt);
}

}  // namespace

void TForm_Main::BindDataLog() {
  auto* record = new QTimer(this);
  record->setObjectName("Timer_Record");
  record->setInterval(2000);
  connect(record, &QTimer::timeout, this, &TForm_Main::Timer_RecordTimer);
  auto* icon = new QTimer(this);
  icon->setObjectName("Timer_Datalog");
  icon->setInterval(1000);
  icon->setProperty("Tag", 0);
  connect(icon, &QTimer::timeout, this, &TForm_Main::Timer_DatalogTimer);
  if (auto* pic = Ctl<ImageBox>("Image_DataLog")) connect(pic, &ImageBox::Click, this, &TForm_Main::Image_DataLogClick);
}

void TForm_Main::StopDataLogRows() {
  findChild<QTimer*>("Timer_Record")->stop();
  findChild<QTimer*>("Timer_Datalog")->stop();
  // However the row timer stops, the rows it wrote go to the disk.
  SyncRows(DataLogFileName);
}

void TForm_Main::StopDataLog() {
  DataLogActive = 0;
  // The recording ends with its rows on the disk.
  StopDataLogRows();
  auto* pages = Ctl<QTabWidget>("PageControl");
  const QSignalBlocker block(pages);
  if (IsSuperUser == 0) {
    const char* sheets[] = {"TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5", "TabSheet6", "TabSheet7"};
    for (int i = 0; i < 6; ++i) SetTabVisible(pages, Control(sheets[i]), i < 2);
  }
  SetTabVisible(pages, Control("Tab_Firmware"), false);
}

void TForm_Main::Image_DataLogClick() {
  if (IsSuperUser == 0) {
    const auto* open = Ctl<QPushButton>("OpenPort");
    if (open && open->isEnabled()) {
      ShowMessage("You have to communicate with Inverters first");
      return;
    }
    if (!TabShown(*this, "TabSheet1")) {
      ShowMessage("Please Select Monitor Mode");
      return;
    }
  }
  if (DataLogActive == 1) {
    StopDataLog();
    return;
  }

  // The header's pauses pump the window: no profile, page or link change
  // meanwhile; a click on the icon there is the stop.
  const LongAction busy(*this, "data-log start");
  // A recording needs a file of its own: without a free name it does not
  // start, and no earlier log is touched.
  const WindowScreen screen(*this);
  const QString noName = "Cannot create a new data log file in \"" + ProgramPath("DataLog") + "\"";
  QString fileName;
  if (NewDataLogFileName(fileName) != 0) {
    ShowMessage(noName);
    return;
  }

  DataLogActive = 1;
  if (IsSuperUser == 0) {
    auto* pages = Ctl<QTabWidget>("PageControl");
    {
      const QSignalBlocker block(pages);
      SetCurrentTabIndex(pages, 0);
    }
    PageControlChange();
    const QSignalBlocker block(pages);
    const char* sheets[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4",
                            "TabSheet5", "TabSheet6", "TabSheet7", "Tab_Firmware"};
    for (int i = 0; i < 8; ++i) SetTabVisible(pages, Control(sheets[i]), i == 0);
  }
  DataLogRowCount = 0;
  DataLogFileName = fileName;
  DataLogFileId = {};
  DataLogRowsUnsynced = false;
  // The header lists the groups of the page just shown.
  QString reason;
  int header;
  for (;;) {
    header = WriteDataLogHeader(screen, fileName, &DataLogFileId, &reason);
    // The pauses between tries pump the window's events: a stop click or a
    // Close there has ended this recording, or another has started since.
    if (DataLogActive != 1 || DataLogFileName != fileName) return;
    if (header != DataLogNameTaken) break;
    // Taken since it was picked (by another copy of the tool while the
    // header waited, say): the log takes the next free number.
    if (NewDataLogFileName(fileName) != 0) {
      StopDataLog();
      ShowMessage(noName);
      return;
    }
    DataLogFileName = fileName;
  }
  if (header != DataLogOk && header != DataLogNotConfirmed) {
    StopDataLog();
    ShowMessage("Cannot write data log file \"" + DataLogFileName + "\": " + reason);
    return;
  }
  DataLogSyncedAt = DataLogClock();
  // The file is there with its header, not confirmed on the disk: said, and
  // the recording goes on.
  if (header == DataLogNotConfirmed) {
    ShowMessage("Cannot write data log file \"" + DataLogFileName + "\": " + reason);
    if (DataLogActive != 1 || DataLogFileName != fileName) return;
  }
  // Close or the window's close during the header's pauses: no recording
  // starts, and no interval is asked.
  if (StopRequested()) {
    StopDataLog();
    return;
  }
  auto* record = findChild<QTimer*>("Timer_Record");
  record->start();
  findChild<QTimer*>("Timer_Datalog")->start();

  // The prompt is modal and pumps messages: rows go on at the timer's
  // previous interval while it is open.
  const QString answer = InputBox("Period", "Please Input Interval(sec)", "2");
  int ms = DataLogIntervalMs(answer);
  if (ms < 0) {
    ShowMessage("Interval too long: at most 86400 sec (24 h); 2 sec used");
    ms = 2000;
  }
  record->setInterval(ms);
}

void TForm_Main::Timer_RecordTimer() {
  if (!TabShown(*this, "TabSheet1")) return;
  auto* record = findChild<QTimer*>("Timer_Record");
  const bool last = PollStop == 1;
  if (last) record->stop();
  // The rows go to the disk once a minute by their own clock (a clock set
  // back counts as due), and with the last row.
  const QDateTime now = DataLogClock();
  const qint64 since = DataLogSyncedAt.isValid() ? DataLogSyncedAt.secsTo(now) : -1;
  const bool sync = last || since < 0 || since >= kDataLogSyncSeconds;
  QString reason;
  const int written = AppendDataLogRow(WindowScreen(*this), DataLogFileName, &DataLogFileId, &reason, sync);
  if (written != DataLogOk) {
    // No sync at the stop below: the message says what became of the file.
    DataLogRowsUnsynced = false;
    // A log that is gone, replaced or refused ends the recording: rows are
    // never dropped unseen, and the count stops with the last row written.
    // Stopped before the message, whose modal loop would let the timer write
    // (and fail) again behind it.
    StopDataLog();
    ShowMessage("Cannot write data log file \"" + DataLogFileName + "\": " + reason + "; recording stopped");
    return;
  }
  if (sync) DataLogSyncedAt = now;
  DataLogRowsUnsynced = !sync;
  ++DataLogRowCount;
  SetStatus(9, "Report: " + QString::number(DataLogRowCount));
}

void TForm_Main::Timer_DatalogTimer() {
  auto* icon = findChild<QTimer*>("Timer_Datalog");
  if (PollStop == 1) icon->stop();
  const int tag = icon->property("Tag").toInt() + 1;
  icon->setProperty("Tag", tag);
  auto* pic = Ctl<ImageBox>("Image_DataLog");
  if (!pic) return;
  const IconTable& frame = RecordIconFrame(tag % 3);
  for (int x = 0; x < kIconColumns; ++x)
    for (int y = 0; y < kIconRows; ++y) pic->SetPixel(x, y, TableColor(frame[x * kIconRows + y]));
}
