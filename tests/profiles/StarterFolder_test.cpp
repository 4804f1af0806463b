// The starter program folder: what an empty QORVANE_HOME gets at start, what
// the build copies, and a technician's first run on it: every shipped
// profile and page, with the link open on the simulated inverter.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "app/GroupPanel.h"
#include "app/LogViews.h"
#include "app/PageTabs.h"
#include "app/Startup.h"
#include "app/main.h"
#include "platform/IniFile.h"
#include "platform/ValueLabel.h"
#include "profiles/Designmode.h"
#include "profiles/StarterFolder.h"
#include "sim/SimIdProbe.h"
#include "sim/SimInverter.h"
#include "support/FakeDialogs.h"
#include "support/PanelGeometry.h"
#include "support/OrdinaryUser.h"
#include "support/QtPrinters.h"
#include "support/SaveFaults.h"
#include "support/UserInput.h"
#include "support/Wait.h"
#include "tests/profiles/ProfileHome.h"

namespace {

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

// QORVANE_HOME for one test; the previous value comes back afterwards.
class HomeVariable {
 public:
  explicit HomeVariable(const QByteArray& value) : old_(qgetenv("QORVANE_HOME")) {
    if (value.isNull()) qunsetenv("QORVANE_HOME");
    else qputenv("QORVANE_HOME", value);
  }
  ~HomeVariable() {
    if (old_.isNull()) qunsetenv("QORVANE_HOME");
    else qputenv("QORVANE_HOME", old_);
  }

 private:
  QByteArray old_;
};

// The starter file the fill takes first (the order of the program's resources).
QString FirstStarterFile() {
  QDirIterator it(":/home", QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext() ? it.next().mid(7) : QString();
}

const QStringList kLayoutFiles = [] {
  QStringList files;
  for (const char* folder : {"SuperUser/", "SuperUser/Init/", "Service/"})
    for (int n = 0; n <= 6; ++n) files << QString("%1MonitorSet%2.KXL").arg(folder).arg(n);
  return files;
}();

}  // namespace

TEST(StarterFolder, TheSourceTreeHoldsEveryProfileAndLayoutTheProgramLooksFor) {
  const auto files = Files(SourceHome());
  QStringList expected = kLayoutFiles;
  expected << "profile/PreviousSet.KXL"
           << "profile/ConfigModel.csv"
           << "SuperUser/MonitorSet.KXL"
           << "SuperUser-Init/MonitorSet.KXL"
           << "Service/MonitorSet.KXL";
  expected.sort();
  QStringList found;
  for (const auto& [name, bytes] : files) found << name;
  EXPECT_EQ(found, expected);
  // Written the Windows way: CR LF line ends, plain ASCII.
  for (const auto& [name, bytes] : files) {
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n")) << name.toStdString();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0 && c < 0x7F; }))
        << name.toStdString();
  }
}

// Every starter file missing from the folder is written, as the build does
// for the executable's folder; a file that is there is the user's and stays
// as it is, and what is not a starter file is left alone.
TEST(StarterFolder, EveryMissingStarterFileIsWrittenAndNoneReplaced) {
  QTemporaryDir tmp;
  const auto starter = Files(SourceHome());
  struct Case {
    const char* what;
    const char* sub;        // folder under tmp named by QORVANE_HOME
    const char* userFile;   // a file already there, nullptr for none
  };
  const Case cases[] = {
      {"empty folder", "empty", nullptr},
      {"missing folder", "not/yet/made", nullptr},
      {"a user's folder", "used", "DataLog/2026.01.02_001.csv"},
      {"only a hidden file", "hidden", ".keep"},
      {"a layout the user changed", "changed", "SuperUser/MonitorSet0.KXL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString home = tmp.path() + '/' + c.sub;
    if (c.userFile) WriteFile(home + '/' + c.userFile, "mine");
    else if (QString(c.sub) == "empty") QDir().mkpath(home);
    HomeVariable var(home.toLocal8Bit());
    const StarterFill fill = FillProgramFolder();
    EXPECT_EQ(fill.failure, QString());
    auto expected = starter;
    if (c.userFile) {
      expected[c.userFile] = "mine";
      EXPECT_EQ(fill.line, QString("Program folder %1: %2 missing starter files written")
                               .arg(home)
                               .arg(starter.size() - starter.count(c.userFile)));
    } else {
      EXPECT_EQ(fill.line,
                QString("Program folder %1 was empty: %2 starter files written (profiles SuperUser and Service)")
                    .arg(home)
                    .arg(starter.size()));
    }
    EXPECT_EQ(Files(home), expected);
    // The copies are the user's to change (resources are read-only).
    EXPECT_TRUE(QFileInfo(home + "/SuperUser/MonitorSet1.KXL").isWritable());
    // A second start finds nothing missing and says nothing.
    const StarterFill again = FillProgramFolder();
    EXPECT_EQ(again.line, QString());
    EXPECT_EQ(again.failure, QString());
    EXPECT_EQ(Files(home), expected);
  }
  // Without QORVANE_HOME the program folder is the executable's: the build fills it.
  HomeVariable unset{QByteArray()};
  EXPECT_EQ(FillProgramFolder().line, QString());
}

TEST(StarterFolder, AFolderThatCannotBeMadeIsReportedNotPassedOverInSilence) {
  QTemporaryDir tmp;
  // Below a plain file no folder can be made, not even by root.
  WriteFile(tmp.path() + "/file", "x");
  const QString home = tmp.path() + "/file/home";
  HomeVariable var(home.toLocal8Bit());
  const StarterFill fill = FillProgramFolder();
  EXPECT_EQ(fill.line, QString());
  const auto starter = Files(SourceHome());
  EXPECT_EQ(fill.failure, QString("Cannot write starter file \"%1/%2\": %3. %4 of %4 starter files are missing from "
                                  "%1; they are tried again at the next start.")
                              .arg(home, FirstStarterFile(), QString::fromLocal8Bit(std::strerror(ENOTDIR)))
                              .arg(starter.size()));
}

// ---- A first fill cut short ---------------------------------------------------

namespace {

// Hidden files under a folder: what a save cut short would leave.
QStringList HiddenFiles(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext())
    if (const QString path = it.next(); QFileInfo(path).fileName().startsWith('.')) out << path;
  return out;
}

// Inverter 1 on the simulated bus, its port listed first among the ports.
class InverterOnPort : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::AddIdProbe(sim);
    sim.AddSlave(1);
    qputenv("QORVANE_EXTRA_PORTS", sim.PortPath().toUtf8());
  }
  void TearDown() override { qunsetenv("QORVANE_EXTRA_PORTS"); }

