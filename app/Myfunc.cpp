/*
 * Implements the stateless helpers declared in Myfunc.h. Text is parsed by hand, character by
 * character: integers are read as a wrapped 32-bit value, as the number spelled, or flagged as
 * beyond 32 bits, and floats are rewritten into C-locale form before strtod_l, so the user's
 * locale never changes the separator. Formatting goes through CFormat, and scaled values pass
 * through a 32-bit float first. Register and clock values become date texts through a
 * days-to-civil-date conversion or localtime_r. DelayMs pumps the window's events between 10 ms
 * sleeps, so any state may change across it.
 */
#include "app/Myfunc.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <thread>

#include "platform/CFormat.h"

// ---- Converters ----------------------------------------------------------

namespace {

// Gives the value 0..15 of a hexadecimal digit in either case and -1 for any other character;
// callers either test for -1 or clamp it to 0.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// How a text reads under the integer rules: a value, no integer at all, or
// an integer whose every character keeps the rules but whose value lies
// beyond 32 bits.
enum class IntReading { Value, Bad, Beyond };

// Parses the whole text by the integer rules. `negative` tells the sign of
// an integer beyond 32 bits; `spelled` is the number as written, hexadecimal
// digits as a magnitude rather than 32 bits ("0xFFFFFFFF" is 4294967295).
IntReading ParseInt(const QString& text, int& out, bool& negative, std::int64_t& spelled) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && text[i] == u' ') ++i;
  negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // The prefix is "$", "x" or "X" alone, or "0x"/"0X"; the two-character test needs i + 1 < n, so
  // a lone "0" stays decimal.
  bool hex = false;
  if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // Empty text, blanks only, a bare sign or a bare prefix such as "-0x" all end here as Bad rather
  // than 0.
  if (i >= n) return IntReading::Bad;  // no digits at all

  bool beyond = false;
  if (hex) {
    std::uint32_t value = 0;
    // Counts digits from the first nonzero one, so leading zeros are free: "0x000000FF" has 2
    // significant digits. A ninth one marks Beyond, but the loop goes on, so a later non-digit
    // still gives Bad.
    int significant = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(text[i].unicode());
      if (d < 0) return IntReading::Bad;
      if (significant > 0 || d != 0) ++significant;
      if (significant > 8) beyond = true;
      value = value * 16u + static_cast<std::uint32_t>(d);
    }
    if (beyond) return IntReading::Beyond;
    // spelled takes the magnitude before the 32-bit negation: "-0xFFFFFFFF" gives spelled
    // -4294967295 and out 1.
    spelled = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    if (negative) value = 0u - value;  // a sign negates the 32-bit value
    out = static_cast<int>(value);
    return IntReading::Value;
  }

  // Decimal: the magnitude may reach 2^31 only for a negative number.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (; i < n; ++i) {
    if (!IsDigit(text[i].unicode())) return IntReading::Bad;
    // Once past the limit, digits are still checked but no longer added, so value stays below 2^63
    // however long the text is.
    if (beyond) continue;
    value = value * 10 + (text[i].unicode() - u'0');
    // "-2147483648" reaches exactly 2147483648, the negative limit, and is a Value; "2147483648"
    // exceeds 2147483647 and is Beyond.
    beyond = value > limit;
  }
  if (beyond) return IntReading::Beyond;
  spelled = negative ? -value : value;
  // In range by construction: spelled lies between -2^31 and 2^31 - 1.
  out = static_cast<int>(spelled);
  return IntReading::Value;
}

IntReading ParseInt(const QString& text, int& out, bool& negative) {
  std::int64_t spelled = 0;
  return ParseInt(text, out, negative, spelled);
}

// Only a full Value counts; Bad and Beyond both give false.
bool ParseInt(const QString& text, int& out) {
  bool negative = false;
  return ParseInt(text, out, negative) == IntReading::Value;
}

