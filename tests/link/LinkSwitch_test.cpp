// Switching links and profiles as a technician does, with the simulated
// inverter behind the Wi-Fi module (loopback TCP), on the RS-485 line (a pty)
// and behind the radio dongle (a pty): commands for many inverters over
// Wi-Fi, a module lost in the middle of a dump, what the views and the
// status panels show after a switch, and the link kind buttons.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>
#include <memory>
#include <vector>

#include "app/GroupPanel.h"
#include "app/LogViews.h"
#include "app/main.h"
#include "link/IdScan.h"
#include "link/Modbus.h"
#include "logs/DataLogActive.h"
#include "platform/ImageBox.h"
#include "platform/ValueLabel.h"
#include "profiles/StarterFolder.h"
#include "sim/SimIdProbe.h"
#include "sim/SimInverter.h"
#include "sim/SimRadioDongle.h"
#include "support/FakeDialogs.h"
#include "support/NetFixture.h"
#include "support/PollFixture.h"
#include "support/QtPrinters.h"
#include "support/UserInput.h"

namespace {

constexpr int kWifiId = 255;

// The program folder as shipped, the simulated inverter on all three lines
// and the main window on screen with a profile picked from its list.
struct Bench {
  polltest::TempHome home;
  FakeDialogs dialogs;
  sim::SimInverter bus;
  SimRadioDongle dongle{[this](const QByteArray& frame) { return bus.Exchange(frame).value_or(QByteArray()); }};
  QByteArray savedAddr = qgetenv("QORVANE_WIFI_ADDR");
  std::unique_ptr<TForm_Main> w;

  Bench() {
    FillProgramFolder();
    bus.AddSlave(kWifiId);
    const int port = bus.ListenTcp();
    qputenv("QORVANE_WIFI_ADDR", QByteArray("127.0.0.1:") + QByteArray::number(port));
  }
  ~Bench() {
    w.reset();
    if (savedAddr.isNull())
      qunsetenv("QORVANE_WIFI_ADDR");
    else
      qputenv("QORVANE_WIFI_ADDR", savedAddr);
  }

  QString Home() const { return home.dir.path(); }
  void Put(const QString& relative, const QByteArray& bytes) {
    QFile f(Home() + u'/' + relative);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  bool Exists(const QString& relative) const { return QFile::exists(Home() + u'/' + relative); }
  QByteArray Get(const QString& relative) const {
    QFile f(Home() + u'/' + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  // The window starts (reading the previous run's inverters), the profile is
  // picked from its list, and of its pages only `shown` are left open so a
  // pass stays short.
  void Start(const QString& profile, std::initializer_list<const char*> shown = {}) {
    w = std::make_unique<TForm_Main>();
    w->show();
    ASSERT_TRUE(input::Activate(w.get()));
    Pick(profile);
    for (GroupPanel* p : w->findChildren<GroupPanel*>()) p->setHidden(true);
    for (const char* name : shown) w->Panel(name)->setHidden(false);
  }

  // As the user opens the profile list and clicks an entry.
  void Pick(const QString& profile) {
    auto* box = w->Ctl<QComboBox>("Combo_SelectMode");
    ASSERT_NE(box, nullptr);
    const int index = box->findText(profile);
    ASSERT_GE(index, 0) << profile.toStdString();
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); })) << "the profile list did not open";
    const QModelIndex item = list->model()->index(index, 0);
    list->scrollTo(item);
    const QPoint at = list->visualRect(item).center();
    // The list takes no release until the pointer has moved off the spot
    // where the press opened it: across the list first, as a hand does.
    const QRect all = list->viewport()->rect();
    QTest::mouseMove(list->viewport(), all.topLeft() + QPoint(1, 1));
    QTest::mouseMove(list->viewport(), all.bottomRight() - QPoint(1, 1));
    QTest::mouseMove(list->viewport(), at);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); })) << "the profile list stayed open";
    ASSERT_EQ(box->currentText(), profile);
  }

  QRadioButton* Button(const char* name) { return w->Ctl<QRadioButton>(name); }
  void Click(const char* name) {
    QWidget* c = w->Control(name);
    ASSERT_NE(c, nullptr) << name;
    if (qobject_cast<QRadioButton*>(c))
      input::MouseClick(c);
    else
      QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->width() / 2, c->height() / 2));
  }
  // A dump model of `count` registers from 1000 on, each holding its own
  // number on the module's inverter, and an earlier dump of it, returned.
  QByteArray PrepareDump(int count) {
    QByteArray model;
    for (int reg = 1000; reg < 1000 + count; ++reg) {
      model += "R" + QByteArray::number(reg) + "," + QByteArray::number(reg) + ",x\r\n";
      bus.SetHolding(kWifiId, reg, static_cast<uint16_t>(reg));
    }
    Put("profile/ConfigModel.csv", model);
    QDir().mkpath(Home() + "/ConfigLog");
    const QByteArray earlier = "R1000,1000,7\r\nan earlier dump\r\n";
    Put("ConfigLog/Config_ID255.csv", earlier);
    return earlier;
  }
  // The port list is not what these tests are about: the device is put in it.
  void UsePort(const QString& path) {
    auto* ports = w->Ctl<QComboBox>("Combo_COM");
    ports->clear();
    ports->addItem(path);
    ports->setCurrentIndex(0);
  }
  // Clicks Open; step() runs every 5 ms while the loop polls, until it
  // returns true. Returns when the loop has ended.
  void Open(std::function<bool()> step) {
    nettest::Every5ms(*w, std::move(step));
    Click("OpenPort");
  }

  // Request frames the device received on a line ("tcp", "pty", "radio").
  std::vector<QByteArray> FramesOn(const QString& line) const {
    std::vector<QByteArray> out;
    for (const sim::SimFrame& f : bus.Frames())
      if (f.line == line) out.push_back(f.bytes);
    return out;
  }
};

