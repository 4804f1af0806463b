#include "platform/FileAppend.h"
#include "platform/FileSave.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cstring>
#include <functional>

#include "platform/FileText.h"
#include "platform/IniFile.h"
#include "support/OrdinaryUser.h"
#include "support/SaveFaults.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Put(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Makes a node of the type at path: 0 on success, else errno.
int MakeNode(const QByteArray& path, mode_t type) {
  if (type == S_IFDIR) return ::mkdir(path.constData(), 0755) == 0 ? 0 : errno;
  if (type == S_IFSOCK) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int e = errno;
    ::close(fd);
    return bound == 0 ? 0 : e;
  }
  // A device like /dev/null, made here: nothing is ever written to it.
  return ::mknod(path.constData(), type | 0666, type == S_IFCHR ? makedev(1, 3) : 0) == 0 ? 0 : errno;
}

// What stands at a name, enough to tell whether it changed: its type, and a
// file's bytes or a link's target.
QByteArray Snapshot(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return "nothing";
  QByteArray out = QByteArray::number(st.st_mode & S_IFMT, 8) + ':';
  if (S_ISREG(st.st_mode)) out += ReadAll(path);
  if (S_ISLNK(st.st_mode)) out += QFile::encodeName(QFile::symLinkTarget(path));
  return out;
}

}  // namespace

// Anything but a regular file at the name, there or at the end of a link
// (an INI name here, as the settings files are saved), is refused with a
// reason and left as it was; nothing is made beside it.
TEST(FileSave, OnlyARegularFileOrANewNameIsWritten) {
  QTemporaryDir dir;
  const QString name = dir.filePath("PreviousSet.KXL");
  const QByteArray native = QFile::encodeName(name);
  const QByteArray elsewhere = QFile::encodeName(dir.filePath("other/node"));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("other")));
  QStringList skipped;
  for (const mode_t type : {S_IFIFO, S_IFCHR, S_IFDIR, S_IFSOCK}) {
    for (const bool behindLink : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "type " << std::oct << type << (behindLink ? " behind a link" : ""));
      const QByteArray node = behindLink ? elsewhere : native;
      if (const int e = MakeNode(node, type)) {
        skipped << QString::number(type, 8) + ": " + std::strerror(e);
        continue;
      }
      if (behindLink) ASSERT_EQ(::symlink(elsewhere.constData(), native.constData()), 0);
      QString reason;
      EXPECT_FALSE(SaveWholeFile(name, "[Language]\r\nSet=1\r\n", &reason));
      EXPECT_EQ(reason, NotRegularReason(type));
      IniFile ini(name);
      EXPECT_FALSE(ini.WriteString("Language", "Set", "1"));
      EXPECT_TRUE(ini.LastError().contains(name)) << ini.LastError().toStdString();
      struct stat st {};
      ASSERT_EQ(::lstat(node.constData(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, type);
      EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                (QStringList{"PreviousSet.KXL", "other"}));
      ::unlink(native.constData());
      ::unlink(elsewhere.constData());
      ::rmdir(node.constData());
    }
  }
  if (!skipped.isEmpty()) GTEST_SKIP() << skipped.join("; ").toStdString();
}

// A link to a file in another folder stays a link; its target gets the new
// text, and the new file is made beside the target, not beside the link. A
// link that leads nowhere is refused: nothing is made where it points.
TEST(FileSave, ALinkStaysAndItsTargetIsReplaced) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.filePath("a")));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("b")));
  const QString link = dir.filePath("a/MonitorSet.KXL");
  const QString target = dir.filePath("b/Real.KXL");
  Put(target, "old");
  ASSERT_TRUE(QFile::link("../b/Real.KXL", link));
  ASSERT_TRUE(SaveWholeFile(link, "new text"));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadAll(target), "new text");
  EXPECT_EQ(QDir(dir.filePath("a")).entryList(QDir::System | QDir::Files | QDir::Hidden), QStringList{"MonitorSet.KXL"});
  EXPECT_EQ(QDir(dir.filePath("b")).entryList(QDir::Files | QDir::Hidden), QStringList{"Real.KXL"});

  ASSERT_TRUE(QFile::remove(target));
  QString reason;
  EXPECT_FALSE(SaveWholeFile(link, "made", &reason));
  EXPECT_EQ(reason, "a link that leads nowhere (to ../b/Real.KXL)");
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_TRUE(QDir(dir.filePath("b")).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

// A process killed in the middle of a save (here after half of the text)
// leaves the old file whole under its name.
TEST(FileSave, AKillDuringASaveLeavesTheOldFile) {
  QTemporaryDir dir;
  const QString name = dir.filePath("Config_ID1.csv");
  const QByteArray old = "Pac,1024,1400\r\n";
  Put(name, old);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileSave save(name);
    if (save.Open() && save.Write(QByteArray(100000, 'x'))) ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save did not get as far as the kill";
  EXPECT_EQ(ReadAll(name), old);
  ASSERT_TRUE(SaveWholeFile(name, "new\r\n"));
  EXPECT_EQ(ReadAll(name), "new\r\n");
}

namespace {

// The calls of a save that a kill may meet, in their order in an in-place save.
enum class SaveCall { Reserve, Write, Cut, Sync };
const char* const kSaveCallNames[] = {"the reserve", "the write", "the cut", "the sync"};

// From now on, the process kills itself as the save makes that call. For a
// child process.
void KillAt(SaveCall call) {
  FileSaveSystem& calls = FileSaveCalls();
  switch (call) {
    case SaveCall::Reserve:
      calls.fallocate = [](int, int, off_t, off_t) -> int { return ::kill(::getpid(), SIGKILL); };
      break;
    case SaveCall::Write:
      calls.pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return ::kill(::getpid(), SIGKILL); };
      break;
    case SaveCall::Cut:
      calls.ftruncate = [](int, off_t) -> int { return ::kill(::getpid(), SIGKILL); };
      break;
    case SaveCall::Sync:
      calls.fsync = [](int) -> int { return ::kill(::getpid(), SIGKILL); };
      break;
  }
}

}  // namespace