// Checks the float syntax (blanks around, sign, digits with "." or "," as the
// separator, optional exponent) and gives the number in C-locale form.
bool NormaliseFloat(const QString& text, QByteArray& out) {
  // Appends to out without clearing it, so the caller passes an empty array. Blanks are trimmed at
  // both ends here, while the integer rules allow only leading ones.
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && text[i] == u' ') ++i;
  qsizetype end = n;
  while (end > i && text[end - 1] == u' ') --end;
  if (i < end && (text[i] == u'+' || text[i] == u'-')) out += static_cast<char>(text[i++].unicode());
  int digits = 0;
  for (; i < end && IsDigit(text[i].unicode()); ++i, ++digits) out += static_cast<char>(text[i].unicode());
  // A comma becomes a point for strtod_l under the C locale: "3,5" turns into "3.5".
  if (i < end && (text[i] == u'.' || text[i] == u',')) {
    out += '.';
    for (++i; i < end && IsDigit(text[i].unicode()); ++i, ++digits) out += static_cast<char>(text[i].unicode());
  }
  // Digits before and after the separator count together, so ".5" and "5." pass but "." alone
  // fails.
  if (digits == 0) return false;
  if (i < end && (text[i] == u'e' || text[i] == u'E')) {
    out += 'e';
    ++i;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) out += static_cast<char>(text[i++].unicode());
    int expDigits = 0;
    for (; i < end && IsDigit(text[i].unicode()); ++i, ++expDigits) out += static_cast<char>(text[i].unicode());
    // An exponent marker needs at least one digit: "1e" and "1e+" are refused.
    if (expDigits == 0) return false;
  }
  // Anything left over, such as a second separator or a letter, makes the whole text invalid.
  return i == end;
}

