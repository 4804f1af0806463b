#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/FileRead.h"
#include "support/FolderWrites.h"
#include "support/OrdinaryUser.h"
#include "support/SaveFaults.h"

namespace {

// A settings file as the Windows tool leaves it: CR LF line ends, names in
// mixed case, blanks around '=', quoted values, a blank line between sections.
const QByteArray kWindowsFile =
    "[Search]\r\n"
    "StartID=1\r\n"
    "EndID = 32 \r\n"
    "\r\n"
    "[TEMPERATURE]\r\n"
    "label1=\"Ambient\"\r\n"
    "Label2='Boost-1'\r\n"
    "Label3=\"half\r\n"
    "Label4=\"\"quoted\"\"\r\n"
    "Labe21=\r\n"
    "Labe22\r\n"
    "\r\n"
    "[search]\r\n"
    "StartID=99\r\n";

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("MonitorSet.KXL");
    WriteAll(path, kWindowsFile);
  }
  QTemporaryDir dir;
  QString path;
};

TEST_F(IniFileTest, ReadsByWindowsRules) {
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"Search", "StartID", "1"},           // first of two sections of that name
      {"SEARCH", "startid", "1"},           // names match without regard to case
      {"search", "EndID", "32"},            // blanks around '=' and the value dropped
      {"Temperature", "Label1", "Ambient"}, // one pair of double quotes dropped
      {"Temperature", "LABEL2", "Boost-1"}, // single quotes too
      {"Temperature", "Label3", "\"half"},  // an unmatched quote stays
      {"Temperature", "Label4", "\"quoted\""},  // only one pair goes
      {"Temperature", "Labe21", ""},        // empty value
      {"Temperature", "Labe22", ""},        // key line without '='
      {"Temperature", "Labe23", "<def>"},   // missing key: the default
      {"Reactive", "Sign", "<def>"},        // missing section: the default
      {"Search", "Label1", "<def>"},        // keys of other sections are not seen
  };
  IniFile ini(path);
  ASSERT_TRUE(ini.Exists());
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), QString::fromUtf8(c.expected))
        << c.section << "/" << c.key;
  EXPECT_TRUE(ini.ValueExists("temperature", "labe22"));
  EXPECT_FALSE(ini.ValueExists("temperature", "labe23"));
  EXPECT_TRUE(ini.SectionExists("TEMPERATURE"));
}

TEST_F(IniFileTest, ReadsLongValuesCutAndEightBitText) {
  WriteAll(path, "[A]\r\nLong=" + QByteArray(3000, 'x') + "\r\nUtf8=25 \xE2\x84\x83\r\nOrphan=1\r\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("A", "Long").size(), 2047);
  EXPECT_EQ(ini.ReadString("A", "Utf8"), QString::fromUtf8("25 \u2103"));
  // A file that is no UTF-8 is the Windows program's code page throughout.
  WriteAll(path, "[A]\r\nAnsi=25 \xB0" "C\r\nNotUtf8=25 \xE2\x84\x83\r\n");
  EXPECT_EQ(IniFile(path).ReadString("A", "Ansi"), QString::fromUtf8("25 \u00B0C"));
  EXPECT_EQ(IniFile(path).ReadString("A", "NotUtf8"), QString::fromUtf8("25 \u00E2\u201E\u0192"));
  WriteAll(path, "Orphan=1\r\n[A]\r\n");
  EXPECT_EQ(IniFile(path).ReadString("A", "Orphan", "none"), "none");  // a key before any section is in none
}

TEST_F(IniFileTest, WritingAKeyChangesOnlyItsLine) {
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("SEARCH", "endid", "64"));
  QByteArray expected = kWindowsFile;
  expected.replace("EndID = 32 \r\n", "EndID=64\r\n");  // stored spelling of the key kept
  EXPECT_EQ(ReadAll(path), expected);
  EXPECT_EQ(IniFile(path).ReadString("Search", "EndID"), "64");
  EXPECT_EQ(ini.ReadString("Search", "EndID"), "64");  // the object sees its own write
}

TEST_F(IniFileTest, NewKeyGoesToTheEndOfItsSectionNewSectionToTheEndOfTheFile) {
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("search", "Extra", "7"));
  ASSERT_TRUE(ini.WriteString("Reactive", "Sign", "1"));
  ASSERT_TRUE(ini.WriteString("Reactive", "CosPhiSet", "0"));
  QByteArray expected = kWindowsFile;
  expected.replace("EndID = 32 \r\n\r\n", "EndID = 32 \r\nExtra=7\r\n\r\n");
  expected += "[Reactive]\r\nSign=1\r\nCosPhiSet=0\r\n";
  EXPECT_EQ(ReadAll(path), expected);
  IniFile again(path);
  EXPECT_EQ(again.ReadString("Search", "Extra"), "7");
  EXPECT_EQ(again.ReadString("REACTIVE", "sign"), "1");
}

