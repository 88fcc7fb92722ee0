#include "shell/exact_time.h"

#include <sys/prctl.h>

#include "platform/system/monotonic_clock.h"

namespace turnova {

double exactTimeMs() { return tnv::platform::monotonicMs(); }

void sleepUntilExactMs(double deadlineMs) {
  // The kernel may otherwise defer the wake-up by its default 50 us slack.
  static const bool tightSlack = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)tightSlack;
  tnv::platform::sleepUntilMs(deadlineMs);
}

void accurateSleepMs(double ms) {
  if (ms > 0) sleepUntilExactMs(exactTimeMs() + ms);
}

}  // namespace turnova
