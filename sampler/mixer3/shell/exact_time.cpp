/*
 * Reads the time and sleeps on the installed clock, or on the platform's monotonic clock when none
 * is installed. accurateSleepMs builds on the other two functions, so a simulated clock governs it
 * as well.
 */
#include "shell/exact_time.h"

#include <sys/prctl.h>

#include <algorithm>

#include "platform/system/monotonic_clock.h"

namespace turnova {
namespace {

ExactClock* installedClock = nullptr;

}  // namespace

double SimulatedExactClock::nowMs() {
  // The reading is taken before the step: a start of 0 with a step of 5 reads 0, 5, 10.
  const double t = now_;
  now_ += step_;
  return t;
}

// A deadline already past leaves the time alone, so a sleep never turns the clock back.
void SimulatedExactClock::sleepUntilMs(double deadlineMs) { now_ = std::max(now_, deadlineMs); }

void setExactClock(ExactClock* clock) { installedClock = clock; }

double exactTimeMs() {
  return installedClock ? installedClock->nowMs() : tnv::platform::monotonicMs();
}

void sleepUntilExactMs(double deadlineMs) {
  if (installedClock) {
    installedClock->sleepUntilMs(deadlineMs);
    return;
  }
  // The kernel may otherwise defer the wake-up by its default 50 us slack.
  static const bool tightSlack = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)tightSlack;
  tnv::platform::sleepUntilMs(deadlineMs);
}

void accurateSleepMs(double ms) {
  if (ms > 0) sleepUntilExactMs(exactTimeMs() + ms);
}

}  // namespace turnova
