#pragma once
#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/FileAppend.h"

// Every file the tool writes whole (settings and layout files, the
// configuration dump, the upgrade log, a data log with its header, the help
// guide, the starter files) is
// saved through one routine, so that a save either leaves the new file or
// the old one whole:
// - The bytes go to a new file beside the one they replace, written without
//   a buffer and checked byte for byte, then synced, and only then moved over
//   the old name; the folder is synced after. (QSaveFile is not enough: its
//   writes only fill a buffer, and a full disk met in its commit() still puts
//   the empty new file in the old one's place.)
// - The new file is hidden, ".<name>.qorvane-<8 hex digits>", and locked for
//   as long as the save lives. A save cut short (a kill, a power cut) leaves
//   it behind: the next save of the same name removes such files, but only
//   those of exactly that form that no live save holds locked.
// - The new file takes the old one's mode, owner and group. Where it cannot
//   have them (the file belongs to another user who lets this one write it),
//   or where the folder takes no new file (read-only, or sticky for this
//   user) but the file itself is writable, the file is written in place:
//   only when the old text can be put back should a write fail (the user may
//   read the file) or the system has reserved the room for the new text;
//   the size limit is checked first, and the file is cut to the new length
//   only when every byte is in. A shorter text is written followed by blank
//   lines in its own form, up to the old length (or the size limit), so that
//   a kill before the cut leaves those, never the old text's tail, which
//   would read as lines and sections of their own; they are no part of the
//   text: where they do not fit, the cut follows all the same. Putting the
//   old text back is checked like the write; where it fails, the file holds
//   neither text, and the save says so (SaveLeft::Neither), as do later
//   readings of the file (SaveLeftNeither).
// - Only a regular file or a name not in use is written, links followed to
//   the file they lead to (the link stays). A folder, device, FIFO or socket
//   at the name, or a link that leads nowhere, is refused before anything is
//   opened for writing.
// - A save of a new file (NewOnly) never takes a name from anything that
//   stands there, not even from a file put there while the save ran: the new
//   file is moved to the name by a move that fails when the name is in use
//   (or, where the file system offers none, given the name as a second link,
//   or moved over an empty file this save made there alone).
// On failure Reason() says why, as the system tells it ("No space left on
// device", "not a regular file"), and Left() what the failure left at the
// name.

// What a failed save left at the name.
enum class SaveLeft {
  Before,   // what was there: the old file as it was, or nothing
  NewText,  // the whole new text, which the system could not confirm on the disk
  Neither,  // neither the old text nor the whole new one
};

class FileSave {
 public:
  enum Create {
    ReplaceOrNew,  // the file at the name is replaced, or made when missing
    NewOnly,       // the name must be free, up to the moment the file takes it
  };

  explicit FileSave(const QString& fileName, Create how = ReplaceOrNew);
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
  // What a failure left at the name (Before after a success too).
  SaveLeft Left() const { return left_; }
  // The system's error number of the failure; 0 for one it did not give.
  int Error() const { return error_; }
  // The new file a save that was not written in place made, once it took
  // the name (a failure that left the new text there too).
  FileAppend::Identity Made() const { return made_; }
  // True when a NewOnly save failed because the name is in use: anything
  // stood there, a link that leads nowhere included, or something took the
  // name while the save ran. Reason() says what.
  bool NameTaken() const { return taken_; }

 private:
  bool Fail(int error);
  bool Fail(const QString& reason);
  // A failure after the new text took the file's place.
  bool FailWithTextIn(int error);
  // A failure that left the file written in place with neither text.
  bool FailWithNeither(int error);
  bool OpenInPlace();
  bool CommitInPlace();
  // Moves the new file to the name only while nothing is there; 0 or the
  // system's error, EEXIST when the name is taken.
  int MoveToFreeName();

  QString fileName_;
  Create how_ = ReplaceOrNew;
  QByteArray target_;  // the file the name leads to, links followed
  QByteArray temp_;    // the new file beside it, while there is one
  int fd_ = -1;        // the old file, open for an in-place save
  bool readable_ = false;  // fd_ may read the old text back
  int tempFd_ = -1;
  int lockFd_ = -1;    // holds the new file's lock until it is in place
  struct stat old_ {};
  bool exists_ = false;
  bool inPlace_ = false;
  bool open_ = false;
  bool failed_ = false;
  SaveLeft left_ = SaveLeft::Before;
  bool taken_ = false;
  int error_ = 0;
  FileAppend::Identity made_;
  QByteArray pending_;  // an in-place save's text, written at Commit()
  QString reason_;
};

// Saves bytes as the whole file by the rules above. On false *reason (when
// given) says why, and *left (when given) what is at the name.
bool SaveWholeFile(const QString& fileName, const QByteArray& bytes, QString* reason = nullptr,
                   SaveLeft* left = nullptr);
// The same for a new file (NewOnly): on false, *taken (when given) is set
// when the name is in use, and nothing at the name was touched.
bool SaveNewFile(const QString& fileName, const QByteArray& bytes, QString* reason = nullptr, bool* taken = nullptr,
                 SaveLeft* left = nullptr);

// A file that a save written in place left with neither its old text nor the
// whole new one (SaveLeft::Neither), while nothing has changed it since (its
// size and time of change are as the save left them): the reason that save
// gave. Empty for any other file. Its readers say so, and write nothing back.
QString SaveLeftNeither(const struct stat& file);

// A save refused again and again (a layout saved at every page switch) is
// said once, until a save of that file succeeds. Given whether this save of
// the file succeeded, true when its refusal is to be shown now.
bool RefusalToShow(const QString& fileName, bool saved);

// The system calls through which a save reaches the disk. Tests put others in
// to be a file system this machine does not offer: one without fallocate
// (NFSv3, many FUSE mounts), one whose sync fails, a disk that fills up, one
// without a move that keeps what is at the name or without hard links.
struct FileSaveSystem {
  ssize_t (*write)(int fd, const void* data, size_t size);
  ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t at);
  int (*fallocate)(int fd, int mode, off_t at, off_t size);
  int (*fsync)(int fd);
  // rename that fails with EEXIST where anything is at `to`
  // (renameat2 with RENAME_NOREPLACE).
  int (*renameNoReplace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*ftruncate)(int fd, off_t size);
};
// The calls in use.
FileSaveSystem& FileSaveCalls();
// The system's own.
FileSaveSystem RealFileSaveCalls();
