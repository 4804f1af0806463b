#include "profiles/StarterFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/FileSave.h"
#include "platform/ProgramFolder.h"

// The starter files live in this library's resources; a static library needs
// them named once for the linker to keep them (and outside any namespace).
static void InitStarterResource() { Q_INIT_RESOURCE(home); }

namespace {
const QString kStarterRoot = QStringLiteral(":/home");

// Makes the folder and those above it that are missing; 0 or the system's
// error number (which QDir::mkpath does not give).
int MakeFolders(const QByteArray& folder) {
  struct stat st {};
  if (::stat(folder.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const qsizetype slash = folder.lastIndexOf('/');
  if (slash > 0)
    if (const int e = MakeFolders(folder.left(slash))) return e;
  return ::mkdir(folder.constData(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

// A starter file counts as there when the name leads to a regular file; a
// link that leads nowhere, a FIFO or a folder at the name leaves it missing,
// and the save says why it cannot be written.
bool IsThere(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

StarterFill FillProgramFolder() {
  if (ProgramFolderBesideExecutable()) return {};
  const QString folder = ProgramFolder();
  const QDir dir(folder);
  const bool wasEmpty =
      !dir.exists() || dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();

  InitStarterResource();
  int total = 0, written = 0, missing = 0, unconfirmed = 0;
  QString firstPath, firstReason, unconfirmedPath, unconfirmedReason;
  QDirIterator it(kStarterRoot, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString from = it.next();
    ++total;
    const QString to = folder + from.mid(kStarterRoot.size());
    if (IsThere(to)) continue;
    QString reason;
    SaveLeft left = SaveLeft::Before;
    QFile source(from);
    // Saved as a new file: one put at the name since it was looked at (by
    // the user, or another copy of the tool filling the folder) is kept.
    if (const int e = MakeFolders(QFile::encodeName(to.left(to.lastIndexOf(u'/')))))
      reason = QString::fromLocal8Bit(std::strerror(e));
    else if (!source.open(QIODevice::ReadOnly))
      reason = QStringLiteral("the starter file is missing from the program");
    else if (SaveNewFile(to, source.readAll(), &reason, nullptr, &left))
      ++written;
    else if (left == SaveLeft::NewText) {
      // In place, but the system could not confirm it on the disk: a power
      // cut may yet lose it, so it is said as a failure is.
      ++written;
      if (unconfirmed++ == 0) {
        unconfirmedPath = to;
        unconfirmedReason = reason;
      }
    }
    if (IsThere(to)) continue;
    ++missing;
    if (firstPath.isEmpty()) {
      firstPath = to;
      firstReason = reason;
    }
  }

  StarterFill out;
  if (written > 0 && wasEmpty && missing == 0)
    out.line = QStringLiteral("Program folder %1 was empty: %2 starter files written (profiles SuperUser and Service)")
                   .arg(folder)
                   .arg(written);
  else if (written > 0)
    out.line = QStringLiteral("Program folder %1: %2 missing starter files written").arg(folder).arg(written);
  if (missing > 0)
    out.failure = QStringLiteral("Cannot write starter file \"%1\": %2. %3 of %4 starter files are missing from %5; "
                                 "they are tried again at the next start.")
                      .arg(firstPath, firstReason)
                      .arg(missing)
                      .arg(total)
                      .arg(folder);
  if (unconfirmed > 0) {
    if (!out.failure.isEmpty()) out.failure += u' ';
    out.failure += QStringLiteral("Starter file \"%1\": %2. %3 of the %4 starter files written are not confirmed on "
                                  "the disk.")
                       .arg(unconfirmedPath, unconfirmedReason)
                       .arg(unconfirmed)
                       .arg(written);
  }
  return out;
}
