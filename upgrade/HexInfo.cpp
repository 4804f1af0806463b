/*
 * Finds, checks and reports the image's meta block. FindMetaBlock locates the two seven-byte
 * markers across the records. ParseMetaBlock copies the bytes of up to five records, starting at
 * the one FindMetaBlock returned, and takes the 27 bytes just before the second marker. It decodes
 * them into a copy of HexInfo and stores that copy only after the range checks pass.
 * ShowMetaBlockInfo then writes the stored fields to the page's labels and the event log through
 * UpgradeViews.
 */
#include "upgrade/HexInfo.h"

#include <algorithm>

#include "upgrade/UpgradeViews.h"

namespace {

// Record index holding the seventh byte of the marker, 0 when not found. A
// mismatching byte resets the count and is not tried as a first byte; a
// marker completed in record 0 does not count.
int FindMarker(const std::vector<HexStruct>& records, const std::array<std::uint8_t, 7>& marker) {
  int count = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    const HexStruct& rec = records[r];
    // Length is clamped to 0..128, so a corrupt length never reads past Data.
    const int n = std::clamp(rec.Length, 0, HexStruct::kBinCapacity);
    for (int i = 0; i < n; ++i) {
      // count is the number of marker bytes matched so far, and also the index of the next marker
      // byte to compare.
      count = rec.Data[static_cast<size_t>(i)] == marker[static_cast<size_t>(count)] ? count + 1 : 0;
      if (count == 7) {
        if (r > 0) return static_cast<int>(r);
        count = 0;
        break;  // the rest of record 0 is skipped
      }
    }
  }
  return 0;
}

QString HexText(std::uint32_t value, int digits) { return QStringLiteral("0x") + HexDigits(value, digits); }

std::uint32_t Le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  // Reads n bytes little-endian, from the highest byte down: {0x34, 0x12} gives 0x1234.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

int FindMetaBlock(const std::vector<HexStruct>& records) {
  const int a = FindMarker(records, kMetaMarker1);
  const int b = FindMarker(records, kMetaMarker2);
  // The second marker must follow the first by one to four records: a=3, b=6 gives 3, while a=3,
  // b=8 gives -1.
  return (b > a && b - a < 5 && b > 0) ? a : -1;
}

QString ParseMetaBlock(HexInfo& info, int index, const std::vector<HexStruct>& records, MetaCarriers* carriers) {
  if (index < 0) return QStringLiteral("No Meta Block");
  std::array<std::uint8_t, 200> table{};
  std::array<size_t, 200> owner{};  // the record each collected byte came from
  int size = 0;
  // Gathers the bytes of records index to index+4 in order, stopping at 200 bytes, which is the
  // table's size.
  for (size_t r = static_cast<size_t>(index); r < records.size() && r <= static_cast<size_t>(index) + 4; ++r) {
    const int n = std::clamp(records[r].Length, 0, HexStruct::kBinCapacity);
    for (int i = 0; i < n && size < static_cast<int>(table.size()); ++i, ++size) {
      table[static_cast<size_t>(size)] = records[r].Data[static_cast<size_t>(i)];
      owner[static_cast<size_t>(size)] = r;
    }
  }
  int at = -1;  // the last place where the second marker matches
  for (int p = 0; p + 7 <= size; ++p)
    if (std::equal(kMetaMarker2.begin(), kMetaMarker2.end(), table.begin() + p)) at = p;
  if (at < 0) return QStringLiteral("Meta Block Error: Second Marker Missing");
  if (at < kMetaBlockSize) return QStringLiteral("Meta Block Error: Meta Block Too Short");

  // The check just above makes at at least 27, so m points at the 27 meta bytes that end right
  // before the marker.
  const std::uint8_t* m = table.data() + at - kMetaBlockSize;
  HexInfo parsed = info;
  parsed.MetaVersionMinor = m[0];
  parsed.MetaVersionMajor = m[1];
  parsed.ProductId = HexText(Le(m + 2, 4), 8);
  parsed.Processor = m[6];
  parsed.HwVersionMinor = m[7];
  parsed.HwVersionMajor = m[8];
  parsed.SwVersionMinor = m[9];
  parsed.SwVersionMajor = m[10];
  // Two little-endian bytes: 0x80, 0x25 give 0x2580 = 9600, one of kBootBauds.
  parsed.BaudRate = static_cast<std::int32_t>(Le(m + 11, 2));
  parsed.StartAddress = HexText(Le(m + 13, 4), 8);
  parsed.StopAddress = HexText(Le(m + 17, 4), 8);
  parsed.EraseSize = m[21];
  parsed.ProgramSize = m[22];
  parsed.Delay = m[23];
  parsed.FillValue = HexText(m[24], 2);
  parsed.Checksum = HexText(Le(m + 25, 2), 4);

  // The procedures index their version tables by processor, switch the bus to
  // the boot speed and size their frames by the program size.
  if (parsed.Processor >= kProcessorCount)
    return QStringLiteral("Meta Block Error: Processor %1 Out Of Range").arg(parsed.Processor);
  if (std::find(kBootBauds.begin(), kBootBauds.end(), parsed.BaudRate) == kBootBauds.end())
    return QStringLiteral("Meta Block Error: Baud Rate %1 Not Supported").arg(parsed.BaudRate);
  if (parsed.ProgramSize > kMaxProgramSize)
    return QStringLiteral("Meta Block Error: Program Size %1 Out Of Range").arg(parsed.ProgramSize);
  // Only this assignment touches info, so any refusal above leaves the caller's descriptor as it
  // was.
  info = parsed;
  // first is the record holding meta byte 0; last is the record holding the marker's seventh byte.
  if (carriers) *carriers = {owner[static_cast<size_t>(at - kMetaBlockSize)], owner[static_cast<size_t>(at) + kMetaMarker2.size() - 1]};
  return {};
}