TEST_F(IniFileTest, FileWithoutFinalLineEndOrWithLfEndsKeepsItsStyle) {
  WriteAll(path, "[A]\nX=1");
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("A", "Y", "2"));
  ASSERT_TRUE(ini.WriteString("B", "Z", "3"));
  EXPECT_EQ(ReadAll(path), QByteArray("[A]\nX=1\nY=2\n[B]\nZ=3\n"));

  WriteAll(path, "");
  IniFile empty(path);
  ASSERT_TRUE(empty.WriteString("Language", "Set", "2"));
  EXPECT_EQ(ReadAll(path), QByteArray("[Language]\r\nSet=2\r\n"));
}

// A file in Windows-1252, with bytes where it differs from Latin-1 (0x80 to
// 0x9F, one of them a byte the code page leaves open), in names and values.
TEST_F(IniFileTest, Windows1252FileIsReadAndWrittenInItsCodePage) {
  const QByteArray original =
      "[Temperature]\r\n"
      "Label1=Temp \xB0" "C\r\n"
      "Label2=\x80 5 \x96 6\r\n"
      "Label3=K\xFChl\r\n"
      "\r\n"
      "[Notiz \x84\x93]\r\n"
      "Text=\x81\x8D\x9F\xFF\r\n";
  WriteAll(path, original);
  IniFile ini(path);
  EXPECT_EQ(ini.Encoding(), FileEncoding::Windows1252);
  EXPECT_EQ(ini.ReadString("Temperature", "Label1"), QString::fromUtf8("Temp \u00B0C"));
  EXPECT_EQ(ini.ReadString("Temperature", "Label2"), QString::fromUtf8("\u20AC 5 \u2013 6"));
  EXPECT_EQ(ini.ReadString("Temperature", "Label3"), QString::fromUtf8("K\u00FChl"));
  const QString notes = QString::fromUtf8("Notiz \u201E\u201C");
  EXPECT_EQ(ini.ReadString(notes.toUpper(), "text"), QString::fromUtf8("\u0081\u008D\u0178\u00FF"));

  // Values written back unchanged leave every byte as it was.
  for (const char* key : {"Label1", "Label2", "Label3"})
    ASSERT_TRUE(ini.WriteString("Temperature", key, ini.ReadString("Temperature", key)));
  ASSERT_TRUE(ini.WriteString(notes, "Text", ini.ReadString(notes, "Text")));
  EXPECT_EQ(ReadAll(path), original);

  // A changed value, a new key and a new section go in the code page too; a
  // character it lacks becomes '?', as the Windows program writes it.
  ASSERT_TRUE(ini.WriteString("Temperature", "Label2", QString::fromUtf8("\u20AC 7 \u2014 \u00B0C \u2103")));
  ASSERT_TRUE(ini.WriteString("Temperature", QString::fromUtf8("Gr\u00F6\u00DFe"), QString::fromUtf8("\u2030")));
  ASSERT_TRUE(ini.WriteString(QString::fromUtf8("\u00C4nderung"), "Wert", QString::fromUtf8("\u2019")));
  QByteArray expected = original;
  expected.replace("Label2=\x80 5 \x96 6\r\n", "Label2=\x80 7 \x97 \xB0" "C ?\r\n");
  expected.replace("Label3=K\xFChl\r\n", "Label3=K\xFChl\r\nGr\xF6\xDF" "e=\x89\r\n");
  expected += "[\xC4nderung]\r\nWert=\x92\r\n";
  EXPECT_EQ(ReadAll(path), expected);
  EXPECT_EQ(IniFile(path).ReadString("Temperature", "Label2"), QString::fromUtf8("\u20AC 7 \u2014 \u00B0C ?"));
}

// A UTF-8 file stays UTF-8; a file of plain ASCII (or an empty one) takes the
// Windows program's code page.
TEST_F(IniFileTest, UnicodeFilesStayUtf8AndAsciiFilesTakeTheCodePage) {
  struct Case {
    QByteArray before;
    const char* value;  // UTF-8
    QByteArray after;
  };
  const Case cases[] = {
      {"[A]\r\nX=25 \xE2\x84\x83\r\nY=1\r\n", "\u20AC \u00B0",
       "[A]\r\nX=25 \xE2\x84\x83\r\nY=\xE2\x82\xAC \xC2\xB0\r\n"},
      {"[A]\r\nY=1\r\n", "\u20AC \u00B0", "[A]\r\nY=\x80 \xB0\r\n"},
      {"", "\u20AC \u00B0", "[A]\r\nY=\x80 \xB0\r\n"},
  };
  for (const Case& c : cases) {
    WriteAll(path, c.before);
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("A", "Y", QString::fromUtf8(c.value)));
    EXPECT_EQ(ReadAll(path), c.after) << c.before.toStdString();
    EXPECT_EQ(IniFile(path).ReadString("A", "Y"), QString::fromUtf8(c.value)) << c.before.toStdString();
  }
}

