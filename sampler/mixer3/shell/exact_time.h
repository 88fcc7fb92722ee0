#pragma once
// The engine's clock (milliseconds on the monotonic clock, shared by both deliverables) and
// the precise sleep on it. The sleep is local until the engine's precise sleep is bound.

namespace turnova {

double exactTimeMs();
// Returns at the absolute time given on exactTimeMs()'s clock, never before it.
void sleepUntilExactMs(double deadlineMs);
// Sleeps the given milliseconds precisely.
void accurateSleepMs(double ms);

}  // namespace turnova
