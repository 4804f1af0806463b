#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstring>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>

#include "platform/FileAppend.h"
#include "app/Myfunc.h"
#include "logs/ConfigDump.h"
#include "logs/LogFixture.h"
#include "platform/ValueLabel.h"
#include "profiles/StarterFolder.h"
#include "settings/SettingEditors.h"
#include "platform/FileSave.h"
#include "sim/SimInverter.h"
#include "support/OrdinaryUser.h"
#include "support/SaveFaults.h"
#include "support/QtPrinters.h"

using logtest::LogTest;

namespace {

struct ConfigDump : LogTest {
  void SetUp() override {
    // Only the registers set here answer; any other read gets exception 2.
    for (int id : {1, 2}) {
      t.sim.AddSlave(id);
      t.sim.SetStrict(id, true);
      t.sim.SetHolding(id, 1024, id == 1 ? 1500 : 1501);
      t.sim.SetHolding(id, 1025, 0xFFFF);
      t.sim.SetHolding(id, 1027, 0);
      t.sim.SetHolding(id, 65535, 7);
    }
  }
};

const QByteArray kModel =
    "Pac,1024,W\r\n"
    "\"Grid Voltage\",1025\r\n"
    "Serial,0,see label\r\n"
    "Note\r\n"
    "   \r\n"
    "Top,65535,x\r\n"
    "Over,65536,beyond\r\n"
    "Bad,1026,x\r\n"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,1027,\r\n"
    "Temp\xE9rature,abc,\"n/a\"";

QByteArray Expected(int pac) {
  return "Pac,1024," + QByteArray::number(pac) +
         "\r\n"
         "Grid Voltage,1025,65535\r\n"
         "Serial,0,see\r\n"
         "Note,,\r\n"
         "Top,65535,7\r\n"
         "Over,65536,beyond\r\n"
         "Bad,1026,Error\r\n"
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ012,1027,0\r\n"
         "Temp\xE9rature,abc,n/a\r\n";
}

}  // namespace

// Every kind of model row, one register answered with an exception: the
// files hold exactly the lines of the rows, in the Windows conventions.
TEST_F(ConfigDump, EveryListedInverterGetsItsFile) {
  Put("profile/ConfigModel.csv", kModel);
  Put("ConfigLog/Config_ID2.csv", QByteArray(5000, 'z'));  // emptied, not appended to
  ListInverters({1, 2});
  w.Link.SlaveId = 2;
  EXPECT_EQ(Run(420), 0);
  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), Expected(1500));
  EXPECT_EQ(Get("ConfigLog/Config_ID2.csv"), Expected(1501));
  EXPECT_EQ(t.dialogs.messages, (QStringList{"Error-Read Address(1026)", "Error-Read Address(1026)", "Done"}));
  EXPECT_EQ(w.Link.SlaveId, 2);
  EXPECT_EQ(w.Ctl<ValueLabel>("Label_GridSetLog")->fontColor(), clGreen);
  EXPECT_EQ(w.Link.CmdCode, 0);
}

TEST_F(ConfigDump, FailuresAreShownInsteadOfDone) {
  ListInverters({1, 2});
  // No model: said once, nothing written, no "Done".
  EXPECT_EQ(Run(420), 0);
  EXPECT_EQ(t.dialogs.messages, QStringList{"Error-No Config Model: " + Home() + "/profile/ConfigModel.csv"});
  EXPECT_FALSE(QFile::exists(Home() + "/ConfigLog/Config_ID1.csv"));
  EXPECT_TRUE(t.sim.Frames().empty());

  // One file cannot be made: that inverter is named, the other still dumped.
  t.dialogs.messages.clear();
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\n");
  QDir().mkpath(Home() + "/ConfigLog/Config_ID1.csv");
  EXPECT_EQ(Run(420), 0);
  EXPECT_EQ(t.dialogs.messages,
            (QStringList{"Error - ID1", "Please Close Config File",
                         "Cannot write \"" + Home() + "/ConfigLog/Config_ID1.csv\": not a regular file (a folder)"}));
  EXPECT_EQ(Get("ConfigLog/Config_ID2.csv"), "Pac,1024,1501\r\n");
}