// The encoding is judged once, when the file is read: a write never turns a
// code-page file into one that reads as UTF-8. "Ma\xDF\xB2" (Maß² in the code
// page) happens to be valid UTF-8, for U+07F2.
TEST_F(IniFileTest, AWriteKeepsTheEncodingTheFileWasReadWith) {
  struct Case {
    const char* what;
    QByteArray before;
    const char* key;    // written first
    const char* value;  // UTF-8
  };
  const Case cases[] = {
      {"plain ASCII, then code-page bytes that form valid UTF-8", "[T]\r\nLabel1=x\r\nLabel2=y\r\n", "Label1",
       "Ma\u00DF\u00B2"},
      {"the only line that is not UTF-8 rewritten", "[T]\r\nLabel1=Ma\xDF\xB2\r\nLabel2=Caf\xE9\r\n", "Label2",
       "Cafe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, c.before);
    IniFile ini(path);
    ASSERT_EQ(ini.Encoding(), FileEncoding::Windows1252);
    ASSERT_TRUE(ini.WriteString("T", c.key, QString::fromUtf8(c.value)));
    EXPECT_EQ(ini.Encoding(), FileEncoding::Windows1252);
    EXPECT_EQ(ini.ReadString("T", "Label1"), QString::fromUtf8("Ma\u00DF\u00B2"));
    // Later writes go in the code page as well.
    ASSERT_TRUE(ini.WriteString("T", "Unit", QString::fromUtf8("\u00B0C")));
    EXPECT_TRUE(ReadAll(path).startsWith("[T]\r\nLabel1=Ma\xDF\xB2\r\n")) << ReadAll(path).toStdString();
    EXPECT_TRUE(ReadAll(path).endsWith("\r\nUnit=\xB0" "C\r\n")) << ReadAll(path).toStdString();
    EXPECT_EQ(ini.ReadString("T", "Unit"), QString::fromUtf8("\u00B0C"));
  }
}

// A save whose last sync fails (the folder's, after the new text took the
// file's place) says that the file holds the new text; the object then holds
// the file as it is, so the next write keeps that change too.
TEST_F(IniFileTest, ASyncThatFailsAfterTheTextIsInSaysSoAndTheObjectFollowsTheFile) {
  IniFile ini(path);
  {
    SaveFaults disk;
    disk.folderSyncError = EIO;
    EXPECT_FALSE(ini.WriteString("Search", "StartID", "2"));
  }
  EXPECT_EQ(ini.LastError(), "Unable to write to " + path + ": " + QString::fromLocal8Bit(std::strerror(EIO)) +
                                 ": the file holds the new text, but the system could not confirm it is on the disk");
  EXPECT_EQ(ini.ReadString("Search", "StartID"), "2");
  ASSERT_TRUE(ini.WriteString("Search", "EndID", "9"));
  EXPECT_EQ(IniFile(path).ReadString("Search", "StartID"), "2");
  EXPECT_EQ(IniFile(path).ReadString("Search", "EndID"), "9");
}

// The measured case: a save in place whose write failed midway (a disk that
// filled though room was reserved), with the old text not kept to put back
// (the file made write-only for this user after it was read), left the file
// with neither text, yet the object took the new text for the file's and the
// next write saved it whole. Now the failure is said, and the object, not
// knowing what the file holds, reads as empty and writes nothing more.
TEST_F(IniFileTest, ASaveThatFailsMidwayLeavesTheObjectNotKnowingTheText) {
  IniFile ini(path);
  ASSERT_EQ(ini.ReadString("Search", "StartID"), "1");
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
  const QFileDevice::Permissions folderMode = QFile::permissions(dir.path());
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  bool saved = true, savedAgain = true;
  QString error, startId, readError, refusal;
  {
    AsOrdinaryUser user;
    {
      SaveFaults disk;
      disk.room = 20;
      saved = ini.WriteString("Search", "StartID", "12345");
    }
    error = ini.LastError();
    startId = ini.ReadString("Search", "StartID", "none");
    readError = ini.ReadError();
    savedAgain = ini.WriteString("Search", "EndID", "7");
    refusal = ini.LastError();
  }
  QFile::setPermissions(dir.path(), folderMode);
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC)) +
                         ": the file now holds neither the old text nor the whole new one";
  EXPECT_FALSE(saved);
  EXPECT_EQ(error, "Unable to write to " + path + ": " + reason);
  EXPECT_EQ(startId, "none");
  EXPECT_EQ(readError, "Cannot tell what \"" + path + "\" holds: " + reason);
  EXPECT_FALSE(savedAgain);
  EXPECT_EQ(refusal, "Unable to write to " + path + ": a save failed midway (" + reason + ")");
  // The file as the failed save left it, untouched since.
  QByteArray newText = kWindowsFile;
  newText.replace("StartID=1\r\n", "StartID=12345\r\n");
  EXPECT_EQ(ReadAll(path), newText.left(20) + kWindowsFile.mid(20));
  // A new reading of the file does not take it for the file's text either.
  EXPECT_EQ(IniFile(path).ReadError(), readError);
}