// A settings file saved in place (its folder takes no new file) with a text
// shorter than the old, the process killed at each call of the save: before
// the write the file is the old one, after the cut the new one, and in
// between the new text followed by nothing but blank lines up to the old
// length. The old text's tail past the new end read as a stray "= 40" line
// and as second copies of sections with their old values, and nothing told
// it apart after a restart. In each form a settings file takes, with a gap
// of an even and of an odd number of characters.
TEST(FileSave, AKillDuringAnInPlaceSaveNeverLeavesTheOldTextPastTheNewEnd) {
  const QString old = "[Search]\r\nStartID=1\r\nEndID=32\r\n\r\n[Temperature]\r\n"
                      "Label1=Ambient air temperature inside the cabinet\r\nLabel2=Boost-1\r\n\r\n[Limit]\r\nDerate = 40\r\n";
  const auto utf16 = [](QStringConverter::Encoding encoding, const char* mark) {
    return [=](const QString& text) {
      QStringEncoder encoder(encoding);
      return QByteArray(mark) + QByteArray(encoder(text));
    };
  };
  const struct {
    const char* what;
    std::function<QByteArray(const QString&)> bytes;  // the text in the file's form
  } forms[] = {
      {"code page, CR LF", [](const QString& t) { return t.toLatin1(); }},
      {"LF", [](const QString& t) { return t.toLatin1().replace("\r\n", "\n"); }},
      {"UTF-8 with its mark", [](const QString& t) { return "\xEF\xBB\xBF" + t.toUtf8(); }},
      {"UTF-16 little-endian", utf16(QStringConverter::Utf16LE, "\xFF\xFE")},
      {"UTF-16 big-endian", utf16(QStringConverter::Utf16BE, "\xFE\xFF")},
  };
  const char* const values[] = {"Ambient", "Ambient."};  // 35 and 34 characters fewer
  const SaveCall calls[] = {SaveCall::Reserve, SaveCall::Write, SaveCall::Cut, SaveCall::Sync};
  const struct {
    const char* section;
    const char* key;
  } keys[] = {{"Search", "StartID"}, {"Search", "EndID"}, {"Temperature", "Label1"},
              {"Temperature", "Label2"}, {"Limit", "Derate"}};

  QTemporaryDir dir;
  const QString folder = dir.filePath("profile");
  const QString name = folder + "/MonitorSet.KXL";
  const QString whole = dir.filePath("MonitorSet.KXL");  // the same write, saved beside
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const auto& form : forms) {
    for (const char* value : values) {
      // The new file as a save that replaces the file leaves it.
      Put(whole, form.bytes(old));
      ASSERT_TRUE(IniFile(whole).WriteString("Temperature", "Label1", value));
      const QByteArray written = ReadAll(whole);
      const TextForm textForm = DetectTextForm(written);
      const QByteArray newText = UnwrapText(written, textForm);
      for (const SaveCall call : calls) {
        SCOPED_TRACE(::testing::Message() << form.what << ", " << value << ", killed at " << kSaveCallNames[int(call)]);
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner));
        Put(name, form.bytes(old));
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          AsOrdinaryUser user;
          KillAt(call);
          IniFile(name).WriteString("Temperature", "Label1", value);
          ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save did not get as far as the kill";
        const QByteArray after = ReadAll(name);
        if (call <= SaveCall::Write) {
          EXPECT_EQ(after, form.bytes(old));
          continue;
        }
        EXPECT_EQ(after.size(), call == SaveCall::Cut ? form.bytes(old).size() : written.size());
        const QByteArray text = UnwrapText(after, textForm);
        ASSERT_TRUE(text.startsWith(newText)) << text.toStdString();
        const QByteArray past = text.mid(newText.size());
        EXPECT_EQ(past.count(' ') + past.count('\r') + past.count('\n'), past.size())
            << "past the new end: " << past.toStdString();
        const IniFile ini(name);
        for (const auto& k : keys)
          EXPECT_EQ(ini.ReadString(k.section, k.key, "none"), IniFile(whole).ReadString(k.section, k.key))
              << k.section << "/" << k.key;
        // A later write changes the key where it stands.
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner));
        ASSERT_TRUE(IniFile(name).WriteString("Limit", "Derate", "50"));
        const QByteArray again = UnwrapText(ReadAll(name), textForm);
        EXPECT_EQ(again.count("[Limit]"), 1);
        EXPECT_EQ(again.count("Derate"), 1);
      }
    }
  }
  QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner);
}