// A write that fails (a full disk: here a limit on the size of the files the
// program may write) is reported, never followed by "Done"; the last complete
// file stays and nothing half-written is left beside it.
TEST_F(ConfigDump, AFullDiskIsReported) {
  QByteArray model;
  for (int k = 0; k < 40; ++k) model += "Pac,1024,W\r\n";
  Put("profile/ConfigModel.csv", model);
  Put("ConfigLog/Config_ID1.csv", "Pac,1024,1400\r\n");
  ListInverters({1});
  const QString name = Home() + "/ConfigLog/Config_ID1.csv";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = Click("Image_SaveGridSet");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(t.dialogs.messages,
            (QStringList{"Error - ID1", "Write Error - " + name + ": " + QString::fromLocal8Bit(std::strerror(EFBIG))}));
  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), "Pac,1024,1400\r\n");
  EXPECT_EQ(QDir(Home() + "/ConfigLog").entryList(QDir::Files | QDir::Hidden), QStringList{"Config_ID1.csv"});
}

// The new dump takes the old file's place as that file is: a private file
// stays private, a link stays a link (to a file written anew), and what the
// older way of writing left behind (a folder, or a link, under the name of its
// new file) neither blocks a dump nor is written through.
TEST_F(ConfigDump, TheDumpKeepsTheFilesModeAndLink) {
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\n");
  ListInverters({1, 2});
  const QString dir = Home() + "/ConfigLog";
  const QString id1 = dir + "/Config_ID1.csv", id2 = dir + "/Config_ID2.csv";
  const QString target = Home() + "/elsewhere/ID2.csv";
  Put("ConfigLog/Config_ID1.csv", "old\r\n");
  ASSERT_EQ(::chmod(QFile::encodeName(id1).constData(), 0600), 0);
  Put("elsewhere/ID2.csv", "old\r\n");
  ASSERT_TRUE(QFile::link(target, id2));
  ASSERT_TRUE(QDir().mkpath(id1 + ".part"));
  Put("elsewhere/other.txt", "keep");
  ASSERT_TRUE(QFile::link(Home() + "/elsewhere/other.txt", id2 + ".part"));

  EXPECT_EQ(Click("Image_SaveGridSet"), 0);
  EXPECT_EQ(t.dialogs.messages, QStringList{"Done"});
  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), "Pac,1024,1500\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(id1).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(QFileInfo(id2).isSymLink());
  EXPECT_EQ(QFileInfo(id2).symLinkTarget(), target);
  EXPECT_EQ(Get("elsewhere/ID2.csv"), "Pac,1024,1501\r\n");
  EXPECT_EQ(Get("elsewhere/other.txt"), "keep");
  EXPECT_EQ(QDir(Home() + "/elsewhere").entryList(QDir::Files | QDir::Hidden),
            (QStringList{"ID2.csv", "other.txt"}));
}

