#include "platform/FileSave.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

void KeepModeAndOwner(const QString& fileName, QFileDevice& out) {
  struct stat old {};
  if (::stat(QFile::encodeName(fileName).constData(), &old) != 0) return;
  if (::fchown(out.handle(), old.st_uid, old.st_gid) != 0) {
    // Only root gives a file away; the group alone may still be kept.
    [[maybe_unused]] const int kept = ::fchown(out.handle(), static_cast<uid_t>(-1), old.st_gid);
  }
  ::fchmod(out.handle(), old.st_mode & 07777);
}
