#include "shell/main_loop.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <vector>

#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/machine_facts.h"
#include "shell/shell_test_support.h"

namespace turnova {
namespace {

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    frameTimer = FrameTimer{};
    frameInterval = 25;
  }
};

TEST(RedrawKinds, DrawModeAndFasterGraphics) {
  struct Case {
    int mode;
    bool faster;
    RedrawKind kind;
  };
  const Case cases[] = {
      {0, false, RedrawKind::Full},        {0, true, RedrawKind::ChangedOnly},
      {1, false, RedrawKind::Full},        {1, true, RedrawKind::Full},
      {2, false, RedrawKind::None},        {2, true, RedrawKind::None},
      {3, false, RedrawKind::ChangedOnly}, {3, true, RedrawKind::ChangedOnly},
      {7, false, RedrawKind::None},        {7, true, RedrawKind::ChangedOnly},
  };
  for (const Case& c : cases) EXPECT_EQ(redrawKindFor(c.mode, c.faster), c.kind) << c.mode << " " << c.faster;
}

TEST_F(MainLoopTest, AnEarlyNonPreciseCallOnlyPumpsMessages) {
  SimulatedExactClock clock(1000.0);  // a frame's age must not depend on the machine's load
  ScopedExactClock use(clock);
  frameTimer.frameStart = exactTimeMs() - 5.0;
  ProgEvents(false);
  EXPECT_EQ(frameTimer.counter4, 0);
  EXPECT_EQ(frameTimer.lastFullEventTime, 0.0);
  EXPECT_FALSE(frameTimer.inFrame);
}

TEST_F(MainLoopTest, ANestedCallRestartsTheFrameClockOnlyAfterThreeIntervals) {
  struct Case {
    double age;
    bool restarted;
  };
  SimulatedExactClock clock(1000.0);
  ScopedExactClock use(clock);
  for (const Case c : {Case{50.0, false}, Case{80.0, true}}) {
    const double start = exactTimeMs() - c.age;
    frameTimer.inFrame = true;
    frameTimer.frameStart = start;
    ProgEvents(false);
    EXPECT_EQ(frameTimer.frameStart != start, c.restarted) << c.age;
    EXPECT_FALSE(frameTimer.inFrame);
  }
}

TEST_F(MainLoopTest, PreciseFramesKeepTheInterval) {
  // On simulated time, so that the machine's load cannot move a frame (the real pacing is
  // measured on a display by ShellFramePacingOnXvfb).
  SimulatedExactClock clock(1000.0);
  ScopedExactClock use(clock);
  frameTimer.frameStart = exactTimeMs();
  std::vector<double> starts;
  for (int i = 0; i < 40; ++i) {
    // Work inside the frame's message pass eats into the frame's sleep, not into the interval.
    QTimer::singleShot(0, [i, &clock] { clock.advanceMs(i % 2 ? 12.0 : 1.0); });
    ProgEvents(true);
    starts.push_back(frameTimer.lastFullEventTime);
  }
  // Frames taking 12 ms more every other time would average 31 ms without precise pacing.
  for (size_t i = 2; i < starts.size(); ++i) EXPECT_DOUBLE_EQ(starts[i] - starts[i - 1], 25.0) << i;
}

TEST_F(MainLoopTest, WaitsLastAtLeastTheirTime) {
  processorCount = 1;
  // On the real clock a wait never ends early (a loaded machine only makes it longer).
  double t0 = exactTimeMs();
  waitMs(50, true);
  EXPECT_GE(exactTimeMs() - t0, 50.0);
  t0 = exactTimeMs();
  waitSeconds(0.05);
  EXPECT_GE(exactTimeMs() - t0, 50.0);

  // On simulated time, how far past its time it ends: a relaxed wait on one processor sleeps
  // in 30 ms steps, and a negative wait returns at once.
  SimulatedExactClock clock(1000.0);
  ScopedExactClock use(clock);
  frameTimer.frameStart = exactTimeMs();
  t0 = exactTimeMs();
  waitMs(50, true);
  EXPECT_GE(exactTimeMs() - t0, 50.0);
  EXPECT_LE(exactTimeMs() - t0, 80.0);
  t0 = exactTimeMs();
  waitSeconds(-1.0);
  EXPECT_EQ(exactTimeMs(), t0);
}

TEST_F(MainLoopTest, WaitSecondsRunsTimersAndReturnsOnlyAfterItsTime) {
  int fired = 0;
  QTimer timer;
  timer.setInterval(0);  // due at every pass of the event loop, however late the machine runs
  QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
  timer.start();
  const double t0 = exactTimeMs();
  waitSeconds(0.2);
  EXPECT_GE(exactTimeMs() - t0, 200.0);
  EXPECT_GE(fired, 1);
}

TEST_F(MainLoopTest, WaitsFollowASimulatedClock) {
  SimulatedExactClock clock(1000.0, 0.5);
  ScopedExactClock use(clock);
  waitSeconds(10.0);
  EXPECT_GE(exactTimeMs(), 11000.0);
  EXPECT_LT(exactTimeMs(), 11100.0);
}

}  // namespace
}  // namespace turnova