// Only a regular file (or a name not in use) takes a dump: a FIFO, a device
// or a folder at the name, there or at the end of a link, is refused with
// the reason before anything is opened for writing, and stays as it was.
// (A FIFO opened for writing would hold the window; a device would take the
// text, or be replaced by a file.) The next inverter is still dumped.
TEST_F(ConfigDump, NothingButARegularFileTakesADump) {
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\n");
  ListInverters({1, 2});
  const QString name = Home() + "/ConfigLog/Config_ID1.csv";
  const QByteArray native = QFile::encodeName(name);
  const QByteArray elsewhere = QFile::encodeName(Home() + "/elsewhere/node");
  ASSERT_TRUE(QDir().mkpath(Home() + "/elsewhere"));
  ASSERT_TRUE(QDir().mkpath(Home() + "/ConfigLog"));
  struct Case {
    const char* what;
    mode_t type;
    bool behindLink;
  };
  const Case cases[] = {
      {"FIFO", S_IFIFO, false}, {"FIFO behind a link", S_IFIFO, true},
      {"device", S_IFCHR, false}, {"device behind a link", S_IFCHR, true},
      {"folder behind a link", S_IFDIR, true},
  };
  QStringList skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(native.constData());
    ::unlink(elsewhere.constData());
    ::rmdir(elsewhere.constData());
    const QByteArray node = c.behindLink ? elsewhere : native;
    // The device is one like /dev/null, made here: nothing is written to it.
    const int made = c.type == S_IFDIR ? ::mkdir(node.constData(), 0755)
                                       : ::mknod(node.constData(), c.type | 0666, c.type == S_IFCHR ? makedev(1, 3) : 0);
    if (made != 0) {
      skipped << QString::fromLatin1(c.what) + ": " + std::strerror(errno);
      continue;
    }
    if (c.behindLink) ASSERT_EQ(::symlink(elsewhere.constData(), native.constData()), 0);
    t.dialogs.messages.clear();
    EXPECT_EQ(Click("Image_SaveGridSet"), 0);
    EXPECT_EQ(t.dialogs.messages, (QStringList{"Error - ID1", "Please Close Config File",
                                               "Cannot write \"" + name + "\": " + NotRegularReason(c.type)}));
    struct stat st {};
    ASSERT_EQ(::lstat(node.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    if (c.type == S_IFCHR) EXPECT_EQ(st.st_rdev, makedev(1, 3));
    if (c.behindLink) EXPECT_TRUE(QFileInfo(name).isSymLink());
    EXPECT_EQ(Get("ConfigLog/Config_ID2.csv"), "Pac,1024,1501\r\n");
  }
  ::unlink(native.constData());
  if (!skipped.isEmpty()) GTEST_SKIP() << skipped.join("; ").toStdString();
}

// A dump in a folder that takes no new file (read-only for this user) but
// writable itself is written in place, as it was before dumps went through
// a new file; the rows are all in before the file changes.
TEST_F(ConfigDump, AWritableDumpInAReadOnlyFolderIsWrittenInPlace) {
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\nVac,1025,V\r\n");
  ListInverters({1});
  const QString folder = Home() + "/ConfigLog";
  Put("ConfigLog/Config_ID1.csv", QByteArray(300, 'o'));  // longer than the new dump: cut to it
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(folder + "/Config_ID1.csv").constData(), &before), 0);
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  int result = -1;
  {
    AsOrdinaryUser user;
    result = Click("Image_SaveGridSet");
  }
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(t.dialogs.messages, QStringList{"Done"});
  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv").toStdString(), "Pac,1024,1500\r\nVac,1025,65535\r\n");
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(folder + "/Config_ID1.csv").constData(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

// A read-only dump keeps its mode: the program writes it only where the
// system lets it write the file (as root, say), and then keeps it read-only;
// otherwise it is refused with a message and stays as it was.
TEST_F(ConfigDump, AReadOnlyDumpKeepsItsModeOrIsRefused) {
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\n");
  ListInverters({1});
  const QString id1 = Home() + "/ConfigLog/Config_ID1.csv";
  Put("ConfigLog/Config_ID1.csv", "old\r\n");
  ASSERT_EQ(::chmod(QFile::encodeName(id1).constData(), 0444), 0);
  const bool writable = ::access(QFile::encodeName(id1).constData(), W_OK) == 0;

  EXPECT_EQ(Click("Image_SaveGridSet"), 0);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(id1).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  if (writable) {
    EXPECT_EQ(t.dialogs.messages, QStringList{"Done"});
    EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), "Pac,1024,1500\r\n");
  } else {
    EXPECT_EQ(t.dialogs.messages, (QStringList{"Error - ID1", "Please Close Config File",
                                               "Cannot write \"" + id1 + "\": " + std::strerror(EACCES)}));
    EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), "old\r\n");
  }
  EXPECT_EQ(QDir(Home() + "/ConfigLog").entryList(QDir::Files | QDir::Hidden), QStringList{"Config_ID1.csv"});
}

