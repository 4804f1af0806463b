#pragma once
#include <QList>
#include <QString>
#include <functional>

class Modbus;
class TForm_Main;

// One row of profile/ConfigModel.csv. The fields keep the widths the
// Windows program stores them in; longer model fields are cut there.
struct ConfigArch {
  static constexpr int kNameWidth = 29;
  static constexpr int kAddressWidth = 19;
  static constexpr int kExtraWidth = 19;
  QString Name;
  QString Address;
  QString Extra;
};

// The model rows of a file's lines in file order; blank lines give no row.
QList<ConfigArch> ParseConfigModel(const QStringList& lines);

// The model file: profile/ConfigModel.csv in the program folder.
QString ConfigModelPath();

// Makes sure ConfigLog/ exists and gives ConfigLog/Config_ID<id>.csv.
QString ConfigLogFileName(int id);

enum class ConfigLogResult {
  Written,     // every row is in the file
  NoModel,     // profile/ConfigModel.csv could not be read
  NotOpened,   // the output file may not be written, something other than
               // a file is at its name, or a new one cannot be made
  LinkFailed,  // the link failed before every row was read
  WriteFailed, // the file could not take a row, or could not replace the old
  Silent,      // the inverter stopped answering (kSilentRowsGone reads in a row)
  Late,        // as Silent, but replies came after their time-out meanwhile
  Stopped,     // the user stopped the dump before every row was read
};

// Reads in a row without any reply after which the inverter counts as gone
// (switched off, or the module up and its inverter not).
constexpr int kSilentRowsGone = 3;

// Reads the registers the model lists from the link's current slave and
// writes name, number and value lines to the file. The lines go to a new file
// that takes the old one's place only when it is complete and on the disk,
// keeping the old one's permissions, and the target of a link rather than
// the link. Unless the result is Written the file is as it was before, except
// that the folder's entry, once switched, may fail to reach the disk
// (WriteFailed all the same). `stopRequested` is asked before each read; when
// it says yes the dump of this file ends there. For NotOpened and WriteFailed
// `why` (when given) gets the system's reason.
ConfigLogResult WriteConfigLog(const QString& fileName, Modbus& link,
                               const std::function<bool()>& stopRequested = {}, QString* why = nullptr);

// The dump of every listed inverter, as the command executor runs it.
void RunConfigDump(TForm_Main& f);