// An in-place save (the folder takes no new file, the file system reserves
// no room) whose write fails midway puts the old text back, and that undo is
// checked like the write. Where the old text does not go back whole (the disk
// went bad), or goes back but the file cannot be cut to its old length, the
// save says the file holds neither text, and so does every later reading of
// the file (a page switch reads its layout anew), which then writes nothing
// into it, until something else has written the file.
TEST_F(IniFileTest, AnUndoThatFailsIsSaidAndTheFileIsNeverTakenForItsText) {
  const QByteArray old = kWindowsFile;
  QByteArray newText = kWindowsFile;
  newText.replace("StartID=1\r\n", "StartID=123456789\r\n");
  const QString badDisk = QString::fromLocal8Bit(std::strerror(EIO));
  const QString fullDisk = QString::fromLocal8Bit(std::strerror(ENOSPC));
  const QString neither = ": the file now holds neither the old text nor the whole new one";
  struct Case {
    const char* what;
    long long ioErrorAfter;  // SaveFaults' fields
    long long room;  // beyond the old file's length
    int truncateError;
    QString reason;      // of the failed save
    QByteArray after;    // the file's bytes
    bool holdsNeither;
  };
  const Case cases[] = {
      {"the old text put back, the file cut again", -1, 4, 0, fullDisk, old, false},
      {"the rest and the undo fail", newText.size() / 2, -1, 0, badDisk + neither,
       newText.left(newText.size() / 2) + old.mid(newText.size() / 2), true},
      {"the old text back, its length not", -1, 4, EIO, fullDisk + neither, old + newText.mid(old.size(), 4), true},
  };
  const QFileDevice::Permissions folderMode = QFile::permissions(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, old);
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    bool saved = true, savedAgain = true, savedByNew = true;
    QString error, again, newReadError, newRefusal;
    FileReadStatus read = FileReadStatus::Ok;
    QByteArray afterSave, afterRefusals;
    {
      AsOrdinaryUser user;
      IniFile ini(path);
      {
        SaveFaults disk;
        disk.noFallocate = true;
        disk.ioErrorAfter = c.ioErrorAfter;
        disk.room = c.room;
        disk.allocated = old.size();
        disk.truncateError = c.truncateError;
        saved = ini.WriteString("Search", "StartID", "123456789");
      }
      afterSave = ReadAll(path);
      error = ini.LastError();
      savedAgain = ini.WriteString("Search", "EndID", "7");
      again = ini.LastError();
      IniFile later(path);
      newReadError = later.ReadError();
      read = ReadRegularFile(path).status;
      savedByNew = later.WriteString("Search", "EndID", "7");
      newRefusal = later.LastError();
      afterRefusals = ReadAll(path);
    }
    QFile::setPermissions(dir.path(), folderMode);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, "Unable to write to " + path + ": " + c.reason);
    EXPECT_EQ(afterSave, c.after);
    if (c.holdsNeither) {
      EXPECT_EQ(afterRefusals, c.after) << "written into after the failed save";
      const QString refusal = "Unable to write to " + path + ": a save failed midway (" + c.reason + ")";
      EXPECT_FALSE(savedAgain);
      EXPECT_EQ(again, refusal);
      EXPECT_EQ(read, FileReadStatus::HoldsNeither);
      EXPECT_EQ(newReadError, "Cannot tell what \"" + path + "\" holds: " + c.reason);
      EXPECT_FALSE(savedByNew);
      EXPECT_EQ(newRefusal, refusal);
      // Mended by hand (or put back from a copy): the file is read again.
      WriteAll(path, old);
      EXPECT_EQ(IniFile(path).ReadError(), QString());
      EXPECT_EQ(IniFile(path).ReadString("Search", "StartID"), "1");
    } else {
      EXPECT_TRUE(savedAgain);
      EXPECT_EQ(newReadError, QString());
      EXPECT_EQ(read, FileReadStatus::Ok);
    }
  }
}

