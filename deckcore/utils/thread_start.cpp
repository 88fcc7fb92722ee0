#include "utils/thread_start.h"

namespace deckcore {

ThreadHandle startThread(void (*routine)(void*), void* parameter, int priority,
                         ThreadHandle* handleSlot) {
  return tnv::platform::startPlatformThread(routine, parameter, priority, handleSlot);
}

bool joinEngineThread(ThreadHandle handle, double timeoutMs) {
  return tnv::platform::joinThread(handle, timeoutMs);
}

}  // namespace deckcore
