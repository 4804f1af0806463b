// The tool's own files in the hands of a careless or hostile user of the
// same PC: files that cannot be read are never rewritten, files that are no
// plain file (a device, a FIFO, a folder) or grown huge are refused with a
// message naming them, and the tool goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "app/GroupPanel.h"
#include "app/main.h"
#include "platform/FileRead.h"
#include "platform/IniFile.h"
#include "profiles/Designmode.h"
#include "support/FakeDialogs.h"
#include "support/FolderWrites.h"
#include "support/OrdinaryUser.h"
#include "support/UserInput.h"
#include "tests/profiles/ProfileHome.h"

namespace {

// As the user picks a profile: the window made active, the profile box's
// list opened with a click and the entry chosen in it.
bool PickProfile(TForm_Main& w, const QString& name) {
  return input::Activate(&w) && input::ChooseInOpenList(w.Ctl<QComboBox>("Combo_SelectMode"), name);
}

QStringList Items(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  out.sort();
  return out;
}

// A click on the tab with the tool's (visible) index, where the user clicks.
void ClickTab(QTabWidget* pages, int index) {
  for (int qt = 0, seen = 0; qt < pages->count(); ++qt)
    if (pages->isTabVisible(qt) && seen++ == index)
      QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(qt).center());
}

// What a user may put in place of one of the tool's files.
enum class Kind { Fifo, DevZero, Folder, Huge };
struct Stand {
  const char* what;
  Kind kind;
};
constexpr Stand kStandIns[] = {
    {"a FIFO", Kind::Fifo},
    {"a link to /dev/zero", Kind::DevZero},
    {"a folder", Kind::Folder},
    {"a file far larger than any real one", Kind::Huge},
};

void PutInPlace(const ProfileHome& home, const QString& relative, Kind kind) {
  const QString path = home.Path(relative);
  QFile::remove(path);
  const QByteArray native = QFile::encodeName(path);
  switch (kind) {
    case Kind::Fifo: ASSERT_EQ(mkfifo(native.constData(), 0600), 0); break;
    case Kind::DevZero: ASSERT_TRUE(QFile::link("/dev/zero", path)); break;
    case Kind::Folder: ASSERT_EQ(mkdir(native.constData(), 0700), 0); break;
    case Kind::Huge: {
      home.Write(relative, "[Language]\r\nSet=1\r\n");
      ASSERT_TRUE(QFile::resize(path, kMaxTextFileBytes + 1));  // sparse: no disk used
      break;
    }
  }
}

bool OneMessageNames(const FakeDialogs& d, const QString& path) {
  return d.messages.size() == 1 && d.messages[0].contains(path);
}

// The measured case: SuperUser's first page layout is write-only for the
// user. Leaving the page and coming back must not replace the user's panel
// heights with the closed marker; each refusal names the file.
TEST(LayoutFile, ThatCannotBeReadKeepsItsBytesWhenThePageIsLeftAndShownAgain) {
  ProfileHome home;
  FakeDialogs dialogs;
  TForm_Main w;
  w.show();
  const QString layout = home.Path("SuperUser/MonitorSet0.KXL");
  const QByteArray before = home.Read("SuperUser/MonitorSet0.KXL");
  ASSERT_TRUE(QFile::setPermissions(layout, QFile::WriteOwner));
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(PickProfile(w, "SuperUser"));
    auto* pages = w.Ctl<QTabWidget>("PageControl");
    ClickTab(pages, 1);
    ASSERT_EQ(w.CurrentPage, 1);
    ClickTab(pages, 0);
    ASSERT_EQ(w.CurrentPage, 0);
  }
  ASSERT_TRUE(QFile::setPermissions(layout, QFile::ReadOwner | QFile::WriteOwner));
  EXPECT_EQ(home.Read("SuperUser/MonitorSet0.KXL"), before);
  ASSERT_FALSE(dialogs.messages.isEmpty());
  for (const QString& m : dialogs.messages) EXPECT_TRUE(m.contains(layout)) << m.toStdString();
}