TEST_F(IniFileTest, MissingFileIsNeverCreated) {
  const QString missing = dir.filePath("PreviousSet.KXL");
  IniFile ini(missing);
  EXPECT_FALSE(ini.Exists());
  EXPECT_EQ(ini.ReadString("Language", "Set", "d"), "d");
  EXPECT_FALSE(ini.WriteString("Language", "Set", "1"));
  EXPECT_EQ(ini.LastError(), "Unable to write to " + missing + ": " + std::strerror(ENOENT));
  EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(IniFileTest, ReadOnlyFileRefusesWritesWithoutThrowing) {
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("Search", "StartID"), "1");
  EXPECT_FALSE(ini.WriteString("Search", "StartID", "5"));
  EXPECT_EQ(ini.LastError(), "Unable to write to " + path + ": the file is read-only");
  EXPECT_EQ(ReadAll(path), kWindowsFile);
  EXPECT_EQ(ini.ReadString("Search", "StartID"), "1");
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_TRUE(ini.WriteString("Search", "StartID", "5"));
  EXPECT_TRUE(ini.LastError().isEmpty());
}

// A file that is there but cannot be read whole (write-only for this user,
// or grown past the bound) reads as empty: writing into it would replace
// the user's file with the few keys of this write. It is never written, and
// the refusal names the file and the reason.
TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverWritten) {
  struct Case {
    const char* what;
    QFileDevice::Permissions mode;
    qint64 size;  // the file is grown to this size with zeros when not 0
    QString reason;
  };
  const Case cases[] = {
      {"write-only", QFileDevice::WriteOwner, 0, QString::fromLocal8Bit(std::strerror(EACCES))},
      {"beyond the bound", QFileDevice::ReadOwner | QFileDevice::WriteOwner, kMaxTextFileBytes + 1,
       "larger than 16 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, kWindowsFile);
    if (c.size) ASSERT_TRUE(QFile::resize(path, c.size));
    ASSERT_TRUE(QFile::setPermissions(path, c.mode));
    const qint64 before = QFileInfo(path).size();
    {
      AsOrdinaryUser user;
      IniFile ini(path);
      EXPECT_EQ(ini.ReadString("Search", "StartID", "none"), "none");
      EXPECT_EQ(ini.ReadError(), "Cannot read \"" + path + "\": " + c.reason);
      EXPECT_FALSE(ini.WriteString("Search", "StartID", "5"));
      EXPECT_TRUE(ini.LastError().contains(path)) << ini.LastError().toStdString();
      EXPECT_TRUE(ini.LastError().contains(c.reason)) << ini.LastError().toStdString();
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFileInfo(path).size(), before);
    EXPECT_TRUE(ReadAll(path).startsWith(kWindowsFile));
  }
}

// Runs `save` under a limit on the size of the files the process may write,
// SIGXFSZ ignored as the program does: a write past it then fails with EFBIG,
// inside Qt's buffer or the system's, as a full disk fails with ENOSPC.
template <class F>
auto UnderSizeLimit(qint64 limit, F&& save) {
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = static_cast<rlim_t>(limit);
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = save();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  return result;
}

// A save that the system cuts short (here the file size limit, as a full
// disk would) leaves the old file whole and says which file and why: a small
// file, whose text fits in one buffer and fails only at the commit, as well
// as a large one; beside the old file or, in a folder that takes no new
// file, in place. A limit exactly at the new length is no failure.
TEST_F(IniFileTest, ASaveCutShortLeavesTheOldFileWhole) {
  QByteArray large = kWindowsFile + "[Notes]\r\n";
  for (int i = 0; i < 4000; ++i) large += "Line" + QByteArray::number(i) + "=some text of the user\r\n";
  struct Case {
    const char* what;
    QByteArray before;
    qint64 shortBy;  // the limit is the new length less this
    bool readOnlyFolder;
  };
  const Case cases[] = {
      {"small file, one byte short", kWindowsFile, 1, false},
      {"large file, far short", large, 50000, false},
      {"small file, limit at the new length", kWindowsFile, 0, false},
      {"in place, one byte short", kWindowsFile, 1, true},
      {"in place, limit at the new length", kWindowsFile, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, c.before);
    QByteArray after = c.before;
    after.replace("StartID=1\r\n", "StartID=12345\r\n");
    const qint64 limit = after.size() - c.shortBy;
    ASSERT_GT(limit, 0);
    const QFileDevice::Permissions folderMode = QFile::permissions(dir.path());
    if (c.readOnlyFolder) ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    bool written = false;
    QString error;
    {
      AsOrdinaryUser user;
      IniFile ini(path);
      written = UnderSizeLimit(limit, [&] { return ini.WriteString("Search", "StartID", "12345"); });
      error = ini.LastError();
      // The object holds the file as it is on disk.
      EXPECT_EQ(ini.ReadString("Search", "StartID"), c.shortBy ? "1" : "12345");
    }
    QFile::setPermissions(dir.path(), folderMode);
    EXPECT_EQ(written, c.shortBy == 0);
    EXPECT_EQ(ReadAll(path), c.shortBy ? c.before : after);
    if (c.shortBy)
      EXPECT_EQ(error, "Unable to write to " + path + ": " + QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"MonitorSet.KXL"})
        << "no piece left beside it";
  }
}

