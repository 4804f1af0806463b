#include "logs/OnSiteRepair.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "app/ControlTable.h"
#include "app/main.h"
#include "link/Executor.h"
#include "link/FunctionCodes.h"
#include "link/Modbus.h"
#include "logs/CsvText.h"
#include "monitor/PollFrame.h"
#include "platform/Dialogs.h"
#include "platform/FileAppend.h"
#include "platform/FileText.h"
#include "platform/ProgramFolder.h"

namespace {

constexpr int kInstallDateReg = 1168;

constexpr ControlDecl kOnSiteRepairRows[] = {
    {Kind::Button, "Btn_OnSiteRepair", 30, 30, 75, 28, "RUN"},
};

constexpr const char* kHeaderCells[] = {
    "Tarvo P/N", "1P/3P", "S/N", "Fault description 1", "Fault description 2", "Fault description 3",
    "Fault description 4", "Fault description 5", "Out of Wanrranty(Y/N)", "Install date", "Treatment",
    "Site repaired detail", "Treated date(YYYY/MM/DD)", "Warehourse location", "Replaced Date(YYYY/MM/DD)",
    "Replaced SN", "New unit(Y/N)", "DSP Ver.", "Red Ver.", "Comm Ver.", "Country setting", "Total Energy",
    "Total Runtime",
};

QString Caption(TForm_Main& f, const char* name) {
  auto* l = f.Ctl<QLabel>(QLatin1String(name));
  return l ? l->text() : QString();
}

// Year/month/day from the inverter, or an empty cell when the reply is not
// the whole answer to the read.
QString InstallDate(const Modbus& link) {
  if (!ReplyUsable(&link, kReadInput) || link.Reply[2] != 6) return {};
  return QString::number(ReplyWord(&link, 0)) + u'/' + QString::number(ReplyWord(&link, 1)) + u'/' +
         QString::number(ReplyWord(&link, 2));
}

}  // namespace

extern const PanelControls kOnSiteRepairPanel{"Group_OnSiteRepair", kOnSiteRepairRows};

QString RepairLogFileName(const QString&) {
  QDir(ProgramFolder()).mkdir(QStringLiteral("ConfigLog"));
  return ProgramPath(QStringLiteral("ConfigLog/OnSiteRepair.csv"));
}

RepairLogResult WriteRepairLog(TForm_Main& f, const QString& fileName, Modbus& link, QString* reason) {
  // What the window shows of the inverter is taken before the date read,
  // whose wait pumps the window: the row describes the inverter of one moment.
  const QString blank = QStringLiteral(" ");
  QStringList cells = {
      blank, QString::number(f.PhaseCount) + u'P', Caption(f, "Label_TarvoSN"), Caption(f, "Label_Event0"),
      Caption(f, "Label_Event1"), Caption(f, "Label_Event2"), Caption(f, "Label_Event3"), Caption(f, "Label_Event4"),
      blank, QString(), blank, blank, blank, blank, blank, blank, blank, Caption(f, "Label_DSP_Rev"),
      Caption(f, "Label_Redundant_Rev"), Caption(f, "Label_Display_Rev"), blank, Caption(f, "Label_TotalWh"),
      Caption(f, "Label_TotalRuntime"),
  };
  constexpr int kInstallDateCell = 9;
  if (link.Request(kInstallDateReg, 3, kReadInput)) return RepairLogResult::LinkFailed;
  if (f.StopRequested()) return RepairLogResult::Stopped;
  cells[kInstallDateCell] = InstallDate(link);

  // Opened without waiting and only as a regular file: a FIFO or device at
  // the name is refused, not waited for or written to.
  FileAppend file;
  if (!file.Open(fileName, FileAppend::NewOrExisting)) {
    if (reason) *reason = file.Reason();
    return RepairLogResult::NotOpened;
  }
  QByteArray bytes;
  // A row cut short by a kill or a power cut stays as it is, on a line of
  // its own: the new row does not run into it.
  if (!file.Created() && file.EndsMidLine()) bytes += "\r\n";
  if (file.Created()) {
    for (const char* cell : kHeaderCells) bytes += QByteArray(cell) + ',';
    bytes += "\r\n";
  }
  bytes += EncodeFileText(cells.join(u','), FileEncoding::Windows1252) + "\r\n";
  // Whatever part of the row reached the disk is taken back by the append:
  // the rows before stay as they were.
  if (!file.Append(bytes) || !file.Close()) {
    if (reason) *reason = file.Reason();
    // A file made for this row goes, so that the next record writes the
    // header again.
    file.Discard();
    return RepairLogResult::WriteFailed;
  }
  return RepairLogResult::Written;
}

void RunOnSiteRepair(TForm_Main& f) {
  const QString name = RepairLogFileName(Caption(f, "Label_TarvoSN"));
  QString reason;
  switch (WriteRepairLog(f, name, f.Link, &reason)) {
    case RepairLogResult::Written:
      ShowMessage(QStringLiteral("Done"));
      break;
    case RepairLogResult::NotOpened:
      ShowMessage(QStringLiteral("Cannot open ") + name + QStringLiteral(": ") + reason);
      break;
    case RepairLogResult::LinkFailed:
      ShowMessage(QStringLiteral("Error - ID") + QString::number(f.Link.SlaveId));
      break;
    case RepairLogResult::WriteFailed:
      ShowMessage(WriteErrorText(name) + QStringLiteral(": ") + reason);
      break;
    case RepairLogResult::Stopped:
      break;  // whoever stopped it knows
  }
}

void BindOnSiteRepair(TForm_Main& f) {
  if (auto* b = f.Ctl<QPushButton>(QStringLiteral("Btn_OnSiteRepair")))
    QObject::connect(b, &QPushButton::clicked, &f, [&f] { PostCommand(f, CmdOnSiteRepair); });
}
