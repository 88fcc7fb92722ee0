/*
 * Checks the start and join contract with real threads: the handle is visible to the routine from
 * its beginning, and a timed join leaves a running thread joinable.
 */
#include "platform/system/thread_start.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tnv::platform;

namespace {
// Shared by the test and the thread; slot needs no atomic because it is written before the routine
// is released.
struct SlotProbe {
  ThreadHandle slot = nullptr;
  std::atomic<bool> sawOwnHandle{false};
  std::atomic<bool> done{false};
};
}  // namespace

TEST(ThreadStart, SlotHoldsHandleBeforeRoutineRuns) {
  for (int priority : {-1, 0, 1, 2}) {
    SlotProbe probe;
    ThreadHandle h = startPlatformThread(
        [](void* p) {
          auto* probe = static_cast<SlotProbe*>(p);
          probe->sawOwnHandle = probe->slot != nullptr && isCurrentThread(probe->slot);
          probe->done = true;
        },
        &probe, priority, &probe.slot);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h, probe.slot);
    EXPECT_TRUE(joinThread(h, 5000));
    EXPECT_TRUE(probe.done);
    EXPECT_TRUE(probe.sawOwnHandle) << "priority " << priority;
  }
}

TEST(ThreadStart, JoinWithTimeoutReportsARunningThread) {
  std::atomic<bool> release{false};
  ThreadHandle h = startPlatformThread(
      [](void* p) {
        auto* flag = static_cast<std::atomic<bool>*>(p);
        while (!flag->load()) {
        }
      },
      &release, 0, nullptr);
  // The routine spins until the flag is set, so 20 ms must run out, and the handle stays valid for
  // the second join.
  EXPECT_FALSE(joinThread(h, 20));
  // The flag lives on this stack frame, so the thread has to leave its loop before the test
  // returns.
  release = true;
  EXPECT_TRUE(joinThread(h, 5000));
}