// A fresh program folder has a model of every setting the pages edit, one
// row per register, named so the model and upload files keep the name whole:
// its dump holds a value for each, and uploads again as it stands.
TEST_F(ConfigDump, AFreshProgramFolderDumpsEverySettingAndTheDumpUploadsAgain) {
  ASSERT_FALSE(FillProgramFolder().line.isEmpty());
  const QList<ConfigArch> model = ParseConfigModel(QString::fromLatin1(Get("profile/ConfigModel.csv")).split("\r\n"));
  // Value settings: not the calibration gains, the service commands or the
  // user's own poll lists, and no button (a command, not a setting).
  std::set<int> edited;
  for (const SettingsFile& file : SettingsFiles()) {
    if (std::strcmp(file.name, "Gain") == 0 || std::strcmp(file.name, "ServiceCommand") == 0 ||
        std::strcmp(file.name, "UserPoll") == 0)
      continue;
    for (const EditorDecl& row : file.editors()) {
      const int reg = row.where ? row.where(w).reg : row.reg;
      if (row.kind != EditorKind::Button && row.code == 6 && reg > 0) edited.insert(reg);
    }
  }
  std::set<int> listed;
  std::set<QString> names;
  for (const ConfigArch& row : model) {
    if (SafeStrToInt(row.Address) == 0) continue;  // the heading
    EXPECT_TRUE(listed.insert(SafeStrToInt(row.Address)).second) << "listed twice: " << row.Address.toStdString();
    EXPECT_TRUE(names.insert(row.Name).second) << "named twice: " << row.Name.toStdString();
    EXPECT_FALSE(row.Name.contains(' ') || row.Name.contains(',') || row.Name.isEmpty()) << row.Name.toStdString();
  }
  EXPECT_EQ(listed, edited);

  // Each register holds a value of its own, so every line is told apart.
  for (int reg : listed) t.sim.SetHolding(1, reg, reg & 0x7FFF);
  ListInverters({1});
  EXPECT_EQ(Run(420), 0);
  EXPECT_EQ(t.dialogs.messages, QStringList{"Done"});
  const QStringList dump = QString::fromLatin1(Get("ConfigLog/Config_ID1.csv")).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(dump.size(), model.size());
  for (int i = 0; i < model.size(); ++i) {
    const int reg = SafeStrToInt(model[i].Address);
    if (reg == 0) continue;
    EXPECT_EQ(dump[i], model[i].Name + u',' + model[i].Address + u',' + QString::number(reg & 0x7FFF));
  }

  // Settings changed on the inverter since are put back from the dump.
  const std::vector<int> changed(listed.begin(), std::next(listed.begin(), 3));
  for (int reg : changed) t.sim.SetHolding(1, reg, 1);
  t.dialogs.messages.clear();
  t.dialogs.files.push_back(Home() + "/ConfigLog/Config_ID1.csv");
  EXPECT_EQ(Run(421), 0);
  EXPECT_EQ(t.dialogs.messages, QStringList{"Done"});
  for (int reg : listed) EXPECT_EQ(t.sim.Holding(1, reg), reg & 0x7FFF) << reg;
}

// The adapter pulled out partway through a dump: the last complete file of
// each inverter stays as it was, nothing half-written is left beside it, and
// the message gives the link's reason, not a file to close.
TEST_F(ConfigDump, ALinkLostMidwayKeepsTheLastCompleteFile) {
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\nGrid,1025,V\r\nTop,65535,x\r\nLast,1027,y\r\n");
  const QByteArray earlier = "Pac,1024,1400\r\nGrid,1025,2300\r\nTop,65535,6\r\nLast,1027,1\r\n";
  Put("ConfigLog/Config_ID1.csv", earlier);
  ListInverters({1, 2});
  // Two reads answered, the third never: the line is gone from then on.
  t.sim.QueueFault({});
  t.sim.QueueFault({});
  t.sim.QueueFault(sim::ReplyFault::HangUp());
  EXPECT_EQ(Click("Image_SaveGridSet"), 0);

  EXPECT_EQ(t.Frames().size(), 3u);
  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), earlier);
  EXPECT_EQ(QDir(Home() + "/ConfigLog").entryList(QDir::Files), QStringList{"Config_ID1.csv"});
  // The sweep ends with the link: the reason once, no "Done", ID2 not tried.
  const QString device = t.sim.PortPath() + ": ";
  ASSERT_EQ(t.dialogs.messages.size(), 2) << t.dialogs.messages.join(" | ").toStdString();
  EXPECT_EQ(t.dialogs.messages[0], "Error - ID1");
  const QString& why = t.dialogs.messages[1];
  EXPECT_TRUE(why.startsWith(device) && why.size() > device.size()) << why.toStdString();
}

