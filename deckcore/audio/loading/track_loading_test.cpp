#include "audio/loading/track_loading.h"

#include <gtest/gtest.h>

#include "deckcore/track_loading.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/system/monotonic_clock.h"

using namespace deckcore;
using tnv::platform::monotonicMs;

namespace {

// A player whose load steps spin for a fixed time and report a fixed need.
class FakePlayer : public LoadingClient {
 public:
  FakePlayer(int result, double stepMs, int64_t steps, bool streaming = false, double ratio = 1.0)
      : result_(result), stepMs_(stepMs), remaining_(steps), streaming_(streaming), ratio_(ratio) {}
  int loadStep(int) override {
    calls.fetch_add(1);
    if (remaining_.load() <= 0) return 0;
    remaining_.fetch_sub(1);
    const double start = monotonicMs();
    while (monotonicMs() - start < stepMs_) {
    }
    busyMs.store(busyMs.load() + (monotonicMs() - start));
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
  void TearDown() override {
    stopTrackLoading();
    for (auto& p : players_) unregisterPlayer(p.get());
    setFastLoading(false);
    setLoadingDutyShare(0.5);
  }
  FakePlayer& add(std::unique_ptr<FakePlayer> p) {
    registerPlayer(p.get());
    players_.push_back(std::move(p));
    return *players_.back();
  }
  static void sleepMs(double ms) { tnv::platform::sleepUntilMs(monotonicMs() + ms); }
  std::vector<std::unique_ptr<FakePlayer>> players_;
};

}  // namespace

TEST_F(TrackLoading, EveryRegisteredPlayerLoadsBeyondSixteen) {
  for (int i = 0; i < 20; ++i) add(std::make_unique<FakePlayer>(2, 0.02, 100));
  EXPECT_EQ(registeredPlayers().size(), 20u);
  EXPECT_EQ(startTrackLoading(), 1);
  EXPECT_EQ(startTrackLoading(), 0);
  EXPECT_TRUE(trackLoadingRuns());
  const double until = monotonicMs() + 10000;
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
  sleepMs(400);
  // Cycles without work are 150 ms apart: at most 3 in 400 ms (sleeps only ever run late).
  EXPECT_GE(idle.calls.load(), 1);
  EXPECT_LE(idle.calls.load(), 4);
  const double t = monotonicMs();
  EXPECT_EQ(stopTrackLoading(), 1);  // joins a thread that is waiting on its deadline
  EXPECT_LT(monotonicMs() - t, 200.0);
}

TEST_F(TrackLoading, DutyShareBoundsLoadingTimeAndFastLoadingNeverWaits) {
  const struct {
    double share;
    bool fast;
    double low, high;  // bounds of the time share spent in load steps
  } cases[] = {{0.1, false, 0.0, 0.3}, {0.75, false, 0.3, 1.0}, {0.1, true, 0.6, 1.0}};
  for (const auto& c : cases) {
    FakePlayer& p = add(std::make_unique<FakePlayer>(2, 1.0, 1 << 30, false, 2.0));
    setLoadingDutyShare(c.share);
    setFastLoading(c.fast);
    const double t = monotonicMs();
    ASSERT_EQ(startTrackLoading(), 1);
    sleepMs(600);
    ASSERT_EQ(stopTrackLoading(), 1);
    const double share = p.busyMs.load() / (monotonicMs() - t);
    EXPECT_GE(share, c.low) << "duty " << c.share << " fast " << c.fast;
    EXPECT_LE(share, c.high) << "duty " << c.share << " fast " << c.fast;
    unregisterPlayer(&p);
  }
}

TEST_F(TrackLoading, StreamingPlayerFarAheadRestsUntilTheNextCycle) {
  FakePlayer& ahead = add(std::make_unique<FakePlayer>(2, 0.2, 1 << 30, true, 10.0));
  FakePlayer& deck = add(std::make_unique<FakePlayer>(2, 0.2, 1 << 30, false, 10.0));
  ASSERT_EQ(startTrackLoading(), 1);
  sleepMs(300);
  ASSERT_EQ(stopTrackLoading(), 1);
  EXPECT_GT(ahead.calls.load(), 0);
  EXPECT_LT(ahead.calls.load() * 2, deck.calls.load());
}
