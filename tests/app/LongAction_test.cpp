// While a long action runs (an ID scan, a configuration dump, a settings
// upload, a repair record, a clock sync, a broadcast, a data-log start, a
// return to default, an energy-history read or write, an image load, an
// upgrade run), the window goes on handling the user's input.
// Each control that would change the action's inverter, link, profile, file
// or image is used during it as a user does, through the window; the action
// goes on with its own inputs to the end, and afterwards every page shows
// the inverter and the file that were used, or the inverter picked in the
// tree meanwhile, whose pick waited for the action's end. Two inverters on the simulated
// bus hold different values (1111 and 2222), so the wire, the files and the
// page tell which one an action worked on. Close and the window's close end
// it instead, at its next exchange, and leave what it would have replaced;
// an upgrade and a history write run to their end, the window up, and say so.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/GroupPanel.h"
#include "app/MyMessage.h"
#include "app/Myfunc.h"
#include "app/main.h"
#include "link/EnergyHistory.h"
#include "link/Executor.h"
#include "link/IdScan.h"
#include "logs/DataLog.h"
#include "logs/DataLogActive.h"
#include "platform/ImageBox.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "platform/ValueLabel.h"
#include "profiles/StarterFolder.h"
#include "sim/SimBootloader.h"
#include "sim/SimEnergyHistory.h"
#include "sim/SimInverter.h"
#include "sim/SimLineTime.h"
#include "sim/SimRadioDongle.h"
#include "support/EnvVar.h"
#include "support/FakeDialogs.h"
#include "support/FirmwareImage.h"
#include "support/PollFixture.h"
#include "support/QtPrinters.h"
#include "support/UserInput.h"
#include "support/Wait.h"
#include "tests/logs/DescriptorShortage.h"
#include "upgrade/FirmwarePage.h"
#include "upgrade/Upgrade.h"

namespace {

// The dump's model rows and the upload's lines read and write these registers.
constexpr int kDumpFirst = 1000;
constexpr int kDumpRows = 8;
constexpr int kUploadFirst = 1025;
constexpr int kUploadLines = 4;
constexpr int kUploadValue = 7777;
// The polled panel's first read, and the editor the user types into.
constexpr int kCountryReg = 797;
constexpr int kReclosureReg = 48154;
constexpr int kInstallDateReg = 1168;
constexpr int kClockLow = 785;
// The port the technician might pick instead of the bus's.
constexpr const char* kOtherPort = "/dev/ttyQorvaneOther";

uint16_t Held(int id) { return static_cast<uint16_t>(id == 1 ? 1111 : 2222); }
// The serial number each inverter shows: "A1A1..." and "B2B2...".
uint16_t SerialWord(int id) { return id == 1 ? 0x4131 : 0x4232; }

// Calls step() every 5 ms from the window's event processing until it
// returns true or the object goes.
class Every5ms {
 public:
  explicit Every5ms(std::function<bool()> step) : step_(std::move(step)) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      if (step_()) timer_.stop();
    });
    timer_.start(5);
  }

 private:
  std::function<bool()> step_;
  QTimer timer_;
};

// Calls `hidden` when the watched window goes from the screen.
class HideWatch : public QObject {
 public:
  explicit HideWatch(std::function<void()> hidden) : hidden_(std::move(hidden)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide) hidden_();
    return false;
  }

 private:
  std::function<void()> hidden_;
};

// One request as the device received it.
struct Request {
  int id = 0;
  int function = 0;
  int reg = 0;    // one-based
  int value = 0;  // the count of a read, the value of a write
  bool probe = false;  // the ID scan's probe (bootloader command 0)
  int bootCommand = -1;
};

// The program folder as shipped, both inverters on the bus (and their
// bootloader), the previous run's list naming them, and the main window.
struct Bench {
  polltest::TempHome home;
  FakeDialogs dialogs;
  sim::SimInverter bus;
  sim::SimBootloader boot{bus};
  upgradeTool tool;
  upgradeTool* previous = Upgrader;
  QTemporaryDir files;
  EnvVar ports{"QORVANE_EXTRA_PORTS", (bus.PortPath() + ':' + kOtherPort).toLocal8Bit()};
  bool restarted = false;
  std::unique_ptr<TForm_Main> w;

  // The frames the device had received when the window went from the
  // screen (none yet: the largest count).
  size_t framesAtHide = SIZE_MAX;
  std::unique_ptr<QObject> hideWatch;

  // When the user's input went in, and what had come by then; the status
  // bar's widest panel right after it.
  bool used = false;
  size_t framesAtUse = 0;
  int progressAtUse = -1;
  QString actionAtUse;
  QString saidAtUse;
  // The data-log start's hooks, and what they had before.
  std::function<QDateTime()> savedClock = DataLogClock;
  std::function<void()> savedPause = DataLogPause;
  bool inPause = false;
  // The inverters' energy history, and every text the Energy Clone panel's
  // progress label has shown.
  sim::EnergyHistoryProtocol* history = nullptr;
  QStringList energyShown;
  // The clock what is said of a click turned away is held on: it stands
  // still until a test lets time pass (PassSaidTime).
  long long saidMs = 0;

  Bench() {
    FillProgramFolder();
    Upgrader = &tool;
    // A long pause of the upgrade passes at once on the line's time.
    tool.LongPause = [](int ms) { sim::PassLineTime(ms); };
    SetProgramStarter([this] {
      restarted = true;
      return true;
    });
    for (int id : {1, 2}) {
      bus.AddSlave(id);
      for (int k = 0; k < kDumpRows; ++k) bus.SetHolding(id, kDumpFirst + k, Held(id));
      for (int k = 0; k < kUploadLines; ++k) bus.SetHolding(id, kUploadFirst + k, Held(id));
      bus.SetHolding(id, kReclosureReg, 1000);
      for (int k = 12; k <= 18; ++k) bus.SetInput(id, 40963 + k, SerialWord(id));
      bus.SetInput(id, kInstallDateReg, static_cast<uint16_t>(2018 + id));
      bus.SetInput(id, kInstallDateReg + 1, static_cast<uint16_t>(4 + id));
      bus.SetInput(id, kInstallDateReg + 2, static_cast<uint16_t>(6 + id));
    }
    // Every answer takes its time, as behind a slow relay.
    bus.SetStandingFault(sim::ReplyFault::Delay(20));
    SaidClock = [this] { return saidMs; };
    Put("profile/PreviousSet.KXL", "[Language]\r\nSet=0\r\n[InvExist]\r\nID1=1\r\nID2=1\r\n");
  }
  ~Bench() {
    if (w) w->removeEventFilter(hideWatch.get());
    SetEnergyProgressSink({});
    Form_Message = nullptr;  // goes with the window
    w.reset();
    SetProgramStarter(nullptr);
    Upgrader = previous;
    DataLogClock = savedClock;
    DataLogPause = savedPause;
    SaidClock = nullptr;
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // The Wi-Fi module on 127.0.0.1: its inverter (255) holds what inverter 1
  // holds, and Wi-Fi is chosen for Open.
  std::unique_ptr<EnvVar> wifiAddr;
  void UseWifi() {
    bus.AddSlave(255);
    for (int k = 0; k < kDumpRows; ++k) bus.SetHolding(255, kDumpFirst + k, Held(1));
    bus.SetHolding(255, kReclosureReg, 1000);
    const int port = bus.ListenTcp();
    ASSERT_GT(port, 0);
    wifiAddr = std::make_unique<EnvVar>("QORVANE_WIFI_ADDR", QByteArray("127.0.0.1:") + QByteArray::number(port));
    Click("Radio_ComWifi");
  }

  QString Home() const { return home.dir.path(); }
  void Put(const QString& relative, const QByteArray& bytes) {
    const QString path = Home() + u'/' + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QByteArray Get(const QString& relative) const {
    QFile f(Home() + u'/' + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // A file of the test's own, outside the program folder; its path.
  QString File(const QString& name, const QByteArray& content) {
    const QString path = files.path() + u'/' + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) ADD_FAILURE() << "cannot write " << name.toStdString();
    return path;
  }

  // The window starts with the previous run's two inverters in its tree, the
  // profile (SuperUser unless named) is picked from its list and the bus's
  // port from its own; of the pages' panels only `shown` are open, so a pass
  // stays short.
  void Start(const std::vector<const char*>& shown, const QString& port = QString(),
             const QString& profile = QStringLiteral("SuperUser")) {
    ASSERT_NO_FATAL_FAILURE(Show(shown, port, profile));
    // A scan covers the two inverters alone.
    Type("Edit_EndID", "2", false);
  }
  // The same, with the scan's range as the profile left it.
  void Show(const std::vector<const char*>& shown, const QString& port = QString(),
            const QString& profile = QStringLiteral("SuperUser")) {
    w = std::make_unique<TForm_Main>();
    Form_Message = new TForm_Message(w.get());
    hideWatch = std::make_unique<HideWatch>([this] {
      if (framesAtHide == SIZE_MAX) framesAtHide = bus.Frames().size();
    });
    w->installEventFilter(hideWatch.get());
    w->show();
    ASSERT_TRUE(input::Activate(w.get()));
    ASSERT_TRUE(Choose("Combo_SelectMode", profile));
    for (GroupPanel* p : w->findChildren<GroupPanel*>()) p->setHidden(true);
    for (const char* name : shown) w->Panel(name)->setHidden(false);
    ASSERT_TRUE(Choose("Combo_COM", port.isEmpty() ? bus.PortPath() : port));
    ASSERT_EQ(w->TreeRoot->childCount(), 2);
  }

  // Clicks Open; step() runs every 5 ms while the loop polls, until it
  // returns true (within `seconds`). Returns when the loop has ended.
  void Open(std::function<bool()> step, int seconds = waits::kSeconds) {
    waits::Until(w.get(), "the test's step to finish", std::move(step), [this] { w->ClosePortClick(); }, seconds);
    Click("OpenPort");
  }
  // Opens the link and clicks the firmware picture once the loop polls: the
  // loop ends and leaves the port to the firmware page.
  void EnterFirmwareMode() {
    Open([this] {
      if (!w->LinkOpen) return false;
      Click("Image_Firmware");
      return true;
    });
    ASSERT_TRUE(TabShown("Tab_Firmware"));
    ASSERT_EQ(w->KeepPortOpen, 1);
  }

  // ---- the user's input -------------------------------------------------
  void Click(const char* name) {
    QWidget* c = w->Control(name);
    ASSERT_NE(c, nullptr) << name;
    ASSERT_TRUE(c->isVisible()) << name << " is not on the screen";
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->width() / 2, c->height() / 2));
  }
  // Opens the box's list with a click and picks the item with the arrow keys
  // and Enter; false when the list did not open (or holds no such item).
  bool Choose(const char* name, const QString& text) {
    auto* combo = w->Ctl<QComboBox>(name);
    if (!combo) return false;
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* view = combo->view();
    if (!view->isVisible()) return false;  // a box that opens does so at the click
    const int k = combo->findText(text, Qt::MatchExactly);
    for (int step = 0; k >= 0 && step < combo->count() && view->currentIndex().row() != k; ++step)
      QTest::keyClick(view, view->currentIndex().row() < k ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(view, k >= 0 && view->currentIndex().row() == k ? Qt::Key_Return : Qt::Key_Escape);
    return k >= 0 && !view->isVisible();
  }
  // Types over the edit's text; Enter after it when `enter`.
  void Type(const char* name, const QString& text, bool enter = true) {
    auto* edit = w->Ctl<QLineEdit>(name);
    ASSERT_NE(edit, nullptr) << name;
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    if (enter) QTest::keyClick(edit, Qt::Key_Return);
  }
  // A double click on the inverter at `position` in the tree.
  void PickInTree(int position) {
    auto* tree = w->Ctl<QTreeWidget>("TreeView");
    QTreeWidgetItem* node = w->TreeRoot->child(position);
    ASSERT_NE(node, nullptr);
    tree->scrollToItem(node);
    const QPoint at = tree->visualItemRect(node).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
  }
  // A file dragged from the file manager and dropped on the window.
  void Drop(const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &enter);
    if (!enter.isAccepted()) return;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &drop);
  }
  // A double click in the device grid's tick column of device row `row`.
  void ToggleDevice(int row) {
    auto* grid = w->Ctl<QTableView>("Grid_Dev");
    const QModelIndex cell = grid->model()->index(row - 1, 1);
    if (!cell.isValid()) return;
    const QPoint at = grid->visualRect(cell).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
  }
  // Lets `ms` pass on the clock what is said is held on, and gives the
  // window the time to look at it again; true once "Busy: " has gone from
  // the status bar (or never was there).
  bool PassSaidTime(int ms = TForm_Main::kBusyShownMs) {
    saidMs += ms;
    return QTest::qWaitFor([this] { return !w->StatusText(6).contains("Busy: "); });
  }
  void Record() {
    used = true;
    framesAtUse = bus.Frames().size();
    progressAtUse = w->Ctl<QProgressBar>("ProgressBar")->value();
  }

  // ---- the program's run --------------------------------------------------
  // Runs `body` as the program runs its window: inside the application's
  // event loop, which the window's close ends. A window still up when the
  // body has returned is the test's to end; with the window gone the loop
  // must end by itself (`programEnded`), or the program would run on hidden.
  bool programEnded = false;
  void AsTheProgram(const std::function<void()>& body) {
    QTimer runsOn;
    runsOn.setSingleShot(true);
    QObject::connect(&runsOn, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    QTimer::singleShot(0, qApp, [&] {
      body();
      if (w && w->isVisible())
        QCoreApplication::exit(2);
      else
        runsOn.start(waits::kSeconds * 1000);
    });
    programEnded = QCoreApplication::exec() == 0;
  }
  // The previous-run file holds the inverters the window lists (the window's
  // close writes every key).
  void ExpectPreviousRunSaved() const {
    IniFile previous(Home() + "/profile/PreviousSet.KXL");
    for (int id = 1; id <= 3; ++id) {
      const int listed = w->Link.IdPresent[id] == id ? w->Link.IdBaudIndex[id] : 0;
      EXPECT_EQ(previous.ReadString("InvExist", "ID" + QString::number(id)), QString::number(listed)) << "ID" << id;
    }
  }

  // ---- what the page shows ----------------------------------------------
  bool TabShown(const char* name) const {
    auto* pages = w->Ctl<QTabWidget>("PageControl");
    return pages->isTabVisible(pages->indexOf(w->Control(name)));
  }
  // The tree's node marked as the current inverter; -1 when none is.
  int MarkedNode() const {
    int marked = -1;
    for (int i = 0; i < w->TreeRoot->childCount(); ++i)
      if (w->TreeRoot->child(i)->data(0, kTreeImageRole).toInt() == TreeImageCurrent) marked = i;
    return marked;
  }
  QStringList TreeTexts() const {
    QStringList texts;
    for (int i = 0; i < w->TreeRoot->childCount(); ++i) texts << w->TreeRoot->child(i)->text(0);
    return texts;
  }
  QString Path() const { return w->Ctl<QLineEdit>("Edit_HEXPath")->text(); }
  QString Label(const char* name) const { return w->Ctl<QLabel>(name)->text(); }

  // ---- the wire -----------------------------------------------------------
  std::vector<Request> Requests(size_t from = 0) const {
    std::vector<Request> out;
    const std::vector<sim::SimFrame> frames = bus.Frames();
    for (size_t i = from; i < frames.size(); ++i) {
      const QByteArray& b = frames[i].bytes;
      Request r;
      if (frames[i].protocol == "rtu" && b.size() >= 6) {
        r.id = sim::At(b, 0);
        r.function = sim::At(b, 1);
        r.reg = (sim::At(b, 2) << 8 | sim::At(b, 3)) + 1;
        r.value = sim::At(b, 4) << 8 | sim::At(b, 5);
      } else if (frames[i].protocol == "boot" && b.size() >= 6) {
        r.id = sim::At(b, 0) | sim::At(b, 1) << 8;
        r.bootCommand = sim::At(b, 5);
        r.probe = r.bootCommand == 0;
      }
      out.push_back(r);
    }
    return out;
  }
  // Requests from `from` on that pass `keep`, as "ID:register" or
  // "ID:register=value" for writes.
  QStringList Wire(const std::function<bool(const Request&)>& keep, size_t from = 0) const {
    QStringList out;
    for (const Request& r : Requests(from)) {
      if (!keep(r)) continue;
      QString s = QString::number(r.id) + u':' + QString::number(r.reg);
      if (r.function == 6) s += u'=' + QString::number(r.value);
      out << s;
    }
    return out;
  }
  // How many requests from `from` on pass `keep`: what a wait watches, every
  // few milliseconds, without the texts of Wire.
  int Count(const std::function<bool(const Request&)>& keep, size_t from = 0) const {
    const std::vector<Request> requests = Requests(from);
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), keep));
  }
  int PollsSince(size_t from) const {
    return Count([](const Request& r) { return r.function == 3 && r.reg == kCountryReg; }, from);
  }
  int Probes(size_t from = 0) const {
    int n = 0;
    for (const Request& r : Requests(from)) n += r.probe;
    return n;
  }
  int BootCommands(int command, size_t from = 0) const {
    int n = 0;
    for (const Request& r : Requests(from)) n += r.bootCommand == command;
    return n;
  }
};

bool InRange(const Request& r, int first, int count) { return r.reg >= first && r.reg < first + count; }
bool DumpRead(const Request& r) { return r.function == 3 && InRange(r, kDumpFirst, kDumpRows); }
bool UploadRequest(const Request& r) { return (r.function == 3 || r.function == 6) && InRange(r, kUploadFirst, kUploadLines); }

// Return to Default: its five resets, then its module and slot writes.
constexpr int kResetCoils[] = {24628, 24629, 24624, 24597, 24643};
bool ReturnToDefaultRequest(const Request& r) {
  if (r.function == 5) return std::find(std::begin(kResetCoils), std::end(kResetCoils), r.reg) != std::end(kResetCoils);
  return r.function == 6 && (r.reg == 0xEC00 || r.reg == 0xEC96 || r.reg == 0xEC97);
}

// The energy history: the day and month windows and the totals read with it.
constexpr int kDayWindow = 2048;
constexpr int kMonthWindow = 2112;
bool HistoryRead(const Request& r) {
  return (r.function == 4 && (r.reg == kDayWindow || r.reg == kMonthWindow || r.reg == 1076)) ||
         (r.function == 3 && r.reg == 0x6100);
}
bool HistoryWordWrite(const Request& r) { return r.function == 6 && InRange(r, kDayWindow, 112); }
// Each inverter's own history.
std::vector<uint16_t> DaysOf(int id) {
  std::vector<uint16_t> days(sim::EnergyHistoryProtocol::kDayWords);
  for (size_t i = 0; i < days.size(); ++i) days[i] = static_cast<uint16_t>(id * 1000 + i);
  return days;
}
std::vector<uint16_t> MonthsOf(int id) {
  std::vector<uint16_t> months(sim::EnergyHistoryProtocol::kMonthWords);
  for (size_t i = 0; i < months.size(); ++i) months[i] = static_cast<uint16_t>(30000 + id * 1000 + i);
  return months;
}
template <size_t N>
std::vector<uint16_t> Words(const int (&words)[N]) {
  return std::vector<uint16_t>(std::begin(words), std::end(words));
}
// Both inverters hold their history; the progress label's texts are kept
// as the window shows them.
void PrepareHistory(Bench& b) {
  b.history = &sim::AddEnergyHistory(b.bus);
  for (int id : {1, 2}) {
    b.history->SetDays(id, DaysOf(id));
    b.history->SetMonths(id, MonthsOf(id));
  }
  SetEnergyProgressSink([&b](const QString& text) {
    b.energyShown << text;
    b.w->Ctl<QLabel>("Label_EnergyDsp")->setText(text);
  });
}
// The progress label shows its text whole, not cut off at its right edge.
void ExpectProgressWhole(Bench& b) {
  const auto* label = b.w->Ctl<QLabel>("Label_EnergyDsp");
  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << label->text().toStdString();
}
// The whole history of inverter 1 went into the tool, from it alone.
void ExpectHistoryOfOneRead(Bench& b) {
  EXPECT_EQ(Words(b.w->Link.DayEnergy), DaysOf(1));
  EXPECT_EQ(Words(b.w->Link.MonthEnergy), MonthsOf(1));
  const QStringList reads = b.Wire(HistoryRead);
  EXPECT_EQ(reads.size(), 12 + 5 + 2);
  for (const QString& r : reads) EXPECT_TRUE(r.startsWith("1:")) << r.toStdString();
}

// Power Limit 2.5K: register 33595 and the model designation "R6.2_318" at
// 0xAC00, two characters a word, then four blank words.
bool PowerLimitWrite(const Request& r) { return r.function == 6 && (r.reg == 33595 || InRange(r, 0xAC00, 8)); }
const QStringList kPowerLimitWrites = {"1:33595=2500", "1:44032=21046", "1:44033=11826", "1:44034=24371",
                                       "1:44035=12600", "1:44036=0",     "1:44037=0",     "1:44038=0",
                                       "1:44039=0"};
// The serial number "ABCDEFGHIJKLM" at 0x6100, two characters a word, then
// the marker 0x5A01 at 0x6059 that stores it.
bool SerialNumberWrite(const Request& r) { return r.function == 6 && (InRange(r, 0x6100, 7) || r.reg == 0x6059); }
const QStringList kSerialNumberWrites = {"1:24832=16706", "1:24833=17220", "1:24834=17734", "1:24835=18248",
                                         "1:24836=18762", "1:24837=19276", "1:24838=19712", "1:24665=23041"};
// Every write of a command that runs whole went out, once and in order, to
// inverter 1 alone, and the device holds them.
void ExpectWholeWrite(Bench& b, const std::function<bool(const Request&)>& mine, const QStringList& expected) {
  EXPECT_EQ(b.Wire(mine), expected);
  for (const QString& w : expected) {
    const QStringList parts = w.mid(2).split(u'=');
    EXPECT_EQ(b.bus.Holding(1, parts[0].toInt()), parts[1].toInt()) << w.toStdString();
  }
  EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
}
// The panel where a command that runs whole answers a stop.
constexpr int kMustFinishPanel = 6;
// The panel where a post lost, a click turned away or a pick not carried out
// is said.
constexpr int kSaidPanel = 6;
// A stop during a command that runs whole was answered in the status bar,
// the text whole in its panel; the text went when the command had ended.
void ExpectSaidMustFinish(Bench& b, const QString& what) {
  const QString said = what + ": must finish first";
  EXPECT_EQ(b.saidAtUse.toStdString(), said.toStdString());
  const auto* panel = b.w->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(kMustFinishPanel));
  ASSERT_NE(panel, nullptr);
  EXPECT_LE(panel->fontMetrics().horizontalAdvance(said), panel->contentsRect().width());
  EXPECT_NE(b.w->StatusText(kMustFinishPanel).toStdString(), said.toStdString()) << "the text stayed after the end";
}

// ---- the long actions -------------------------------------------------------

enum class Mode { Polling, Firmware };

struct Action;
using BenchStep = std::function<void(Bench&)>;
using BenchTest = std::function<bool(Bench&)>;

struct Control;

struct Action {
  const char* name;
  const char* running;  // what the window calls it while it runs
  Mode mode;
  std::vector<const char*> panels;  // the panels open on the page (polling mode)
  const char* own;                  // the button that starts it, clicked again
  int probes;                       // the ID probes it sends itself
  BenchStep prepare;                // files, device state, dialog answers
  BenchTest ready;                  // the page shows what the action needs (polling mode)
  BenchStep start;                  // the user's input that starts it
  BenchTest underWay;               // in its waits, with work still to do
  std::function<bool(const Request&)> mine;  // its own requests
  std::function<void(Bench&, const Control&)> check;  // it worked on its own inputs to the end
  // Stopped (Close, the window's close): what it would replace is as before
  // and nothing was said but what the stop says (`window`: the window's close).
  std::function<void(Bench&, bool window)> stopped;
  int afterStop = 1;  // its own requests that may still go out: the one in hand
  bool runsOn = false;  // runs to its end whatever is asked, and the window's close is refused
  // Runs whole whatever is asked, and says so; the window's close waits
  // for its end and then ends the program.
  bool whole = false;
  int seconds = waits::kSeconds;  // the longest it takes, with the input's moment
};

// ---- the controls used during an action --------------------------------------

struct Control {
  const char* name;
  BenchStep use;
  std::function<void(Bench&, const Action&)> check;  // nothing of the input took effect
  bool stops = false;   // a stop: the action ends at once
  bool window = false;  // the window's close: the run goes as the program's
};

