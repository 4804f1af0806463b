#pragma once
// While a SaveFaults lives, the save routine writes, reserves room and syncs
// through it: a test makes it a file system the machine does not offer (one
// without fallocate, as NFSv3 and many FUSE mounts; one whose sync fails; a
// disk that fills up; a process killed in the middle of a save). One at a
// time, on the thread that saves.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/FileSave.h"

class SaveFaults {
 public:
  // A disk that fills: the bytes it takes yet, beyond the blocks a file
  // already holds; a write that reaches past them is cut there, the next
  // fails with ENOSPC. Negative: no limit.
  long long room = -1;
  // The blocks a file written in place already holds, from its start.
  long long allocated = 0;
  // fallocate is not offered: it fails with EOPNOTSUPP.
  bool noFallocate = false;
  // A sync of a file, or of a folder, fails with this error (0: none).
  int fileSyncError = 0;
  int folderSyncError = 0;
  // The process kills itself at the start of this write (counted from 1);
  // 0: never. For a child process.
  int killAtWrite = 0;

  SaveFaults() {
    current_ = this;
    FileSaveSystem& calls = FileSaveCalls();
    calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
      const off_t at = ::lseek(fd, 0, SEEK_CUR);
      return current_->Write(fd, data, size, at, 0, false);
    };
    calls.pwrite = [](int fd, const void* data, size_t size, off_t at) -> ssize_t {
      return current_->Write(fd, data, size, at, current_->allocated, true);
    };
    calls.fallocate = [](int fd, int mode, off_t at, off_t size) -> int {
      if (current_->noFallocate) {
        errno = EOPNOTSUPP;
        return -1;
      }
      return ::fallocate(fd, mode, at, size);
    };
    calls.fsync = [](int fd) -> int {
      struct stat st {};
      const int error = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? current_->folderSyncError
                                                                    : current_->fileSyncError;
      if (error) {
        errno = error;
        return -1;
      }
      return ::fsync(fd);
    };
  }
  ~SaveFaults() {
    FileSaveCalls() = RealFileSaveCalls();
    current_ = nullptr;
  }
  SaveFaults(const SaveFaults&) = delete;
  SaveFaults& operator=(const SaveFaults&) = delete;

  int writes = 0;  // write calls so far

 private:
  ssize_t Write(int fd, const void* data, size_t size, off_t at, long long held, bool positioned) {
    if (++writes == killAtWrite) ::kill(::getpid(), SIGKILL);
    if (room >= 0) {
      const long long free = std::max(0LL, held - (long long)at) + room;
      if (free <= 0) {
        errno = ENOSPC;
        return -1;
      }
      size = size_t(std::min<long long>((long long)size, free));
      room -= std::max(0LL, (long long)at + (long long)size - std::max(held, (long long)at));
    }
    return positioned ? ::pwrite(fd, data, size, at) : ::write(fd, data, size);
  }

  static inline SaveFaults* current_ = nullptr;
};
