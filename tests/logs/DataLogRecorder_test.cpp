// The data-log recorder in the main window against the simulated inverter:
// the views paint the values, the record icon starts a recording, the row
// timer's handler writes rows, and the file comes out byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "app/ToolbarIcons.h"
#include "link/PollingLoop.h"
#include "logs/DataLog.h"
#include "logs/DataLogActive.h"
#include "platform/ImageBox.h"
#include "profiles/Designmode.h"
#include "profiles/StarterFolder.h"
#include "support/OrdinaryUser.h"
#include "support/PollFixture.h"
#include "support/SaveFaults.h"
#include "support/UserInput.h"
#include "tests/logs/DescriptorShortage.h"
#include "tests/logs/FifoAt.h"

namespace {

using polltest::SetInputs;

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Recorder : polltest::ViewTest {
  QDateTime now{QDate(2024, 3, 5), QTime(9, 5, 7)};

  void SetUp() override {
    DataLogClock = [this] { return now; };
    DataLogPause = [] {};
    DataLogActive = 0;
    // A link is open and polling, and a profile shows its pages.
    w.PollStop = 0;
    w.Ctl<QPushButton>("OpenPort")->setEnabled(false);
    auto* pages = w.Ctl<QTabWidget>("PageControl");
    for (const char* tab : {"TabSheet1", "TabSheet2", "TabSheet3"}) SetTabVisible(pages, w.Control(tab), true);
  }
  void TearDown() override {
    DataLogClock = [] { return QDateTime::currentDateTime(); };
    DataLogActive = 0;
  }

  // One polling pass over every item, as the loop runs it.
  void Pass() {
    for (const PollRow& row : PollOrder())
      if (!row.runs || row.runs(w)) ASSERT_EQ(row.item(&w.Link, 0), 0) << row.order;
  }

  QTimer* Timer(const char* name) { return w.findChild<QTimer*>(name); }
  // A click on the record icon, as the user starts or stops a recording.
  void ClickRecord() { input::MouseClick(&polltest::ControlAs<ImageBox>(w, "Image_DataLog")); }
  // A recording started at `start` (its interval answered "2") that has
  // written rows for `seconds` of its first minute: its file, and how often
  // that file has been put on `disk` so far.
  struct Recording {
    QString log;
    std::function<long()> syncs;
  };
  Recording RecordFor(SaveFaults& disk, const QDateTime& start, int seconds) {
    t.dialogs.messages.clear();
    now = start;
    t.dialogs.answers.push_back("2");
    ClickRecord();
    const QString log = w.DataLogFileName;
    const std::string name = QFile::encodeName(log).toStdString();
    w.Timer_RecordTimer();
    now = now.addSecs(seconds);
    w.Timer_RecordTimer();
    return {log, [&disk, name] { return long(std::count(disk.synced.begin(), disk.synced.end(), name)); }};
  }
  bool TabShown(const char* sheet) {
    auto* pages = w.Ctl<QTabWidget>("PageControl");
    return pages->isTabVisible(pages->indexOf(w.Control(sheet)));
  }
  QString Log(const char* name) { return t.home.dir.filePath(QString("DataLog/") + name); }

  // A SuperUser's start whose header finds no descriptor free at its first
  // open, so that it pauses before the next; `duringPause` runs in the
  // pause, which pumps the window's events. (The descriptors run short from
  // the moment the file's name is chosen to the pause alone, since the
  // sanitizers' own checks need descriptors too.) Call under
  // ASSERT_NO_FATAL_FAILURE.
  void StartWithAPauseInTheHeader(const std::function<void()>& duringPause, int& pauses) {
    w.IsSuperUser = 1;
    rlimit saved{}, tight{};
    ASSERT_NO_FATAL_FAILURE(DescriptorLimits(saved, tight));
    bool tightened = false;
    DataLogClock = [&] {
      if (!tightened) tightened = setrlimit(RLIMIT_NOFILE, &tight) == 0;
      return now;
    };
    DataLogPause = [&] {
      ++pauses;
      setrlimit(RLIMIT_NOFILE, &saved);
      duringPause();
    };
    t.dialogs.answers.push_back("2");
    ClickRecord();
    setrlimit(RLIMIT_NOFILE, &saved);
    DataLogPause = [] {};
    DataLogClock = [this] { return now; };
    EXPECT_TRUE(tightened);
  }
};

// Three ticks with the DC, temperature, clock and first user-poll groups
// shown; the temperatures are hidden before the third. The header lists the
// captions and the address edits; the rows cut units, keep user values whole
// and split the inverter clock into its cells.
TEST_F(Recorder, RecordsTheShownGroupsTickByTick) {
  for (const char* p : {"Group_GetDC1", "Group_Temper1", "Group_InvTime", "Group_Poll01"}) t.ShowPanel(p);
  std::vector<uint16_t> dc(19, 0);
  dc[1] = 3001, dc[2] = 1000, dc[3] = 500;
  SetInputs(t.sim, 45056, dc);
  SetInputs(t.sim, 1080, {25, 41, 0xFFF6, 60});
  SetInputs(t.sim, 1033, {2024, 3, 5, 9, 5, 7});
  t.sim.SetHolding(1, 100, 7);
  w.Ctl<QLineEdit>("Edit_PollAddr01")->setText("100");
  w.Ctl<QComboBox>("Combo_PollType01")->setCurrentIndex(2);  // holding register
  w.Ctl<QLineEdit>("Edit_PollAddr02")->setText(QString::fromUtf8("caf\u00e9"));
  Pass();

  t.dialogs.answers.push_back("5");
  w.Image_DataLogClick();
  ASSERT_EQ(DataLogActive, 1);
  EXPECT_EQ(Timer("Timer_Record")->interval(), 5000);
  EXPECT_TRUE(Timer("Timer_Record")->isActive());
  EXPECT_TRUE(Timer("Timer_Datalog")->isActive());
  ASSERT_EQ(t.dialogs.prompts.size(), 1u);
  EXPECT_EQ(t.dialogs.prompts[0].caption, "Period");
  EXPECT_EQ(t.dialogs.prompts[0].prompt, "Please Input Interval(sec)");
  EXPECT_EQ(t.dialogs.prompts[0].proposed, "2");
  EXPECT_EQ(w.DataLogFileName, Log("2024.3.5_001.csv"));

  w.Timer_RecordTimer();
  EXPECT_EQ(w.StatusText(9), "Report: 1");
  now = now.addSecs(5);
  dc[1] = 3105, dc[2] = 1234;
  SetInputs(t.sim, 45056, dc);
  t.sim.SetHolding(1, 100, 65535);
  Pass();
  w.Timer_RecordTimer();
  t.ShowPanel("Group_Temper1", false);
  now = QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0));
  w.Timer_RecordTimer();
  EXPECT_EQ(w.StatusText(9), "Report: 3");
  EXPECT_TRUE(t.dialogs.messages.isEmpty()) << t.dialogs.messages.join('|').toStdString();

  const QByteArray expected =
      ",Vdc1,Idc1,Pdc1,Ambient,Boost-1,Boost-2,Inverter-S,Year,Month,Day,Hour,Minute,Second,RTC,"
      "100,caf\xe9,,,,,,,,,\r\n"
      "9:5:7,300.1,10.00,500,25,41,-10,60,2024,03,05,09,05,07,??,7,??,??,??,??,??,??,??,??,??,\r\n"
      "9:5:12,310.5,12.34,500,25,41,-10,60,2024,03,05,09,05,07,??,65535,??,??,??,??,??,??,??,??,??,\r\n"
      "10:0:0,310.5,12.34,500,2024,03,05,09,05,07,??,65535,??,??,??,??,??,??,??,??,??,\r\n";
  EXPECT_EQ(Read(w.DataLogFileName), expected);
}

