#include "platform/FileRead.h"

#include "platform/FileSave.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileRead Refused(FileReadStatus status, const QString& path, const QString& why) {
  FileRead r;
  r.status = status;
  r.reason = why;
  r.error = QStringLiteral("Cannot read \"") + path + QStringLiteral("\": ") + why;
  return r;
}

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString SizeReason(qint64 maxBytes) {
  return QStringLiteral("larger than ") + QString::number(maxBytes / (1024 * 1024)) + QStringLiteral(" MB");
}

}  // namespace

FileRead ReadRegularFile(const QString& path, qint64 maxBytes) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return {};
    return Refused(FileReadStatus::Failed, path, SystemReason(e));
  }
  if (!S_ISREG(st.st_mode)) return Refused(FileReadStatus::NotRegular, path, QStringLiteral("not a regular file"));
  if (st.st_size > maxBytes) return Refused(FileReadStatus::TooLarge, path, SizeReason(maxBytes));

  // Non-blocking, so that a FIFO put there since the check cannot hold the
  // open; checked again on the open file for the same reason.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return {};
    return Refused(FileReadStatus::Failed, path, SystemReason(e));
  }
  FileRead r;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refused(FileReadStatus::NotRegular, path, QStringLiteral("not a regular file"));
  }
  // What a failed save left there is no text of the file's: read, it would
  // pass for one, and be saved back.
  if (const QString neither = SaveLeftNeither(st); !neither.isEmpty()) {
    ::close(fd);
    FileRead left;
    left.status = FileReadStatus::HoldsNeither;
    left.reason = neither;
    left.error = QStringLiteral("Cannot tell what \"") + path + QStringLiteral("\" holds: ") + neither;
    return left;
  }
  // The file may grow while it is read: never more than the bound plus one
  // byte is taken, and that byte refuses it.
  QByteArray bytes;
  bytes.reserve(qsizetype(std::min<qint64>(st.st_size, maxBytes)) + 1);
  constexpr qint64 kChunk = 64 * 1024;
  char buffer[kChunk];
  for (;;) {
    const qint64 want = std::min<qint64>(kChunk, maxBytes + 1 - bytes.size());
    if (want <= 0) break;
    const ssize_t got = ::read(fd, buffer, size_t(want));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int e = errno;
      ::close(fd);
      return Refused(FileReadStatus::Failed, path, SystemReason(e));
    }
    if (got == 0) break;
    bytes.append(buffer, qsizetype(got));
  }
  ::close(fd);
  if (bytes.size() > maxBytes) return Refused(FileReadStatus::TooLarge, path, SizeReason(maxBytes));
  r.status = FileReadStatus::Ok;
  r.bytes = std::move(bytes);
  return r;
}
