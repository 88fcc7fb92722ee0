#pragma once
// Time base and machine-fact exports.
#include "deckcore/export.h"

// Milliseconds since the first call in the process, on the monotonic clock; the one clock
// of the engine and the main program.
DECKCORE_API double timeGetExactTime();
