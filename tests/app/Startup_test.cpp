#include "app/Startup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>

#include "support/Wait.h"

// With the process prepared as the program starts, a write past the
// file-size limit (ulimit -f) is an error the save can report, not the end of
// the program by SIGXFSZ. The child starts with the signal's default action.
TEST(Startup, AFileSizeLimitIsAWriteErrorNotTheEnd) {
  QTemporaryDir dir;
  const QByteArray file = QFile::encodeName(dir.filePath("PreviousSet.KXL"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    PrepareProcess();
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char text[32] = "[Language]";
    const ssize_t first = ::write(fd, text, sizeof text);      // cut at the limit
    const ssize_t second = ::write(fd, text, sizeof text);     // refused
    ::_exit(first == 10 && second < 0 && errno == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Started where no window can be opened, the tool says so in one line of its
// own with the way to start it headless, and ends with status 1 before it
// touches its folder, never with Qt's abort: with no display named, and with
// a display named that nobody serves.
TEST(Startup, WithoutADisplayTheToolSaysHowToStartItHeadlessAndEnds) {
  // A display number no X server here serves.
  int free = 4000;
  while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(free)) || QFile::exists(QString("/tmp/.X%1-lock").arg(free)))
    ++free;
  struct Case {
    const char* what;
    QString display;
    const char* why;
  };
  const Case cases[] = {
      {"no display named", {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"a display nobody serves", QString(":%1").arg(free), "no display answers"},
  };
  for (const Case& c : cases) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) env.remove(name);
    if (!c.display.isEmpty()) env.insert("DISPLAY", c.display);
    env.insert("QORVANE_HOME", home.path());
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QORVANE_EXE, {});
    ASSERT_TRUE(tool.waitForFinished(waits::kSeconds * 1000)) << c.what;
    const QString said = QString::fromLocal8Bit(tool.readAllStandardError());
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << c.what << ": " << said.toStdString();
    EXPECT_EQ(tool.exitCode(), 1) << c.what << ": " << said.toStdString();
    // Qt may say what it tried before; the tool's own line comes last.
    const QStringList lines = said.trimmed().split('\n');
    if (c.display.isEmpty()) EXPECT_EQ(lines.size(), 1) << said.toStdString();
    const QString line = lines.last();
    EXPECT_TRUE(line.startsWith("Qorvane cannot open its window: ")) << line.toStdString();
    EXPECT_TRUE(line.contains(c.why)) << line.toStdString();
    EXPECT_TRUE(line.contains(c.display)) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QString("start it as: xvfb-run -a %1 (package xvfb)").arg(QORVANE_EXE)))
        << line.toStdString();
    EXPECT_TRUE(QDir(home.path()).isEmpty()) << c.what << ": the folder was filled";
  }
}