// Polling-mode actions run between two polling passes (or, the data-log
// start, inside one): the runner opens the link on the started window, waits
// until the page shows what the action needs, starts it (and does
// `withStart` in the same moment), does `use` once `moment` has come, waits
// until polling has gone on after it and `afterwards` (called until it
// returns true) is done, and closes the link; a `use` that stops the action
// ends the loop itself.
void RunPollingAt(Bench& b, const Action& a, const BenchStep& withStart, const BenchTest& moment, const BenchStep& use,
                  bool stops = false, const BenchTest& afterwards = nullptr) {
  if (a.prepare) ASSERT_NO_FATAL_FAILURE(a.prepare(b));
  int stage = 0;
  b.Open([&] {
    switch (stage) {
      case 0:
        if (!b.w->LinkOpen || b.PollsSince(0) < 1 || (a.ready && !a.ready(b))) return false;
        stage = 1;
        // From the loop's own event processing, not from this step: a start
        // that runs at once (the data-log start) lets the step go on meanwhile.
        QTimer::singleShot(0, b.w.get(), [&] {
          a.start(b);
          if (withStart) withStart(b);
        });
        return false;
      case 1:
        if (!moment(b)) return false;
        stage = 2;
        b.Record();
        b.actionAtUse = b.w->RunningAction();
        use(b);
        b.saidAtUse = b.w->StatusText(kMustFinishPanel);
        if (!stops) return false;
        stage = 3;  // the loop ends by itself
        return true;
      case 2:
        // Polling has gone on after the action, and after a command that
        // waited for it.
        if (b.PollsSince(b.framesAtUse) < 2 || (afterwards && !afterwards(b))) return false;
        stage = 3;
        b.Click("ClosePort");
        return true;
    }
    return true;
  }, a.seconds);
  ASSERT_EQ(stage, 3) << "the action or the polling after it never came";
}

// The control is used once the action is under way.
void RunPolling(Bench& b, const Action& a, const Control& c) {
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  // The window's close is refused by an action that runs to its end: polling
  // goes on after it as after any other input.
  ASSERT_NO_FATAL_FAILURE(RunPollingAt(b, a, nullptr, a.underWay, c.use, c.stops && !(a.runsOn && c.window)));
}

// Firmware-mode actions run from their click, with no polling loop: the
// runner enters firmware mode, starts the action and uses the control from
// the action's own event processing once it is under way.
void RunFirmware(Bench& b, const Action& a, const Control& c) {
  ASSERT_NO_FATAL_FAILURE(b.Start({}));
  ASSERT_NO_FATAL_FAILURE(b.EnterFirmwareMode());
  if (a.prepare) ASSERT_NO_FATAL_FAILURE(a.prepare(b));
  bool used = false;
  {
    Every5ms during([&] {
      if (!a.underWay(b)) return false;
      used = true;
      b.Record();
      b.actionAtUse = b.w->RunningAction();
      c.use(b);
      return true;
    });
    a.start(b);
  }
  ASSERT_TRUE(used) << "the action ended before it was under way";
}

}  // namespace

namespace {

// ---- images -------------------------------------------------------------------

// An image of 1,024 bytes (as few as a serial run takes) for 38,400 bit/s,
// its blocks 5 ms apart.
fw::Meta ImageMeta(std::uint32_t productId) {
  fw::Meta m;
  m.productId = productId;
  m.stop = 0x400;
  m.baudRate = 38400;
  m.delay = 5;
  return m;
}

// The image's bytes with the meta block at 0x10.
QByteArray ImageHex(const fw::Meta& meta) {
  std::vector<std::uint8_t> img(static_cast<size_t>(meta.stop));
  for (size_t a = 0; a < img.size(); ++a) img[a] = static_cast<std::uint8_t>(a * 13 + 1);
  const auto m = fw::MetaBytes(meta);
  std::copy(m.begin(), m.end(), img.begin() + 0x10);
  return fw::HexLine(4, 0, {0, 0}) + "\r\n" + fw::DataLines(0, img, 16) + fw::HexLine(1, 0, {}) + "\r\n";
}

// A BIN image of `blocks` 128-byte blocks: enough of them that its load takes
// several batches of log lines, the window handling its events between them.
constexpr int kBinBlocks = 3000;
QByteArray BinImage(std::uint32_t productId) {
  std::vector<std::uint8_t> bin(static_cast<size_t>(kBinBlocks) * 128);
  for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<std::uint8_t>(i * 11 + i / 509 + productId);
  const auto m = fw::MetaBytes(ImageMeta(productId));
  std::copy(m.begin(), m.end(), bin.begin() + 228);
  return QByteArray(reinterpret_cast<const char*>(bin.data()), static_cast<qsizetype>(bin.size()));
}

// Another image the user might load or drop meanwhile.
constexpr std::uint32_t kOtherProduct = 22222222;
QString OtherImage(Bench& b) { return b.File("other.hex", ImageHex(ImageMeta(kOtherProduct))); }

// ---- what every polling-mode action leaves -------------------------------------

// Inverter 1 stays the current one: the tree marks it, status panel 0 names
// it, and polling after the action reads from it.
void ExpectInverterOne(Bench& b) {
  EXPECT_EQ(b.MarkedNode(), 0);
  EXPECT_FALSE(b.w->TreeRoot->child(1) && b.w->TreeRoot->child(1)->isSelected()) << "the tree shows a pick not made";
  EXPECT_EQ(b.w->Link.SlaveId, 1);
  EXPECT_EQ(b.w->StatusText(0), "ID: 1");
  const std::vector<Request> polls = b.Requests(b.framesAtUse);
  const auto last = std::find_if(polls.rbegin(), polls.rend(), [](const Request& r) { return r.function == 3 && r.reg == kCountryReg; });
  ASSERT_NE(last, polls.rend());
  EXPECT_EQ(last->id, 1) << "polled after the action";
}

// Inverter 2 has become current: the tree marks and highlights it, panel 0
// names it, and polling after the action reads from it.
void ExpectInverterTwo(Bench& b) {
  EXPECT_EQ(b.MarkedNode(), 1);
  EXPECT_EQ(b.w->Ctl<QTreeWidget>("TreeView")->currentItem(), b.w->TreeRoot->child(1));
  EXPECT_NE(b.w->TreeRoot->child(0)->data(0, kTreeImageRole).toInt(), TreeImageNext);
  EXPECT_EQ(b.w->Link.SlaveId, 2);
  EXPECT_EQ(b.w->StatusText(0).toStdString(), "ID: 2");
  const std::vector<Request> polls = b.Requests(b.framesAtUse);
  const auto last = std::find_if(polls.rbegin(), polls.rend(), [](const Request& r) { return r.function == 3 && r.reg == kCountryReg; });
  ASSERT_NE(last, polls.rend());
  EXPECT_EQ(last->id, 2) << "polled after the action";
}

// The action's own requests went on after the input.
void ExpectWentOn(Bench& b, const Action& a) {
  if (!a.mine) return;  // none but the one it waited in
  const std::vector<Request> after = b.Requests(b.framesAtUse);
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), a.mine)) << "the input came after the action's last request";
}

// ---- the actions ---------------------------------------------------------------

bool Probe(const Request& r) { return r.probe; }

// A command that runs whole whatever is asked: stopped, it still writes
// every word, and the window says it must finish first.
void RunsWhole(Action& a, const char* said) {
  a.whole = true;
  a.stopped = [check = a.check, said](Bench& b, bool) {
    check(b, Control{"Stop", nullptr, nullptr});
    ExpectSaidMustFinish(b, said);
  };
}

std::vector<Action> Actions() {
  std::vector<Action> actions;

  // The ID scan run by the executor: three speeds over IDs 1 and 2.
  actions.push_back({"Scan", "ID scan", Mode::Polling, {"Group_Country"}, "Btn_ScanID", 6, nullptr, nullptr,
                     [](Bench& b) { b.Click("Btn_ScanID"); },
                     [](Bench& b) { return b.Probes() >= 2; }, Probe,
                     [](Bench& b, const Control&) {
                       EXPECT_EQ(b.TreeTexts(), (QStringList{"ID:001", "ID:002"}));
                       EXPECT_EQ(b.w->InverterList.Count, 2);
                     }});
  // Cut short, a scan leaves the list as it was: the previous run's two
  // inverters at 9,600 bit/s (a whole scan finds them at 38,400 as well).
  actions.back().stopped = [](Bench& b, bool) {
    EXPECT_EQ(b.TreeTexts(), (QStringList{"ID:001", "ID:002"}));
    EXPECT_EQ(b.MarkedNode(), 0);
    ASSERT_EQ(b.w->InverterList.Count, 2);
    for (int i : {0, 1}) EXPECT_EQ(b.w->InverterList.BaudIndex[i], 1) << "entry " << i;
    for (int id : {1, 2}) {
      EXPECT_EQ(b.w->Link.IdPresent[id], id);
      EXPECT_EQ(b.w->Link.IdBaudIndex[id], 1) << "ID" << id;
    }
    EXPECT_EQ(b.w->Link.SlaveId, 1);
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  };

  // The configuration dump of both inverters.
  actions.push_back({"Dump", "configuration dump", Mode::Polling, {"Group_Country"}, "Image_SaveGridSet", 0,
                     [](Bench& b) {
                       QByteArray model;
                       for (int k = 0; k < kDumpRows; ++k)
                         model += "R" + QByteArray::number(k) + "," + QByteArray::number(kDumpFirst + k) + ",x\r\n";
                       b.Put("profile/ConfigModel.csv", model);
                       for (int id : {1, 2}) b.Put(QString("ConfigLog/Config_ID%1.csv").arg(id), "earlier " + QByteArray::number(id));
                     },
                     nullptr, [](Bench& b) { b.Click("Image_SaveGridSet"); },
                     [](Bench& b) { return b.Wire([](const Request& r) { return DumpRead(r) && r.id == 1; }).size() >= 3; },
                     DumpRead,
                     [](Bench& b, const Control&) {
                       QStringList reads;
                       for (int id : {1, 2}) {
                         QByteArray file;
                         for (int k = 0; k < kDumpRows; ++k) {
                           reads << QString("%1:%2").arg(id).arg(kDumpFirst + k);
                           file += "R" + QByteArray::number(k) + "," + QByteArray::number(kDumpFirst + k) + "," +
                                   QByteArray::number(Held(id)) + "\r\n";
                         }
                         EXPECT_EQ(b.Get(QString("ConfigLog/Config_ID%1.csv").arg(id)), file) << "ID" << id;
                       }
                       EXPECT_EQ(b.Wire(DumpRead), reads);
                       EXPECT_EQ(b.dialogs.messages, QStringList{"Done"});
                     }});
  // Stopped, the last complete dump of each inverter stays.
  actions.back().stopped = [](Bench& b, bool window) {
    for (int id : {1, 2})
      EXPECT_EQ(b.Get(QString("ConfigLog/Config_ID%1.csv").arg(id)), "earlier " + QByteArray::number(id)) << "ID" << id;
    EXPECT_EQ(QDir(b.Home() + "/ConfigLog").entryList(QDir::Files), (QStringList{"Config_ID1.csv", "Config_ID2.csv"}));
    EXPECT_EQ(b.dialogs.messages, window ? QStringList{} : QStringList{"Stopped - not saved: ID1, ID2"});
  };

  // The settings upload of eight lines to both inverters.
  actions.push_back({"Upload", "settings upload", Mode::Polling, {"Group_Country"}, "Image_OpenGridSet", 0,
                     [](Bench& b) {
                       QByteArray lines;
                       for (int k = 0; k < kUploadLines; ++k)
                         lines += QByteArray(1, char('A' + k)) + "," + QByteArray::number(kUploadFirst + k) + "," +
                                  QByteArray::number(kUploadValue) + "\r\n";
                       b.dialogs.files.push_back(b.File("upload.csv", lines));
                     },
                     nullptr, [](Bench& b) { b.Click("Image_OpenGridSet"); },
                     [](Bench& b) { return !b.Wire([](const Request& r) { return UploadRequest(r) && r.id == 1; }).isEmpty(); },
                     UploadRequest,
                     [](Bench& b, const Control&) {
                       // The port's echo is not known at first: a read of the
                       // inverter goes ahead of each write until the copies of
                       // the first writes have shown that the line does not echo.
                       QStringList expected;
                       int writes = 0;
                       for (int k = 0; k < kUploadLines; ++k)
                         for (int id : {1, 2}) {
                           const QString reg = QString("%1:%2").arg(id).arg(kUploadFirst + k);
                           expected << reg;
                           if (writes++ < Tcomm::kNoEchoCopies) expected << reg;
                           expected << reg + "=" + QString::number(kUploadValue) << reg;
                         }
                       EXPECT_EQ(b.Wire(UploadRequest), expected);
                       for (int id : {1, 2})
                         for (int k = 0; k < kUploadLines; ++k)
                           EXPECT_EQ(b.bus.Holding(id, kUploadFirst + k), kUploadValue) << "ID" << id << " line " << k;
                       EXPECT_EQ(b.dialogs.messages, QStringList{"Done"});
                     }});
  // Stopped at its first line: no later line is written, and inverter 2 is
  // not written at all.
  actions.back().stopped = [](Bench& b, bool window) {
    for (int id : {1, 2})
      for (int k = id == 1 ? 1 : 0; k < kUploadLines; ++k)
        EXPECT_EQ(b.bus.Holding(id, kUploadFirst + k), Held(id)) << "ID" << id << " line " << k;
    EXPECT_FALSE(b.dialogs.messages.contains("Done")) << b.dialogs.messages.join('|').toStdString();
    if (window) EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  };

  // The repair record of inverter 1: what the window shows of it, and its
  // installation date read from it (a slow answer).
  actions.push_back({"Repair", "repair record", Mode::Polling, {"Group_Country", "Group_Version", "Group_OnSiteRepair"},
                     "Btn_OnSiteRepair", 0,
                     [](Bench& b) {
                       b.bus.SetRequestFault(sim::Bytes({1, 4, (kInstallDateReg - 1) >> 8, (kInstallDateReg - 1) & 0xFF, 0, 3}),
                                             sim::ReplyFault::Delay(150));
                     },
                     [](Bench& b) { return b.Label("Label_TarvoSN").startsWith("A1A1"); },
                     [](Bench& b) { b.Click("Btn_OnSiteRepair"); },
                     [](Bench& b) { return !b.Wire([](const Request& r) { return r.function == 4 && r.reg == kInstallDateReg; }).isEmpty(); },
                     nullptr,
                     [](Bench& b, const Control&) {
                       const QList<QByteArray> lines = b.Get("ConfigLog/OnSiteRepair.csv").split('\n');
                       ASSERT_EQ(lines.size(), 3) << "a header, one row and the end of the file";
                       const QList<QByteArray> cells = lines[1].trimmed().split(',');
                       ASSERT_EQ(cells.size(), 23);
                       EXPECT_EQ(cells[2], "A1A1A1A1A1A1A1") << "the serial number of inverter 1";
                       EXPECT_EQ(cells[9], "2019/5/7") << "the installation date of inverter 1";
                       EXPECT_EQ(b.Wire([](const Request& r) { return r.function == 4 && r.reg == kInstallDateReg; }),
                                 QStringList{QString("1:%1").arg(kInstallDateReg)});
                       EXPECT_EQ(b.dialogs.messages, QStringList{"Done"});
                     }});
  // Stopped in its date read: no row.
  actions.back().stopped = [](Bench& b, bool) {
    EXPECT_EQ(b.Get("ConfigLog/OnSiteRepair.csv"), "<missing>");
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  };

  // The clock sync of both inverters.
  actions.push_back({"ClockSync", "clock sync", Mode::Polling, {"Group_Country"}, "Image_SyncClock", 0, nullptr, nullptr,
                     [](Bench& b) { b.Click("Image_SyncClock"); },
                     [](Bench& b) { return !b.Wire([](const Request& r) { return r.function == 6 && r.reg == kClockLow && r.id == 1; }).isEmpty(); },
                     [](const Request& r) { return r.function == 6 && (r.reg == kClockLow || r.reg == kClockLow - 1); },
                     [](Bench& b, const Control&) {
                       QStringList writes;
                       for (const Request& r : b.Requests())
                         if (r.function == 6 && (r.reg == kClockLow || r.reg == kClockLow - 1))
                           writes << QString("%1:%2").arg(r.id).arg(r.reg);
                       EXPECT_EQ(writes, (QStringList{"1:785", "1:784", "1:785", "1:784", "2:785", "2:784", "2:785", "2:784"}));
                       EXPECT_EQ(b.dialogs.messages, QStringList{"Sync Clock Done"});
                     }});
  // Stopped at inverter 1, whose clock is set whole (both words, twice):
  // inverter 2 gets no write, and nothing is said to be done.
  actions.back().afterStop = 3;
  actions.back().stopped = [](Bench& b, bool) {
    EXPECT_EQ(b.Wire([](const Request& r) { return r.function == 6 && r.id == 2; }), QStringList{});
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  };

  // A setting written to every listed inverter: Broadcast chosen, the value
  // typed and Enter.
  actions.push_back({"Broadcast", "broadcast", Mode::Polling, {"Group_Country"}, nullptr, 0, nullptr, nullptr,
                     [](Bench& b) {
                       input::MouseClick(b.w->Control("Radio_CmdBroadcast"));
                       b.Type("Edit_ReclosureSet", "5");
                     },
                     [](Bench& b) { return !b.Wire([](const Request& r) { return r.function == 6 && r.reg == kReclosureReg && r.value == 500; }).isEmpty(); },
                     [](const Request& r) { return r.function == 6 && r.reg == kReclosureReg && r.value == 500; },
                     [](Bench& b, const Control&) {
                       EXPECT_EQ(b.Wire([](const Request& r) { return r.function == 6 && r.reg == kReclosureReg && r.value == 500; }),
                                 (QStringList{"1:48154=500", "2:48154=500"}));
                       EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
                     }});
  // Stopped at inverter 1: inverter 2 keeps its setting.
  actions.back().stopped = [](Bench& b, bool) {
    EXPECT_EQ(b.bus.Holding(2, kReclosureReg), 1000);
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  };

  // A data-log start whose log file cannot be opened at first (no descriptor
  // was free when its name was chosen): it pauses, the window working on,
  // until the control has been used, and then writes the header of the page
  // it started on.
  actions.push_back({"DataLogStart", "data-log start", Mode::Polling, {"Group_Country", "Group_GetVbus"}, "Image_DataLog", 0,
                     [](Bench& b) {
                       auto limits = std::make_shared<std::pair<rlimit, rlimit>>();
                       ASSERT_NO_FATAL_FAILURE(DescriptorLimits(limits->first, limits->second));
                       auto tightened = std::make_shared<bool>(false);
                       DataLogClock = [limits, tightened] {
                         if (!*tightened) *tightened = setrlimit(RLIMIT_NOFILE, &limits->second) == 0;
                         return QDateTime::currentDateTime();
                       };
                       DataLogPause = [&b, limits] {
                         setrlimit(RLIMIT_NOFILE, &limits->first);
                         b.inPause = true;
                         QElapsedTimer since;
                         since.start();
                         while (!b.used && since.elapsed() < waits::kSeconds * 1000) DelayMs(10);
                         b.inPause = false;
                       };
                     },
                     nullptr, [](Bench& b) { b.Click("Image_DataLog"); },
                     [](Bench& b) { return b.inPause; }, nullptr,
                     [](Bench& b, const Control& c) {
                       ASSERT_FALSE(b.w->DataLogFileName.isEmpty());
                       const QByteArray log = b.Get("DataLog/" + QFileInfo(b.w->DataLogFileName).fileName());
                       EXPECT_TRUE(log.startsWith(",Pbus,Nbus,\r\n")) << log.left(80).toStdString();
                       // Its own icon clicked again stops it before the interval prompt.
                       EXPECT_EQ(b.dialogs.prompts.size(), std::string(c.name) == "Own" ? 0u : 1u);
                     }});
  // Stopped in its pause: no recording runs on, and no interval is asked.
  actions.back().stopped = [](Bench& b, bool) {
    EXPECT_EQ(DataLogActive, 0);
    EXPECT_FALSE(b.w->findChild<QTimer*>("Timer_Record")->isActive());
    EXPECT_FALSE(b.w->findChild<QTimer*>("Timer_Datalog")->isActive());
    EXPECT_TRUE(b.dialogs.prompts.empty());
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  };

  // Return to Default on inverter 1: five resets half a second apart, then
  // 44 register writes.
  actions.push_back({"ReturnToDefault", "return to default", Mode::Polling, {"Group_Country", "Group_Factory"},
                     "Btn_ClearCloudRegister", 0, nullptr, nullptr, [](Bench& b) { b.Click("Btn_ClearCloudRegister"); },
                     [](Bench& b) { return b.Wire(ReturnToDefaultRequest).size() >= 2; }, ReturnToDefaultRequest,
                     [](Bench& b, const Control&) {
                       QStringList expected;
                       for (int coil : kResetCoils) expected << QString("1:%1").arg(coil);
                       expected << "1:60416=512" << "1:60416=1024" << "1:60566=65280" << "1:60567=21930";
                       for (int j = 0; j < 20; ++j) expected << QString("1:60566=%1").arg(j) << "1:60567=0";
                       EXPECT_EQ(b.Wire(ReturnToDefaultRequest), expected);
                       EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
                     }});
  // Stopped among its resets: no slot of inverter 1 is cleared, and inverter
  // 2 is not touched.
  actions.back().stopped = [](Bench& b, bool) {
    EXPECT_EQ(b.Wire([](const Request& r) { return ReturnToDefaultRequest(r) && r.function == 6; }), QStringList{});
    EXPECT_EQ(b.Wire([](const Request& r) { return ReturnToDefaultRequest(r) && r.id == 2; }), QStringList{});
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  };

  // The energy history read from inverter 1 (Energy Clone's Read).
  actions.push_back({"HistoryRead", kHistoryReadAction, Mode::Polling, {"Group_Country", "Group_EnergyClone"},
                     "Btn_ReadEnergy", 0, PrepareHistory, nullptr, [](Bench& b) { b.Click("Btn_ReadEnergy"); },
                     [](Bench& b) { return b.Wire([](const Request& r) { return HistoryRead(r) && r.id == 1; }).size() >= 3; },
                     HistoryRead,
                     [](Bench& b, const Control&) {
                       ExpectHistoryOfOneRead(b);
                       EXPECT_TRUE(b.w->EnergyHistoryRead);
                       EXPECT_TRUE(b.w->Ctl<QPushButton>("Btn_WriteEnergy")->isEnabled());
                       EXPECT_EQ(b.Label("Label_EnergyDsp"), "Month: 119");
                       EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
                     }});
  // Stopped at its next request: nothing half-read is taken, and the
  // inverter's windows are back at today.
  actions.back().stopped = [](Bench& b, bool) {
    EXPECT_LT(b.Wire(HistoryRead).size(), 12 + 5 + 2);
    EXPECT_FALSE(b.w->EnergyHistoryRead);
    EXPECT_FALSE(b.w->Ctl<QPushButton>("Btn_WriteEnergy")->isEnabled()) << "a history read in part can be written";
    EXPECT_TRUE(b.w->Ctl<QPushButton>("Btn_ReadEnergy")->isEnabled());
    EXPECT_EQ(b.Label("Label_EnergyDsp"), "Read stopped: nothing was taken");
    ExpectProgressWhole(b);
    for (int reg : {809, 810}) EXPECT_EQ(b.bus.Holding(1, reg), 0) << reg;
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  };

  // The history read from inverter 1 written back to it (Energy Clone's
  // Write), after its history was lost meanwhile: read first, as a user
  // must, then written.
  actions.push_back({"HistoryWrite", kHistoryWriteAction, Mode::Polling, {"Group_Country", "Group_EnergyClone"},
                     "Btn_WriteEnergy", 0,
                     [](Bench& b) {
                       PrepareHistory(b);
                       b.bus.SetStandingFault({});  // 1,007 writes: no slow relay
                     },
                     [](Bench& b) {
                       if (b.w->Ctl<QPushButton>("Btn_WriteEnergy")->isEnabled()) {
                         b.history->SetDays(1, std::vector<uint16_t>(sim::EnergyHistoryProtocol::kDayWords));
                         b.history->SetMonths(1, std::vector<uint16_t>(sim::EnergyHistoryProtocol::kMonthWords));
                         return true;
                       }
                       if (b.Wire(HistoryRead).isEmpty() && b.w->Ctl<QPushButton>("Btn_ReadEnergy")->isEnabled())
                         b.Click("Btn_ReadEnergy");
                       return false;
                     },
                     [](Bench& b) { b.Click("Btn_WriteEnergy"); },
                     [](Bench& b) { return b.Count([](const Request& r) { return HistoryWordWrite(r) && r.id == 1; }) >= 3; },
                     HistoryWordWrite,
                     [](Bench& b, const Control&) {
                       ExpectHistoryOfOneRead(b);
                       EXPECT_EQ(b.history->Days(1), DaysOf(1));
                       EXPECT_EQ(b.history->Months(1), MonthsOf(1));
                       EXPECT_EQ(b.history->Days(2), DaysOf(2));
                       const QStringList writes = b.Wire(HistoryWordWrite);
                       EXPECT_EQ(writes.size(), 732 + 240);
                       for (const QString& r : writes) ASSERT_TRUE(r.startsWith("1:")) << r.toStdString();
                       EXPECT_EQ(b.Label("Label_EnergyDsp"), "Month: 119");
                       EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
                     }});
  // Stopped midway it would leave a history part new and part old: it runs
  // to its end, and its progress says so meanwhile, with the time it has
  // left.
  actions.back().runsOn = true;
  // About a thousand requests, each behind the line's turnaround: up to three
  // minutes on two cores busy with other tests (the test's limit allows it,
  // tests/CMakeLists.txt).
  actions.back().seconds = 180 * QORVANE_TEST_TIME_SCALE;
  actions.back().stopped = [check = actions.back().check](Bench& b, bool) {
    check(b, Control{"Stop", nullptr, nullptr});
    const QStringList said = b.energyShown.filter("Must finish first");
    ASSERT_FALSE(said.isEmpty()) << "the stop was not answered";
    const QRegularExpression text("^Must finish first: about (\\d+) s left$");
    const QRegularExpressionMatch m = text.match(said.first());
    ASSERT_TRUE(m.hasMatch()) << said.first().toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);
    EXPECT_EQ(b.energyShown.last(), "Month: 119") << "its end shows the progress it came to";
  };

  // Power Limit 2.5K on inverter 1: the limit, the model designation in
  // four words 200 ms apart and four blank words. Stopped midway it would
  // leave the inverter a model designation in part: it runs whole.
  actions.push_back({"PowerLimit", kPowerLimitAction, Mode::Polling, {"Group_Country", "Group_Factory"},
                     "Btn_PowerLimit2500", 0, nullptr, nullptr, [](Bench& b) { b.Click("Btn_PowerLimit2500"); },
                     [](Bench& b) { return b.Wire(PowerLimitWrite).size() >= 2; }, PowerLimitWrite,
                     [](Bench& b, const Control&) { ExpectWholeWrite(b, PowerLimitWrite, kPowerLimitWrites); }});
  RunsWhole(actions.back(), "Power limit");

  // The serial number typed into its editor and Enter: seven words and the
  // marker that stores them. Stopped midway it would leave the inverter
  // half a serial number: it runs whole.
  actions.push_back({"SerialNumber", kSerialNumberAction, Mode::Polling, {"Group_Country", "Group_Version"}, nullptr, 0,
                     [](Bench& b) { b.w->Control("Edit_KeySN")->show(); }, nullptr,
                     [](Bench& b) { b.Type("Edit_KeySN", "ABCDEFGHIJKLM"); },
                     [](Bench& b) { return b.Wire(SerialNumberWrite).size() >= 2; }, SerialNumberWrite,
                     [](Bench& b, const Control&) { ExpectWholeWrite(b, SerialNumberWrite, kSerialNumberWrites); }});
  RunsWhole(actions.back(), "Serial-number write");

  // ---- on the firmware page ----

  // The firmware page's own scan, run at once.
  actions.push_back({"FirmwareScan", "ID scan", Mode::Firmware, {}, "Btn_ScanID", 6, nullptr, nullptr,
                     [](Bench& b) { b.Click("Btn_ScanID"); },
                     [](Bench& b) { return b.Probes() >= 2; }, Probe,
                     [](Bench& b, const Control&) {
                       EXPECT_EQ(b.TreeTexts(), (QStringList{"ID:001", "ID:002"}));
                       EXPECT_EQ(b.MarkedNode(), 0);
                       EXPECT_EQ(b.w->StatusText(0), "ID: 1");
                     }});
  actions.back().stopped = actions[0].stopped;  // as the scan from polling

  // A large BIN image loaded by the dialog (after the load's scan).
  actions.push_back({"FirmwareLoad", "firmware load", Mode::Firmware, {}, "Btn_LoadHEX", 6,
                     [](Bench& b) { b.dialogs.files.push_back(b.File("large.BIN", BinImage(11111111))); },
                     nullptr, [](Bench& b) { b.Click("Btn_LoadHEX"); },
                     [](Bench& b) {
                       const int v = b.w->Ctl<QProgressBar>("ProgressBar")->value();
                       return b.Path().endsWith("large.BIN") && v > 0 && v < 100;
                     },
                     nullptr,
                     [](Bench& b, const Control&) {
                       EXPECT_LT(b.progressAtUse, 100);
                       EXPECT_TRUE(b.Path().endsWith("/large.BIN")) << b.Path().toStdString();
                       EXPECT_EQ(b.Label("L_PRODUCTID"), "11111111");
                       const QByteArray image = BinImage(11111111);
                       ASSERT_EQ(b.tool.Grid.ImageRows(), kBinBlocks);
                       for (int row : {1, 2, kBinBlocks / 2, kBinBlocks})
                         for (int i : {0, 5, 127})
                           EXPECT_EQ(b.tool.Grid.Byte(row, i), static_cast<std::uint8_t>(image[(row - 1) * 128 + i])) << row;
                       EXPECT_EQ(b.w->Ctl<QProgressBar>("ProgressBar")->value(), 100);
                       EXPECT_TRUE(b.w->Ctl<QPushButton>("Btn_UpgradeStart")->isEnabled());
                     }});
  // Under way it parses the file, which needs no exchange: the parse ends
  // as it would have.
  actions.back().stopped = [check = actions.back().check](Bench& b, bool) { check(b, Control{"Stop", nullptr, nullptr}); };

  // A serial HEX run to inverter 1, the image loaded and the device found first.
  actions.push_back({"FirmwareUpgrade", "firmware upgrade", Mode::Firmware, {}, "Btn_UpgradeStart", 0,
                     [](Bench& b) {
                       b.bus.SetProductId(1, 71870541);
                       b.boot.Configure(1, [](sim::BootDevice& d) {
                         d.hw[2] = {1, 5};
                         d.sw[2] = {2, 10};
                         d.swAfterDone = {2, 23};
                       });
                       b.dialogs.files.push_back(b.File("image.hex", ImageHex(ImageMeta(71870541))));
                       b.Click("Btn_LoadHEX");
                       ASSERT_EQ(b.tool.Selected[1], 1);
                       ASSERT_NE(b.tool.Selected[2], 1);
                       ASSERT_TRUE(b.w->Ctl<QPushButton>("Btn_UpgradeStart")->isEnabled());
                       b.bus.ClearFrames();
                     },
                     nullptr, [](Bench& b) { b.Click("Btn_UpgradeStart"); },
                     [](Bench& b) { return b.BootCommands(0x20) >= 2; },
                     [](const Request& r) { return r.bootCommand == 0x20; },
                     [](Bench& b, const Control&) {
                       QStringList commands;
                       for (const Request& r : b.Requests())
                         if (r.bootCommand > 0) commands << QString::number(r.bootCommand, 16);
                       QStringList expected = {"5", "6", "11", "12"};
                       for (int row = 1; row <= b.tool.Grid.ImageRows(); ++row)
                         if (b.tool.Grid.Number(row)) expected << "20";
                       expected << "13" << "14" << "4";
                       EXPECT_EQ(commands, expected);
                       const sim::BootDevice device = b.boot.Snapshot(1);
                       EXPECT_TRUE(device.done);
                       EXPECT_EQ(sim::DeviceChecksum(device), b.tool.Info.Crc20);
                       EXPECT_EQ(b.dialogs.modals, QStringList{"Form_Message"});
                       EXPECT_EQ(Form_Message->Label2->text(), "COMPLETED");
                       EXPECT_TRUE(b.Path().endsWith("/image.hex")) << b.Path().toStdString();
                       EXPECT_EQ(b.Label("L_PRODUCTID"), "71870541");
                     }});
  // Stopped mid-bank, it could leave an inverter without firmware: it runs
  // to its end, and its page says why.
  actions.back().runsOn = true;
  actions.back().stopped = [check = actions.back().check](Bench& b, bool) {
    check(b, Control{"Stop", nullptr, nullptr});
    EXPECT_TRUE(b.w->Firmware()->LogText().contains("Upgrade running: it must finish first"));
  };
  return actions;
}