// While the interval prompt is open the row timer keeps writing at its
// previous interval; the answer then sets the new one.
TEST_F(Recorder, RowsGoOnWhileTheIntervalPromptIsOpen) {
  struct PumpingPrompt : FakeDialogs {
    TForm_Main* w = nullptr;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
      prompts.push_back({caption, prompt, value});
      // Modal: the event loop runs until the timer has written two rows.
      const QDeadlineTimer limit(20000);
      while (w->DataLogRowCount < 2 && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      value = "7";
      return true;
    }
  } prompt;
  prompt.w = &w;
  t.ShowPanel("Group_GetVbus");
  Timer("Timer_Record")->setInterval(5);  // the interval chosen last time
  w.Image_DataLogClick();
  // A busy machine may let one more tick through before the prompt sees the
  // count: every row written is in the file and counted all the same.
  const int rows = w.DataLogRowCount;
  EXPECT_GE(rows, 2);
  EXPECT_EQ(Timer("Timer_Record")->interval(), 7000);
  EXPECT_EQ(Read(w.DataLogFileName), ",Pbus,Nbus,\r\n" + QByteArray("9:5:7,??,??,\r\n").repeated(rows));
  EXPECT_EQ(w.StatusText(9), QString("Report: %1").arg(rows));
}

TEST_F(Recorder, IntervalAboveADayIsRefusedWithAMessage) {
  t.dialogs.answers.push_back("86401");
  w.Image_DataLogClick();
  EXPECT_EQ(DataLogActive, 1);
  EXPECT_EQ(Timer("Timer_Record")->interval(), 2000);
  ASSERT_EQ(t.dialogs.messages.size(), 1);
  EXPECT_TRUE(t.dialogs.messages[0].contains("86400")) << t.dialogs.messages[0].toStdString();
}

