// The close and a page change with settings files grown to 100,000 sections
// (about 2.5 MB each): wall time of saving the previous-run file, of saving
// and loading one page layout, and of the whole close with SuperUser.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "app/main.h"
#include "profiles/Designmode.h"
#include "support/FakeDialogs.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

QByteArray Grown(const QByteArray& head, int sections) {
  QByteArray text = head;
  for (int i = 0; i < sections; ++i) text += "[Extra" + QByteArray::number(i) + "]\r\nKey=Value of the user\r\n";
  return text;
}

void Put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir home;
  qputenv("QORVANE_HOME", home.path().toLocal8Bit());
  constexpr int kSections = 100000;
  Put(home.filePath("profile/PreviousSet.KXL"), Grown("[Language]\r\nSet=0\r\n", kSections));
  Put(home.filePath("SuperUser/MonitorSet.KXL"), Grown("[Search]\r\nStartID=1\r\nEndID=32\r\n", kSections));
  for (int n = 0; n < 7; ++n)
    Put(home.filePath(QString("SuperUser/MonitorSet%1.KXL").arg(n)), Grown("[Version]\r\nHeight=40\r\n", kSections));
  std::printf("file size: %lld bytes, %d sections\n", QFileInfo(home.filePath("profile/PreviousSet.KXL")).size(),
              kSections + 1);

  FakeDialogs dialogs;
  TForm_Main w;
  w.show();
  auto* combo = w.Ctl<QComboBox>("Combo_SelectMode");
  combo->setCurrentIndex(combo->findText("SuperUser"));
  w.Combo_SelectModeChange();

  auto t0 = Clock::now();
  SavePreviousSet(w, home.filePath("profile/PreviousSet.KXL"));
  std::printf("SavePreviousSet: %.0f ms\n", Ms(Clock::now() - t0));

  t0 = Clock::now();
  SavePageLayout(w, home.filePath("SuperUser/MonitorSet0.KXL"), w.ScrollPage(0));
  std::printf("SavePageLayout: %.0f ms\n", Ms(Clock::now() - t0));
  t0 = Clock::now();
  LoadPageLayout(w, home.filePath("SuperUser/MonitorSet1.KXL"));
  std::printf("LoadPageLayout: %.0f ms\n", Ms(Clock::now() - t0));

  t0 = Clock::now();
  w.close();
  std::printf("close (layout, settings, previous-run file): %.0f ms\n", Ms(Clock::now() - t0));
  std::printf("messages: %lld\n", static_cast<long long>(dialogs.messages.size()));
  return 0;
}
