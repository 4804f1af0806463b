#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

#include "logs/LogFixture.h"
#include "logs/OnSiteRepair.h"
#include "tests/logs/FifoAt.h"

using logtest::LogTest;

namespace {

const QByteArray kHeader =
    "Tarvo P/N,1P/3P,S/N,Fault description 1,Fault description 2,Fault description 3,Fault description 4,"
    "Fault description 5,Out of Wanrranty(Y/N),Install date,Treatment,Site repaired detail,"
    "Treated date(YYYY/MM/DD),Warehourse location,Replaced Date(YYYY/MM/DD),Replaced SN,New unit(Y/N),"
    "DSP Ver.,Red Ver.,Comm Ver.,Country setting,Total Energy,Total Runtime,\r\n";

struct OnSiteRepair : LogTest {
  void SetCaption(const char* name, const QString& text) {
    auto* l = w.Ctl<QLabel>(QLatin1String(name));
    ASSERT_NE(l, nullptr) << name;
    l->setText(text);
  }
  void SetUp() override {
    w.PhaseCount = 3;
    SetCaption("Label_TarvoSN", "SN0001");
    SetCaption("Label_Event0", "Grid over voltage, phase 1");
    SetCaption("Label_Event1", "Température");
    SetCaption("Label_DSP_Rev", "V1.05");
    SetCaption("Label_TotalWh", "1234.5 kWh");
    SetCaption("Label_TotalRuntime", "100 h");
    polltest::SetInputs(t.sim, 1168, {2019, 5, 7});
  }
  // The RUN button clicked, and the command it posts carried out as the
  // polling loop carries it out.
  void ClickRun() {
    input::MouseClick(&polltest::ControlAs<QPushButton>(w, "Btn_OnSiteRepair"));
    ASSERT_EQ(w.Link.CmdCode, 440);
    w.ExecutePendingCommand();
  }
  QString Name() { return Home() + "/ConfigLog/OnSiteRepair.csv"; }
};

}  // namespace

// Two records: one header, two whole rows; the second inverter's date read
// answered with an exception leaves its date cell empty.
TEST_F(OnSiteRepair, TwoRecordsUnderOneHeader) {
  polltest::ControlAs<QPushButton>(w, "Btn_OnSiteRepair").click();
  EXPECT_EQ(w.Link.CmdCode, 440);
  EXPECT_EQ(w.ExecutePendingCommand(), 0);

  w.PhaseCount = 1;
  SetCaption("Label_TarvoSN", "SN0002");
  t.sim.QueueFault(sim::ReplyFault::Exception(2));
  EXPECT_EQ(Run(440), 0);

  EXPECT_EQ(Get("ConfigLog/OnSiteRepair.csv"),
            kHeader +
                " ,3P,SN0001,Grid over voltage, phase 1,Temp\xE9rature,??,??,??, ,2019/5/7, , , , , , , ,V1.05,"
                "V xx.xx,V xx.xx, ,1234.5 kWh,100 h\r\n"
                " ,1P,SN0002,Grid over voltage, phase 1,Temp\xE9rature,??,??,??, ,, , , , , , , ,V1.05,"
                "V xx.xx,V xx.xx, ,1234.5 kWh,100 h\r\n");
  EXPECT_EQ(t.dialogs.messages, (QStringList{"Done", "Done"}));
}

// The disk fills up in the middle of a row: the row is taken back, the
// earlier rows stay, and the failure is shown instead of "Done".
TEST_F(OnSiteRepair, AFullDiskLeavesEarlierRowsIntact) {
  EXPECT_EQ(Run(440), 0);
  const QByteArray before = Get("ConfigLog/OnSiteRepair.csv");

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = static_cast<rlim_t>(before.size() + 20);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Run(440);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  const QString name = Home() + "/ConfigLog/OnSiteRepair.csv";
  EXPECT_EQ(t.dialogs.messages, (QStringList{"Done", "Write Error - " + name + ": " + strerror(EFBIG)}));
  EXPECT_EQ(Get("ConfigLog/OnSiteRepair.csv"), before);

  // A file that cannot be opened: the failure, not "Done".
  t.dialogs.messages.clear();
  QFile::remove(name);
  QDir().mkpath(name);
  Run(440);
  EXPECT_EQ(t.dialogs.messages, QStringList{"Cannot open " + name + ": not a regular file (a folder)"});
}

// A FIFO, a link to a device or a link that leads nowhere at the record's
// name: refused at once with the reason; nothing waits for a reader, nothing
// is written there, and nothing is made where the link points.
TEST_F(OnSiteRepair, AFifoOrDeviceAtTheNameIsRefusedAtOnce) {
  ASSERT_TRUE(QDir().mkpath(Home() + "/ConfigLog"));
  {
    FifoAt fifo(Name());
    ASSERT_TRUE(fifo.Made());
    ClickRun();
    EXPECT_FALSE(fifo.Released()) << "the record waited in open()";
  }
  ASSERT_TRUE(QFile::remove(Name()));
  ASSERT_TRUE(QFile::link("/dev/null", Name()));
  ClickRun();
  const QString nowhere = Home() + "/elsewhere/OnSiteRepair.csv";
  ASSERT_TRUE(QDir().mkpath(Home() + "/elsewhere"));
  ASSERT_TRUE(QFile::remove(Name()));
  ASSERT_TRUE(QFile::link(nowhere, Name()));
  ClickRun();
  EXPECT_EQ(t.dialogs.messages, (QStringList{"Cannot open " + Name() + ": not a regular file (a FIFO)",
                                             "Cannot open " + Name() + ": not a regular file (a device)",
                                             "Cannot open " + Name() + ": a link that leads nowhere (to " + nowhere +
                                                 ")"}));
  EXPECT_FALSE(QFileInfo::exists(nowhere));
}

// The first record, header and row, does not fit on the disk: the failure
// with its reason, and no empty file stays behind, so the next record still
// starts with the header.
TEST_F(OnSiteRepair, AFirstRecordThatDoesNotFitLeavesNoFile) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ClickRun();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(t.dialogs.messages, QStringList{"Write Error - " + Name() + ": " + strerror(EFBIG)});
  EXPECT_FALSE(QFile::exists(Name()));

  ClickRun();
  EXPECT_EQ(t.dialogs.messages.last(), "Done");
  EXPECT_TRUE(Get("ConfigLog/OnSiteRepair.csv").startsWith(kHeader + " ,3P,SN0001,"));
}

// A record whose last row was cut short (the laptop's battery died in the
// middle of a write): the cut row stays as it is, and the new row starts on
// a line of its own instead of running into it.
TEST_F(OnSiteRepair, ARowCutShortBeforeIsNotJoined) {
  const QByteArray cut = kHeader + " ,3P,SN00";
  Put("ConfigLog/OnSiteRepair.csv", cut);
  ClickRun();
  EXPECT_EQ(t.dialogs.messages, QStringList{"Done"});
  const QByteArray all = Get("ConfigLog/OnSiteRepair.csv");
  EXPECT_TRUE(all.startsWith(cut + "\r\n ,3P,SN0001,")) << all.toStdString();
  EXPECT_TRUE(all.endsWith("100 h\r\n"));
}