locale_t CLocale() {
  // Created on the first call and kept for the program's life; the C locale fixes "." as the
  // separator whatever the user's setting.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

int SafeStrToInt(const QString& text) {
  int value = 0;
  // Bad and Beyond both give 0, so "99999999999" reads as 0.
  return ParseInt(text, value) ? value : 0;
}

bool StrictStrToInt(const QString& text, int& value) {
  int parsed = 0;
  if (!ParseInt(text, parsed)) return false;
  value = parsed;
  return true;
}

long double SafeStrToFloat(const QString& text) {
  // Only empty text returns exactly 0; a nonempty text that does not parse falls through and comes
  // back as 0.00001.
  if (text.isEmpty()) return 0.0L;
  const std::optional<double> parsed = FloatTextValue(text);
  // Out of range counts as not parsed; an underflow is still a number.
  const long double v = parsed && std::isfinite(*parsed) ? *parsed : 0.0;
  // Zero counts as non-negative, so it moves up. Example: "0,29" gives 0.29 and then 0.29001, and
  // times 100 this truncates to 29, not to 28 from a value just below 0.29.
  return v >= 0 ? v + 0.00001L : v - 0.00001L;
}

std::optional<double> FloatTextValue(const QString& text) {
  QByteArray normalised;
  // strtod_l sees only text already checked and rewritten (digits, one point, an optional sign and
  // exponent), never the hexadecimal, "inf" or "nan" forms it would otherwise read.
  if (text.isEmpty() || !NormaliseFloat(text, normalised)) return std::nullopt;
  // Beyond the double range this is an infinity of the number's sign.
  return strtod_l(normalised.constData(), nullptr, CLocale());
}

bool IsNumberText(const QString& text) {
  const std::optional<double> parsed = FloatTextValue(text);
  // An infinity from an overflowing exponent is refused, while an underflow to 0 still counts as a
  // number.
  return parsed && std::isfinite(*parsed);
}

std::optional<std::int64_t> IntTextValue(const QString& text) {
  int wrapped = 0;
  bool negative = false;
  std::int64_t spelled = 0;
  // Only a Value gives a result, and the result is the as-written reading, not the wrapped int.
  if (ParseInt(text, wrapped, negative, spelled) != IntReading::Value) return std::nullopt;
  return spelled;
}

int BeyondIntSign(const QString& text) {
  int value = 0;
  bool negative = false;
  // The sign is set before any digit is read, so it holds for a Beyond result too.
  if (ParseInt(text, value, negative) != IntReading::Beyond) return 0;
  return negative ? -1 : 1;
}

int HexTextToInt(const QString& text, int n) {
  if (n <= 0) return 0;
  // The count is cut to the text's length so indexing stays in range. A non-hex character adds a
  // zero digit through max(0, ...): "1G" with n 2 gives 16. More than 8 digits wrap modulo 2^32.
  n = static_cast<int>(std::min<qsizetype>(n, text.size()));
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = value * 16u + static_cast<std::uint32_t>(std::max(0, HexDigit(text[i].unicode())));
  return static_cast<int>(value);
}

// ---- Number formatting ---------------------------------------------------

namespace {
// The decimals follow the divisor's power of ten; divisor 1 and any other divisor give none.
const char* DivisorFormat(int divisor) {
  switch (divisor) {
    case 10: return "%.1f";
    case 100: return "%.2f";
    case 1000: return "%.3f";
    default: return "%.0f";
  }
}

QString FormatQuotient(long double value, int divisor) {
  // Through a 32-bit float, as the displayed figures have always been rounded.
  const float q = static_cast<float>(divisor > 0 ? value / divisor : value);
  return CFormat(DivisorFormat(divisor), static_cast<double>(q));
}

QString FormatTimesFactor(float x, long double factor, const char* format) {
  // The product is rounded to a float before formatting, so the printed digits are those of the
  // float nearest the product.
  const float v = static_cast<float>(static_cast<long double>(x) * factor);
  return CFormat(format, static_cast<double>(v));
}
}  // namespace

QString FormatIntUnit(int value, const QString& unit) {
  if (value == 0) return QString();
  return CFormat("%i", value) + unit;
}

QString FormatMilli(float x) { return FormatTimesFactor(x, 0.001L, "%.3f"); }
QString FormatCenti(float x) { return FormatTimesFactor(x, 0.01L, "%.2f"); }
QString FormatDeci(float x) { return FormatTimesFactor(x, 0.1L, "%.1f"); }

QString FormatDecimals(float x, int count) {
  // Clamped for the "%.*f" precision argument: a negative count gives no decimals.
  return CFormat("%.*f", std::clamp(count, 0, 9), static_cast<double>(x));
}

QString FormatScaledFloat(float x, int divisor) { return FormatQuotient(x, divisor); }

QString FormatScaledInt(int value, int divisor, std::uint8_t signed16) {
  // Keeps the low 16 bits and sign-extends them: 65535 becomes -1 and 0x8000 becomes -32768. Any
  // signed16 other than 1 leaves the value whole.
  if (signed16 == 1) value = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  return FormatQuotient(value, divisor);
}

// ---- 8-bit buffers -------------------------------------------------------

int TextToAnsiBuffer(char* buffer, std::size_t size, const QString& text) {
  if (!buffer || size == 0) return 0;
  const QByteArray bytes = text.toLatin1();
  // Room for the terminator is always kept, so size 1 gives an empty string.
  const std::size_t n = std::min(static_cast<std::size_t>(bytes.size()), size - 1);
  std::memcpy(buffer, bytes.constData(), n);
  buffer[n] = '\0';
  // Returns 0 whether or not the text was cut, so callers cannot tell.
  return 0;
}

int TextToAnsiBuffer2(const QString& text, char* buffer, std::size_t size) {
  return TextToAnsiBuffer(buffer, size, text);
}

int CopyToken(char* dest, std::size_t size, const QString& text) {
  if (!dest || size == 0) return 0;
  const QByteArray bytes = text.toLatin1();
  // Stops at the smallest of the byte count, 200 and size - 1, so the terminator always fits.
  const std::size_t limit = std::min({static_cast<std::size_t>(bytes.size()), std::size_t{200}, size - 1});
  std::size_t i = 0;
  for (; i < limit; ++i) {
    const char c = bytes[static_cast<qsizetype>(i)];
    // A blank, a CR or a zero byte ends the token; a tab or a LF does not.
    if (c == '\0' || c == '\r' || c == ' ') break;
    dest[i] = c;
  }
  dest[i] = '\0';
  return static_cast<int>(i);
}

int RawStrContains(const char* haystack, const char* needle) {
  // Empty strings are refused before strstr, which would report an empty needle as found.
  if (!haystack || !needle || !*haystack || !*needle) return 0;
  return std::strstr(haystack, needle) ? 1 : 0;
}

int SplitToWebReqStr(const char* text, char delimiter, std::vector<WebReqStr>& tokens) {
  tokens.clear();
  if (!text) return 0;
  const std::size_t len = std::strlen(text);
  std::size_t start = 0;
  // Copies the bytes from start to end into the token's own QByteArray, so no token points into
  // text.
  auto add = [&](std::size_t end) {
    WebReqStr t;
    t.Text = QByteArray(text + start, static_cast<qsizetype>(end - start));
    t.Length = static_cast<int>(t.Text.size());
    tokens.push_back(std::move(t));
  };
  for (std::size_t i = 0; i < len; ++i) {
    if (text[i] == delimiter) {
      add(i);
      start = i + 1;
    } else if (i == len - 1) {
      add(len);
    }
  }
  return 0;
}

// ---- Time and date texts -------------------------------------------------

namespace {
struct CivilDate {
  std::int64_t year;
  int month, day;
};

// Days since 1970-01-01 to the proleptic Gregorian date.
CivilDate DateFromDays(std::int64_t days) {
  // Shifts the count to start at 0000-03-01, so that each year ends with February and its leap
  // day. An era is 400 years, or 146097 days, and the era division rounds down for negative
  // counts.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // The year within the era, 0..399, corrected for the leap days of every 4, 100 and 400 years.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March (0) to February (11); 153 days span five months of that year.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next calendar year in the March-based count.
  return {era * 400 + yoe + (month <= 2 ? 1 : 0), month, day};
}
}  // namespace

QString FormatRegisterTime(int a, int b, int c, int d, int layout) {
  if (a == 0 && b == 0 && c == 0 && d == 0) return QString();
  // From high to low, the 32-bit count's bytes are c, d, a, b: b = 1 with the others 0 is
  // 1970/01/01 00:00:01.
  const std::uint32_t seconds = static_cast<std::uint32_t>(c) * 16777216u + static_cast<std::uint32_t>(d) * 65536u +
                                static_cast<std::uint32_t>(a) * 256u + static_cast<std::uint32_t>(b);
  const CivilDate date = DateFromDays(seconds / 86400u);
  // Unsigned seconds reach into 2106; years past 2100 give the empty text.
  if (date.year > 2100) return QString();
  const unsigned inDay = seconds % 86400u;
  const long long year = date.year;
  if (layout == 0)
    return CFormat("%lld/%02d/%02d %02u:%02u:%02u", year, date.month, date.day, inDay / 3600, inDay / 60 % 60,
                   inDay % 60);
  if (layout == 1) return CFormat("%lld/%02d/%02d", year, date.month, date.day);
  return QStringLiteral("0");
}

QString FormatLocalDate(int base, int offset) {
  // A device whose clock was never set reports 0: there is no date to show.
  if (base == 0) return QString();
  // Added as unsigned so that an overflow wraps, then read as signed 32 bits; a sum past 2^31
  // turns negative and is refused below.
  const std::int32_t sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(offset));
  if (sum < 0) return QString();
  const std::time_t t = sum;
  std::tm local{};
  // localtime_r uses the process's time zone and, unlike localtime, shares no static result.
  if (!localtime_r(&t, &local)) return QString();
  return CFormat("%d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

QString FormatYearMonth(int year, int month, int offset) {
  // Counts months from year 0 so that an offset can borrow across years. Example: 2024, month 1,
  // offset -1 gives a total of 24288, remainder 0, so the result is "2023/12".
  const long long total = 12LL * year + month + offset;
  long long y = total / 12;
  long long m = total % 12;
  if (m == 0) {
    m = 12;
    y -= 1;
  }
  return CFormat("%lld/%02lld", y, m);
}

QString FormatSeconds(int seconds) {
  if (seconds == 0) return QString();
  // Hours do not wrap at 24: 90000 gives "25:00:00".
  return CFormat("%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

QString FormatHourMinute(int hourMinute) { return CFormat("%02d:%02d", hourMinute / 100, hourMinute % 100); }

int EnsureDirectory(const QString& path) {
  // mkdir makes one level only, and its result is ignored.
  if (!path.isEmpty() && !QDir(path).exists()) QDir().mkdir(path);
  return 0;
}

// ---- Message-pumping delay -----------------------------------------------

int WaitTick10ms() {
  using Clock = std::chrono::steady_clock;
  // One sleep to the tick's end: waking every 2 ms only burns CPU while a
  // request is on the wire.
  const auto end = Clock::now() + std::chrono::milliseconds(10);
  while (Clock::now() < end) std::this_thread::sleep_until(end);
  return 1;
}

int DelayMs(int ms) {
  // ms is truncated to whole ticks: 25 gives two ticks, and anything under 10 waits for nothing
  // and processes no events.
  for (int i = 0; i < ms / 10; ++i) {
    WaitTick10ms();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return 0;
}
