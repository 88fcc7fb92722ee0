#pragma once
// Time base and machine-fact exports.
#include "deckcore/export.h"

// Milliseconds since the first call in the process, on the monotonic clock; the one clock
// of the engine and the main program.
DECKCORE_API double timeGetExactTime();

// Total physical memory in megabytes.
DECKCORE_API int getRAMinMB();

// Remaining battery charge as a fraction 0..1; 1 on a machine without a battery.
DECKCORE_API float getBatteryStatus();
