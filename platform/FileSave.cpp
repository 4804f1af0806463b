#include "platform/FileSave.h"

#include "platform/FileAppend.h"
#include "platform/FileText.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

FileSaveSystem RealFileSaveCalls() {
  return {[](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
          [](int fd, const void* data, size_t size, off_t at) { return ::pwrite(fd, data, size, at); },
          [](int fd, int mode, off_t at, off_t size) { return ::fallocate(fd, mode, at, size); },
          [](int fd) { return ::fsync(fd); },
          [](const char* from, const char* to) { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); },
          [](const char* from, const char* to) { return ::link(from, to); },
          [](int fd, off_t size) { return ::ftruncate(fd, size); }};
}

FileSaveSystem& FileSaveCalls() {
  static FileSaveSystem calls = RealFileSaveCalls();
  return calls;
}

namespace {

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The file a name leads to: links followed, a relative link from its own
// folder. A link to a name not in use leads to that name.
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

QByteArray BaseName(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The new file of a save of name: ".<name>.qorvane-" and 8 hex digits. The
// form is the save's own, so that nothing else is taken for a left-over.
constexpr char kNewFileMark[] = ".qorvane-";
constexpr int kNewFileDigits = 8;

QByteArray NewFilePrefix(const QByteArray& name) { return '.' + name + kNewFileMark; }

bool IsNewFileOf(const QByteArray& entry, const QByteArray& prefix) {
  if (entry.size() != prefix.size() + kNewFileDigits || !entry.startsWith(prefix)) return false;
  for (qsizetype i = prefix.size(); i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the new files that saves of name cut short left in folder. A live
// save holds a lock on its new file from the moment it is made until it is
// in place or gone, and the system drops a lock with the process that held
// it: a new file that can be locked here is a left-over. Only a regular file
// is opened (a device is never opened), and only the file that was locked is
// removed. Best effort: what cannot be removed stays.
void RemoveLeftOvers(const QByteArray& folder, const QByteArray& name) {
  const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  const QByteArray prefix = NewFilePrefix(name);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsNewFileOf(QByteArray(entry->d_name), prefix)) continue;
    struct stat seen {};
    if (::fstatat(dirFd, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) continue;
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dirFd, entry->d_name, O_RDONLY | flags);
    int locked = fd >= 0 ? ::flock(fd, LOCK_EX | LOCK_NB) : -1;
    // Read-only refused, or a lock that needs a descriptor that writes (NFS).
    if (locked != 0 && (fd < 0 ? errno == EACCES : errno == EBADF)) {
      if (fd >= 0) ::close(fd);
      fd = ::openat(dirFd, entry->d_name, O_WRONLY | flags);
      locked = fd >= 0 ? ::flock(fd, LOCK_EX | LOCK_NB) : -1;
    }
    if (fd < 0) continue;
    struct stat opened {};
    struct stat now {};
    if (locked == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
        now.st_ino == opened.st_ino)
      ::unlinkat(dirFd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

// Takes the lock on fd, waiting while another holds it.
int LockWaiting(int fd) {
  int locked;
  do locked = ::flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  return locked;
}

bool WriteFully(int fd, const char* data, qint64 size, off_t at, int& error, qint64* done = nullptr) {
  while (size > 0) {
    const ssize_t n = FileSaveCalls().pwrite(fd, data, size_t(size), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    size -= n;
    at += n;
    if (done) *done += n;
  }
  return true;
}

// Blank lines of the given length in the form of text (UTF-16 in its byte
// order, the line end it uses), to follow it: where a file written in place
// is to be cut to a shorter text, these stand past the new end until the cut,
// so that a kill before it leaves blank lines, not the old text's tail, which
// would read as lines and sections of their own.
QByteArray BlankLines(const QByteArray& text, qint64 length) {
  const TextForm form = DetectTextForm(text);
  const bool wide = form == TextForm::Utf16Le || form == TextForm::Utf16Be;
  const bool little = form == TextForm::Utf16Le;
  const int width = wide ? 2 : 1;
  const qsizetype from = wide ? 2 : 0;  // a UTF-8 mark holds no line end
  const qsizetype units = (text.size() - from) / width;
  const auto unit = [&](qsizetype i) -> char16_t {
    if (!wide) return static_cast<unsigned char>(text[i]);
    const auto first = static_cast<unsigned char>(text[from + 2 * i]);
    const auto second = static_cast<unsigned char>(text[from + 2 * i + 1]);
    return little ? char16_t(second << 8 | first) : char16_t(first << 8 | second);
  };
  // The text's first line end; CR LF where it has none.
  std::u16string eol = u"\r\n";
  for (qsizetype i = 0; i < units; ++i) {
    if (unit(i) == u'\n') eol = u"\n";
    else if (unit(i) == u'\r') eol = i + 1 < units && unit(i + 1) == u'\n' ? u"\r\n" : u"\r";
    else continue;
    break;
  }
  QByteArray out;
  out.reserve(length);
  const auto put = [&](char16_t c) {
    if (!wide) {
      out += char(c);
      return;
    }
    out += char(little ? c & 0xFF : c >> 8);
    out += char(little ? c >> 8 : c & 0xFF);
  };
  // A stray last byte of UTF-16 is made a whole unit, so that the blanks
  // stand on the text's units.
  if (wide && text.size() % 2 && length > 0) out += '\0';
  const qint64 count = (length - out.size()) / width;
  for (qint64 i = count % qint64(eol.size()); i > 0; --i) put(u' ');
  for (qint64 i = count / qint64(eol.size()); i > 0; --i)
    for (const char16_t c : eol) put(c);
  // A byte that makes no unit ends the file as a stray byte, which readers
  // keep aside.
  if (out.size() < length) out += ' ';
  return out;
}

bool SyncFolder(const QByteArray& folder, int& error) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder this user may pass but not read cannot be synced; the rename
  // stands all the same.
  if (fd < 0) return true;
  const bool synced = FileSaveCalls().fsync(fd) == 0;
  if (!synced) error = errno;
  ::close(fd);
  return synced;
}

}  // namespace

FileSave::FileSave(const QString& fileName, Create how) : fileName_(fileName), how_(how) {}

FileSave::~FileSave() { Discard(); }

bool FileSave::Fail(int error) {
  if (!failed_) error_ = error;
  return Fail(SystemReason(error));
}

bool FileSave::Fail(const QString& reason) {
  if (!failed_) reason_ = reason;
  failed_ = true;
  return false;
}

namespace {
// The files saves left with neither text, as each save left it: its size and
// time of change tell whether anything has written it since.
struct LeftNeither {
  struct stat file;
  QString reason;
};
QMutex leftNeitherMutex;
QList<LeftNeither> leftNeither;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void ForgetLeftNeither(const struct stat& file) {
  const QMutexLocker lock(&leftNeitherMutex);
  leftNeither.removeIf([&](const LeftNeither& l) { return SameFile(l.file, file); });
}
}  // namespace

QString SaveLeftNeither(const struct stat& file) {
  const QMutexLocker lock(&leftNeitherMutex);
  for (const LeftNeither& l : leftNeither)
    if (SameFile(l.file, file) && l.file.st_size == file.st_size && l.file.st_mtim.tv_sec == file.st_mtim.tv_sec &&
        l.file.st_mtim.tv_nsec == file.st_mtim.tv_nsec)
      return l.reason;
  return {};
}

bool FileSave::FailWithNeither(int error) {
  left_ = SaveLeft::Neither;
  const QString reason =
      SystemReason(error) + QStringLiteral(": the file now holds neither the old text nor the whole new one");
  // Kept for the file's next readers, who would otherwise take what is
  // there for its text and save it back.
  struct stat now {};
  if (::fstat(fd_, &now) == 0) {
    ForgetLeftNeither(now);
    const QMutexLocker lock(&leftNeitherMutex);
    leftNeither.append({now, reason});
  }
  return Fail(reason);
}

bool FileSave::FailWithTextIn(int error) {
  left_ = SaveLeft::NewText;
  return Fail(SystemReason(error) +
              QStringLiteral(": the file holds the new text, but the system could not confirm it is on the disk"));
}

bool FileSave::Open() {
  const QByteArray native = QFile::encodeName(fileName_);
  // Anything at the name of a new file takes the name; what it is is said.
  const bool newOnly = how_ == NewOnly;
  // Written through, the file would appear wherever the link points.
  if (const QString nowhere = LinkToNowhereReason(native); !nowhere.isEmpty()) {
    taken_ = newOnly;
    return Fail(nowhere);
  }
  if (const int e = FollowLinks(native, target_)) return Fail(e);
  if (::stat(target_.constData(), &old_) == 0) {
    exists_ = true;
    taken_ = newOnly;
    // Opening a FIFO for writing waits for a reader, and a device would take
    // the text: neither is ever opened.
    if (!S_ISREG(old_.st_mode)) return Fail(NotRegularReason(old_.st_mode));
    if (newOnly) return Fail(EEXIST);
    // Whether this user may write the file, as the system judges it (not
    // by opening it, which watchers of the folder would take for a write).
    if (::faccessat(AT_FDCWD, target_.constData(), W_OK, AT_EACCESS) != 0) return Fail(errno);
  } else if (errno != ENOENT) {
    return Fail(errno);
  }

  const QByteArray folder = FolderOf(target_);
  RemoveLeftOvers(folder, BaseName(target_));
  // The new file, under a name nobody else uses; the mode for a new file is
  // the usual one (the umask applied). It is locked before anything is
  // written (a left-over is a new file nobody holds), through a descriptor
  // of its own that only reads, so that its closing after the move is no
  // write to watchers of the folder. Should another save's clean-up have
  // taken the file between its making and the lock, it has no name any more
  // and another is made.
  const QByteArray prefix = folder + '/' + NewFilePrefix(BaseName(target_));
  int createError = 0;
  for (int tries = 0; tempFd_ < 0 && tries < 100; ++tries) {
    temp_ = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(kNewFileDigits, '0');
    tempFd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    createError = tempFd_ < 0 ? errno : 0;
    if (tempFd_ < 0) {
      if (createError != EEXIST) break;
      continue;
    }
    struct stat made {};
    struct stat reading {};
    lockFd_ = ::open(temp_.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lockFd_ >= 0 && (::fstat(tempFd_, &made) != 0 || ::fstat(lockFd_, &reading) != 0 ||
                         made.st_dev != reading.st_dev || made.st_ino != reading.st_ino)) {
      ::close(lockFd_);
      lockFd_ = -1;
    }
    // A new file this user may not read (an odd umask) is locked through
    // the one that writes it.
    if (lockFd_ < 0) lockFd_ = ::fcntl(tempFd_, F_DUPFD_CLOEXEC, 0);
    // Where locks are byte-range locks underneath (NFS), only a descriptor
    // that writes may take one.
    if (LockWaiting(lockFd_) != 0 && errno == EBADF) {
      ::close(lockFd_);
      lockFd_ = ::fcntl(tempFd_, F_DUPFD_CLOEXEC, 0);
      LockWaiting(lockFd_);
    }
    struct stat st {};
    if (::fstat(tempFd_, &st) == 0 && st.st_nlink == 0) {
      ::close(tempFd_);
      tempFd_ = -1;
      if (lockFd_ >= 0) ::close(lockFd_);
      lockFd_ = -1;
    }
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
      Discard();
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
  readable_ = fd_ >= 0;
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
    const ssize_t n = FileSaveCalls().write(tempFd_, data, size_t(left));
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
  if (FileSaveCalls().fsync(tempFd_) != 0) {
    const int e = errno;
    Discard();
    return Fail(e);
  }
  struct stat made {};
  if (::fstat(tempFd_, &made) == 0) made_ = {made.st_dev, made.st_ino};
  // Closed (where a network file system says what it could not write) with
  // the lock still held by the second descriptor until the file is in place.
  const int closed = ::close(tempFd_);
  const int closeError = errno;
  tempFd_ = -1;
  if (closed != 0) {
    Discard();
    return Fail(closeError);
  }
  if (const int e = how_ == NewOnly ? MoveToFreeName()
                                    : (::rename(temp_.constData(), target_.constData()) == 0 ? 0 : errno)) {
    taken_ = how_ == NewOnly && e == EEXIST;
    Discard();
    return Fail(e);
  }
  temp_.clear();
  Discard();
  if (exists_) ForgetLeftNeither(old_);
  // The folder's entry too, so that after a power cut the name leads to
  // the new file, not to the old one or to nothing.
  int e = 0;
  if (!SyncFolder(FolderOf(target_), e)) return FailWithTextIn(e);
  return true;
}

bool FileSave::CommitInPlace() {
  const qint64 size = pending_.size();
  // Nothing of the file is changed before the system has said it can take
  // the whole text: the size limit is checked (a write past it would fail
  // halfway) and the new length reserved on the disk.
  rlimit limit {};
  const bool limited = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  if (limited && rlim_t(size) > limit.rlim_cur) return Fail(EFBIG);
  bool reserved = size == 0;
  int reserveError = 0;
  if (!reserved) {
    reserved = FileSaveCalls().fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0;
    reserveError = reserved ? 0 : errno;
    if (!reserved && reserveError != EOPNOTSUPP && reserveError != ENOSYS) return Fail(reserveError);
  }
  // The old text is kept to be put back should a write fail all the same.
  QByteArray before(qsizetype(old_.st_size), Qt::Uninitialized);
  const bool keptOld =
      readable_ && ::pread(fd_, before.data(), size_t(before.size()), 0) == ssize_t(before.size());
  // With neither, a write that fails halfway (a full disk) would leave the
  // file with neither text.
  if (!keptOld && !reserved)
    return Fail(QStringLiteral("the file cannot be written in place: ") +
                (readable_ ? QStringLiteral("its old text could not be read back")
                           : QStringLiteral("this user may not read its old text to keep it")) +
                QStringLiteral(", and the file system reserves no room for the new (") + SystemReason(reserveError) +
                u')');
  // A shorter text goes in followed by blank lines up to the old length (no
  // further than the size limit), in the same write: until the file is cut,
  // these stand where the old text's tail would.
  qint64 end = size;
  if (size < old_.st_size)
    end = limited ? qint64(std::min(rlim_t(old_.st_size), limit.rlim_cur)) : qint64(old_.st_size);
  pending_ += BlankLines(pending_, end - size);
  int e = 0;
  qint64 done = 0;
  bool written = WriteFully(fd_, pending_.constData(), end, 0, e, &done);
  // The blanks are no part of the text: where they do not all go in (a disk
  // full past the text's blocks), the text is in, and the cut follows.
  written = written || done >= size;
  // Cut only now, with the whole text in.
  if (written && size < old_.st_size && FileSaveCalls().ftruncate(fd_, off_t(size)) != 0) {
    e = errno;
    written = false;
  }
  if (!written) {
    // Nothing of the file changed: it is as it was.
    if (done == 0) return Fail(e);
    // The old text put back, checked as the write was, and the file cut to
    // its old length where the new text made it longer; where the old text
    // does not go back whole, or was not kept (room was reserved, yet a write
    // failed all the same: an I/O error), the file holds neither text.
    int undoError = 0;
    const bool undone = keptOld && WriteFully(fd_, before.constData(), before.size(), 0, undoError) &&
                        (done <= old_.st_size || FileSaveCalls().ftruncate(fd_, old_.st_size) == 0);
    if (!undone) return FailWithNeither(e);
    return Fail(e);
  }
  if (FileSaveCalls().fsync(fd_) != 0) return FailWithTextIn(errno);
  ForgetLeftNeither(old_);
  return true;
}

namespace {
// The system says it has no such call, or not for this file system.
bool NotOffered(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
}  // namespace

int FileSave::MoveToFreeName() {
  const char* from = temp_.constData();
  const char* to = target_.constData();
  if (FileSaveCalls().renameNoReplace(from, to) == 0) return 0;
  int e = errno;
  if (!NotOffered(e)) return e;
  // A second name for the new file, which the system makes only where
  // nothing is; then the first goes. (Some network and FUSE file systems
  // have no move that keeps what is at the name.)
  if (FileSaveCalls().link(from, to) == 0) {
    ::unlink(from);
    return 0;
  }
  e = errno;
  // EPERM: a file system without hard links (FAT).
  if (!NotOffered(e) && e != EPERM) return e;
  // Neither: the name is claimed by an empty file made only where nothing
  // is, and the new file moved over it only while the name still leads to
  // it. (A kill in between leaves that empty file under the name.)
  const int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  struct stat claimed {};
  const bool seen = ::fstat(fd, &claimed) == 0;
  ::close(fd);
  const auto stillClaimed = [&] {
    struct stat now {};
    return seen && ::lstat(to, &now) == 0 && now.st_dev == claimed.st_dev && now.st_ino == claimed.st_ino;
  };
  if (!stillClaimed()) return EEXIST;
  if (::rename(from, to) == 0) return 0;
  e = errno;
  if (stillClaimed()) ::unlink(to);
  return e;
}

void FileSave::Discard() {
  // Removed while still locked: unlocked, another save's clean-up could
  // take it first, and this unlink a file made under the name since.
  if (!temp_.isEmpty()) ::unlink(temp_.constData());
  temp_.clear();
  if (tempFd_ >= 0) ::close(tempFd_);
  tempFd_ = -1;
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
  open_ = false;
}

namespace {
bool Save(FileSave& save, const QByteArray& bytes, QString* reason, SaveLeft* left) {
  const bool ok = save.Open() && save.Write(bytes) && save.Commit();
  if (!ok && reason) *reason = save.Reason();
  if (left) *left = save.Left();
  return ok;
}
}  // namespace

bool SaveWholeFile(const QString& fileName, const QByteArray& bytes, QString* reason, SaveLeft* left) {
  FileSave save(fileName);
  return Save(save, bytes, reason, left);
}

bool SaveNewFile(const QString& fileName, const QByteArray& bytes, QString* reason, bool* taken, SaveLeft* left) {
  FileSave save(fileName, FileSave::NewOnly);
  const bool ok = Save(save, bytes, reason, left);
  if (taken) *taken = save.NameTaken();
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
