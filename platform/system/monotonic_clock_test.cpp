#include "platform/system/monotonic_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using tnv::platform::monotonicMs;

TEST(MonotonicClock, EightThreadsFirstCallsNeverGoBackwards) {
  // Each ctest case runs in a fresh process, so these are the process's first calls.
  std::atomic<bool> go{false};
  std::atomic<int> backwards{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) {
      }
      double last = monotonicMs();
      for (int i = 0; i < 100000; ++i) {
        const double now = monotonicMs();
        if (now < last) backwards.fetch_add(1);
        last = now;
      }
    });
  }
  go.store(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(backwards.load(), 0);
  EXPECT_LT(monotonicMs(), 60000.0);  // rebased on the first call, not on boot
}

TEST(MonotonicClock, SleepUntilNeverReturnsEarly) {
  for (int i = 0; i < 50; ++i) {
    const double deadline = monotonicMs() + 0.3;
    tnv::platform::sleepUntilMs(deadline);
    EXPECT_GE(monotonicMs(), deadline);
  }
}
