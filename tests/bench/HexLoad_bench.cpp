// Loading a 1 MB firmware image from Intel HEX text (CR LF): parse, meta
// block, layout, erase units and both checksums. Two files: bytes in 16-byte
// records with the meta block across records, and words in 64-byte records
// with the meta block inside one, whose layout is read from the records
// alone. Reports the image megabytes per second and the text megabytes per
// second.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "support/FirmwareImage.h"
#include "upgrade/Upgrade.h"

namespace {

constexpr std::uint32_t kImage = 1u << 20;

// The image as records of `size` bytes, `ratio` bytes per address, under a
// type-04 base for each 64 KiB of addresses.
QByteArray HexText(const std::vector<std::uint8_t>& img, int size, std::uint32_t ratio) {
  QByteArray text;
  const std::uint32_t span = 0x10000 * ratio;  // image bytes under one base
  for (std::uint32_t from = 0; from < kImage; from += span) {
    const std::uint32_t base = from / ratio;
    text += fw::HexLine(4, 0, {static_cast<std::uint8_t>(base >> 24), static_cast<std::uint8_t>(base >> 16)}) + "\r\n";
    for (std::uint32_t p = from; p < std::min(kImage, from + span); p += static_cast<std::uint32_t>(size))
      text += fw::HexLine(0, static_cast<std::uint16_t>(p / ratio), {img.begin() + p, img.begin() + p + static_cast<std::uint32_t>(size)}) + "\r\n";
  }
  return text + fw::HexLine(1, 0, {}) + "\r\n";
}

int Measure(const char* name, const QByteArray& text) {
  upgradeTool tool;
  fw::Recorder views;
  tool.Views = &views;
  constexpr int kRuns = 20;
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    views = {};
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = tool.LoadHexData(text);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (rc != 0 || tool.Info.Length10 != static_cast<int>(kImage)) {
      std::fprintf(stderr, "%s: load failed: %d, length %d %s\n", name, rc, tool.Info.Length10,
                   views.messages.join(" | ").toLocal8Bit().constData());
      return 1;
    }
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf("HEX load, 1 MiB image, %s (%.2f MB of text), %d runs\n", name, text.size() / 1e6, kRuns);
  std::printf("  median %.1f ms, best %.1f ms, worst %.1f ms\n", median, ms.front(), ms.back());
  std::printf("  %.0f MB/s of image (median), %.0f MB/s of text; target 50 MB/s of image\n",
              kImage / 1e6 / (median / 1e3), text.size() / 1e6 / (median / 1e3));
  std::printf("  %s\n", views.upgradeEvents.join(" | ").toLocal8Bit().constData());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::uint8_t> img = fw::BenchImage(kImage, 0x110);
  std::fill(img.begin() + kImage / 2, img.begin() + kImage / 2 + 64 * 1024, 0xFF);  // an erased stretch
  if (Measure("bytes, 16-byte records", HexText(img, 16, 1))) return 1;

  // The meta block inside the third record, the first marker ending the second.
  std::vector<std::uint8_t> words = fw::BenchImage(kImage, 0x80 - 7);
  std::fill(words.begin() + kImage / 2, words.begin() + kImage / 2 + 64 * 1024, 0xFF);
  return Measure("words, 64-byte records", HexText(words, 64, 2));
}
