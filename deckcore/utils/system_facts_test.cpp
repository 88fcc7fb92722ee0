/*
 * Checks the pure helpers against tables of exact results, and the facts read from the running
 * machine against loose bounds, since those differ from host to host. The monitor test depends on
 * its order: it first asks without a QGuiApplication, then creates one and asks again. It
 * therefore needs a Qt platform that offers a screen, and no earlier test may leave an application
 * object alive.
 */
#include "utils/system_facts.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>

#include "deckcore/timebase.h"

using namespace deckcore;
using tnv::platform::PowerStatus;

TEST(SystemFacts, ProcessorCountSteps) {
  const struct {
    int online, reported;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {6, 6}, {7, 6}, {8, 8},
               {11, 8}, {12, 12}, {15, 12}, {16, 16}, {20, 16}, {0, 1}};
  for (const auto& c : cases) EXPECT_EQ(quantiseProcessorCount(c.online), c.reported) << c.online;
  EXPECT_GE(getProcessorCount(), 1);
}

TEST(SystemFacts, BatteryFractionRules) {
  // The fields are percent, lifeTime, fullLifeTime, flag and acLine. A percent of 255 is out of
  // range and passes the decision on to the later ones. With 3600 of 3600 the life time is skipped
  // as well, so flag 2 gives 0.25.
  const struct {
    PowerStatus status;
    float fraction;
  } cases[] = {
      {{255, 0, 0, 128, 1}, 1.0f},   // desktop without battery
      {{255, 0, 0, 0, 0}, 0.5f},     // unknown, on battery
      {{255, 0, 0, 0, 1}, 1.0f},
      {{42, 0, 0, 0, 0}, 0.42f},
      {{255, 1800, 3600, 0, 0}, 0.5f},
      {{255, 3600, 3600, 2, 0}, 0.25f},
      {{255, 0, 0, 4, 0}, 0.05f},
      {{255, 0, 0, 8, 1}, 1.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(batteryFraction(c.status), c.fraction);
  const float now = getBatteryStatus();
  EXPECT_GE(now, 0.0f);
  EXPECT_LE(now, 1.0f);
  EXPECT_GT(getRAMinMB(), 64);
}

TEST(SystemFacts, Wraps) {
  EXPECT_DOUBLE_EQ(wrapToRange(-0.5, 2), 1.5);
  EXPECT_DOUBLE_EQ(wrapToRange(5.0, 2), 1.0);
  EXPECT_DOUBLE_EQ(wrapToRange(2.0, 2), 0.0);
  EXPECT_DOUBLE_EQ(wrapToRange(1.25, 2), 1.25);
  // In double precision -1e-18 + 2 rounds to 2.0, which lies outside the half-open range; the last
  // correction brings it back to 0.
  EXPECT_LT(wrapToRange(-1e-18, 2), 2.0);
  EXPECT_DOUBLE_EQ(wrapToRange(1e300, 360), std::fmod(1e300, 360));  // no endless loop
  EXPECT_DOUBLE_EQ(wrapToRange(3.0, 0), 3.0);
  const struct {
    int value, n, wrapped;
  } cases[] = {{7, 5, 2}, {-7, 5, 3}, {4, 5, 4}, {-5, 5, 0}, {5, 5, 0}, {3, 0, 0}, {3, -2, 0}};
  for (const auto& c : cases) EXPECT_EQ(wrapIndex(c.value, c.n), c.wrapped);
}

TEST(SystemFacts, MonitorsThroughQtScreens) {
  MonitorRect r;
  EXPECT_FALSE(getMonitorRect(0, r, false));  // no display yet
  float x, y;
  EXPECT_FALSE(getCursorPosition(x, y));
  // QGuiApplication keeps referring to argc and argv, so they are declared before it and outlive
  // it.
  int argc = 1;
  char name[] = "system_facts_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  MonitorRect whole, work;
  ASSERT_TRUE(getMonitorRect(-1, whole, false));
  // The top left corner belongs to the monitor because left and top are inclusive.
  ASSERT_TRUE(getMonitorWorkAreaAt(whole.left, whole.top, work));
  EXPECT_FALSE(getMonitorWorkAreaAt(whole.right + 100000, whole.top, work));
  EXPECT_FALSE(getMonitorRect(99, r, false));
  EXPECT_TRUE(getCursorPosition(x, y));
}

TEST(SystemFacts, OsFactsStandInForTheWindowsVersion) {
  EXPECT_GE(getOsVersion(), 3.0);
  EXPECT_FALSE(getOsDescription().empty());
}