// The settings and previous-run files write-only for the user: picking the
// profile and closing say which files could not be read, and both keep
// their bytes.
TEST(SettingsFiles, ThatCannotBeReadKeepTheirBytesAtClose) {
  ProfileHome home;
  const QStringList files{"SuperUser/MonitorSet.KXL", "profile/PreviousSet.KXL"};
  QList<QByteArray> before;
  for (const QString& f : files) {
    before << home.Read(f);
    ASSERT_TRUE(QFile::setPermissions(home.Path(f), QFile::WriteOwner));
  }
  FakeDialogs dialogs;
  {
    AsOrdinaryUser user;
    TForm_Main w;
    w.show();
    ASSERT_TRUE(PickProfile(w, "SuperUser"));
    EXPECT_EQ(w.IsSuperUser, 1);
    w.ReactiveSign = 1 - w.ReactiveSign;
    w.LanguageIndex = 1;
    w.close();
  }
  for (int i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(QFile::setPermissions(home.Path(files[i]), QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(home.Read(files[i]), before[i]) << files[i].toStdString();
    // Said when read and when the close would have written it.
    EXPECT_EQ(dialogs.messages.filter(home.Path(files[i])).size(), 2) << dialogs.messages.join(" | ").toStdString();
  }
}

// Closing with SuperUser writes each of its files once, however many keys.
TEST(SavesAtClose, WriteEachFileOnce) {
  ProfileHome home;
  FakeDialogs dialogs;
  TForm_Main w;
  w.show();
  ASSERT_TRUE(PickProfile(w, "SuperUser"));
  w.Panel("Group_Status")->move(310, 30);
  FolderWrites profile(home.Path("profile")), superUser(home.Path("SuperUser"));
  w.close();
  EXPECT_EQ(profile.Count("PreviousSet.KXL"), 1);
  EXPECT_EQ(superUser.Count("MonitorSet.KXL"), 1);
  EXPECT_EQ(superUser.Count("MonitorSet0.KXL"), 1);
  EXPECT_EQ(IniFile(home.Path("SuperUser/MonitorSet0.KXL")).ReadString("Status", "Left"), "310");
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
}

// The previous-run file replaced: the start says which file it could not
// read, lists the profiles and shows a profile's pages; the close leaves
// the thing in place as it was.
TEST(PreviousSetFile, ThatIsNoPlainFileIsRefusedAndTheToolGoesOn) {
  for (const Stand& s : kStandIns) {
    SCOPED_TRACE(s.what);
    ProfileHome home;
    PutInPlace(home, "profile/PreviousSet.KXL", s.kind);
    const QString path = home.Path("profile/PreviousSet.KXL");
    FakeDialogs dialogs;
    TForm_Main w;
    w.show();
    EXPECT_TRUE(OneMessageNames(dialogs, path)) << dialogs.messages.join(" | ").toStdString();
    EXPECT_EQ(w.LanguageIndex, 0);
    auto* combo = w.Ctl<QComboBox>("Combo_SelectMode");
    EXPECT_EQ(Items(combo), (QStringList{"Alpha", "SuperUser", "SuperUser-Init"}));
    ASSERT_TRUE(PickProfile(w, "Alpha"));
    EXPECT_FALSE(w.Panel("Group_Version")->isHidden() && w.Panel("Group_Status")->isHidden() &&
                 w.Panel("Group_TotalPower")->isHidden())
        << "the profile's first page shows its panels";
    dialogs.messages.clear();
    w.close();
    EXPECT_TRUE(OneMessageNames(dialogs, path)) << dialogs.messages.join(" | ").toStdString();
    const QFileInfo after(path);
    EXPECT_EQ(after.isSymLink(), s.kind == Kind::DevZero);
    EXPECT_EQ(after.isDir(), s.kind == Kind::Folder);
    if (s.kind == Kind::Huge) EXPECT_EQ(after.size(), kMaxTextFileBytes + 1);
  }
}

// The measured case: a link that leads nowhere at the previous-run file
// (the start's fill says it cannot write it there). The close could not keep
// the inverter list and the language, and said nothing; now it says so, as
// it says every other refused save, and makes nothing where the link points.
TEST(PreviousSetFile, ALinkThatLeadsNowhereIsSaidAtClose) {
  ProfileHome home;
  const QString path = home.Path("profile/PreviousSet.KXL");
  const QString nowhere = home.Path("elsewhere/PreviousSet.KXL");
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QFile::link(nowhere, path));
  FakeDialogs dialogs;
  TForm_Main w;
  w.show();
  ASSERT_TRUE(PickProfile(w, "Alpha"));
  const QStringList atStart = dialogs.messages;
  w.close();
  const QStringList atClose = dialogs.messages.mid(atStart.size());
  EXPECT_EQ(atClose, QStringList{"Unable to write to " + path + ": a link that leads nowhere (to " + nowhere + ")"});
  EXPECT_TRUE(QFileInfo(path).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(nowhere));
}

// The country list replaced: the profile is still picked, with the built-in
// grid codes and a message naming the file.
TEST(CountryListFile, ThatIsNoPlainFileIsRefusedAndTheBuiltInListsServe) {
  for (const Stand& s : kStandIns) {
    SCOPED_TRACE(s.what);
    ProfileHome home;
    PutInPlace(home, "Alpha/CountryList.KXL", s.kind);
    FakeDialogs dialogs;
    TForm_Main w;
    w.show();
    ASSERT_TRUE(PickProfile(w, "Alpha"));
    EXPECT_TRUE(OneMessageNames(dialogs, home.Path("Alpha/CountryList.KXL")))
        << dialogs.messages.join(" | ").toStdString();
    EXPECT_EQ(w.LoadedCountryNames[0], "NONE");
    EXPECT_EQ(w.IsSuperUser, 0);
    EXPECT_EQ(w.CurrentPage, 0);
  }
}

// A profile folder whose name is not UTF-8 (Latin-1 "B\xFCro" from another
// system) cannot be named in the list and opened again by its text: it is
// left out, and the start says which folder and why.
TEST(ProfileList, AFolderWhoseNameIsNotUtf8IsLeftOutWithAMessage) {
  ProfileHome home;
  const QByteArray folder = QFile::encodeName(home.Path()) + "/B\xFCro";
  ASSERT_EQ(mkdir(folder.constData(), 0700), 0);
  const QByteArray text = home.Read("Alpha/MonitorSet.KXL");
  std::FILE* f = std::fopen((folder + "/MonitorSet.KXL").constData(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(std::fwrite(text.constData(), 1, size_t(text.size()), f), size_t(text.size()));
  std::fclose(f);
  FakeDialogs dialogs;
  TForm_Main w;
  w.show();
  EXPECT_EQ(Items(w.Ctl<QComboBox>("Combo_SelectMode")), (QStringList{"Alpha", "SuperUser", "SuperUser-Init"}));
  ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join(" | ").toStdString();
  EXPECT_TRUE(dialogs.messages[0].contains("B\\xFCro")) << dialogs.messages[0].toStdString();
  EXPECT_TRUE(dialogs.messages[0].contains("UTF-8")) << dialogs.messages[0].toStdString();
  ::unlink((folder + "/MonitorSet.KXL").constData());
  ::rmdir(folder.constData());
}

}  // namespace
