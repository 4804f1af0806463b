// The HEX and BIN image loaders. Both take untrusted files: every record is
// checked against its line and the image's bounds before a byte is placed.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "app/Myfunc.h"
#include "link/Modbus.h"
#include "upgrade/Upgrade.h"
#include "upgrade/UpgradeViews.h"

namespace {

// Digit values by character, -1 for a character that is no hex digit.
constexpr std::array<std::int8_t, 256> MakeDigits() {
  std::array<std::int8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<size_t>(c)] = static_cast<std::int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                                         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                                : -1);
  return t;
}
constexpr std::array<std::int8_t, 256> kDigits = MakeDigits();

int HexDigitValue(char c) { return kDigits[static_cast<std::uint8_t>(c)]; }

// Two hex digits at p, already checked to be digits.
std::uint8_t ByteAt(const char* p) { return static_cast<std::uint8_t>(HexDigitValue(p[0]) * 16 + HexDigitValue(p[1])); }

QString Hex4(std::uint32_t v) { return HexDigits(v & 0xFFFF, 4); }

// An address as the refusal messages name it, after "0x".
QString HexAddress(std::uint32_t address) { return QString::number(address, 16).toUpper(); }

constexpr int kBinBlock = 128;
constexpr std::uint32_t kBinBase = 0x80000000u;

constexpr std::uint64_t kNoClash = ~std::uint64_t{0};

// The first byte position (in address order) that the records, laid out at
// `ratio` bytes per address, give two different values; kNoClash when none
// does: then the ratio is a reading of the file. byAddress lists the records
// in address order. A HEX record holds at most 64 bytes, so only bytes of
// the last 64 positions can meet a later record's: a ring of 64 keeps them.
std::uint64_t FirstClash(const std::vector<HexStruct>& records, const std::vector<size_t>& byAddress, std::uint32_t ratio) {
  constexpr size_t kRing = HexStruct::kHexCapacity;
  std::array<std::uint64_t, kRing> at;  // the byte position each slot holds
  std::array<std::uint8_t, kRing> value;
  at.fill(kNoClash);
  for (const size_t i : byAddress) {
    const HexStruct& rec = records[i];
    const std::uint64_t first = static_cast<std::uint64_t>(rec.Address) * ratio;
    for (int k = 0; k < rec.Length; ++k) {
      const std::uint64_t p = first + static_cast<std::uint64_t>(k);
      const size_t slot = static_cast<size_t>(p % kRing);
      const std::uint8_t byte = rec.Data[static_cast<size_t>(k)];
      if (at[slot] == p && value[slot] != byte) return p;
      at[slot] = p;
      value[slot] = byte;
    }
  }
  return kNoClash;
}

// "1 And 2", "1, 2 And 4".
QString RatioList(const std::vector<std::uint32_t>& ratios) {
  QString text;
  for (size_t i = 0; i < ratios.size(); ++i) {
    if (i > 0) text += i + 1 == ratios.size() ? QStringLiteral(" And ") : QStringLiteral(", ");
    text += QString::number(ratios[i]);
  }
  return text;
}

}  // namespace