// The inverter is switched off partway through its dump, the adapter still
// plugged in: after three reads in a row without any reply it counts as gone.
// Its last complete file stays byte for byte, it is named once with the
// reason, no box comes per row, and the next inverter is dumped.
TEST_F(ConfigDump, AnInverterThatFallsSilentKeepsItsLastFileAndTheNextIsDumped) {
  QByteArray model;
  for (int reg = 1024; reg < 1034; ++reg) model += "R" + QByteArray::number(reg) + "," + QByteArray::number(reg) + ",x\r\n";
  Put("profile/ConfigModel.csv", model);
  for (int id : {1, 2}) t.sim.SetStrict(id, false);
  const QByteArray earlier = "R1024,1024,1400\r\nearlier dump\r\n";
  Put("ConfigLog/Config_ID1.csv", earlier);
  ListInverters({1, 2});
  // ID1 answers its first two reads, then nothing more.
  int asked = 0;
  t.sim.SetModbusGate([&asked](int id) { return id != 1 || ++asked <= 2; });
  EXPECT_EQ(Click("Image_SaveGridSet"), 0);
  t.sim.SetModbusGate({});

  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), earlier);
  EXPECT_TRUE(Get("ConfigLog/Config_ID2.csv").startsWith("R1024,1024,1501\r\nR1025,1025,65535\r\n"));
  EXPECT_EQ(QDir(Home() + "/ConfigLog").entryList(QDir::Files), (QStringList{"Config_ID1.csv", "Config_ID2.csv"}));
  // Two answered reads and three unanswered ones to ID1, then ID2's ten.
  int toId1 = 0;
  for (const sim::SimFrame& f : t.sim.Frames()) toId1 += sim::At(f.bytes, 0) == 1;
  EXPECT_EQ(toId1, 5);
  ASSERT_EQ(t.dialogs.messages.size(), 2) << t.dialogs.messages.join(" | ").toStdString();
  EXPECT_EQ(t.dialogs.messages[0], "Error - ID1");
  EXPECT_EQ(t.dialogs.messages[1], "No reply to 3 requests in a row: the inverter does not answer");
}

// An inverter whose every reply comes 350 ms after its request, past the
// 200 ms time-out of a one-register read: each reply arrives while the line
// settles before the next request and is thrown away. The dump still ends
// after three rows and keeps the earlier file, but says that the replies come
// too late, not that the inverter does not answer.
TEST_F(ConfigDump, AnInverterWhoseRepliesComeTooLateIsNamedSoAndKeepsItsFile) {
  Put("profile/ConfigModel.csv", "A,1024,x\r\nB,1025,x\r\nC,1027,x\r\nD,65535,x\r\n");
  const QByteArray earlier = "A,1024,1400\r\nearlier dump\r\n";
  Put("ConfigLog/Config_ID1.csv", earlier);
  ListInverters({1});
  t.sim.SetStandingFault(sim::ReplyFault::Delay(350));
  EXPECT_EQ(Click("Image_SaveGridSet"), 0);
  t.sim.ClearFaults();

  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), earlier);
  EXPECT_EQ(t.sim.Frames().size(), 3u);
  EXPECT_EQ(t.dialogs.messages,
            (QStringList{"Error - ID1",
                         "The replies to 3 requests in a row came too late: the inverter answers after the time-out"}));
}