QByteArray Read(int id, int reg) {
  return sim::WithCrc(sim::Bytes({id, 3, (reg - 1) >> 8, (reg - 1) & 0xFF, 0, 1}));
}
QByteArray Write(int id, int reg, int value) {
  return sim::WithCrc(sim::Bytes({id, 6, (reg - 1) >> 8, (reg - 1) & 0xFF, value >> 8, value & 0xFF}));
}
bool Has(const std::vector<QByteArray>& frames, const QByteArray& frame) {
  return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

// What the views of some panels show: each value label's text and colour and
// each button's state, by name.
struct Shown {
  QMap<QString, QString> looks;

  static Shown Of(TForm_Main& w, std::initializer_list<const char*> panels) {
    Shown s;
    for (const char* name : panels) {
      QWidget* p = w.Panel(name) ? w.Panel(name) : w.Control(name);
      if (!p) continue;
      for (ValueLabel* l : p->findChildren<ValueLabel*>())
        s.looks[l->objectName()] = l->text() + " #" + QString::number(l->fontColor(), 16);
      for (QAbstractButton* b : p->findChildren<QAbstractButton*>())
        s.looks[b->objectName()] = b->isChecked() ? "checked" : "unchecked";
    }
    return s;
  }
  // The names whose look differs from `other`.
  QStringList ChangedFrom(const Shown& other) const {
    QStringList names;
    for (auto it = looks.begin(); it != looks.end(); ++it)
      if (other.looks.value(it.key()) != it.value()) names << it.key();
    return names;
  }
  // Of `names`, those that do not look as in `unread`, with their look.
  QStringList NotAsIn(const Shown& unread, const QStringList& names) const {
    QStringList out;
    for (const QString& n : names)
      if (looks.value(n) != unread.looks.value(n)) out << n + "=" + looks.value(n);
    return out;
  }
};

int CurrentNodes(TForm_Main& w) {
  int n = 0;
  for (int i = 0; w.TreeRoot && i < w.TreeRoot->childCount(); ++i)
    if (w.TreeRoot->child(i)->data(0, kTreeImageRole).toInt() == TreeImageCurrent) ++n;
  return n;
}

// The serial inverter `id` reports a model, a serial number, the other
// register map, a locked grid and its remote switch off.
void LoadInverterA(sim::SimInverter& bus, int id) {
  bus.AddSlave(id);
  bus.SetHolding(id, 802, 5);  // SunSpec
  bus.SetHoldingBlock(id, 44032, {0x4150, 0x2D35, 0x4B00, 0, 0, 0, 0, 0});  // "AP-5K"
  for (int k = 12; k <= 18; ++k) bus.SetInput(id, 40963 + k, 0x4131);  // "A1A1..."
  bus.SetHolding(id, 25338, 0x2001);
  bus.SetHolding(id, 25411, 1);
  bus.SetHolding(id, 825, 0x0400);
  bus.SetCoil(id, 24576, false);
}

}  // namespace