// In place, the blank lines that stand in for the old text's tail until the
// file is cut are no part of the new text: where they do not fit (a disk that
// fills up past the new text, a size limit past the new length though short
// of the old), the save still succeeds and the file holds the new text alone.
TEST_F(IniFileTest, AnInPlaceSaveOfAShorterTextSucceedsWhereTheBlanksDoNotFit) {
  QByteArray before = kWindowsFile;
  before.replace("StartID=1\r\n", "StartID=1234567890\r\n");
  struct Case {
    const char* what;
    long long room;      // SaveFaults' field, the blocks of the new text held
    qint64 limitPastNew; // the size limit, past the new length; 0: none
  };
  const Case cases[] = {
      {"a disk that fills", 3, 0},
      {"a size limit", -1, 2},
  };
  const QFileDevice::Permissions folderMode = QFile::permissions(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, before);
    IniFile ini(path);
    QByteArray after = before;
    after.replace("StartID=1234567890\r\n", "StartID=1\r\n");
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    bool written = false;
    {
      AsOrdinaryUser user;
      SaveFaults disk;
      disk.noFallocate = true;
      disk.room = c.room;
      disk.allocated = after.size();
      const auto save = [&] { return ini.WriteString("Search", "StartID", "1"); };
      written = c.limitPastNew ? UnderSizeLimit(after.size() + c.limitPastNew, save) : save();
    }
    QFile::setPermissions(dir.path(), folderMode);
    EXPECT_TRUE(written) << ini.LastError().toStdString();
    EXPECT_EQ(ReadAll(path), after);
  }
}

