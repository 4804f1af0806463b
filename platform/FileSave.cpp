#include "platform/FileSave.h"

#include "platform/FileAppend.h"

#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The file a name leads to: links followed, a relative link from its own
// folder. A link to a name not in use leads to that name (a save makes it).
int FollowLinks(QByteArray path, QByteArray& target) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
      if (errno != ENOENT) return errno;
      target = path;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      target = path;
      return 0;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    if (n < 0) return errno;
    QByteArray next(buffer, n);
    if (!next.startsWith('/')) {
      const qsizetype slash = path.lastIndexOf('/');
      next.prepend(slash >= 0 ? path.left(slash + 1) : QByteArray());
    }
    path = next;
  }
  return ELOOP;
}

QByteArray FolderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return ".";
  return slash == 0 ? QByteArray("/") : path.left(slash);
}

bool WriteFully(int fd, const char* data, qint64 size, off_t at, int& error) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size_t(size), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    size -= n;
    at += n;
  }
  return true;
}

bool SyncFolder(const QByteArray& folder, int& error) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder this user may pass but not read cannot be synced; the rename
  // stands all the same.
  if (fd < 0) return true;
  const bool synced = ::fsync(fd) == 0;
  if (!synced) error = errno;
  ::close(fd);
  return synced;
}

}  // namespace

FileSave::FileSave(const QString& fileName) : fileName_(fileName) {}

FileSave::~FileSave() { Discard(); }

bool FileSave::Fail(int error) { return Fail(SystemReason(error)); }

bool FileSave::Fail(const QString& reason) {
  if (!failed_) reason_ = reason;
  failed_ = true;
  return false;
}

bool FileSave::Open() {
  if (const int e = FollowLinks(QFile::encodeName(fileName_), target_)) return Fail(e);
  if (::stat(target_.constData(), &old_) == 0) {
    exists_ = true;
    // Opening a FIFO for writing waits for a reader, and a device would take
    // the text: neither is ever opened.
    if (!S_ISREG(old_.st_mode)) return Fail(NotRegularReason(old_.st_mode));
    // Whether this user may write the file, as the system judges it (not
    // by opening it, which watchers of the folder would take for a write).
    if (::faccessat(AT_FDCWD, target_.constData(), W_OK, AT_EACCESS) != 0) return Fail(errno);
  } else if (errno != ENOENT) {
    return Fail(errno);
  }

  // The new file, under a name nobody else uses; the mode for a new file is
  // the usual one (the umask applied).
  const QByteArray stem = FolderOf(target_) + "/." + target_.mid(target_.lastIndexOf('/') + 1) + '.';
  int createError = 0;
  for (int tries = 0; tempFd_ < 0 && tries < 100; ++tries) {
    temp_ = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    tempFd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    createError = tempFd_ < 0 ? errno : 0;
    if (tempFd_ < 0 && createError != EEXIST) break;
  }
  if (tempFd_ < 0) {
    temp_.clear();
    // A folder that takes no new file: a file that is there is written in place.
    if (!exists_) return Fail(createError);
    return OpenInPlace();
  }
  if (exists_) {
    // Only a privileged user gives a file away, and only a member of a group
    // gives a file to it: a new file that cannot be the old one's in owner,
    // group and mode would change who may use it, so the old is written in
    // place instead. (That is also what a sticky folder asks of anyone but
    // the file's owner.)
    const bool same = ::fchown(tempFd_, old_.st_uid, old_.st_gid) == 0 && ::fchmod(tempFd_, old_.st_mode & 07777) == 0;
    if (!same) {
      ::close(tempFd_);
      tempFd_ = -1;
      ::unlink(temp_.constData());
      temp_.clear();
      return OpenInPlace();
    }
  }
  open_ = true;
  return true;
}

