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

// Qt holds file names as text, turned into bytes as UTF-8: a folder whose
// name is other bytes (café in Latin-1) would be taken for another folder
// (caf\xef\xbf\xbd), made and filled there. Such a name is not used.
bool UsableName(const QByteArray& bytes) { return QFile::encodeName(QFile::decodeName(bytes)) == bytes; }

// The user's data folder as bytes, empty when there is no home.
QByteArray UserDataFolderBytes() {
  QByteArray base = qgetenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is to be ignored, as an unset one.
  if (!base.startsWith('/')) {
    QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/')) {
      const passwd* pw = getpwuid(geteuid());
      home = pw && pw->pw_dir ? QByteArray(pw->pw_dir) : QByteArray();
      if (!home.startsWith('/')) return {};
    }
    base = home + "/.local/share";
  }
  while (base.size() > 1 && base.endsWith('/')) base.chop(1);
  return base + "/qorvane";
}

bool UserCanKeepFilesIn(const QString& folder) {
  if (!UserMay(folder, R_OK | W_OK | X_OK)) return false;
  for (const char* sub : kWrittenFolders) {
    const QString path = folder + '/' + QLatin1String(sub);
    if (QFileInfo(path).isDir() && !UserMay(path, R_OK | W_OK | X_OK)) return false;
  }
  return true;
}

// The length of the UTF-8 sequence at bytes[at]; 0 when none starts there.
int Utf8Length(const QByteArray& bytes, qsizetype at) {
  const uchar lead = uchar(bytes[at]);
  if (lead < 0x80) return 1;
  int length = 0;
  char32_t code = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07, least = 0x10000;
  else return 0;
  if (at + length > bytes.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const uchar next = uchar(bytes[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}
}  // namespace

QString FolderNameText(const QByteArray& bytes) {
  QString text;
  qsizetype at = 0;
  while (at < bytes.size()) {
    if (const int length = Utf8Length(bytes, at)) {
      text += QString::fromUtf8(bytes.mid(at, length));
      at += length;
    } else {
      text += QStringLiteral("\\x") + QString::number(uchar(bytes[at]), 16).toUpper().rightJustified(2, u'0');
      ++at;
    }
  }
  return text;
}

QString ProgramFolder() {
  const QByteArray home = qgetenv("QORVANE_HOME");
  if (!home.isEmpty() && UsableName(home)) return WithoutTrailingSlash(QFile::decodeName(home));
  const QString& settled = Choice().folder;
  return settled.isEmpty() ? WithoutTrailingSlash(QCoreApplication::applicationDirPath()) : settled;
}

QString ProgramPath(const QString& relative) {
  return ProgramFolder() + '/' + relative;
}

QString UserDataFolder() { return QDir::cleanPath(QFile::decodeName(UserDataFolderBytes())); }

SettledFolder SettleProgramFolder(const QString& executableFolder) {
  Settled& s = Choice();
  s.executable = WithoutTrailingSlash(executableFolder);
  s.folder = s.executable;
  const QByteArray named = qgetenv("QORVANE_HOME");
  if (!named.isEmpty() && UsableName(named)) return {};
  // A folder the user named but the tool cannot use is said in a box too;
  // the files go where they would go without it.
  SettledFolder out;
  if (!named.isEmpty()) {
    out.line = QStringLiteral("QORVANE_HOME names the folder %1, whose name is not UTF-8 text: the tool cannot use "
                              "it. ")
                   .arg(FolderNameText(named));
    out.refused = true;
  }
  if (UserCanKeepFilesIn(s.executable)) {
    if (out.refused) out.line += QStringLiteral("Files are kept in %1").arg(s.executable);
    return out;
  }

  const QByteArray ownBytes = UserDataFolderBytes();
  const QString own = UserDataFolder();
  const QString refused = QStringLiteral("Program folder %1 cannot be written by this user").arg(s.executable);
  if (ownBytes.isEmpty()) {
    out.line += refused + QStringLiteral(", and the user has no home folder: nothing the tool saves is kept. "
                                         "Set QORVANE_HOME to a folder of the user's.");
    return out;
  }
  if (!UsableName(ownBytes)) {
    out.line += refused + QStringLiteral(", and the name of the user's data folder %1 is not UTF-8 text: nothing "
                                         "the tool saves is kept. Set XDG_DATA_HOME or QORVANE_HOME to a folder "
                                         "of the user's.")
                              .arg(FolderNameText(ownBytes));
    return out;
  }
  // A data folder of the user's own is private to them.
  const QDir parent = QFileInfo(own).dir();
  if (!QFileInfo(own).isDir()) {
    QDir().mkpath(parent.path());
    QDir().mkdir(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  if (!QFileInfo(own).isDir() || !UserCanKeepFilesIn(own)) {
    out.line += refused + QStringLiteral(", nor can the user's data folder %1: nothing the tool saves is kept. "
                                         "Set XDG_DATA_HOME or QORVANE_HOME to a folder of the user's.")
                              .arg(own);
    return out;
  }
  s.folder = own;
  out.line += refused + QStringLiteral(": files are kept in %1").arg(own);
  return out;
}

bool ProgramFolderBesideExecutable() {
  const QByteArray named = qgetenv("QORVANE_HOME");
  if (!named.isEmpty() && UsableName(named)) return false;
  const Settled& s = Choice();
  return s.folder.isEmpty() || s.folder == s.executable;
}
