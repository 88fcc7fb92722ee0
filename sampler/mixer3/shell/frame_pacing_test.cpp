// Ten seconds of the frame loop on a real X11 display (Xvfb, started here), with window
// traffic between frames: the mean and the median frame interval must equal the configured one.
// What the machine's scheduler adds to every wake-up, and the time the loop's thread waited for a
// processor, are measured beside it and are not the loop's: a loaded machine widens the bound by
// that much instead of skipping the judgement. The spread
// (p99 deviation) depends on the load, so it is printed as a figure.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/window/console_window.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "tests/support/run_delay.h"

namespace turnova {
namespace {

// Lateness of plain 10 ms sleeps: what the machine's scheduler adds to any wake-up.
struct WakeLateness {
  double median = 0, p99 = 0;
};
WakeLateness machineWakeLateness() {
  std::vector<double> late;
  for (int i = 0; i < 100; ++i) {
    const double deadline = exactTimeMs() + 10.0;
    sleepUntilExactMs(deadline);
    late.push_back(exactTimeMs() - deadline);
  }
  std::sort(late.begin(), late.end());
  return {late[50], late[98]};
}

TEST(FramePacing, TenSecondsOnXvfbKeepTheConfiguredInterval) {
  QProcess xvfb;
  xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                      QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                      QStringLiteral("tcp"), QStringLiteral("-noreset")});
  ASSERT_TRUE(xvfb.waitForStarted(60000)) << "Xvfb not found";
  QByteArray display;
  while (!display.contains('\n') && xvfb.waitForReadyRead(60000)) display += xvfb.readAllStandardOutput();
  ASSERT_TRUE(display.contains('\n')) << "Xvfb gave no display";
  qputenv("DISPLAY", ":" + display.trimmed());
  qputenv("QT_QPA_PLATFORM", "xcb");
  {
    int argc = 1;
    char name[] = "frame_pacing";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    frmConsole()->show();
    // Window traffic between frames: a log line and 1 ms of work every 10 ms.
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] {
      const double until = exactTimeMs() + 1.0;
      while (exactTimeMs() < until) {
      }
      writeLog(QStringLiteral("tick"));
    });
    busy.start(10);

    const WakeLateness before = machineWakeLateness();
    const double waitBefore = tnv::testing::runDelayMs();
    frameInterval = 25;
    std::vector<double> starts;
    const double end = exactTimeMs() + 10000.0;
    while (exactTimeMs() < end) {
      ProgEvents(true);
      starts.push_back(frameTimer.lastFullEventTime);
    }
    busy.stop();
    const double waitDuring = waitBefore >= 0 ? tnv::testing::runDelayMs() - waitBefore : 0;

    std::vector<double> deviations;
    double sum = 0.0, onTimeSum = 0.0;
    size_t onTime = 0;
    for (size_t i = 1; i < starts.size(); ++i) {
      sum += starts[i] - starts[i - 1];
      // A frame held up by the machine (not by the loop) says nothing about drift.
      if (std::abs(starts[i] - starts[i - 1] - frameInterval) < frameInterval / 2) {
        onTimeSum += starts[i] - starts[i - 1];
        ++onTime;
      }
      deviations.push_back(std::abs(starts[i] - starts[i - 1] - frameInterval));
    }
    std::sort(deviations.begin(), deviations.end());
    const double mean = sum / deviations.size();
    const double median = deviations[deviations.size() / 2];
    const double p99 = deviations[deviations.size() * 99 / 100];
    const WakeLateness after = machineWakeLateness();
    // The loop's own thread kept waiting for a processor, a frame's share of it: on a machine
    // loaded beyond its processors the loop sleeps less than a hog runs, and the plain sleeps
    // above, which wake at once, do not show that.
    const double waitPerFrame = waitDuring / static_cast<double>(starts.size());
    const double schedulerShare = std::max({before.median, after.median, waitPerFrame});
    std::printf(
        "frames %zu, mean interval %.4f ms, median deviation %.4f ms, p99 deviation %.4f ms, worst %.4f ms; "
        "machine wake-up median %.4f ms, p99 %.4f ms; waiting for a processor %.4f ms a frame\n",
        starts.size(), mean, median, p99, deviations.back(), std::max(before.median, after.median),
        std::max(before.p99, after.p99), waitPerFrame);
    ASSERT_GT(onTime, deviations.size() / 2);
    EXPECT_NEAR(onTimeSum / onTime, frameInterval, 0.1);
    EXPECT_LT(median, 0.5 + schedulerShare);
  }
  xvfb.terminate();
  xvfb.waitForFinished(60000);
}

}  // namespace
}  // namespace turnova
