#include "logs/ConfigDump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/FormWait.h"
#include "app/Myfunc.h"
#include "app/main.h"
#include "link/Executor.h"
#include "link/FunctionCodes.h"
#include "link/Modbus.h"
#include "logs/CsvText.h"
#include "monitor/PollFrame.h"
#include "platform/Dialogs.h"
#include "platform/FileSave.h"
#include "platform/FileText.h"
#include "platform/ProgramFolder.h"
#include "platform/ValueLabel.h"

namespace {

QString Field(const QStringList& fields, int k, int width) {
  return k < fields.size() ? fields[k].left(width) : QString();
}

QByteArray Cp1252(const QString& text) { return EncodeFileText(text, FileEncoding::Windows1252); }

// A one-register read is used only as the whole answer to it: valid,
// function 3 (not an exception) and two data bytes.
bool OneRegisterReply(const Modbus& link) { return ReplyUsable(&link, kReadHolding) && link.Reply[2] == 2; }

// Why the link failed, as the port or the Wi-Fi client tells it.
QString LinkFailureReason(const Modbus& link) {
  const QString why = link.LinkError();
  return why.isEmpty() ? QStringLiteral("The link failed") : why;
}

void PaintGridSetLog(TForm_Main& f, QRgb colour) {
  if (auto* l = f.Ctl<ValueLabel>(QStringLiteral("Label_GridSetLog"))) l->setFontColor(colour);
}

}  // namespace

QList<ConfigArch> ParseConfigModel(const QStringList& lines) {
  QList<ConfigArch> rows;
  for (const QString& line : lines) {
    const QStringList fields = SplitDelimited(line);
    if (fields.isEmpty()) continue;
    rows.append({Field(fields, 0, ConfigArch::kNameWidth), Field(fields, 1, ConfigArch::kAddressWidth),
                 Field(fields, 2, ConfigArch::kExtraWidth)});
  }
  return rows;
}

QString ConfigModelPath() { return ProgramPath(QStringLiteral("profile/ConfigModel.csv")); }

QString ConfigLogFileName(int id) {
  QDir(ProgramFolder()).mkdir(QStringLiteral("ConfigLog"));
  return ProgramPath(QStringLiteral("ConfigLog/Config_ID") + QString::number(id) + QStringLiteral(".csv"));
}

ConfigLogResult WriteConfigLog(const QString& fileName, Modbus& link, const std::function<bool()>& stopRequested,
                               QString* why) {
  const TextLines model = ReadTextLines(ConfigModelPath());
  if (!model.opened) return ConfigLogResult::NoModel;
  const QList<ConfigArch> rows = ParseConfigModel(model.lines);

  // A dump cut short must not take the place of the last complete one: the
  // platform's save writes the rows beside the old file (beside a link's
  // target: the link stays) and puts them in its place only when all are on
  // the disk. A file the program may not write, or anything but a file at
  // the name, is refused.
  FileSave out(fileName);
  const auto fail = [&](ConfigLogResult r) {
    if (why) *why = out.Reason();
    out.Discard();
    return r;
  };
  if (!out.Open()) return fail(ConfigLogResult::NotOpened);
  const auto discard = [&](ConfigLogResult r) {
    out.Discard();
    return r;
  };
  // Rows read without any reply: their boxes wait until the inverter answers
  // again, since an inverter that is gone (or a link that fails) is said once,
  // not once per row.
  QStringList silent;
  // The inverter's replies the line threw away while it settled, as the
  // silent rows began: more of them since means it answers, too late.
  long long lateAtFirstSilent = 0;
  const auto showBoxes = [&silent] {
    for (const QString& address : std::exchange(silent, {}))
      ShowMessage(QStringLiteral("Error-Read Address(") + address + u')');
  };
  for (const ConfigArch& row : rows) {
    QString line = row.Name + u',' + row.Address + u',';
    const int n = SafeStrToInt(row.Address);
    bool unreadable = false, unanswered = false;
    if (n < 1 || n > 65535) {
      line += row.Extra;
    } else {
      if (stopRequested && stopRequested()) return discard(ConfigLogResult::Stopped);
      if (link.Request(static_cast<uint16_t>(n), 1, kReadHolding)) return discard(ConfigLogResult::LinkFailed);
      if (OneRegisterReply(link)) {
        line += QString::number(ReplyWord(&link, 0));
      } else {
        line += QStringLiteral("Error");
        unanswered = link.RxLength == 0;
        unreadable = !unanswered;
      }
    }
    if (!out.Write(Cp1252(line) + "\r\n")) return fail(ConfigLogResult::WriteFailed);
    if (unanswered) {
      if (silent.isEmpty()) lateAtFirstSilent = link.LateReplies;
      silent << row.Address;
      if (silent.size() >= kSilentRowsGone)
        return discard(link.LateReplies != lateAtFirstSilent ? ConfigLogResult::Late : ConfigLogResult::Silent);
      continue;
    }
    if (n >= 1 && n <= 65535) showBoxes();  // it answers: those rows were its own
    if (unreadable) ShowMessage(QStringLiteral("Error-Read Address(") + row.Address + u')');
  }
  showBoxes();
  // One step replaces the old file: a reader finds the old dump or the new one.
  return out.Commit() ? ConfigLogResult::Written : fail(ConfigLogResult::WriteFailed);
}