// A writable file in a folder that takes no new file (read-only for this
// user) is saved in place, as before, keeping its mode; and so is a file of
// another user that this one may write through its group: the file stays its
// owner's, where a new file would be the saver's.
TEST_F(IniFileTest, AFileThatCannotBeReplacedIsWrittenInPlace) {
  const QByteArray native = QFile::encodeName(path);
  struct stat before {};
  ASSERT_EQ(::stat(native.constData(), &before), 0);
  ASSERT_EQ(::chmod(native.constData(), 0604), 0);
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  bool written = false;
  {
    AsOrdinaryUser user;
    written = IniFile(path).WriteString("Search", "StartID", "7");
  }
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(written);
  EXPECT_EQ(IniFile(path).ReadString("Search", "StartID"), "7");
  struct stat after {};
  ASSERT_EQ(::stat(native.constData(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
  EXPECT_EQ(after.st_mode & 07777, 0604u);

  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged user can act as two other users";
  // Owner 4321 lets its group write; user 1234 of that group saves.
  constexpr uid_t kOwner = 4321, kSaver = 1234;
  ASSERT_EQ(::chown(native.constData(), kOwner, kOwner), 0);
  ASSERT_EQ(::chmod(native.constData(), 0664), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
  // Only this thread's file access changes (and with it the rights of the
  // privileged user, which the kernel drops for another file user).
  ::setfsgid(kOwner);
  ::setfsuid(kSaver);
  const bool saved = IniFile(path).WriteString("Search", "StartID", "8");
  ::setfsuid(0);
  ::setfsgid(0);
  EXPECT_TRUE(saved);
  EXPECT_EQ(IniFile(path).ReadString("Search", "StartID"), "8");
  ASSERT_EQ(::stat(native.constData(), &after), 0);
  EXPECT_EQ(after.st_uid, kOwner);
  EXPECT_EQ(after.st_gid, kOwner);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
}

// Files with a byte-order mark, as Windows editors and the Windows profile
// functions leave them: the first section is seen, and a save keeps the
// file's form with one mark, the text written in it.
TEST_F(IniFileTest, FilesWithAByteOrderMarkAreReadAndKeepTheirForm) {
  const QString text = QString::fromUtf8("[Search]\r\nStartID=1\r\n[Temperature]\r\nLabel1=25 \u2103\r\n");
  const QString changed = QString::fromUtf8(
      "[Search]\r\nStartID=5\r\n[Temperature]\r\nLabel1=25 \u2103\r\n[Note]\r\nText=K\u00FChl \u20AC\r\n");
  struct Case {
    const char* what;
    QByteArray mark;
    QStringConverter::Encoding encoding;
  };
  const Case cases[] = {
      {"UTF-8", "\xEF\xBB\xBF", QStringConverter::Utf8},
      {"UTF-16 little-endian", "\xFF\xFE", QStringConverter::Utf16LE},
      {"UTF-16 big-endian", "\xFE\xFF", QStringConverter::Utf16BE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto encode = [&](const QString& t) {
      QStringEncoder encoder(c.encoding);
      return c.mark + QByteArray(encoder(t));
    };
    WriteAll(path, encode(text));
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Search", "StartID"), "1");
    EXPECT_EQ(ini.ReadString("Temperature", "Label1"), QString::fromUtf8("25 \u2103"));
    ini.BeginUpdate();
    ASSERT_TRUE(ini.WriteString("search", "StartID", "5"));
    ASSERT_TRUE(ini.WriteString("Note", "Text", QString::fromUtf8("K\u00FChl \u20AC")));
    ASSERT_TRUE(ini.EndUpdate());
    EXPECT_EQ(ReadAll(path), encode(changed));
    EXPECT_EQ(IniFile(path).ReadString("Note", "Text"), QString::fromUtf8("K\u00FChl \u20AC"));
  }
}

// A mark (U+FEFF) at the start of a line, as two files joined byte for byte
// or a doubled mark leave it, is no part of the line's text: the section
// header after it is that section's, the keys under it read, and a write
// changes its key where it stands (or adds a key to that section), leaving
// the mark and every other byte as they were.
TEST_F(IniFileTest, ASectionHeaderAfterAByteOrderMarkIsThatSection) {
  // Qt's own converters drop a mark at the start of a text: the bytes are
  // made here.
  const auto utf16 = [](bool little) {
    return [little](const QString& text) {
      QByteArray out = little ? "\xFF\xFE" : "\xFE\xFF";
      for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
      }
      return out;
    };
  };
  struct Case {
    const char* what;
    std::function<QByteArray(const QString&)> bytes;  // the text in the file's form, its mark first
    const char* text;  // ~: a mark; %1: Label1's value; %2: lines added after it
  };
  const Case cases[] = {
      {"UTF-16 little-endian, two files joined", utf16(true),
       "[Search]\r\nStartID=1\r\n~[Temperature]\r\nLabel1=%1\r\n%2"},
      {"UTF-16 big-endian, a doubled mark", utf16(false), "~[Temperature]\r\nLabel1=%1\r\n%2[Search]\r\nStartID=1\r\n"},
      {"UTF-16 little-endian, marks before a key and a header", utf16(true),
       "[Temperature]\r\n~Label1=%1\r\n%2~~[Search]\r\nStartID=1\r\n"},
      {"UTF-8, two files joined", [](const QString& t) { return "\xEF\xBB\xBF" + t.toUtf8(); },
       "[Search]\r\nStartID=1\r\n~[Temperature]\r\nLabel1=%1\r\n%2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = [&](const char* label1, const char* added) {
      return c.bytes(QString::fromLatin1(c.text).arg(label1, added).replace(u'~', QChar(0xFEFF)));
    };
    WriteAll(path, file("25", ""));
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Temperature", "Label1", "none"), "25");
    EXPECT_EQ(ini.ReadString("Search", "StartID", "none"), "1");
    // Nor is a mark part of a key looked up: it is the key of its line.
    EXPECT_EQ(ini.ReadString("Temperature", QChar(0xFEFF) + QString("Label1"), "none"), "25");
    ini.BeginUpdate();
    ASSERT_TRUE(ini.WriteString("Temperature", "Label1", "30"));
    ASSERT_TRUE(ini.WriteString("temperature", "Label2", "7"));
    ASSERT_TRUE(ini.EndUpdate());
    EXPECT_EQ(ReadAll(path).toHex(' '), file("30", "Label2=7\r\n").toHex(' '));
    EXPECT_EQ(IniFile(path).ReadString("Temperature", "Label2"), "7");
  }
}

// A settings file edited by hand may hold anything in the lines the tool
// does not write: UTF-16 units that are no character (a lone half of a pair,
// a byte-order mark inside the text), a stray last byte that makes no whole
// unit, bytes the code page leaves open, bytes that are no UTF-8 behind a
// UTF-8 mark. A save changes the line of the key written and adds the new
// lines; every other byte stays as it was, and the stray byte stays the last.
TEST_F(IniFileTest, BytesOutsideTheWrittenLinesStayAsTheyWereInEveryForm) {
  const auto units = [](bool little, std::initializer_list<char16_t> list) {
    QByteArray out;
    for (const char16_t u : list) {
      const char lo = char(u & 0xFF), hi = char(u >> 8);
      out += little ? lo : hi;
      out += little ? hi : lo;
    }
    return out;
  };
  const auto ascii16 = [](bool little) {
    return [little](const QByteArray& text) {
      QByteArray out;
      for (const char c : text) out += little ? QByteArray(1, c) + '\0' : QByteArray(1, '\0') + c;
      return out;
    };
  };
  const auto ascii8 = [](const QByteArray& text) { return text; };
  struct Case {
    const char* what;
    QByteArray mark;
    std::function<QByteArray(const QByteArray&)> ascii;  // ASCII text in the file's form
    QByteArray lead, oddA, oddB, stray;                 // as they stand in the file
  };
  const Case cases[] = {
      {"UTF-16 little-endian", "\xFF\xFE", ascii16(true), units(true, {0xFEFF}),
       units(true, {0xD800, 'x', 0xFEFF}), units(true, {0xDC00, 0xD83D, 0xDE00, 0xDBFF}), "\x41"},
      {"UTF-16 big-endian", "\xFE\xFF", ascii16(false), units(false, {0xFEFF}),
       units(false, {0xDFFF, 0xD800}), units(false, {0xD83D, 0xDE00, 0xDC00}), "\xD8"},
      {"UTF-16 little-endian, no stray byte", "\xFF\xFE", ascii16(true), {}, units(true, {0xD800}),
       units(true, {0xFFFE, 0x0000}), {}},
      {"Windows-1252", {}, ascii8, {}, QByteArray("\x81\x8D\x00\xFF", 4), "\xB0\x90", {}},
      {"UTF-8", {}, ascii8, {}, "\xE2\x84\x83\xEF\xBB\xBF", "\xEF\xBF\xBD", {}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF", ascii8, "\xEF\xBB\xBF", "\xC3(\xFF", "\xED\xA0\x80\xC3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = [&](const QByteArray& set, const QByteArray& added) {
      return c.mark + c.lead + c.ascii("\r\n[Language]\r\n; ") + c.oddA +
             c.ascii("\r\n" + set + "\r\n[InvExist]\r\n; ") + c.oddB + c.ascii("\r\nID1=0\r\n" + added) + c.stray;
    };
    WriteAll(path, file("Set=0", ""));
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Language", "Set"), "0");
    ini.BeginUpdate();
    ASSERT_TRUE(ini.WriteString("Language", "Set", "2"));
    ASSERT_TRUE(ini.WriteString("InvExist", "ID2", "1"));
    ASSERT_TRUE(ini.WriteString("New", "K", "v"));
    ASSERT_TRUE(ini.EndUpdate());
    const QByteArray expected = file("Set=2", "ID2=1\r\n[New]\r\nK=v\r\n");
    EXPECT_EQ(ReadAll(path).toHex(' '), expected.toHex(' '));
    // Saved again unchanged, nothing moves.
    ASSERT_TRUE(IniFile(path).WriteString("Language", "Set", "2"));
    EXPECT_EQ(ReadAll(path).toHex(' '), expected.toHex(' '));
    EXPECT_EQ(IniFile(path).ReadString("New", "K"), "v");
  }
}

// A save replaces the file through a new one, which keeps the file's own
// mode and owner: a privileged user saving a user's file leaves it the
// user's, and a file for its owner alone stays so.
TEST_F(IniFileTest, ASaveKeepsTheFilesModeAndOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged user can give a file to another";
  const QByteArray native = QFile::encodeName(path);
  ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(native.constData(), 0640), 0);
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("Search", "StartID", "5"));
  struct stat st {};
  ASSERT_EQ(::stat(native.constData(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(IniFile(path).ReadString("Search", "StartID"), "5");
}

// Many writes of one save reach the disk as one replacement of the file, and
// every one of them is in it, in the order written.
TEST_F(IniFileTest, WritesOfOneUpdateReachTheDiskOnce) {
  FolderWrites writes(dir.path());
  IniFile ini(path);
  ini.BeginUpdate();
  ASSERT_TRUE(ini.WriteString("Search", "StartID", "2"));
  ASSERT_TRUE(ini.WriteString("Temperature", "Labe23", "x"));
  ASSERT_TRUE(ini.WriteString("New", "A", "1"));
  ASSERT_TRUE(ini.WriteString("new", "B", "2"));
  EXPECT_EQ(ini.ReadString("NEW", "b"), "2") << "the object sees its own writes before they are saved";
  EXPECT_EQ(ReadAll(path), kWindowsFile) << "nothing on disk before the end of the update";
  EXPECT_EQ(writes.Count("MonitorSet.KXL"), 0);
  ASSERT_TRUE(ini.EndUpdate());
  EXPECT_EQ(writes.Count("MonitorSet.KXL"), 1);
  QByteArray expected = kWindowsFile;
  expected.replace("[Search]\r\nStartID=1\r\n", "[Search]\r\nStartID=2\r\n");
  expected.replace("Labe22\r\n", "Labe22\r\nLabe23=x\r\n");
  expected += "[New]\r\nA=1\r\nB=2\r\n";
  EXPECT_EQ(ReadAll(path), expected);
}

}  // namespace
