// Close clicked while the data log records, in the ordinary Service profile,
// seen through the window: the profile picked from its list, the port
// chosen, Open clicked, and the simulated inverter answering on a pty.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <memory>

#include "app/main.h"
#include "logs/DataLog.h"
#include "logs/DataLogActive.h"
#include "platform/ImageBox.h"
#include "profiles/StarterFolder.h"
#include "sim/SimInverter.h"
#include "support/FakeDialogs.h"
#include "support/NetFixture.h"
#include "support/PollFixture.h"
#include "support/QtPrinters.h"
#include "support/UserInput.h"

namespace {

struct RecordingClose : ::testing::Test {
  polltest::TempHome home;
  FakeDialogs dialogs;
  sim::SimInverter sim;
  std::unique_ptr<TForm_Main> w;

  void SetUp() override {
    FillProgramFolder();
    QFile previous(home.dir.filePath("profile/PreviousSet.KXL"));
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly | QIODevice::Truncate));
    previous.write("[Language]\r\nSet=0\r\n\r\n[InvExist]\r\nID1=1\r\n");
    previous.close();
    sim.AddSlave(1);
    DataLogActive = 0;

    w = std::make_unique<TForm_Main>();
    w->show();
    ASSERT_TRUE(input::Activate(w.get()));
    ASSERT_TRUE(input::ChooseInOpenList(w->Ctl<QComboBox>("Combo_SelectMode"), "Service"));
    auto* ports = w->Ctl<QComboBox>("Combo_COM");
    ports->clear();
    ports->addItem(sim.PortPath());
    ports->setCurrentIndex(0);
  }
  void TearDown() override { DataLogActive = 0; }

  QStringList VisibleTabs() const {
    auto* pages = w->Ctl<QTabWidget>("PageControl");
    QStringList out;
    for (int qt = 0; qt < pages->count(); ++qt)
      if (pages->isTabVisible(qt)) out << pages->tabText(qt);
    return out;
  }
  QStringList Logs() const { return QDir(home.dir.filePath("DataLog")).entryList(QDir::Files); }
  bool TimerActive(const char* name) const { return w->findChild<QTimer*>(name)->isActive(); }
};

}  // namespace

// Close during a recording ends it as a stop click does: the timers stop and
// the Config and Ctrl pages come back. Open again polls with those pages
// there, and no click on the record icon is needed to get them back.
TEST_F(RecordingClose, CloseEndsTheRecordingAndGivesThePagesBack) {
  const QStringList pages = VisibleTabs();
  ASSERT_EQ(pages.size(), 3) << pages.join(", ").toStdString();

  nettest::Every5ms(*w, [this, pages] {
    if (sim.Frames().size() < 3) return false;
    dialogs.answers.push_back("2");
    input::MouseClick(w->Ctl<ImageBox>("Image_DataLog"));
    EXPECT_EQ(DataLogActive, 1);
    EXPECT_EQ(VisibleTabs(), QStringList{pages[0]}) << "only Main while recording";
    w->Ctl<QPushButton>("ClosePort")->click();
    return true;
  });
  w->Ctl<QPushButton>("OpenPort")->click();  // returns when the polling ends
  EXPECT_FALSE(w->LinkOpen);
  EXPECT_EQ(DataLogActive, 0);
  EXPECT_FALSE(TimerActive("Timer_Record"));
  EXPECT_FALSE(TimerActive("Timer_Datalog"));
  EXPECT_EQ(VisibleTabs(), pages);
  ASSERT_EQ(Logs().size(), 1);
  const size_t atClose = sim.Frames().size();

  nettest::Every5ms(*w, [this, atClose] {
    if (sim.Frames().size() < atClose + 3) return false;
    w->Ctl<QPushButton>("ClosePort")->click();
    return true;
  });
  w->Ctl<QPushButton>("OpenPort")->click();
  EXPECT_GE(sim.Frames().size(), atClose + 3);
  EXPECT_EQ(VisibleTabs(), pages);
  EXPECT_EQ(DataLogActive, 0);
  EXPECT_EQ(Logs().size(), 1) << "no second file";
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
}
