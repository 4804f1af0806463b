/*
 * Checks the text helpers that read model and upload files: field splitting, model row cutting,
 * upload line sorting, the register comparison and whole-file reading. Each test walks a table of
 * cases through one function and compares the result with the expected value. The input line is
 * streamed into each failure so that the failing row is named. The file reader is fed temporary
 * files written as raw bytes, so every line ending, single byte and byte order mark reaches it
 * untouched.
 */
#include <gtest/gtest.h>

#include <QTemporaryFile>

#include "logs/ConfigDump.h"
#include "logs/CsvText.h"
#include "logs/SettingsUpload.h"

TEST(CsvText, SplitsAsTheModelFileRulesSay) {
  const struct {
    const char* line;
    QStringList fields;
  } cases[] = {
      {"Pac,1024,W", {"Pac", "1024", "W"}},
      {"Grid Voltage,1024", {"Grid", "Voltage", "1024"}},
      {"Serial,0,see label", {"Serial", "0", "see", "label"}},
      {"\"Grid Voltage\",1024", {"Grid Voltage", "1024"}},
      {"\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}},
      {"\"open to the end, still", {"open to the end, still"}},
      {"  \tlead , trail ,x", {"lead", "trail", "x"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {"Note", {"Note"}},
      {"", {}},
      {"   \t", {}},
      {"\"ab\"cd,e", {"ab", "cd", "e"}},
      {"a\rb", {"a", "b"}},
  };
  // From the table: spaces and tabs around a field are dropped, an unquoted space splits fields,
  // and a quote left open runs to the end of the line.
  for (const auto& c : cases) EXPECT_EQ(SplitDelimited(QString::fromUtf8(c.line)), c.fields) << c.line;
}

// Model fields are cut at the widths the rows keep; a blank line gives no row.
TEST(CsvText, ModelRowsCutAtTheirWidths) {
  // The name is cut from 40 characters to 29 and the extra from 30 to 19. The address is cut to
  // its first 19 characters, so the trailing 1024 is lost.
  const QString longName(40, u'N'), longAddress = QStringLiteral("0000000000000000000001024"),
                longExtra(30, u'E');
  // The blank middle line gives no row, so three lines give two rows; "Note" alone makes a row
  // with an empty address and extra.
  const auto rows = ParseConfigModel({longName + u',' + longAddress + u',' + longExtra, QString(), QStringLiteral("Note")});
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].Name, QString(29, u'N'));
  EXPECT_EQ(rows[0].Address, longAddress.left(19));
  EXPECT_EQ(rows[0].Extra, QString(19, u'E'));
  EXPECT_EQ(rows[1].Name, QStringLiteral("Note"));
  EXPECT_TRUE(rows[1].Address.isEmpty());
  EXPECT_TRUE(rows[1].Extra.isEmpty());
}

TEST(CsvText, UploadLines) {
  constexpr auto kSetting = UploadLineKind::Setting, kSkipped = UploadLineKind::Skipped,
                 kBad = UploadLineKind::BadValue, kNoBit = UploadLineKind::NoBit;
  // The value is the register's 16-bit pattern: a negative decimal adds 65536, so -1 gives 65535
  // and -32768 gives 32768.
  const struct {
    const char* line;
    UploadLineKind kind;
    int reg;
    int value;
    bool bitTest;
  } cases[] = {
      {"Pac_Limit,1024,5000", kSetting, 1024, 5000, false},
      {"Name,Address,Value", kSkipped, 0, 0, false},
      {"Two,1024", kSkipped, 0, 0, false},
      {"Top,65536,1", kSetting, 65536, 1, false},
      {"Over,65537,1", kSkipped, 0, 0, false},
      {"Neg,1,-1", kSetting, 1, 65535, false},
      {"Lowest,1,-32768", kSetting, 1, 32768, false},
      {"Highest,1,65535", kSetting, 1, 65535, false},
      {"Cut,1,50 0", kSetting, 1, 50, false},
      {"Hex,1,0x10", kSetting, 1, 16, false},
      {"Dollar,1,$FFFF", kSetting, 1, 65535, false},
      {"Bit,1,b32772", kSetting, 1, 32772, true},
      {"Bit,1,B4", kSetting, 1, 4, true},
      // No value a register can hold: left out, never written as 0 or wrapped.
      {"Half,1,1.5", kBad, 1, 0, false},
      {"Word,2,abc", kBad, 2, 0, false},
      {"Empty,3,", kBad, 3, 0, false},
      {"Above,4,65536", kBad, 4, 0, false},
      {"Below,5,-32769", kBad, 5, 0, false},
      {"Bits,6,b65536", kBad, 6, 0, true},
      // Hexadecimal is the number it spells, not 32 bits that wrap.
      {"Wrap,7,0xFFFFFFFF", kBad, 7, 0, false},
      {"NegWrap,7,-0xFFFFFFFF", kBad, 7, 0, false},
      {"Wide,7,x10000", kBad, 7, 0, false},
      {"LowHex,7,-0x8000", kSetting, 7, 0x8000, false},
      // A bit test's "b" reads as a "0": decimal or "x" hexadecimal after it.
      {"BitHex,8,bx8004", kSetting, 8, 0x8004, true},
      {"BitDollar,8,b$8004", kBad, 8, 0, true},
      {"BitZeroX,8,b0x8004", kBad, 8, 0, true},
      // A bit test naming none of bits 0 to 14 has nothing to test.
      {"Bare,9,b", kNoBit, 9, 0, true},
      {"Zero,9,B0", kNoBit, 9, 0, true},
      {"Spaced,9,b 5", kNoBit, 9, 0, true},
      {"StateOnly,9,b32768", kNoBit, 9, 32768, true},
  };
  for (const auto& c : cases) {
    UploadLine l;
    // The kind is asserted, so a wrong kind stops the test before the fields are compared.
    ASSERT_EQ(ParseUploadLine(QString::fromUtf8(c.line), l), c.kind) << c.line;
    // Skipped rows hold zeros in the table, so their fields are not compared.
    if (c.kind == kSkipped) continue;
    EXPECT_EQ(l.reg, c.reg) << c.line;
    EXPECT_EQ(l.value, c.value) << c.line;
    EXPECT_EQ(l.bitTest, c.bitTest) << c.line;
  }
  // Bit tests look at the chosen bit only.
  EXPECT_TRUE(RegisterHolds({"", 1, 32772, true}, 0x0004));
  // With 32772 (0x8004), bit 2 is tested: 0x0004 has it set and holds, 0xFFFB has it clear and
  // fails. With 4, which lacks 0x8000, that clear bit holds instead.
  EXPECT_FALSE(RegisterHolds({"", 1, 32772, true}, 0xFFFB));
  EXPECT_TRUE(RegisterHolds({"", 1, 4, true}, 0xFFFB));
  EXPECT_FALSE(RegisterHolds({"", 1, 0x8000, true}, 0xFFFF));
  // Without a bit test the whole register must equal the value.
  EXPECT_TRUE(RegisterHolds({"", 1, 65535, false}, 0xFFFF));
}

namespace {
// Writes each UTF-16 code unit low byte first and adds no mark; a caller that wants one puts
// U+FEFF in the text.
QByteArray Utf16LittleEndian(const QString& text) {
  QByteArray bytes;
  for (const QChar c : text) bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  return bytes;
}
}  // namespace

TEST(CsvText, ReadsWholeLinesOfEveryEnding) {
  // A line of over 300 characters must still come back whole.
  const QByteArray longLine = "Long,1026,7," + QByteArray(300, 'x');
  const QStringList lines{"a,1", QString::fromLatin1(longLine), QStringLiteral("Télé,2"), "", "end"};
  const struct {
    const char* what;
    QByteArray bytes;
  } files[] = {
      {"CR LF and LF", "a,1\r\n" + longLine + "\nT\xE9l\xE9,2\r\n\r\nend\r\n"},
      {"CR alone", "a,1\r" + longLine + "\rT\xE9l\xE9,2\r\rend"},
      {"UTF-16 with its mark", Utf16LittleEndian(QStringLiteral("\uFEFFa,1\r\n") + QString::fromLatin1(longLine) +
                                                 QStringLiteral("\rTélé,2\n\nend"))},
  };
  for (const auto& f : files) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(f.bytes);
    file.close();
    // All three files must give the same lines: the mark is dropped, the byte E9 reads as é, the
    // empty line is kept, and a final line ending adds no empty line.
    const TextLines t = ReadTextLines(file.fileName());
    ASSERT_TRUE(t.opened) << f.what;
    EXPECT_EQ(t.lines, lines) << f.what;
  }
  // A path that cannot be opened reports opened as false.
  EXPECT_FALSE(ReadTextLines("/nonexistent/missing.csv").opened);
}