// A new file (a numbered log) never takes its name from anything that stands
// there: neither from what was there when the save began nor from what came
// while it ran (here just before the move), on each way the file system may
// offer to take a free name: a move that keeps what is at the name, a second
// link, or a move over an empty file made for it alone. What stands there
// stays as it was, the save says the name is taken, and nothing of the save
// is left beside it.
TEST(FileSave, ANewFileNeverTakesTheNameFromWhatStandsThere) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("UpgradeLog");
  const QString name = folder + "/Log20240305_1.txt";
  const QString elsewhere = dir.filePath("elsewhere.txt");
  ASSERT_TRUE(QDir().mkpath(folder));
  Put(elsewhere, "a file of the user's");
  const QByteArray log(5478, 'L');
  struct Thing {
    const char* what;
    std::function<bool()> put;
    QString reasonAtStart;
  };
  const Thing things[] = {
      {"a file", [&] { Put(name, QByteArray(47, 'u')); return true; }, std::strerror(EEXIST)},
      {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(name).constData(), 0644) == 0; },
       NotRegularReason(S_IFIFO)},
      {"a link that leads nowhere", [&] { return QFile::link(dir.filePath("gone.txt"), name); },
       "a link that leads nowhere (to " + dir.filePath("gone.txt") + ")"},
      {"a link to a file", [&] { return QFile::link(elsewhere, name); }, std::strerror(EEXIST)},
  };
  const struct {
    const char* what;
    bool noMoveNoReplace, noHardLinks;
  } ways[] = {
      {"a move that keeps what is at the name", false, false},
      {"a second link", true, false},
      {"a move over an empty file made first", true, true},
  };
  const auto onlyAtTheName = [&] {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    SaveFaults fs;
    fs.noMoveNoReplace = way.noMoveNoReplace;
    fs.noHardLinks = way.noHardLinks;
    // A free name is taken.
    QString reason;
    bool taken = true;
    ASSERT_TRUE(SaveNewFile(name, log, &reason, &taken)) << reason.toStdString();
    EXPECT_FALSE(taken);
    EXPECT_EQ(ReadAll(name), log);
    EXPECT_EQ(onlyAtTheName(), QStringList{"Log20240305_1.txt"});
    ASSERT_TRUE(QFile::remove(name));

    for (const Thing& thing : things) {
      for (const bool during : {false, true}) {
        SCOPED_TRACE(std::string(thing.what) + (during ? " put there during the save" : " there from the start"));
        bool putDone = false;
        QByteArray asPut;
        const auto put = [&] {
          putDone = thing.put();
          asPut = Snapshot(name);
        };
        if (!during) put();
        ASSERT_EQ(putDone, !during);
        fs.onFileSync = [&] {
          if (!putDone) put();
        };
        reason.clear();
        taken = false;
        SaveLeft left = SaveLeft::NewText;
        EXPECT_FALSE(SaveNewFile(name, log, &reason, &taken, &left));
        fs.onFileSync = nullptr;
        ASSERT_TRUE(putDone);
        EXPECT_TRUE(taken);
        EXPECT_EQ(left, SaveLeft::Before);
        EXPECT_EQ(reason, during ? QString(std::strerror(EEXIST)) : thing.reasonAtStart);
        EXPECT_EQ(Snapshot(name), asPut);
        EXPECT_EQ(ReadAll(elsewhere), "a file of the user's");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone.txt")));
        EXPECT_EQ(onlyAtTheName(), QStringList{"Log20240305_1.txt"});
        ASSERT_EQ(::unlink(QFile::encodeName(name).constData()), 0);
      }
    }
  }
}