// Bytes thrown away while the line settles before each request are a sign of
// a late inverter only when they hold a frame from its address with a sound
// CRC (the test above). Another device's frame on the bus, another master's
// request, or noise that begins with the inverter's address leave an
// inverter that never answers in time one that does not answer. Each comes
// 300 ms after the request, past the 200 ms time-out of a one-register read,
// while the line settles before the next.
TEST_F(ConfigDump, OtherTrafficThrownAwayIsNoSignOfALateInverter) {
  Put("profile/ConfigModel.csv", "A,1024,x\r\nB,1025,x\r\nC,1027,x\r\n");
  ListInverters({1});
  const struct {
    const char* what;
    QByteArray instead;  // on the line in place of the inverter's reply
  } cases[] = {
      {"another device's reply", sim::WithCrc(sim::Hex("07 03 04 00 01 00 02"))},
      {"another master's request", sim::WithCrc(sim::Hex("07 03 00 10 00 02"))},
      {"noise from the inverter's address", sim::Hex("01 03 02 00 2A 00 00")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    t.dialogs.messages.clear();
    t.sim.SetStandingFault(sim::ReplyFault::Late(300, c.instead));
    EXPECT_EQ(Click("Image_SaveGridSet"), 0);
    t.sim.ClearFaults();
    EXPECT_EQ(t.sim.Frames().size(), 3u);
    EXPECT_EQ(t.dialogs.messages,
              (QStringList{"Error - ID1", "No reply to 3 requests in a row: the inverter does not answer"}));
  }
}

// A row the inverter leaves unanswered once while it answers the others
// keeps its "Error" line and its box; the row in flight when the adapter is
// pulled gets none: the link's one message names the failure.
TEST_F(ConfigDump, ARowWithoutReplyIsBoxedOnlyWhileTheInverterAndLinkLive) {
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\nGrid,1025,V\r\nTop,65535,x\r\nLast,1027,y\r\n");
  const QByteArray earlier = "Pac,1024,1400\r\nGrid,1025,2300\r\nTop,65535,6\r\nLast,1027,1\r\n";
  ListInverters({1});

  // The second read goes unanswered, the rest are answered.
  Put("ConfigLog/Config_ID1.csv", earlier);
  t.sim.QueueFault({});
  t.sim.QueueFault(sim::ReplyFault::Silent());
  EXPECT_EQ(Click("Image_SaveGridSet"), 0);
  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), "Pac,1024,1500\r\nGrid,1025,Error\r\nTop,65535,7\r\nLast,1027,0\r\n");
  EXPECT_EQ(t.dialogs.messages, (QStringList{"Error-Read Address(1025)", "Done"}));

  // The third read goes unanswered and the adapter is pulled at the fourth.
  t.dialogs.messages.clear();
  Put("ConfigLog/Config_ID1.csv", earlier);
  t.sim.QueueFault({});
  t.sim.QueueFault({});
  t.sim.QueueFault(sim::ReplyFault::Silent());
  t.sim.QueueFault(sim::ReplyFault::HangUp());
  EXPECT_EQ(Click("Image_SaveGridSet"), 0);
  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), earlier);
  const QString device = t.sim.PortPath() + ": ";
  ASSERT_EQ(t.dialogs.messages.size(), 2) << t.dialogs.messages.join(" | ").toStdString();
  EXPECT_EQ(t.dialogs.messages[0], "Error - ID1");
  EXPECT_TRUE(t.dialogs.messages[1].startsWith(device)) << t.dialogs.messages[1].toStdString();
}

namespace {

// A model of rows that carry no register (no read): a dump of 5,100 bytes.
QByteArray LongModel() {
  QByteArray model;
  for (int k = 0; k < 150; ++k) model += "Filler" + QByteArray::number(1000 + k) + ",0,abcdefghijklmnopqrs\r\n";
  return model;
}

// The old dump: 3,000 bytes, on one block of the disk.
const QByteArray kOldDump = QByteArray("Pac,1024,1400\r\n").repeated(200);

// Whether the system reserves room for a file in this folder.
bool FolderReservesRoom(const QString& folder) {
  QFile probe(folder + "/.probe");
  if (!probe.open(QIODevice::WriteOnly)) return false;
  const bool reserved = ::fallocate(probe.handle(), FALLOC_FL_KEEP_SIZE, 0, 8192) == 0;
  probe.remove();
  return reserved;
}

}  // namespace

