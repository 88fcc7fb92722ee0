#include "shell/exact_time.h"

#include <sys/prctl.h>

#include "deckcore/timebase.h"
#include "platform/system/monotonic_clock.h"
#include "shell/deckcore_binding.h"

TNV_DECKCORE_IMPORT(timeGetExactTime)

namespace turnova {

double exactTimeMs() { return dc::timeGetExactTime(); }

// The engine clock is the platform's monotonic clock, so its deadlines are the platform's.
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
