#include "platform/FileText.h"

#include <QStringDecoder>
#include <algorithm>

namespace {

// 0x80 to 0x9F of Windows-1252. The five bytes the code page leaves open
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control character of the same
// number, as Windows converts them, so every byte survives a round trip.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// The byte of a character in Windows-1252, or -1 when it has none.
int Windows1252Byte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

}  // namespace

FileEncoding DetectFileEncoding(const QByteArray& bytes) {
  auto ascii = [](char b) { return static_cast<unsigned char>(b) < 0x80; };
  if (std::all_of(bytes.begin(), bytes.end(), ascii)) return FileEncoding::Windows1252;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(bytes);  // the conversion runs when assigned
  return utf8.hasError() ? FileEncoding::Windows1252 : FileEncoding::Utf8;
}

QString DecodeFileText(const QByteArray& bytes, FileEncoding encoding) {
  if (encoding == FileEncoding::Utf8) return QString::fromUtf8(bytes);
  QString text(bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    text[i] = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
  }
  return text;
}

QByteArray EncodeFileText(const QString& text, FileEncoding encoding) {
  if (encoding == FileEncoding::Utf8) return text.toUtf8();
  QByteArray bytes;
  bytes.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    const int b = Windows1252Byte(c);
    bytes += b >= 0 ? char(b) : '?';
    // A character beyond the first plane is one unknown character, not two.
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
  }
  return bytes;
}

TextForm DetectTextForm(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return TextForm::Utf8Mark;
  if (bytes.startsWith("\xFF\xFE")) return TextForm::Utf16Le;
  if (bytes.startsWith("\xFE\xFF")) return TextForm::Utf16Be;
  return TextForm::Plain;
}

namespace {

// UTF-16 code units as UTF-8, each unit that is no half of a pair as the
// three bytes its number would take (so a lone surrogate too), and back:
// every sequence of units comes back as it was, whatever it holds.
QByteArray Utf16ToText(const QByteArray& bytes, bool littleEndian) {
  const auto unit = [&](qsizetype i) {
    const auto lo = static_cast<unsigned char>(bytes[i + (littleEndian ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[i + (littleEndian ? 1 : 0)]);
    return char32_t(hi << 8 | lo);
  };
  QByteArray text;
  text.reserve(bytes.size());
  const qsizetype units = bytes.size() / 2;
  for (qsizetype k = 0; k < units; ++k) {
    char32_t c = unit(2 * k);
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
      const char32_t low = unit(2 * (k + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++k;
      }
    }
    if (c < 0x80) {
      text += char(c);
    } else if (c < 0x800) {
      text += char(0xC0 | c >> 6);
      text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += char(0xE0 | c >> 12);
      text += char(0x80 | (c >> 6 & 0x3F));
      text += char(0x80 | (c & 0x3F));
    } else {
      text += char(0xF0 | c >> 18);
      text += char(0x80 | (c >> 12 & 0x3F));
      text += char(0x80 | (c >> 6 & 0x3F));
      text += char(0x80 | (c & 0x3F));
    }
  }
  return text;
}

QByteArray TextToUtf16(const QByteArray& text, bool littleEndian) {
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  const auto put = [&](char32_t u) {
    const char lo = char(u & 0xFF), hi = char(u >> 8);
    bytes += littleEndian ? lo : hi;
    bytes += littleEndian ? hi : lo;
  };
  const auto follows = [&](qsizetype at, int n) {
    if (at + n > text.size()) return false;
    for (int i = 1; i < n; ++i)
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    return true;
  };
  for (qsizetype i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const auto cont = [&](int k) { return char32_t(static_cast<unsigned char>(text[i + k]) & 0x3F); };
    if (b < 0x80) {
      put(b);
      i += 1;
    } else if (b >= 0xC0 && b < 0xE0 && follows(i, 2)) {
      put(char32_t(b & 0x1F) << 6 | cont(1));
      i += 2;
    } else if (b >= 0xE0 && b < 0xF0 && follows(i, 3)) {
      put(char32_t(b & 0x0F) << 12 | cont(1) << 6 | cont(2));
      i += 3;
    } else if (b >= 0xF0 && b < 0xF5 && follows(i, 4)) {
      const char32_t c = (char32_t(b & 0x07) << 18 | cont(1) << 12 | cont(2) << 6 | cont(3)) - 0x10000;
      put(0xD800 + (c >> 10 & 0x3FF));
      put(0xDC00 + (c & 0x3FF));
      i += 4;
    } else {
      // Only text the tool made itself comes here, always whole.
      put(0xFFFD);
      i += 1;
    }
  }
  return bytes;
}

}  // namespace

QByteArray UnwrapText(const QByteArray& bytes, TextForm form, QByteArray* rest) {
  if (rest) rest->clear();
  switch (form) {
    case TextForm::Plain:
      return bytes;
    case TextForm::Utf8Mark:
      return bytes.mid(3);
    case TextForm::Utf16Le:
    case TextForm::Utf16Be: {
      const QByteArray body = bytes.mid(2);
      // A byte that makes no whole unit stays aside, to end the file again.
      if (rest && body.size() % 2) *rest = body.right(1);
      return Utf16ToText(body, form == TextForm::Utf16Le);
    }
  }
  return bytes;
}

QByteArray WrapText(const QByteArray& text, TextForm form, const QByteArray& rest) {
  switch (form) {
    case TextForm::Plain:
      return text + rest;
    case TextForm::Utf8Mark:
      return "\xEF\xBB\xBF" + text + rest;
    case TextForm::Utf16Le:
    case TextForm::Utf16Be: {
      const bool little = form == TextForm::Utf16Le;
      return (little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) + TextToUtf16(text, little) + rest;
    }
  }
  return text;
}
