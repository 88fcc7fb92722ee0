#include "utils/thread_start.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace deckcore {
namespace {

struct Owners {
  std::mutex lock;
  std::vector<std::pair<void*, void (*)(void*)>> list;
  bool exitHooked = false;
};

// Never destroyed: the exit routine may run after other statics are gone.
Owners& owners() {
  static Owners* o = new Owners;
  return *o;
}

}  // namespace

ThreadHandle startThread(void (*routine)(void*), void* parameter, int priority,
                         ThreadHandle* handleSlot) {
  return tnv::platform::startPlatformThread(routine, parameter, priority, handleSlot);
}

bool joinEngineThread(ThreadHandle handle, double timeoutMs) {
  return tnv::platform::joinThread(handle, timeoutMs);
}

void stopAtUnload(void* owner, void (*stop)(void*)) {
  Owners& o = owners();
  std::lock_guard<std::mutex> guard(o.lock);
  for (auto& entry : o.list)
    if (entry.first == owner) {
      entry.second = stop;
      return;
    }
  o.list.emplace_back(owner, stop);
  // Registered from inside the library, the routine also runs when the library is unloaded.
  // It is registered again for every new owner: exit routines run in reverse order, so the
  // stop then comes before the statics the owner made before registering are destroyed (a
  // routine registered only for the first owner would run after them). Later runs find the
  // list empty.
  o.exitHooked = std::atexit(stopEngineThreads) == 0 || o.exitHooked;
}

void forgetAtUnload(void* owner) {
  Owners& o = owners();
  std::lock_guard<std::mutex> guard(o.lock);
  o.list.erase(std::remove_if(o.list.begin(), o.list.end(), [&](const auto& e) { return e.first == owner; }),
               o.list.end());
}

void stopEngineThreads() {
  Owners& o = owners();
  for (;;) {
    std::pair<void*, void (*)(void*)> entry;
    {
      std::lock_guard<std::mutex> guard(o.lock);
      if (o.list.empty()) return;
      entry = o.list.back();
      o.list.pop_back();
    }
    entry.second(entry.first);  // outside the lock: stopping forgets the owner itself
  }
}

}  // namespace deckcore
