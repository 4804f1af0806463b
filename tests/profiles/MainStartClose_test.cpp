/*
 * Tests of the main window's start (show) and close against a profile home set up by ProfileHome,
 * with FakeDialogs collecting every message so a test can expect the exact list or none. Show
 * collapses and hides the panels, lists the profile folders and applies the remembered language
 * and inverters from the previous-run file. Close writes that file back, and for SuperUser also
 * the settings and layout files. In the Closing fixture, members are built in declaration order,
 * so the home and the dialogs exist before the window.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/GroupPanel.h"
#include "app/main.h"
#include "platform/ImageBox.h"
#include "platform/IniFile.h"
#include "profiles/Designmode.h"
#include "support/FakeDialogs.h"
#include "tests/profiles/ProfileHome.h"

namespace {

// Texts are returned in the combo's own order; the caller sorts them, so the test does not depend
// on the order of the folder listing.
QStringList Items(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

TEST(FormShow, StartState) {
  ProfileHome home;
  FakeDialogs dialogs;
  TForm_Main w;
  // Designed open: every panel starts at its full height.
  ASSERT_EQ(w.Panel("Group_JapUserSet")->height(), 820);
  w.show();
  EXPECT_EQ(w.PollStop, 1);
  EXPECT_EQ(w.CurrentPage, -1);
  EXPECT_EQ(w.ReclosureRate, 10);
  EXPECT_EQ(w.ReactiveSign, 0);
  EXPECT_FALSE(w.ScrollPopMenuAuto);
  auto* pages = w.Ctl<QTabWidget>("PageControl");
  for (int i = 0; i < pages->count(); ++i) EXPECT_FALSE(pages->isTabVisible(i)) << i;
  for (const GroupPanelDecl& d : GroupPanelTable()) {
    EXPECT_TRUE(w.Panel(d.name)->isHidden()) << d.name;
    EXPECT_EQ(w.Panel(d.name)->height(), 40) << d.name;
  }
  // Folders with a settings file, longer than two characters, none chosen.
  auto* combo = w.Ctl<QComboBox>("Combo_SelectMode");
  QStringList items = Items(combo);
  items.sort();
  EXPECT_EQ(items, (QStringList{"Alpha", "SuperUser", "SuperUser-Init"}));
  EXPECT_EQ(combo->currentIndex(), -1);
  // The remembered language and inverters.
  EXPECT_EQ(w.LanguageIndex, 2);
  EXPECT_EQ(w.Ctl<QLabel>("Label_SelectLanguage")->text(), "French");
  EXPECT_EQ(w.InverterList.Count, 5);
  auto* tree = w.Ctl<QTreeWidget>("TreeView");
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  // TreeRoot must be the very item the tree holds, not a copy, since the pointers are compared.
  EXPECT_EQ(w.TreeRoot, tree->topLevelItem(0));
  EXPECT_EQ(w.TreeRoot->text(0), "Inverters");
  // Title bars: 30 lines from (200, 250, 255) down to (142, 192, 255).
  QLabel* title = w.Panel("Group_Version")->TitleLabel();
  EXPECT_EQ(title->geometry(), QRect(0, 0, 254, 30));
  const QImage bar = title->palette().brush(QPalette::Window).textureImage();
  ASSERT_EQ(bar.height(), 30);
  EXPECT_EQ(QColor(bar.pixel(0, 0)), QColor(200, 250, 255));
  // Both red and green fall by 58 over rows 0 to 29, which is 2 per row; blue stays at 255.
  EXPECT_EQ(QColor(bar.pixel(0, 29)), QColor(142, 192, 255));
  // The boxes of the top bar lie on painted backgrounds, 2 px inside them.
  int backgrounds = 0;
  for (ImageBox* pic : w.findChildren<ImageBox*>()) {
    // Only images tagged 2 count as painted backgrounds; other ImageBoxes are skipped.
    if (pic->property("Tag").toInt() != 2) continue;
    ++backgrounds;
    const QWidget* box = pic->parentWidget();
    EXPECT_EQ(pic->geometry(), QRect(2, 2, box->width() - 4, box->height() - 4)) << box->objectName().toStdString();
    const int last = pic->height() - 1;
    EXPECT_EQ(QColor(pic->Pixel(0, 0)), QColor(200, 250, 255));
    // A background falls by 1 per row: with a height of 26, last is 25 and the bottom pixel is
    // (175, 225, 255).
    EXPECT_EQ(QColor(pic->Pixel(pic->width() - 1, last)), QColor(200 - last, 250 - last, 255));
  }
  // Guards against the loop passing with no background found at all.
  EXPECT_GE(backgrounds, 2);
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(FormShow, WithoutFilesStartsInEnglishWithNoInverters) {
  struct Case {
    const char* file;
    const char* caption;
  };
  // With no file, Set=0 and Set=1, the caption follows the remembered index and falls back to
  // English when nothing is remembered.
  const Case cases[] = {{nullptr, "English"}, {"[Language]\nSet=0\n", "English"}, {"[Language]\nSet=1\n", "German"}};
  for (const Case& c : cases) {
    ProfileHome home(false);
    if (c.file) home.Write("profile/PreviousSet.KXL", Crlf(c.file));
    FakeDialogs dialogs;
    TForm_Main w;
    w.show();
    EXPECT_EQ(w.Ctl<QLabel>("Label_SelectLanguage")->text(), c.caption);
    EXPECT_EQ(w.InverterList.Count, 0);
    EXPECT_EQ(w.Ctl<QComboBox>("Combo_SelectMode")->count(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
  }
}

TEST(FormShow, RememberedLanguageIsApplied) {
  ProfileHome home;
  // The language table: UTF-16 with a byte-order mark, TAB between columns.
  const QString table = "English\tGerman\tFrench\r\nSend Command\tBefehl senden\tEnvoyer\r\n";
  QByteArray bytes("\xFF\xFE", 2);
  // UTF-16 little-endian after the FF FE mark: the low byte, then the high byte, so 'E' (0x45)
  // becomes 45 00.
  for (QChar c : table) bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  home.Write("profile/LangTable.KXL", bytes);
  FakeDialogs dialogs;
  TForm_Main w;
  w.show();  // PreviousSet.KXL says French
  // "Envoyer" is the French cell of the Send Command row, picked by the remembered index 2.
  EXPECT_EQ(w.Ctl<QLabel>("Label_SendCommand")->text(), "Envoyer");
  EXPECT_EQ(w.Ctl<QLabel>("Label_SelectLanguage")->text(), "French");
}

TEST(FormShow, ProfileFolderThatCannotBeListedIsReported) {
  ProfileHome home(false);
  // The home variable points at a folder that was never made, so the listing fails and show
  // reports exactly one message.
  qputenv("QORVANE_HOME", home.Path("missing").toLocal8Bit());
  FakeDialogs dialogs;
  TForm_Main w;
  w.show();
  EXPECT_EQ(dialogs.messages, QStringList{"Load Directory of Config Error"});
}

class Closing : public ::testing::Test {
 protected:
  // A null profile leaves nothing chosen. Otherwise the entry is selected by its text and the
  // change handler is called directly to load that profile.
  void Start(const char* profile) {
    w.show();
    if (!profile) return;
    auto* combo = w.Ctl<QComboBox>("Combo_SelectMode");
    combo->setCurrentIndex(combo->findText(profile));
    w.Combo_SelectModeChange();
  }
  ProfileHome home;
  FakeDialogs dialogs;
  TForm_Main w;
};

TEST_F(Closing, WithoutAProfileOnlyThePreviousRunFileIsWritten) {
  // Bytes read before start, so the close can be shown to leave both SuperUser files untouched.
  const QByteArray settings = home.Read("SuperUser/MonitorSet.KXL");
  const QByteArray layout = home.Read("SuperUser/MonitorSet0.KXL");
  Start(nullptr);
  w.LanguageIndex = 1;
  w.close();
  EXPECT_TRUE(w.isHidden());
  // The previous-run file gets the index changed during the run, written as text.
  EXPECT_EQ(IniFile(home.Path("profile/PreviousSet.KXL")).ReadString("Language", "Set"), "1");
  EXPECT_EQ(home.Read("SuperUser/MonitorSet.KXL"), settings);
  EXPECT_EQ(home.Read("SuperUser/MonitorSet0.KXL"), layout);
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Closing, SuperUserKeepsItsLayoutAndSettings) {
  Start("SuperUser");
  w.Panel("Group_Status")->move(310, 30);
  w.ReactiveSign = 0;
  w.PollStop = 0;
  w.close();
  // Close sets polling back to stopped before it saves.
  EXPECT_EQ(w.PollStop, 1);
  IniFile layout(home.Path("SuperUser/MonitorSet0.KXL"));
  EXPECT_EQ(layout.ReadString("Status", "Left"), "310");
  IniFile settings(home.Path("SuperUser/MonitorSet.KXL"));
  EXPECT_EQ(settings.ReadString("Reactive", "Sign"), "0");
  EXPECT_EQ(IniFile(home.Path("profile/PreviousSet.KXL")).ReadString("InvExist", "ID253"), "3");
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Closing, OtherProfilesWriteNothingOfTheirOwn) {
  const QByteArray settings = home.Read("Alpha/MonitorSet.KXL");
  Start("Alpha");
  // Alpha's own settings file keeps its bytes; only the previous-run file is written, with its
  // language still 2.
  w.ReclosureRate = 10;
  w.close();
  EXPECT_EQ(home.Read("Alpha/MonitorSet.KXL"), settings);
  EXPECT_EQ(IniFile(home.Path("profile/PreviousSet.KXL")).ReadString("Language", "Set"), "2");
}

// The previous-run file in UTF-16 with its mark, as the Windows profile
// functions may leave it: the remembered inverters are read, and the close
// writes the file back in UTF-16, changed only where the run changed it.
TEST_F(Closing, APreviousRunFileInUtf16IsReadAndKeptInUtf16) {
  // Builds the previous-run file in UTF-16 with the given language and IDs 1 to 253, where only
  // ID5 holds 2.
  auto file = [](int language) {
    QString text = "[Language]\r\nSet=" + QString::number(language) + "\r\n[InvExist]\r\n";
    for (int id = 1; id <= 253; ++id) text += "ID" + QString::number(id) + (id == 5 ? "=2\r\n" : "=0\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
  };
  home.Write("profile/PreviousSet.KXL", file(2));
  Start(nullptr);
  // The entry ID5=2 marks ID 5 present and gives it baud index 2.
  EXPECT_EQ(w.Link.IdPresent[5], 5);
  EXPECT_EQ(w.Link.IdBaudIndex[5], 2);
  EXPECT_EQ(w.LanguageIndex, 2);
  w.LanguageIndex = 1;
  w.close();
  // Matching file(1) byte for byte means the mark, the CRLFs and each other line survive; only Set
  // changes.
  EXPECT_EQ(home.Read("profile/PreviousSet.KXL"), file(1));
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Closing, RefusedWriteIsReportedAndTheLaterSavesStillRun) {
  Start("SuperUser");
  const QString settings = home.Path("SuperUser/MonitorSet.KXL");
  // Owner read-only: the settings save is refused with one message, yet the window still hides and
  // the later previous-run save still writes language 0.
  ASSERT_TRUE(QFile::setPermissions(settings, QFile::ReadOwner));
  w.LanguageIndex = 0;
  w.close();
  EXPECT_TRUE(w.isHidden());
  EXPECT_EQ(dialogs.messages, QStringList{"Unable to write to " + settings + ": the file is read-only"});
  EXPECT_EQ(IniFile(home.Path("profile/PreviousSet.KXL")).ReadString("Language", "Set"), "0");
}

// A settings file as the Windows program writes it, in its code page
// (Windows-1252): every key that the close writes, each in the form the close
// gives it, so that only what changed may differ afterwards.
QByteArray Windows1252Settings() {
  // Bytes in Windows-1252: 0xB0 is the degree sign, 0x80 the euro, 0x96 an en dash and 0xFC ü. The
  // [Notes] section and the Labe keys must survive byte for byte as well.
  QByteArray f =
      "[Search]\r\nStartID=5\r\nEndID=40\r\n\r\n"
      "[Temperature]\r\nLabel1=Temp \xB0" "C\r\nLabel2=\x80/kWh\r\nLabel3=Boost \x96 1\r\nLabel4=K\xFChler\r\n"
      "Labe21=\x84R\x93\r\nLabe22=THS \x96 S\r\nLabe23=\x81\x8D\x8F\x90\x9D\r\nLabe24=\x9F\xFF\r\n\r\n"
      "[reclosureTime]\r\nRate=100\r\n\r\n"
      "[Reactive]\r\nSign=1\r\nCosPhiSet=1\r\n\r\n"
      "[Inverter]\r\nState=1\r\n\r\n"
      "[ConstVlot]\r\nshow=1\r\n\r\n"
      "[JapanUserSettingMode]\r\nMode=1\r\n\r\n"
      "[VacProtect]\r\nset=2\r\n\r\n"
      "[ActiveSlope]\r\nshow=1\r\n\r\n"
      "[Language]\r\nSelect=1\r\n\r\n"
      "[Write]\r\nPermission=1\r\nShowAcMode=2\r\nShowAcTitle=1\r\nShowGsFacMode=1\r\n";
  for (int bank = 0; bank < 4; ++bank) {
    f += "\r\n[Poll0" + QByteArray::number(bank + 1) + "]\r\n";
    for (const char* key : {"Addr", "Type", "Value"})
      for (int row = 1; row <= 10; ++row) {
        const QByteArray name = key + QByteArray::number(bank) + QByteArray::number(row);
        // Key names join the key, the bank and the row: bank 2, row 3 gives Addr23=2003, Type23=0,
        // and Value23 is 0xB0 followed by 3.
        const QByteArray value = key[0] == 'A'   ? QByteArray::number(1000 * bank + row)
                                 : key[0] == 'T' ? QByteArray::number(row % 3)
                                                 : "\xB0" + QByteArray::number(row);
        f += name + '=' + value + "\r\n";
      }
  }
  return f + "\r\n[Notes]\r\nBy=\x80\x96\xB0 the Windows program\r\n";
}

TEST_F(Closing, SettingsInTheWindowsCodePageSurviveByteForByteButWhatChanged) {
  const QByteArray original = Windows1252Settings();
  home.Write("SuperUser/MonitorSet.KXL", original);
  Start("SuperUser");
  EXPECT_EQ(w.Ctl<QLabel>("Label_TemperTitle11")->text(), QString::fromUtf8("Temp \u00B0C"));
  EXPECT_EQ(w.Ctl<QLabel>("Label_TemperTitle12")->text(), QString::fromUtf8("\u20AC/kWh"));
  EXPECT_EQ(w.Ctl<QLabel>("Label_TemperTitle22")->text(), QString::fromUtf8("THS \u2013 S"));
  w.ReactiveSign = 0;
  w.Ctl<QLabel>("Label_TemperTitle13")->setText(QString::fromUtf8("Boost \u2014 2 \u00B0C"));
  w.close();
  QByteArray expected = original;
  // Only the Reactive sign and Label3 may differ. Label3 is re-encoded with 0x97 for the em dash
  // and 0xB0 for the degree sign.
  expected.replace("Sign=1\r\n", "Sign=0\r\n");
  expected.replace("Label3=Boost \x96 1\r\n", "Label3=Boost \x97 2 \xB0" "C\r\n");
  EXPECT_EQ(home.Read("SuperUser/MonitorSet.KXL"), expected);
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Closing, FilesThatDoNotExistAreNotCreated) {
  Start("SuperUser");
  // Both files are removed after start, and the messages are cleared, so only the close's own
  // message is counted.
  QFile::remove(home.Path("profile/PreviousSet.KXL"));
  QFile::remove(home.Path("SuperUser/MonitorSet.KXL"));
  dialogs.messages.clear();
  w.close();
  // A single message is expected, and close creates neither missing file.
  EXPECT_EQ(dialogs.messages, QStringList{"No found Setting File"});
  EXPECT_FALSE(home.Exists("profile/PreviousSet.KXL"));
  EXPECT_FALSE(home.Exists("SuperUser/MonitorSet.KXL"));
}

}  // namespace
