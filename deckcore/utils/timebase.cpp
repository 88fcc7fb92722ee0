/*
 * Gives the engine the platform's monotonic time in milliseconds, unchanged.
 */
#include "deckcore/timebase.h"

#include "platform/system/monotonic_clock.h"

DECKCORE_API double timeGetExactTime() { return tnv::platform::monotonicMs(); }