// The Wi-Fi module carries one inverter, 255. Whatever the inverter list holds
// (inverters of the previous run, or none), the Grid Set save and load and a
// broadcast write go to that inverter only, and the dump is named after it.
TEST(WifiCommands, SaveLoadAndBroadcastWorkOnTheModulesInverterOnly) {
  struct Case {
    const char* previousRun;
    const char* what;
  };
  const Case cases[] = {
      {"[InvExist]\r\nID1=1\r\nID7=1\r\n", "IDs 1 and 7 remembered"},
      {"[InvExist]\r\nID1=0\r\n", "nothing remembered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.Put("profile/PreviousSet.KXL", QByteArray("[Language]\r\nSet=0\r\n") + c.previousRun);
    b.Put("profile/ConfigModel.csv", "Pac,1024,W\r\nPower,33595,W\r\n");
    b.Put("upload.csv", "Power,33595,60\r\n");
    for (int id : {1, 7, kWifiId}) {
      b.bus.AddSlave(id);
      b.bus.SetHolding(id, 1024, 1500);
      b.bus.SetHolding(id, 33595, 4000);
    }
    b.Start("Service");
    b.Click("Radio_ComWifi");

    int stage = 0;
    b.Open([&] {
      const int said = b.dialogs.messages.size();
      if (stage == 0 && b.w->LinkOpen && !b.FramesOn("tcp").empty()) {
        b.dialogs.answers.push_back("2937");  // the access code the Grid Set buttons ask for
        b.Click("Image_SaveGridSet");
        stage = 1;
      } else if (stage == 1 && said == 1 && b.w->Link.CmdCode == 0) {
        b.dialogs.files.push_back(b.Home() + "/upload.csv");
        b.Click("Image_OpenGridSet");
        stage = 2;
      } else if (stage == 2 && said == 2 && b.w->Link.CmdCode == 0) {
        b.Click("Radio_CmdBroadcast");
        b.Click("Image_TarvoSun");  // the register map switch, to every inverter
        stage = 3;
      } else if (stage == 3 && said == 3 && b.w->Link.CmdCode == 0) {
        b.Click("ClosePort");
        return true;
      }
      return false;
    });

    EXPECT_EQ(b.dialogs.messages, (QStringList{"Done", "Done", "Check Protocol Please"}));
    const auto frames = b.FramesOn("tcp");
    for (const QByteArray& f : frames) EXPECT_EQ(sim::At(f, 0), kWifiId) << sim::HexText(f).toStdString();
    EXPECT_TRUE(Has(frames, Read(kWifiId, 1024)));
    EXPECT_TRUE(Has(frames, Write(kWifiId, 33595, 60)));
    EXPECT_TRUE(Has(frames, Write(kWifiId, 802, 5)));
    EXPECT_EQ(b.Get("ConfigLog/Config_ID255.csv"), "Pac,1024,1500\r\nPower,33595,4000\r\n");
    EXPECT_FALSE(b.Exists("ConfigLog/Config_ID1.csv"));
    EXPECT_FALSE(b.Exists("ConfigLog/Config_ID7.csv"));
    EXPECT_EQ(b.bus.Holding(kWifiId, 33595), 60);
    EXPECT_EQ(b.bus.Holding(7, 33595), 4000);
    EXPECT_EQ(b.bus.Holding(1, 802), 0);
  }
}

// The module drops off the network in the middle of a dump: the dump ends
// there with one message naming the inverter, no row is tried after it, no
// "Done". Polling goes on, waiting for the module, with the reason shown.
TEST(WifiCommands, AModuleLostDuringADumpEndsItAtOnce) {
  Bench b;
  b.Put("profile/PreviousSet.KXL", "[Language]\r\nSet=0\r\n[InvExist]\r\nID1=1\r\n");
  b.bus.AddSlave(1);
  QByteArray model;
  for (int reg = 1000; reg < 1030; ++reg) {
    model += "R" + QByteArray::number(reg) + "," + QByteArray::number(reg) + ",x\r\n";
    for (int id : {1, kWifiId}) b.bus.SetHolding(id, reg, reg);
  }
  b.Put("profile/ConfigModel.csv", model);
  // The fourth row's read, to whichever inverter the dump reads.
  const auto fourthRow = [&b] {
    for (const QByteArray& f : b.FramesOn("tcp"))
      if (f.mid(1, 5) == Read(kWifiId, 1003).mid(1, 5)) return true;
    return false;
  };
  b.Start("Service");
  b.Click("Radio_ComWifi");

  bool asked = false, lost = false, pollingAfter = false;
  size_t framesWhenLost = 0;
  QString panel;
  // Polling goes on after the dump; the test closes it.
  waits::Until(b.w.get(), "the dump to end on the lost module",
               [&] {
                 if (!lost || b.dialogs.messages.size() < 2 || b.w->Link.NoConnectCount < 2) return false;
                 pollingAfter = b.w->LinkOpen;
                 panel = b.w->StatusText(4);
                 b.Click("ClosePort");
                 return true;
               },
               [&] { b.w->ClosePortClick(); });
  b.Open([&] {
    if (!asked && b.w->LinkOpen && !b.FramesOn("tcp").empty()) {
      b.dialogs.answers.push_back("2937");
      b.Click("Image_SaveGridSet");
      asked = true;
    } else if (asked && fourthRow()) {
      b.bus.LoseTcp();
      framesWhenLost = b.FramesOn("tcp").size();
      lost = true;
      return true;
    }
    return false;
  });

  ASSERT_TRUE(lost);
  EXPECT_TRUE(pollingAfter);
  EXPECT_TRUE(panel.startsWith("No Connection: 127.0.0.1:")) << panel.toStdString();
  EXPECT_FALSE(b.w->LinkOpen);
  EXPECT_TRUE(b.w->Ctl<QPushButton>("OpenPort")->isEnabled());
  EXPECT_EQ(b.FramesOn("tcp").size(), framesWhenLost);
  ASSERT_FALSE(b.dialogs.messages.isEmpty());
  EXPECT_EQ(b.dialogs.messages.first(), "Error - ID255");
  // Then the link's own reason, once; no "Done", no box per row.
  ASSERT_EQ(b.dialogs.messages.size(), 2) << b.dialogs.messages.join('|').toStdString();
  EXPECT_TRUE(b.dialogs.messages[1].startsWith("127.0.0.1:")) << b.dialogs.messages[1].toStdString();
}

// The Wi-Fi inverter's values are read; then the radio link opens with no
// inverter listed. Nothing answers there, and nothing of the Wi-Fi inverter
// is shown as read: every value starts at "??".
TEST(LinkSwitch, OpeningALinkStartsEveryValueUnread) {
  Bench b;
  b.bus.SetHolding(kWifiId, 802, 5);
  b.Start("SuperUser", {"Group_Version"});
  b.Click("Radio_ComWifi");
  b.Open([&] {
    if (b.FramesOn("tcp").size() < 7) return false;  // a whole pass: keep-alive and the five reads, and the next
    b.Click("ClosePort");
    return true;
  });
  QStringList read;
  QList<ValueLabel*> values;
  for (ValueLabel* l : b.w->Panel("Group_Version")->findChildren<ValueLabel*>()) {
    if (l->fontColor() != clBlue) continue;
    values << l;
    if (l->text() != "??") read << l->objectName();
  }
  ASSERT_TRUE(read.contains("Label_DSP_Rev")) << read.join(' ').toStdString();
  ASSERT_TRUE(read.contains("Label_TarvoSN")) << read.join(' ').toStdString();

  b.Click("Radio_ComSub1g");
  b.UsePort(b.dongle.PortPath());
  QStringList stillShown;
  b.Open([&] {
    if (!b.w->LinkOpen) return false;
    for (ValueLabel* l : values)
      if (l->text() != "??") stillShown << l->objectName();
    b.Click("ClosePort");
    return true;
  });
  EXPECT_TRUE(stillShown.isEmpty()) << stillShown.join(' ').toStdString();
  EXPECT_EQ(b.w->Link.LinkMode, LinkRadio);
}

// Inverter A is read over RS-485, the link closed and the Wi-Fi link opened
// on a module that never answers: nothing A reported is shown, whatever its
// colour (the black model name and serial copy, the green register map), no
// choice its replies set stays chosen, the status panels that showed its
// scale and type are empty, and the tree marks no listed inverter as polled.
TEST(LinkSwitch, WifiAfterSerialShowsNothingOfTheSerialInverter) {
  Bench b;
  b.Put("profile/PreviousSet.KXL", "[Language]\r\nSet=0\r\n[InvExist]\r\nID1=3\r\n");
  LoadInverterA(b.bus, 1);
  b.bus.RemoveSlave(kWifiId);  // the module is silent
  // Polled: the version and status views; the Japan model's panel and the top
  // bar show some of the version view's readings too.
  b.Start("SuperUser", {"Group_Version", "Group_Status"});
  const std::initializer_list<const char*> panels = {"Group_Version", "Group_Status", "Group_JapanSet", "Group_Top"};
  const Shown unread = Shown::Of(*b.w, panels);
  b.UsePort(b.bus.PortPath());
  b.Click("Radio_ComRS485");
  Shown readA;
  QString scale, type;
  int marked = 0;
  b.Open([&] {
    if (b.w->Ctl<ValueLabel>("Label_WarningOccur")->text() != "Lock") return false;  // the status view's last read
    readA = Shown::Of(*b.w, panels);
    scale = b.w->StatusText(6);
    type = b.w->StatusText(7);
    marked = CurrentNodes(*b.w);
    b.Click("ClosePort");
    return true;
  });
  const QStringList readNames = readA.ChangedFrom(unread);
  for (const char* name : {"Label_ModelName2", "Label_TarvoSN1", "Label_InvProtocol", "Label_TarvoSN",
                           "Label_WarningOccur", "Radio_RemoteOFF", "Check_ConstVolt"})
    ASSERT_TRUE(readNames.contains(name)) << name << " was not read: " << readNames.join(' ').toStdString();
  ASSERT_FALSE(scale.isEmpty());
  ASSERT_EQ(type, "Type:0x2001");
  ASSERT_EQ(marked, 1);

  b.Click("Radio_ComWifi");
  Shown onWifi;
  QString scaleOnWifi = "<unread>", typeOnWifi = "<unread>";
  int markedOnWifi = -1;
  b.Open([&] {
    if (!b.w->LinkOpen || b.FramesOn("tcp").empty()) return false;
    onWifi = Shown::Of(*b.w, panels);
    scaleOnWifi = b.w->StatusText(6);
    typeOnWifi = b.w->StatusText(7);
    markedOnWifi = CurrentNodes(*b.w);
    b.Click("ClosePort");
    return true;
  });
  EXPECT_EQ(onWifi.NotAsIn(unread, readNames), QStringList());
  EXPECT_EQ(scaleOnWifi, "");
  EXPECT_EQ(typeOnWifi, "");
  EXPECT_EQ(markedOnWifi, 0);
}

// Two inverters on the bus; A is read, then B, which does not answer, is
// double-clicked in the tree while polling: once the pass in hand has ended
// and B is current, nothing of A stays on screen.
TEST(LinkSwitch, AnInverterPickedInTheTreeShowsNothingOfTheOneBefore) {
  Bench b;
  b.Put("profile/PreviousSet.KXL", "[Language]\r\nSet=0\r\n[InvExist]\r\nID1=3\r\nID2=3\r\n");
  LoadInverterA(b.bus, 1);
  // Polled: the version and status views; the Japan model's panel and the top
  // bar show some of the version view's readings too.
  b.Start("SuperUser", {"Group_Version", "Group_Status"});
  const std::initializer_list<const char*> panels = {"Group_Version", "Group_Status", "Group_JapanSet", "Group_Top"};
  const Shown unread = Shown::Of(*b.w, panels);
  auto* tree = b.w->Ctl<QTreeWidget>("TreeView");
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(b.w->TreeRoot->childCount(), 2);
  b.UsePort(b.bus.PortPath());
  b.Click("Radio_ComRS485");
  QStringList readNames;
  Shown afterPick;
  int slave = 0;
  b.Open([&] {
    if (readNames.isEmpty()) {
      if (b.w->Ctl<ValueLabel>("Label_WarningOccur")->text() != "Lock") return false;
      readNames = Shown::Of(*b.w, panels).ChangedFrom(unread);
      QTreeWidgetItem* second = b.w->TreeRoot->child(1);
      tree->scrollToItem(second);
      const QPoint at = tree->visualItemRect(second).center();
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
      return false;
    }
    if (b.w->Link.SlaveId != 2) return false;
    afterPick = Shown::Of(*b.w, panels);
    slave = b.w->Link.SlaveId;
    b.Click("ClosePort");
    return true;
  });
  for (const char* name : {"Label_ModelName2", "Label_TarvoSN1", "Label_InvProtocol", "Radio_RemoteOFF"})
    ASSERT_TRUE(readNames.contains(name)) << name << " was not read: " << readNames.join(' ').toStdString();
  EXPECT_EQ(slave, 2);
  EXPECT_EQ(afterPick.NotAsIn(unread, readNames), QStringList());
}

// A profile that hides the chosen Sub1G button gives the choice back to
// RS485; while a link is open the link kind does not change.
TEST(LinkButtons, AHiddenChoiceFallsBackAndAnOpenLinkKeepsItsKind) {
  Bench b;
  b.Start("SuperUser");
  b.Click("Radio_ComSub1g");
  ASSERT_TRUE(b.Button("Radio_ComSub1g")->isChecked());
  b.Pick("Service");
  EXPECT_TRUE(b.Button("Radio_ComSub1g")->isHidden());
  EXPECT_FALSE(b.Button("Radio_ComSub1g")->isChecked());
  EXPECT_TRUE(b.Button("Radio_ComRS485")->isChecked());
  EXPECT_TRUE(b.w->Control("Combo_COM")->isEnabled());

  b.Pick("SuperUser");
  b.Click("Radio_ComWifi");
  ASSERT_FALSE(b.w->Control("Combo_COM")->isEnabled());
  bool rs485 = true, sub1g = true, wifi = false, portBox = true;
  b.Open([&] {
    if (b.FramesOn("tcp").empty()) return false;
    b.Click("Radio_ComRS485");
    rs485 = b.Button("Radio_ComRS485")->isChecked();
    b.Click("Radio_ComSub1g");
    sub1g = b.Button("Radio_ComSub1g")->isChecked();
    wifi = b.Button("Radio_ComWifi")->isChecked();
    portBox = b.w->Control("Combo_COM")->isEnabled();
    b.Click("ClosePort");
    return true;
  });
  EXPECT_FALSE(rs485);
  EXPECT_FALSE(sub1g);
  EXPECT_TRUE(wifi);
  EXPECT_FALSE(portBox);
  EXPECT_EQ(b.w->Link.LinkMode, LinkTcp);

  // Closed, the kind can be chosen again.
  b.Click("Radio_ComRS485");
  EXPECT_TRUE(b.Button("Radio_ComRS485")->isChecked());
  EXPECT_TRUE(b.w->Control("Combo_COM")->isEnabled());
}

// The radio frequency belongs to the radio link: it is shown while Sub1G is
// the chosen link and goes when the choice falls back to RS485 or the user
// chooses Wi-Fi.
TEST(LinkButtons, TheRadioFrequencyShowsOnlyWithTheRadioLink) {
  Bench b;
  b.Start("SuperUser");
  QWidget* freq = b.w->Control("Edit_RolaNextFreq");
  ASSERT_NE(freq, nullptr);
  EXPECT_FALSE(freq->isVisibleTo(b.w.get()));
  b.Click("Radio_ComSub1g");
  EXPECT_TRUE(freq->isVisibleTo(b.w.get()));
  b.Pick("Service");  // hides Sub1G: the choice falls back to RS485
  ASSERT_TRUE(b.Button("Radio_ComRS485")->isChecked());
  EXPECT_FALSE(freq->isVisibleTo(b.w.get())) << "after the fall-back to RS485";

  b.Pick("SuperUser");
  b.Click("Radio_ComSub1g");
  ASSERT_TRUE(freq->isVisibleTo(b.w.get()));
  b.Click("Radio_ComWifi");
  bool shownOnWifi = true;
  b.Open([&] {
    if (b.FramesOn("tcp").empty()) return false;
    shownOnWifi = freq->isVisibleTo(b.w.get());
    b.Click("ClosePort");
    return true;
  });
  EXPECT_FALSE(shownOnWifi);
}

// The radio link stays chosen and shown while it is open, even when the
// profile picked meanwhile does not offer it; once it closes, the choice
// falls back to RS485.
TEST(LinkButtons, AnOpenRadioLinkStaysShownUntilItCloses) {
  Bench b;
  b.Put("profile/PreviousSet.KXL", "[Language]\r\nSet=0\r\n[InvExist]\r\nID1=3\r\n");
  b.bus.AddSlave(1);
  b.Start("SuperUser", {"Group_Version"});
  b.Click("Radio_ComSub1g");
  b.UsePort(b.dongle.PortPath());
  bool picked = false, shown = false, chosen = false;
  size_t sentAtPick = 0;
  b.Open([&] {
    if (!picked) {
      if (!b.w->LinkOpen || b.dongle.Payloads().empty()) return false;
      picked = true;
      b.Pick("Service");
      shown = !b.Button("Radio_ComSub1g")->isHidden();
      chosen = b.Button("Radio_ComSub1g")->isChecked();
      sentAtPick = b.dongle.Payloads().size();
      return false;
    }
    // Polling went on with the new profile's pages: now close.
    if (b.dongle.Payloads().size() <= sentAtPick) return false;
    b.Click("ClosePort");
    return true;
  });
  EXPECT_TRUE(shown);
  EXPECT_TRUE(chosen);
  EXPECT_FALSE(b.w->LinkOpen);
  EXPECT_TRUE(b.Button("Radio_ComSub1g")->isHidden());
  EXPECT_TRUE(b.Button("Radio_ComRS485")->isChecked());
}

// Each status panel shows the open link's own state: the inverter polled
// (not the last ID the scan probed), no serial port state or speed on Wi-Fi.
TEST(LinkStatus, PanelsShowTheOpenLinksOwnState) {
  Bench b;
  sim::AddIdProbe(b.bus);
  b.bus.AddSlave(1);
  b.Start("Service", {"Group_Version"});
  b.w->Ctl<QLineEdit>("Edit_StartID")->setText("1");
  b.w->Ctl<QLineEdit>("Edit_EndID")->setText("3");
  b.UsePort(b.bus.PortPath());
  b.Click("Radio_ComRS485");
  QString idAfterScan;
  bool scanned = false;
  b.Open([&] {
    if (!b.w->LinkOpen) return false;
    if (!scanned) {
      b.Click("Btn_ScanID");
      scanned = true;
      return false;
    }
    // Polling goes on with the inverter found.
    const auto frames = b.FramesOn("pty");
    if (b.w->Link.CmdCode != 0 || b.w->InverterList.Count != 1 || frames.empty() || sim::At(frames.back(), 0) != 1)
      return false;
    idAfterScan = b.w->StatusText(0);
    b.Click("ClosePort");
    return true;
  });
  EXPECT_EQ(idAfterScan, "ID: 1");
  EXPECT_EQ(b.w->StatusText(4), "COM Close");

  b.Click("Radio_ComWifi");
  QString portState = "<unread>", id, speed = "<unread>";
  int stage = 0;
  b.Open([&] {
    if (stage == 0 && !b.FramesOn("tcp").empty()) {
      portState = b.w->StatusText(4);
      id = b.w->StatusText(0);
      b.Click("Radio_CmdBroadcast");
      b.Click("Image_TarvoSun");
      stage = 1;
    } else if (stage == 1 && b.dialogs.messages.contains("Check Protocol Please")) {
      speed = b.w->StatusText(1);
      b.Click("ClosePort");
      return true;
    }
    return false;
  });
  EXPECT_EQ(portState, "");
  EXPECT_EQ(id, "ID: 255");
  EXPECT_EQ(speed, "");
}

// The radio's signal panels show the last reply the dongle heard, or nothing:
// quality heard a moment ago does not stay while nothing is heard, nor once
// the radio link has closed.
TEST(LinkStatus, RadioSignalIsOnlyWhatTheDongleHears) {
  Bench b;
  b.Put("profile/PreviousSet.KXL", "[Language]\r\nSet=0\r\n[InvExist]\r\nID1=3\r\n");
  b.bus.AddSlave(1);
  b.dongle.SetQuality(-52, 6);
  b.Start("SuperUser", {"Group_Version"});
  b.Click("Radio_ComSub1g");
  b.UsePort(b.dongle.PortPath());
  QString heardRssi, heardSnr;
  QString rssi = "<unread>", snr = "<unread>";
  size_t sentWhenTurned = 0;
  b.Open([&] {
    if (heardSnr.isEmpty()) {
      if (b.w->StatusText(10).isEmpty()) return false;  // a reply was heard
      heardRssi = b.w->StatusText(9);
      heardSnr = b.w->StatusText(10);
      // The antenna turned away: the inverter is no longer heard.
      b.bus.RemoveSlave(1);
      sentWhenTurned = b.dongle.Payloads().size();
      return false;
    }
    // One request went out unheard and its retry on the fallback after it.
    if (b.dongle.Payloads().size() < sentWhenTurned + 2) return false;
    rssi = b.w->StatusText(9);
    snr = b.w->StatusText(10);
    b.Click("ClosePort");
    return true;
  });
  ASSERT_EQ(heardRssi, "RSSI: -52");
  ASSERT_EQ(heardSnr, "SNR: 6");
  EXPECT_EQ(rssi, "");
  EXPECT_EQ(snr, "");
}

// The signal heard over the radio link goes with that link when it closes.
TEST(LinkStatus, RadioSignalGoesWhenTheRadioLinkCloses) {
  Bench b;
  b.Put("profile/PreviousSet.KXL", "[Language]\r\nSet=0\r\n[InvExist]\r\nID1=3\r\n");
  b.bus.AddSlave(1);
  b.dongle.SetQuality(-61, 4);
  b.Start("SuperUser", {"Group_Version"});
  b.Click("Radio_ComSub1g");
  b.UsePort(b.dongle.PortPath());
  QString heard;
  b.Open([&] {
    if (b.w->StatusText(9).isEmpty()) return false;
    heard = b.w->StatusText(9);
    b.Click("ClosePort");
    return true;
  });
  ASSERT_EQ(heard, "RSSI: -61");
  EXPECT_EQ(b.w->StatusText(9), "");
  EXPECT_EQ(b.w->StatusText(10), "");
}

namespace {

int WifiPort() {
  const QByteArray addr = qgetenv("QORVANE_WIFI_ADDR");
  return addr.mid(addr.lastIndexOf(':') + 1).toInt();
}

QList<QByteArray> RowsOf(const QByteArray& file) {
  QList<QByteArray> rows = file.split('\n');
  if (!rows.isEmpty()) rows.removeFirst();  // the header
  while (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
  return rows;
}

}  // namespace

// The Wi-Fi module restarts while the data log records. While it turns
// connections away the values go red "??", the port panel names the reason
// and the no-connection count grows; once it is back the values come back
// blue, and polling and the data log have gone on all along: the log holds
// rows before, during and after.
TEST(WifiRestart, PollingAndTheDataLogRideOutAModuleRestart) {
  Bench b;
  const uint16_t temperatures[] = {25, 41, 65526, 60};
  for (int k = 0; k < 4; ++k) b.bus.SetInput(kWifiId, 1080 + k, temperatures[k]);
  b.Start("Service", {"Group_Temper1"});
  b.Click("Radio_ComWifi");
  auto* value = b.w->Ctl<ValueLabel>("Label_Temperature11");
  ASSERT_NE(value, nullptr);
  const auto shows25 = [value] { return value->fontColor() == clBlue && value->text().startsWith("25"); };

  int stage = 0, rowsBefore = 0, rowsStale = 0, rowsAway = 0, rowsBack = 0, noConAway = 0;
  QString panelAway, panelBack = "<unread>";
  bool staleAway = false, loggingBack = false, openBack = false;
  b.Open([&] {
    const int rows = b.w->DataLogFileName.isEmpty() ? 0 : RowsOf(b.Get("DataLog/" + QFileInfo(b.w->DataLogFileName).fileName())).size();
    if (stage == 0 && shows25()) {
      b.dialogs.answers.push_back("1");  // a row a second
      b.Click("Image_DataLog");
      stage = 1;
    } else if (stage == 1 && rows >= 2) {
      rowsBefore = rows;
      b.bus.LoseTcp();
      stage = 2;
    } else if (stage == 2 && value->fontColor() == clRed && b.w->Link.NoConnectCount >= 3) {
      staleAway = value->text() == "??";
      rowsStale = rows;
      stage = 21;
    } else if (stage == 21 && rows > rowsStale) {
      panelAway = b.w->StatusText(4);
      noConAway = b.w->Link.NoConnectCount;
      rowsAway = rows;
      if (b.bus.ListenTcp(WifiPort()) != WifiPort()) ADD_FAILURE() << "the module could not listen again";
      stage = 3;
    } else if (stage == 3 && shows25()) {
      rowsBack = rows;
      stage = 4;
    } else if (stage == 4 && rows > rowsBack) {
      panelBack = b.w->StatusText(4);
      loggingBack = DataLogActive == 1;
      openBack = b.w->LinkOpen;
      b.Click("ClosePort");
      return true;
    }
    return false;
  });
  ASSERT_EQ(stage, 4);
  EXPECT_TRUE(staleAway);
  EXPECT_TRUE(panelAway.startsWith(QString("No Connection: 127.0.0.1:%1: ").arg(WifiPort()))) << panelAway.toStdString();
  EXPECT_GE(noConAway, 3);
  EXPECT_EQ(panelBack, "");
  EXPECT_TRUE(loggingBack);
  EXPECT_TRUE(openBack);
  EXPECT_TRUE(b.dialogs.messages.isEmpty()) << b.dialogs.messages.join('|').toStdString();
  // Rows with the temperatures before the module went, "??" while it was
  // away, and the temperatures again after.
  const QList<QByteArray> rows = RowsOf(b.Get("DataLog/" + QFileInfo(b.w->DataLogFileName).fileName()));
  ASSERT_GT(rows.size(), rowsAway);
  EXPECT_TRUE(rows.first().contains(",25,41,")) << rows.first().toStdString();
  EXPECT_TRUE(rows[rowsStale].contains(",??,??,")) << rows[rowsStale].toStdString();
  EXPECT_TRUE(rows.last().contains(",25,41,")) << rows.join("\n").toStdString();
}

// Close, or closing the window, in the middle of a dump stops it after the
// read in hand: no further row is read, the last complete file stays byte
// for byte, no "Done". Close says which inverters were left without a new
// file; a closed window says nothing, and the loop ends at once.
TEST(WifiCommands, CloseOrTheWindowClosingStopsADumpWithinOneRequest) {
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "the window closed" : "Close clicked");
    Bench b;
    const QByteArray earlier = b.PrepareDump(30);
    b.Start("Service");
    b.Click("Radio_ComWifi");

    bool asked = false;
    size_t framesAtStop = 0;
    b.Open([&] {
      if (!asked && b.w->LinkOpen && !b.FramesOn("tcp").empty()) {
        b.dialogs.answers.push_back("2937");
        b.Click("Image_SaveGridSet");
        asked = true;
      } else if (asked && Has(b.FramesOn("tcp"), Read(kWifiId, 1003))) {
        framesAtStop = b.FramesOn("tcp").size();
        if (window)
          b.w->close();
        else
          b.Click("ClosePort");
        return true;
      }
      return false;
    });
    ASSERT_GT(framesAtStop, 0u);
    EXPECT_LE(b.FramesOn("tcp").size(), framesAtStop + 1);
    EXPECT_FALSE(Has(b.FramesOn("tcp"), Read(kWifiId, 1005)));
    EXPECT_FALSE(b.w->LinkOpen);
    EXPECT_EQ(b.Get("ConfigLog/Config_ID255.csv"), earlier);
    EXPECT_EQ(QDir(b.Home() + "/ConfigLog").entryList(QDir::Files), QStringList{"Config_ID255.csv"});
    EXPECT_EQ(b.dialogs.messages, window ? QStringList{} : QStringList{"Stopped - not saved: ID255"});
  }
}

