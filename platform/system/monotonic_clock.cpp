#include "platform/system/monotonic_clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace tnv::platform {
namespace {

bool readClock(timespec& ts) { return clock_gettime(CLOCK_MONOTONIC, &ts) == 0; }

double toMs(const timespec& ts) {
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
}

// Taken once, under the guarantee of a function-local static, so two threads making
// their first call at the same moment share one start.
double clockStartMs() {
  static const double start = [] {
    timespec ts{};
    return readClock(ts) ? toMs(ts) : 0.0;
  }();
  return start;
}

}  // namespace

double monotonicMs() {
  const double start = clockStartMs();
  timespec ts{};
  if (!readClock(ts)) return 0.0;
  return toMs(ts) - start;
}

double monotonicRawMs() {
  timespec ts{};
  return readClock(ts) ? toMs(ts) : 0.0;
}

void sleepUntilMs(double deadlineMs) {
  const double absMs = deadlineMs + clockStartMs();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(std::floor(absMs / 1000.0));
  ts.tv_nsec = static_cast<long>((absMs - static_cast<double>(ts.tv_sec) * 1000.0) * 1.0e6);
  if (ts.tv_nsec >= 1000000000L) { ts.tv_sec += 1; ts.tv_nsec -= 1000000000L; }
  if (ts.tv_nsec < 0) ts.tv_nsec = 0;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace tnv::platform
