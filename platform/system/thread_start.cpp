#include "platform/system/thread_start.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/system/monotonic_clock.h"

namespace tnv::platform {

struct ThreadRecord {
  pthread_t thread{};
  ThreadRoutine routine = nullptr;
  void* parameter = nullptr;
  int requestedPriority = 0;
  std::atomic<int> effective{0};

  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;  // the slot's value is in place; the routine may run
  bool finished = false;
  bool detached = false;
};

namespace {

// Applies the priority from inside the thread, where a refused request harms nobody.
int applyPriority(int priority) {
  if (priority >= 2) {
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0) return 2;
  }
  // Per-thread nice value on Linux (setpriority on the thread id).
  const int nice = priority >= 2 ? -10 : priority == 1 ? -5 : priority < 0 ? 5 : 0;
  if (nice == 0) return 0;
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return priority >= 2 ? 1 : priority;
  return 0;
}

void finish(ThreadRecord* rec) {
  bool freeIt = false;
  {
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->finished = true;
    freeIt = rec->detached;
  }
  rec->cv.notify_all();
  if (freeIt) {
    pthread_detach(rec->thread);
    delete rec;
  }
}

void* threadEntry(void* arg) {
  auto* rec = static_cast<ThreadRecord*>(arg);
  {
    std::unique_lock<std::mutex> lock(rec->mutex);
    rec->cv.wait(lock, [rec] { return rec->released; });
  }
  rec->effective.store(applyPriority(rec->requestedPriority), std::memory_order_relaxed);
  rec->routine(rec->parameter);
  finish(rec);
  return nullptr;
}

}  // namespace

ThreadHandle startPlatformThread(ThreadRoutine routine, void* parameter, int priority,
                                 ThreadHandle* handleSlot) {
  auto* rec = new ThreadRecord;
  rec->routine = routine;
  rec->parameter = parameter;
  rec->requestedPriority = priority;
  if (pthread_create(&rec->thread, nullptr, threadEntry, rec) != 0) {
    delete rec;
    if (handleSlot) *handleSlot = nullptr;
    return nullptr;
  }
  // The thread waits on `released`, so the slot is filled before the routine runs.
  if (handleSlot) *handleSlot = rec;
  {
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->released = true;
  }
  rec->cv.notify_all();
  return rec;
}

bool joinThread(ThreadHandle handle, double timeoutMs) {
  if (!handle) return true;
  if (timeoutMs >= 0) {
    std::unique_lock<std::mutex> lock(handle->mutex);
    const bool done = handle->cv.wait_for(lock, std::chrono::duration<double, std::milli>(timeoutMs),
                                          [handle] { return handle->finished; });
    if (!done) return false;
  }
  pthread_join(handle->thread, nullptr);
  delete handle;
  return true;
}

void detachThread(ThreadHandle handle) {
  if (!handle) return;
  bool freeIt = false;
  {
    std::lock_guard<std::mutex> lock(handle->mutex);
    handle->detached = true;
    freeIt = handle->finished;
  }
  if (freeIt) {
    pthread_join(handle->thread, nullptr);
    delete handle;
  }
}

bool isCurrentThread(ThreadHandle handle) {
  return handle && pthread_equal(handle->thread, pthread_self());
}

int effectivePriority(ThreadHandle handle) {
  return handle ? handle->effective.load(std::memory_order_relaxed) : 0;
}

}  // namespace tnv::platform