  sim::SimInverter sim;
};

// The starter files cut short: a start of the program, a scan through the
// window, and the starts after.
class CutShortFill : public InverterOnPort {
 protected:

  // One start of the program, shown and closed again; `during` runs on the
  // shown window.
  void Start(const std::function<void(TForm_Main&)>& during = {}) {
    std::unique_ptr<TForm_Main> w(CreateMainWindow());
    w->show();
    log = w->EventLog()->toPlainText();
    if (during) during(*w);
    w->close();
  }

  // The Service profile and the adapter's port picked from their boxes' open
  // lists, the ID range typed, Open and Scan ID clicked, Close once the
  // inverter is listed.
  void Scan(TForm_Main& w) {
    ASSERT_TRUE(input::Activate(&w));
    ASSERT_TRUE(input::ChooseInOpenList(w.Ctl<QComboBox>("Combo_SelectMode"), "Service"));
    ASSERT_TRUE(input::ChooseInOpenList(w.Ctl<QComboBox>("Combo_COM"), sim.PortPath()));
    for (const char* name : {"Edit_StartID", "Edit_EndID"}) {
      auto* edit = w.Ctl<QLineEdit>(name);
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit, "1");
    }
    bool scanClicked = false;
    waits::Until(
        &w, "the scan to find inverter 1",
        [&] {
          if (!scanClicked) {
            scanClicked = true;
            QTest::mouseClick(w.Ctl<QPushButton>("Btn_ScanID"), Qt::LeftButton);
            return false;
          }
          if (w.InverterList.Count < 1 || w.Link.CmdCode != 0) return false;
          QTest::mouseClick(w.Ctl<QPushButton>("ClosePort"), Qt::LeftButton);
          return true;
        },
        [&] { w.ClosePortClick(); });
    QTest::mouseClick(w.Ctl<QPushButton>("OpenPort"), Qt::LeftButton);
    EXPECT_FALSE(w.LinkOpen);
    ASSERT_EQ(w.InverterList.Count, 1);
  }

  QTemporaryDir tmp;
  QString home = tmp.path() + "/home";
  HomeVariable var{home.toLocal8Bit()};
  FakeDialogs dialogs;
  QString log;  // the traffic log of the last start
};

}  // namespace