// Close in the middle of an upload stops it before the next request: the
// lines after it are not written, and the message says where it stopped.
TEST(WifiCommands, CloseStopsAnUploadAndSaysWhatWasLeft) {
  Bench b;
  QByteArray upload;
  for (int reg = 1000; reg < 1020; ++reg) {
    upload += "S" + QByteArray::number(reg) + "," + QByteArray::number(reg) + ",7\r\n";
    b.bus.SetHolding(kWifiId, reg, 1);
  }
  b.Put("upload.csv", upload);
  b.Start("Service");
  b.Click("Radio_ComWifi");
  bool asked = false;
  b.Open([&] {
    if (!asked && b.w->LinkOpen && !b.FramesOn("tcp").empty()) {
      b.dialogs.answers.push_back("2937");
      b.dialogs.files.push_back(b.Home() + "/upload.csv");
      b.Click("Image_OpenGridSet");
      asked = true;
    } else if (asked && Has(b.FramesOn("tcp"), Write(kWifiId, 1002, 7))) {
      b.Click("ClosePort");
      return true;
    }
    return false;
  });
  EXPECT_EQ(b.bus.Holding(kWifiId, 1002), 7);
  for (int reg = 1004; reg < 1020; ++reg) EXPECT_EQ(b.bus.Holding(kWifiId, reg), 1) << reg;
  ASSERT_EQ(b.dialogs.messages.size(), 1) << b.dialogs.messages.join('|').toStdString();
  EXPECT_TRUE(b.dialogs.messages[0].startsWith("Upload stopped at line ")) << b.dialogs.messages[0].toStdString();
  EXPECT_TRUE(b.dialogs.messages[0].endsWith(", ID255: the rest of the file was not uploaded"));
  EXPECT_FALSE(b.w->LinkOpen);
}

