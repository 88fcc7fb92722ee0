#include "audio/loading/track_loading.h"

#include <gtest/gtest.h>

#include "deckcore/track_loading.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "platform/system/monotonic_clock.h"

using namespace deckcore;
using tnv::platform::monotonicMs;

namespace {

// Simulated time for the loading thread, so that pacing is judged whatever the machine's load.
// Load steps move it by their length; a sleep moves it to its deadline, but a sleep past the
// limit waits until the test raises the limit or lets time run freely.
class SimulatedTime {
 public:
  static SimulatedTime& instance() {
    static SimulatedTime time;
    return time;
  }
  void reset(double startMs) {
    std::lock_guard lock(mutex_);
    now_ = startMs;
    limit_ = startMs;
    free_ = false;
    waiting_ = false;
  }
  double now() {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void spend(double ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
  }
  void sleepUntil(double deadlineMs) {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    waitingFor_ = deadlineMs;
    changed_.notify_all();
    changed_.wait(lock, [&] { return free_ || deadlineMs <= limit_; });
    waiting_ = false;
    now_ = std::max(now_, deadlineMs);
  }
  // Lets the thread run until it sleeps past `limitMs`; false when it does not within the
  // real-time bound (which only catches a hang).
  bool runUntil(double limitMs) {
    std::unique_lock lock(mutex_);
    limit_ = limitMs;
    changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return waiting_ && waitingFor_ > limit_; });
  }
  // From now on no sleep waits (before stopping the thread, or for a thread that never sleeps).
  void runFreely() {
    std::lock_guard lock(mutex_);
    free_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  double now_ = 0, limit_ = 0, waitingFor_ = 0;
  bool free_ = false, waiting_ = false;
};

double simulatedNow() { return SimulatedTime::instance().now(); }
void simulatedSleepUntil(double deadlineMs) { SimulatedTime::instance().sleepUntil(deadlineMs); }

// A player whose load steps take a fixed time and report a fixed need.
class FakePlayer : public LoadingClient {
 public:
  FakePlayer(int result, double stepMs, int64_t steps, bool streaming = false, double ratio = 1.0)
      : result_(result), stepMs_(stepMs), remaining_(steps), streaming_(streaming), ratio_(ratio) {}
  int loadStep(int) override {
    calls.fetch_add(1);
    if (remaining_.load() <= 0) return 0;
    remaining_.fetch_sub(1);
    SimulatedTime::instance().spend(stepMs_);
    busyMs.store(busyMs.load() + stepMs_);
    return result_;
  }
  bool isStreaming() const override { return streaming_; }
  double loadingSpeed() const override { return 1.0; }
  double loadingRatio() const override { return ratio_; }
  bool finished() const { return remaining_.load() <= 0; }

  std::atomic<int> calls{0};
  std::atomic<double> busyMs{0.0};

 private:
  const int result_;
  const double stepMs_;
  std::atomic<int64_t> remaining_;
  const bool streaming_;
  const double ratio_;
};

class TrackLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    time().reset(1000.0);
    setLoadingClock(&simulatedNow, &simulatedSleepUntil);
  }
  void TearDown() override {
    time().runFreely();
    stopTrackLoading();
    for (auto& p : players_) unregisterPlayer(p.get());
    setFastLoading(false);
    setLoadingDutyShare(0.5);
    setLoadingClock(nullptr, nullptr);
  }
  FakePlayer& add(std::unique_ptr<FakePlayer> p) {
    registerPlayer(p.get());
    players_.push_back(std::move(p));
    return *players_.back();
  }
  static SimulatedTime& time() { return SimulatedTime::instance(); }
  static void sleepMs(double ms) { tnv::platform::sleepUntilMs(monotonicMs() + ms); }
  std::vector<std::unique_ptr<FakePlayer>> players_;
};

}  // namespace

TEST_F(TrackLoading, EveryRegisteredPlayerLoadsBeyondSixteen) {
  for (int i = 0; i < 20; ++i) add(std::make_unique<FakePlayer>(2, 0.02, 100));
  EXPECT_EQ(registeredPlayers().size(), 20u);
  time().runFreely();
  EXPECT_EQ(startTrackLoading(), 1);
  EXPECT_EQ(startTrackLoading(), 0);
  EXPECT_TRUE(trackLoadingRuns());
  const double until = monotonicMs() + 60000;  // bounds a hang
  auto allDone = [&] {
    for (auto& p : players_)
      if (!p->finished()) return false;
    return true;
  };
  while (!allDone() && monotonicMs() < until) sleepMs(5);
  EXPECT_TRUE(allDone());
  EXPECT_EQ(trackLoading_SetPriority(-1), 1);
  EXPECT_EQ(trackLoading_SetPriority(1), 1);
  EXPECT_EQ(stopTrackLoading(), 1);
  EXPECT_FALSE(trackLoadingRuns());
  EXPECT_EQ(stopTrackLoading(), 0);
  EXPECT_EQ(trackLoading_SetPriority(1), 0);  // no thread runs
}