// The measured case: a first start on a nearly full disk (or under a size
// limit) left part of the starter files, and every later start with room
// added nothing: no profile, and no previous-run file, so the inverters of
// every scan were forgotten. Now the first start says which file could not
// be written and why, the next start with room finishes the folder, and the
// scan made then is remembered at the start after.
TEST_F(CutShortFill, IsFinishedAtTheNextStartAndTheScanIsThenRemembered) {
  const auto starter = Files(SourceHome());
  struct Case {
    const char* what;
    const char* reason;
    std::function<void()> firstStart;
  };
  const Case cases[] = {
      {"a full disk", "No space left on device",
       [this] {
         SaveFaults disk;
         disk.room = 20000;
         Start();
       }},
      {"a size limit", "File too large",
       [this] {
         rlimit saved{};
         ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
         const auto previous = std::signal(SIGXFSZ, SIG_IGN);
         rlimit small = saved;
         small.rlim_cur = 2200;
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
         Start();
         ::setrlimit(RLIMIT_FSIZE, &saved);
         std::signal(SIGXFSZ, previous);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(home).removeRecursively();
    dialogs.messages.clear();
    c.firstStart();
    ASSERT_EQ(dialogs.messages.size(), 1);
    const QString box = dialogs.messages[0];
    const QRegularExpression said(QString("^Cannot write starter file \"%1/[^\"]+\": %2\\. (\\d+) of %3 starter "
                                          "files are missing from %1; they are tried again at the next start\\.$")
                                      .arg(QRegularExpression::escape(home), c.reason)
                                      .arg(starter.size()));
    const QRegularExpressionMatch match = said.match(box);
    ASSERT_TRUE(match.hasMatch()) << box.toStdString();
    EXPECT_EQ(starter.size() - Files(home).size(), match.captured(1).toULongLong());
    EXPECT_GT(Files(home).size(), 0u);
    EXPECT_LT(Files(home).size(), starter.size());
    EXPECT_TRUE(log.contains(box)) << log.toStdString();

    // With room again: the folder whole, nothing said but what was written.
    dialogs.messages.clear();
    Start([this](TForm_Main& w) { Scan(w); });
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
    EXPECT_TRUE(log.contains(QString("Program folder %1: ").arg(home) + match.captured(1) +
                             " missing starter files written"))
        << log.toStdString();
    auto expected = starter;
    expected.erase("profile/PreviousSet.KXL");
    auto found = Files(home);
    EXPECT_GE(IniFile(home + "/profile/PreviousSet.KXL").ReadString("InvExist", "ID1").toInt(), 1);
    found.erase("profile/PreviousSet.KXL");
    EXPECT_EQ(found, expected);
    EXPECT_EQ(HiddenFiles(home), QStringList());

    // The start after: the scan's inverter is in the tree without a scan.
    Start([](TForm_Main& w) {
      ASSERT_EQ(w.InverterList.Count, 1);
      EXPECT_EQ(w.InverterList.Ids[0], 1);
      ASSERT_EQ(w.TreeRoot->childCount(), 1);
      EXPECT_EQ(w.TreeRoot->child(0)->text(0), "ID:001");
    });
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
  }
}

// The fill's neighbours: a kill in the middle of it, a folder this user may
// not write, a link that leads nowhere and a FIFO at a starter file's name.
// The first start says which file and why (the kill, nothing: the process is
// gone); every other file is written; once the fault is gone, the next start
// makes the folder whole and removes what the killed save left.
TEST_F(CutShortFill, EachNeighbourIsSaidAndTheFolderMadeWholeOnceItIsGone) {
  const auto starter = Files(SourceHome());
  const QString previous = home + "/profile/PreviousSet.KXL";
  const QString nowhere = tmp.path() + "/elsewhere/PreviousSet.KXL";
  struct Case {
    const char* what;
    std::function<void()> make;     // the fault, before the first start
    const char* said;               // the box's reason, nullptr: no box (killed)
    int missing;                    // starter files missing after the first start
    std::function<void()> mend;     // the fault gone
  };
  const Case cases[] = {
      {"a kill at the sixth file", [] {}, nullptr, int(starter.size()) - 5, [] {}},
      {"a profile folder this user may not write",
       [&] {
         ASSERT_TRUE(QDir().mkpath(home + "/profile"));
         ASSERT_TRUE(QFile::setPermissions(home + "/profile", QFile::ReadOwner | QFile::ExeOwner));
       },
       "Permission denied", 2,
       [&] {
         QFile::setPermissions(home + "/profile", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
       }},
      {"a link that leads nowhere",
       [&] {
         ASSERT_TRUE(QDir().mkpath(home + "/profile"));
         ASSERT_TRUE(QFile::link(nowhere, previous));
       },
       "a link that leads nowhere (to ", 1, [&] { QFile::remove(previous); }},
      {"a FIFO",
       [&] {
         ASSERT_TRUE(QDir().mkpath(home + "/profile"));
         ASSERT_EQ(::mkfifo(QFile::encodeName(previous).constData(), 0644), 0);
       },
       "not a regular file (a FIFO)", 1, [&] { QFile::remove(previous); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(home).removeRecursively();
    dialogs.messages.clear();
    ASSERT_NO_FATAL_FAILURE(c.make());
    if (!c.said) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        SaveFaults kill;
        kill.killAtWrite = 6;
        delete CreateMainWindow();
        ::_exit(1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the fill did not get as far as the kill";
      EXPECT_EQ(HiddenFiles(home).size(), 1u) << "the killed save's new file";
    } else {
      AsOrdinaryUser user;
      Start();
      // (A FIFO at the previous-run file is also said by its reading and
      // its writing at close.)
      ASSERT_EQ(dialogs.messages.filter("Cannot write starter file").size(), 1)
          << dialogs.messages.join(" | ").toStdString();
      const QString box = dialogs.messages[0];
      EXPECT_TRUE(box.startsWith(QString("Cannot write starter file \"%1/profile/").arg(home))) << box.toStdString();
      EXPECT_TRUE(box.contains(QString("\": ") + c.said)) << box.toStdString();
      EXPECT_TRUE(box.endsWith(QString(". %1 of %2 starter files are missing from %3; they are tried again at the "
                                       "next start.")
                                   .arg(c.missing)
                                   .arg(starter.size())
                                   .arg(home)))
          << box.toStdString();
    }
    EXPECT_EQ(Files(home).size() - HiddenFiles(home).size(), starter.size() - size_t(c.missing));
    EXPECT_FALSE(QFileInfo::exists(nowhere)) << "written through the link";

    c.mend();
    dialogs.messages.clear();
    Start();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
    EXPECT_EQ(Files(home), starter);
    EXPECT_EQ(HiddenFiles(home), QStringList());
    EXPECT_FALSE(QFileInfo::exists(nowhere));
  }
}

// The measured case: with the folder's syncs failing, the first fill wrote
// every starter file and said nothing, though none was confirmed on the
// disk. Now the start says so, in a box and in the traffic log.
TEST_F(CutShortFill, AFolderSyncThatFailsIsSaid) {
  const auto starter = Files(SourceHome());
  {
    SaveFaults disk;
    disk.folderSyncError = EIO;
    const std::unique_ptr<TForm_Main> w(CreateMainWindow());
    log = w->EventLog()->toPlainText();
  }
  EXPECT_EQ(Files(home), starter);
  const QString said = QString("Starter file \"%1/%2\": %3: the file holds the new text, but the system could not "
                               "confirm it is on the disk. %4 of the %4 starter files written are not confirmed on "
                               "the disk.")
                           .arg(home, FirstStarterFile(), QString::fromLocal8Bit(std::strerror(EIO)))
                           .arg(starter.size());
  EXPECT_EQ(dialogs.messages, QStringList{said});
  EXPECT_TRUE(log.contains(said)) << log.toStdString();
  EXPECT_TRUE(log.contains(QString("Program folder %1 was empty: %2 starter files written").arg(home).arg(starter.size())))
      << log.toStdString();
}

// A file put at a starter file's name while the fill saves it (by the user,
// or by another copy of the tool filling the same folder) is the user's: it
// keeps the name, and nothing is said of it.
TEST(StarterFolder, AFilePutAtAStarterFilesNameDuringTheFillIsKept) {
  QTemporaryDir tmp;
  const QString home = tmp.path() + "/home";
  HomeVariable var(home.toLocal8Bit());
  const QString first = home + '/' + FirstStarterFile();
  StarterFill fill;
  {
    SaveFaults fs;
    fs.onFileSync = [&] {
      if (!QFileInfo::exists(first)) WriteFile(first, "mine");
    };
    fill = FillProgramFolder();
  }
  auto expected = Files(SourceHome());
  expected[FirstStarterFile()] = "mine";
  EXPECT_EQ(Files(home), expected);
  EXPECT_EQ(fill.failure, QString());
  EXPECT_EQ(fill.line, QString("Program folder %1 was empty: %2 starter files written (profiles SuperUser and Service)")
                           .arg(home)
                           .arg(expected.size() - 1));
  EXPECT_EQ(HiddenFiles(home), QStringList());
}

TEST(StarterFolder, TheBuildCopiesOnlyMissingFilesAndKeepsTheUsersOwn) {
  const QString cmake = QStandardPaths::findExecutable("cmake");
  if (cmake.isEmpty()) GTEST_SKIP() << "no cmake on PATH";
  QTemporaryDir to;
  // A layout the user saved, and a profile file of the user's own.
  WriteFile(to.path() + "/SuperUser/MonitorSet0.KXL", "[Version]\r\nHeight=40\r\n");
  WriteFile(to.path() + "/Mine/MonitorSet.KXL", "[Write]\r\nPermission=1\r\n");
  QProcess p;
  p.start(cmake, {"-DFROM=" + SourceHome(), "-DTO=" + to.path(), "-P",
                  QString(QORVANE_TEST_DATA) + "/../../resources/CopyHome.cmake"});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

  auto expected = Files(SourceHome());
  expected["SuperUser/MonitorSet0.KXL"] = "[Version]\r\nHeight=40\r\n";
  expected["Mine/MonitorSet.KXL"] = "[Write]\r\nPermission=1\r\n";
  EXPECT_EQ(Files(to.path()), expected);
}

TEST(StarterFolder, EveryLayoutIsWhatTheProgramWouldWriteItself) {
  // Loaded onto a page and saved back in place, a layout file stays as it
  // is, byte for byte: every section is there, in the program's own form.
  FakeDialogs dialogs;
  QTemporaryDir tmp;
  TForm_Main w;
  for (const QString& name : kLayoutFiles) {
    SCOPED_TRACE(name.toStdString());
    const QString path = tmp.path() + '/' + name;
    const QByteArray shipped = ReadFile(SourceHome() + '/' + name);
    WriteFile(path, shipped);
    w.SettingFilePath = path;
    w.ShowPageLayout();
    ASSERT_EQ(SavePageLayout(w, path, w.ScrollPage(0)), kFileDone);
    EXPECT_EQ(ReadFile(path), shipped);
  }
  // The same for the settings files and the previous-run file.
  for (const QString& name : {QString("SuperUser/MonitorSet.KXL"), QString("Service/MonitorSet.KXL")}) {
    SCOPED_TRACE(name.toStdString());
    const QString path = tmp.path() + '/' + name;
    const QByteArray shipped = ReadFile(SourceHome() + '/' + name);
    WriteFile(path, shipped);
    ASSERT_EQ(LoadMonitorSettings(w, path), kFileDone);
    ASSERT_EQ(SaveMonitorSettings(w, path, true), kFileDone);
    EXPECT_EQ(ReadFile(path), shipped);
  }
  const QString previous = tmp.path() + "/profile/PreviousSet.KXL";
  const QByteArray shipped = ReadFile(SourceHome() + "/profile/PreviousSet.KXL");
  WriteFile(previous, shipped);
  ASSERT_EQ(LoadPreviousSet(w, previous), kFileDone);
  ASSERT_EQ(SavePreviousSet(w, previous), kFileDone);
  EXPECT_EQ(ReadFile(previous), shipped);
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
}

// ---- The first run ----------------------------------------------------------

namespace {

// The window as designed: its client area.
constexpr QSize kDesignSize(1106, 747);
// What a value label holds until a poll item writes it.
const QString kNotYetRead = QStringLiteral("--");
constexpr QRgb kUnpainted = 0xFF010203u;

// The panels a layout file opens: section's panel -> (Left, Top).
std::map<QString, QPoint> OpenedPanels(const QString& path) {
  std::map<QString, QPoint> out;
  const IniFile ini(path);
  for (const GroupPanelDecl& d : GroupPanelTable()) {
    if (!d.section) continue;
    const QString s = QString::fromLatin1(d.section);
    if (DecodePanelHeight(ini.ReadString(s, "Height", "").toLongLong(), s) != d.tag) continue;
    out[QString::fromLatin1(d.name)] = {ini.ReadString(s, "Left").toInt(), ini.ReadString(s, "Top").toInt()};
  }
  return out;
}

class FirstRun : public InverterOnPort {
 protected:

  QComboBox* Profiles() { return w->Ctl<QComboBox>("Combo_SelectMode"); }
  QTabWidget* Pages() { return w->Ctl<QTabWidget>("PageControl"); }

  // As the user picks an entry of the profile box.
  void Pick(const QString& profile) {
    const int i = Profiles()->findText(profile);
    ASSERT_GE(i, 0) << profile.toStdString();
    Profiles()->setCurrentIndex(i);
    emit Profiles()->activated(i);
  }
  // As the user clicks a tab, counted over the visible tabs.
  void ClickTab(int visibleIndex) { Pages()->setCurrentIndex(QtTabIndex(Pages(), visibleIndex)); }

  QList<GroupPanel*> ShownPanels(const QScrollArea* page) {
    QList<GroupPanel*> out;
    for (const GroupPanelDecl& d : GroupPanelTable()) {
      GroupPanel* p = w->Panel(QString::fromLatin1(d.name));
      if (p && !p->isHidden() && p->parentWidget() == page->widget()) out << p;
    }
    return out;
  }

  // The page on screen shows exactly the panels its layout file opens, where
  // the file puts them, inside the page's width at the design size, apart
  // from each other, every caption whole. Then its value labels are marked
  // unread, for the poll to fill.
  void CheckPage(const QString& layoutFile) {
    SCOPED_TRACE(layoutFile.toStdString());
    const int tab = VisibleTabIndex(Pages(), Pages()->currentIndex());
    QScrollArea* page = w->ScrollPage(tab);
    ASSERT_NE(page, nullptr) << "tab " << tab;
    const auto expected = OpenedPanels(home.path() + '/' + layoutFile);
    ASSERT_FALSE(expected.empty());
    const QList<GroupPanel*> shown = ShownPanels(page);
    QStringList names;
    for (GroupPanel* p : shown) names << p->objectName();
    QStringList expectedNames;
    for (const auto& [name, at] : expected) expectedNames << name;
    names.sort();
    EXPECT_EQ(names, expectedNames);

    const int pageWidth = page->viewport()->width();
    for (GroupPanel* p : shown) {
      const std::string name = p->objectName().toStdString();
      const QRect r = p->geometry();
      if (expected.count(p->objectName())) EXPECT_EQ(r.topLeft(), expected.at(p->objectName())) << name;
      EXPECT_EQ(r.height(), p->Tag()) << name;
      EXPECT_GE(r.left(), 0) << name;
      EXPECT_GE(r.top(), 0) << name;
      EXPECT_LE(r.right() + 1, pageWidth) << name << " reaches past the page's right edge";
      for (GroupPanel* q : shown)
        if (p != q && p->objectName() < q->objectName())
          EXPECT_FALSE(r.intersects(q->geometry())) << name << " overlaps " << q->objectName().toStdString();

      QList<panelgeo::Placed> controls = panelgeo::ShownControls(*w, p);
      controls.push_back({p->TitleLabel(), p->TitleLabel()->geometry()});
      for (const panelgeo::Placed& c : controls) {
        QString text;
        int needed = 0;
        const int room = panelgeo::RoomFor(c.w, text, needed);
        if (!text.isEmpty())
          EXPECT_LE(needed, room) << name << ": " << c.w->objectName().toStdString() << " \"" << text.toStdString()
                                  << "\"";
      }
      const bool showsValues = HasValueLabels(p);
      showsValues_[p] = showsValues;
      // The text alone: the monitoring views write texts into labels that are blue by design.
      for (ValueLabel* l : p->findChildren<ValueLabel*>()) l->setText(kNotYetRead);
      // A panel that shows what it reads by colours or radio buttons starts
      // with its labels in a colour no view paints and no button chosen.
      if (!showsValues) {
        for (ValueLabel* l : p->findChildren<ValueLabel*>()) l->setFontColor(kUnpainted);
        for (QRadioButton* r : p->findChildren<QRadioButton*>()) {
          const bool exclusive = r->autoExclusive();
          r->setAutoExclusive(false);
          r->setChecked(false);
          r->setAutoExclusive(exclusive);
        }
      }
    }
    pageUnderPoll = shown;
  }

  static bool HasValueLabels(GroupPanel* p) {
    for (ValueLabel* l : p->findChildren<ValueLabel*>())
      if (l->isVisibleTo(p) && l->fontColor() == clBlue) return true;
    return false;
  }

  // The panels of the page last checked that the poll has not filled yet:
  // each needs a shown value label read back from the inverter, or, without
  // value labels, a radio button chosen by what was read.
  QStringList Unread() {
    QStringList out;
    for (GroupPanel* p : pageUnderPoll) {
      bool read = false;
      for (ValueLabel* l : p->findChildren<ValueLabel*>())
        if (l->isVisibleTo(p) && l->text() != kNotYetRead && l->fontColor() == clBlue) read = true;
      if (!showsValues_[p]) {
        for (ValueLabel* l : p->findChildren<ValueLabel*>())
          if (l->isVisibleTo(p) && l->fontColor() != kUnpainted) read = true;
        for (QRadioButton* r : p->findChildren<QRadioButton*>())
          if (r->isVisibleTo(p) && r->isChecked()) read = true;
      }
      if (!read) out << p->objectName();
    }
    return out;
  }

  // One step of the run: returns true when done, false to be asked again.
  struct Step {
    std::string what;
    std::function<bool()> run;
  };
  // Runs the steps one after the other from inside the polling loop (each
  // asked every 5 ms, each bounded); a step that never gets done fails the
  // test and closes the link, which ends the loop.
  void RunSteps(size_t i) {
    if (i == steps.size()) return;
    waits::Until(
        w.get(), steps[i].what,
        [this, i] {
          if (!steps[i].run()) return false;
          QTimer::singleShot(0, w.get(), [this, i] { RunSteps(i + 1); });
          return true;
        },
        [this, i] {
          ADD_FAILURE() << steps[i].what << ": not read " << Unread().join(", ").toStdString();
          w->ClosePortClick();
        });
  }
  void Act(std::string what, std::function<void()> fn) {
    steps.push_back({std::move(what), [fn] {
                       fn();
                       return true;
                     }});
  }
  void Await(std::string what, std::function<bool()> fn) { steps.push_back({std::move(what), std::move(fn)}); }
  // A page shown by clicking its tab, checked, then read from the inverter.
  void VisitPage(int tab, const QString& layoutFile) {
    Act("show " + layoutFile.toStdString(), [this, tab, layoutFile] {
      ClickTab(tab);
      CheckPage(layoutFile);
    });
    Await("values of " + layoutFile.toStdString(), [this] { return Unread().isEmpty(); });
  }

  QTemporaryDir tmp;
  QString homePath = tmp.path() + "/home";
  QDir home{homePath};
  FakeDialogs dialogs;
  std::unique_ptr<TForm_Main> w;
  QList<GroupPanel*> pageUnderPoll;
  std::map<GroupPanel*, bool> showsValues_;  // the panel has blue value labels
  std::vector<Step> steps;
};

}  // namespace

TEST_F(FirstRun, EveryShippedProfileShowsItsPagesAndTheInverterFillsThem) {
  HomeVariable var(homePath.toLocal8Bit());
  w.reset(CreateMainWindow());
  w->resize(kDesignSize);
  w->show();

  EXPECT_TRUE(w->EventLog()->toPlainText().contains(QString("Program folder %1 was empty: ").arg(homePath)))
      << w->EventLog()->toPlainText().toStdString();
  QStringList offered;
  for (int i = 0; i < Profiles()->count(); ++i) offered << Profiles()->itemText(i);
  offered.sort();
  EXPECT_EQ(offered, (QStringList{"Service", "SuperUser", "SuperUser-Init"}));

  // Picked before the link is open: the Main page is there at once.
  Pick("Service");
  EXPECT_EQ(VisibleTabIndex(Pages(), Pages()->currentIndex()), 0);
  CheckPage("Service/MonitorSet0.KXL");
  // The adapter's port, picked from the list the box shows when it opens.
  w->Combo_COMEnter();
  auto* ports = w->Ctl<QComboBox>("Combo_COM");
  ports->setCurrentIndex(ports->findText(sim.PortPath()));
  ASSERT_EQ(ports->currentText(), sim.PortPath());
  // The one inverter answers at ID 1; a technician may narrow the scan.
  w->Ctl<QLineEdit>("Edit_StartID")->setText("1");
  w->Ctl<QLineEdit>("Edit_EndID")->setText("1");

  Act("scan", [this] { w->Ctl<QPushButton>("Btn_ScanID")->click(); });
  Await("inverter 1 found", [this] { return w->InverterList.Count == 1 && w->Link.SlaveId == 1 && w->Link.CmdCode == 0; });
  Await("values of Service/MonitorSet0.KXL", [this] { return Unread().isEmpty(); });
  // Each access level of the ordinary profile: its code typed once, then its
  // Config and Ctrl pages. A new pick of the profile asks for the code again.
  const struct {
    const char* code;
    int config, ctrl;
  } levels[] = {{"2937", 1, 2}, {"6082", 3, 4}, {"8164", 5, 6}};
  bool first = true;
  for (const auto& level : levels) {
    if (!first) Act("pick Service again", [this] { Pick("Service"); });
    first = false;
    Act(std::string("code ") + level.code, [this, code = level.code] { dialogs.answers.push_back(code); });
    VisitPage(1, QString("Service/MonitorSet%1.KXL").arg(level.config));
    VisitPage(2, QString("Service/MonitorSet%1.KXL").arg(level.ctrl));
  }
  // SuperUser: its seven pages, no code asked.
  Act("pick SuperUser", [this] { Pick("SuperUser"); });
  for (int n = 0; n <= 6; ++n) VisitPage(n, QString("SuperUser/MonitorSet%1.KXL").arg(n));
  // SuperUser-Init puts the page on screen back to its initial layout.
  Act("pick SuperUser-Init", [this] {
    Pick("SuperUser-Init");
    EXPECT_EQ(Profiles()->currentText(), "SuperUser");
    CheckPage("SuperUser/Init/MonitorSet6.KXL");
  });
  Act("close", [this] { w->Ctl<QPushButton>("ClosePort")->click(); });

  QTimer::singleShot(0, w.get(), [this] { RunSteps(0); });
  w->Ctl<QPushButton>("OpenPort")->click();

  EXPECT_FALSE(w->LinkOpen);
  EXPECT_EQ(dialogs.prompts.size(), 3u);
  EXPECT_TRUE(dialogs.answers.empty());
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
  // Seen and left, the SuperUser pages were saved as they were shipped.
  for (int n = 0; n <= 6; ++n)
    EXPECT_EQ(ReadFile(homePath + QString("/SuperUser/MonitorSet%1.KXL").arg(n)),
              ReadFile(SourceHome() + QString("/SuperUser/MonitorSet%1.KXL").arg(n)))
        << n;
  w->close();
}
