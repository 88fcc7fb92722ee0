#include "audio/loading/track_loading.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "deckcore/track_loading.h"

#include "platform/system/monotonic_clock.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

using tnv::platform::monotonicMs;
using tnv::platform::sleepUntilMs;

std::mutex registryLock;
std::vector<LoadingClient*>& registry() {
  static std::vector<LoadingClient*> players;
  return players;
}

std::atomic<bool> loadingOption{true};
std::atomic<bool> fastLoadingOption{false};
std::atomic<double> dutyShare{0.5};
std::atomic<bool> stopRequest{false};

// Start and stop are serialised; the handle is only touched under this lock.
std::mutex controlLock;
ThreadHandle loadingThread = nullptr;

constexpr double kLongestWaitMs = 150.0;
constexpr double kWaitSliceMs = 25.0;  // how often a waiting thread looks at the stop request

// One cycle: passes of load steps over all players until a few ms are spent. Returns the
// time to wait before the next cycle in ms, or 0 to go on at once.
double loadingCycle(const std::vector<LoadingClient*>& players) {
  const double t0 = monotonicMs();
  const size_t n = players.size();
  const bool fast = fastLoadingOption.load(std::memory_order_relaxed);
  std::vector<double> hi(n), lo(n);
  std::vector<char> done(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const double speed = players[i]->loadingSpeed();
    hi[i] = std::min(speed * 1.8, 5.0);
    lo[i] = std::max(speed * 1.2, 1.2);
    if (hi[i] < lo[i] * 1.2) hi[i] = lo[i] * 1.2;
  }
  int level = 0;
  int active = 0;
  bool urgent = false;
  for (int passes = 0; passes < 200 && !stopRequest.load(std::memory_order_relaxed); ++passes) {
    active = 0;
    urgent = false;
    for (size_t j = 0; j < n; ++j) {
      if (done[j]) continue;
      const int c = players[j]->loadStep(level);
      level = std::max(level, c);
      if (c < 1) continue;
      active += 1;
      if (fast) continue;
      const double ratio = players[j]->loadingRatio();
      // A streaming player far enough ahead rests until the next cycle.
      if (ratio > hi[j] && players[j]->isStreaming() && c <= 2) done[j] = 1;
      if ((c > 1 && ratio < lo[j]) || c > 2) urgent = true;
    }
    if (active == 0 || monotonicMs() - t0 > (urgent ? 6.0 : 3.0)) break;
  }
  if (active > 0 && fast) return 0.0;
  const double share = dutyShare.load(std::memory_order_relaxed);
  double w = active > 0 ? (monotonicMs() - t0) * (1.0 - share) / share : kLongestWaitMs;
  if (urgent) w *= 0.4;
  return std::clamp(w, 1.0, kLongestWaitMs);
}

void loadingThreadBody(void*) {
  double deadline = -1.0;
  while (!stopRequest.load(std::memory_order_acquire)) {
    const double w = loadingCycle(registeredPlayers());
    if (w <= 0.0) continue;
    // Absolute deadlines: the cycle's own time does not add to the wait.
    const double now = monotonicMs();
    deadline = deadline < 0.0 ? now + w : deadline + w;
    if (deadline < now || deadline > now + 100.0) deadline = now + w;
    while (!stopRequest.load(std::memory_order_acquire)) {
      const double t = monotonicMs();
      if (t >= deadline) break;
      sleepUntilMs(std::min(deadline, t + kWaitSliceMs));
    }
  }
}

}  // namespace

void registerPlayer(LoadingClient* player) {
  std::lock_guard<std::mutex> guard(registryLock);
  registry().push_back(player);
}

void unregisterPlayer(LoadingClient* player) {
  std::lock_guard<std::mutex> guard(registryLock);
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), player), r.end());
}

std::vector<LoadingClient*> registeredPlayers() {
  std::lock_guard<std::mutex> guard(registryLock);
  return registry();
}

bool trackLoadingOption() { return loadingOption.load(std::memory_order_relaxed); }
void setTrackLoadingOption(bool on) { loadingOption.store(on, std::memory_order_relaxed); }
bool fastLoading() { return fastLoadingOption.load(std::memory_order_relaxed); }
void setFastLoading(bool on) { fastLoadingOption.store(on, std::memory_order_relaxed); }
double loadingDutyShare() { return dutyShare.load(std::memory_order_relaxed); }
void setLoadingDutyShare(double share) {
  if (share == share) dutyShare.store(std::clamp(share, 0.1, 0.75), std::memory_order_relaxed);
}

bool trackLoadingRuns() {
  std::lock_guard<std::mutex> guard(controlLock);
  return loadingThread != nullptr;
}

int startTrackLoading() {
  std::lock_guard<std::mutex> guard(controlLock);
  if (loadingThread) return 0;
  stopRequest.store(false, std::memory_order_release);
  startThread(loadingThreadBody, nullptr, kAboveNormal, &loadingThread);
  return loadingThread ? 1 : 0;
}

int setTrackLoadingPriority(int priority) {
  std::lock_guard<std::mutex> guard(controlLock);
  if (!loadingThread) return 0;
  return tnv::platform::setThreadPriority(loadingThread, priority) ? 1 : 0;
}

DECKCORE_API int trackLoading_SetPriority(int priority) {
  try {
    return setTrackLoadingPriority(priority);
  } catch (...) {
    return 0;
  }
}

int stopTrackLoading() {
  std::lock_guard<std::mutex> guard(controlLock);
  if (!loadingThread) return 0;
  stopRequest.store(true, std::memory_order_release);
  // Always joined: a thread left running could still be inside a player being destroyed.
  joinEngineThread(loadingThread);
  loadingThread = nullptr;
  stopRequest.store(false, std::memory_order_release);
  return 1;
}

}  // namespace deckcore
