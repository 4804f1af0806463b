#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include "platform/FileAppend.h"
#include "platform/FileRead.h"
#include "platform/FileSave.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray Trim(const QByteArray& b) {
  int from = 0, to = b.size();
  while (from < to && IsBlank(b[from])) ++from;
  while (to > from && IsBlank(b[to - 1])) --to;
  return b.mid(from, to - from);
}

// "[name]" gives name; a line that is no section header gives a null array.
QByteArray SectionName(const QByteArray& text) {
  const QByteArray t = Trim(text);
  if (!t.startsWith('[')) return {};
  const int close = t.lastIndexOf(']');
  const QByteArray name = close > 0 ? t.mid(1, close - 1) : t.mid(1);
  return Trim(name).isNull() ? QByteArray("") : Trim(name);
}

// The key of a key line ("key=value" or a bare "key"); empty for a blank line.
QByteArray KeyName(const QByteArray& text) {
  const int eq = text.indexOf('=');
  return Trim(eq < 0 ? text : text.left(eq));
}

// A line's text without the marks (U+FEFF, in UTF-8) at its start, which two
// files joined byte for byte or a doubled mark leave there: they are no part
// of the text, and a section header after them is that section's.
QByteArray WithoutMarks(const QByteArray& text) {
  constexpr QByteArrayView mark = "\xEF\xBB\xBF";
  qsizetype from = 0;
  while (QByteArrayView(text).sliced(from).startsWith(mark)) from += mark.size();
  return from ? text.mid(from) : text;
}

// The same for a name looked up: a key written with marks before it is found
// again, though its line reads without them.
QString WithoutMarks(QString name) {
  while (name.startsWith(QChar(0xFEFF))) name.remove(0, 1);
  return name;
}

}  // namespace

IniFile::IniFile(const QString& path) : path_(path) {
  FileRead file = ReadRegularFile(path_);
  if (file.Ok()) {
    // A byte-order mark is kept aside and the text read without it (UTF-16
    // as UTF-8): the first section would otherwise start with the mark. A
    // stray last byte of UTF-16 stays the file's last, after any line added.
    form_ = DetectTextForm(file.bytes);
    data_ = UnwrapText(file.bytes, form_, &rest_);
  } else {
    readError_ = file.error;
    readReason_ = file.reason;
    textUnknown_ = file.status == FileReadStatus::HoldsNeither;
  }
  // Judged once: what this object writes keeps the file in the encoding it
  // was read with, even where the new bytes would pass for the other one.
  // A marked file is Unicode whatever its text.
  encoding_ = form_ == TextForm::Plain ? DetectFileEncoding(data_) : FileEncoding::Utf8;
  Parse();
}

QString IniFile::UnreadRefusal() const {
  return QStringLiteral("Unable to write to ") + path_ +
         (textUnknown_ ? QStringLiteral(": a save failed midway (") : QStringLiteral(": it could not be read (")) +
         readReason_ + u')';
}

bool IniFile::Exists() const {
  const QFileInfo info(path_);
  return info.exists() && info.isFile();
}

void IniFile::Classify(Line& l, const QByteArray& line) const {
  // In the code page, the mark's bytes are three characters of their own.
  const QByteArray text = encoding_ == FileEncoding::Utf8 ? WithoutMarks(line) : line;
  const QByteArray section = SectionName(text);
  if (!section.isNull()) {
    l.kind = Kind::Section;
    l.name = DecodeFileText(section, encoding_).toCaseFolded();
  } else if (const QByteArray key = KeyName(text); !key.isEmpty()) {
    l.kind = Kind::Key;
    l.name = DecodeFileText(key, encoding_).toCaseFolded();
  }
}

IniFile::Line IniFile::MakeLine(const QByteArray& text, const QByteArray& eol) const {
  Line l;
  l.owned = true;
  l.own = text + eol;
  l.length = int(text.size());
  l.eol = int(eol.size());
  Classify(l, text);
  return l;
}

void IniFile::Parse() {
  lines_.clear();
  eol_.clear();
  const int n = data_.size();
  int pos = 0;
  while (pos < n) {
    int i = pos;
    while (i < n && data_[i] != '\n' && data_[i] != '\r') ++i;
    const int eol = i < n ? ((data_[i] == '\r' && i + 1 < n && data_[i + 1] == '\n') ? 2 : 1) : 0;
    Line l;
    l.start = pos;
    l.length = i - pos;
    l.eol = eol;
    Classify(l, Text(l));
    if (eol && eol_.isEmpty()) eol_ = data_.mid(i, eol);
    lines_.push_back(std::move(l));
    pos = i + eol;
  }
  if (eol_.isEmpty()) eol_ = "\r\n";
}

QByteArray IniFile::Compose() const {
  QByteArray out;
  out.reserve(data_.size() + 1024);
  for (const Line& l : lines_) {
    if (l.owned) out += l.own;
    else out.append(data_.constData() + l.start, l.length + l.eol);
  }
  return out;
}

