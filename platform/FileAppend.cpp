#include "platform/FileAppend.h"

#include "platform/FileSave.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenRetried(const char* native, int flags) {
  int fd;
  do fd = ::open(native, flags, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

QString NotRegularReason(mode_t mode) {
  const char* what = nullptr;
  if (S_ISFIFO(mode)) what = "a FIFO";
  else if (S_ISCHR(mode) || S_ISBLK(mode)) what = "a device";
  else if (S_ISSOCK(mode)) what = "a socket";
  else if (S_ISDIR(mode)) what = "a folder";
  if (!what) return QStringLiteral("not a regular file");
  return QStringLiteral("not a regular file (") + QLatin1String(what) + QLatin1Char(')');
}

bool NameInUse(const QString& name) {
  struct stat st {};
  return ::lstat(QFile::encodeName(name).constData(), &st) == 0 || errno != ENOENT;
}

QString LinkToNowhereReason(const QByteArray& nativeName) {
  struct stat st {};
  if (::lstat(nativeName.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  if (::stat(nativeName.constData(), &st) == 0 || errno != ENOENT) return {};
  char target[PATH_MAX];
  const ssize_t n = ::readlink(nativeName.constData(), target, sizeof target);
  if (n <= 0) return QStringLiteral("a link that leads nowhere");
  return QStringLiteral("a link that leads nowhere (to ") + QFile::decodeName(QByteArray(target, n)) + u')';
}

FileAppend::~FileAppend() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileAppend::Fail(int error) {
  error_ = error;
  reason_ = QString::fromLocal8Bit(std::strerror(error));
  return false;
}

bool FileAppend::Refuse(const QString& why) {
  error_ = 0;
  reason_ = why;
  return false;
}

bool FileAppend::Open(const QString& name, Create how) {
  if (fd_ >= 0) Close();
  reason_.clear();
  error_ = 0;
  created_ = false;
  id_ = {};
  const QByteArray native = QFile::encodeName(name);

  // Looked at before it is opened: a device is never opened at all (for
  // some, the open alone does something), and a FIFO is refused here rather
  // than by the open that follows.
  struct stat st {};
  if (::stat(native.constData(), &st) == 0) {
    if (how == NewOnly) return Fail(EEXIST);
    if (!S_ISREG(st.st_mode)) return Refuse(NotRegularReason(st.st_mode));
  } else if (errno != ENOENT || how == ExistingOnly) {
    return Fail(errno);
  } else if (const QString nowhere = LinkToNowhereReason(native); !nowhere.isEmpty()) {
    return Refuse(nowhere);
  }

  // Non-blocking, so that a FIFO put there since the look cannot hold the
  // open (without a reader it fails at once); the open file is checked again.
  const int base = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  if (how == ExistingOnly) {
    fd = OpenRetried(native.constData(), base);
  } else {
    fd = OpenRetried(native.constData(), base | O_CREAT | O_EXCL);
    created_ = fd >= 0;
    if (fd < 0 && errno == EEXIST && how == NewOrExisting) fd = OpenRetried(native.constData(), base);
  }
  if (fd < 0) {
    created_ = false;
    return Fail(errno);
  }
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    created_ = false;
    return Fail(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    created_ = false;
    return Refuse(NotRegularReason(st.st_mode));
  }
  fd_ = fd;
  name_ = native;
  id_ = {st.st_dev, st.st_ino};
  return true;
}

void FileAppend::Discard() {
  const QString why = reason_;
  const int error = error_;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  struct stat st {};
  if (created_ && ::stat(name_.constData(), &st) == 0 && Identity{st.st_dev, st.st_ino} == id_)
    ::unlink(name_.constData());
  created_ = false;
  reason_ = why;
  error_ = error;
}

bool FileAppend::EndsMidLine() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size == 0) return false;
  // Opened for appending only; the last byte is read through the name, and
  // only from the same file.
  const int in = ::open(name_.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat seen {};
  char last = '\n';
  if (::fstat(in, &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino && S_ISREG(seen.st_mode) &&
      ::pread(in, &last, 1, st.st_size - 1) != 1)
    last = '\n';
  ::close(in);
  return last != '\n';
}

bool FileAppend::Append(const QByteArray& bytes) {
  if (fd_ < 0) return Fail(EBADF);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Fail(errno);
  const off_t before = st.st_size;
  const char* at = bytes.constData();
  size_t left = size_t(bytes.size());
  while (left > 0) {
    const ssize_t n = FileSaveCalls().write(fd_, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      // A line cut short would run into the next one: what got out goes.
      if (at != bytes.constData()) {
        [[maybe_unused]] const int cut = ::ftruncate(fd_, before);
      }
      return Fail(e);
    }
    at += n;
    left -= size_t(n);
  }
  return true;
}

bool FileAppend::Sync() {
  if (fd_ < 0) return Fail(EBADF);
  int synced;
  do synced = FileSaveCalls().fsync(fd_);
  while (synced != 0 && errno == EINTR);
  return synced == 0 || Fail(errno);
}

bool FileAppend::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  // Not retried on EINTR: the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
  return true;
}
