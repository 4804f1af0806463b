// Loading a 2 MiB firmware image through the firmware page, as the
// technician does it: the load button clicked, the file taken from the
// dialog, until the upgrade button is enabled. The same image as Intel HEX
// (16-byte records) and as BIN, on the serial link with one inverter on the
// simulated bus. Besides the time, the longest stretch in which the window
// handled no events (a timer of 10 ms counts its turns) and how often the
// progress bar moved during the load; last, one load of a 16 MiB BIN image.
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/FirmwareImage.h"
#include "support/FirmwareWindow.h"

namespace {

struct Figures {
  double ms = 0;
  double longestStallMs = 0;
  int progressSteps = 0;
  bool enabled = false;
};

Figures LoadThroughPage(FirmwareWindow& win, const QString& path) {
  win.dialogs.files = {path};
  win.dialogs.messages.clear();
  auto& progress = polltest::ControlAs<QProgressBar>(win.w(), "ProgressBar");
  progress.setValue(0);
  Figures f;
  QObject::connect(&progress, &QProgressBar::valueChanged, &progress, [&f] { ++f.progressSteps; });
  QElapsedTimer clock;
  qint64 lastTurn = 0;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    f.longestStallMs = std::max(f.longestStallMs, static_cast<double>(now - lastTurn));
    lastTurn = now;
  });
  tick.start();
  clock.start();
  polltest::ControlAs<QPushButton>(win.w(), "Btn_LoadHEX").click();
  f.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  f.longestStallMs = std::max(f.longestStallMs, f.ms - static_cast<double>(lastTurn));
  f.enabled = win.Start().isEnabled();
  QObject::disconnect(&progress, nullptr, &progress, nullptr);
  return f;
}

// The image as Intel HEX text: 16-byte records under a type-04 base per 64 KiB.
QByteArray HexText(const std::vector<std::uint8_t>& img) {
  QByteArray hex;
  for (size_t seg = 0; seg < img.size(); seg += 0x10000) {
    hex += fw::HexLine(4, 0, {static_cast<std::uint8_t>(seg >> 24), static_cast<std::uint8_t>(seg >> 16)}) + "\r\n";
    hex += fw::DataLines(0, {img.begin() + static_cast<long>(seg), img.begin() + static_cast<long>(std::min(img.size(), seg + 0x10000))}, 16);
  }
  return hex + fw::HexLine(1, 0, {}) + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  constexpr std::uint32_t kImage = 2u << 20;
  // The meta block across two 128-byte blocks: a BIN image's second marker lies in a later block than its first.
  const std::vector<std::uint8_t> img = fw::BenchImage(kImage, 0x170);

  const QByteArray hex = HexText(img);
  const QByteArray bin(reinterpret_cast<const char*>(img.data()), static_cast<qsizetype>(img.size()));

  constexpr int kRuns = 3;
  std::printf("2 MiB image through the firmware page, load click to upgrade button enabled, %d runs each\n", kRuns);
  for (const bool asBin : {false, true}) {
    std::vector<Figures> runs;
    for (int i = 0; i < kRuns; ++i) {
      FirmwareWindow win;
      win.w().show();  // painted, as on the technician's screen
      win.EnterFirmwareMode();
      const QString path = win.File(asBin ? "image.BIN" : "image.hex", asBin ? bin : hex);
      runs.push_back(LoadThroughPage(win, path));
      if (!runs.back().enabled) {
        std::fprintf(stderr, "%s did not load: %s\n", asBin ? "BIN" : "HEX", win.dialogs.messages.join(" | ").toLocal8Bit().constData());
        return 1;
      }
    }
    std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.ms < b.ms; });
    const Figures& median = runs[runs.size() / 2];
    std::printf("  %s: median %.2f s (best %.2f s, worst %.2f s); longest stretch without events %.0f ms; progress moved %d times\n",
                asBin ? "BIN" : "HEX", median.ms / 1e3, runs.front().ms / 1e3, runs.back().ms / 1e3, median.longestStallMs,
                median.progressSteps);
  }
  // The largest image the BIN loader takes, once.
  {
    std::vector<std::uint8_t> large(16u << 20);
    for (size_t i = 0; i < large.size(); ++i) large[i] = img[i % img.size()];
    FirmwareWindow win;
    win.w().show();
    win.EnterFirmwareMode();
    const QString path = win.File("large.BIN", QByteArray(reinterpret_cast<const char*>(large.data()), static_cast<qsizetype>(large.size())));
    const Figures f = LoadThroughPage(win, path);
    if (!f.enabled) {
      std::fprintf(stderr, "16 MiB BIN did not load\n");
      return 1;
    }
    std::printf("  BIN 16 MiB, one run: %.2f s; longest stretch without events %.0f ms; progress moved %d times\n", f.ms / 1e3,
                f.longestStallMs, f.progressSteps);
  }
  return 0;
}
