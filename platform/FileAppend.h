#pragma once
#include <QByteArray>
#include <QString>
#include <sys/types.h>

// Files the tool grows line by line (the data log, the on-site repair
// record) are opened and written through this one routine. It opens without
// waiting (a FIFO at the name cannot hold the window) and keeps only a
// regular file: a FIFO, device, socket or folder at the name, through links
// too, is refused with a reason. Every write is checked to its last byte;
// a full disk or a size limit is a failure with its reason, and the part of
// a line that did get out is taken back, so the file ends with whole lines.
// Writes and syncs go through the save routine's system calls (FileSaveCalls),
// where tests put a file system this machine does not offer.
class FileAppend {
 public:
  enum Create {
    ExistingOnly,  // the file must be there already
    NewOnly,       // the file is made here and now; anything at the name refuses it
    NewOrExisting, // made when missing
  };

  // Which file it is, so that a file put in its place can be told apart.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
  };

  FileAppend() = default;
  ~FileAppend();
  FileAppend(const FileAppend&) = delete;
  FileAppend& operator=(const FileAppend&) = delete;

  // False with Reason() set when the name does not open as a regular file.
  bool Open(const QString& name, Create how);
  // All of bytes at the end of the file, or false with Reason() set and
  // the file cut back to its length before.
  bool Append(const QByteArray& bytes);
  // Asks the system to put what was appended on the disk; false with
  // Reason() set when it could not confirm that.
  bool Sync();
  // Closes the file; false with Reason() set when the system reports a
  // failure on close.
  bool Close();
  // Closes the file and, when Open made it and the name still leads to it,
  // removes it: a new file whose first lines failed leaves nothing behind.
  // Reason() is kept.
  void Discard();

  // True when the open file has bytes and the last is not a line feed: a
  // line cut short (a kill or a power cut in the middle of a write) that the
  // next line must not run into. A file that cannot be read is taken as whole.
  bool EndsMidLine() const;

  bool IsOpen() const { return fd_ >= 0; }
  // True when the file was made by Open (the name was free).
  bool Created() const { return created_; }
  Identity Id() const { return id_; }
  // Why the last step failed, as the user reads it ("No space left on
  // device", "not a regular file (a FIFO)").
  QString Reason() const { return reason_; }
  // The system's error number of the last failure; 0 for a file that is
  // not a regular one.
  int Error() const { return error_; }

 private:
  bool Fail(int error);
  bool Refuse(const QString& why);

  int fd_ = -1;
  QByteArray name_;
  bool created_ = false;
  Identity id_;
  QString reason_;
  int error_ = 0;
};

// "not a regular file (a FIFO)" and the like, for the file type in mode.
QString NotRegularReason(mode_t mode);

// One rule for a name at which a link leads nowhere, for every file the tool
// makes: such a name is in use, and nothing is written through it (the file
// would appear wherever the link points). A numbered name (a data log, an
// upgrade log) passes it by; a fixed name (a dump, the help guide, the repair
// record, a starter file) is refused with LinkToNowhereReason.
// True when anything is at the name, a link that leads nowhere included.
bool NameInUse(const QString& name);
// "a link that leads nowhere (to <where>)" when the name is a link whose end
// does not exist; empty otherwise.
QString LinkToNowhereReason(const QByteArray& nativeName);