QString VersionText(int major, int minor) {
  // Major 2 with minor 37 gives "2.37"; minor 5 gives "2.05".
  return QString::number(major) + u'.' + QString::number(minor / 10) + QString::number(minor % 10);
}

int ShowMetaBlockInfo(UpgradeViews* views, const HexInfo& info) {
  if (!views) return 0;
  // The "0x" is dropped and the hex digits parsed, then shown as a signed decimal. An empty or
  // unparsable id shows as 0.
  const QString productId = QString::number(static_cast<std::int32_t>(info.ProductId.mid(2).toUInt(nullptr, 16)));
  const struct {
    const char* name;
    const char* caption;
    QString text;
  } rows[] = {
      {"L_METAVERSION", "MetaBlock Version: ", VersionText(info.MetaVersionMajor, info.MetaVersionMinor)},
      {"L_PRODUCTID", "Product ID: ", productId},
      {"L_PROCESSOR", "Processor: ", QString::number(info.Processor)},
      {"L_HVERSION", "Hardware Version: ", VersionText(info.HwVersionMajor, info.HwVersionMinor)},
      {"L_SVERSION", "Software Version: ", VersionText(info.SwVersionMajor, info.SwVersionMinor)},
      {"L_STARTADDR", "Start Address: ", info.StartAddress},
      {"L_STOPADDR", "Stop Address: ", info.StopAddress},
      {"L_ERASESIZE", "Erase Size: ", QString::number(info.EraseSize)},
      {"L_FILLVALUE", "Fill Value: ", info.FillValue},
      {"L_CHECKSUM", "Checksum: ", info.Checksum},
      {"L_BAUDRATE", "Baud Rate: ", QString::number(info.BaudRate)},
      {"L_PROGRAMSIZE", "Program Size: ", QString::number(info.ProgramSize)},
      {"Combo_Delay", "Delay: ", QString::number(info.Delay)},
  };
  // All labels are set first; then a header line and one captioned line per row go to the event
  // log, in the same order.
  for (const auto& row : rows) views->SetLabel(QString::fromLatin1(row.name), row.text);
  views->AppendEventLine(QStringLiteral("||----------------------------------Load Hex File-------------------------------||"));
  for (const auto& row : rows) views->AppendEventLine(QString::fromLatin1(row.caption) + row.text);
  return 0;
}

QString HexDigits(std::uint32_t value, int digits) {
  // Pads with zeros on the left but never truncates: 0x1A with 4 digits gives "001A".
  return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}
