#pragma once
// The engine's one thread-start routine. Every engine thread starts here and is joined by
// its owner on stop (joinEngineThread).
//
// An owner whose thread runs leaves a stop routine with stopAtUnload while it runs, and takes
// it back with forgetAtUnload when it stops. At process exit and library unload every routine
// left is called, so no engine thread runs while the library's statics are destroyed or its
// code is unmapped (a program may end with decks loaded and the loading thread busy).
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

// stop(owner) must stop and join the owner's threads; it is called at most once, from the
// exiting or unloading thread, unless forgotten first. Registering an owner again replaces it.
void stopAtUnload(void* owner, void (*stop)(void* owner));
void forgetAtUnload(void* owner);
// Calls every stop routine left (what exit and unload do); for tests.
void stopEngineThreads();

}  // namespace deckcore
