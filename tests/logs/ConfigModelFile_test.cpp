// The configuration model replaced by something that is no plain file: the
// dump is refused with a message naming the file, nothing is sent, and the
// busy window goes away again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "app/FormWait.h"
#include "logs/LogFixture.h"
#include "platform/FileRead.h"

using logtest::LogTest;

namespace {

struct ConfigModelFile : LogTest {
  TForm_wait wait;
  TForm_wait* savedWait = nullptr;
  void SetUp() override {
    savedWait = Form_wait;
    Form_wait = &wait;
  }
  void TearDown() override { Form_wait = savedWait; }
};

TEST_F(ConfigModelFile, ThatIsNoPlainFileIsRefusedAndTheToolGoesOn) {
  const QString model = Home() + "/profile/ConfigModel.csv";
  enum class Kind { Fifo, DevZero, Huge };
  const struct {
    const char* what;
    Kind kind;
  } cases[] = {{"a FIFO", Kind::Fifo}, {"a link to /dev/zero", Kind::DevZero}, {"a huge file", Kind::Huge}};
  t.sim.AddSlave(1);
  t.sim.SetHolding(1, 1024, 1500);
  ListInverters({1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(model);
    QDir().mkpath(Home() + "/profile");
    switch (c.kind) {
      case Kind::Fifo: ASSERT_EQ(mkfifo(QFile::encodeName(model).constData(), 0600), 0); break;
      case Kind::DevZero: ASSERT_TRUE(QFile::link("/dev/zero", model)); break;
      case Kind::Huge:
        Put("profile/ConfigModel.csv", "Pac,1024,W\r\n");
        ASSERT_TRUE(QFile::resize(model, kMaxTextFileBytes + 1));
        break;
    }
    t.dialogs.messages.clear();
    EXPECT_EQ(Run(420), 0);
    ASSERT_EQ(t.dialogs.messages.size(), 1) << t.dialogs.messages.join(" | ").toStdString();
    EXPECT_TRUE(t.dialogs.messages[0].contains(model)) << t.dialogs.messages[0].toStdString();
    EXPECT_TRUE(t.sim.Frames().empty());
    EXPECT_FALSE(QFile::exists(Home() + "/ConfigLog/Config_ID1.csv"));
    EXPECT_TRUE(wait.isHidden());
    EXPECT_EQ(w.Link.CmdCode, 0);
  }
  // The model made good again, the next dump goes through.
  QFile::remove(model);
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\n");
  t.dialogs.messages.clear();
  EXPECT_EQ(Run(420), 0);
  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), "Pac,1024,1500\r\n");
  EXPECT_EQ(t.dialogs.messages, QStringList{"Done"});
}

}  // namespace
