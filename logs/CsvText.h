#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The field splitter of the model and upload files: delimiter ",", the
// double-quote mark as quote character, lenient about what follows a field.
// Characters with codes 1 to 32 before and after a field are skipped and end
// an unquoted field (so a space outside quotes starts a new field); a quoted
// field runs to its closing quote, two quotes inside standing for one, or to
// the end of the line; a trailing "," adds one empty field. A blank line
// gives no field at all.
QStringList SplitDelimited(const QString& line);

// Whether the bytes begin with a UTF-16 byte-order mark, either order.
bool HasUtf16Mark(const QByteArray& bytes);

// The text of a model or upload file: UTF-16 behind a byte-order mark (the
// mark dropped), otherwise the file's own encoding (UTF-8 when valid,
// otherwise Windows-1252).
QString CsvFileText(const QByteArray& bytes);

// The lines of a text, each ended by CR LF, LF or a CR alone (as files saved
// on either system, or by older spreadsheets, end them); a last line needs no
// end.
QStringList SplitTextLines(const QString& text);

// The lines of a text file, each whole however long, without their line
// ends: CsvFileText split by SplitTextLines. Only a regular file within the
// bound of the tool's text files is read; anything else is not opened, and
// error says which file and why (empty when the file is missing).
struct TextLines {
  bool opened = false;
  QStringList lines;
  QString error;
};
TextLines ReadTextLines(const QString& path);

// A message for a file that could not be written (a full disk, say).
QString WriteErrorText(const QString& path);
