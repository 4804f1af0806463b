#include "logs/CsvText.h"

#include <QStringDecoder>

#include "platform/FileRead.h"
#include "platform/FileText.h"

namespace {
bool IsBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }
}  // namespace

QStringList SplitDelimited(const QString& line) {
  QStringList fields;
  const qsizetype n = line.size();
  qsizetype i = 0;
  auto skipBlanks = [&] {
    while (i < n && IsBlank(line[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    QString field;
    if (line[i] == u'"') {
      ++i;
      while (i < n) {
        if (line[i] == u'"') {
          if (i + 1 < n && line[i + 1] == u'"') {
            field += u'"';
            i += 2;
            continue;
          }
          ++i;  // the closing quote
          break;
        }
        field += line[i++];
      }
    } else {
      while (i < n && line[i] != u',' && !IsBlank(line[i])) field += line[i++];
    }
    fields << field;
    skipBlanks();
    if (i < n && line[i] == u',') {
      ++i;
      if (i == n) fields << QString();  // a trailing comma: one more, empty field
      skipBlanks();
    }
  }
  return fields;
}

bool HasUtf16Mark(const QByteArray& bytes) { return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"); }

QString CsvFileText(const QByteArray& bytes) {
  // A spreadsheet's "Unicode text" is UTF-16 behind its byte-order mark;
  // the mark gives the byte order and is no part of the text.
  if (HasUtf16Mark(bytes)) return QStringDecoder(QStringConverter::Utf16).decode(bytes);
  return DecodeFileText(bytes, DetectFileEncoding(bytes));
}

QStringList SplitTextLines(const QString& text) {
  QStringList lines;
  const qsizetype n = text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    if (text[i] != u'\n' && text[i] != u'\r') continue;
    lines << text.sliced(start, i - start);
    if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // A last line end closes the last line rather than opening an empty one.
  if (start < n) lines << text.sliced(start);
  return lines;
}

TextLines ReadTextLines(const QString& path) {
  TextLines out;
  const FileRead file = ReadRegularFile(path);
  if (!file.Ok()) {
    out.error = file.error;
    return out;
  }
  out.opened = true;
  out.lines = SplitTextLines(CsvFileText(file.bytes));
  return out;
}

QString WriteErrorText(const QString& path) { return QStringLiteral("Write Error - ") + path; }