// No free file name: the recording does not start, and no log is touched.
TEST_F(Recorder, NoFreeNameRefusesToStart) {
  QDir().mkpath(Log(""));
  for (int n = 1; n <= 998; ++n) {
    QFile f(Log("2024.3.5_") + QString("%1.csv").arg(n, 3, 10, QLatin1Char('0')));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old\r\n");
  }
  w.DataLogFileName = Log("2024.3.5_998.csv");  // the last recording's file
  w.Image_DataLogClick();
  EXPECT_EQ(DataLogActive, 0);
  EXPECT_FALSE(Timer("Timer_Record")->isActive());
  EXPECT_FALSE(Timer("Timer_Datalog")->isActive());
  EXPECT_TRUE(t.dialogs.prompts.empty());
  ASSERT_EQ(t.dialogs.messages.size(), 1);
  EXPECT_EQ(Read(Log("2024.3.5_998.csv")), "old\r\n");
  EXPECT_EQ(Read(Log("2024.3.5_001.csv")), "old\r\n");
}

// A disk that fills during a recording (here the size limit, with its
// signal ignored as the program ignores it): a message with the reason, the
// recording stops, the count stays at the rows written, and the header and
// the rows written before stay whole.
TEST_F(Recorder, FullDiskStopsTheRecordingWithAMessage) {
  t.ShowPanel("Group_GetVbus");
  t.dialogs.answers.push_back("3");
  ClickRecord();
  w.Timer_RecordTimer();
  const QByteArray before = Read(w.DataLogFileName);
  ASSERT_EQ(before, ",Pbus,Nbus,\r\n9:5:7,??,??,\r\n");

  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = static_cast<rlim_t>(before.size() + 3);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  w.Timer_RecordTimer();
  setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_EQ(Read(w.DataLogFileName), before);
  EXPECT_EQ(DataLogActive, 0);
  EXPECT_FALSE(Timer("Timer_Record")->isActive());
  EXPECT_FALSE(Timer("Timer_Datalog")->isActive());
  EXPECT_EQ(w.StatusText(9), "Report: 1");
  ASSERT_EQ(t.dialogs.messages.size(), 1);
  EXPECT_TRUE(t.dialogs.messages[0].contains(w.DataLogFileName));
  EXPECT_TRUE(t.dialogs.messages[0].contains(QString::fromLocal8Bit(strerror(EFBIG))))
      << t.dialogs.messages[0].toStdString();
}

