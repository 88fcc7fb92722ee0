// The load queue: thread limit, waits shared by skins, stopping, and window order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "skin/skin_load_jobs.h"
#include "skin/skin_test_support.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

using testing::SkinFixture;

TEST(SkinLoadJobs, AtMostTheLimitRunAndEveryWaitSeesAllDone) {
  SkinFixture a, b;
  setSkinLoadThreadLimit(3);
  constexpr int kJobs = 200;
  std::atomic<int> running{0}, most{0}, done{0};
  std::vector<std::atomic<int>> runs(kJobs);
  for (int k = 0; k < kJobs; ++k)
    queueLoadWork([&, k] {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++runs[static_cast<std::size_t>(k)];
      --running;
      ++done;
    });
  // Both skins wait, each on its own thread: neither wait ends before every job is done.
  std::atomic<int> doneSeenByA{-1};
  std::thread waiterA([&] {
    waitForLoadJobs();
    doneSeenByA = done.load();
  });
  waitForLoadJobs();
  const int doneSeenByB = done.load();
  waiterA.join();
  EXPECT_EQ(doneSeenByA, kJobs);
  EXPECT_EQ(doneSeenByB, kJobs);
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 1);
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_EQ(skinLoadThreadCount(), 0);
}

TEST(SkinLoadJobs, StoppingTheEngineThreadsLeavesNoLoadThread) {
  setSkinLoadThreadLimit(2);
  std::atomic<int> done{0};
  for (int k = 0; k < 100; ++k)
    queueLoadWork([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++done;
    });
  stopEngineThreads();
  EXPECT_EQ(skinLoadThreadCount(), 0);
  EXPECT_LT(done.load(), 100);  // the jobs not begun were dropped
  const int after = done.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(done.load(), after);
  // The queue works again afterwards.
  queueLoadWork([&] { ++done; });
  waitForLoadJobs();
  EXPECT_EQ(done.load(), after + 1);
}

// Windows finish in any order (early ones are made heavier), yet the list keeps document order.
TEST(SkinLoadJobs, WindowOrderIsDocumentOrderWithAnyThreadCount) {
  for (int threads : {1, 16}) {
    SkinFixture f;
    setSkinLoadThreadLimit(threads);
    for (int w = 0; w < 30; ++w) {
      std::string definition = "<name>w" + std::to_string(w) + "</name>";
      for (int o = 0; o < (30 - w) * 20; ++o)
        definition += "<object><type>button</type><position><x>" + std::to_string(o) + "</x><width>5</width></position></object>";
      queueLoadJob("", kBuildWindow, definition, nullptr, nullptr, &f.skin);
    }
    waitForLoadJobs();
    ASSERT_EQ(f.skin.windows.size(), 30u) << threads;
    for (int w = 0; w < 30; ++w) EXPECT_EQ(f.skin.windows[static_cast<std::size_t>(w)]->name, "w" + std::to_string(w));
    EXPECT_EQ(f.skin.getWindow("w7"), f.skin.windows[7].get());
    EXPECT_EQ(skinLoadThreadCount(), 0);
  }
}

TEST(SkinLoadJobs, SkinLifetime) {
  const int fontsBefore = tnv::gdi::liveFontCount();
  {
    testing::FakeSkinInterface surface(testing::vocabularyFolder());
    {
      Skin skin(&surface);
      EXPECT_EQ(surface.skin, &skin);
      EXPECT_DOUBLE_EQ(skin.appliedScale, 1.0);
      // A skin never loaded keeps what a host put in it through clear.
      skin.addWindow(std::make_unique<SkinWindow>(&skin, "<name>fx</name><object><font>x</font></object>", ""));
      skin.colors.emplace_back("red", 0xFFu);
      skin.clear();
      EXPECT_EQ(skin.windows.size(), 1u);
      EXPECT_EQ(skin.colors.size(), 1u);
      EXPECT_GT(tnv::gdi::liveFontCount(), fontsBefore);
      skin.loaded = true;
      skin.clear();
      EXPECT_TRUE(skin.windows.empty());
      EXPECT_TRUE(skin.fonts.empty());
      EXPECT_FALSE(skin.loaded);
      skin.getFont("defaultbold");
    }
    EXPECT_EQ(surface.skin, nullptr);
  }
  Skin alone(nullptr);
  EXPECT_EQ(alone.owner, nullptr);
  EXPECT_EQ(tnv::gdi::liveFontCount(), fontsBefore);
}

}  // namespace
}  // namespace deckcore
