#pragma once
// The one clock of both deliverables: milliseconds on CLOCK_MONOTONIC since the first
// call in the process. Safe from any thread, including audio callbacks (no lock, no allocation).
// Relied on by the engine's time base, the precise sleep and every absolute deadline.

namespace tnv::platform {

// Milliseconds since the first call in this process; 0.0 when the clock cannot be read.
double monotonicMs();

// Milliseconds of CLOCK_MONOTONIC itself (not rebased), for absolute deadlines shared with
// clock_nanosleep.
double monotonicRawMs();

// Sleeps until the absolute deadline given in monotonicMs() terms; returns early only when
// the deadline has passed. Never returns before the deadline.
void sleepUntilMs(double deadlineMs);

}  // namespace tnv::platform
