#pragma once
// Test support for the raw device exports: wake-ups counted per notify target, and a wait
// for what another thread does.
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace deckcore::testing {

inline std::mutex wakeMutex;
inline std::map<void*, int> wakes;

inline void countWake(void* target) {
  std::lock_guard lock(wakeMutex);
  ++wakes[target];
}
inline int wakesOf(void* target) {
  std::lock_guard lock(wakeMutex);
  return wakes[target];
}
inline void clearWakes() {
  std::lock_guard lock(wakeMutex);
  wakes.clear();
}

template <typename Done>
bool waitFor(Done done) {  // the limit only bounds a hang
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

}  // namespace deckcore::testing
