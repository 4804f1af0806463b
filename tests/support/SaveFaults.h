#pragma once
// While a SaveFaults lives, the save routine writes, reserves room and syncs
// through it: a test makes it a file system the machine does not offer (one
// without fallocate, as NFSv3 and many FUSE mounts; one whose sync fails; a
// disk that fills up; a process killed in the middle of a save; one without
// a move that keeps what is at the name, or without hard links). One at a
// time, on the thread that saves.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileSave.h"

class SaveFaults {
 public:
  // A disk that fills: the bytes it takes yet, beyond the blocks a file
  // already holds; a write that reaches past them is cut there, the next
  // fails with ENOSPC. Negative: no limit.
  long long room = -1;
  // The blocks a file written in place already holds, from its start.
  long long allocated = 0;
  // A disk that goes bad: once this many bytes are written, every write
  // fails with EIO (a write that reaches past is cut there). Negative: never.
  long long ioErrorAfter = -1;
  // Cutting a file to a length fails with this error (0: it does not).
  int truncateError = 0;
  // fallocate is not offered: it fails with EOPNOTSUPP.
  bool noFallocate = false;
  // A sync of a file, or of a folder, fails with this error (0: none).
  int fileSyncError = 0;
  int folderSyncError = 0;
  // The process kills itself at the start of this write (counted from 1);
  // 0: never. For a child process.
  int killAtWrite = 0;
  // Runs when the sync of a file is asked for, before the sync: for a save
  // of a new file, after its name was found free and just before the new
  // file is moved there. A test puts something at the name here, as another
  // program would.
  std::function<void()> onFileSync;
  // Every file whose sync was asked for, by its path, in turn.
  std::vector<std::string> synced;
  // A file system without a move that keeps what is at the name (renameat2
  // with RENAME_NOREPLACE fails with EINVAL), or without hard links (link
  // fails with EPERM, as on FAT).
  bool noMoveNoReplace = false;
  bool noHardLinks = false;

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
      const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
      if (!folder) {
        char path[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
        current_->synced.emplace_back(path, size_t(n > 0 ? n : 0));
      }
      if (!folder && current_->onFileSync) current_->onFileSync();
      const int error = folder ? current_->folderSyncError : current_->fileSyncError;
      if (error) {
        errno = error;
        return -1;
      }
      return ::fsync(fd);
    };
    calls.renameNoReplace = [](const char* from, const char* to) -> int {
      if (current_->noMoveNoReplace) {
        errno = EINVAL;
        return -1;
      }
      return RealFileSaveCalls().renameNoReplace(from, to);
    };
    calls.link = [](const char* from, const char* to) -> int {
      if (current_->noHardLinks) {
        errno = EPERM;
        return -1;
      }
      return ::link(from, to);
    };
    calls.ftruncate = [](int fd, off_t size) -> int {
      if (current_->truncateError) {
        errno = current_->truncateError;
        return -1;
      }
      return ::ftruncate(fd, size);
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
    if (ioErrorAfter == 0) {
      errno = EIO;
      return -1;
    }
    if (ioErrorAfter > 0) size = size_t(std::min<long long>((long long)size, ioErrorAfter));
    if (room >= 0) {
      const long long free = std::max(0LL, held - (long long)at) + room;
      if (free <= 0) {
        errno = ENOSPC;
        return -1;
      }
      size = size_t(std::min<long long>((long long)size, free));
      room -= std::max(0LL, (long long)at + (long long)size - std::max(held, (long long)at));
    }
    const ssize_t n = positioned ? ::pwrite(fd, data, size, at) : ::write(fd, data, size);
    if (n > 0 && ioErrorAfter > 0) ioErrorAfter -= n;
    return n;
  }

  static inline SaveFaults* current_ = nullptr;
};
