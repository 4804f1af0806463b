// A firmware image path that names no plain file (a device, a FIFO, a
// folder) or a file beyond the largest image: the load is refused with a
// message naming the file, without reading without end or blocking.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/FirmwareImage.h"
#include "upgrade/Upgrade.h"

namespace {

TEST(ImageFile, ThatIsNoPlainFileOrTooLargeIsRefusedWithItsName) {
  QTemporaryDir dir;
  enum class Kind { Fifo, DevZero, Folder, Huge };
  const struct {
    const char* what;
    Kind kind;
    bool bin;
  } cases[] = {
      {"HEX: a FIFO", Kind::Fifo, false},      {"BIN: a FIFO", Kind::Fifo, true},
      {"HEX: /dev/zero", Kind::DevZero, false}, {"BIN: /dev/zero", Kind::DevZero, true},
      {"HEX: a folder", Kind::Folder, false},  {"BIN: a folder", Kind::Folder, true},
      {"HEX: huge", Kind::Huge, false},        {"BIN: huge", Kind::Huge, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(QString("image%1.%2").arg(++n).arg(c.bin ? "bin" : "hex"));
    const QByteArray native = QFile::encodeName(path);
    switch (c.kind) {
      case Kind::Fifo: ASSERT_EQ(mkfifo(native.constData(), 0600), 0); break;
      case Kind::DevZero: ASSERT_TRUE(QFile::link("/dev/zero", path)); break;
      case Kind::Folder: ASSERT_EQ(mkdir(native.constData(), 0700), 0); break;
      case Kind::Huge: {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        const qint64 bound = c.bin ? upgradeTool::kMaxImageBytes : upgradeTool::kMaxHexFileBytes;
        ASSERT_TRUE(QFile::resize(path, bound + 1));  // sparse
        break;
      }
    }
    fw::Recorder views;
    upgradeTool tool;
    tool.Views = &views;
    EXPECT_EQ(c.bin ? tool.LoadBin(path) : tool.LoadHex(path), 1);
    ASSERT_EQ(views.messages.size(), 1) << views.messages.join(" | ").toStdString();
    EXPECT_TRUE(views.messages[0].contains(path)) << views.messages[0].toStdString();
    EXPECT_EQ(tool.Info.Length10, 0);
  }
}

}  // namespace
