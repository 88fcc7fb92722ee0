#pragma once
// The engine's one thread-start routine. Every engine thread starts here and is joined by
// its owner on stop (joinEngineThread).
#include "platform/system/thread_start.h"

namespace deckcore {

using ThreadHandle = tnv::platform::ThreadHandle;

// Thread priorities: -1 below normal, 0 normal, 1 above normal, 2 highest.
enum ThreadPriority : int { kBelowNormal = -1, kNormal = 0, kAboveNormal = 1, kHighest = 2 };

// Starts routine(parameter); the handle is in *handleSlot (when given) before the routine runs.
ThreadHandle startThread(void (*routine)(void*), void* parameter, int priority,
                         ThreadHandle* handleSlot);

// Waits for the thread to end (timeoutMs < 0: without limit) and releases the handle.
// Returns false, keeping the handle, when the time-out elapsed first.
bool joinEngineThread(ThreadHandle handle, double timeoutMs = -1.0);

}  // namespace deckcore