void RunConfigDump(TForm_Main& f) {
  Modbus& link = f.Link;
  const uint8_t current = link.SlaveId;
  PaintGridSetLog(f, clRed);
  if (Form_wait) Form_wait->show();
  bool allWritten = true;
  const InverterListRec list = f.CommandTargets();
  const int count = CommandTargetCount(list);
  // Close clicked while it runs, or the window closing, ends the dump
  // between two reads.
  const std::function<bool()> stopRequested = f.CommandStopRequested();
  // A module that turns the connection away ends the dump as a failed port
  // does, though polling rides it out.
  const QScopedValueRollback lossFails(link.LostConnectionFails, true);
  for (int i = 0; i < count; ++i) {
    const int id = list.Ids[i];
    link.SlaveId = static_cast<uint8_t>(id);
    link.SetBaudIndex(list.BaudIndex[i]);
    const QString name = ConfigLogFileName(id);
    QString why;
    const ConfigLogResult r = WriteConfigLog(name, link, stopRequested, &why);
    if (r == ConfigLogResult::Written) continue;
    allWritten = false;
    if (r == ConfigLogResult::Stopped) {
      // Said only to someone still looking: a closed window ends the program.
      QStringList left;
      for (int k = i; k < count; ++k) left << QStringLiteral("ID") + QString::number(list.Ids[k]);
      if (!f.WindowClosed) ShowMessage(QStringLiteral("Stopped - not saved: ") + left.join(QStringLiteral(", ")));
      break;
    }
    // Without a model no inverter can be dumped: say so once, with the file
    // that was looked for.
    if (r == ConfigLogResult::NoModel) {
      ShowMessage(QStringLiteral("Error-No Config Model: ") + ConfigModelPath());
      break;
    }
    ShowMessage(QStringLiteral("Error - ID") + QString::number(id));
    switch (r) {
      case ConfigLogResult::LinkFailed:
        ShowMessage(LinkFailureReason(link));
        break;
      case ConfigLogResult::WriteFailed:
        ShowMessage(WriteErrorText(name) + QStringLiteral(": ") + why);
        break;
      case ConfigLogResult::Silent:
        ShowMessage(QStringLiteral("No reply to %1 requests in a row: the inverter does not answer").arg(kSilentRowsGone));
        break;
      case ConfigLogResult::Late:
        // Not the cable: the inverter (or a relay) answers after the time-out.
        ShowMessage(QStringLiteral("The replies to %1 requests in a row came too late: the inverter answers after the "
                                   "time-out").arg(kSilentRowsGone));
        break;
      default:
        ShowMessage(QStringLiteral("Please Close Config File"));
        // What the system said of the file, so that a device, a folder or a
        // read-only file at the name is not taken for a file held open.
        if (!why.isEmpty()) ShowMessage(QStringLiteral("Cannot write \"") + name + QStringLiteral("\": ") + why);
        break;
    }
    // A lost link reaches no other inverter either: one message, not one per
    // inverter left.
    if (r == ConfigLogResult::LinkFailed) break;
  }
  if (Form_wait) Form_wait->hide();
  if (allWritten) ShowMessage(QStringLiteral("Done"));
  PaintGridSetLog(f, clGreen);
  link.SlaveId = current;
  link.SetBaudIndex(link.IdBaudIndex[current]);
}
