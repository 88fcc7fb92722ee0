// The main program's frames as a bench sees them: a QApplication for the windows (offscreen
// unless the environment names a platform), the gaps between main-loop frames while some work
// runs, and the idle loop's gaps to hold them against.
#pragma once

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

#include "shell/exact_time.h"
#include "shell/main_loop.h"

namespace turnova::bench {

using Clock = std::chrono::steady_clock;
inline double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline void app() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// The main loop's frames as they run: a zero timer fires at every pass of the window messages,
// and every frame passes them once after its jobs, so each frame's start is seen once.
class FrameWatch {
 public:
  FrameWatch() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (frameTimer.lastFullEventTime != last_) frames_.push_back(last_ = frameTimer.lastFullEventTime);
    });
  }
  void start() {
    frames_.clear();
    last_ = frameTimer.lastFullEventTime;
    begin_ = exactTimeMs();
    timer_.start();
  }
  // The gaps from the start to the first frame, between frames, and from the last to now (ms).
  std::vector<double> stop() {
    timer_.stop();
    std::vector<double> gaps;
    double previous = begin_;
    for (double f : frames_) {
      gaps.push_back(f - previous);
      previous = f;
    }
    gaps.push_back(exactTimeMs() - previous);
    return gaps;
  }

 private:
  QTimer timer_;
  std::vector<double> frames_;
  double last_ = 0, begin_ = 0;
};

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The idle main loop's gaps over 200 frames, as the program's loop runs them.
inline std::vector<double> idleGaps() {
  FrameWatch watch;
  watch.start();
  for (int i = 0; i < 200; ++i) ProgEvents(true);
  auto gaps = watch.stop();
  gaps.erase(gaps.begin());  // the first frame waits for the grid, not for work
  return gaps;
}

}  // namespace turnova::bench
