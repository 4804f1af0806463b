#pragma once
#include <QByteArray>
#include <QString>

// Every file the tool reads whole (settings and layout files, country list,
// configuration model, upload CSV, firmware image) comes in through one
// routine: only a regular file is read, and only up to a bound far above
// any real file of its kind. A device, a FIFO or a folder in the file's
// place, or a file grown huge, is refused with a reason instead of growing
// the process without end or blocking the window.
enum class FileReadStatus {
  Ok,          // bytes hold the whole file
  Missing,     // nothing at that path
  NotRegular,  // a folder, FIFO, socket or device (followed through links)
  TooLarge,    // more than the bound
  Failed,      // it exists but the system would not let it be read
  HoldsNeither,  // a save written in place left it with neither text, and nothing wrote it since
};

struct FileRead {
  FileReadStatus status = FileReadStatus::Missing;
  QByteArray bytes;
  // For every status but Ok and Missing: which file and why, as the user
  // reads it ("Cannot read "<path>": not a regular file"; for HoldsNeither
  // "Cannot tell what "<path>" holds: <the save's reason>").
  QString error;
  QString reason;  // the reason alone ("not a regular file")
  bool Ok() const { return status == FileReadStatus::Ok; }
};

// The bound for the tool's own text files: a settings or layout file, the
// country list or a configuration model is a few kilobytes.
constexpr qint64 kMaxTextFileBytes = 16 * 1024 * 1024;

// Reads the file at path when it is a regular file of at most maxBytes.
// Opening never waits (a FIFO without writer is refused, not waited for).
FileRead ReadRegularFile(const QString& path, qint64 maxBytes = kMaxTextFileBytes);
