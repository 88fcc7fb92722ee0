/*
 * Runs frames until a quit request is seen. The start time t0, read once per frame, fixes the
 * event deadline, the sleep and the measured rate, so work done in a step shortens the sleep. The
 * taskbar is called only when the progress value has changed.
 */
#include "frontend/frame_loop.h"

#include "devices/skin_interface.h"

namespace deckcore {

FrameLoop::FrameLoop(SkinInterface& surface, Steps steps, TaskbarProgress& taskbar)
    : surface_(surface), steps_(std::move(steps)), taskbar_(taskbar) {}

bool FrameLoop::runFrame() {
  const double t0 = steps_.now();
  bool running = true;
  steps_.pumpEvents(t0 + kEventsBudgetMs);
  if (surface_.quitRequested) {
    surface_.quitRequested = false;
    running = false;
    steps_.log("After PostQuitMessage");
  }
  steps_.tick();
  if (surface_.windowChanged) steps_.createMissingWindows();
  updateTaskbarProgress();
  steps_.swapSkin();
  steps_.draw();
  const double period = 1000.0 / surface_.targetFrameRate;
  double s = period - (steps_.now() - t0) - 0.5;
  if (s < 1) s = 1;
  lastSleep_ = s;
  steps_.sleep(s);
  const double dt = steps_.now() - t0;
  // 50 / dt is 0.05 * (1000 / dt): a 40 ms frame adds 1.25 to 95 % of the old rate.
  if (dt > 0) surface_.measuredFrameRate = 50.0 / dt + 0.95 * surface_.measuredFrameRate;
  return running;
}

void FrameLoop::run() {
  while (runFrame()) {
  }
}

void FrameLoop::updateTaskbarProgress() {
  const double v = steps_.backgroundProgress();
  if (v == lastProgress_) return;
  // The last value was an end value, shown as no progress, so the button returns to normal first.
  if (lastProgress_ == 0 || lastProgress_ == 1) taskbar_.setNormal();
  if (v == 0 || v == 1)
    taskbar_.setNoProgress();
  else
    taskbar_.setValue(static_cast<int>(v * 1000), 1000);
  lastProgress_ = v;
}

}  // namespace deckcore