// A dump in a folder that takes no new file is written in place, and only
// where it can be undone: the old text read back to be put back, or the
// room for the new one reserved. The measured case: a file this user may
// write but not read, on a file system without fallocate (NFSv3, FUSE), with
// a full disk: the write stopped at 4,096 bytes and every old row was gone.
TEST_F(ConfigDump, AFileWrittenInPlaceIsChangedOnlyWhereTheChangeCanBeUndone) {
  Put("profile/ConfigModel.csv", LongModel());
  ListInverters({1});
  const QString folder = Home() + "/ConfigLog";
  const QString name = folder + "/Config_ID1.csv";
  QByteArray dump;
  for (const QByteArray& row : LongModel().split('\n'))
    if (!row.isEmpty()) dump += row.left(row.indexOf(",0,") + 3) + "abcdefghijklmnopqrs\r\n";
  const QString refused = "the file cannot be written in place: this user may not read its old text to keep it, "
                          "and the file system reserves no room for the new (" +
                          QString::fromLocal8Bit(std::strerror(EOPNOTSUPP)) + ")";
  struct Case {
    const char* what;
    mode_t mode;
    bool fallocate;
    bool diskFull;
    const char* said;       // after "Write Error - <name>: "; nullptr: "Done"
    bool written;
  };
  const Case cases[] = {
      {"write-only, no fallocate, a full disk", 0200, false, true, "", false},
      {"write-only, no fallocate, room on the disk", 0200, false, false, "", false},
      {"readable, no fallocate, a full disk", 0600, false, true, "No space left on device", false},
      {"write-only, room reserved", 0200, true, false, nullptr, true},
  };
  QStringList skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::remove(name);
    Put("ConfigLog/Config_ID1.csv", kOldDump);
    if (c.fallocate && !FolderReservesRoom(folder)) {
      skipped << QString(c.what) + ": this file system reserves no room";
      continue;
    }
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), c.mode), 0);
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    t.dialogs.messages.clear();
    {
      SaveFaults disk;
      disk.noFallocate = !c.fallocate;
      disk.allocated = 4096;
      if (c.diskFull) disk.room = 0;
      AsOrdinaryUser user;
      EXPECT_EQ(Click("Image_SaveGridSet"), 0);
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!c.said) {
      EXPECT_EQ(t.dialogs.messages, QStringList{"Done"});
    } else {
      const QString reason = *c.said ? QString(c.said) : refused;
      EXPECT_EQ(t.dialogs.messages, (QStringList{"Error - ID1", "Write Error - " + name + ": " + reason}));
    }
    EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), c.written ? dump : kOldDump);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Config_ID1.csv"});
  }
  if (!skipped.isEmpty()) GTEST_SKIP() << skipped.join("; ").toStdString();
}

// A sync that fails is said as what it is: before the new text is in the
// file's place the old file stays; once it is (written in place, or moved
// into place and the folder's sync fails), the message says the file holds
// the new text, not confirmed on the disk.
TEST_F(ConfigDump, AFailedSyncSaysWhetherTheFileHoldsTheNewText) {
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\n");
  ListInverters({1});
  const QString folder = Home() + "/ConfigLog";
  const QString name = folder + "/Config_ID1.csv";
  const QString io = QString::fromLocal8Bit(std::strerror(EIO));
  const QString textIn = io + ": the file holds the new text, but the system could not confirm it is on the disk";
  struct Case {
    const char* what;
    bool inPlace;        // a folder that takes no new file
    bool folderSync;     // the folder's sync fails, else the file's
    QString said;
    bool newText;
  };
  const Case cases[] = {
      {"beside, the file's sync", false, false, io, false},
      {"beside, the folder's sync", false, true, textIn, true},
      {"in place, the file's sync", true, false, textIn, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("ConfigLog/Config_ID1.csv", "old\r\n");
    if (c.inPlace) ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    t.dialogs.messages.clear();
    {
      SaveFaults disk;
      (c.folderSync ? disk.folderSyncError : disk.fileSyncError) = EIO;
      AsOrdinaryUser user;
      EXPECT_EQ(Click("Image_SaveGridSet"), 0);
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(t.dialogs.messages, (QStringList{"Error - ID1", "Write Error - " + name + ": " + c.said}));
    EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), c.newText ? "Pac,1024,1500\r\n" : "old\r\n");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Config_ID1.csv"});
  }
}

