// Binary image loader over arbitrary bytes. A taken image is held against an
// independent reading of the file: block i is the file's bytes 128 i to
// 128 i + 127 and lands at 0x80000000 + 128 i, every block is programmed, the
// last one is followed by 0xF0000000, and the image's sum is the word-seeded
// CRC chain over the blocks, computed here bit by bit. Each input is loaded
// as it is and stretched past 64 KiB (its whole blocks over and over), so
// that rows beyond the 16-bit reach of a row's address offset are tried
// with every input, also where the inputs themselves stay short.
#include <QByteArray>

#include <cstring>
#include <vector>

#include "FuzzRule.h"
#include "LoaderFuzz.h"

namespace {

std::uint16_t BitCrc(const std::uint8_t* p, size_t n, std::uint16_t reg) {
  for (size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    for (int k = 0; k < 8; ++k) reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001) : static_cast<std::uint16_t>(reg >> 1);
  }
  return reg;
}

// Empty when every row of the taken image is where the file puts it.
const char* MisplacedRow(const upgradeTool& tool, const std::uint8_t* data, size_t size) {
  constexpr size_t kBlock = 128;
  const ImageGrid& g = tool.Grid;
  const size_t blocks = size / kBlock;
  if (static_cast<size_t>(g.ImageRows()) != blocks) return "rows differ from the file's blocks";
  std::uint16_t crc = 0xFFFF;
  ProgramBlock block;
  for (size_t i = 0; i < blocks; ++i) {
    const int row = static_cast<int>(i) + 1;
    const std::uint32_t address = 0x80000000u + static_cast<std::uint32_t>(i * kBlock);
    if (ReadProgramBlock(row, block, g, static_cast<int>(kBlock), QStringLiteral("0xF0000000")) != 0) return "a block does not read";
    if (block.Address != address) return "a block lands at another address";
    if (g.Number(row) != row) return "a block is not programmed";
    if (std::memcmp(block.Data.data(), data + i * kBlock, kBlock) != 0) return "a block carries other bytes than the file's";
    if (block.NextAddress != (i + 1 < blocks ? address + kBlock : 0xF0000000u)) return "a block names another next address";
    crc = BitCrc(data + i * kBlock, kBlock, static_cast<std::uint16_t>(crc >> 8 | crc << 8));
  }
  if (tool.Info.Crc20 != crc) return "the image's sum differs from the blocks' chain";
  return "";
}

// The input's whole blocks repeated to 513 blocks and as many more (up to
// 127) as its first byte says; empty when it has no whole block.
std::vector<std::uint8_t> Stretched(const std::uint8_t* data, size_t size) {
  const size_t whole = size / 128 * 128;
  if (whole == 0) return {};
  const size_t blocks = 513 + data[0] % 128;
  std::vector<std::uint8_t> out(blocks * 128);
  for (size_t i = 0; i < out.size(); ++i) out[i] = data[i % whole];
  return out;
}

const char* BrokenOnLoad(upgradeTool& tool, const std::uint8_t* data, size_t size) {
  const int result = tool.LoadBinData(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  const char* broken = BrokenLoadRule(tool, result, QStringLiteral("0xF0000000"));
  // Bytes past the last whole block would never be programmed.
  if (!*broken && result == 0 && size % 128 != 0) broken = "took a file that is no whole number of blocks";
  if (!*broken && result == 0 && (tool.Info.Length20 != static_cast<long long>(size) || tool.Grid.BlockSize() != 128))
    broken = "BIN length or block size";
  if (!*broken && result == 0) broken = MisplacedRow(tool, data, size);
  return broken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static NullViews views;
  static upgradeTool tool;
  tool.Views = &views;
  const char* broken = BrokenOnLoad(tool, data, size);
  if (!*broken) {
    const std::vector<std::uint8_t> large = Stretched(data, size);
    if (!large.empty()) broken = BrokenOnLoad(tool, large.data(), large.size());
  }
  RequireRules(broken);
  return 0;
}
