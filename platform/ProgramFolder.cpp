#include "platform/ProgramFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The executable's folder and the folder chosen for the files, set at start.
struct Settled {
  QString executable;
  QString folder;
};
Settled& Choice() {
  static Settled s;
  return s;
}

QString WithoutTrailingSlash(QString folder) {
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  return folder;
}

// Asked as the file system asks on a write: for the effective user, with the
// capabilities it holds now (access() would answer for the real user and
// count every capability root may take back).
bool UserMay(const QString& path, int mode) {
  return faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

// The subfolders the tool writes into: the previous-run file, the layouts and
// settings that close saves, and the logs.
constexpr const char* kWrittenFolders[] = {"profile", "SuperUser", "DataLog", "ConfigLog", "UpgradeLog"};

bool UserCanKeepFilesIn(const QString& folder) {
  if (!UserMay(folder, R_OK | W_OK | X_OK)) return false;
  for (const char* sub : kWrittenFolders) {
    const QString path = folder + '/' + QLatin1String(sub);
    if (QFileInfo(path).isDir() && !UserMay(path, R_OK | W_OK | X_OK)) return false;
  }
  return true;
}
}  // namespace

QString ProgramFolder() {
  const QByteArray home = qgetenv("QORVANE_HOME");
  if (!home.isEmpty()) return WithoutTrailingSlash(QString::fromLocal8Bit(home));
  const QString& settled = Choice().folder;
  return settled.isEmpty() ? WithoutTrailingSlash(QCoreApplication::applicationDirPath()) : settled;
}

QString ProgramPath(const QString& relative) {
  return ProgramFolder() + '/' + relative;
}

QString UserDataFolder() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is to be ignored, as an unset one.
  if (!QDir::isAbsolutePath(base)) {
    QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(home)) {
      const passwd* pw = getpwuid(geteuid());
      home = pw && pw->pw_dir ? QFile::decodeName(pw->pw_dir) : QString();
      if (!QDir::isAbsolutePath(home)) return QString();
    }
    base = home + QStringLiteral("/.local/share");
  }
  return QDir::cleanPath(base + QStringLiteral("/qorvane"));
}

QString SettleProgramFolder(const QString& executableFolder) {
  Settled& s = Choice();
  s.executable = WithoutTrailingSlash(executableFolder);
  s.folder = s.executable;
  if (!qEnvironmentVariableIsEmpty("QORVANE_HOME") || UserCanKeepFilesIn(s.executable)) return QString();

  const QString own = UserDataFolder();
  const QString refused = QStringLiteral("Program folder %1 cannot be written by this user").arg(s.executable);
  if (own.isEmpty())
    return refused + QStringLiteral(", and the user has no home folder: nothing the tool saves is kept. "
                                    "Set QORVANE_HOME to a folder of the user's.");
  // A data folder of the user's own is private to them.
  const QDir parent = QFileInfo(own).dir();
  if (!QFileInfo(own).isDir()) {
    QDir().mkpath(parent.path());
    QDir().mkdir(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  if (!QFileInfo(own).isDir() || !UserCanKeepFilesIn(own))
    return refused + QStringLiteral(", nor can the user's data folder %1: nothing the tool saves is kept. "
                                    "Set XDG_DATA_HOME or QORVANE_HOME to a folder of the user's.")
                         .arg(own);
  s.folder = own;
  return refused + QStringLiteral(": files are kept in %1").arg(own);
}

bool ProgramFolderBesideExecutable() {
  if (!qEnvironmentVariableIsEmpty("QORVANE_HOME")) return false;
  const Settled& s = Choice();
  return s.folder.isEmpty() || s.folder == s.executable;
}
