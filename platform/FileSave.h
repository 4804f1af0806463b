#pragma once
#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Every file the tool writes whole (settings and layout files, the
// configuration dump, the upgrade log, the help guide) is saved through one
// routine, so that a save either leaves the new file or the old one whole:
// - The bytes go to a new file beside the one they replace, written without
//   a buffer and checked byte for byte, then synced, and only then moved over
//   the old name; the folder is synced after. (QSaveFile is not enough: its
//   writes only fill a buffer, and a full disk met in its commit() still puts
//   the empty new file in the old one's place.)
// - The new file takes the old one's mode, owner and group. Where it cannot
//   have them (the file belongs to another user who lets this one write it),
//   or where the folder takes no new file (read-only, or sticky for this
//   user) but the file itself is writable, the file is written in place: the
//   new length is reserved on the disk and checked against the size limit
//   before the first byte is changed, and the file is cut to the new length
//   only when every byte is in.
// - Only a regular file or a name not in use is written, links followed to
//   the file they lead to (the link stays). A folder, device, FIFO or socket
//   at the name is refused before anything is opened for writing.
// On failure the old file is as it was and Reason() says why, as the system
// tells it ("No space left on device", "not a regular file").
class FileSave {
 public:
  explicit FileSave(const QString& fileName);
  ~FileSave();  // a save not committed is discarded
  FileSave(const FileSave&) = delete;
  FileSave& operator=(const FileSave&) = delete;

  // Checks the name and makes ready to write; false when it is refused.
  bool Open();
  // Adds bytes to the new text; false once anything has failed.
  bool Write(const QByteArray& bytes);
  // Puts the whole new text in the file's place, on the disk.
  bool Commit();
  // Leaves the old file as it is and removes what the save made.
  void Discard();

  const QString& FileName() const { return fileName_; }
  const QString& Reason() const { return reason_; }
  // True when the save writes the file in place (see above).
  bool InPlace() const { return inPlace_; }

 private:
  bool Fail(int error);
  bool Fail(const QString& reason);
  bool OpenInPlace();
  bool CommitInPlace();

  QString fileName_;
  QByteArray target_;  // the file the name leads to, links followed
  QByteArray temp_;    // the new file beside it, while there is one
  int fd_ = -1;        // the old file, open for an in-place save
  int tempFd_ = -1;
  struct stat old_ {};
  bool exists_ = false;
  bool inPlace_ = false;
  bool open_ = false;
  bool failed_ = false;
  QByteArray pending_;  // an in-place save's text, written at Commit()
  QString reason_;
};

// Saves bytes as the whole file by the rules above. On false the old file
// is as it was and *reason (when given) says why.
bool SaveWholeFile(const QString& fileName, const QByteArray& bytes, QString* reason = nullptr);

// A save refused again and again (a layout saved at every page switch) is
// said once, until a save of that file succeeds. Given whether this save of
// the file succeeded, true when its refusal is to be shown now.
bool RefusalToShow(const QString& fileName, bool saved);