int IniFile::FindSection(const QString& section) const {
  const QString wanted = section.toCaseFolded();
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::Section && lines_[i].name == wanted) return int(i);
  return -1;
}

int IniFile::SectionEnd(int header) const {
  size_t i = size_t(header) + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
  return int(i);
}

int IniFile::FindKey(int header, const QString& key) const {
  const QString wanted = (encoding_ == FileEncoding::Utf8 ? WithoutMarks(key) : key).toCaseFolded();
  for (size_t i = size_t(header) + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i)
    if (lines_[i].kind == Kind::Key && lines_[i].name == wanted) return int(i);
  return -1;
}

bool IniFile::SectionExists(const QString& section) const { return FindSection(section) >= 0; }

bool IniFile::ValueExists(const QString& section, const QString& key) const {
  const int header = FindSection(section);
  return header >= 0 && FindKey(header, key) >= 0;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  const int header = FindSection(section);
  if (header < 0) return def;
  const int at = FindKey(header, key);
  if (at < 0) return def;
  const QByteArray text = Text(lines_[size_t(at)]);
  const int eq = text.indexOf('=');
  if (eq < 0) return QString("");
  QString value = DecodeFileText(Trim(text.mid(eq + 1)), encoding_);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  if (value.size() > kMaxValueLength) value.truncate(kMaxValueLength);
  return value;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  // After a refusal within an update, the writes that follow are not made
  // and the refusal stays the error.
  if (failed_) return false;
  error_.clear();
  // A file that could not be read would be replaced by this write alone.
  if (!readError_.isEmpty()) {
    error_ = UnreadRefusal();
    if (updating_) failed_ = true;
    return false;
  }
  if (!Exists()) {
    if (updating_) failed_ = true;
    const QString nowhere = LinkToNowhereReason(QFile::encodeName(path_));
    return Refuse(nowhere.isEmpty() ? QString::fromLocal8Bit(std::strerror(ENOENT)) : nowhere);
  }
  auto encode = [this](const QString& text) { return EncodeFileText(text, encoding_); };
  const QByteArray entry = encode(key) + '=' + encode(value);
  // The last line gets a line end before anything follows it.
  auto closeLine = [this](size_t i) {
    Line& l = lines_[i];
    if (l.eol) return;
    const QByteArray text = Text(l);
    l = MakeLine(text, eol_);
  };
  const int header = FindSection(section);
  if (header < 0) {
    // A new section goes at the end of the file.
    if (!lines_.empty()) closeLine(lines_.size() - 1);
    lines_.push_back(MakeLine('[' + encode(section) + ']', eol_));
    lines_.push_back(MakeLine(entry, eol_));
  } else if (const int at = FindKey(header, key); at >= 0) {
    // The key's line is replaced; its stored spelling and line end stay.
    Line& l = lines_[size_t(at)];
    const QByteArray eol = l.owned ? l.own.mid(l.length) : data_.mid(l.start + l.length, l.eol);
    l = MakeLine(KeyName(Text(l)) + '=' + encode(value), eol);
  } else {
    // A new key follows the last non-blank line of its section.
    int last = header;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
      if (!Trim(Text(lines_[size_t(i)])).isEmpty()) last = i;
    closeLine(size_t(last));
    lines_.insert(lines_.begin() + last + 1, MakeLine(entry, eol_));
  }
  changed_ = true;
  if (updating_) return true;
  return Store();
}

void IniFile::BeginUpdate() {
  updating_ = true;
  failed_ = false;
}

bool IniFile::EndUpdate() {
  updating_ = false;
  if (failed_) {
    failed_ = false;
    Parse();  // back to the file as it is
    return false;
  }
  if (!changed_) return true;
  return Store();
}

bool IniFile::Store() {
  changed_ = false;
  // A file that nobody may write is read-only, even for a privileged user.
  // (The mode bits are asked, not access(): root may write anything.)
  constexpr QFileDevice::Permissions kWrite =
      QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  QByteArray out = Compose();
  QString reason;
  bool ok = false;
  SaveLeft left = SaveLeft::Before;
  if (!(QFileInfo(path_).permissions() & kWrite)) reason = QStringLiteral("the file is read-only");
  else ok = SaveWholeFile(path_, WrapText(out, form_, rest_), &reason, &left);
  if (ok || left == SaveLeft::NewText) data_ = std::move(out);
  if (left == SaveLeft::Neither) {
    // What the file holds now is known to nobody: the object reads as empty
    // and writes nothing more, for a save from its text would pass that text
    // off as the file's.
    data_.clear();
    readError_ = QStringLiteral("Cannot tell what \"") + path_ + QStringLiteral("\" holds: ") + reason;
    readReason_ = reason;
    textUnknown_ = true;
  }
  // Otherwise the object holds the file as it now is on disk.
  Parse();
  return ok ? true : Refuse(reason);
}

bool IniFile::Refuse(const QString& reason) {
  error_ = QStringLiteral("Unable to write to ") + path_ + QStringLiteral(": ") + reason;
  return false;
}