// The module stays up but its inverter is switched off in the middle of a
// dump: three reads in a row go unanswered (each waits out its time-out),
// then the dump ends with the inverter named once and the reason; the
// earlier file stays byte for byte; polling goes on.
TEST(WifiCommands, AnInverterSilentBehindTheModuleKeepsTheEarlierDump) {
  Bench b;
  const QByteArray earlier = b.PrepareDump(10);
  b.Start("Service");
  b.Click("Radio_ComWifi");
  bool asked = false, gone = false;
  b.Open([&] {
    if (!asked && b.w->LinkOpen && !b.FramesOn("tcp").empty()) {
      b.dialogs.answers.push_back("2937");
      b.Click("Image_SaveGridSet");
      asked = true;
    } else if (asked && !gone && Has(b.FramesOn("tcp"), Read(kWifiId, 1003))) {
      b.bus.RemoveSlave(kWifiId);
      gone = true;
    } else if (gone && b.dialogs.messages.size() >= 2) {
      b.Click("ClosePort");
      return true;
    }
    return false;
  });
  ASSERT_TRUE(gone);
  EXPECT_EQ(b.Get("ConfigLog/Config_ID255.csv"), earlier);
  EXPECT_EQ(b.dialogs.messages,
            (QStringList{"Error - ID255", "No reply to 3 requests in a row: the inverter does not answer"}));
  EXPECT_FALSE(Has(b.FramesOn("tcp"), Read(kWifiId, 1007)));
}
