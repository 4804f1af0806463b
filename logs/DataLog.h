#pragma once
// The data log's files: the dated CSV file under DataLog/, its header line
// and its rows. The cells come from what the monitoring views show; this file
// code reads them through DataLogScreen and includes no widgets.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <span>

#include "platform/FileAppend.h"

// Where a header cell's text comes from.
enum class HeaderFrom {
  Text,     // the text given
  Caption,  // the caption of the label named
  Edit,     // the text of the edit named
};
struct DataLogHeaderCell {
  HeaderFrom from;
  const char* text;  // the text, or the control's name
};

// How a value label's caption becomes row cells.
enum class CellRule {
  Value,  // up to its first space or carriage return (230.5 V gives 230.5)
  Whole,  // the entire caption
  Date,   // year/month/day: three cells
  Time,   // hours:minutes:seconds: three cells
};
struct DataLogRowCell {
  const char* label;
  CellRule rule;
};

// One group panel of the log: both lines list its cells at its place in the
// group order, so a column's header always names its value.
struct DataLogGroup {
  const char* panel;
  std::span<const DataLogHeaderCell> header;
  std::span<const DataLogRowCell> row;
};

// Every group the log knows, in the order of the columns.
std::span<const DataLogGroup> DataLogGroups();

// The screen as the log sees it: which group panels are shown and the texts
// of labels and edits (empty for a control that does not exist).
class DataLogScreen {
 public:
  virtual ~DataLogScreen() = default;
  virtual bool GroupShown(const char* panel) const = 0;
  virtual QString LabelText(const char* name) const = 0;
  virtual QString EditText(const char* name) const = 0;
};

// The two lines, each with its CR LF, encoded for the file (Windows-1252).
QByteArray DataLogHeaderLine(const DataLogScreen& screen);
QByteArray DataLogRowLine(const DataLogScreen& screen, const QTime& time);

// The local date and time that names the files and stamps the rows, and the
// pause between attempts to open a file for the header (it pumps the event
// loop): tests replace them.
extern std::function<QDateTime()> DataLogClock;
extern std::function<void()> DataLogPause;

// Results of the writers.
enum DataLogResult {
  DataLogOk = 0,
  DataLogOpenFailed = 1,   // the file did not open (or is no regular file); nothing written
  DataLogWriteFailed = 2,  // opened but the line did not reach the disk; the file is as before
  DataLogMissing = 3,      // (rows) the file is gone; nothing written, nothing created
  DataLogReplaced = 4,     // (rows) another file stands at the name; nothing written to it
  DataLogNameTaken = 5,    // (header) something stands at the name; it is left as it was
  DataLogNotConfirmed = 6, // (header) the file is made with it, but the system could not confirm it on the disk
};

// Stores in name the first free name of today, DataLog/<y>.<m>.<d>_<NNN>.csv
// (NNN from 001 to 998), creating the folder when missing; 0 then. 1 when the
// folder cannot be made or all 998 names exist (name is left as it was). A
// name at which anything stands, a link to nowhere too, is taken.
int NewDataLogFileName(QString& name);

// Creates the file with the header line, through the save routine: the file
// takes the name only with its header in it, on the disk. A file of that
// name that exists already is never emptied: the name counts as taken
// (anything at it does, a link that leads nowhere too), and the caller takes
// the next free one, for the name may be taken after it was picked. Only a shortage of
// the system's resources is tried again after a pause; anything else (a
// folder that refuses the file, a full disk) fails at once. On success
// `made` is the file made; on failure `reason` says why.
int WriteDataLogHeader(const DataLogScreen& screen, const QString& fileName, FileAppend::Identity* made = nullptr,
                       QString* reason = nullptr);

// Appends one row to an existing log; a line that cannot be written whole is
// taken back, so the rows before it stay as they were. A log that is there
// but does not open fails at once, without a pause. With `expected`, a file
// at the name that is not that one (the log deleted or renamed and another
// put in its place) is left alone. With `sync`, the row and those before it
// are put on the disk. On failure `reason` says why.
int AppendDataLogRow(const DataLogScreen& screen, const QString& fileName,
                     const FileAppend::Identity* expected = nullptr, QString* reason = nullptr, bool sync = false);

// Puts the rows written to the log on the disk; the same results and checks
// as for a row.
int SyncDataLog(const QString& fileName, const FileAppend::Identity* expected = nullptr, QString* reason = nullptr);

// How often the rows of a running recording are put on the disk, by the
// clock that stamps them; and always when the recording ends.
constexpr int kDataLogSyncSeconds = 60;

// The recording interval from the prompt's answer, in ms: n seconds for a
// whole number n from 1 to 86,400, 2,000 for anything else but a longer one;
// -1 for a whole number above 24 hours.
int DataLogIntervalMs(const QString& answer);