// A save cut short by a kill leaves its hidden new file beside the dump; the
// next dump of that file removes it. It leaves alone what is not such a
// left-over: a live save of the same file in a second copy of the tool
// (which then puts its text in place), a user's hidden file of a like name,
// a FIFO or a link under a left-over's very name, and the left-over of
// another file.
TEST_F(ConfigDump, ADumpRemovesWhatKilledSavesOfItsFileLeftAndNothingElse) {
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\n");
  ListInverters({1});
  const QString folder = Home() + "/ConfigLog";
  const QString name = folder + "/Config_ID1.csv";
  Put("ConfigLog/Config_ID1.csv", "old\r\n");
  const auto newFiles = [&] {
    return QDir(folder).entryList({".Config_ID1.csv.*"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  };
  // A save of the same file in a second copy of the tool, holding until told.
  int go[2], ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t live = ::fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    FileSave save(name);
    const bool opened = save.Open() && save.Write("from the other copy\r\n");
    char c = opened ? 'o' : 'x';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
    n = ::read(go[0], &c, 1);
    ::_exit(opened && save.Commit() ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'o');
  const QStringList liveFile = newFiles();
  ASSERT_EQ(liveFile.size(), 1);
  // Then a save killed in the middle: its own start leaves the live one's
  // new file alone.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileSave save(name);
    if (save.Open() && save.Write(QByteArray(3000, 'x'))) ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save did not get as far as the kill";
  QStringList killed = newFiles();
  for (const QString& f : liveFile) killed.removeAll(f);
  ASSERT_EQ(killed.size(), 1) << newFiles().join(' ').toStdString();
  // A user's files of like names, and another file's left-over.
  Put("ConfigLog/.Config_ID1.csv.bak", "mine");
  Put("ConfigLog/.Config_ID1.csv.qorvane-1", "mine");
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/.Config_ID1.csv.qorvane-0000f1f0").constData(), 0644), 0);
  Put("elsewhere/mine.txt", "mine");
  ASSERT_TRUE(QFile::link(Home() + "/elsewhere/mine.txt", folder + "/.Config_ID1.csv.qorvane-000001ed"));
  const QString other = ".Config_ID2" + killed[0].mid(11);
  ASSERT_TRUE(QFile::copy(folder + '/' + killed[0], folder + '/' + other));

  EXPECT_EQ(Click("Image_SaveGridSet"), 0);
  EXPECT_EQ(t.dialogs.messages, QStringList{"Done"});
  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), "Pac,1024,1500\r\n");
  QStringList expected = QStringList{".Config_ID1.csv.bak", ".Config_ID1.csv.qorvane-000001ed",
                                     ".Config_ID1.csv.qorvane-0000f1f0", ".Config_ID1.csv.qorvane-1",
                                     "Config_ID1.csv", other} +
                         liveFile;
  expected.sort();
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);

  // The other copy's save goes through as it would have.
  c = 'g';
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Get("ConfigLog/Config_ID1.csv"), "from the other copy\r\n");
  EXPECT_EQ(Get("elsewhere/mine.txt"), "mine");
  for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

// A link that leads nowhere at the dump's name is refused with the reason:
// the dump would otherwise be made wherever the link points.
TEST_F(ConfigDump, ALinkThatLeadsNowhereIsRefused) {
  Put("profile/ConfigModel.csv", "Pac,1024,W\r\n");
  ListInverters({1, 2});
  const QString name = Home() + "/ConfigLog/Config_ID1.csv";
  const QString nowhere = Home() + "/elsewhere/Config_ID1.csv";
  ASSERT_TRUE(QDir().mkpath(Home() + "/ConfigLog"));
  ASSERT_TRUE(QDir().mkpath(Home() + "/elsewhere"));
  ASSERT_TRUE(QFile::link(nowhere, name));
  EXPECT_EQ(Click("Image_SaveGridSet"), 0);
  EXPECT_EQ(t.dialogs.messages, (QStringList{"Error - ID1", "Please Close Config File",
                                             "Cannot write \"" + name + "\": a link that leads nowhere (to " +
                                                 nowhere + ")"}));
  EXPECT_FALSE(QFileInfo::exists(nowhere));
  EXPECT_TRUE(QFileInfo(name).isSymLink());
  EXPECT_EQ(Get("ConfigLog/Config_ID2.csv"), "Pac,1024,1501\r\n");
}