TEST_F(TrackLoading, IdleThreadWaitsLongestAndStopsPromptly) {
  FakePlayer& idle = add(std::make_unique<FakePlayer>(0, 0.0, 0));
  ASSERT_EQ(startTrackLoading(), 1);
  // Cycles without work are 150 ms apart: at 1000, 1150 and 1300 in the first 400 ms.
  ASSERT_TRUE(time().runUntil(1400.0));
  EXPECT_EQ(idle.calls.load(), 3);
  // Stopping joins a thread that is waiting on its deadline; on the engine clock it returns
  // within one wait slice.
  time().runFreely();
  EXPECT_EQ(stopTrackLoading(), 1);
  setLoadingClock(nullptr, nullptr);
  ASSERT_EQ(startTrackLoading(), 1);
  sleepMs(10);
  EXPECT_EQ(stopTrackLoading(), 1);
}

TEST_F(TrackLoading, AWakeStartsTheNextCycleBeforeTheDeadline) {
  FakePlayer& idle = add(std::make_unique<FakePlayer>(0, 0.0, 0));
  ASSERT_EQ(startTrackLoading(), 1);
  ASSERT_TRUE(time().runUntil(1010.0));
  EXPECT_EQ(idle.calls.load(), 1);
  // Simulated time sees the wake at the end of the wait slice (1025), not at 1150.
  wakeTrackLoading();
  ASSERT_TRUE(time().runUntil(1100.0));
  EXPECT_EQ(idle.calls.load(), 2);
  // Without a wake the next cycle keeps its 150 ms deadline.
  ASSERT_TRUE(time().runUntil(1170.0));
  EXPECT_EQ(idle.calls.load(), 2);
  ASSERT_TRUE(time().runUntil(1180.0));
  EXPECT_EQ(idle.calls.load(), 3);
  time().runFreely();
  EXPECT_EQ(stopTrackLoading(), 1);
}

TEST_F(TrackLoading, DutyShareBoundsLoadingTimeAndFastLoadingNeverWaits) {
  const struct {
    double share;
    bool fast;
  } cases[] = {{0.1, false}, {0.5, false}, {0.75, false}, {0.1, true}};
  for (const auto& c : cases) {
    time().reset(1000.0);
    FakePlayer& p = add(std::make_unique<FakePlayer>(2, 1.0, 1 << 30, false, 2.0));
    setLoadingDutyShare(c.share);
    setFastLoading(c.fast);
    if (c.fast) time().runFreely();  // it never sleeps while a player has work
    ASSERT_EQ(startTrackLoading(), 1);
    if (c.fast) {
      for (int i = 0; i < 60000 && time().now() < 1600.0; ++i) sleepMs(1);  // bounds a hang
    } else {
      ASSERT_TRUE(time().runUntil(1600.0));
    }
    const double elapsed = time().now() - 1000.0;  // read first: a fast thread runs on
    const double share = p.busyMs.load() / elapsed;
    time().runFreely();
    ASSERT_EQ(stopTrackLoading(), 1);
    // The thread's time in load steps against all the time that passed: the set share (a
    // cycle ends between its last step and the next deadline), or all of it when fast.
    if (c.fast)
      EXPECT_GT(share, 0.99) << "fast";
    else
      EXPECT_NEAR(share, c.share, 0.02) << "duty " << c.share;
    unregisterPlayer(&p);
  }
}

TEST_F(TrackLoading, StreamingPlayerFarAheadRestsUntilTheNextCycle) {
  FakePlayer& ahead = add(std::make_unique<FakePlayer>(2, 0.2, 1 << 30, true, 10.0));
  FakePlayer& deck = add(std::make_unique<FakePlayer>(2, 0.2, 1 << 30, false, 10.0));
  ASSERT_EQ(startTrackLoading(), 1);
  ASSERT_TRUE(time().runUntil(1300.0));
  EXPECT_GT(ahead.calls.load(), 0);
  EXPECT_LT(ahead.calls.load() * 2, deck.calls.load());
  time().runFreely();
  ASSERT_EQ(stopTrackLoading(), 1);
}