int upgradeTool::LoadHexData(const QByteArray& text) {
  BeginLoad();
  if (text.size() > kMaxHexFileBytes) {
    Message(QStringLiteral("Image Too Large"));
    return 1;
  }
  std::vector<HexStruct> records;
  records.reserve(static_cast<size_t>(std::min<std::int64_t>(text.size() / 43, kMaxHexRecords)) + 1);  // 16-byte records are the usual
  std::uint32_t base = 0;
  bool ended = false;  // the type-01 record was read
  // Under a type-02 base a record's addresses stay inside its 64 KiB
  // segment; kept by record index with the record's offset there.
  bool segmented = false;
  std::vector<std::pair<size_t, std::uint32_t>> inSegment;

  const char* p = text.constData();
  const char* const end = p + text.size();
  // A UTF-8 byte-order mark that an editor put in front of the first line.
  if (text.startsWith("\xEF\xBB\xBF")) p += 3;
  int lineNo = 0;
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!eol) eol = end;
    const char* line = p;
    qsizetype n = eol - p;
    p = eol < end ? eol + 1 : end;
    ++lineNo;
    // CR LF files, and blanks an editor left around a record.
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
    while (n > 0 && (line[0] == ' ' || line[0] == '\t')) ++line, --n;
    if (n == 0) continue;

    const auto where = [lineNo] { return QStringLiteral("Record Error: Line %1: ").arg(lineNo); };
    // Count, address, type, data and checksum, as bytes.
    std::array<std::uint8_t, 5 + HexStruct::kHexCapacity> v;
    const char* fault = nullptr;  // why the line is no sound record
    int count = 0;
    if (line[0] != ':') {
      fault = "Not A Record";  // its bytes would be left to the fill
    } else if (n < 11) {
      fault = "Too Short";
    } else {
      int bad = 0;
      for (qsizetype i = 1; i < n; ++i) bad |= HexDigitValue(line[i]);
      count = bad < 0 ? 0 : ByteAt(line + 1);
      if (bad < 0)
        fault = "Not Hexadecimal";
      else if (count > HexStruct::kHexCapacity)
        fault = "More Than 64 Data Bytes";
      else if (n != 11 + 2 * count)
        fault = "Byte Count Does Not Match The Line";
    }
    unsigned sum = 0;
    if (!fault)
      for (int i = 0; i < 5 + count; ++i) sum += v[static_cast<size_t>(i)] = ByteAt(line + 1 + 2 * i);
    // After the end record only data is looked for: two files joined into
    // one (a copy that appended one file to another) would lose the second
    // one's bytes to the fill. Any other line there is left unread.
    if (ended) {
      if (!fault && !(sum & 0xFF) && v[3] == 0x00 && count > 0) {
        Log(where() + QStringLiteral("Data After The End Record"));
        return 1;
      }
      continue;
    }
    if (fault) {
      Log(where() + QLatin1String(fault));
      return 1;
    }
    if (sum & 0xFF) {
      Log(QStringLiteral("CheckSUM Error: ") + QString::fromLatin1(line + 3, 4));
      return 1;
    }
    const std::uint32_t address = (static_cast<std::uint32_t>(v[1]) << 8) | v[2];
    const int type = v[3];
    const std::uint8_t* data = v.data() + 4;
    if (type == 0x01) {
      ended = true;
      continue;
    }
    if (type == 0x02 || type == 0x04) {
      if (count != 2) {
        Log(where() + QStringLiteral("Extended Address Record Without 2 Data Bytes"));
        return 1;
      }
      const std::uint32_t value = (static_cast<std::uint32_t>(data[0]) << 8) | data[1];
      base = type == 0x02 ? value * 16u : value * 65536u;
      segmented = type == 0x02;
    } else if (type == 0x00) {
      if (static_cast<std::int64_t>(records.size()) >= kMaxHexRecords) {
        Message(QStringLiteral("Image Too Large"));
        return 1;
      }
      if (segmented) inSegment.push_back({records.size(), address});
      HexStruct& rec = records.emplace_back();
      rec.Address = address + base;
      rec.Length = count;
      std::memcpy(rec.Data.data(), data, static_cast<size_t>(count));
    }
  }

  // A file without its end record was cut off (an interrupted copy or
  // download): what it lacks would be programmed as erased bytes.
  if (!ended) {
    Message(QStringLiteral("Hex File Has No End Record"));
    return 1;
  }

  const int index = FindMetaBlock(records);
  if (index < 0) {
    Message(QStringLiteral("No Meta Block"));
    return 1;
  }
  MetaCarriers carriers;
  const QString metaError = ParseMetaBlock(Info, index, records, &carriers);
  if (!metaError.isEmpty()) {
    Message(metaError);
    return 1;
  }
  ShowMetaBlockInfo(Views, Info);

  const std::uint32_t start = static_cast<std::uint32_t>(SafeStrToInt(Info.StartAddress));
  const std::uint32_t stop = static_cast<std::uint32_t>(SafeStrToInt(Info.StopAddress));
  const std::uint8_t fill = static_cast<std::uint8_t>(SafeStrToInt(Info.FillValue));

  // Devices whose bootloader did not report a version take 32-byte blocks.
  int blockSize = Info.ProgramSize >= 64 ? Info.ProgramSize : 32;
  for (int id = 1; id < kIds; ++id)
    if (DeviceId[id] == id && BootVersion[id] == 2) {
      blockSize = 32;
      Info.ProgramSize = 32;
      break;
    }

  // Bytes per address unit. A pair of successive records speaks for r when
  // the first one's bytes reach exactly to the next one's address at r bytes
  // per address. The records that carry the meta block hold bytes that lie
  // one after another: the file is read with the ratio they speak for. A meta
  // block inside one record says nothing of it; the file is then read with
  // its one reading (below), and refused when it has more than one.
  std::uint32_t ratio = 0;
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    const std::uint32_t diff = records[i + 1].Address - records[i].Address;
    if (static_cast<std::uint32_t>(records[i].Length) < diff) continue;
    if (diff == 0) {
      Message(QStringLiteral("Address Error: Two Records At Address 0x%1").arg(HexAddress(records[i].Address)));
      return 1;
    }
    ratio = static_cast<std::uint32_t>(records[i].Length) / diff;
    break;
  }
  if (ratio == 0) {
    Message(QStringLiteral("Address Error: No Contiguous Records"));
    return 1;
  }
  const auto spokenFor = [&records](size_t i) -> std::uint32_t {
    const std::uint32_t diff = records[i + 1].Address - records[i].Address;
    const auto length = static_cast<std::uint32_t>(records[i].Length);
    return diff != 0 && length >= diff && length % diff == 0 ? length / diff : 0;
  };
  std::uint32_t metaRatio = 0;
  for (size_t i = carriers.first; i < carriers.last && metaRatio == 0; ++i) metaRatio = spokenFor(i);
  // Set when the pairs give a choice of ratios and none reads the file.
  bool unread = false;
  std::vector<size_t> byAddress;  // record indexes in address order, where a choice was read
  if (metaRatio != 0) {
    ratio = metaRatio;
  } else {
    std::map<std::uint32_t, int> exact;  // ratio -> pairs that speak for it
    std::uint32_t noOverlap = 1;         // the smallest ratio under which no record reaches into the next
    for (size_t i = 0; i + 1 < records.size(); ++i) {
      if (const std::uint32_t r = spokenFor(i)) ++exact[r];
      const std::uint32_t diff = records[i + 1].Address - records[i].Address;
      const auto length = static_cast<std::uint32_t>(records[i].Length);
      if (diff != 0 && length >= diff) noOverlap = std::max(noOverlap, (length + diff - 1) / diff);
    }
    // A ratio is a reading of the file when no byte gets two different
    // values under it. Where the pairs give a choice of ratios (1 byte per
    // address is always one), the file must have one reading: with more, it
    // does not say which it is (a byte file with a record repeated from half
    // into the one before reads as words whose other records are each a gap
    // of one record); with none, it says nothing either. A ratio is never
    // picked by counting pairs: without a reading, the rule below picks one
    // only so that the checks after it name why the file is refused.
    std::vector<std::uint32_t> choice = {1};
    for (const auto& [r, pairs] : exact)
      if (r != 1) choice.push_back(r);
    std::vector<std::uint32_t> readings;
    if (choice.size() > 1) {
      byAddress.resize(records.size());
      for (size_t i = 0; i < byAddress.size(); ++i) byAddress[i] = i;
      const auto lower = [&records](size_t a, size_t b) { return records[a].Address < records[b].Address; };
      if (!std::is_sorted(byAddress.begin(), byAddress.end(), lower)) std::stable_sort(byAddress.begin(), byAddress.end(), lower);
      for (const std::uint32_t r : choice)
        if (FirstClash(records, byAddress, r) == kNoClash) readings.push_back(r);
      if (readings.size() > 1) {
        Message(QStringLiteral("Address Error: Records Fit %1 Bytes Per Address").arg(RatioList(readings)));
        return 1;
      }
      unread = readings.empty();
    }
    if (readings.size() == 1) {
      ratio = readings.front();
    } else if (exact.count(noOverlap)) {
      ratio = noOverlap;
    } else {
      int most = 0;
      for (const auto& [r, pairs] : exact)
        if (pairs > most) {
          most = pairs;
          ratio = r;
        }
    }
  }
  // Under that ratio no record may reach into the next one: the addresses
  // they share would have two records' bytes. Nor may a pair speak for
  // another ratio, but in a word file a pair that follows on as bytes is a
  // gap of one record: a generator left out a record of fill. A record
  // repeated at its address says nothing of it.
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    const std::uint32_t diff = records[i + 1].Address - records[i].Address;
    const auto length = static_cast<std::uint64_t>(records[i].Length);
    if (diff == 0 || length < diff) continue;
    const bool overlaps = length > static_cast<std::uint64_t>(diff) * ratio;
    const bool otherRatio = length % diff == 0 && length / diff != ratio && !(ratio == 2 && length == diff);
    if (!overlaps && !otherRatio) continue;
    if (ratio == 1)
      Message(QStringLiteral("Address Error: Records Overlap At Address 0x%1").arg(HexAddress(records[i + 1].Address)));
    else
      Message(QStringLiteral("Address Error: Record At 0x%1 Does Not Fit %2 Bytes Per Address")
                  .arg(HexAddress(records[i + 1].Address))
                  .arg(ratio));
    return 1;
  }
  // A segment's offsets wrap at FFFF; a record that runs past it has no
  // address that both the file and a linear bank agree on.
  for (const auto& [index, offset] : inSegment) {
    const HexStruct& rec = records[index];
    const std::uint64_t units = (static_cast<std::uint64_t>(rec.Length) + ratio - 1) / ratio;
    if (offset + units <= 0x10000) continue;
    Message(QStringLiteral("Address Error: Record At 0x%1 Runs Past Its Segment").arg(HexAddress(rec.Address)));
    return 1;
  }
  // Each row is one block of the image from its own address on: the row step
  // is the block's span in addresses, whatever the records' sizes, so that
  // no row carries the bytes of another address.
  if (static_cast<std::uint32_t>(blockSize) % ratio != 0) {
    Message(QStringLiteral("Address Error: Block Size %1 Is Not A Multiple Of %2 Bytes Per Address").arg(blockSize).arg(ratio));
    return 1;
  }
  const std::uint32_t rowStep = static_cast<std::uint32_t>(blockSize) / ratio;

  // Byte positions (address × bytes per address). The bank runs from the
  // start address to the stop address; an odd stop address is its last
  // address (the last row covers it), an even one the first past it. The
  // image takes every byte of a record that begins inside the bank from the
  // start address on, also of one that begins below the start address; a
  // record wholly past the bank is left out.
  const std::uint64_t startPos = static_cast<std::uint64_t>(start) * ratio;
  const std::uint64_t bankEnd = (static_cast<std::uint64_t>(stop) + (stop & 1u)) * ratio;
  const auto firstPos = [ratio](const HexStruct& rec) { return static_cast<std::uint64_t>(rec.Address) * ratio; };
  const auto endPos = [&](const HexStruct& rec) { return firstPos(rec) + static_cast<std::uint64_t>(rec.Length); };
  const auto placed = [&](const HexStruct& rec) { return firstPos(rec) < bankEnd && endPos(rec) > startPos; };
  // A record that runs from the bank past its end gives bytes the bank
  // cannot hold.
  for (const HexStruct& rec : records)
    if (placed(rec) && endPos(rec) > bankEnd) {
      Message(QStringLiteral("Address Error: Record At 0x%1 Runs Past The Stop Address").arg(HexAddress(rec.Address)));
      return 1;
    }

  // Image buffer: every grid row from start to the row that holds the last
  // placed byte, filled, then the records.
  std::uint64_t imageEnd = 0;  // buffer offset after the last placed byte
  for (const HexStruct& rec : records)
    if (placed(rec)) imageEnd = std::max(imageEnd, endPos(rec) - startPos);
  const std::uint64_t rows = (imageEnd + static_cast<std::uint64_t>(blockSize) - 1) / static_cast<std::uint64_t>(blockSize);
  if (rows == 0) {
    Message(QStringLiteral("Address Error: No Data Between Start And Stop Address"));
    return 1;
  }
  const std::uint64_t bufferSize = rows * static_cast<std::uint64_t>(blockSize);
  if (bufferSize > static_cast<std::uint64_t>(kMaxImageBytes)) {
    Message(QStringLiteral("Image Too Large"));
    return 1;
  }
  // A file that gives one address two values cannot say which to program.
  std::vector<std::uint8_t> buffer(static_cast<size_t>(bufferSize), fill);
  std::vector<bool> given(static_cast<size_t>(bufferSize), false);
  for (const HexStruct& rec : records) {
    if (!placed(rec)) continue;
    const std::uint64_t from = std::max(firstPos(rec), startPos);
    for (std::uint64_t p = from; p < endPos(rec); ++p) {
      const size_t at = static_cast<size_t>(p - startPos);
      const std::uint8_t byte = rec.Data[static_cast<size_t>(p - firstPos(rec))];
      if (given[at] && buffer[at] != byte) {
        Message(QStringLiteral("Address Error: Two Values At Address 0x%1").arg(HexAddress(static_cast<std::uint32_t>(p / ratio))));
        return 1;
      }
      buffer[at] = byte;
      given[at] = true;
    }
  }
  // No ratio of the choice reads the file, and what it gives two values lies
  // outside the bank (the checks above refuse it inside): the file does not
  // settle its layout.
  if (unread) {
    const std::uint64_t p = FirstClash(records, byAddress, ratio);
    Message(QStringLiteral("Address Error: Two Values At Address 0x%1").arg(HexAddress(static_cast<std::uint32_t>(p / ratio))));
    return 1;
  }

  // Rows whose erase unit (erase bytes from the row on) holds only FF get no
  // number: one backward pass counts the FF bytes from each row start on. A
  // row is only left out when every byte it would program is FF too.
  const std::uint64_t erase = static_cast<std::uint64_t>(std::max({Info.EraseSize, 128, blockSize}));
  std::vector<std::uint32_t> addresses(static_cast<size_t>(rows));
  std::vector<int> numbers(static_cast<size_t>(rows));
  std::uint64_t ffRun = 0;
  for (size_t i = buffer.size(); i-- > 0;) {
    ffRun = buffer[i] == 0xFF ? ffRun + 1 : 0;
    if (i % static_cast<size_t>(blockSize) == 0) {
      const size_t r = i / static_cast<size_t>(blockSize);
      addresses[r] = start + static_cast<std::uint32_t>(r) * rowStep;
      numbers[r] = ffRun >= erase ? 0 : static_cast<int>(r + 1);
    }
  }

  // Checksums: over every row (variant 0x10) and over the numbered rows (0x20).
  std::int32_t length10 = 0, length20 = 0;
  std::uint16_t crc10 = 0xFFFF, crc20 = 0xFFFF;
  for (size_t r = 0; r < rows; ++r) {
    const std::uint8_t* data = buffer.data() + r * static_cast<size_t>(blockSize);
    length10 += blockSize;
    crc10 = Modbus::Crc16Continue(data, blockSize, crc10 & 0xFF, crc10 >> 8);
    if (numbers[r]) {
      length20 += blockSize;
      crc20 = Modbus::Crc16Continue(data, blockSize, crc20 & 0xFF, crc20 >> 8);
    }
  }
  Grid.SetImage(blockSize, std::move(addresses), std::move(numbers), std::move(buffer), static_cast<int>(rows) + 2, blockSize + 3);

  Log(QStringLiteral("Hex Length: %1(0x10) / %2(0x20)").arg(length10).arg(length20));
  Log(QStringLiteral("Hex SUM CRC: 0x%1(0x10) / %2(0x20)").arg(Hex4(crc10), Hex4(crc20)));
  Info.Length10 = length10;
  Info.Crc10 = crc10;
  Info.Length20 = length20;
  Info.Crc20 = crc20;
  return 0;
}

