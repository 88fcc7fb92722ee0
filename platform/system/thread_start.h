#pragma once
// Thread start with the platform's priority words: -15 idle, -1 below normal, 0 normal, 1
// above normal, 2 highest. Above-normal priorities ask for SCHED_FIFO and fall back to the normal
// scheduler with a lower nice value, and then to plain best effort, when not permitted.
// Relied on by the engine's thread-start helper.

#include <cstdint>

namespace tnv::platform {

struct ThreadRecord;

// Priority word of a thread that runs only when nothing else wants the processor.
constexpr int kIdlePriority = -15;
using ThreadHandle = ThreadRecord*;
using ThreadRoutine = void (*)(void* parameter);

// Starts routine(parameter) on a new thread. When handleSlot is given, the handle is stored
// there before the routine's first instruction runs. Returns null (and stores null) when the
// thread cannot be created.
ThreadHandle startPlatformThread(ThreadRoutine routine, void* parameter, int priority,
                                 ThreadHandle* handleSlot);

// Waits for the thread to end and releases its handle. Returns false (and keeps the handle)
// when timeoutMs >= 0 elapses first.
bool joinThread(ThreadHandle handle, double timeoutMs = -1.0);

// Releases a handle without waiting: the thread runs on and frees its record when it ends.
void detachThread(ThreadHandle handle);

// True when called on the thread the handle names.
bool isCurrentThread(ThreadHandle handle);

// Changes a running thread's priority (same words and fall-backs as at start). Returns false
// when the handle is null or the thread has ended.
bool setThreadPriority(ThreadHandle handle, int priority);

// The priority the thread actually received (after fall-backs), as a platform priority word.
int effectivePriority(ThreadHandle handle);

}  // namespace tnv::platform
