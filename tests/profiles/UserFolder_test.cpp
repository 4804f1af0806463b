// A user who may not write the program folder beside the executable (a build
// made by root, started by the desktop user; an installed copy) keeps the
// tool's files in a folder of their own, decided at start and named in the
// traffic log.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <memory>

#include "app/GroupPanel.h"
#include "app/LogViews.h"
#include "app/Startup.h"
#include "app/main.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "sim/SimIdProbe.h"
#include "sim/SimInverter.h"
#include "support/EnvVar.h"
#include "support/FakeDialogs.h"
#include "support/OrdinaryUser.h"
#include "support/QtPrinters.h"
#include "support/UserInput.h"
#include "support/Wait.h"
#include "tests/profiles/ProfileHome.h"

namespace {

// The program folder as the build leaves it: the starter files, readable by
// everybody; `mode` is given to every folder.
void MakeProgramFolder(const QString& folder, QFile::Permissions mode) {
  QDirIterator it(SourceHome(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString from = it.next();
    const QString to = folder + from.mid(SourceHome().size());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
    ASSERT_TRUE(QFile::setPermissions(to, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  }
  QDirIterator dirs(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (dirs.hasNext()) ASSERT_TRUE(QFile::setPermissions(dirs.next(), mode));
  ASSERT_TRUE(QFile::setPermissions(folder, mode));
}

constexpr QFile::Permissions kReadOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions kOpen = kReadOnly | QFile::WriteOwner;
// A root build's folders as the desktop user finds them: writable, but not
// by this user. The owner's bits hold for the owner; the group's write bit
// only keeps the folders from counting as read-only profiles.
constexpr QFile::Permissions kClosedToUser = kReadOnly | QFile::WriteGroup;

// A temporary folder whose folders are made removable again at the end.
class Scratch {
 public:
  ~Scratch() {
    QDirIterator it(dir_.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) QFile::setPermissions(it.next(), kOpen);
  }
  QString Path(const QString& relative) const { return dir_.path() + '/' + relative; }

 private:
  QTemporaryDir dir_;
};

class UserFolder : public ::testing::Test {
 protected:
  // Later tests of this program find the executable's folder chosen again.
  void TearDown() override { SettleProgramFolder(QCoreApplication::applicationDirPath()); }

  Scratch tmp;
  const QString exe = tmp.Path("opt/qorvane");
  const QString data = tmp.Path("data");
  EnvVar qorvaneHome{"QORVANE_HOME", QByteArray()};
  EnvVar xdg{"XDG_DATA_HOME", data.toLocal8Bit()};
};

// What the mouse hands a control, sent straight to it; `held` while it moves.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held = Qt::LeftButton) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

QString TrafficLog(TForm_Main& w) { return w.EventLog()->toPlainText(); }

}  // namespace

// The measured case: every close of a root build as the desktop user was
// refused ("Unable to write to ..."), and the scan's inverters and the
// arranged pages were lost.
TEST_F(UserFolder, KeepsThePreviousRunAndTheLayoutsAndReadsThemAtTheNextStart) {
  MakeProgramFolder(exe, kClosedToUser);
  const auto shipped = Files(exe);
  const QString own = data + "/qorvane";
  sim::SimInverter sim;
  sim::AddIdProbe(sim);
  sim.AddSlave(1);
  FakeDialogs dialogs;
  AsOrdinaryUser user;
  QPoint arranged;
  int speed = 0;
  {
    std::unique_ptr<TForm_Main> w(CreateMainWindow(exe));
    w->show();
    const QString log = TrafficLog(*w);
    EXPECT_TRUE(log.contains(QString("Program folder %1 cannot be written by this user: files are kept in %2")
                                 .arg(exe, own)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QString("Program folder %1 was empty: ").arg(own))) << log.toStdString();
    // The shipped profiles are offered from the user's copy.
    ASSERT_TRUE(input::Activate(w.get()));
    ASSERT_TRUE(input::ChooseInOpenList(w->Ctl<QComboBox>("Combo_SelectMode"), "SuperUser"));
    // The first page arranged: a panel dragged by its title.
    GroupPanel* version = w->Panel("Group_Version");
    const QPoint from = version->pos();
    Mouse(version->TitleLabel(), QEvent::MouseButtonPress, {30, 10});
    Mouse(version->TitleLabel(), QEvent::MouseMove, {130, 60});
    Mouse(version->TitleLabel(), QEvent::MouseButtonRelease, {130, 60}, Qt::NoButton);
    arranged = from + QPoint(100, 50);
    ASSERT_EQ(version->pos(), arranged);
    // A scan finds the one inverter: the adapter's port picked from the port
    // box's open list, the ID range narrowed by typing, Open, then Scan ID;
    // Close once the inverter is in the list.
    EnvVar ports("QORVANE_EXTRA_PORTS", sim.PortPath().toLocal8Bit());
    ASSERT_TRUE(input::ChooseInOpenList(w->Ctl<QComboBox>("Combo_COM"), sim.PortPath()));
    for (const char* name : {"Edit_StartID", "Edit_EndID"}) {
      auto* edit = w->Ctl<QLineEdit>(name);
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit, "1");
    }
    bool scanClicked = false;
    waits::Until(
        w.get(), "the scan to find inverter 1",
        [&] {
          if (!scanClicked) {
            scanClicked = true;
            QTest::mouseClick(w->Ctl<QPushButton>("Btn_ScanID"), Qt::LeftButton);
            return false;
          }
          if (w->InverterList.Count < 1 || w->Link.CmdCode != 0) return false;
          QTest::mouseClick(w->Ctl<QPushButton>("ClosePort"), Qt::LeftButton);
          return true;
        },
        [&] { w->ClosePortClick(); });
    QTest::mouseClick(w->Ctl<QPushButton>("OpenPort"), Qt::LeftButton);
    EXPECT_FALSE(w->LinkOpen);
    ASSERT_EQ(w->InverterList.Count, 1);
    speed = w->InverterList.BaudIndex[0];
    ASSERT_GE(speed, 1);
    w->close();
  }
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
  EXPECT_EQ(IniFile(own + "/profile/PreviousSet.KXL").ReadString("InvExist", "ID1"), QString::number(speed));
  EXPECT_EQ(IniFile(own + "/SuperUser/MonitorSet0.KXL").ReadString("Version", "Left"), QString::number(arranged.x()));
  EXPECT_EQ(Files(exe), shipped);

  {
    std::unique_ptr<TForm_Main> w(CreateMainWindow(exe));
    w->show();
    const QString log = TrafficLog(*w);
    EXPECT_TRUE(log.contains(QString("files are kept in %1").arg(own))) << log.toStdString();
    EXPECT_FALSE(log.contains("was empty")) << log.toStdString();
    ASSERT_EQ(w->InverterList.Count, 1);
    EXPECT_EQ(w->InverterList.Ids[0], 1);
    EXPECT_EQ(w->InverterList.BaudIndex[0], speed);
    ASSERT_EQ(w->TreeRoot->childCount(), 1);
    EXPECT_EQ(w->TreeRoot->child(0)->text(0), "ID:001");
    ASSERT_TRUE(input::Activate(w.get()));
    ASSERT_TRUE(input::ChooseInOpenList(w->Ctl<QComboBox>("Combo_SelectMode"), "SuperUser"));
    EXPECT_EQ(w->Panel("Group_Version")->pos(), arranged);
    w->close();
  }
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
}

// Which folder a start chooses, and what it says, for the program folder's
// and the user's folders in the states a user may find them.
TEST_F(UserFolder, IsChosenOnceAtStartAndTheChoiceIsSaid) {
  struct Case {
    const char* what;
    QFile::Permissions programFolder;
    QFile::Permissions profileFolder;   // profile/ in it
    const char* xdgDataHome;            // relative to tmp; nullptr: unset
    const char* qorvaneHome;            // relative to tmp; nullptr: unset
    enum { Beside, Own, Home, Neither } chosen;
  };
  const QFile::Permissions kUnreadable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
  const Case cases[] = {
      {"the user may write it", kOpen, kOpen, "data", nullptr, Case::Beside},
      {"read-only", kReadOnly, kReadOnly, "data", nullptr, Case::Own},
      {"writable, but not its profile folder", kOpen, kReadOnly, "data", nullptr, Case::Own},
      {"not even listable", kUnreadable, kOpen, "data", nullptr, Case::Own},
      {"read-only, a relative XDG_DATA_HOME is passed over", kReadOnly, kReadOnly, "rel", nullptr, Case::Home},
      {"read-only, XDG_DATA_HOME unset", kReadOnly, kReadOnly, nullptr, nullptr, Case::Home},
      {"read-only, XDG_DATA_HOME a read-only folder", kReadOnly, kReadOnly, "locked", nullptr, Case::Neither},
      {"read-only, XDG_DATA_HOME a plain file", kReadOnly, kReadOnly, "file", nullptr, Case::Neither},
      {"read-only, QORVANE_HOME set", kReadOnly, kReadOnly, "data", "mine", Case::Beside},
  };
  QDir().mkpath(tmp.Path("locked"));
  ASSERT_TRUE(QFile::setPermissions(tmp.Path("locked"), kReadOnly));
  QFile(tmp.Path("file")).open(QIODevice::WriteOnly);
  EnvVar homeFolder("HOME", tmp.Path("home").toLocal8Bit());
  const QString ownInHome = tmp.Path("home/.local/share/qorvane");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder = tmp.Path(QString("opt%1").arg(n++));
    QDir().mkpath(folder + "/profile");
    ASSERT_TRUE(QFile::setPermissions(folder + "/profile", c.profileFolder));
    ASSERT_TRUE(QFile::setPermissions(folder, c.programFolder));
    xdg.Set(c.xdgDataHome ? (QString(c.xdgDataHome) == "rel" ? QByteArray("rel/data")
                                                             : tmp.Path(c.xdgDataHome).toLocal8Bit())
                          : QByteArray());
    qorvaneHome.Set(c.qorvaneHome ? tmp.Path(c.qorvaneHome).toLocal8Bit() : QByteArray());
    const QString ownHere = c.xdgDataHome && QString(c.xdgDataHome) != "rel"
                                ? tmp.Path(QString(c.xdgDataHome) + "/qorvane")
                                : ownInHome;
    QString line;
    {
      AsOrdinaryUser user;
      line = SettleProgramFolder(folder + "/").line;
    }
    const QString refused = QString("Program folder %1 cannot be written by this user").arg(folder);
    switch (c.chosen) {
      case Case::Beside:
        EXPECT_EQ(line, QString());
        EXPECT_EQ(ProgramFolder(), c.qorvaneHome ? tmp.Path(c.qorvaneHome) : folder);
        EXPECT_EQ(ProgramFolderBesideExecutable(), !c.qorvaneHome);
        break;
      case Case::Own:
      case Case::Home:
        EXPECT_EQ(line, refused + ": files are kept in " + ownHere);
        EXPECT_EQ(ProgramFolder(), ownHere);
        EXPECT_FALSE(ProgramFolderBesideExecutable());
        // Made for the user alone.
        EXPECT_EQ(QFileInfo(ownHere).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther |
                                                       QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup),
                  QFile::Permissions());
        break;
      case Case::Neither:
        EXPECT_EQ(line, refused + ", nor can the user's data folder " + ownHere +
                            ": nothing the tool saves is kept. Set XDG_DATA_HOME or QORVANE_HOME to a folder of "
                            "the user's.");
        EXPECT_EQ(ProgramFolder(), folder);
        EXPECT_TRUE(ProgramFolderBesideExecutable());
        break;
    }
    // Decided once: what changes later does not move the files.
    if (c.chosen == Case::Own) {
      ASSERT_TRUE(QFile::setPermissions(folder, kOpen));
      EXPECT_EQ(ProgramFolder(), ownHere);
    }
  }
}

// Without HOME the home folder comes from the user database.
TEST_F(UserFolder, WithoutHomeTheUsersOwnHomeFolderIsUsed) {
  EnvVar noHome("HOME", QByteArray());
  xdg.Set(QByteArray());
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(UserDataFolder(), QDir::cleanPath(QFile::decodeName(pw->pw_dir) + "/.local/share/qorvane"));
  xdg.Set("/somewhere/");
  EXPECT_EQ(UserDataFolder(), "/somewhere/qorvane");
}

// A folder whose name is not UTF-8 text (café in Latin-1) cannot be told to
// Qt, which took it for another (caf\xef\xbf\xbd), made that one and filled
// it. QORVANE_HOME naming one is refused in a box that names it, and the
// files go where they go without it; a user's data folder of such a name
// keeps nothing and says so. Nothing is made under either name.
TEST_F(UserFolder, AFolderNameThatIsNotUtf8IsRefusedAndNamed) {
  const QByteArray root = QFile::encodeName(tmp.Path(""));
  const QString rootText = tmp.Path("");
  enum Kept { Beside, Own, Nothing };
  struct Case {
    const char* what;
    QFile::Permissions programFolder;
    Kept kept;
  };
  const Case cases[] = {
      {"the executable's folder serves", kOpen, Beside},
      {"the user's data folder serves", kClosedToUser, Own},
      {"the user's data folder is not UTF-8 either", kClosedToUser, Nothing},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString program = tmp.Path(QString("opt%1").arg(n++));
    MakeProgramFolder(program, c.programFolder);
    qorvaneHome.Set(root + "caf\xe9/home");
    if (c.kept == Nothing) xdg.Set(root + "donn\xe9" "es");
    const QString refused = QString("Program folder %1 cannot be written by this user").arg(program);
    const QString own = data + "/qorvane";
    const QString where =
        c.kept == Beside ? "Files are kept in " + program
        : c.kept == Own  ? refused + ": files are kept in " + own
                         : refused + ", and the name of the user's data folder " + rootText +
                              "donn\\xE9es/qorvane is not UTF-8 text: nothing the tool saves is kept. Set "
                              "XDG_DATA_HOME or QORVANE_HOME to a folder of the user's.";
    const QString said = "QORVANE_HOME names the folder " + rootText +
                         "caf\\xE9/home, whose name is not UTF-8 text: the tool cannot use it. " + where;
    FakeDialogs dialogs;
    {
      AsOrdinaryUser user;
      std::unique_ptr<TForm_Main> w(CreateMainWindow(program));
      w->show();
      EXPECT_EQ(dialogs.messages, QStringList{said});
      EXPECT_TRUE(TrafficLog(*w).contains(said)) << TrafficLog(*w).toStdString();
      EXPECT_EQ(ProgramFolder(), c.kept == Own ? own : program);
      w->close();
    }
    struct stat st {};
    for (const QByteArray& name :
         {root + "caf\xe9", root + "caf\xef\xbf\xbd", root + "donn\xe9" "es", root + "donn\xef\xbf\xbd" "es"})
      EXPECT_NE(::lstat(name.constData(), &st), 0) << name.toStdString();
    xdg.Set(data.toLocal8Bit());
  }
}