int upgradeTool::LoadBinData(const QByteArray& bytes) {
  BeginLoad();
  if (bytes.size() > kMaxImageBytes) {
    Message(QStringLiteral("Image Too Large"));
    return 1;
  }
  // Bytes after the last whole block would never be programmed.
  if (bytes.size() % kBinBlock) {
    Message(QStringLiteral("BIN File Length Is Not A Multiple Of 128 Bytes"));
    return 1;
  }
  const size_t blocks = static_cast<size_t>(bytes.size() / kBinBlock);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  std::vector<HexStruct> records(blocks);
  for (size_t i = 0; i < blocks; ++i) {
    std::memcpy(records[i].Data.data(), data + i * kBinBlock, kBinBlock);
    records[i].Length = kBinBlock;
  }
  const int index = FindMetaBlock(records);
  Message(QString::number(index));
  if (index < 0) {
    Message(QStringLiteral("No Meta Block"));
    return 1;
  }
  const QString metaError = ParseMetaBlock(Info, index, records);
  if (!metaError.isEmpty()) {
    Message(metaError);
    return 1;
  }
  records = {};
  ShowMetaBlockInfo(Views, Info);

  std::vector<std::uint32_t> addresses(blocks);
  std::vector<int> numbers(blocks);
  for (size_t i = 0; i < blocks; ++i) {
    addresses[i] = kBinBase + static_cast<std::uint32_t>(i * kBinBlock);
    numbers[i] = static_cast<int>(i + 1);
  }
  std::int32_t length20 = 0;
  std::uint16_t crc20 = 0xFFFF;
  // One log line per block. Appended one by one, a large image's lines held
  // the window for minutes with no sign of progress: they reach the view in
  // batches, each followed by the share of blocks done on the progress bar.
  constexpr qsizetype kLinesPerBatch = 256;
  QStringList batch;
  if (Views) batch.reserve(kLinesPerBatch);
  for (size_t i = 0; i < blocks; ++i) {
    const std::uint8_t* block = data + i * kBinBlock;
    length20 += kBinBlock;
    // Each block's CRC is seeded with the previous one, bytes exchanged.
    crc20 = Modbus::Crc16ContinueWord(block, kBinBlock, crc20);
    if (Views) {
      QString line;
      line.reserve(kBinBlock * 3 + 6);
      for (int k = 0; k < kBinBlock; ++k) {
        static const char kDigits[] = "0123456789ABCDEF";
        line += QLatin1Char(kDigits[block[k] >> 4]);
        line += QLatin1Char(kDigits[block[k] & 15]);
        line += u' ';
      }
      line += QStringLiteral("0x") + Hex4(crc20);
      batch << line;
      if (batch.size() == kLinesPerBatch || i + 1 == blocks) {
        Views->AppendUpgradeEvents(batch);
        batch.clear();
        Views->SetProgress(static_cast<int>((i + 1) * 100 / blocks));
      }
    }
  }
  Grid.SetImage(kBinBlock, std::move(addresses), std::move(numbers),
                std::vector<std::uint8_t>(data, data + blocks * kBinBlock), static_cast<int>(blocks) + 1, 130);
  Log(QStringLiteral("Hex Length: %1(0x20)").arg(length20));
  Log(QStringLiteral("Hex SUM CRC: 0x%1(0x20)").arg(Hex4(crc20)));
  Info.Length20 = length20;
  Info.Crc20 = crc20;
  return 0;
}
