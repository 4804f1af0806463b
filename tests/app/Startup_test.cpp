#include "app/Startup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>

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
