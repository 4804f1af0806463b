#pragma once
#include <QString>

// The folder that holds profile/, DataLog/, ConfigLog/ and UpgradeLog/:
// QORVANE_HOME when set to a name the tool can use; else the executable's folder, or the user's own
// data folder when SettleProgramFolder found the executable's folder closed
// to the user. No trailing slash.
QString ProgramFolder();

// ProgramFolder() + "/" + relative path (relative uses '/').
QString ProgramPath(const QString& relative);

// Decides once, at start, where the files are kept when QORVANE_HOME does
// not name a usable folder. The executable's folder serves when the user who
// runs the tool can list it and write into it and into the subfolders the
// tool writes that are already there. Otherwise (a build made by root, an
// installed copy) the files go to the user's data folder,
// $XDG_DATA_HOME/qorvane or ~/.local/share/qorvane, made when missing.
// A folder whose name is not UTF-8 text is not used (Qt would take it for
// another): QORVANE_HOME naming one is refused, and the files go where they
// would go without it.
struct SettledFolder {
  // For the traffic log and standard error: where the files are and why;
  // empty when they stay beside the executable or in QORVANE_HOME.
  QString line;
  // QORVANE_HOME was refused: the line is for a message box too.
  bool refused = false;
};
SettledFolder SettleProgramFolder(const QString& executableFolder);

// A folder's name for a message: its bytes as text, those that are not
// UTF-8 written as \xE9.
QString FolderNameText(const QByteArray& bytes);

// False when the files are kept in a folder apart from the executable's
// (QORVANE_HOME or the user's data folder): such a folder gets the starter
// files at start while it is empty; the build fills the executable's.
bool ProgramFolderBesideExecutable();

// The user's data folder for the tool: $XDG_DATA_HOME/qorvane when that is an
// absolute path, else <home>/.local/share/qorvane with the home folder from
// HOME or, without it, from the user database. Empty when there is no home.
QString UserDataFolder();
