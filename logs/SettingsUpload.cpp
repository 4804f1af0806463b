#include "logs/SettingsUpload.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <thread>

#include "app/FormWait.h"
#include "app/Myfunc.h"
#include "link/Executor.h"
#include "link/FunctionCodes.h"
#include "link/Modbus.h"
#include "logs/CsvText.h"
#include "monitor/PollFrame.h"
#include "platform/Dialogs.h"

namespace {

enum class Step { Held, NotHeld, Unreadable, LinkFailed };

// Reads the register and judges it; a reply counts only as the whole answer
// to a one-register read (valid, function 3, two data bytes).
Step ReadAndCompare(Modbus& link, const UploadLine& line) {
  if (link.Request(static_cast<uint16_t>(line.reg), 1, kReadHolding)) return Step::LinkFailed;
  if (!ReplyUsable(&link, kReadHolding) || link.Reply[2] != 2) return Step::Unreadable;
  return RegisterHolds(line, ReplyWord(&link, 0)) ? Step::Held : Step::NotHeld;
}

QString Quoted(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

// Why a line was left out, in the order the closing message names them.
enum LeftOutWhy { kValue, kNoBit, kFields, kWhyCount };
using LeftOutLines = std::array<QStringList, kWhyCount>;

// Names the lines left out, for each reason the first few and how many in
// all, one reason a line.
QString LeftOutText(const LeftOutLines& lines) {
  static const char* const kWhy[kWhyCount] = {
      "value not a whole number from -32768 to 65535",
      "a bit test naming no bit",
      "fewer than three fields or no register from 1 to 65536",
  };
  constexpr int kNamed = 5;
  QStringList parts;
  for (int why = 0; why < kWhyCount; ++why) {
    const QStringList& named = lines[why];
    const qsizetype count = named.size();
    if (count == 0) continue;
    QString text = QString::number(count) + (count == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
                   QStringLiteral(" left out, ") + QLatin1String(kWhy[why]) + QStringLiteral(": ") +
                   named.mid(0, kNamed).join(QStringLiteral(", "));
    if (count > kNamed) text += QStringLiteral(" and ") + QString::number(count - kNamed) + QStringLiteral(" more");
    parts << text;
  }
  return parts.join(u'\n');
}

}  // namespace

UploadLineKind ParseUploadLine(const QString& text, UploadLine& out) {
  const QStringList fields = SplitDelimited(text);
  out = {fields.value(0), 0, 0, false};
  if (fields.size() < 3) return UploadLineKind::Skipped;
  const int reg = SafeStrToInt(fields[1]);
  if (reg < 1 || reg > 65536) return UploadLineKind::Skipped;
  QString value = fields[2];
  const bool bitTest = value.startsWith(u'b') || value.startsWith(u'B');
  if (bitTest) value[0] = u'0';
  // A typing error must never become a 0 or a wrapped value in a setting:
  // the value is used only as a whole number a register can hold, as it is
  // spelled, as the editors on the pages take it.
  const std::optional<int64_t> number = IntTextValue(value);
  const bool held = number && *number >= -32768 && *number <= 65535;
  out = {fields[0], reg, static_cast<uint16_t>(held ? *number & 0xFFFF : 0), bitTest};
  if (!held) return UploadLineKind::BadValue;
  // Nothing to test: the write would put the bare mark in the register.
  if (bitTest && (out.value & 0x7FFF) == 0) return UploadLineKind::NoBit;
  return UploadLineKind::Setting;
}

bool RegisterHolds(const UploadLine& line, uint16_t content) {
  return line.bitTest ? TestSpecBit(line.value, content) != 0 : content == line.value;
}

int UploadSettingsCsv(Modbus& link, InverterListRec inverters, const QString& fileName,
                      const std::function<bool()>& stopRequested, QString* stopText) {
  // The file is read whole first, so a line is never split at a buffer's end.
  const TextLines file = ReadTextLines(fileName);
  if (!file.opened) {
    ShowMessage(QStringLiteral("Cannot open ") + fileName);
    return 1;
  }
  const QString path = QFileInfo(fileName).absoluteFilePath();
  const int count = CommandTargetCount(inverters);
  LeftOutLines leftOut;
  int usable = 0;
  for (qsizetype k = 0; k < file.lines.size(); ++k) {
    UploadLine line;
    const UploadLineKind kind = ParseUploadLine(file.lines[k], line);
    const QString named = line.name + QStringLiteral(" (line ") + QString::number(k + 1) + u')';
    switch (kind) {
      case UploadLineKind::Setting: break;
      case UploadLineKind::Skipped:
        // Named only should the file give nothing to work; a blank line never.
        if (!SplitDelimited(file.lines[k]).isEmpty()) leftOut[kFields] << named;
        continue;
      case UploadLineKind::BadValue: leftOut[kValue] << named; continue;
      case UploadLineKind::NoBit: leftOut[kNoBit] << named; continue;
    }
    ++usable;
    for (int i = 0; i < count; ++i) {
      const int id = inverters.Ids[i];
      // Close ends the upload between two requests, never between a write
      // and its read-back; what was left is said.
      const auto stopped = [&] {
        if (!stopRequested || !stopRequested()) return false;
        if (stopText)
          *stopText = QStringLiteral("Upload stopped at line ") + QString::number(k + 1) + QStringLiteral(" (") +
                      line.name + QStringLiteral("), ID") + QString::number(id) +
                      QStringLiteral(": the rest of the file was not uploaded");
        return true;
      };
      if (stopped()) return 1;
      link.SlaveId = static_cast<uint8_t>(id);
      link.SetBaudIndex(inverters.BaudIndex[i]);
      Step s = ReadAndCompare(link, line);
      if (s == Step::NotHeld) {
        if (stopped()) return 1;
        if (link.Request(static_cast<uint16_t>(line.reg), static_cast<int16_t>(line.value), kWriteRegister)) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s = ReadAndCompare(link, line);
        if (s == Step::NotHeld) {
          ShowMessage(QStringLiteral("Value of ") + Quoted(line.name) +
                      QStringLiteral(" is illegal , Please check upload excel file at ") + Quoted(path) +
                      QStringLiteral(", follow the setting range to correct the value."));
          return 1;
        }
      }
      if (s == Step::LinkFailed) return 1;
      if (s == Step::Unreadable) {
        ShowMessage(QStringLiteral("Error-Read Address(") + QString::number(line.reg) + QStringLiteral(") - ID") +
                    QString::number(id));
        return 1;
      }
    }
  }
  if (usable == 0) {
    // A file in another form (UTF-16 without its mark, semicolons between
    // the fields) reads as lines of nothing: never "Done" for that.
    const QString lines = LeftOutText(leftOut);
    ShowMessage(QStringLiteral("Nothing written: no line of ") + Quoted(path) +
                QStringLiteral(" gives a register from 1 to 65536 and a value.") +
                (lines.isEmpty() ? QString() : u'\n' + lines));
    return 0;
  }
  leftOut[kFields].clear();  // lines such as a heading, passed over as ever
  const QString lines = LeftOutText(leftOut);
  ShowMessage(lines.isEmpty() ? QStringLiteral("Done") : lines);
  return 0;
}

void RunSettingsUpload(TForm_Main& f) {
  Modbus& link = f.Link;
  const uint8_t current = link.SlaveId;
  if (Form_wait) Form_wait->show();
  const QString fileName = Dialogs().OpenFileName(QString(), QString(), QStringLiteral("*.csv (*.csv)"));
  // A module that turns the connection away ends the upload as a failed
  // port does, though polling rides it out.
  const QScopedValueRollback lossFails(link.LostConnectionFails, true);
  // Close clicked while it runs, or the window closing, ends the upload.
  const std::function<bool()> stopRequested = f.CommandStopRequested();
  QString stopText;
  if (!fileName.isEmpty()) UploadSettingsCsv(link, f.CommandTargets(), fileName, stopRequested, &stopText);
  // Said only to someone still looking: a closed window ends the program.
  if (!stopText.isEmpty() && !f.WindowClosed) ShowMessage(stopText);
  if (Form_wait) Form_wait->hide();
  link.SlaveId = current;
  link.SetBaudIndex(link.IdBaudIndex[current]);
}
