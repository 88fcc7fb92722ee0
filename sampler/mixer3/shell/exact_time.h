#pragma once
// The one clock of both deliverables (milliseconds on the monotonic clock, the clock the
// engine's timeGetExactTime reads through the shared platform layer) and the precise sleep
// on it. Read here without the engine, so a start that ends early never loads it; the sleep
// is local until the engine's precise sleep is bound.

namespace turnova {

double exactTimeMs();
// Returns at the absolute time given on exactTimeMs()'s clock, never before it.
void sleepUntilExactMs(double deadlineMs);
// Sleeps the given milliseconds precisely.
void accurateSleepMs(double ms);

}  // namespace turnova