// ---- the controls ----------------------------------------------------------------

// A stop ends the action at its next exchange and leaves what it would have
// replaced; polling ends with it and the port is let go. The window's close
// ends the program once the action has ended, with the previous-run file as
// it was. An upgrade or a history write runs to its end, and the window
// stays; Close then ends polling after it.
void ExpectStopped(Bench& b, const Action& a, bool window) {
  if (a.mine && !a.runsOn && !a.whole) {
    int after = 0;
    for (const Request& r : b.Requests(b.framesAtUse)) after += a.mine(r);
    EXPECT_LE(after, a.afterStop) << "its requests went on after the stop";
  }
  ASSERT_TRUE(a.stopped);
  a.stopped(b, window);
  if (a.runsOn && window) {
    EXPECT_TRUE(b.w->isVisible()) << "the window closed during the run";
    EXPECT_FALSE(b.w->WindowClosed);
    EXPECT_FALSE(b.programEnded);
    return;
  }
  if (a.runsOn && a.mode == Mode::Firmware) return;  // the page keeps the port
  if (a.mode == Mode::Polling) {
    EXPECT_FALSE(b.w->LinkOpen);
    EXPECT_FALSE(b.w->Link.Port.IsOpen()) << "the port is held";
    EXPECT_TRUE(b.w->Ctl<QPushButton>("OpenPort")->isEnabled());
  }
  if (!window) return;
  EXPECT_TRUE(b.programEnded) << "the program runs on without its window";
  EXPECT_TRUE(b.w->isHidden());
  // The window goes only once nothing runs.
  EXPECT_EQ(b.bus.Frames().size(), b.framesAtHide) << "requests went out behind the hidden window";
  b.ExpectPreviousRunSaved();
}

bool Written(const Request& r, int value) { return r.function == 6 && r.reg == kReclosureReg && r.value == value; }

std::vector<Control> Controls() {
  std::vector<Control> controls;
  // A double click on inverter 2: it waits for the action's end (the
  // action's check says it kept its own inverters), and is carried out then.
  controls.push_back({"TreePick", [](Bench& b) { b.PickInTree(1); }, [](Bench& b, const Action&) {
                        EXPECT_EQ(b.MarkedNode(), 1);
                        EXPECT_EQ(b.w->Ctl<QTreeWidget>("TreeView")->currentItem(), b.w->TreeRoot->child(1));
                        EXPECT_EQ(b.w->Link.SlaveId, 2);
                      }});
  controls.push_back({"ScanID", [](Bench& b) { b.Click("Btn_ScanID"); },
                      [](Bench& b, const Action& a) { EXPECT_EQ(b.Probes(), a.probes); }});
  controls.push_back({"Profile", [](Bench& b) { b.Choose("Combo_SelectMode", "Service"); }, [](Bench& b, const Action& a) {
                        const QString shown = b.w->Ctl<QComboBox>("Combo_SelectMode")->currentText();
                        if (a.mode == Mode::Polling) {
                          EXPECT_EQ(shown, "SuperUser");
                          EXPECT_EQ(b.w->IsSuperUser, 1);
                          EXPECT_TRUE(b.TabShown("TabSheet4"));
                        } else {
                          EXPECT_EQ(shown, "") << "firmware mode holds the port: no profile";
                          EXPECT_TRUE(b.TabShown("Tab_Firmware"));
                          EXPECT_FALSE(b.TabShown("TabSheet1"));
                          EXPECT_EQ(b.w->KeepPortOpen, 1);
                        }
                      }});
  controls.push_back({"Port", [](Bench& b) { b.Choose("Combo_COM", kOtherPort); },
                      [](Bench& b, const Action&) { EXPECT_EQ(b.w->Ctl<QComboBox>("Combo_COM")->currentText(), b.bus.PortPath()); }});
  // A setting typed and Enter: the write waits until the action has ended,
  // and goes to the inverter current at the Enter (the action's own). After a scan, which makes the
  // first listed inverter current, it is not sent at all.
  controls.push_back({"Editor", [](Bench& b) { b.Type("Edit_ReclosureSet", "3"); }, [](Bench& b, const Action& a) {
                        const QStringList writes = b.Wire([](const Request& r) { return Written(r, 300); });
                        if (a.probes > 0) {
                          EXPECT_EQ(writes, QStringList{}) << "a setting typed during a scan";
                          return;
                        }
                        const QStringList expected = std::string(a.name) == "Broadcast"
                                                         ? QStringList{"1:48154=300", "2:48154=300"}
                                                         : QStringList{"1:48154=300"};
                        EXPECT_EQ(writes, expected);
                        if (!a.mine) return;
                        const std::vector<Request> all = b.Requests();
                        const auto first = std::find_if(all.begin(), all.end(), [](const Request& r) { return Written(r, 300); });
                        EXPECT_TRUE(std::none_of(first, all.end(), a.mine)) << "the write went out before the action ended";
                      }});
  controls.push_back({"LanguageFlag", [](Bench& b) { b.Click("Image_Country_Genman"); }, [](Bench& b, const Action&) {
                        EXPECT_FALSE(b.restarted);
                        EXPECT_TRUE(b.w->isVisible());
                        EXPECT_EQ(b.w->LanguageIndex, 0);
                      }});
  // The action's own button again: it runs once (the action's check says so).
  controls.push_back({"Own", [](Bench&) {}, [](Bench&, const Action&) {}});
  controls.push_back({"Load", [](Bench& b) {
                        b.dialogs.files.push_back(OtherImage(b));
                        b.Click("Btn_LoadHEX");
                      },
                      [](Bench& b, const Action&) {
                        EXPECT_EQ(b.dialogs.files.size(), 1u) << "the file dialog was opened";
                        EXPECT_NE(b.Label("L_PRODUCTID"), QString::number(kOtherProduct));
                      }});
  controls.push_back({"Drop", [](Bench& b) { b.Drop(OtherImage(b)); }, [](Bench& b, const Action&) {
                        EXPECT_FALSE(b.Path().endsWith("other.hex"));
                        EXPECT_NE(b.Label("L_PRODUCTID"), QString::number(kOtherProduct));
                      }});
  controls.push_back({"Start", [](Bench& b) { b.Click("Btn_UpgradeStart"); }, [](Bench& b, const Action& a) {
                        EXPECT_EQ(b.BootCommands(0x05), std::string(a.name) == "FirmwareUpgrade" ? 1 : 0);
                      }});
  controls.push_back({"DeviceGrid", [](Bench& b) { b.ToggleDevice(1); }, [](Bench& b, const Action& a) {
                        if (std::string(a.name) == "FirmwareUpgrade") EXPECT_EQ(b.tool.GridRow[1], 1);
                      }});
  // The stops: Close, and the window's close (the title bar's X).
  controls.push_back({"Close", [](Bench& b) { b.Click("ClosePort"); },
                      [](Bench& b, const Action& a) { ExpectStopped(b, a, false); }, true});
  controls.push_back({"WindowClose", [](Bench& b) { b.w->close(); },
                      [](Bench& b, const Action& a) { ExpectStopped(b, a, true); }, true, true});
  return controls;
}

const Action& ActionNamed(const std::string& name) {
  static const std::vector<Action> actions = Actions();
  for (const Action& a : actions)
    if (name == a.name) return a;
  throw std::runtime_error("no action " + name);
}
const Control& ControlNamed(const std::string& name) {
  static const std::vector<Control> controls = Controls();
  for (const Control& c : controls)
    if (name == c.name) return c;
  throw std::runtime_error("no control " + name);
}

struct Pair {
  const char* action;
  const char* control;
};
void PrintTo(const Pair& p, std::ostream* os) { *os << p.action << " x " << p.control; }

// Every pair the table covers: each action with every control a user can
// reach while it runs, and with the two stops, Close and the window's close.
// Left out: Open and the link kind buttons during a polling-mode action
// (disabled while the link is open); a setting editor
// during a firmware-mode action (the pages that hold the editors are
// hidden); Load, a dropped file, Start and the device grid during a
// polling-mode action (the firmware page is hidden, and a file dropped
// outside firmware mode is ignored); every control but the stops during a
// history write, which takes the better part of a minute (the read, guarded
// alike, has them all), and during the commands that run whole (guarded as
// every command is; the broadcast has them all).
std::vector<Pair> Pairs() {
  std::vector<Pair> pairs;
  for (const char* a :
       {"Scan", "Dump", "Upload", "Repair", "ClockSync", "Broadcast", "DataLogStart", "ReturnToDefault", "HistoryRead"})
    for (const char* c : {"TreePick", "ScanID", "Profile", "Port", "Editor", "LanguageFlag", "Own", "Close", "WindowClose"}) {
      const std::string action = a, control = c;
      if (action == "Scan" && control == "Own") continue;  // Own is Scan ID
      if (action == "Broadcast" && control == "Own") continue;  // its own is the editor
      pairs.push_back({a, c});
    }
  for (const char* a : {"HistoryWrite", "PowerLimit", "SerialNumber"})
    for (const char* c : {"Close", "WindowClose"}) pairs.push_back({a, c});
  for (const char* a : {"FirmwareScan", "FirmwareLoad", "FirmwareUpgrade"})
    for (const char* c : {"TreePick", "ScanID", "Profile", "Port", "Load", "Drop", "Start", "DeviceGrid", "LanguageFlag",
                          "Close", "WindowClose"}) {
      if (std::string(a) == "FirmwareScan" && std::string(c) == "TreePick") continue;
      pairs.push_back({a, c});
    }
  return pairs;
}

class DuringALongAction : public ::testing::TestWithParam<Pair> {};

TEST_P(DuringALongAction, ItKeepsItsInputs) {
  const Action& a = ActionNamed(GetParam().action);
  const Control& c0 = ControlNamed(GetParam().control);
  // The own button: the control that starts the action, clicked again.
  const Control own{"Own", [&a](Bench& b) { b.Click(a.own); }, [](Bench&, const Action&) {}};
  const Control& c = std::string(c0.name) == "Own" ? own : c0;
  Bench b;
  const auto run = [&] {
    if (a.mode == Mode::Polling)
      RunPolling(b, a, c);
    else
      RunFirmware(b, a, c);
  };
  if (c.window)
    b.AsTheProgram(run);
  else
    run();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running) << "the input came while no action ran";
  if (c.stops) {
    c.check(b, a);
    return;
  }
  ExpectWentOn(b, a);
  EXPECT_EQ(b.Probes(), a.probes) << "an ID scan of its own";
  a.check(b, c);
  c.check(b, a);
  // What was said of the input turned away goes once the action has ended
  // and it has been read.
  EXPECT_TRUE(b.PassSaidTime()) << b.w->StatusText(kSaidPanel).toStdString();
  if (a.mode != Mode::Polling) return;
  if (std::string(c.name) == "TreePick") ExpectInverterTwo(b);
  else ExpectInverterOne(b);
}

INSTANTIATE_TEST_SUITE_P(Table, DuringALongAction, ::testing::ValuesIn(Pairs()),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                           return std::string(info.param.action) + "_" + info.param.control;
                         });

}  // namespace

namespace {

// The radio link's opening sets the dongle up, each command waiting on the
// line for its answer while the window works on. A profile picked meanwhile
// is turned away: the link opens with the profile it was opened under, on
// the frequency chosen.
TEST(LinkOpening, TheRadioSetUpKeepsItsProfile) {
  Bench b;
  SimRadioDongle dongle{[&b](const QByteArray& frame) { return b.bus.Exchange(frame).value_or(QByteArray()); }};
  EnvVar ports{"QORVANE_EXTRA_PORTS", dongle.PortPath().toLocal8Bit()};
  ASSERT_NO_FATAL_FAILURE(b.Start({}, dongle.PortPath()));
  input::MouseClick(b.w->Control("Radio_ComSub1g"));
  ASSERT_TRUE(b.w->Ctl<QRadioButton>("Radio_ComSub1g")->isChecked());
  int stage = 0;
  size_t commandsAtPick = 0;
  b.Open([&] {
    if (stage == 0) {
      // The set-up has begun and the link is not open yet.
      if (dongle.Commands().size() < 2 || b.w->LinkOpen) return false;
      stage = 1;
      commandsAtPick = dongle.Commands().size();
      b.actionAtUse = b.w->RunningAction();
      b.Choose("Combo_SelectMode", "Service");
      return false;
    }
    if (!b.w->LinkOpen) return false;
    b.Click("ClosePort");
    return true;
  });
  EXPECT_EQ(b.actionAtUse, "link opening");
  EXPECT_LT(commandsAtPick, dongle.Commands().size()) << "the set-up had ended before the pick";
  EXPECT_EQ(b.w->Ctl<QComboBox>("Combo_SelectMode")->currentText(), "SuperUser");
  EXPECT_EQ(b.w->IsSuperUser, 1);
  EXPECT_EQ(b.w->Link.RadioFreq, 928900000) << "the frequency chosen for the link";
  EXPECT_EQ(b.w->Link.LinkMode, LinkRadio);
  EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
}

// A loop that polls once `after` holds (a stop, a close) is a fault: it is
// ended here, so that the test goes on to say so.
class PollingAfter {
 public:
  PollingAfter(Bench& b, const bool& after) {
    QObject::connect(&timer_, &QTimer::timeout, [this, &b, &after] {
      if (!after || !b.w->LinkOpen || b.w->PollStop == 1) return;
      polled = true;
      b.w->ClosePortClick();
    });
    timer_.start(5);
  }
  bool polled = false;

 private:
  QTimer timer_;
};

// Close, or the window's close, while the radio dongle is set up ends the
// opening: the set-up stops at its next command, the link closes and no
// loop polls over it; the window's close ends the program as well.
TEST(LinkOpening, AStopDuringTheRadioSetUpClosesTheLink) {
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "the window's close" : "Close");
    Bench b;
    SimRadioDongle dongle{[&b](const QByteArray& frame) { return b.bus.Exchange(frame).value_or(QByteArray()); }};
    EnvVar ports{"QORVANE_EXTRA_PORTS", dongle.PortPath().toLocal8Bit()};
    ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country"}, dongle.PortPath()));
    input::MouseClick(b.w->Control("Radio_ComSub1g"));
    ASSERT_TRUE(b.w->Ctl<QRadioButton>("Radio_ComSub1g")->isChecked());
    bool stopped = false;
    size_t commandsAtStop = 0;
    PollingAfter polling(b, stopped);
    const auto run = [&] {
      b.Open([&] {
        if (dongle.Commands().size() < 2 || b.w->LinkOpen) return false;
        stopped = true;
        commandsAtStop = dongle.Commands().size();
        b.actionAtUse = b.w->RunningAction();
        if (window)
          b.w->close();
        else
          b.Click("ClosePort");
        return true;
      });
    };
    if (window)
      b.AsTheProgram(run);
    else
      run();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(b.actionAtUse, "link opening");
    EXPECT_FALSE(polling.polled) << "the link was polled after the stop";
    EXPECT_LE(dongle.Commands().size(), commandsAtStop + 1) << "the set-up went on";
    EXPECT_TRUE(dongle.Payloads().empty()) << "a request went out over the radio";
    EXPECT_FALSE(b.w->LinkOpen);
    EXPECT_FALSE(b.w->Link.Port.IsOpen()) << "the port is held";
    EXPECT_TRUE(b.w->Ctl<QPushButton>("OpenPort")->isEnabled());
    EXPECT_FALSE(b.w->Ctl<QPushButton>("ClosePort")->isEnabled());
    EXPECT_EQ(b.w->StatusText(4), "COM Close");
    if (window) {
      EXPECT_TRUE(b.programEnded) << "the program runs on without its window";
      EXPECT_TRUE(b.w->isHidden());
      b.ExpectPreviousRunSaved();
    }
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  }
}

