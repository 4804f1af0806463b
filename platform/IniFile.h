#pragma once
#include <QByteArray>
#include <QString>

#include "platform/FileText.h"
#include <vector>

// An INI file read and written the way the Windows profile-file functions do
// it, so that files made on Windows read the same here and keep their shape:
// - section and key names match without regard to case; the first matching
//   section, and in it the first matching key, counts;
// - a value read loses its surrounding blanks and one pair of enclosing
//   quotes ('...' or "..."), and is cut at 2,047 characters;
// - writing a key changes only that key's line, or adds the key at the end
//   of its section, or adds the section at the end of the file; every other
//   byte, CR LF line ends included, stays as it was;
// - a missing file is never created: writing to it is refused.
// Each write goes to disk at once, unless it falls between BeginUpdate() and
// EndUpdate(), which save all of them together. A save goes through
// SaveWholeFile, so a save cut short (a full disk, a size limit, a kill)
// leaves the old file as it was. A refused write returns false and leaves the
// text "Unable to write to <path>: <reason>" in LastError(); nothing is
// thrown.
// The file is read only when it is a regular file within the bound of the
// tool's text files; one that is there but cannot be read so (ReadError())
// reads as empty and is never written, for its text would be lost. So, too,
// after a save that failed midway and left the file with neither the old
// text nor the whole new one: the object no longer knows what the file
// holds, and nor does a new reading of the file, as long as nothing else has
// written it since. After a save whose last sync failed (the new text is in the file,
// not confirmed on the disk) it holds the new text, as the file does.
// The file is text in the Windows program's code page (Windows-1252) unless
// it holds valid UTF-8; what is written goes in the encoding the file was
// read with, so that both programs read back the same text. A file of plain
// ASCII takes the code page. The encoding is judged once, when the object
// reads the file: its own writes never change it. A file with a byte-order
// mark (UTF-8, or UTF-16 in either byte order) is read as Unicode and saved
// in its own form, mark included. In Unicode, a mark at the start of a line
// (a doubled mark, two files joined byte for byte) is no part of the line's
// text, though it stays in the file.
class IniFile {
 public:
  explicit IniFile(const QString& path);

  const QString& FileName() const { return path_; }
  bool Exists() const;
  // Empty when the file was read or is missing; else which file and why it
  // could not be read, or why what it holds is not known.
  const QString& ReadError() const { return readError_; }
  // What a write into such a file is refused with: "Unable to write to
  // <path>: it could not be read (<reason>)", or ": a save failed midway
  // (<reason>)".
  QString UnreadRefusal() const;

  QString ReadString(const QString& section, const QString& key, const QString& def = QString()) const;
  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;

  bool WriteString(const QString& section, const QString& key, const QString& value);
  const QString& LastError() const { return error_; }
  FileEncoding Encoding() const { return encoding_; }

  // Writes made between the two are kept in the object (and read back from
  // it) and saved by EndUpdate() in one replacement of the file. A write
  // refused on the way ends the update: the ones after it are not made, and
  // EndUpdate() saves nothing and returns false. Without any write, nothing
  // is saved.
  void BeginUpdate();
  bool EndUpdate();

  static constexpr int kMaxValueLength = 2047;

 private:
  enum class Kind { Blank, Section, Key };
  struct Line {
    int start = 0;    // offset of the line in data_ (unless owned)
    int length = 0;   // bytes of text, line end excluded
    int eol = 0;      // bytes of line end (0, 1 or 2)
    Kind kind = Kind::Blank;
    bool owned = false;  // written by this object: its bytes are in own
    QByteArray own;      // text and line end of an owned line
    QString name;     // section or key name, case-folded for lookups
  };
  void Parse();
  QByteArray Text(const Line& l) const { return l.owned ? l.own.left(l.length) : data_.mid(l.start, l.length); }
  void Classify(Line& l, const QByteArray& line) const;  // kind and name
  Line MakeLine(const QByteArray& text, const QByteArray& eol) const;
  QByteArray Compose() const;
  // Section lookup: index of the header line of the first matching section, or -1.
  int FindSection(const QString& section) const;
  // Key lookup inside the section whose header is at line index `header`.
  int FindKey(int header, const QString& key) const;
  int SectionEnd(int header) const;  // index of the line after the section's last line
  bool Store();
  bool Refuse(const QString& reason);

  QString path_;
  QByteArray data_;  // the file as read or last saved
  std::vector<Line> lines_;
  QByteArray eol_;   // the line end the file uses
  QString error_;
  QString readError_;
  QString readReason_;
  bool textUnknown_ = false;  // a save failed midway: the file's text is not known
  bool updating_ = false;
  bool changed_ = false;
  bool failed_ = false;
  FileEncoding encoding_ = FileEncoding::Windows1252;
  TextForm form_ = TextForm::Plain;  // the file's byte-order mark, kept on saves
  QByteArray rest_;  // a stray last byte of UTF-16, kept at the end
};
