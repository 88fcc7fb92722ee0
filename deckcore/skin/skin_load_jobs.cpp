// The load queue. Threads start with the first jobs and end when they find the queue empty; the
// waiters are woken by the last one instead of polling the count.
#include "skin/skin_load_jobs.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <vector>

#include "skin/skin.h"
#include "skin/skin_window.h"
#include "utils/system_facts.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

struct SkinLoadJob {
  int kind = kBuildWindow;
  std::string definition;
  std::string name;
  SkinWindow* window = nullptr;
  Picture* picture = nullptr;
  Skin* skin = nullptr;
  long order = 0;  // a window build's place in its skin's window list
  std::function<void()> work;
};

struct LoadQueue {
  std::mutex lock;
  std::condition_variable idle;
  std::deque<SkinLoadJob> jobs;
  int running = 0;
  int limit = 1;
  bool stopping = false;
  std::vector<ThreadHandle> threads;  // started and not yet joined
  std::string cacheFolder;
};

LoadQueue& queue() {
  static LoadQueue* q = new LoadQueue;  // outlives every skin and every load thread
  return *q;
}

void runJob(SkinLoadJob& job) {
  switch (job.kind) {
    case kBuildWindow: {
      std::unique_ptr<SkinWindow> window =
          job.name.empty() ? SkinWindow::fromDefinition(job.skin, job.definition)
                           : std::make_unique<SkinWindow>(job.skin, job.definition, job.name);
      std::string().swap(job.definition);
      window->loadOrder = job.order;
      std::lock_guard<std::mutex> hold(queue().lock);
      job.skin->placeWindow(std::move(window));
      break;
    }
    case kRescaleWindow:
      if (job.window) job.window->setScale(job.skin->requestedScale);
      break;
    case kRescalePicture:
      if (job.picture) job.skin->rescalePicture(job.picture);
      break;
    default:
      if (job.work) job.work();
      break;
  }
}

void runLoadJobs(void*) {
  pthread_setname_np(pthread_self(), "LoadWindow");
  LoadQueue& q = queue();
  for (;;) {
    SkinLoadJob job;
    {
      std::lock_guard<std::mutex> hold(q.lock);
      if (q.jobs.empty() || q.stopping) {
        if (--q.running == 0) q.idle.notify_all();
        return;
      }
      job = std::move(q.jobs.front());
      q.jobs.pop_front();
    }
    runJob(job);
  }
}

// Joins the threads that were started; with stop, drops the jobs not begun yet.
void joinLoadThreads(bool stop) {
  LoadQueue& q = queue();
  std::vector<ThreadHandle> threads;
  {
    std::unique_lock<std::mutex> hold(q.lock);
    if (stop) {
      q.stopping = true;
      q.jobs.clear();
    }
    q.idle.wait(hold, [&] { return q.running == 0; });
    threads.swap(q.threads);
    q.stopping = false;
    // The registry's lock is never held while this one is taken, so the order is safe.
    forgetAtUnload(&q);
  }
  for (ThreadHandle t : threads) joinEngineThread(t);
}

void enqueue(SkinLoadJob job) {
  LoadQueue& q = queue();
  std::lock_guard<std::mutex> hold(q.lock);
  q.jobs.push_back(std::move(job));
  if (q.running >= q.limit) return;
  ++q.running;
  if (q.threads.empty()) stopAtUnload(&q, [](void*) { joinLoadThreads(true); });
  ThreadHandle handle = startThread(runLoadJobs, nullptr, kNormal, nullptr);
  if (handle)
    q.threads.push_back(handle);
  else
    --q.running;  // the running threads (or the waiter's own run below) take the job
}

}  // namespace

std::mutex& skinLoadLock() { return queue().lock; }

void setSkinLoadThreadLimit(int limit) {
  std::lock_guard<std::mutex> hold(queue().lock);
  queue().limit = std::max(1, limit);
}

int skinLoadThreadLimit() {
  std::lock_guard<std::mutex> hold(queue().lock);
  return queue().limit;
}

int skinLoadThreadCount() {
  std::lock_guard<std::mutex> hold(queue().lock);
  return queue().running;
}

void setSkinPictureCacheFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(queue().lock);
  queue().cacheFolder = folder;
}

std::string skinPictureCacheFolder() {
  std::lock_guard<std::mutex> hold(queue().lock);
  return queue().cacheFolder;
}

void queueLoadJob(const std::string& name, int kind, std::string definition, SkinWindow* window, Picture* picture,
                  Skin* skin) {
  SkinLoadJob job;
  job.kind = kind;
  job.definition = std::move(definition);
  job.name = name;
  job.window = window;
  job.picture = picture;
  job.skin = skin;
  if (kind == kBuildWindow) {
    std::lock_guard<std::mutex> hold(queue().lock);
    job.order = skin->reserveWindowPlace();
  }
  enqueue(std::move(job));
}

void queueLoadWork(std::function<void()> work) {
  SkinLoadJob job;
  job.kind = -1;
  job.work = std::move(work);
  enqueue(std::move(job));
}

void waitForLoadJobs() {
  // With no thread to be had the queue would never empty: the waiter runs what is left itself.
  LoadQueue& q = queue();
  for (;;) {
    SkinLoadJob job;
    {
      std::lock_guard<std::mutex> hold(q.lock);
      if (q.jobs.empty() || q.running > 0) break;
      job = std::move(q.jobs.front());
      q.jobs.pop_front();
    }
    runJob(job);
  }
  joinLoadThreads(false);
}

}  // namespace deckcore
