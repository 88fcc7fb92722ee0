/*
 * Runs a routine on a new pthread whose heap record serves as the caller's handle. The new thread
 * first waits until the starter has filled the handle slot, then sets its own priority, runs the
 * routine and marks the record finished. The record's mutex guards the released, finished and
 * detached flags, and the condition variable announces changes to the first two. A handle ends in
 * exactly one join that returns true or one detach, and must not be used after that.
 */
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

// Freed by joinThread, or after a detach by whichever comes second: the detach or the end of the
// routine.
struct ThreadRecord {
  pthread_t thread{};
  ThreadRoutine routine = nullptr;
  void* parameter = nullptr;
  int requestedPriority = 0;
  // The priority word that was granted, not the one asked for; atomic because effectivePriority
  // reads it without the mutex.
  std::atomic<int> effective{0};
  std::atomic<pid_t> tid{0};  // kernel thread id, for per-thread nice values

  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;  // the slot's value is in place; the routine may run
  bool finished = false;
  bool detached = false;
};

namespace {

// Real-time scheduling for the highest word when permitted, else a per-thread nice value
// (setpriority on the kernel thread id); a refused request leaves the thread at normal.
// The idle word (-15 and below) asks for SCHED_IDLE, which needs no privilege.
int applyPriority(pthread_t thread, pid_t tid, int priority) {
  // If SCHED_IDLE is refused, the request goes on as -1 and so ends up with nice 5.
  if (priority <= kIdlePriority) {
    sched_param sp{};
    if (pthread_setschedparam(thread, SCHED_IDLE, &sp) == 0) return kIdlePriority;
    priority = -1;
  }
  if (priority >= 2) {
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    if (pthread_setschedparam(thread, SCHED_FIFO, &sp) == 0) return 2;
  } else {
    sched_param sp{};
    pthread_setschedparam(thread, SCHED_OTHER, &sp);  // leave real time when lowered
  }
  // A priority of 2 gets here only when SCHED_FIFO was refused. It then tries nice -10 and reports
  // 1, or 0 if that is refused too; a priority of 1 tries -5 and reports 1 or 0.
  const int nice = priority >= 2 ? -10 : priority == 1 ? -5 : priority < 0 ? 5 : 0;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return priority >= 2 ? 1 : priority;
  return 0;
}

// Setting finished and reading detached under one lock means that this function and detachThread
// cannot both free the record, nor both leave it.
void finish(ThreadRecord* rec) {
  bool freeIt = false;
  {
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->finished = true;
    freeIt = rec->detached;
  }
  rec->cv.notify_all();
  if (freeIt) {
    // Nobody will join this thread any more, so it gives up its own pthread resources before the
    // record goes.
    pthread_detach(rec->thread);
    delete rec;
  }
}

void* threadEntry(void* arg) {
  auto* rec = static_cast<ThreadRecord*>(arg);
  {
    // Waiting here also ensures that rec->thread, written by pthread_create in the starter, is in
    // place before the routine can use the handle.
    std::unique_lock<std::mutex> lock(rec->mutex);
    rec->cv.wait(lock, [rec] { return rec->released; });
  }
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  rec->tid.store(tid, std::memory_order_relaxed);
  rec->effective.store(applyPriority(pthread_self(), tid, rec->requestedPriority), std::memory_order_relaxed);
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

// A negative timeout skips the timed wait and blocks in pthread_join. A null handle counts as
// already ended.
bool joinThread(ThreadHandle handle, double timeoutMs) {
  if (!handle) return true;
  if (timeoutMs >= 0) {
    std::unique_lock<std::mutex> lock(handle->mutex);
    const bool done = handle->cv.wait_for(lock, std::chrono::duration<double, std::milli>(timeoutMs),
                                          [handle] { return handle->finished; });
    if (!done) return false;
  }
  // The finished flag is set slightly before the thread really exits and it still touches the
  // record after that, so the record may go only once pthread_join returns.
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
    // If the routine has already finished, finish() saw detached as false and left the record, so
    // it is freed here.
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

bool setThreadPriority(ThreadHandle handle, int priority) {
  if (!handle) return false;
  // Held across the whole change: finish() needs this mutex, so the thread cannot end while its
  // ids are in use.
  std::lock_guard<std::mutex> lock(handle->mutex);
  const pid_t tid = handle->tid.load(std::memory_order_relaxed);
  // The tid is still 0 until the new thread has stored it, so a call in that short span also
  // returns false.
  if (handle->finished || tid == 0) return false;
  handle->effective.store(applyPriority(handle->thread, tid, priority), std::memory_order_relaxed);
  return true;
}

int effectivePriority(ThreadHandle handle) {
  return handle ? handle->effective.load(std::memory_order_relaxed) : 0;
}

}  // namespace tnv::platform
