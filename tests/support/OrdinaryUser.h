#pragma once
// While an AsOrdinaryUser lives, the calling thread's file access is checked
// by the permission bits alone, as for an ordinary user: a privileged test
// run drops the capabilities that let it read or write any file, and gets
// them back afterwards. Unprivileged runs are ordinary users already.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, saved_, sizeof reduced);
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~AsOrdinaryUser() {
    if (!dropped_) return;
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    syscall(SYS_capset, &header_, saved_);
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};