bool FileSave::OpenInPlace() {
  // Without waiting, and checked again once open, in case something else
  // took the name since it was looked at. Read too where it may, so that
  // the old text can be put back should a write fail.
  const int flags = O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
  fd_ = ::open(target_.constData(), O_RDWR | flags);
  if (fd_ < 0 && errno == EACCES) fd_ = ::open(target_.constData(), O_WRONLY | flags);
  if (fd_ < 0) return Fail(errno);
  if (::fstat(fd_, &old_) != 0) return Fail(errno);
  if (!S_ISREG(old_.st_mode)) return Fail(NotRegularReason(old_.st_mode));
  inPlace_ = true;
  open_ = true;
  return true;
}

bool FileSave::Write(const QByteArray& bytes) {
  if (failed_ || !open_) return Fail(QStringLiteral("not open"));
  if (inPlace_) {
    pending_ += bytes;
    return true;
  }
  const char* data = bytes.constData();
  qint64 left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(tempFd_, data, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(n < 0 ? errno : EIO);
    data += n;
    left -= n;
  }
  return true;
}

bool FileSave::Commit() {
  if (failed_ || !open_) {
    Discard();
    return Fail(QStringLiteral("not open"));
  }
  if (inPlace_) {
    const bool ok = CommitInPlace();
    Discard();
    return ok;
  }
  // Every byte on the disk before the name moves, so that a power cut
  // cannot leave the name on a file that lacks its end.
  if (::fsync(tempFd_) != 0) {
    const int e = errno;
    Discard();
    return Fail(e);
  }
  const int closed = ::close(tempFd_);
  const int closeError = errno;
  tempFd_ = -1;
  if (closed != 0) {
    Discard();
    return Fail(closeError);
  }
  if (::rename(temp_.constData(), target_.constData()) != 0) {
    const int e = errno;
    Discard();
    return Fail(e);
  }
  temp_.clear();
  open_ = false;
  // The folder's entry too, so that after a power cut the name leads to
  // the new file, not to the old one or to nothing.
  int e = 0;
  if (!SyncFolder(FolderOf(target_), e)) return Fail(e);
  return true;
}

bool FileSave::CommitInPlace() {
  const qint64 size = pending_.size();
  // Nothing of the file is changed before the system has said it can take
  // the whole text: the size limit is checked (a write past it would fail
  // halfway) and the new length reserved on the disk.
  rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
    return Fail(EFBIG);
  if (size > 0 && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    return Fail(errno);
  // The old text is kept to be put back should a write fail all the same.
  QByteArray before(qsizetype(old_.st_size), Qt::Uninitialized);
  const bool keptOld = ::pread(fd_, before.data(), size_t(before.size()), 0) == ssize_t(before.size());
  int e = 0;
  bool written = WriteFully(fd_, pending_.constData(), size, 0, e);
  // Cut only now: a shorter text leaves the old file's tail until it is in.
  if (written && size < old_.st_size && ::ftruncate(fd_, off_t(size)) != 0) {
    e = errno;
    written = false;
  }
  if (!written) {
    if (keptOld) {
      int ignored = 0;
      WriteFully(fd_, before.constData(), before.size(), 0, ignored);
      [[maybe_unused]] const int cut = ::ftruncate(fd_, old_.st_size);
    }
    return Fail(e);
  }
  if (::fsync(fd_) != 0) return Fail(errno);
  return true;
}

void FileSave::Discard() {
  if (tempFd_ >= 0) ::close(tempFd_);
  tempFd_ = -1;
  if (!temp_.isEmpty()) ::unlink(temp_.constData());
  temp_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
  open_ = false;
}

bool SaveWholeFile(const QString& fileName, const QByteArray& bytes, QString* reason) {
  FileSave save(fileName);
  const bool ok = save.Open() && save.Write(bytes) && save.Commit();
  if (!ok && reason) *reason = save.Reason();
  return ok;
}

bool RefusalToShow(const QString& fileName, bool saved) {
  static QMutex mutex;
  static QSet<QString> said;
  const QMutexLocker lock(&mutex);
  if (saved) {
    said.remove(fileName);
    return false;
  }
  if (said.contains(fileName)) return false;
  said.insert(fileName);
  return true;
}
