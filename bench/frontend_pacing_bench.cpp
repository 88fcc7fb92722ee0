// The second front end's frame pacing with its default skin drawn offscreen: frames at target
// 30 with a synthetic 5 ms load, their interval (mean, p99) and the pacing sleep's lateness
// against a bare loop of sleepUntilMs over the same deadlines, then the processor time an idle
// frame costs. Usage: bench_frontend_pacing [seconds], 60 by default.
#include <QApplication>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "deckcore/midi_clock.h"
#include "frontend/frame_loop.h"
#include "frontend/frontend_windows.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "platform/system/monotonic_clock.h"
#include "skin/skin.h"
#include "tests/support/build_paths.h"

using namespace deckcore;

namespace {

// Runs the real frame loop with steps that also take measurements. The tick step stamps each
// frame's start and spins for the synthetic load, and the sleep step notes how late each pacing
// sleep woke. Afterwards a bare loop sleeps once for each recorded pacing sleep, and 300 frames
// without load are charged with the CPU time of the whole process, all threads included.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Sorts its own copy and picks index p * n, cut to a whole number: 150 values at 0.99 give index
// 148, the second largest. The clamp keeps p = 1 inside the vector.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

double mean(const std::vector<double>& v) { return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform plugin when it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  Turnova app;
  app.applicationFolder = TNV_BIN_PATH("/frontend");
  TurnovaSkinInterface surface(&app);
  auto skin = std::make_unique<Skin>(&surface);
  skin->load(TNV_BIN_PATH("/frontend/skins/orvane.xml"));
  app.skin = skin.get();
  Skin* current = skin.get();
  FrontEndWindows windows(current, surface, "Turnova", QIcon());
  windows.refreshMainWindow();

  // The tick step captures this by reference, so setting it to 0 later turns the load off without
  // rebuilding the loop.
  double loadMs = 5;
  std::vector<double> starts, lateness;
  NoTaskbarProgress taskbar;
  FrameLoop::Steps steps;
  steps.now = [] { return tnv::platform::monotonicMs(); };
  steps.sleep = [&](double ms) {
    // Fixed before the sleep starts, so the difference afterwards is pure oversleep; an early
    // wake-up would count as negative.
    const double deadline = tnv::platform::monotonicMs() + ms;
    accurateSleep(ms);
    lateness.push_back(tnv::platform::monotonicMs() - deadline);
  };
  steps.pumpEvents = [](double untilMs) {
    // untilMs is a point in time, not a duration. With 12.7 ms left the budget is 12, and a time
    // already past gives 0.
    const int budget = static_cast<int>(untilMs - tnv::platform::monotonicMs());
    QCoreApplication::processEvents(QEventLoop::AllEvents, budget > 0 ? budget : 0);
  };
  steps.tick = [&] {
    starts.push_back(tnv::platform::monotonicMs());
    const double until = tnv::platform::monotonicMs() + loadMs;
    while (tnv::platform::monotonicMs() < until) {
    }
  };
  steps.createMissingWindows = [&] { windows.createMissingWindows(); };
  steps.swapSkin = [] { return false; };
  steps.draw = [&] { windows.draw(); };
  steps.backgroundProgress = [] { return 0.0; };
  steps.log = [](const char*) {};
  FrameLoop loop(surface, steps, taskbar);
  const double end = tnv::platform::monotonicMs() + seconds * 1000;
  while (tnv::platform::monotonicMs() < end) loop.runFrame();
  // Taken before the idle frames run, because those add to starts as well. N starts give N - 1
  // intervals.
  std::vector<double> intervals;
  for (size_t i = 1; i < starts.size(); ++i) intervals.push_back(starts[i] - starts[i - 1]);

  // The same deadlines slept by a bare loop.
  std::vector<double> bare;
  for (size_t i = 0; i < lateness.size(); ++i) {
    // The pause left in a 30 fps frame after the load: 33.33 - 5 = 28.33 ms.
    const double deadline = tnv::platform::monotonicMs() + 1000.0 / 30 - loadMs;
    tnv::platform::sleepUntilMs(deadline);
    bare.push_back(tnv::platform::monotonicMs() - deadline);
  }

  // Idle frames: no load, the processor time each costs.
  loadMs = 0;
  const int idleFrames = 300;
  const double cpu0 = cpuMs(), wall0 = tnv::platform::monotonicMs();
  for (int i = 0; i < idleFrames; ++i) loop.runFrame();
  const double cpuPerFrame = (cpuMs() - cpu0) / idleFrames, wallPerFrame = (tnv::platform::monotonicMs() - wall0) / idleFrames;

  std::printf("frames %zu over %.0f s at target 30 with a %.0f ms load\n", starts.size(), seconds, 5.0);
  std::printf("frame interval: mean %.2f ms, p99 %.2f ms (goal 33.3 +- 2)\n", mean(intervals), percentile(intervals, 0.99));
  std::printf("pacing sleep lateness p99: %.3f ms; bare sleepUntilMs p99: %.3f ms\n", percentile(lateness, 0.99),
              percentile(bare, 0.99));
  std::printf("idle frame: %.3f ms processor time per %.2f ms frame (%.1f%%)\n", cpuPerFrame, wallPerFrame,
              100.0 * cpuPerFrame / wallPerFrame);
  return 0;
}