// A history read stopped part way, after a whole one: the tool keeps the
// history it held, whole, and it can still be written.
TEST(HistoryRead, AStopKeepsTheEarlierRead) {
  Action a = ActionNamed("HistoryRead");
  // The first read goes through; then the inverter's history changes.
  a.ready = [](Bench& b) {
    if (b.w->Ctl<QPushButton>("Btn_WriteEnergy")->isEnabled()) {
      b.history->SetDays(1, DaysOf(3));
      b.history->SetMonths(1, MonthsOf(3));
      return true;
    }
    if (b.Wire(HistoryRead).isEmpty() && b.w->Ctl<QPushButton>("Btn_ReadEnergy")->isEnabled()) b.Click("Btn_ReadEnergy");
    return false;
  };
  a.underWay = [](Bench& b) { return b.Wire(HistoryRead).size() >= 12 + 5 + 2 + 3; };
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  ASSERT_NO_FATAL_FAILURE(RunPollingAt(b, a, nullptr, a.underWay, [](Bench& b) { b.Click("ClosePort"); }, true));
  EXPECT_LT(b.Wire(HistoryRead).size(), 2 * (12 + 5 + 2)) << "the second read went through";
  EXPECT_EQ(Words(b.w->Link.DayEnergy), DaysOf(1));
  EXPECT_EQ(Words(b.w->Link.MonthEnergy), MonthsOf(1));
  EXPECT_TRUE(b.w->EnergyHistoryRead);
  EXPECT_TRUE(b.w->Ctl<QPushButton>("Btn_WriteEnergy")->isEnabled());
  EXPECT_EQ(b.Label("Label_EnergyDsp"), "Read stopped: the earlier read is kept");
  ExpectProgressWhole(b);
  EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  EXPECT_FALSE(b.w->LinkOpen);
}

// A history write asked again and again to stop. The profile box's list,
// open as Write is clicked, is closed. Close, Close once more and the
// window's close are each answered in the progress label with the time the
// write has left, and the window stays; the write runs to its end, polling
// ends after it, and the window's close then ends the program at once.
TEST(HistoryWrite, EveryStopIsAnsweredAndTheCloseAfterItEndsTheProgram) {
  const Action& a = ActionNamed("HistoryWrite");
  Bench b;
  auto* box = static_cast<QComboBox*>(nullptr);
  bool openAtStart = false, openAtUse = true;
  std::vector<QString> answers;  // the label right after each stop
  std::vector<bool> shown;       // the window, then
  std::unique_ptr<Every5ms> later;
  const auto answered = [&] {
    answers.push_back(b.Label("Label_EnergyDsp"));
    shown.push_back(b.w->isVisible());
    ExpectProgressWhole(b);
  };
  b.AsTheProgram([&] {
    ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
    box = b.w->Ctl<QComboBox>("Combo_SelectMode");
    const auto openList = [&](Bench&) {
      QTest::mouseClick(box, Qt::LeftButton);
      openAtStart = box->view()->isVisible();
    };
    const auto stops = [&](Bench&) {
      openAtUse = box->view()->isVisible();
      b.Click("ClosePort");
      answered();
      // Close again a third of the way on, then the window's close.
      later = std::make_unique<Every5ms>([&] {
        const int written = b.Count(HistoryWordWrite);
        if (answers.size() == 1 && written >= 300) {
          b.Click("ClosePort");
          answered();
        } else if (answers.size() == 2 && written >= 600) {
          b.w->close();
          answered();
        }
        return answers.size() == 3;
      });
    };
    ASSERT_NO_FATAL_FAILURE(RunPollingAt(b, a, openList, a.underWay, stops, true));
    later.reset();
    EXPECT_TRUE(b.w->isVisible());
    EXPECT_FALSE(b.w->LinkOpen) << "Close ends polling once the write has ended";
    EXPECT_TRUE(b.w->Ctl<QPushButton>("OpenPort")->isEnabled());
    ASSERT_NO_FATAL_FAILURE(a.stopped(b, true));
    b.w->close();
  });
  EXPECT_TRUE(openAtStart) << "the list did not open";
  EXPECT_FALSE(openAtUse) << "the list stayed open when the write started";
  EXPECT_EQ(box->currentText(), "SuperUser");
  ASSERT_EQ(answers.size(), 3u) << "the write ended before every stop was asked";
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(shown[i]) << "the window went";
    const QRegularExpressionMatch m = QRegularExpression("^Must finish first: about (\\d+) s left$").match(answers[i]);
    ASSERT_TRUE(m.hasMatch()) << answers[i].toStdString();
    // Every request waits 30 ms for the line to turn round: at the first
    // stop about a thousand are still to go.
    EXPECT_GE(m.captured(1).toInt(), i == 0 ? 25 : 1);
  }
  EXPECT_TRUE(b.programEnded) << "the window's close after the write did not end the program";
  EXPECT_TRUE(b.w->isHidden());
  b.ExpectPreviousRunSaved();
}

// A command that runs whole, with its neighbours: the device turns slow, or
// silent, at the window's close; the window's close is asked twice; the
// profile box's list is open as the command starts. The list is closed; the
// window stays up, answering each close, until every write of the command
// has gone out; then it goes, with no request after it, and the program ends
// with its files saved.
enum class Device { Slow, Silent };
struct WholeCase {
  const char* action;
  Device device;
};
void PrintTo(const WholeCase& c, std::ostream* os) {
  *os << c.action << (c.device == Device::Slow ? " slow" : " silent");
}
class AWholeCommand : public ::testing::TestWithParam<WholeCase> {};

TEST_P(AWholeCommand, KeepsTheWindowUpUntilItHasEnded) {
  const Action& a = ActionNamed(GetParam().action);
  const bool silent = GetParam().device == Device::Silent;
  Bench b;
  QComboBox* box = nullptr;
  bool openAtStart = false, openAtUse = true;
  std::vector<bool> shown;  // the window, right after each close
  QStringList said;         // the status panel, then
  std::unique_ptr<Every5ms> later;
  b.AsTheProgram([&] {
    ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
    box = b.w->Ctl<QComboBox>("Combo_SelectMode");
    const auto openList = [&](Bench&) {
      QTest::mouseClick(box, Qt::LeftButton);
      openAtStart = box->view()->isVisible();
    };
    const auto close = [&] {
      b.w->close();
      shown.push_back(b.w->isVisible());
      said << b.w->StatusText(kMustFinishPanel);
    };
    const auto closes = [&](Bench&) {
      openAtUse = box->view()->isVisible();
      b.bus.SetStandingFault(silent ? sim::ReplyFault::Silent() : sim::ReplyFault::Delay(300));
      close();
      // Once more when the next request has gone out.
      const size_t at = b.bus.Frames().size();
      later = std::make_unique<Every5ms>([&, at] {
        if (b.bus.Frames().size() <= at || shown.size() > 1) return false;
        close();
        return true;
      });
    };
    ASSERT_NO_FATAL_FAILURE(RunPollingAt(b, a, openList, a.underWay, closes, true));
  });
  later.reset();
  EXPECT_TRUE(openAtStart) << "the list did not open";
  EXPECT_FALSE(openAtUse) << "the list stayed open when the command started";
  EXPECT_EQ(box->currentText(), "SuperUser");
  ASSERT_EQ(shown.size(), 2u) << "the command ended before the second close";
  const QString text = std::string(a.name) == "PowerLimit" ? "Power limit: must finish first" : "Serial-number write: must finish first";
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(shown[i]) << "the window went at close " << i;
    EXPECT_EQ(said[i].toStdString(), text.toStdString()) << i;
  }
  EXPECT_NE(b.w->StatusText(kMustFinishPanel).toStdString(), text.toStdString()) << "the text stayed after the end";
  // Every write went out, in order; a silent device's writes went out
  // without their answers.
  if (silent)
    EXPECT_EQ(b.Wire(a.mine), std::string(a.name) == "PowerLimit" ? kPowerLimitWrites : kSerialNumberWrites);
  else
    a.check(b, Control{"WindowClose", nullptr, nullptr});
  EXPECT_TRUE(b.programEnded) << "the program runs on without its window";
  EXPECT_TRUE(b.w->isHidden());
  EXPECT_EQ(b.bus.Frames().size(), b.framesAtHide) << "requests went out behind the hidden window";
  b.ExpectPreviousRunSaved();
}

INSTANTIATE_TEST_SUITE_P(Neighbours, AWholeCommand,
                         ::testing::Values(WholeCase{"PowerLimit", Device::Slow}, WholeCase{"PowerLimit", Device::Silent},
                                           WholeCase{"SerialNumber", Device::Slow},
                                           WholeCase{"SerialNumber", Device::Silent}),
                         [](const ::testing::TestParamInfo<WholeCase>& info) {
                           return std::string(info.param.action) + (info.param.device == Device::Slow ? "_Slow" : "_Silent");
                         });

// The window's close while the loop polls, no action running: the window
// stays up until the poll item in hand has ended, and goes with no request
// after it. A profile picked in that moment (which restarts the loop) does
// not undo the close.
TEST(WindowClose, WhilePollingTheWindowGoesOnceTheItemInHandHasEnded) {
  for (const bool pick : {false, true}) {
    SCOPED_TRACE(pick ? "a profile picked after the close" : "the close alone");
    Bench b;
    bool shown = false, closed = false;
    PollingAfter polling(b, closed);
    b.AsTheProgram([&] {
      ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_Version"}));
      // The version item reads several blocks, each answer slow.
      b.bus.SetStandingFault(sim::ReplyFault::Delay(150));
      b.Open([&] {
        if (!b.w->LinkOpen || b.PollsSince(0) < 1) return false;
        const std::vector<Request> all = b.Requests();
        if (all.empty() || all.back().function != 4) return false;  // in the version item
        b.w->close();
        closed = true;
        shown = b.w->isVisible();
        if (pick) b.Choose("Combo_SelectMode", "Service");
        return true;
      });
    });
    EXPECT_TRUE(shown) << "the window went while the item's requests went on";
    EXPECT_FALSE(polling.polled) << "the loop polled on after the window's close";
    EXPECT_TRUE(b.programEnded) << "the program runs on without its window";
    EXPECT_TRUE(b.w->isHidden());
    EXPECT_EQ(b.bus.Frames().size(), b.framesAtHide) << "requests went out behind the hidden window";
    b.ExpectPreviousRunSaved();
  }
}

// An image load stopped in its scan (Close) goes no further: the page keeps
// the image it held and names it, and the list stays.
TEST(FirmwareLoad, AStopInItsScanKeepsThePagesImage) {
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start({}));
  ASSERT_NO_FATAL_FAILURE(b.EnterFirmwareMode());
  b.dialogs.files.push_back(b.File("first.hex", ImageHex(ImageMeta(71870541))));
  b.Click("Btn_LoadHEX");
  ASSERT_EQ(b.Label("L_PRODUCTID"), "71870541");
  const QStringList tree = b.TreeTexts();
  const int baud = b.w->InverterList.BaudIndex[0];

  b.dialogs.files.push_back(OtherImage(b));
  const size_t before = b.bus.Frames().size();
  size_t atStop = 0;
  {
    Every5ms during([&] {
      if (b.Probes(before) < 2) return false;
      atStop = b.bus.Frames().size();
      b.Click("ClosePort");
      return true;
    });
    b.Click("Btn_LoadHEX");
  }
  ASSERT_GT(atStop, 0u) << "the load's scan never began";
  EXPECT_LE(b.bus.Frames().size(), atStop + 1) << "the load went on after the stop";
  EXPECT_TRUE(b.Path().endsWith("/first.hex")) << b.Path().toStdString();
  EXPECT_EQ(b.Label("L_PRODUCTID"), "71870541");
  EXPECT_EQ(b.TreeTexts(), tree);
  EXPECT_EQ(b.w->InverterList.BaudIndex[0], baud);
  EXPECT_TRUE(b.w->Ctl<QPushButton>("Btn_UpgradeStart")->isEnabled()) << "the image held can still be run";
}

// Load HEX with a range the boxes refuse: the load's scan does nothing, and
// the load goes no further, as after a stop. No device table is made from
// the previous run's list, no device is asked anything, and nothing can be
// started.
TEST(FirmwareLoad, ARefusedRangeEndsTheLoad) {
  Bench b;
  QByteArray settings = b.Get("SuperUser/MonitorSet.KXL");
  ASSERT_TRUE(settings.startsWith("[Search]\r\nStartID=1\r\nEndID=32\r\n\r\n"));
  b.Put("SuperUser/MonitorSet.KXL", "[Search]\r\nStartID=0\r\nEndID=0\r\n" + settings.mid(settings.indexOf("\r\n\r\n") + 4));
  ASSERT_NO_FATAL_FAILURE(b.Show({}));
  ASSERT_NO_FATAL_FAILURE(b.EnterFirmwareMode());
  ASSERT_EQ(b.Path(), "");
  b.dialogs.files.push_back(b.File("image.hex", ImageHex(ImageMeta(71870541))));
  const size_t before = b.bus.Frames().size();
  b.Click("Btn_LoadHEX");
  EXPECT_EQ(b.dialogs.messages, (QStringList{"ID Range 1~254", "ID Range 1~254"}));
  EXPECT_TRUE(b.dialogs.files.empty()) << "the file dialog was not opened";
  EXPECT_EQ(b.bus.Frames().size(), before) << "a device was asked something";
  EXPECT_EQ(b.Path(), "");
  EXPECT_NE(b.Label("L_PRODUCTID"), "71870541");
  EXPECT_EQ(b.tool.Grid.ImageRows(), 0);
  for (int id : {1, 2}) EXPECT_NE(b.tool.Selected[id], 1) << "ID" << id;
  EXPECT_FALSE(b.w->Ctl<QPushButton>("Btn_UpgradeStart")->isEnabled());
  EXPECT_EQ(b.w->Ctl<QLineEdit>("Edit_StartID")->text(), "1");
  EXPECT_EQ(b.w->Ctl<QLineEdit>("Edit_EndID")->text(), "32");
}

// The scan's range as a settings file written by hand leaves it. Without one
// the boxes show the scan's own, 1 to 32. A range that the boxes' checks
// never saw is checked at the click of Scan ID, with their messages and
// their mends, and nothing is scanned: the list and the tree stay.
TEST(ScanRange, AWrongRangeFromTheSettingsFileIsCheckedAtTheClick) {
  struct Case {
    const char* search;  // the settings file's [Search] section
    bool click;          // Scan ID is clicked
    QStringList messages;
    const char* start;  // what the boxes show afterwards
    const char* end;
  };
  const Case cases[] = {
      {"", false, {}, "1", "32"},
      {"[Search]\r\nStartID=\r\nEndID=\r\n", false, {}, "1", "32"},
      {"[Search]\r\nStartID=0\r\nEndID=0\r\n", true, {"ID Range 1~254", "ID Range 1~254"}, "1", "32"},
      {"[Search]\r\nStartID=300\r\nEndID=2\r\n", true, {"ID Range 1~254"}, "1", "2"},
      {"[Search]\r\nStartID=9\r\nEndID=3\r\n", true, {"Error: End ID < Start ID"}, "9", "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    Bench b;
    QByteArray settings = b.Get("SuperUser/MonitorSet.KXL");
    ASSERT_TRUE(settings.startsWith("[Search]\r\nStartID=1\r\nEndID=32\r\n\r\n"));
    b.Put("SuperUser/MonitorSet.KXL", c.search + settings.mid(settings.indexOf("\r\n\r\n") + 4));
    ASSERT_NO_FATAL_FAILURE(b.Show({"Group_Country"}));
    if (c.click) {
      size_t atClick = 0;
      b.Open([&] {
        if (!b.w->LinkOpen || b.PollsSince(0) < 1) return false;
        if (atClick == 0) {
          atClick = b.bus.Frames().size();
          b.Click("Btn_ScanID");
          return false;
        }
        // A scan posted now would have run before the second pass after it.
        if (b.PollsSince(atClick) < 2) return false;
        b.Click("ClosePort");
        return true;
      });
      ASSERT_GT(atClick, 0u);
    }
    EXPECT_EQ(b.dialogs.messages, c.messages);
    EXPECT_EQ(b.Probes(), 0);
    EXPECT_EQ(b.TreeTexts(), (QStringList{"ID:001", "ID:002"}));
    EXPECT_EQ(b.w->InverterList.Count, 2);
    EXPECT_EQ(b.w->Link.IdPresent[2], 2);
    EXPECT_EQ(b.w->Ctl<QLineEdit>("Edit_StartID")->text(), c.start);
    EXPECT_EQ(b.w->Ctl<QLineEdit>("Edit_EndID")->text(), c.end);
  }
}

}  // namespace

namespace {

// ---- input on other roads -------------------------------------------------------

// No control of the table's: an action's check that asks for one gets this.
const Control kNoControl{"None", nullptr, nullptr};

// The moment the dump or the clock sync works on the second listed inverter:
// a change of the current inverter then would send the rest of its requests
// to the first.
BenchTest OnSecondInverter(const std::string& action) {
  if (action == "Dump")
    return [](Bench& b) { return b.Wire([](const Request& r) { return DumpRead(r) && r.id == 2; }).size() >= 2; };
  return [](Bench& b) {
    return !b.Wire([](const Request& r) { return r.function == 6 && r.reg == kClockLow && r.id == 2; }).isEmpty();
  };
}

// A click as the window system delivers it: to the window, at the point of
// the control's `at`.
void ClickInWindow(Bench& b, QWidget* control, QPoint at) {
  QWindow* window = b.w->windowHandle();
  const QPoint in = window->mapFromGlobal(control->mapToGlobal(at));
  // A click beside the window reaches nothing.
  EXPECT_TRUE(QRect(QPoint(), window->size()).contains(in)) << control->objectName().toStdString() << " lies outside the window";
  QTest::mouseClick(window, Qt::LeftButton, {}, in);
}

// No control has the keys: the window itself has the focus, and no control
// shows it.
bool NoControlFocused(Bench& b) { return QApplication::focusWidget() == b.w.get(); }

// The window at the size it was designed for, as on a technician's wide
// screen (the test screen is narrower, and cuts off its right side), and
// the panels named open side by side at the top of the page, as a layout
// puts them, so that a click on their controls through the window lands.
void LaidOut(Bench& b, const std::vector<const char*>& panels) {
  b.w->resize(1106, 747);
  int x = 0;
  for (const char* name : panels) {
    GroupPanel* p = b.w->Panel(name);
    p->setGeometry(x, 0, p->width(), p->Tag());
    p->raise();
    x += p->width();
  }
}

// A guarded box's list open during the action: opened with a click in the
// moment the action's own button is clicked, so that it is open when the
// action starts, or opened during the action by an assistive tool's press
// (a road around the gate). The pointer then rests on another item and Return
// is pressed.
enum class Opened { AtTheStart, ByAssistiveTool };
struct OpenList {
  const char* action;
  const char* box;
  const char* item;
  Opened opened;
};
void PrintTo(const OpenList& p, std::ostream* os) { *os << p.action << " x " << p.box; }

class AListOpenDuringAnAction : public ::testing::TestWithParam<OpenList> {};

TEST_P(AListOpenDuringAnAction, TakesNoPick) {
  const OpenList& row = GetParam();
  const Action& a = ActionNamed(row.action);
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  auto* box = b.w->Ctl<QComboBox>(row.box);
  ASSERT_NE(box, nullptr);
  QAbstractItemView* view = box->view();
  const QString named = box->currentText();
  bool open = false, openAtUse = false, closedAfter = false;
  const auto openAtStart = [&](Bench&) {
    QTest::mouseClick(box, Qt::LeftButton);
    open = view->isVisible() && b.w->RunningAction().isEmpty();
  };
  const auto pickInList = [&](Bench&) {
    if (row.opened == Opened::ByAssistiveTool) {
      QAccessibleInterface* tool = QAccessible::queryAccessibleInterface(box);
      ASSERT_TRUE(tool && tool->actionInterface());
      tool->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
      open = view->isVisible();
    }
    openAtUse = view->isVisible();
    const QModelIndex item = view->model()->index(box->findText(row.item), 0);
    ASSERT_TRUE(item.isValid()) << row.item;
    // The pointer comes from elsewhere (a move to where it already is makes
    // no event) and rests on the item.
    QTest::mouseMove(b.w.get(), QPoint(1, 1));
    QTest::mouseMove(view->viewport(), view->visualRect(item).center());
    if (view->isVisible()) ASSERT_EQ(view->currentIndex(), item) << "the pointer did not rest on the item";
    // The key goes where the keyboard focus is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    closedAfter = !view->isVisible();
  };
  // What the action left is checked even when polling did not come back.
  const BenchTest moment = std::string(row.action) == "HistoryRead" ? a.underWay : OnSecondInverter(row.action);
  RunPollingAt(b, a, row.opened == Opened::AtTheStart ? BenchStep(openAtStart) : nullptr, moment, pickInList);
  EXPECT_TRUE(open) << "the list did not open";
  if (row.opened == Opened::AtTheStart) EXPECT_FALSE(openAtUse) << "the list stayed open when the action started";
  EXPECT_TRUE(closedAfter) << "the list stayed open";
  EXPECT_EQ(b.actionAtUse, a.running);
  EXPECT_EQ(box->currentText(), named);
  EXPECT_EQ(b.w->IsSuperUser, 1);
  ExpectWentOn(b, a);
  a.check(b, kNoControl);
  ExpectInverterOne(b);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, AListOpenDuringAnAction,
    ::testing::Values(OpenList{"Dump", "Combo_SelectMode", "Service", Opened::AtTheStart},
                      OpenList{"ClockSync", "Combo_SelectMode", "Service", Opened::AtTheStart},
                      OpenList{"Dump", "Combo_COM", kOtherPort, Opened::AtTheStart},
                      OpenList{"ClockSync", "Combo_COM", kOtherPort, Opened::ByAssistiveTool},
                      OpenList{"HistoryRead", "Combo_SelectMode", "Service", Opened::AtTheStart}),
    [](const ::testing::TestParamInfo<OpenList>& info) {
      return std::string(info.param.action) + "_" + info.param.box +
             (info.param.opened == Opened::AtTheStart ? "_AtTheStart" : "_ByAssistiveTool");
    });

// The handlers behind the guarded controls, reached on a road around the
// input gate (as an assistive tool's press would), while the dump works on
// the second inverter: none changes its inverter, link or profile.
struct Bypass {
  const char* name;
  BenchStep use;
};
void PrintTo(const Bypass& p, std::ostream* os) { *os << p.name; }

class AHandlerDuringTheDump : public ::testing::TestWithParam<Bypass> {};

TEST_P(AHandlerDuringTheDump, ChangesNothing) {
  const Action& a = ActionNamed("Dump");
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  RunPollingAt(b, a, nullptr, OnSecondInverter("Dump"), GetParam().use);
  EXPECT_EQ(b.actionAtUse, a.running);
  ExpectWentOn(b, a);
  a.check(b, kNoControl);
  ExpectInverterOne(b);
  EXPECT_EQ(b.w->Ctl<QComboBox>("Combo_SelectMode")->currentText(), "SuperUser");
  EXPECT_EQ(b.w->IsSuperUser, 1);
  EXPECT_EQ(b.w->Ctl<QComboBox>("Combo_COM")->currentText(), b.bus.PortPath());
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, AHandlerDuringTheDump,
    ::testing::Values(Bypass{"ProfileChange",
                             [](Bench& b) {
                               auto* box = b.w->Ctl<QComboBox>("Combo_SelectMode");
                               box->setCurrentIndex(box->findText("Service"));
                               b.w->Combo_SelectModeChange();
                             }},
                      Bypass{"FirstListed", [](Bench& b) { b.w->ExeSelectInv(0); }},
                      Bypass{"TreePick",
                             [](Bench& b) {
                               b.w->Ctl<QTreeWidget>("TreeView")->setCurrentItem(b.w->TreeRoot->child(0));
                               b.w->TreeViewDblClick();
                             }},
                      Bypass{"Open", [](Bench& b) { b.w->OpenPortClick(); }},
                      // The bus's port has left the machine's list.
                      Bypass{"PortList",
                             [](Bench& b) {
                               const EnvVar ports{"QORVANE_EXTRA_PORTS", kOtherPort};
                               b.w->Combo_COMEnter();
                             }}),
    [](const ::testing::TestParamInfo<Bypass>& info) { return std::string(info.param.name); });

// Under a profile that asks for an access code, a page tab picked during an
// ID scan, or a maximum power typed there, would open the code prompt inside
// the scan, which stands still while it is open. Neither opens it: the page
// stays, nothing is posted, and the probes go on.
class APromptDuringAScan : public ::testing::TestWithParam<Bypass> {};

TEST_P(APromptDuringAScan, NeverOpens) {
  const Action& a = ActionNamed("Scan");
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_Status"}, QString(), "Service"));
  auto* pages = b.w->Ctl<QTabWidget>("PageControl");
  ASSERT_EQ(pages->currentWidget(), b.w->Control("TabSheet1"));
  RunPollingAt(b, a, nullptr, a.underWay, GetParam().use);
  EXPECT_EQ(b.actionAtUse, a.running);
  EXPECT_TRUE(b.dialogs.prompts.empty()) << "a prompt opened inside the scan";
  EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  EXPECT_EQ(pages->currentWidget(), b.w->Control("TabSheet1"));
  EXPECT_EQ(b.w->CurrentPage, 0);
  EXPECT_EQ(b.Wire([](const Request& r) { return r.function == 6; }), QStringList{}) << "a write was posted";
  ExpectWentOn(b, a);
  EXPECT_EQ(b.Probes(), a.probes);
  a.check(b, kNoControl);
  ExpectInverterOne(b);
}

QTabBar* Tabs(Bench& b) { return b.w->Ctl<QTabWidget>("PageControl")->tabBar(); }

INSTANTIATE_TEST_SUITE_P(
    Inputs, APromptDuringAScan,
    ::testing::Values(Bypass{"TabClick",
                             [](Bench& b) {
                               QTabBar* tabs = Tabs(b);
                               ASSERT_EQ(tabs->tabText(1), "Config");
                               ClickInWindow(b, tabs, tabs->tabRect(1).center());
                             }},
                      // An assistive tool's press on the tab, around the tab row.
                      Bypass{"TabPress",
                             [](Bench& b) {
                               QAccessibleInterface* row = QAccessible::queryAccessibleInterface(Tabs(b));
                               ASSERT_NE(row, nullptr);
                               QAccessibleInterface* tab = row->child(1);
                               ASSERT_TRUE(tab && tab->actionInterface());
                               ASSERT_EQ(tab->text(QAccessible::Name), "Config");
                               tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                             }},
                      Bypass{"MaxPower",
                             [](Bench& b) {
                               ASSERT_TRUE(b.w->Control("Edit_MaxPower")->isVisible());
                               b.Type("Edit_MaxPower", "3000");
                             }}),
    [](const ::testing::TestParamInfo<Bypass>& info) { return std::string(info.param.name); });

// A click on a guarded control during an action is turned away before the
// keyboard focus moves to it: the focus goes to the window itself, so that
// no control shows it, and the field the user was typing in is left with
// its text as typed, its exit check (which would show its message inside
// the action) not run. (The tree is the exception: a click there gives it
// the keyboard, so that the keys meant for it are turned away there:
// AClickOnTheTreeDuringADump.)
TEST(ARefusedClick, LeavesTheFieldUnchecked) {
  const Action& a = ActionNamed("Scan");
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  auto* field = b.w->Ctl<QLineEdit>("Edit_StartID");
  QStringList moved, shown;
  QString typed;
  RunPollingAt(b, a, nullptr, a.underWay, [&](Bench&) {
    // The user comes back to the main window from the scan's busy window
    // (a click on its title bar) and clicks into the field.
    ASSERT_TRUE(input::Activate(b.w.get()));
    ClickInWindow(b, field, field->rect().center());
    ASSERT_EQ(b.w->focusWidget(), field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "0");  // not yet a valid start
    QTabBar* tabs = Tabs(b);
    const std::pair<const char*, QWidget*> clicks[] = {{"Btn_ScanID", b.w->Control("Btn_ScanID")},
                                                       {"Combo_SelectMode", b.w->Control("Combo_SelectMode")},
                                                       {"Combo_COM", b.w->Control("Combo_COM")},
                                                       {"a page tab", tabs}};
    for (const auto& [name, control] : clicks) {
      ClickInWindow(b, control, control == tabs ? tabs->tabRect(1).center() : control->rect().center());
      if (QApplication::focusWidget() != b.w.get()) moved << name;
      // Back into the field, where the text typed still stands.
      ClickInWindow(b, field, field->rect().center());
    }
    typed = field->text();
    shown = b.dialogs.messages;
  });
  EXPECT_EQ(moved.join(", ").toStdString(), "") << "after a click on these, a control had the focus";
  EXPECT_EQ(typed.toStdString(), "0");
  EXPECT_EQ(shown.join('|').toStdString(), "");
  EXPECT_EQ(b.actionAtUse, a.running);
  ExpectWentOn(b, a);
  a.check(b, kNoControl);
}

// The button clicked, through the window, has the keys; the link's opening
// (or its end) then disables it. Qt would hand the focus to the next
// control of the tab order, which nobody clicked (Close, whose Space would
// end the link; the inverter list), or, past the link's end, to the first
// one when the window is active again. The window keeps it instead: Space
// and Down then reach no control.
TEST(AButtonDisabledUnderTheFocus, GivesNoControlTheKeys) {
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country"}));
  LaidOut(b, {"Group_Country"});
  QWidget* open = b.w->Control("OpenPort");
  QWidget* close = b.w->Control("ClosePort");
  QStringList focused;
  const auto keys = [&b, &focused](const char* when) {
    if (!NoControlFocused(b)) {
      QWidget* f = QApplication::focusWidget();
      focused << QString::fromLatin1(when) + ": " + (f ? f->objectName() : QStringLiteral("none"));
    }
    QTest::keyClick(b.w->windowHandle(), Qt::Key_Space);
    QTest::keyClick(b.w->windowHandle(), Qt::Key_Down);
  };
  int stage = 0;
  bool openAfterKeys = false;
  waits::Until(
      b.w.get(), "the link's opening and its end",
      [&] {
        switch (stage) {
          case 0:
            if (!b.w->LinkOpen || open->isEnabled() || b.PollsSince(0) < 1) return false;
            keys("opened");
            stage = 1;
            return false;
          case 1:
            if (b.PollsSince(0) < 3) return false;
            openAfterKeys = b.w->LinkOpen;
            ClickInWindow(b, close, close->rect().center());
            stage = 2;
            return true;
        }
        return true;
      },
      [&b] { b.w->ClosePortClick(); });
  input::Activate(b.w.get());
  ClickInWindow(b, open, open->rect().center());
  ASSERT_EQ(stage, 2);
  EXPECT_FALSE(b.w->LinkOpen);
  ASSERT_FALSE(close->isEnabled());
  // A message over the window and the window active again.
  QDialog message(b.w.get());
  message.show();
  ASSERT_TRUE(input::Activate(&message));
  message.close();
  ASSERT_TRUE(input::Activate(b.w.get()));
  keys("closed");
  EXPECT_EQ(focused.join(", ").toStdString(), "");
  EXPECT_TRUE(openAfterKeys) << "Space reached Close";
  EXPECT_FALSE(b.w->LinkOpen) << "Space reached Open";
  EXPECT_TRUE(b.w->Ctl<QRadioButton>("Radio_SendSingle")->isChecked());
}

}  // namespace

