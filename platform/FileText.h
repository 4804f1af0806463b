#pragma once
#include <QByteArray>
#include <QString>

// Text files that the Windows program also reads and writes (INI files,
// country lists) are in its 8-bit code page, Windows-1252, unless they are
// valid UTF-8. A file is decoded as a whole in one of the two, and whatever is
// written back into it uses the same one, so that the Windows program reads
// back what it wrote.
enum class FileEncoding { Windows1252, Utf8 };

// UTF-8 when the bytes hold non-ASCII text that is valid UTF-8; otherwise
// (plain ASCII, empty, or not UTF-8) the Windows program's code page.
FileEncoding DetectFileEncoding(const QByteArray& bytes);

QString DecodeFileText(const QByteArray& bytes, FileEncoding encoding);
// Characters that Windows-1252 lacks become '?', as in the Windows program.
QByteArray EncodeFileText(const QString& text, FileEncoding encoding);

// A byte-order mark in front of such a file, as Windows editors and the
// Windows profile functions may leave it: UTF-8 with its mark, or UTF-16 in
// either byte order. The tool reads the text as UTF-8 and gives it back in
// the file's own form, mark included. The way there and back keeps every
// byte, whatever the file holds: UTF-16 units that are no character (a lone
// half of a pair) become the three bytes their number takes and come back as
// they were, and a stray last byte of a UTF-16 file is kept aside (`rest`)
// and put back at the very end.
enum class TextForm { Plain, Utf8Mark, Utf16Le, Utf16Be };

TextForm DetectTextForm(const QByteArray& bytes);
// The text without its mark, as UTF-8 for the marked forms; *rest (when
// given) gets what no text holds.
QByteArray UnwrapText(const QByteArray& bytes, TextForm form, QByteArray* rest = nullptr);
// The inverse: UTF-8 text (bytes as they are for Plain) in the given form,
// followed by rest.
QByteArray WrapText(const QByteArray& text, TextForm form, const QByteArray& rest = {});
