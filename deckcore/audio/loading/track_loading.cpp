#include "audio/loading/track_loading.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "deckcore/track_loading.h"

#include "platform/system/monotonic_clock.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

std::atomic<bool> stopRequest{false};

// The thread's clock: the engine clock unless a test installs simulated time.
std::atomic<double (*)()> clockNow{&tnv::platform::monotonicMs};
std::atomic<void (*)(double)> clockSleepUntil{&tnv::platform::sleepUntilMs};
double nowMs() { return clockNow.load(std::memory_order_relaxed)(); }

// A wake request ends the thread's wait before its deadline (a deck was just given a track).
std::atomic<bool> wakeRequest{false};
std::mutex wakeLock;
std::condition_variable wakeSignal;

// On the engine clock the wait also ends at once on a wake or stop request; simulated time
// sleeps its own way, and a request is seen at the end of the slice.
void sleepUntil(double deadlineMs) {
  auto* sleep = clockSleepUntil.load(std::memory_order_relaxed);
  if (sleep != &tnv::platform::sleepUntilMs) return sleep(deadlineMs);
  const double ms = deadlineMs - nowMs();
  if (ms <= 0.0) return;
  std::unique_lock<std::mutex> lock(wakeLock);
  wakeSignal.wait_for(lock, std::chrono::duration<double, std::milli>(ms),
                      [] { return wakeRequest.load() || stopRequest.load(); });
}

std::mutex registryLock;
// Never destroyed: the loading thread may still copy it while a process ends.
std::vector<LoadingClient*>& registry() {
  static auto* players = new std::vector<LoadingClient*>;
  return *players;
}
// Held by the loading thread from copying the registry until its cycle over the copy ends, so
// that a player that left the registry and then waited for this lock is in no copy any more.
std::mutex cycleLock;

std::atomic<bool> loadingOption{true};
std::atomic<bool> fastLoadingOption{false};
std::atomic<double> dutyShare{0.5};

// Start and stop are serialised; the handle is only touched under this lock.
std::mutex controlLock;
ThreadHandle loadingThread = nullptr;
// Read without a lock: the audio thread asks whether the thread runs (it never waits for a
// start or stop in progress).
std::atomic<bool> loadingRuns{false};

constexpr double kLongestWaitMs = 150.0;
constexpr double kWaitSliceMs = 25.0;  // how often a waiting thread looks at the stop request

// One cycle: passes of load steps over all players until a few ms are spent. Returns the
// time to wait before the next cycle in ms, or 0 to go on at once.
double loadingCycle(const std::vector<LoadingClient*>& players) {
  const double t0 = nowMs();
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
    if (active == 0 || nowMs() - t0 > (urgent ? 6.0 : 3.0)) break;
  }
  if (active > 0 && fast) return 0.0;
  const double share = dutyShare.load(std::memory_order_relaxed);
  double w = active > 0 ? (nowMs() - t0) * (1.0 - share) / share : kLongestWaitMs;
  if (urgent) w *= 0.4;
  return std::clamp(w, 1.0, kLongestWaitMs);
}

void loadingThreadBody(void*) {
  double deadline = -1.0;
  while (!stopRequest.load(std::memory_order_acquire)) {
    const double started = nowMs();
    double w;
    {
      std::lock_guard<std::mutex> cycle(cycleLock);
      w = loadingCycle(registeredPlayers());
    }
    if (w <= 0.0) continue;
    // Absolute deadlines: the next cycle is due a cycle and a wait after this one was due, so a
    // late wake-up shortens the next wait instead of shifting every later cycle.
    const double now = nowMs();
    deadline = (deadline < 0.0 ? started : deadline) + (now - started) + w;
    if (deadline < now || deadline > now + 100.0) deadline = now + w;
    while (!stopRequest.load(std::memory_order_acquire) && !wakeRequest.exchange(false)) {
      const double t = nowMs();
      if (t >= deadline) break;
      sleepUntil(std::min(deadline, t + kWaitSliceMs));
    }
  }
}

}  // namespace

void registerPlayer(LoadingClient* player) {
  std::lock_guard<std::mutex> guard(registryLock);
  registry().push_back(player);
}

void unregisterPlayer(LoadingClient* player) {
  {
    std::lock_guard<std::mutex> guard(registryLock);
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), player), r.end());
  }
  // A cycle that copied the registry before the removal ends before the player may go.
  std::lock_guard<std::mutex> cycle(cycleLock);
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

void setLoadingClock(double (*now)(), void (*sleep)(double)) {
  const bool engine = !now || !sleep;
  clockNow.store(engine ? &tnv::platform::monotonicMs : now, std::memory_order_relaxed);
  clockSleepUntil.store(engine ? &tnv::platform::sleepUntilMs : sleep, std::memory_order_relaxed);
}

void wakeTrackLoading() {
  {
    std::lock_guard<std::mutex> lock(wakeLock);
    wakeRequest.store(true);
  }
  wakeSignal.notify_all();
}

bool trackLoadingRuns() { return loadingRuns.load(std::memory_order_relaxed); }

int startTrackLoading() {
  std::lock_guard<std::mutex> guard(controlLock);
  if (loadingThread) return 0;
  stopRequest.store(false, std::memory_order_release);
  registry();
  startThread(loadingThreadBody, nullptr, kAboveNormal, &loadingThread);
  if (!loadingThread) return 0;
  loadingRuns.store(true, std::memory_order_relaxed);
  stopAtUnload(&loadingThread, [](void*) { stopTrackLoading(); });
  return 1;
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
  {
    std::lock_guard<std::mutex> lock(wakeLock);
    stopRequest.store(true, std::memory_order_release);
  }
  wakeSignal.notify_all();
  // Always joined: a thread left running could still be inside a player being destroyed.
  joinEngineThread(loadingThread);
  loadingThread = nullptr;
  loadingRuns.store(false, std::memory_order_relaxed);
  stopRequest.store(false, std::memory_order_release);
  forgetAtUnload(&loadingThread);
  return 1;
}

}  // namespace deckcore