// The rows of a recording reach the disk once a minute by the clock that
// stamps them, with the row of the tick that ends the recording after a
// stop request, and when a stop click ends it. A sync that fails is said:
// at a row the recording stops, as for a row that cannot be written; at the
// stop click in a box of its own.
TEST_F(Recorder, RowsReachTheDiskEveryMinuteAndWhenTheRecordingEnds) {
  t.ShowPanel("Group_GetVbus");
  const QDateTime start = now;
  const QString notConfirmed = QString::fromLocal8Bit(strerror(EIO)) +
                               ": the rows are in the file, but the system could not confirm they are on the disk";
  enum Fault { None, AtTheMinute, AtTheStopClick, StopRequest, WindowClose };
  const struct {
    const char* what;
    Fault fault;
  } cases[] = {
      {"every sync goes through", None},
      {"the minute's sync fails", AtTheMinute},
      {"the stop click's sync fails", AtTheStopClick},
      {"the tick after a stop request", StopRequest},
      {"the window's close (last: the window is gone)", WindowClose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaveFaults disk;
    const auto [log, syncs] = RecordFor(disk, start, 59);
    ASSERT_EQ(DataLogActive, 1);
    EXPECT_EQ(syncs(), 0) << "within the minute";
    if (c.fault == WindowClose) {
      w.close();
      EXPECT_EQ(DataLogActive, 0);
      EXPECT_EQ(syncs(), 1);
      EXPECT_TRUE(t.dialogs.messages.isEmpty()) << t.dialogs.messages.join(" | ").toStdString();
      continue;
    }
    if (c.fault == StopRequest) {
      w.PollStop = 1;
      w.Timer_RecordTimer();
      w.PollStop = 0;
      EXPECT_EQ(syncs(), 1);
      EXPECT_FALSE(Timer("Timer_Record")->isActive());
      ClickRecord();
      EXPECT_EQ(syncs(), 1) << "nothing written since";
      EXPECT_TRUE(t.dialogs.messages.isEmpty()) << t.dialogs.messages.join(" | ").toStdString();
      continue;
    }
    now = now.addSecs(1);
    if (c.fault == AtTheMinute) disk.fileSyncError = EIO;
    w.Timer_RecordTimer();
    EXPECT_EQ(syncs(), 1) << "at the minute";
    if (c.fault == AtTheMinute) {
      EXPECT_EQ(DataLogActive, 0);
      EXPECT_FALSE(Timer("Timer_Record")->isActive());
      EXPECT_EQ(t.dialogs.messages,
                QStringList{"Cannot write data log file \"" + log + "\": " + notConfirmed + "; recording stopped"});
      continue;
    }
    now = now.addSecs(1);
    w.Timer_RecordTimer();
    EXPECT_EQ(syncs(), 1);
    if (c.fault == AtTheStopClick) disk.fileSyncError = EIO;
    ClickRecord();
    EXPECT_EQ(DataLogActive, 0);
    EXPECT_EQ(syncs(), 2) << "at the stop click";
    EXPECT_EQ(Read(log).count("\r\n"), 5);
    if (c.fault == AtTheStopClick)
      EXPECT_EQ(t.dialogs.messages, QStringList{"Cannot write data log file \"" + log + "\": " + notConfirmed});
    else
      EXPECT_TRUE(t.dialogs.messages.isEmpty()) << t.dialogs.messages.join(" | ").toStdString();
  }
}

// The firmware picture, and a profile picked, stop a running recording's
// row timer: the rows written since the last sync go to the disk there, not
// only once the window closes. The recording stays on, and the icon's next
// click is its stop, with nothing more to put on the disk.
TEST_F(Recorder, RowsReachTheDiskWhenTheFirmwarePageOrAProfileStopsThem) {
  t.ShowPanel("Group_GetVbus");
  ASSERT_TRUE(FillProgramFolder().failure.isEmpty());
  auto* profiles = w.Ctl<QComboBox>("Combo_SelectMode");
  profiles->addItem("Service");
  const QDateTime start = now;
  const struct {
    const char* what;
    std::function<void()> stop;
  } ways[] = {
      {"a profile picked", [&] {
         profiles->setCurrentIndex(profiles->findText("Service"));
         emit profiles->activated(profiles->currentIndex());  // as the user's pick in the list
       }},
      // Last: the firmware page hides the pages the row timer writes from.
      {"the firmware picture", [this] { input::MouseClick(&polltest::ControlAs<ImageBox>(w, "Image_Firmware")); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    w.IsSuperUser = 1;  // the icon works on every page
    w.KeepPortOpen = 0;
    w.PollStop = 0;
    SaveFaults disk;
    const auto [log, syncs] = RecordFor(disk, start, 10);
    ASSERT_EQ(DataLogActive, 1);
    ASSERT_EQ(syncs(), 0) << "within the minute";
    way.stop();
    EXPECT_EQ(syncs(), 1) << "the rows were not put on the disk";
    EXPECT_FALSE(Timer("Timer_Record")->isActive());
    EXPECT_FALSE(Timer("Timer_Datalog")->isActive());
    EXPECT_EQ(DataLogActive, 1);
    EXPECT_EQ(Read(log).count("\r\n"), 3);
    w.IsSuperUser = 1;
    ClickRecord();
    EXPECT_EQ(DataLogActive, 0);
    EXPECT_EQ(syncs(), 1) << "nothing written since";
    for (const QString& m : t.dialogs.messages) EXPECT_FALSE(m.contains("data log")) << m.toStdString();
  }
}

// The header's file is made and in place, but the folder's sync fails: the
// system could not confirm the log's name on the disk. The start says so, and
// the recording goes on in that file.
TEST_F(Recorder, AHeaderNotConfirmedOnTheDiskIsSaidAndTheRecordingGoesOn) {
  t.ShowPanel("Group_GetVbus");
  t.dialogs.answers.push_back("2");
  {
    SaveFaults disk;
    disk.folderSyncError = EIO;
    ClickRecord();
  }
  EXPECT_EQ(t.dialogs.messages,
            QStringList{"Cannot write data log file \"" + Log("2024.3.5_001.csv") + "\": " +
                        QString::fromLocal8Bit(strerror(EIO)) +
                        ": the file holds the new text, but the system could not confirm it is on the disk"});
  EXPECT_EQ(DataLogActive, 1);
  EXPECT_TRUE(Timer("Timer_Record")->isActive());
  w.Timer_RecordTimer();
  EXPECT_EQ(Read(Log("2024.3.5_001.csv")), ",Pbus,Nbus,\r\n9:5:7,??,??,\r\n");
  EXPECT_EQ(w.StatusText(9), "Report: 1");
}

// What may become of the day's file between two rows. Each ends the
// recording at the next tick, at once, with a message naming the file and
// why; the count stays at the rows written, nothing is written to whatever
// stands at the name now, and nothing is made there.
TEST_F(Recorder, ALogGoneOrReplacedStopsTheRecordingAtTheNextRow) {
  std::unique_ptr<FifoAt> fifo;
  int server = -1;
  const QString aside = Log("aside.csv");
  struct Case {
    const char* what;
    std::function<void(const QString& log)> change;
    const char* reason;
    std::function<void(const QString& log, const QByteArray& written)> after;
  };
  const Case cases[] = {
      {"deleted", [](const QString& log) { ASSERT_TRUE(QFile::remove(log)); }, "gone",
       [](const QString& log, const QByteArray&) { EXPECT_FALSE(QFile::exists(log)); }},
      {"renamed", [&](const QString& log) { ASSERT_TRUE(QFile::rename(log, aside)); }, "gone",
       [&](const QString& log, const QByteArray& written) {
         EXPECT_FALSE(QFile::exists(log));
         EXPECT_EQ(Read(aside), written);
       }},
      {"another file put in its place",
       [&](const QString& log) {
         ASSERT_TRUE(QFile::rename(log, aside));
         QFile other(log);
         ASSERT_TRUE(other.open(QIODevice::WriteOnly));
         other.write("other\r\n");
       },
       "another file",
       [&](const QString& log, const QByteArray& written) {
         EXPECT_EQ(Read(log), "other\r\n");
         EXPECT_EQ(Read(aside), written);
       }},
      {"a link to a device in its place",
       [](const QString& log) {
         ASSERT_TRUE(QFile::remove(log));
         ASSERT_TRUE(QFile::link("/dev/null", log));
       },
       "a device", [](const QString&, const QByteArray&) {}},
      {"a FIFO in its place",
       [&](const QString& log) {
         ASSERT_TRUE(QFile::remove(log));
         fifo = std::make_unique<FifoAt>(log);
         ASSERT_TRUE(fifo->Made());
       },
       "a FIFO", [&](const QString&, const QByteArray&) { EXPECT_FALSE(fifo->Released()) << "the row waited in open()"; }},
      {"a socket in its place",
       [&](const QString& log) {
         ASSERT_TRUE(QFile::remove(log));
         server = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un at{};
         at.sun_family = AF_UNIX;
         const QByteArray native = QFile::encodeName(log);
         ASSERT_LT(size_t(native.size()), sizeof at.sun_path);
         std::memcpy(at.sun_path, native.constData(), size_t(native.size()));
         ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << strerror(errno);
       },
       "a socket", [](const QString&, const QByteArray&) {}},
  };
  t.ShowPanel("Group_GetVbus");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.dialogs.messages.clear();
    t.dialogs.answers.push_back("2");
    ClickRecord();
    ASSERT_EQ(DataLogActive, 1);
    const QString log = w.DataLogFileName;
    for (int row = 0; row < 3; ++row) w.Timer_RecordTimer();
    ASSERT_EQ(w.StatusText(9), "Report: 3");
    const QByteArray written = Read(log);
    ASSERT_EQ(written.count("\r\n"), 4);
    c.change(log);

    w.Timer_RecordTimer();
    EXPECT_EQ(DataLogActive, 0);
    EXPECT_FALSE(Timer("Timer_Record")->isActive());
    EXPECT_FALSE(Timer("Timer_Datalog")->isActive());
    EXPECT_EQ(w.StatusText(9), "Report: 3");
    EXPECT_TRUE(TabShown("TabSheet2"));
    ASSERT_EQ(t.dialogs.messages.size(), 1);
    EXPECT_TRUE(t.dialogs.messages[0].contains(log)) << t.dialogs.messages[0].toStdString();
    EXPECT_TRUE(t.dialogs.messages[0].contains(c.reason)) << t.dialogs.messages[0].toStdString();
    c.after(log, written);

    fifo.reset();
    if (server >= 0) ::close(server);
    server = -1;
    QFile::remove(log);
    QFile::remove(aside);
    // A recording still running would turn the next case's start into a stop.
    ASSERT_EQ(DataLogActive, 0);
  }
}

// A start whose header cannot be written: a DataLog folder the user may not
// write to, or a disk too full for the header line (the size limit again).
// The click says so with the reason, at once (no pause is spent on a failure
// that time does not cure); no file is left and the hidden pages come back.
TEST_F(Recorder, AHeaderThatCannotBeWrittenRefusesTheStartAtOnceWithTheReason) {
  int pauses = 0;
  DataLogPause = [&pauses] { ++pauses; };
  signal(SIGXFSZ, SIG_IGN);
  t.ShowPanel("Group_GetVbus");
  ASSERT_TRUE(QDir().mkpath(Log("")));
  const QFile::Permissions writable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  const struct {
    const char* what;
    int error;
    bool readOnly;
    rlim_t sizeLimit;
  } cases[] = {
      {"read-only folder", EACCES, true, RLIM_INFINITY},
      {"no room for the header", EFBIG, false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pauses = 0;
    t.dialogs.messages.clear();
    ASSERT_TRUE(QFile::setPermissions(Log(""), c.readOnly ? QFile::ReadOwner | QFile::ExeOwner : writable));
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = std::min(c.sizeLimit, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    {
      AsOrdinaryUser user;
      ClickRecord();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    QFile::setPermissions(Log(""), writable);

    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(DataLogActive, 0);
    EXPECT_FALSE(Timer("Timer_Record")->isActive());
    EXPECT_FALSE(Timer("Timer_Datalog")->isActive());
    EXPECT_TRUE(t.dialogs.prompts.empty());
    EXPECT_EQ(t.dialogs.messages, QStringList{"Cannot write data log file \"" + Log("2024.3.5_001.csv") +
                                              "\": " + QString::fromLocal8Bit(strerror(c.error))});
    EXPECT_TRUE(TabShown("TabSheet2"));
    EXPECT_TRUE(TabShown("TabSheet3"));
    EXPECT_FALSE(QFile::exists(Log("2024.3.5_001.csv")));
  }
  DataLogPause = [] {};
}

// The header's open finds no descriptor free, a shortage a moment may cure;
// while the pause before the next try pumps the window's events, the user
// clicks the icon again. That stop holds: the next try's header does not
// start the recording behind it.
TEST_F(Recorder, AStopClickDuringTheHeaderPauseHolds) {
  int pauses = 0;
  ASSERT_NO_FATAL_FAILURE(StartWithAPauseInTheHeader([this] { ClickRecord(); }, pauses));
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(DataLogActive, 0);
  EXPECT_FALSE(Timer("Timer_Record")->isActive());
  EXPECT_FALSE(Timer("Timer_Datalog")->isActive());
  EXPECT_TRUE(t.dialogs.prompts.empty());
  EXPECT_TRUE(t.dialogs.messages.isEmpty()) << t.dialogs.messages.join(" | ").toStdString();
}

// The name picked for the log is taken while the header waits (its first
// open found no descriptor free, and the pause pumps the window): another
// copy of the tool starts its own log there. That log is left as it is, and
// this recording starts at once in the next free number.
TEST_F(Recorder, ANameTakenWhileTheHeaderWaitsPassesToTheNextNumber) {
  t.ShowPanel("Group_GetVbus");
  int pauses = 0;
  ASSERT_NO_FATAL_FAILURE(StartWithAPauseInTheHeader(
      [this] {
        QFile other(Log("2024.3.5_001.csv"));
        if (other.open(QIODevice::NewOnly)) other.write(",Pbus,\r\n9:5:6,380.0,\r\n");
      },
      pauses));
  EXPECT_EQ(pauses, 1);
  EXPECT_TRUE(t.dialogs.messages.isEmpty()) << t.dialogs.messages.join(" | ").toStdString();
  EXPECT_EQ(DataLogActive, 1);
  EXPECT_TRUE(Timer("Timer_Record")->isActive());
  EXPECT_EQ(w.DataLogFileName, Log("2024.3.5_002.csv"));
  EXPECT_EQ(Read(Log("2024.3.5_001.csv")), ",Pbus,\r\n9:5:6,380.0,\r\n");
  EXPECT_EQ(Read(Log("2024.3.5_002.csv")), ",Pbus,Nbus,\r\n");
  w.Timer_RecordTimer();
  EXPECT_EQ(Read(Log("2024.3.5_002.csv")), ",Pbus,Nbus,\r\n9:5:7,??,??,\r\n");
}

// The day's log replaced by a folder while recording: the next tick stops
// the recording with a message naming the file, without pausing the window;
// later ticks write nothing and count nothing.
TEST_F(Recorder, ALogThatCannotBeOpenedStopsTheRecordingWithAMessage) {
  int pauses = 0;
  DataLogPause = [&pauses] { ++pauses; };
  t.ShowPanel("Group_GetVbus");
  t.dialogs.answers.push_back("3");
  w.Image_DataLogClick();
  w.Timer_RecordTimer();
  ASSERT_EQ(Read(w.DataLogFileName), ",Pbus,Nbus,\r\n9:5:7,??,??,\r\n");
  ASSERT_TRUE(QFile::remove(w.DataLogFileName));
  ASSERT_TRUE(QDir().mkpath(w.DataLogFileName));
  w.Timer_RecordTimer();
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(DataLogActive, 0);
  EXPECT_FALSE(Timer("Timer_Record")->isActive());
  EXPECT_FALSE(Timer("Timer_Datalog")->isActive());
  EXPECT_EQ(w.StatusText(9), "Report: 1");
  ASSERT_EQ(t.dialogs.messages.size(), 1);
  EXPECT_TRUE(t.dialogs.messages[0].contains(w.DataLogFileName)) << t.dialogs.messages[0].toStdString();
  EXPECT_TRUE(t.dialogs.messages[0].contains("not a regular file (a folder)")) << t.dialogs.messages[0].toStdString();
  DataLogPause = [] {};
}

// A link to nowhere at the first name of the day: the recording starts in
// the next free name, at once.
TEST_F(Recorder, ALinkToNowhereAtTheDaysNameIsPassedOver) {
  int pauses = 0;
  DataLogPause = [&pauses] { ++pauses; };
  t.ShowPanel("Group_GetVbus");
  QDir().mkpath(Log(""));
  ASSERT_TRUE(QFile::link(Log("gone/none.csv"), Log("2024.3.5_001.csv")));
  t.dialogs.answers.push_back("3");
  w.Image_DataLogClick();
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(DataLogActive, 1);
  EXPECT_EQ(w.DataLogFileName, Log("2024.3.5_002.csv"));
  EXPECT_EQ(Read(w.DataLogFileName), ",Pbus,Nbus,\r\n");
  EXPECT_TRUE(t.dialogs.messages.isEmpty()) << t.dialogs.messages.join(" | ").toStdString();
  DataLogPause = [] {};
}

TEST_F(Recorder, StopKeepsTheCountAndRestartMakesANewFile) {
  t.ShowPanel("Group_GetVbus");
  t.dialogs.answers = {"2", "2"};
  w.Image_DataLogClick();
  w.Timer_RecordTimer();
  const QString first = w.DataLogFileName;
  auto* pages = w.Ctl<QTabWidget>("PageControl");
  EXPECT_FALSE(pages->isTabVisible(pages->indexOf(w.Control("TabSheet2")))) << "only Main while recording";

  w.Image_DataLogClick();
  EXPECT_EQ(DataLogActive, 0);
  EXPECT_FALSE(Timer("Timer_Record")->isActive());
  EXPECT_FALSE(Timer("Timer_Datalog")->isActive());
  EXPECT_EQ(w.StatusText(9), "Report: 1");
  EXPECT_TRUE(pages->isTabVisible(pages->indexOf(w.Control("TabSheet2"))));
  EXPECT_TRUE(pages->isTabVisible(pages->indexOf(w.Control("TabSheet3"))));

  w.Image_DataLogClick();
  EXPECT_EQ(w.DataLogRowCount, 0);
  EXPECT_EQ(w.DataLogFileName, Log("2024.3.5_002.csv"));
  EXPECT_EQ(Read(w.DataLogFileName), ",Pbus,Nbus,\r\n");
  EXPECT_EQ(Read(first), ",Pbus,Nbus,\r\n9:5:7,??,??,\r\n");
}

TEST_F(Recorder, ChecksBeforeStartOrStop) {
  w.Ctl<QPushButton>("OpenPort")->setEnabled(true);
  w.Image_DataLogClick();
  auto* pages = w.Ctl<QTabWidget>("PageControl");
  w.Ctl<QPushButton>("OpenPort")->setEnabled(false);
  SetTabVisible(pages, w.Control("TabSheet1"), false);
  w.Image_DataLogClick();
  EXPECT_EQ(t.dialogs.messages,
            QStringList({"You have to communicate with Inverters first", "Please Select Monitor Mode"}));
  EXPECT_EQ(DataLogActive, 0);
  EXPECT_FALSE(QDir(Log("")).exists());

  // A SuperUser records with no link open.
  w.IsSuperUser = 1;
  w.Ctl<QPushButton>("OpenPort")->setEnabled(true);
  w.Image_DataLogClick();
  EXPECT_EQ(DataLogActive, 1);
  EXPECT_EQ(t.dialogs.messages.size(), 2);
}

TEST_F(Recorder, TicksStopThemselvesAfterTheStopRequest) {
  t.dialogs.answers.push_back("2");
  w.Image_DataLogClick();
  w.PollStop = 1;
  w.Timer_RecordTimer();
  w.Timer_DatalogTimer();
  EXPECT_FALSE(Timer("Timer_Record")->isActive());
  EXPECT_FALSE(Timer("Timer_Datalog")->isActive());
  EXPECT_EQ(w.StatusText(9), "Report: 1") << "the last tick still writes";
  EXPECT_EQ(Read(w.DataLogFileName).count("\r\n"), 2);
}

// The icon's frame counter is never reset: frames 1, 2, 0, 1 from start-up.
TEST_F(Recorder, IconCyclesThroughThreeFrames) {
  auto* pic = w.Ctl<ImageBox>("Image_DataLog");
  ASSERT_NE(RecordIconFrame(0), RecordIconFrame(1));
  ASSERT_NE(RecordIconFrame(1), RecordIconFrame(2));
  for (int frame : {1, 2, 0, 1}) {
    w.Timer_DatalogTimer();
    const IconTable& table = RecordIconFrame(frame);
    for (int x : {0, 23, 37, 46})
      for (int y : {0, 24, 38, 47})
        ASSERT_EQ(pic->Pixel(x, y), TableColor(table[x * kIconRows + y])) << frame << " " << x << "," << y;
  }
}
}  // namespace