namespace {

// ---- a command's target ---------------------------------------------------------

// The maximum power register and the constant voltage's, and the register
// map's switch.
constexpr int kMaxPowerReg = 33595;
constexpr int kConstVoltReg = 829;
constexpr int kMapReg = 802;

bool TargetWrite(const Request& r) {
  return r.function == 6 && (r.reg == kMaxPowerReg || r.reg == kConstVoltReg || r.reg == kMapReg);
}

// The inverters report their own power factors (inverter 1 x 10, inverter 2
// x 1); the window shows inverter 1's version, and so holds its factor.
constexpr int kScaleReg = 40995;
constexpr const char* kTargetPanels[] = {"Group_Country", "Group_Version", "Group_Status"};
bool FactorRead(Bench& b) { return b.Label("Label_TarvoSN").startsWith("A1A1") && b.w->PowerMulOf(1) == 10; }

// No action at all: the input comes between two polling passes, and its
// command runs at the next boundary.
Action NoAction() {
  return {"None", "", Mode::Polling, {}, nullptr, 0, nullptr, nullptr, [](Bench&) {}, [](Bench&) { return true; }, nullptr};
}

// What the user does after the input, before its command runs: a click on
// the other radio button, or a double click on inverter 2 in the tree.
enum class Then { OtherChoice, TreePick };

// What the user does: the choice before, the input (typed and Enter, or a
// click), and what comes after it.
struct Aim {
  const char* name;
  bool broadcast;    // Broadcast chosen before the input (else Single)
  bool duringDump;   // the input comes while the configuration dump runs
  BenchStep input;
  Then then;
  bool listOpen;     // the profile list is left open when the command starts
  QStringList written;  // what the command wrote, in order
  QStringList messages;
  int current;       // the current inverter afterwards
};
void PrintTo(const Aim& a, std::ostream* os) { *os << a.name; }

void TypeConstVolt(Bench& b) { b.Type("Edit_ConstVolt", "50.0"); }
void TypeMaxPower(Bench& b) { b.Type("Edit_MaxPower", "1000"); }

class ACommand : public ::testing::TestWithParam<Aim> {};

// Single or Broadcast and the current inverter as they were at the Return
// (or the click) go with the command to its end: a click on the other
// radio button, or a pick in the tree, while it waits for its turn (at the
// end of a polling pass, or after a dump) aims the next command only. Under
// Single the maximum power goes to the current inverter with that
// inverter's own factor; under Broadcast to each listed one with its own.
TEST_P(ACommand, GoesWhereItWasAimed) {
  const Aim& aim = GetParam();
  Bench b;
  for (int id : {1, 2}) b.bus.SetInput(id, kScaleReg, static_cast<uint16_t>(id == 1 ? 3 << 3 : 0));
  ASSERT_NO_FATAL_FAILURE(b.Start(std::vector<const char*>(std::begin(kTargetPanels), std::end(kTargetPanels))));
  if (aim.broadcast) ASSERT_NO_FATAL_FAILURE(b.Click("Radio_CmdBroadcast"));
  Action a = aim.duringDump ? ActionNamed("Dump") : NoAction();
  a.ready = FactorRead;
  auto* box = b.w->Ctl<QComboBox>("Combo_SelectMode");
  bool listWasOpen = false;
  RunPollingAt(b, a, nullptr, a.underWay, [&](Bench&) {
    aim.input(b);
    if (aim.then == Then::TreePick) b.PickInTree(1);
    else b.Click(aim.broadcast ? "Radio_SendSingle" : "Radio_CmdBroadcast");
    if (aim.listOpen) {
      QTest::mouseClick(box, Qt::LeftButton);
      listWasOpen = box->view()->isVisible();
    }
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  EXPECT_EQ(b.Wire(TargetWrite), aim.written);
  if (aim.duringDump) {
    ExpectWentOn(b, a);
    a.check(b, kNoControl);  // the dump is whole, and "Done"
  } else {
    EXPECT_EQ(b.dialogs.messages, aim.messages);
  }
  if (aim.listOpen) {
    EXPECT_TRUE(listWasOpen) << "the list did not open";
    EXPECT_FALSE(box->view()->isVisible()) << "the list stayed open when the command started";
    EXPECT_EQ(box->currentText(), "SuperUser");
  }
  // The radio buttons keep the last click, for the next command.
  const bool otherClicked = aim.then == Then::OtherChoice;
  EXPECT_EQ(b.w->Ctl<QRadioButton>("Radio_CmdBroadcast")->isChecked(), aim.broadcast != otherClicked);
  EXPECT_EQ(b.w->Link.SlaveId, aim.current);
  EXPECT_EQ(b.w->StatusText(0), QString("ID: %1").arg(aim.current));
}

const Aim kAims[] = {
    {"SingleThenBroadcast_Setting", false, false, TypeConstVolt, Then::OtherChoice, false, {"1:829=500"}, {}, 1},
    {"SingleThenBroadcast_MaxPower", false, false, TypeMaxPower, Then::OtherChoice, false, {"1:33595=100"}, {}, 1},
    {"SingleThenBroadcast_MapSwitch", false, false, [](Bench& b) { b.Click("Image_TarvoSun"); }, Then::OtherChoice,
     false, {"1:802=5"}, {"Check Protocol Please"}, 1},
    {"SingleThenBroadcast_ListOpen", false, false, TypeConstVolt, Then::OtherChoice, true, {"1:829=500"}, {}, 1},
    // The tree's pick makes inverter 2 current, for what comes next.
    {"SingleThenTreePick_Setting", false, false, TypeConstVolt, Then::TreePick, false, {"1:829=500"}, {}, 2},
    {"SingleThenTreePick_MaxPower", false, false, TypeMaxPower, Then::TreePick, false, {"1:33595=100"}, {}, 2},
    {"SingleThenBroadcast_SettingInADump", false, true, TypeConstVolt, Then::OtherChoice, false, {"1:829=500"}, {}, 1},
    {"SingleThenBroadcast_MaxPowerInADump", false, true, TypeMaxPower, Then::OtherChoice, false, {"1:33595=100"}, {}, 1},
    {"BroadcastThenSingle_SettingInADump", true, true, TypeConstVolt, Then::OtherChoice, false,
     {"1:829=500", "2:829=500"}, {}, 1},
    {"BroadcastThenSingle_MaxPowerInADump", true, true, TypeMaxPower, Then::OtherChoice, false,
     {"1:33595=100", "2:33595=1000"}, {}, 1},
};

INSTANTIATE_TEST_SUITE_P(Aims, ACommand, ::testing::ValuesIn(kAims),
                         [](const ::testing::TestParamInfo<Aim>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- each inverter's own power factor ------------------------------------------

// Inverter 1 reports power factor 10, inverter 2 factor 100 (their scale
// words), and each holds its own maximum power.
void FactorsTenAndHundred(Bench& b) {
  b.bus.SetInput(1, kScaleReg, 3 << 3);
  b.bus.SetInput(2, kScaleReg, 4 << 3);
  b.bus.SetHolding(1, kMaxPowerReg, 123);
  b.bus.SetHolding(2, kMaxPowerReg, 45);
}
bool MaxPowerWrite(const Request& r) { return r.function == 6 && r.reg == kMaxPowerReg; }

// What the user does under Single: from the inverter current first (its
// factor read), a double click on the other one in the tree, then the
// maximum power typed and Return, at once or once polling has gone on.
struct TreePickThenMaxPower {
  const char* name;
  int from, to;  // tree positions: 0 = inverter 1, 1 = inverter 2
  bool atOnce;   // Return in the same moment as the pick
  const char* typed;
  QStringList written;
  const char* shown;  // Label_MaxPower once the inverter has been read again
};
void PrintTo(const TreePickThenMaxPower& c, std::ostream* os) { *os << c.name; }

class AMaxPower : public ::testing::TestWithParam<TreePickThenMaxPower> {};

// Max power under Single right after a tree pick goes to the inverter picked,
// divided by that inverter's own factor, however soon the Return follows the
// pick; the label then shows the typed watts again.
TEST_P(AMaxPower, RightAfterATreePickTakesThePickedInvertersFactor) {
  const TreePickThenMaxPower& c = GetParam();
  for (const bool version : {true, false}) {
    SCOPED_TRACE(version ? "with the Version panel" : "without the Version panel");
    Bench b;
    FactorsTenAndHundred(b);
    std::vector<const char*> panels = {"Group_Country", "Group_Status"};
    if (version) panels.push_back("Group_Version");
    ASSERT_NO_FATAL_FAILURE(b.Start(panels));
    const int fromId = c.from + 1, toId = c.to + 1;
    int stage = 0;
    size_t atWrite = 0;
    QString shown;
    const auto type = [&] { b.Type("Edit_MaxPower", c.typed); };
    b.Open([&] {
      switch (stage) {
        case 0:  // inverter 1 current, its factor read
          if (!b.w->LinkOpen || b.PollsSince(0) < 1 || b.w->PowerMulOf(1) != 10) return false;
          if (c.from != 0) b.PickInTree(c.from);
          stage = 1;
          return false;
        case 1:  // the first inverter current, read, and its label shown
          if (b.w->Link.SlaveId != fromId || b.w->PowerMulOf(fromId) == 0 ||
              b.Label("Label_MaxPower") == "??")
            return false;
          b.PickInTree(c.to);
          if (c.atOnce) type();
          stage = 2;
          return false;
        case 2:
          if (!c.atOnce) {
            if (b.w->PowerMulOf(toId) == 0) return false;
            type();
          }
          stage = 3;
          return false;
        case 3:
          if (b.Wire(MaxPowerWrite).isEmpty()) return false;
          atWrite = b.bus.Frames().size();
          stage = 4;
          return false;
        case 4:
          if (b.PollsSince(atWrite) < 2) return false;
          shown = b.Label("Label_MaxPower");
          b.Click("ClosePort");
          stage = 5;
          return true;
      }
      return true;
    });
    ASSERT_EQ(stage, 5);
    EXPECT_EQ(b.Wire(MaxPowerWrite), c.written);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(b.w->Link.SlaveId, toId);
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  }
}

const TreePickThenMaxPower kTreePicks[] = {
    {"OneToTwo_AtOnce", 0, 1, true, "3000", {"2:33595=30"}, "3,000 W"},
    {"OneToTwo_Later", 0, 1, false, "3000", {"2:33595=30"}, "3,000 W"},
    {"TwoToOne_AtOnce", 1, 0, true, "5000", {"1:33595=500"}, "5,000 W"},
    {"TwoToOne_Later", 1, 0, false, "5000", {"1:33595=500"}, "5,000 W"},
};
INSTANTIATE_TEST_SUITE_P(Picks, AMaxPower, ::testing::ValuesIn(kTreePicks),
                         [](const ::testing::TestParamInfo<TreePickThenMaxPower>& info) {
                           return std::string(info.param.name);
                         });

// A page without the Version panel: the power factor is read all the same,
// the power label shows the word times the factor of the inverter that
// answered (never the one before), status panel 6 shows the factors, and
// the maximum power typed under Single is divided by it.
TEST(APageWithoutTheVersionPanel, ShowsAndWritesPowerWithEachInvertersFactor) {
  Bench b;
  FactorsTenAndHundred(b);
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_Status"}));
  int stage = 0;
  size_t mark = 0;
  QString first, afterWrite, afterPick, factorsAfterPick;
  b.Open([&] {
    switch (stage) {
      case 0:
        if (!b.w->LinkOpen || b.PollsSince(0) < 2) return false;
        first = b.Label("Label_MaxPower");
        b.Type("Edit_MaxPower", "3000");
        stage = 1;
        return false;
      case 1:
        if (b.Wire(MaxPowerWrite).isEmpty()) return false;
        mark = b.bus.Frames().size();
        stage = 2;
        return false;
      case 2:
        if (b.PollsSince(mark) < 2) return false;
        afterWrite = b.Label("Label_MaxPower");
        b.PickInTree(1);
        mark = b.bus.Frames().size();
        stage = 3;
        return false;
      case 3:
        if (b.PollsSince(mark) < 2) return false;
        afterPick = b.Label("Label_MaxPower");
        factorsAfterPick = b.w->StatusText(6);
        b.Click("ClosePort");
        stage = 4;
        return true;
    }
    return true;
  });
  ASSERT_EQ(stage, 4);
  EXPECT_EQ(first, "1,230 W");
  EXPECT_EQ(b.Wire(MaxPowerWrite), QStringList{"1:33595=300"});
  EXPECT_EQ(afterWrite, "3,000 W");
  EXPECT_EQ(afterPick, "4,500 W");
  EXPECT_EQ(factorsAfterPick, "Idc:100 ; P:100 ; E:10 ; Iac:100 ; V:10");
  EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
}

// Where the picked inverter's factor cannot be read (its scale word is
// refused), no maximum power goes out and status panel 6 says why; no power
// is shown from that inverter's replies either.
TEST(AnUnreadFactor, WritesNoMaxPowerAndSaysWhy) {
  Bench b;
  FactorsTenAndHundred(b);
  b.bus.SetRequestFault(sim::Bytes({2, 4, (40987 - 1) >> 8, (40987 - 1) & 0xFF, 0, 9}), sim::ReplyFault::Exception(2));
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_Status"}));
  int stage = 0;
  size_t mark = 0;
  QString said;
  b.Open([&] {
    switch (stage) {
      case 0:
        if (!b.w->LinkOpen || b.PollsSince(0) < 1 || b.w->PowerMulOf(1) != 10) return false;
        b.PickInTree(1);
        b.Type("Edit_MaxPower", "3000");
        stage = 1;
        return false;
      case 1:
        if (b.w->Link.CmdCode != 0 || b.w->RunningAction() != "") return false;
        if (!b.w->StatusText(6).startsWith("Max power")) return false;
        said = b.w->StatusText(6);
        mark = b.bus.Frames().size();
        stage = 2;
        return false;
      case 2:
        if (b.PollsSince(mark) < 2) return false;
        b.Click("ClosePort");
        stage = 3;
        return true;
    }
    return true;
  });
  ASSERT_EQ(stage, 3);
  EXPECT_EQ(b.Wire(MaxPowerWrite), QStringList{});
  EXPECT_EQ(said, "Max power not written: ID 2's factor unread");
  EXPECT_EQ(b.Label("Label_MaxPower"), "??");
  EXPECT_EQ(b.bus.Holding(2, kMaxPowerReg), 45);
  EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
}

// ---- Return to Default's pauses -------------------------------------------------

// Close, or the window's close, in the half second after the first reset:
// the stop is seen in the pause, and no further coil goes out. The window's
// close ends the program once the command has ended.
TEST(ReturnToDefault, AStopInAPauseLetsNoFurtherCoilOut) {
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "the window's close" : "Close");
    Bench b;
    int stage = 0;
    QElapsedTimer sinceReset;
    QString running;
    b.AsTheProgram([&] {
      ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_Factory"}));
      b.Open([&] {
        switch (stage) {
          case 0:
            if (!b.w->LinkOpen || b.PollsSince(0) < 1) return false;
            b.Click("Btn_ClearCloudRegister");
            stage = 1;
            return false;
          case 1:
            if (b.Wire(ReturnToDefaultRequest).isEmpty()) return false;
            sinceReset.start();
            stage = 2;
            return false;
          case 2:
            // In the pause: the reset's answer came within 20 ms.
            if (sinceReset.elapsed() < 200) return false;
            running = b.w->RunningAction();
            if (window) b.w->close();
            else b.Click("ClosePort");
            stage = 3;
            return true;
        }
        return true;
      });
    });
    ASSERT_EQ(stage, 3);
    EXPECT_EQ(running, "return to default") << "the stop came after the command";
    EXPECT_EQ(b.Wire(ReturnToDefaultRequest), QStringList{"1:24628"});
    EXPECT_FALSE(b.bus.Coil(1, 24629));
    EXPECT_FALSE(b.w->LinkOpen);
    if (window) {
      EXPECT_TRUE(b.programEnded) << "the program runs on without its window";
      EXPECT_TRUE(b.w->isHidden());
      EXPECT_EQ(b.bus.Frames().size(), b.framesAtHide) << "requests went out behind the hidden window";
    }
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  }
}

}  // namespace

namespace {

// ---- input during a command: carried out, or said ----------------------------

bool ReclosureWrite(const Request& r) { return r.function == 6 && r.reg == kReclosureReg; }
bool ClockWrite(const Request& r) { return r.function == 6 && (r.reg == kClockLow || r.reg == kClockLow - 1); }

// Nothing runs, nothing waits in the mailbox, and polling has gone on since
// `mark`: every command posted before it has run (a pass polls only with the
// mailbox empty).
bool Settled(Bench& b, size_t mark) {
  return b.w->RunningAction().isEmpty() && b.w->Link.CmdCode == 0 && b.PollsSince(mark) >= 1;
}

// While a pick waits, the window shows the inverter current (the tree's
// mark) and the one that comes next (its own mark, the highlight, and panel
// 0 after the current one).
struct PickShown {
  int marked = -1;
  bool nextMarked = false;
  bool highlighted = false;
  QString panel;
};
PickShown ShownPick(Bench& b, int position) {
  QTreeWidgetItem* node = b.w->TreeRoot->child(position);
  return {b.MarkedNode(), node->data(0, kTreeImageRole).toInt() == TreeImageNext,
          b.w->Ctl<QTreeWidget>("TreeView")->currentItem() == node && node->isSelected(), b.w->StatusText(0)};
}
void ExpectPickWaits(const PickShown& shown, const char* panel) {
  EXPECT_EQ(shown.marked, 0) << "the current inverter is not marked";
  EXPECT_TRUE(shown.nextMarked) << "the pick is not marked as the next inverter";
  EXPECT_TRUE(shown.highlighted) << "the pick is not highlighted";
  EXPECT_EQ(shown.panel.toStdString(), panel);
}


// The answer to a write of `value` to `reg` comes 90 ms late (as behind a
// slow relay), so that the window has the write in hand for a while.
void SlowWrite(Bench& b, int id, int reg, int value) {
  b.bus.SetRequestFault(sim::Bytes({id, 6, (reg - 1) >> 8, (reg - 1) & 0xFF, value >> 8, value & 0xFF}),
                        sim::ReplyFault::Delay(90));
}

// Under Single, from inverter 1 (power factor 10): a maximum power typed and
// Return, and while its write is on the wire (its answer 90 ms late), a
// double click on inverter 2 (factor 100); then a second maximum power, at
// once or once the write has ended. The first goes to inverter 1, the second
// to inverter 2 with its own factor, once; nothing of it to inverter 1.
class ATreePickDuringAWrite : public ::testing::TestWithParam<bool> {};

TEST_P(ATreePickDuringAWrite, IsCarriedOutBeforeTheNextValue) {
  const bool atOnce = GetParam();
  Bench b;
  FactorsTenAndHundred(b);
  SlowWrite(b, 1, kMaxPowerReg, 150);
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_Status"}));
  int stage = 0;
  size_t mark = 0;
  PickShown waiting;
  QString running;
  b.Open([&] {
    switch (stage) {
      case 0:
        if (!b.w->LinkOpen || b.PollsSince(0) < 1 || b.w->PowerMulOf(1) != 10 || b.Label("Label_MaxPower") == "??")
          return false;
        b.Type("Edit_MaxPower", "1500");
        stage = 1;
        return false;
      case 1:
        if (b.Wire(MaxPowerWrite).isEmpty()) return false;  // the write is on the wire
        running = b.w->RunningAction();
        b.PickInTree(1);
        waiting = ShownPick(b, 1);
        mark = b.bus.Frames().size();
        if (atOnce) b.Type("Edit_MaxPower", "2500");
        stage = 2;
        return false;
      case 2:
        if (!atOnce) {
          if (!Settled(b, mark)) return false;
          b.Type("Edit_MaxPower", "2500");
          mark = b.bus.Frames().size();
        }
        b.Record();
        stage = 3;
        return false;
      case 3:
        if (!Settled(b, mark)) return false;
        b.Click("ClosePort");
        stage = 4;
        return true;
    }
    return true;
  });
  ASSERT_EQ(stage, 4);
  EXPECT_EQ(running.toStdString(), "command") << "the pick came after the write";
  ExpectPickWaits(waiting, "ID: 1>2");
  EXPECT_EQ(b.Wire(MaxPowerWrite).join(' ').toStdString(), "1:33595=150 2:33595=25");
  ExpectInverterTwo(b);
  EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Moments, ATreePickDuringAWrite, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ValueAtOnce" : "ValueAfterTheWrite");
                         });

// A double click on inverter 2 (as the window system delivers it, to the
// window) while the configuration dump works on its inverters, then a
// setting typed and Enter: the dump keeps its inverters and ends whole; then
// the pick is carried out, and the setting goes to inverter 2, after the
// dump.
TEST(ATreePickDuringADump, WaitsForTheDumpAndTakesTheNextValue) {
  const Action& a = ActionNamed("Dump");
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  PickShown waiting;
  RunPollingAt(b, a, nullptr, a.underWay, [&](Bench&) {
    auto* tree = b.w->Ctl<QTreeWidget>("TreeView");
    QWindow* window = b.w->windowHandle();
    const QPoint at = tree->visualItemRect(b.w->TreeRoot->child(1)).center();
    QTest::mouseDClick(window, Qt::LeftButton, {}, window->mapFromGlobal(tree->viewport()->mapToGlobal(at)));
    waiting = ShownPick(b, 1);
    b.Type("Edit_ReclosureSet", "3");
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  ExpectPickWaits(waiting, "ID: 1>2");
  ExpectWentOn(b, a);
  a.check(b, kNoControl);  // both files whole, each from its own inverter, and "Done"
  EXPECT_EQ(b.Wire(ReclosureWrite).join(' ').toStdString(), "2:48154=300");
  const std::vector<Request> all = b.Requests();
  const auto written = std::find_if(all.begin(), all.end(), ReclosureWrite);
  EXPECT_TRUE(std::none_of(written, all.end(), DumpRead)) << "the setting went out before the dump ended";
  ExpectInverterTwo(b);
}

// A pick that cannot be carried out when the action ends: the link closed
// (Close during the dump), or the list changed (the scan no longer finds the
// inverter picked). It is said, the highlight goes back to the current
// inverter, and that one stays current.
struct LostPick {
  const char* name;
  const char* action;
  bool close;  // Close after the pick
  const char* said;
};
void PrintTo(const LostPick& c, std::ostream* os) { *os << c.name; }

class APickThatCannotBeCarriedOut : public ::testing::TestWithParam<LostPick> {};

TEST_P(APickThatCannotBeCarriedOut, IsSaidAndTheHighlightGoesBack) {
  const LostPick& c = GetParam();
  const Action& a = ActionNamed(c.action);
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  if (!c.close) b.bus.RemoveSlave(2);
  PickShown waiting;
  RunPollingAt(b, a, nullptr, a.underWay, [&](Bench&) {
    b.PickInTree(1);
    waiting = ShownPick(b, 1);
    if (c.close) b.Click("ClosePort");
  }, c.close);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  ExpectPickWaits(waiting, "ID: 1>2");
  EXPECT_EQ(b.w->StatusText(kSaidPanel).toStdString(), c.said);
  EXPECT_EQ(b.MarkedNode(), 0);
  EXPECT_EQ(b.w->Ctl<QTreeWidget>("TreeView")->currentItem(), b.w->TreeRoot->child(0));
  for (int i = 0; i < b.w->TreeRoot->childCount(); ++i) {
    EXPECT_FALSE(i > 0 && b.w->TreeRoot->child(i)->isSelected()) << "node " << i << " is highlighted";
    EXPECT_NE(b.w->TreeRoot->child(i)->data(0, kTreeImageRole).toInt(), TreeImageNext) << "node " << i;
  }
  EXPECT_EQ(b.w->Link.SlaveId, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, APickThatCannotBeCarriedOut,
    ::testing::Values(LostPick{"LinkClosed", "Dump", true, "ID 2 not picked: the link closed"},
                      LostPick{"ListChanged", "Scan", false, "ID 2 not picked: the list changed"}),
    [](const ::testing::TestParamInfo<LostPick>& info) { return std::string(info.param.name); });

// Two settings typed and Enter while the dump runs: the first waits in the
// mailbox and the second replaces it. A correction in the same box replaces
// it without a word; another setting's value is said as not written, and the
// label of the one lost says so instead of going back to what it showed.
// What is said stays once polling has gone on, the Version panel reading
// the same factors again in every pass.
struct TwoEdits {
  const char* name;
  const char* firstEdit;
  const char* firstText;
  const char* secondEdit;
  const char* secondText;
  const char* written;
  const char* said;       // nullptr: nothing is said
  const char* lostLabel;  // the label of the setting lost (nullptr: none)
};
void PrintTo(const TwoEdits& c, std::ostream* os) { *os << c.name; }

bool ProtectionWrite(const Request& r) { return r.function == 6 && (r.reg == 33552 || r.reg == 33553); }

class TwoEditsDuringADump : public ::testing::TestWithParam<TwoEdits> {};

TEST_P(TwoEditsDuringADump, AreEachWrittenOrSaid) {
  const TwoEdits& c = GetParam();
  const Action& a = ActionNamed("Dump");
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_UacProtection", "Group_Version"}));
  for (const char* edit : {c.firstEdit, c.secondEdit}) ASSERT_TRUE(b.w->Control(edit)->isVisible()) << edit;
  QString before, said, lostLabel;
  QRgb lostColour = 0;
  RunPollingAt(b, a, nullptr, a.underWay, [&](Bench&) {
    before = b.w->StatusText(kSaidPanel);
    b.Type(c.firstEdit, c.firstText);
    b.Type(c.secondEdit, c.secondText);
    said = b.w->StatusText(kSaidPanel);
    if (c.lostLabel) {
      lostLabel = b.Label(c.lostLabel);
      lostColour = b.w->Ctl<ValueLabel>(c.lostLabel)->fontColor();
    }
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  a.check(b, kNoControl);
  EXPECT_EQ(b.Wire(ProtectionWrite).join(' ').toStdString(), c.written);
  // A correction says nothing: the panel shows what it showed before.
  EXPECT_EQ(said.toStdString(), c.said ? c.said : before.toStdString());
  EXPECT_EQ(b.w->StatusText(kSaidPanel).toStdString(), said.toStdString()) << "after polling went on";
  if (c.lostLabel) {
    EXPECT_EQ(lostLabel.toStdString(), "Not written");
    EXPECT_EQ(lostColour, clRed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TwoEditsDuringADump,
    ::testing::Values(TwoEdits{"TwoSettings", "Edit_UHighOFF", "250.5", "Edit_UHighOFFTime", "1.25",
                               "1:33553=125", "Not written: U High Off 250.5 for ID 1", "Label_UHighOFF"},
                      TwoEdits{"OneSettingCorrected", "Edit_UHighOFF", "250.5", "Edit_UHighOFF", "251",
                               "1:33552=2510", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<TwoEdits>& info) { return std::string(info.param.name); });

// A setting typed and Enter, then a click on the clock-sync picture: at
// once, while the setting waits in the mailbox (about 50 ms after the
// Return), or while its write is on the wire (about 150 ms after, its answer
// 90 ms late); on the serial link and on Wi-Fi. Each of the two is
// either carried out or said: the click replaces the waiting setting, which
// is said as not written; a click while the write runs is turned away, and
// what runs is said.
struct EditThenClick {
  const char* name;
  bool wifi;
  bool whileWritten;  // the click comes while the setting's write runs
};
void PrintTo(const EditThenClick& c, std::ostream* os) { *os << c.name; }

class AnEditThenAClockSyncClick : public ::testing::TestWithParam<EditThenClick> {};

TEST_P(AnEditThenAClockSyncClick, IsEachCarriedOutOrSaid) {
  const EditThenClick& c = GetParam();
  Bench b;
  SlowWrite(b, c.wifi ? 255 : 1, kReclosureReg, 300);
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country"}));
  if (c.wifi) ASSERT_NO_FATAL_FAILURE(b.UseWifi());
  int stage = 0;
  size_t mark = 0;
  QString said, running, before, atEnd, twoSecondsOn, restored;
  const auto click = [&] {
    running = b.w->RunningAction();
    before = b.w->StatusText(kSaidPanel);
    b.Click("Image_SyncClock");
    said = b.w->StatusText(kSaidPanel);
    mark = b.bus.Frames().size();
  };
  b.Open([&] {
    switch (stage) {
      case 0:
        if (!b.w->LinkOpen || b.PollsSince(0) < 1) return false;
        b.Type("Edit_ReclosureSet", "3");
        if (!c.whileWritten) click();
        stage = c.whileWritten ? 1 : 2;
        return false;
      case 1:
        if (b.Wire(ReclosureWrite).isEmpty()) return false;  // the write is on the wire
        click();
        stage = 2;
        return false;
      case 2:
        if (!Settled(b, mark)) return false;
        // The write took a fraction of a second: what was said stays to be
        // read, 2 s on as well, and the window polling on; then it goes.
        atEnd = b.w->StatusText(kSaidPanel);
        b.saidMs += 2000;
        mark = b.bus.Frames().size();
        stage = 3;
        return false;
      case 3:
        if (b.PollsSince(mark) < 2) return false;
        twoSecondsOn = b.w->StatusText(kSaidPanel);
        b.saidMs += 1000;
        stage = 4;
        return false;
      case 4:
        if (b.w->StatusText(kSaidPanel).contains("Busy: ")) return false;
        restored = b.w->StatusText(kSaidPanel);
        b.Click("ClosePort");
        stage = 5;
        return true;
    }
    return true;
  });
  ASSERT_EQ(stage, 5);
  const std::string id = c.wifi ? "255" : "1";
  const std::string lost = "Not written: Reclosure Time 3 for ID " + id;
  const QStringList written = b.Wire(ReclosureWrite);
  const bool clockSet = !b.Wire(ClockWrite).isEmpty();
  // Each of the two is carried out or said.
  EXPECT_TRUE(!written.isEmpty() || said.toStdString() == lost) << said.toStdString();
  EXPECT_TRUE(clockSet || said.startsWith("Busy: ")) << said.toStdString();
  if (c.whileWritten) {
    EXPECT_EQ(running.toStdString(), "command");
    EXPECT_EQ(written.join(' ').toStdString(), id + ":48154=300");
    EXPECT_EQ(said.toStdString(), "Busy: Reclosure Time 3");
    EXPECT_FALSE(clockSet);
    EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
    // What was said stayed to be read, then the panel showed again what it
    // showed before.
    EXPECT_EQ(atEnd.toStdString(), said.toStdString()) << "gone with the write";
    EXPECT_EQ(twoSecondsOn.toStdString(), said.toStdString()) << "gone before it could be read";
    EXPECT_TRUE(before.startsWith("Idc:")) << before.toStdString();
    EXPECT_EQ(restored.toStdString(), before.toStdString());
  } else {
    EXPECT_EQ(running.toStdString(), "");
    EXPECT_EQ(written.join(' ').toStdString(), "");
    EXPECT_EQ(said.toStdString(), lost);
    EXPECT_TRUE(clockSet);
    EXPECT_EQ(b.dialogs.messages, QStringList{"Sync Clock Done"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, AnEditThenAClockSyncClick,
    ::testing::Values(EditThenClick{"Serial_WhileItWaits", false, false},
                      EditThenClick{"Serial_WhileItIsWritten", false, true},
                      EditThenClick{"Wifi_WhileItWaits", true, false},
                      EditThenClick{"Wifi_WhileItIsWritten", true, true}),
    [](const ::testing::TestParamInfo<EditThenClick>& info) { return std::string(info.param.name); });

// Close, or the window's close, while the dump runs and a setting typed
// during it waits in the mailbox: the setting is not written after the stop,
// on the serial link and on Wi-Fi alike, and it is said as not written. The
// window's close ends the loop as Close does, on either link: it is tried on
// the serial link only.
struct StopWithAPost {
  const char* name;
  bool wifi;
  bool window;
};
void PrintTo(const StopWithAPost& c, std::ostream* os) { *os << c.name; }

class AStopDuringADump : public ::testing::TestWithParam<StopWithAPost> {};

TEST_P(AStopDuringADump, LeavesTheWaitingSettingUnwrittenAndSaysSo) {
  const StopWithAPost& c = GetParam();
  Action a = ActionNamed("Dump");
  a.underWay = [](Bench& b) { return b.Wire(DumpRead).size() >= 3; };
  Bench b;
  QString said;
  b.AsTheProgram([&] {
    ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
    if (c.wifi) ASSERT_NO_FATAL_FAILURE(b.UseWifi());
    RunPollingAt(b, a, nullptr, a.underWay, [&](Bench&) {
      b.Type("Edit_ReclosureSet", "3");
      if (c.window) b.w->close();
      else b.Click("ClosePort");
    }, true);
    said = b.w->StatusText(kSaidPanel);
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  EXPECT_EQ(b.Wire(ReclosureWrite).join(' ').toStdString(), "");
  EXPECT_EQ(said.toStdString(), c.wifi ? "Not written: Reclosure Time 3 for ID 255" : "Not written: Reclosure Time 3 for ID 1");
  EXPECT_FALSE(b.w->LinkOpen);
  if (c.window) {
    EXPECT_TRUE(b.programEnded) << "the program runs on without its window";
    EXPECT_EQ(b.bus.Frames().size(), b.framesAtHide) << "requests went out behind the hidden window";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, AStopDuringADump,
    ::testing::Values(StopWithAPost{"Serial_Close", false, false}, StopWithAPost{"Wifi_Close", true, false},
                      StopWithAPost{"Serial_WindowClose", false, true}),
    [](const ::testing::TestParamInfo<StopWithAPost>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- picks and posts between whole steps ------------------------------------------

// A double click on the inverter at tree position `position` as the window
// system hands it to the window, so that Qt makes the double click of the
// two presses: a click, and a second one 60 ms later on the window system's
// clock (by which Qt tells a double click from two clicks). Each half is
// sent when the test says, so that the two may fall on either side of a
// command's start or end.
class DoubleClickInWindow {
 public:
  DoubleClickInWindow(Bench& b, int position) : b_(b), position_(position) {}
  void First() {
    at_ = QTest::lastMouseTimestamp + 1000;
    // Clicks the test sends later through QTest come well after these two.
    QTest::lastMouseTimestamp = at_ + 2000;
    Click(at_);
  }
  void Second() { Click(at_ + 60); }
  void Both() {
    First();
    Second();
  }

 private:
  void Click(int ms) {
    auto* tree = b_.w->Ctl<QTreeWidget>("TreeView");
    QWindow* window = b_.w->windowHandle();
    const QPoint at = tree->visualItemRect(b_.w->TreeRoot->child(position_)).center();
    const QPoint global = tree->viewport()->mapToGlobal(at);
    const QPointF local = window->mapFromGlobal(global);
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, ms);
    qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, ms + 10);
  }

  Bench& b_;
  int position_;
  int at_ = 0;
};

// The moments of a double click on inverter 2 against the write of a
// maximum power to inverter 1 (its answer 90 ms late, the write some 0.15 s
// on the line): both clicks while the write runs; the first while it runs
// and the second after its end; the first right after the Return, before
// the write has begun, and the second while it runs; both after its end.
enum class Moment { BothDuring, AcrossTheEnd, AcrossTheStart, BothAfter };
struct ClickMoment {
  const char* name;
  Moment moment;
  const char* firstIn;   // what ran at the first click ("" nothing, "command")
  const char* secondIn;  // and at the second
};
void PrintTo(const ClickMoment& c, std::ostream* os) { *os << c.name; }

class ADoubleClickThroughTheWindow : public ::testing::TestWithParam<ClickMoment> {};

// Under Single, from inverter 1 (power factor 10): a maximum power typed
// and Return, and a double click on inverter 2 (factor 100) at the row's
// moment, then at once the next maximum power. The double click is a pick
// every time: the next value goes to inverter 2 with its own factor, and
// inverter 2 is current afterwards.
TEST_P(ADoubleClickThroughTheWindow, IsAPickAtEveryMomentOfAWrite) {
  const ClickMoment& c = GetParam();
  Bench b;
  FactorsTenAndHundred(b);
  SlowWrite(b, 1, kMaxPowerReg, 150);
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_Status"}));
  DoubleClickInWindow click(b, 1);
  int stage = 0;
  size_t mark = 0;
  QString firstIn = "?", secondIn = "?";
  const auto first = [&] {
    firstIn = b.w->RunningAction();
    click.First();
  };
  const auto second = [&] {
    secondIn = b.w->RunningAction();
    click.Second();
    b.Type("Edit_MaxPower", "2500");
    mark = b.bus.Frames().size();
    stage = 3;
  };
  const auto writing = [&] { return !b.Wire(MaxPowerWrite).isEmpty() && !b.w->RunningAction().isEmpty(); };
  b.Open([&] {
    switch (stage) {
      case 0:
        if (!b.w->LinkOpen || b.PollsSince(0) < 1 || b.w->PowerMulOf(1) != 10 || b.Label("Label_MaxPower") == "??")
          return false;
        b.Type("Edit_MaxPower", "1500");
        if (c.moment == Moment::AcrossTheStart) first();
        stage = 1;
        return false;
      case 1:  // the write is on the line, or, for the last row, has ended
        if (c.moment == Moment::BothAfter ? b.Wire(MaxPowerWrite).isEmpty() || !b.w->RunningAction().isEmpty()
                                          : !writing())
          return false;
        if (c.moment != Moment::AcrossTheStart) first();
        if (c.moment != Moment::AcrossTheEnd) second();
        else stage = 2;
        return false;
      case 2:
        if (!b.w->RunningAction().isEmpty()) return false;
        second();
        return false;
      case 3:
        if (!Settled(b, mark)) return false;
        b.Click("ClosePort");
        stage = 4;
        return true;
    }
    return true;
  });
  ASSERT_EQ(stage, 4);
  EXPECT_EQ(firstIn.toStdString(), c.firstIn);
  EXPECT_EQ(secondIn.toStdString(), c.secondIn);
  EXPECT_EQ(b.Wire(MaxPowerWrite).join(' ').toStdString(), "1:33595=150 2:33595=25");
  ExpectInverterTwo(b);
  EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Moments, ADoubleClickThroughTheWindow,
                         ::testing::Values(ClickMoment{"BothDuring", Moment::BothDuring, "command", "command"},
                                           ClickMoment{"AcrossTheEnd", Moment::AcrossTheEnd, "command", ""},
                                           ClickMoment{"AcrossTheStart", Moment::AcrossTheStart, "", "command"},
                                           ClickMoment{"BothAfter", Moment::BothAfter, "", ""}),
                         [](const ::testing::TestParamInfo<ClickMoment>& info) { return std::string(info.param.name); });

// The country the voltage protection view writes the slow stage's defaults
// for (its name has C, u and r at 0, 1 and 7), from the profile's own list.
constexpr int kCubaSur = 1;
constexpr int kSlowStage = 33558;
bool SlowStageWrite(const Request& r) { return r.function == 6 && InRange(r, kSlowStage, 6); }

// One inverter's slow stage reads unset, the other's holds the installer's
// values. While the view writes the first default (its answer 90 ms late),
// the other inverter is made current: by a double click on it in the tree
// (through the window), or by the profile picked again in its box, which
// makes the first listed inverter current. The change waits for the pass to
// end, and the window shows it waiting; every default goes to the inverter
// read unset, none to the other, and polling goes on with the other alone.
struct DefaultsThenPick {
  const char* name;
  bool profile;  // the profile box (else the tree)
  int unset;     // the inverter read unset, current first
};
void PrintTo(const DefaultsThenPick& c, std::ostream* os) { *os << c.name; }

class APickWhileAViewWritesItsDefaults : public ::testing::TestWithParam<DefaultsThenPick> {};

TEST_P(APickWhileAViewWritesItsDefaults, WaitsForThePassToEnd) {
  const DefaultsThenPick& c = GetParam();
  const int other = 3 - c.unset;
  Bench b;
  b.Put("SuperUser/CountryList.KXL", "Germany\r\nCuba Sur\r\n");
  const std::vector<uint16_t> installed = {2700, 500, 2650, 1900, 500, 1950};
  for (int id : {1, 2}) {
    b.bus.SetHolding(id, kCountryReg, kCubaSur);
    b.bus.SetHoldingBlock(id, kSlowStage, id == c.unset ? std::vector<uint16_t>(6, 0) : installed);
  }
  SlowWrite(b, c.unset, kSlowStage, 2760);
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_UacProtection"}));
  PickShown waiting;
  QString country;
  int stage = 0;
  size_t mark = 0;
  b.Open([&] {
    switch (stage) {
      case 0:  // the inverter read unset is current
        if (!b.w->LinkOpen || b.PollsSince(0) < 1) return false;
        if (c.unset != 1) b.PickInTree(c.unset - 1);
        stage = 1;
        return false;
      case 1:  // its first default is on the line
        if (b.Wire(SlowStageWrite).isEmpty()) return false;
        country = b.Label("Label_Country");
        if (c.profile) EXPECT_TRUE(b.Choose("Combo_SelectMode", "SuperUser"));
        else DoubleClickInWindow(b, other - 1).Both();
        waiting = ShownPick(b, other - 1);
        mark = b.bus.Frames().size();
        stage = 2;
        return false;
      case 2:
        if (b.w->Link.SlaveId != other || b.Count([other](const Request& r) { return r.id == other; }, mark) < 3)
          return false;
        b.Click("ClosePort");
        stage = 3;
        return true;
    }
    return true;
  });
  ASSERT_EQ(stage, 3);
  EXPECT_EQ(country, "Cuba Sur");
  // Waiting: the current inverter marked, the next one marked and
  // highlighted, panel 0 naming both.
  EXPECT_EQ(waiting.marked, c.unset - 1);
  EXPECT_TRUE(waiting.nextMarked);
  EXPECT_TRUE(waiting.highlighted);
  EXPECT_EQ(waiting.panel.toStdString(), QString("ID: %1>%2").arg(c.unset).arg(other).toStdString());
  QStringList defaults;
  for (const char* value : {"2760", "60000", "2760", "1840", "60000", "1840"})
    defaults << QString("%1:%2=%3").arg(c.unset).arg(kSlowStage + defaults.size()).arg(value);
  EXPECT_EQ(b.Wire(SlowStageWrite).join(' ').toStdString(), defaults.join(' ').toStdString());
  for (int k = 0; k < 6; ++k) EXPECT_EQ(b.bus.Holding(other, kSlowStage + k), installed[k]) << kSlowStage + k;
  // Once the pass has ended, polling goes on with the other inverter alone.
  const std::vector<Request> after = b.Requests(mark);
  const auto first = std::find_if(after.begin(), after.end(), [other](const Request& r) { return r.id == other; });
  ASSERT_NE(first, after.end());
  EXPECT_TRUE(std::all_of(first, after.end(), [other](const Request& r) { return r.id == other; }));
  EXPECT_EQ(b.w->StatusText(0), QString("ID: %1").arg(other));
}

INSTANTIATE_TEST_SUITE_P(Picks, APickWhileAViewWritesItsDefaults,
                         ::testing::Values(DefaultsThenPick{"InTheTree", false, 1},
                                           DefaultsThenPick{"ByTheProfile", true, 2}),
                         [](const ::testing::TestParamInfo<DefaultsThenPick>& info) {
                           return std::string(info.param.name);
                         });

// The same box typed into for inverter 1, then, after a double click on
// inverter 2 (through the window), for inverter 2: while the dump runs, or
// with nothing running (the three in one moment, before the next polling
// pass writes the first). The second corrects nothing: the first is said as
// not written, with its inverter, and the second goes to inverter 2 alone,
// once; a maximum power divided by inverter 2's factor as read after the
// pick: inverter 2 was replaced since it was last current, and its scale
// word now gives factor 1 where the one before gave 100. While the pick
// waits, the box's label shows the value posted; what was said stays once
// the pick has been carried out and polling has gone on.
struct OneBoxTwoInverters {
  const char* name;
  bool duringDump;
  const char* edit;
  const char* label;
  const char* first;
  const char* second;
  int reg;
  const char* written;
  const char* said;
};
void PrintTo(const OneBoxTwoInverters& c, std::ostream* os) { *os << c.name; }

class OneBoxForTwoInverters : public ::testing::TestWithParam<OneBoxTwoInverters> {};

TEST_P(OneBoxForTwoInverters, WritesEachToItsOwnOrSaysTheFirstLost) {
  const OneBoxTwoInverters& c = GetParam();
  const bool maxPower = c.reg == kMaxPowerReg;
  Bench b;
  FactorsTenAndHundred(b);
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_UacProtection", "Group_Status"}));
  Action a = c.duringDump ? ActionNamed("Dump") : NoAction();
  // For the maximum power, inverter 2 has been current once, and its factor
  // read, before inverter 1 is current again; then inverter 2 is replaced.
  int before = maxPower ? 0 : 2;
  size_t mark = 0;
  a.ready = [&](Bench& b) {
    switch (before) {
      case 0:
        if (b.w->PowerMulOf(1) != 10) return false;
        b.PickInTree(1);
        mark = b.bus.Frames().size();
        before = 1;
        return false;
      case 1:
        if (b.w->PowerMulOf(2) != 100 || b.PollsSince(mark) < 1) return false;
        b.PickInTree(0);
        mark = b.bus.Frames().size();
        before = 2;
        return false;
    }
    if (b.w->Link.SlaveId != 1 || b.w->PowerMulOf(1) != 10 || b.PollsSince(mark) < 1) return false;
    if (maxPower) b.bus.SetInput(2, kScaleReg, 0);
    return true;
  };
  QString said, label;
  QRgb colour = 0;
  RunPollingAt(b, a, nullptr, a.underWay, [&](Bench&) {
    b.Type(c.edit, c.first);
    DoubleClickInWindow(b, 1).Both();
    b.Type(c.edit, c.second);
    said = b.w->StatusText(kSaidPanel);
    label = b.Label(c.label);
    colour = b.w->Ctl<ValueLabel>(c.label)->fontColor();
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  if (c.duringDump) a.check(b, kNoControl);
  EXPECT_EQ(b.Wire([&c](const Request& r) { return r.function == 6 && r.reg == c.reg; }).join(' ').toStdString(),
            c.written);
  EXPECT_EQ(said.toStdString(), c.said);
  EXPECT_EQ(b.w->StatusText(kSaidPanel).toStdString(), c.said) << "after the pick and the polling after it";
  EXPECT_EQ(label.toStdString(), c.second) << "the label of the value posted for the pick that waits";
  EXPECT_EQ(colour, clRed);
  EXPECT_EQ(b.w->Link.SlaveId, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, OneBoxForTwoInverters,
    ::testing::Values(OneBoxTwoInverters{"Setting_DuringADump", true, "Edit_UHighOFF", "Label_UHighOFF", "250.5",
                                         "251.5", 33552, "2:33552=2515", "Not written: U High Off 250.5 for ID 1"},
                      OneBoxTwoInverters{"Setting_NothingRunning", false, "Edit_UHighOFF", "Label_UHighOFF", "250.5",
                                         "251.5", 33552, "2:33552=2515", "Not written: U High Off 250.5 for ID 1"},
                      OneBoxTwoInverters{"MaxPower_DuringADump", true, "Edit_MaxPower", "Label_MaxPower", "1500", "2500",
                                         kMaxPowerReg, "2:33595=2500", "Not written: Max Power 1500 for ID 1"},
                      OneBoxTwoInverters{"MaxPower_NothingRunning", false, "Edit_MaxPower", "Label_MaxPower", "1500",
                                         "2500", kMaxPowerReg, "2:33595=2500", "Not written: Max Power 1500 for ID 1"}),
    [](const ::testing::TestParamInfo<OneBoxTwoInverters>& info) { return std::string(info.param.name); });

// Under Single, during the dump, the user clicks the Single button, which
// takes the keyboard, then inverter 2 in the tree, through the window, then
// presses Down and Return: the tree has taken the keyboard, its keys are turned
// away, and Single stays chosen; no inverter changes.
TEST(AClickOnTheTreeDuringADump, TakesTheKeysMeantForIt) {
  const Action& a = ActionNamed("Dump");
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  auto* tree = b.w->Ctl<QTreeWidget>("TreeView");
  QWidget* focused = nullptr;
  RunPollingAt(b, a, nullptr, a.underWay, [&](Bench&) {
    ASSERT_TRUE(input::Activate(b.w.get()));
    QWidget* single = b.w->Control("Radio_SendSingle");
    ClickInWindow(b, single, QPoint(8, single->height() / 2));
    ASSERT_EQ(b.w->focusWidget(), single);
    ClickInWindow(b, tree->viewport(), tree->visualItemRect(b.w->TreeRoot->child(1)).center());
    focused = b.w->focusWidget();
    QTest::keyClick(b.w->windowHandle(), Qt::Key_Down);
    QTest::keyClick(b.w->windowHandle(), Qt::Key_Return);
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  EXPECT_EQ(focused, tree) << "the click left the keyboard where it was";
  EXPECT_TRUE(b.w->Ctl<QRadioButton>("Radio_SendSingle")->isChecked());
  EXPECT_FALSE(b.w->Ctl<QRadioButton>("Radio_CmdBroadcast")->isChecked());
  ExpectWentOn(b, a);
  a.check(b, kNoControl);
  ExpectInverterOne(b);
}

// A double click on inverter 2 and a setting typed for it while an action
// runs, and the action's end: Close during the dump, which leaves both the
// post and the pick unmade; or the scan, after which the post is dropped,
// and the pick carried out (inverter 2 found again) or not (not found). Each
// is said, two said at once are both seen, and what is said stays once the
// pick has been carried out and polling has gone on.
struct PickAndPost {
  const char* name;
  const char* action;
  bool close;    // Close after the two
  bool found;    // inverter 2 answers the scan
  const char* said;
  int current;
};
void PrintTo(const PickAndPost& c, std::ostream* os) { *os << c.name; }

class APickAndAPostDuringAnAction : public ::testing::TestWithParam<PickAndPost> {};

TEST_P(APickAndAPostDuringAnAction, AreEachCarriedOutOrSaid) {
  const PickAndPost& c = GetParam();
  const Action& a = ActionNamed(c.action);
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  if (!c.found) b.bus.RemoveSlave(2);
  RunPollingAt(b, a, nullptr, a.underWay, [&](Bench&) {
    DoubleClickInWindow(b, 1).Both();
    b.Type("Edit_ReclosureSet", "3");
    if (c.close) b.Click("ClosePort");
  }, c.close);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  EXPECT_EQ(b.Wire(ReclosureWrite).join(' ').toStdString(), "");
  EXPECT_EQ(b.w->StatusText(kSaidPanel).toStdString(), c.said);
  EXPECT_EQ(b.w->Link.SlaveId, c.current);
  EXPECT_EQ(b.MarkedNode(), c.current - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, APickAndAPostDuringAnAction,
    ::testing::Values(PickAndPost{"LinkClosed", "Dump", true, true,
                                  "Not written: Reclosure Time 3 for ID 2; ID 2 not picked: the link closed", 1},
                      PickAndPost{"ListChanged", "Scan", false, false,
                                  "Not written: Reclosure Time 3 for ID 2; ID 2 not picked: the list changed", 1},
                      PickAndPost{"PickedAfterTheScan", "Scan", false, true, "Not written: Reclosure Time 3 for ID 2",
                                  2}),
    [](const ::testing::TestParamInfo<PickAndPost>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- the country box ---------------------------------------------------------------

// Inverter 2 is of the product whose own country list holds Custom (1) and
// Germany LV (28) alone; inverter 1 uses the long list, where Custom is
// item 1 as well and Germany LV item 17.
constexpr int kShortListProduct = 71836405;
bool CountryWrite(const Request& r) { return r.function == 6 && r.reg == kCountryReg; }
QStringList CountryBoxItems(Bench& b) {
  QStringList items;
  auto* box = b.w->Ctl<QComboBox>("Combo_Country");
  for (int k = 0; k < box->count(); ++k) items << box->itemText(k);
  return items;
}
const QStringList kShortList = {"Custom", "Germany LV"};

// The country of the current inverter chosen from the box while the
// configuration dump reads the other inverter, whose list differs: the
// choice is the code of the country chosen, as the box lists it, and the
// current inverter gets it once the dump has ended.
struct ChoiceDuringADump {
  const char* name;
  int current;
  const char* country;
  const char* written;
};
void PrintTo(const ChoiceDuringADump& c, std::ostream* os) { *os << c.name; }

class ACountryChosenDuringADump : public ::testing::TestWithParam<ChoiceDuringADump> {};

TEST_P(ACountryChosenDuringADump, IsTheCodeOfTheCountryChosen) {
  const ChoiceDuringADump& c = GetParam();
  const int other = 3 - c.current;
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country"}));
  b.w->Link.IdProductId[2] = kShortListProduct;  // as the last scan found it
  Action a = ActionNamed("Dump");
  bool picked = c.current == 1;
  size_t mark = 0;
  a.ready = [&](Bench& b) {
    if (!picked) {
      b.PickInTree(c.current - 1);
      mark = b.bus.Frames().size();
      picked = true;
      return false;
    }
    return b.w->Link.SlaveId == c.current && b.PollsSince(mark) >= 1;
  };
  const BenchTest readingTheOther = [other](Bench& b) {
    return b.Count([other](const Request& r) { return DumpRead(r) && r.id == other; }) >= 2;
  };
  bool chosen = false;
  RunPollingAt(b, a, nullptr, readingTheOther, [&](Bench&) { chosen = b.Choose("Combo_Country", c.country); });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(chosen);
  EXPECT_EQ(b.actionAtUse, a.running);
  a.check(b, kNoControl);
  EXPECT_EQ(b.Wire(CountryWrite).join(' ').toStdString(), c.written);
  EXPECT_EQ(b.w->Link.SlaveId, c.current);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ACountryChosenDuringADump,
    ::testing::Values(ChoiceDuringADump{"LongListWhileTheShortIsRead", 1, "Custom", "1:797=1"},
                      ChoiceDuringADump{"ShortListWhileTheLongIsRead", 2, "Germany LV", "2:797=28"}),
    [](const ::testing::TestParamInfo<ChoiceDuringADump>& info) { return std::string(info.param.name); });

// Inverter 1 current, a double click on inverter 2 while the dump runs or
// in the middle of a polling pass: while the pick waits, the box lists
// inverter 2's own countries, so Netherlands, which its list lacks, cannot
// be chosen for it; Germany LV reaches it as its list codes it, once the
// pick has been carried out.
struct CountryForAPick {
  const char* name;
  bool duringDump;
};
void PrintTo(const CountryForAPick& c, std::ostream* os) { *os << c.name; }

class ACountryForAWaitingPick : public ::testing::TestWithParam<CountryForAPick> {};

TEST_P(ACountryForAWaitingPick, IsOneOfThePickedInvertersOwnList) {
  const CountryForAPick& c = GetParam();
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country"}));
  b.w->Link.IdProductId[2] = kShortListProduct;  // as the last scan found it
  Action a = c.duringDump ? ActionNamed("Dump") : NoAction();
  QStringList before, waiting;
  bool waits = false, netherlands = true, germany = false;
  RunPollingAt(b, a, nullptr, a.underWay, [&](Bench&) {
    before = CountryBoxItems(b);
    DoubleClickInWindow(b, 1).Both();
    waits = b.w->PickWaits();
    waiting = CountryBoxItems(b);
    netherlands = b.Choose("Combo_Country", "Netherlands");
    germany = b.Choose("Combo_Country", "Germany LV");
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  EXPECT_TRUE(waits) << "the pick was carried out at once";
  EXPECT_TRUE(before.contains("Netherlands"));
  EXPECT_EQ(waiting.join(", ").toStdString(), kShortList.join(", ").toStdString());
  EXPECT_FALSE(netherlands) << "a country of inverter 1's list offered for inverter 2";
  EXPECT_TRUE(germany);
  if (c.duringDump) a.check(b, kNoControl);
  EXPECT_EQ(b.Wire(CountryWrite).join(' ').toStdString(), "2:797=28");
  EXPECT_EQ(b.w->Link.SlaveId, 2);
  EXPECT_EQ(CountryBoxItems(b).join(", ").toStdString(), kShortList.join(", ").toStdString());
}

INSTANTIATE_TEST_SUITE_P(Moments, ACountryForAWaitingPick,
                         ::testing::Values(CountryForAPick{"DuringADump", true}, CountryForAPick{"MidPass", false}),
                         [](const ::testing::TestParamInfo<CountryForAPick>& info) {
                           return std::string(info.param.name);
                         });

// Inverter 1 has been replaced by a product of the short list; the user has
// the country box's list open while an ID scan runs, which finds it. The box
// then lists the new product's countries, and its open list closes: Down
// and Return, meant for the list that closed, choose nothing. The country
// the user then chooses in the box is written, once.
TEST(ABoxRefilledUnderItsOpenList, PostsNothingUntilTheUserChoosesAgain) {
  Action a = ActionNamed("Scan");
  a.ready = [](Bench& b) {
    b.bus.SetProductId(1, kShortListProduct);
    return true;
  };
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  auto* box = b.w->Ctl<QComboBox>("Combo_Country");
  QStringList during, after;
  bool openDuring = false, openAfter = true, chosen = false;
  QString shownAfter, keysAfter;
  int step = 0;
  size_t mark = 0;
  RunPollingAt(
      b, a, nullptr, a.underWay,
      [&](Bench&) {
        during = CountryBoxItems(b);
        QTest::mouseClick(box, Qt::LeftButton);
        openDuring = box->view()->isVisible();
      },
      false,
      [&](Bench&) {
        switch (step) {
          case 0:  // the scan has ended
            after = CountryBoxItems(b);
            openAfter = box->view()->isVisible();
            shownAfter = box->currentText();
            QTest::keyClick(b.w->windowHandle(), Qt::Key_Down);
            QTest::keyClick(b.w->windowHandle(), Qt::Key_Return);
            keysAfter = box->currentText();
            break;
          case 1:
            if (!Settled(b, mark) || b.PollsSince(mark) < 2) return false;
            chosen = b.Choose("Combo_Country", "Germany LV");
            break;
          default:
            return Settled(b, mark);
        }
        mark = b.bus.Frames().size();
        ++step;
        return false;
      });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(during.contains("Netherlands"));
  EXPECT_TRUE(openDuring) << "the list did not open";
  EXPECT_EQ(after.join(", ").toStdString(), kShortList.join(", ").toStdString());
  EXPECT_FALSE(openAfter) << "the list of the countries of the product replaced stayed open";
  EXPECT_EQ(keysAfter.toStdString(), shownAfter.toStdString()) << "a key chose on the closed box";
  EXPECT_TRUE(chosen);
  EXPECT_EQ(b.Wire(CountryWrite).join(' ').toStdString(), "1:797=28");
}

}  // namespace

namespace {

// ---- the slow stage's defaults and a country posted for a pick --------------------

// Inverter 1's slow stage reads unset; its own country, from the profile's
// list, is Germany or Customer, the one that calls for the slow stage's
// defaults. The voltage view is opened on the page, and while it reads
// inverter 1 (the reply a quarter second late), inverter 2 is double-clicked
// and the other country chosen for it in the box, which its label then
// shows. Inverter 1 gets the defaults as its own country says, whatever the
// label shows; inverter 2 gets the country chosen once the pick has been
// carried out, and keeps its installed slow stage.
struct CountryForAPickMidPass {
  const char* name;
  int own;  // inverter 1's grid code: 0 Germany, 1 Customer
  const char* chosen;
  bool defaults;
  const char* written;
};
void PrintTo(const CountryForAPickMidPass& c, std::ostream* os) { *os << c.name; }

class ACountryChosenForAPickWhileTheViewReads : public ::testing::TestWithParam<CountryForAPickMidPass> {};

TEST_P(ACountryChosenForAPickWhileTheViewReads, LeavesTheDefaultsToTheInvertersOwnCountry) {
  const CountryForAPickMidPass& c = GetParam();
  Bench b;
  b.Put("SuperUser/CountryList.KXL", "Germany\r\nCustomer\r\n");
  const std::vector<uint16_t> installed = {2700, 500, 2650, 1900, 500, 1950};
  b.bus.SetHolding(1, kCountryReg, static_cast<uint16_t>(c.own));
  b.bus.SetHoldingBlock(1, kSlowStage, std::vector<uint16_t>(6, 0));
  b.bus.SetHoldingBlock(2, kSlowStage, installed);
  b.bus.SetRequestFault(sim::Bytes({1, 3, (33552 - 1) >> 8, (33552 - 1) & 0xFF, 0, 12}), sim::ReplyFault::Delay(250));
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country"}));
  const auto voltageRead = [](const Request& r) { return r.id == 1 && r.function == 3 && r.reg == 33552; };
  QString unread, atPick, label;
  bool waits = false, chosen = false;
  size_t shown = 0;
  Action a = NoAction();
  a.ready = [&](Bench& b) {
    unread = b.Label("Label_UHighOFF");
    b.w->Panel("Group_UacProtection")->setHidden(false);
    shown = b.bus.Frames().size();
    return true;
  };
  // The voltage view's read of inverter 1 waits for its reply.
  const BenchTest reading = [&](Bench& b) { return b.Count(voltageRead, shown) >= 1; };
  RunPollingAt(
      b, a, nullptr, reading,
      [&](Bench&) {
        atPick = b.Label("Label_UHighOFF");
        DoubleClickInWindow(b, 1).Both();
        waits = b.w->PickWaits();
        chosen = b.Choose("Combo_Country", c.chosen);
        label = b.Label("Label_Country");
      },
      false, [](Bench& b) { return b.w->Link.SlaveId == 2 && Settled(b, b.framesAtUse); });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(atPick, unread) << "the view had shown its read before the pick";
  EXPECT_TRUE(waits);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(label.toStdString(), c.chosen) << "the label of the country posted for the pick";
  QStringList defaults;
  for (const char* value : {"2760", "60000", "2760", "1840", "60000", "1840"})
    defaults << QString("1:%1=%2").arg(kSlowStage + defaults.size()).arg(value);
  EXPECT_EQ(b.Wire(SlowStageWrite).join(' ').toStdString(), c.defaults ? defaults.join(' ').toStdString() : "");
  for (int k = 0; k < 6; ++k) EXPECT_EQ(b.bus.Holding(2, kSlowStage + k), installed[k]) << kSlowStage + k;
  EXPECT_EQ(b.Wire(CountryWrite).join(' ').toStdString(), c.written);
  EXPECT_EQ(b.w->Link.SlaveId, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Countries, ACountryChosenForAPickWhileTheViewReads,
    ::testing::Values(CountryForAPickMidPass{"OwnCountryCallsForNone", 0, "Customer", false, "2:797=1"},
                      CountryForAPickMidPass{"OwnCountryCallsForThem", 1, "Germany", true, "2:797=0"}),
    [](const ::testing::TestParamInfo<CountryForAPickMidPass>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- the keys after a click turned away --------------------------------------------

// Under Single, during the dump: the Single button clicked, so that it has
// the keys, then, through the window, a control the dump turns away; then
// Down, which the Single button would take as a move to Broadcast, and once
// the dump has ended Down again. The click took the keys: Single stays, and
// the value then typed into its box goes to inverter 1 alone, once.
struct TurnedAwayClick {
  const char* name;
  const char* control;
  int tab = -1;  // a tab of the page control's tab row
};
void PrintTo(const TurnedAwayClick& c, std::ostream* os) { *os << c.name; }

class AClickTurnedAway : public ::testing::TestWithParam<TurnedAwayClick> {};

TEST_P(AClickTurnedAway, TakesTheKeysFromTheControlThatHadThem) {
  const TurnedAwayClick& c = GetParam();
  const Action& a = ActionNamed("Dump");
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  QWidget* single = b.w->Control("Radio_SendSingle");
  auto* broadcast = b.w->Ctl<QRadioButton>("Radio_CmdBroadcast");
  QWidget* control = c.tab >= 0 ? Tabs(b) : b.w->Control(c.control);
  ASSERT_TRUE(control && control->isVisible()) << c.control;
  const QPoint at = c.tab >= 0 ? Tabs(b)->tabRect(c.tab).center() : control->rect().center();
  bool keysOnSingle = false, singleDuring = false, singleAfter = false, typed = false;
  QString said, inDialog;
  size_t mark = 0;
  RunPollingAt(
      b, a, nullptr, a.underWay,
      [&](Bench&) {
        input::Activate(b.w.get());
        ClickInWindow(b, single, QPoint(8, single->height() / 2));
        keysOnSingle = b.w->focusWidget() == single;
        ClickInWindow(b, control, at);
        QTest::keyClick(b.w->windowHandle(), Qt::Key_Down);
        singleDuring = !broadcast->isChecked();
        said = b.w->StatusText(kSaidPanel);
        // A dialog open over the window (a message, a prompt) keeps its keys.
        QDialog dialog(b.w.get());
        auto* answer = new QLineEdit(&dialog);
        dialog.show();
        QTest::keyClick(answer, Qt::Key_Y);
        inDialog = answer->text();
      },
      false,
      [&](Bench&) {  // the dump has ended
        if (typed) return Settled(b, mark);
        QTest::keyClick(b.w->windowHandle(), Qt::Key_Down);
        singleAfter = !broadcast->isChecked();
        b.Type("Edit_ReclosureSet", "3");
        mark = b.bus.Frames().size();
        typed = true;
        return false;
      });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  EXPECT_TRUE(keysOnSingle) << "the click on Single did not give it the keys";
  EXPECT_EQ(said.toStdString(), "Busy: configuration dump");
  EXPECT_TRUE(singleDuring) << "Down reached the Single button during the dump";
  EXPECT_TRUE(singleAfter) << "Down reached the Single button after the dump";
  EXPECT_EQ(inDialog.toStdString(), "y");
  a.check(b, kNoControl);
  EXPECT_EQ(b.Wire(ReclosureWrite).join(' ').toStdString(), "1:48154=300");
}

// The messages shown as the tool shows them, in a box of their own over the
// window that the user answers; prompts and file choices as the bench's.
class ShownMessages : public DialogHost {
 public:
  explicit ShownMessages(FakeDialogs& rest) : rest_(rest) { SetDialogHost(this); }
  ~ShownMessages() override { SetDialogHost(&rest_); }
  void ShowMessage(const QString& text) override {
    rest_.messages << text;
    QtDialogHost().ShowMessage(text);
  }
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
    return rest_.InputQuery(caption, prompt, value);
  }
  QString OpenFileName(const QString& c, const QString& d, const QString& f) override { return rest_.OpenFileName(c, d, f); }
  QString SaveFileName(const QString& c, const QString& d, const QString& f) override { return rest_.SaveFileName(c, d, f); }

 private:
  FakeDialogs& rest_;
};

// How the user answers a message: a click on its OK, or a key.
enum class Answer { Mouse, Return, Space, Escape };

// Answers each message box that opens, as the window system hands the
// user's input to it: the press and release to the box's window at its
// button, or the key to it, the box being the active window. The main
// window is made active again once the box has gone, as the window system
// does.
class MessageAnswerer {
 public:
  MessageAnswerer(QWidget* main, Answer how)
      : every_([this, main, how] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (!box || !box->isVisible()) return false;
          QWindow* window = box->windowHandle();
          QAbstractButton* ok = box->buttons().value(0);
          // The box is up, active, its OK button with the keys.
          if (!window || !window->isActive() || !ok || QApplication::focusWidget() != ok) return false;
          if (how == Answer::Mouse) {
            QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(ok->mapToGlobal(ok->rect().center())));
          } else {
            QTest::keyClick(window, how == Answer::Return ? Qt::Key_Return
                                    : how == Answer::Space ? Qt::Key_Space
                                                           : Qt::Key_Escape);
          }
          if (box->isVisible()) {
            ADD_FAILURE() << "the message stayed open after its answer";
            return true;
          }
          ++answered;
          main->activateWindow();
          return false;
        }) {}
  int answered = 0;

 private:
  Every5ms every_;
};

// Types into the edit as the user does, through the window: a click on it,
// the text over what it holds, and Return.
void TypeInWindow(Bench& b, const char* name, const QString& text) {
  QWidget* edit = b.w->Control(name);
  ClickInWindow(b, edit, edit->rect().center());
  QWindow* window = b.w->windowHandle();
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return);
}

// A place in the header that holds no control: a click there lands on the
// header itself (or the picture under it).
QPoint EmptyHeaderPlace(Bench& b) {
  QWidget* header = b.w->Control("Group_Top");
  for (int x = header->width() / 3; x < header->width(); x += 4) {
    const QPoint at(x, header->height() - 6);
    QWidget* under = header->childAt(at);
    if (!under || under->objectName() == "Image_TopRight") return at;
  }
  ADD_FAILURE() << "no empty place in the header";
  return {};
}

// Every write on the wire from `from` on.
bool AnyWrite(const Request& r) { return r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16; }

// Under Single (clicked, so that it has the keys), a dump or a clock sync,
// and during it a click the action turns away, through the window, and
// Down. No control shows the focus from then on. The end message ("Done",
// "Sync Clock Done") is answered with the mouse or a key; still no control
// shows the focus. Then a click on the status bar, on the header where it
// holds no control, and on Open (disabled while the link is open), each
// followed by Down, and 47 typed with Return: no key reaches a control.
// Single stays chosen, the port box keeps the open port and the profile
// box its profile, nothing is written; the value then typed into its box
// (after a click on it) goes to inverter 1 alone, once; and a click on the
// action's picture starts it again.
struct EndMessage {
  const char* name;
  const char* action;
  const char* control;
  int tab;  // a tab of the page control's tab row, or -1
  Answer answer;
};
void PrintTo(const EndMessage& c, std::ostream* os) { *os << c.name; }

class AnEndMessageAfterAClickTurnedAway : public ::testing::TestWithParam<EndMessage> {};

TEST_P(AnEndMessageAfterAClickTurnedAway, GivesNoControlTheKeys) {
  const EndMessage& c = GetParam();
  const Action& a = ActionNamed(c.action);
  Bench b;
  ASSERT_NO_FATAL_FAILURE(b.Start(a.panels));
  LaidOut(b, a.panels);
  ShownMessages shown(b.dialogs);
  QWidget* single = b.w->Control("Radio_SendSingle");
  auto* broadcast = b.w->Ctl<QRadioButton>("Radio_CmdBroadcast");
  auto* port = b.w->Ctl<QComboBox>("Combo_COM");
  auto* profile = b.w->Ctl<QComboBox>("Combo_SelectMode");
  QWidget* control = c.tab >= 0 ? Tabs(b) : b.w->Control(c.control);
  ASSERT_TRUE(control && control->isVisible()) << c.control;
  const QPoint at = c.tab >= 0 ? Tabs(b)->tabRect(c.tab).center() : control->rect().center();
  const QString openPort = port->currentText();
  MessageAnswerer answerer(b.w.get(), c.answer);
  bool keysOnSingle = false, singleDuring = false, noFocusDuring = false, noFocusAfter = false;
  QStringList keysReached;
  QString portAfter, profileAfter;
  int stage = 0, firstRun = 0;
  size_t mark = 0, afterMessage = 0;
  RunPollingAt(
      b, a, nullptr, a.underWay,
      [&](Bench&) {
        input::Activate(b.w.get());
        ClickInWindow(b, single, QPoint(8, single->height() / 2));
        keysOnSingle = b.w->focusWidget() == single;
        ClickInWindow(b, control, at);
        noFocusDuring = NoControlFocused(b);
        QTest::keyClick(b.w->windowHandle(), Qt::Key_Down);
        singleDuring = !broadcast->isChecked();
      },
      false,
      [&](Bench&) {  // the action and its message have ended
        switch (stage) {
          case 0: {
            if (answerer.answered < 1 || !input::Activate(b.w.get())) return false;
            noFocusAfter = NoControlFocused(b);
            afterMessage = b.bus.Frames().size();
            QWidget* open = b.w->Control("OpenPort");
            EXPECT_FALSE(open->isEnabled());
            QWidget* statusBar = b.w->Control("StatusPanel2");
            const std::pair<const char*, std::pair<QWidget*, QPoint>> clicks[] = {
                {"the status bar", {statusBar, statusBar->rect().center()}},
                {"the header", {b.w->Control("Group_Top"), EmptyHeaderPlace(b)}},
                {"Open, disabled", {open, open->rect().center()}}};
            for (const auto& [where, click] : clicks) {
              ClickInWindow(b, click.first, click.second);
              QTest::keyClick(b.w->windowHandle(), Qt::Key_Down);
              if (broadcast->isChecked() || port->currentText() != openPort || !NoControlFocused(b))
                keysReached << where;
            }
            for (const char key : {'4', '7'}) QTest::keyClick(b.w->windowHandle(), key);
            QTest::keyClick(b.w->windowHandle(), Qt::Key_Return);
            portAfter = port->currentText();
            profileAfter = profile->currentText();
            TypeInWindow(b, "Edit_ReclosureSet", "3");
            mark = b.bus.Frames().size();
            stage = 1;
            return false;
          }
          case 1: {
            if (!Settled(b, mark)) return false;
            if (c.answer == Answer::Mouse) return true;
            firstRun = b.Count(a.mine);
            QWidget* own = b.w->Control(a.own);
            ClickInWindow(b, own, own->rect().center());
            mark = b.bus.Frames().size();
            stage = 2;
            return false;
          }
          default:
            return answerer.answered >= 2 && Settled(b, mark);
        }
      });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.actionAtUse, a.running);
  EXPECT_TRUE(keysOnSingle) << "the click on Single did not give it the keys";
  EXPECT_TRUE(noFocusDuring) << "a control shows the focus after the click turned away";
  EXPECT_TRUE(singleDuring) << "Down reached the Single button during the action";
  EXPECT_TRUE(noFocusAfter) << "a control shows the focus after the end message";
  EXPECT_EQ(keysReached.join(", ").toStdString(), "") << "after a click on these, a control took the keys";
  EXPECT_FALSE(broadcast->isChecked()) << "Down reached the Single button after the end message";
  EXPECT_EQ(portAfter, openPort) << "Down reached the port box";
  EXPECT_EQ(profileAfter.toStdString(), "SuperUser") << "Down reached the profile box";
  EXPECT_EQ(b.Wire(AnyWrite, afterMessage).value(0).toStdString(), "1:48154=300") << "the keys typed reached an editor";
  EXPECT_EQ(b.Wire(ReclosureWrite).join(' ').toStdString(), "1:48154=300");
  EXPECT_TRUE(b.PassSaidTime()) << "still said: " << b.w->StatusText(kSaidPanel).toStdString();
  if (c.answer != Answer::Mouse)
    EXPECT_EQ(b.Count(a.mine), 2 * firstRun) << "the click on the action's picture did not start it again";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnEndMessageAfterAClickTurnedAway,
    ::testing::Values(EndMessage{"ProfileBoxThenMouse", "Dump", "Combo_SelectMode", -1, Answer::Mouse},
                      EndMessage{"PageTabThenMouse", "Dump", "PageControl", 1, Answer::Mouse},
                      EndMessage{"PortBoxThenMouse", "Dump", "Combo_COM", -1, Answer::Mouse},
                      EndMessage{"ProfileBoxThenReturn", "Dump", "Combo_SelectMode", -1, Answer::Return},
                      EndMessage{"PageTabThenSpace", "Dump", "PageControl", 1, Answer::Space},
                      EndMessage{"PortBoxThenEscape", "Dump", "Combo_COM", -1, Answer::Escape},
                      EndMessage{"ClockSyncThenMouse", "ClockSync", "Combo_SelectMode", -1, Answer::Mouse},
                      EndMessage{"ClockSyncThenReturn", "ClockSync", "Combo_SelectMode", -1, Answer::Return}),
    [](const ::testing::TestParamInfo<EndMessage>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Controls, AClickTurnedAway,
    ::testing::Values(TurnedAwayClick{"ProfileBox", "Combo_SelectMode"}, TurnedAwayClick{"PageTab", "PageControl", 1},
                      TurnedAwayClick{"PortBox", "Combo_COM"}, TurnedAwayClick{"ScanID", "Btn_ScanID"},
                      TurnedAwayClick{"ClockSync", "Image_SyncClock"},
                      TurnedAwayClick{"LanguageFlag", "Image_Country_Genman"},
                      TurnedAwayClick{"DataLogPicture", "Image_DataLog"}),
    [](const ::testing::TestParamInfo<TurnedAwayClick>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- a relay's event classes for a pick ---------------------------------------------

// Output relay 1's event-class word: inverter 1 holds Error and Fault (3),
// inverter 2 none. While the dump runs, inverter 2 is double-clicked and
// All Warning clicked for it: inverter 1's word is no ground for inverter
// 2's, so nothing is posted, and that is said. Once inverter 2 is current and its relay read,
// the click posts its own word with Warning (4).
constexpr int kRelayClasses = 52748;
bool RelayClassWrite(const Request& r) { return r.function == 6 && r.reg == kRelayClasses; }

TEST(AnEventClassBoxForAWaitingPick, TogglesOnlyThePickedInvertersOwnWord) {
  Action a = ActionNamed("Dump");
  Bench b;
  b.bus.SetHolding(1, kRelayClasses, 3);
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_RelayFunction1"}));
  auto* error = b.w->Ctl<QAbstractButton>("Check_Relay1AllError");
  QWidget* warning = b.w->Control("Check_Relay1AllWarning");
  ASSERT_TRUE(warning->isVisible());
  a.ready = [error](Bench&) { return error->isChecked(); };  // inverter 1's word read
  const auto relayRead = [](const Request& r) { return r.id == 2 && r.function == 3 && r.reg == kRelayClasses - 6; };
  int posted = -1;
  QString saidForPick;
  bool clicked = false;
  size_t mark = 0;
  RunPollingAt(
      b, a, nullptr, a.underWay,
      [&](Bench&) {
        DoubleClickInWindow(b, 1).Both();
        input::MouseClick(warning);
        posted = b.w->Link.CmdCode;
        saidForPick = b.w->StatusText(kSaidPanel);
      },
      false,
      [&](Bench&) {
        if (clicked) return Settled(b, mark);
        // Inverter 2 current, its word read (and read again).
        if (b.w->Link.SlaveId != 2 || !Settled(b, b.framesAtUse) || b.Count(relayRead, b.framesAtUse) < 2) return false;
        input::MouseClick(warning);
        mark = b.bus.Frames().size();
        clicked = true;
        return false;
      });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(posted, 0) << "a word posted for inverter 2 from inverter 1's";
  EXPECT_EQ(saidForPick.toStdString(), "Not written: All Warning on for ID 2 (relay 1 not read yet)");
  a.check(b, kNoControl);
  EXPECT_EQ(b.Wire(RelayClassWrite).join(' ').toStdString(), "2:52748=4");
  EXPECT_EQ(b.bus.Holding(1, kRelayClasses), 3);
}

// One relay editor used for relay 1 and then, the relay chooser moved on,
// for relay 2, while the dump runs: the two posts write two registers, so
// relay 1's, replaced in the mailbox, is said not written; relay 2's is
// written once the dump has ended. Relay 1's word is 5, relay 2's 1; both
// have been read before.
// The class boxes as ticked: All Error, All Fault, All Warning.
QString ClassBoxesShown(const Bench& b) {
  QString shown;
  for (const char* box : {"Check_Relay1AllError", "Check_Relay1AllFault", "Check_Relay1AllWarning"})
    shown += b.w->Ctl<QAbstractButton>(box)->isChecked() ? u'1' : u'0';
  return shown;
}

struct TwoRelays {
  const char* name;
  const char* editor;
  const char* first;   // typed, or nothing for a click on the box
  const char* second;
  int reg;             // relay 1's register (relay 2's lies 12 above)
  int written;         // what relay 2's register gets
  const char* lost;    // what is said of relay 1's post
};
void PrintTo(const TwoRelays& c, std::ostream* os) { *os << c.name; }

class OneRelayEditorForBothRelays : public ::testing::TestWithParam<TwoRelays> {};

TEST_P(OneRelayEditorForBothRelays, SaysRelayOnesPostNotWritten) {
  const TwoRelays& c = GetParam();
  constexpr int kRelay2Classes = kRelayClasses + 12;
  Action a = ActionNamed("Dump");
  Bench b;
  b.bus.SetHolding(1, kRelayClasses, 5);
  b.bus.SetHolding(1, kRelay2Classes, 1);
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_RelayFunction1"}));
  LaidOut(b, {"Group_Country", "Group_RelayFunction1"});
  auto* chooser = b.w->Ctl<QComboBox>("Combo_SelectRelay");
  auto* error = b.w->Ctl<QAbstractButton>("Check_Relay1AllError");
  auto* warning = b.w->Ctl<QAbstractButton>("Check_Relay1AllWarning");
  QWidget* editor = b.w->Control(c.editor);
  // Relay 1's word read, then relay 2's (only All Error), then relay 1's again.
  int shown = 0;
  a.ready = [&](Bench&) {
    switch (shown) {
      case 0:
        if (!warning->isChecked()) return false;
        if (!input::ChooseInOpenList(chooser, "Relay 2")) ADD_FAILURE() << "relay 2 not chosen";
        shown = 1;
        return false;
      case 1:
        if (!error->isChecked() || warning->isChecked()) return false;
        if (!input::ChooseInOpenList(chooser, "Relay 1")) ADD_FAILURE() << "relay 1 not chosen";
        shown = 2;
        return false;
      default:
        return warning->isChecked();
    }
  };
  const auto use = [&](const char* text) {
    if (*text)
      TypeInWindow(b, c.editor, QString::fromLatin1(text));
    else
      ClickInWindow(b, editor, QPoint(8, editor->height() / 2));
  };
  const auto relayWrite = [&c](const Request& r) {
    return r.function == 6 && (r.reg == c.reg || r.reg == c.reg + 12 || r.reg == kRelayClasses);
  };
  // Once relay 2's post is written, relay 1 is chosen again and All Warning
  // clicked at once, before relay 1 is read anew: its boxes show the word
  // the inverter holds, not relay 1's post said not written, and the click
  // builds on that word.
  QString relay1Shown;
  size_t mark = 0;
  RunPollingAt(
      b, a, nullptr, a.underWay,
      [&](Bench&) {
        use(c.first);
        ASSERT_TRUE(input::ChooseInOpenList(chooser, "Relay 2"));
        use(c.second);
      },
      false,
      [&](Bench&) {
        if (mark != 0) return Settled(b, mark);
        if (!Settled(b, b.framesAtUse) || b.Wire(relayWrite).isEmpty()) return false;
        mark = b.bus.Frames().size();
        if (!input::ChooseInOpenList(chooser, "Relay 1")) ADD_FAILURE() << "relay 1 not chosen";
        relay1Shown = ClassBoxesShown(b);
        ClickInWindow(b, warning, QPoint(8, warning->height() / 2));
        return false;
      });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.saidAtUse.toStdString(), c.lost);
  a.check(b, kNoControl);
  EXPECT_EQ(relay1Shown.toStdString(), "101") << "Error, Fault, Warning";
  EXPECT_EQ(b.Wire(relayWrite).join(' ').toStdString(),
            "1:" + std::to_string(c.reg + 12) + "=" + std::to_string(c.written) + " 1:52748=1");
  EXPECT_EQ(b.bus.Holding(1, kRelayClasses), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Editors, OneRelayEditorForBothRelays,
    ::testing::Values(TwoRelays{"OutputPower", "Edit_RelayOP1", "12.34", "5", 52743, 500,
                                "Not written: Output Power 12.34 for ID 1"},
                      TwoRelays{"AllFault", "Check_Relay1AllFault", "", "", kRelayClasses, 3,
                                "Not written: All Fault on for ID 1"}),
    [](const ::testing::TestParamInfo<TwoRelays>& info) { return std::string(info.param.name); });

// Relay 1's word is 5. While the dump runs, All Fault is clicked and then
// Output Power typed: the class post is said not written, and the boxes
// show at once the word the inverter holds, without Fault. A click on All
// Warning once the dump has ended, while the relay's first read after it is
// on the wire, builds on that word: the lost Fault is not written along.
TEST(AClassPostNotWritten, GivesTheBoxesBackTheWordItWasBuiltOn) {
  constexpr int kRelayBlock = kRelayClasses - 6;  // the block of 7 that holds the word
  Action a = ActionNamed("Dump");
  Bench b;
  b.bus.SetHolding(1, kRelayClasses, 5);
  b.bus.SetRequestFault(sim::Bytes({1, 3, (kRelayBlock - 1) >> 8, (kRelayBlock - 1) & 0xFF, 0, 7}),
                        sim::ReplyFault::Delay(300));
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_RelayFunction1"}));
  LaidOut(b, {"Group_Country", "Group_RelayFunction1"});
  QWidget* fault = b.w->Control("Check_Relay1AllFault");
  QWidget* warning = b.w->Control("Check_Relay1AllWarning");
  a.ready = [warning](Bench&) { return static_cast<QAbstractButton*>(warning)->isChecked(); };
  const auto relayWrite = [](const Request& r) { return r.function == 6 && (r.reg == 52743 || r.reg == kRelayClasses); };
  QString shownAfterLoss;
  int postedByClick = -1;
  size_t mark = 0;
  RunPollingAt(
      b, a, nullptr, a.underWay,
      [&](Bench&) {
        ClickInWindow(b, fault, QPoint(8, fault->height() / 2));
        TypeInWindow(b, "Edit_RelayOP1", "12.34");
        shownAfterLoss = ClassBoxesShown(b);
      },
      false,
      [&](Bench&) {
        if (mark != 0) return Settled(b, mark);
        const std::vector<Request> all = b.Requests();
        const bool relayReadWaits = !all.empty() && all.back().function == 3 && all.back().reg == kRelayBlock &&
                                    b.bus.AnswersSent() < int(all.size());
        if (b.Wire(relayWrite).isEmpty() || !relayReadWaits) return false;
        mark = b.bus.Frames().size();
        ClickInWindow(b, warning, QPoint(8, warning->height() / 2));
        postedByClick = b.w->Link.CmdValue;
        return false;
      });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(b.saidAtUse.toStdString(), "Not written: All Fault on for ID 1");
  EXPECT_EQ(shownAfterLoss.toStdString(), "101") << "Error, Fault, Warning";
  EXPECT_EQ(postedByClick, 1);
  a.check(b, kNoControl);
  EXPECT_EQ(b.Wire(relayWrite).join(' ').toStdString(), "1:52743=1234 1:52748=1");
  EXPECT_EQ(ClassBoxesShown(b).toStdString(), "100");
}

// Inverter 1's relay-1 word is 5 (All Error and All Warning). Within one
// polling pass, before its first post is written, All Error is clicked and
// then a second box, through the window: right after the relay's block was
// read (the pass reading on, slowly, the panel after it), or the first
// while that block's read is on the wire and the second once it is in (the
// block, read from before the first click, must not show Error ticked
// again). One write goes out carrying both changes; nothing is said not
// written. A box writes what it shows after the click: All Error clicked
// again once the block is in turns Error on again, and that is what the
// inverter holds and what is posted.
struct TwoClassClicks {
  const char* name;
  bool firstWhileRead;
  const char* second;
  int written;      // the word written, and held
  bool errorShown;  // All Error ticked right after the second click
  const char* posted;  // the second click as posted
};
void PrintTo(const TwoClassClicks& c, std::ostream* os) { *os << c.name; }

class TwoClassBoxesWithinOnePass : public ::testing::TestWithParam<TwoClassClicks> {};

TEST_P(TwoClassBoxesWithinOnePass, AreOneWriteOfWhatTheyShow) {
  constexpr int kRelayBlock = kRelayClasses - 6;  // the block of 7 that holds the word
  constexpr int kAfterRelay = 52672;              // the panel polled after the relay's, its first read
  Bench b;
  b.bus.SetHolding(1, kRelayClasses, 5);
  b.bus.SetRequestFault(sim::Bytes({1, 3, (kRelayBlock - 1) >> 8, (kRelayBlock - 1) & 0xFF, 0, 7}),
                        sim::ReplyFault::Delay(150));
  b.bus.SetRequestFault(sim::Bytes({1, 3, (kAfterRelay - 1) >> 8, (kAfterRelay - 1) & 0xFF, 0, 6}),
                        sim::ReplyFault::Delay(400));
  ASSERT_NO_FATAL_FAILURE(b.Start({"Group_Country", "Group_RelayFunction1", "Group_RPR_OVGR"}));
  LaidOut(b, {"Group_Country", "Group_RelayFunction1"});
  auto* error = b.w->Ctl<QAbstractButton>("Check_Relay1AllError");
  QWidget* second = b.w->Control(GetParam().second);
  ASSERT_TRUE(error->isVisible() && second->isVisible());
  const TwoClassClicks& c = GetParam();
  // The last request the device has taken reads `reg`; with `unanswered`,
  // its answer is not yet out (every request here is answered), so the
  // tool is waiting on it.
  const auto lastTaken = [&b](int reg, bool unanswered = false) {
    const std::vector<Request> all = b.Requests();
    const bool last = !all.empty() && all.back().function == 3 && all.back().reg == reg;
    return last && (!unanswered || b.bus.AnswersSent() < int(all.size()));
  };
  const auto clickIn = [&b](QWidget* box) { ClickInWindow(b, box, QPoint(8, box->height() / 2)); };
  // The block's output power changes once it has been read: the label shows
  // when the next read of the block is in.
  constexpr int kOutputPower = kRelayBlock + 1;
  auto* outputPower = b.w->Ctl<QLabel>("Label_RelayOP1");
  int stage = 0;
  size_t mark = 0;
  bool errorBeforeSecond = false, errorAfterSecond = false;
  QString posted;
  b.Open([&] {
    switch (stage) {
      case 0:  // inverter 1's word read
        if (!b.w->Ctl<QAbstractButton>("Check_Relay1AllWarning")->isChecked()) return false;
        b.bus.SetHolding(1, kOutputPower, 4321);
        mark = b.bus.Frames().size();
        stage = 1;
        return false;
      case 1:
        if (c.firstWhileRead ? b.Requests(mark).empty() || !lastTaken(kRelayBlock, true)
                             : outputPower->text() != "43.21 KW" || !lastTaken(kAfterRelay))
          return false;
        clickIn(error);
        stage = 2;
        // Right after the read, the second click comes at once.
        if (c.firstWhileRead) return false;
        [[fallthrough]];
      case 2:
        // The block is in; the click still waits in the mailbox.
        if (outputPower->text() != "43.21 KW") return false;
        errorBeforeSecond = error->isChecked();
        clickIn(second);
        errorAfterSecond = error->isChecked();
        posted = b.w->WaitingPost.text;
        mark = b.bus.Frames().size();
        stage = 3;
        return false;
      default:
        if (!Settled(b, mark)) return false;
        b.Click("ClosePort");
        return true;
    }
  });
  ASSERT_EQ(stage, 3);
  EXPECT_FALSE(errorBeforeSecond) << "the block read from before the click ticked All Error again";
  EXPECT_EQ(errorAfterSecond, c.errorShown);
  EXPECT_EQ(posted.toStdString(), c.posted);
  EXPECT_EQ(b.Wire(RelayClassWrite).join(' ').toStdString(), "1:52748=" + std::to_string(c.written));
  EXPECT_EQ(b.bus.Holding(1, kRelayClasses), c.written);
  EXPECT_EQ((c.written & 1) != 0, c.errorShown) << "the box shows what the inverter does not hold";
  EXPECT_FALSE(b.w->StatusText(kSaidPanel).contains("Not written")) << b.w->StatusText(kSaidPanel).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, TwoClassBoxesWithinOnePass,
    ::testing::Values(
        TwoClassClicks{"AfterTheRead", false, "Check_Relay1AllFault", 6, false, "All Fault on"},
        TwoClassClicks{"FirstWhileTheReadIsOnTheWire", true, "Check_Relay1AllFault", 6, false, "All Fault on"},
        TwoClassClicks{"TheSameBoxAgainOnceTheReadIsIn", true, "Check_Relay1AllError", 5, true, "All Error on"}),
    [](const ::testing::TestParamInfo<TwoClassClicks>& info) { return std::string(info.param.name); });

}  // namespace
