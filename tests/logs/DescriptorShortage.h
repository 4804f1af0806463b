#pragma once
// Descriptors run short for a test: the limit the process has now, and one
// just at the lowest free descriptor, under which the next open finds none.
// The test sets and restores them where its case needs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

// Call under ASSERT_NO_FATAL_FAILURE.
inline void DescriptorLimits(rlimit& saved, rlimit& tight) {
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
}
