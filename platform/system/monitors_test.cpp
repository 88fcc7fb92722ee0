/*
 * Runs the monitor queries first without and then with a Qt GUI application; the order matters,
 * since the first test needs a process where none exists yet.
 */
#include "platform/system/monitors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

using namespace tnv::platform;

TEST(Monitors, FalseWithoutADisplay) {
  ScreenRect r{1, 2, 3, 4};
  EXPECT_FALSE(monitorRect(0, false, r));
  // A failed query leaves the caller's rectangle as it was.
  EXPECT_EQ(r.left, 1);
  int x = 7, y = 7;
  EXPECT_FALSE(cursorPosition(x, y));
}

TEST(Monitors, ScreensOfTheRunningApplication) {
  int argc = 1;
  char name[] = "monitors_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);  // offscreen: one screen
  ScreenRect primary, first, work;
  ASSERT_TRUE(monitorRect(-1, false, primary));
  ASSERT_TRUE(monitorRect(0, false, first));
  EXPECT_EQ(primary.right - primary.left, first.right - first.left);
  EXPECT_GT(first.bottom, first.top);
  EXPECT_TRUE(monitorRect(0, true, work));
  EXPECT_GE(work.left, first.left);
  EXPECT_LE(work.right, first.right);
  // The count itself is the first index out of range: with one screen, monitor 1 fails.
  EXPECT_FALSE(monitorRect(static_cast<int>(QGuiApplication::screens().size()), false, first));
  int x, y;
  EXPECT_TRUE(cursorPosition(x, y));
}
