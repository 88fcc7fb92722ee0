#pragma once
// The wake-up the raw device layer sends when input waits: the main program's registered
// function called with the connection's notify target. Safe from any thread.
#include "deckcore/controller_io.h"

namespace deckcore {

// Calls the registered function with target; nothing when either is null.
void deliverWake(void* target);
// One line on the engine's error stream (device gone, priority refused).
void logDeviceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace deckcore
