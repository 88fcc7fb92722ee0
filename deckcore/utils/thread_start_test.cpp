/*
 * Checks two engine basics: a started thread can already read its own handle when its body begins,
 * and the exact time starts near zero and does not go back between calls.
 */
#include "utils/thread_start.h"

#include <gtest/gtest.h>

#include <atomic>

#include "deckcore/timebase.h"

TEST(EngineThreadStart, StartedThreadFindsItsHandleOnFirstInstruction) {
  struct Probe {
    // Filled through &probe.slot; the body reads it without waiting.
    deckcore::ThreadHandle slot = nullptr;
    std::atomic<bool> ok{false};
  } probe;
  auto h = deckcore::startThread(
      [](void* p) {
        auto* pr = static_cast<Probe*>(p);
        pr->ok = tnv::platform::isCurrentThread(pr->slot);
      },
      &probe, deckcore::kAboveNormal, &probe.slot);
  ASSERT_NE(h, nullptr);
  // Joined before ok is read, so the body has finished.
  EXPECT_TRUE(deckcore::joinEngineThread(h, 5000));
  EXPECT_TRUE(probe.ok);
}

TEST(EngineTimeBase, FirstCallNearZeroAndMonotonic) {
  const double first = timeGetExactTime();
  EXPECT_GE(first, 0.0);
  EXPECT_LT(first, 1000.0);
  double last = first;
  for (int i = 0; i < 10000; ++i) {
    const double now = timeGetExactTime();
    ASSERT_GE(now, last);
    last = now;
  }
}
