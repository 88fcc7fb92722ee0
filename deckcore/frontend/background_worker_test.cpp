// The background worker's task list and thread: order, the thread's end, progress, the saved
// task text and its checks on reading, and a stop during a task.
#include "frontend/background_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "utils/test_support.h"

namespace deckcore {
namespace {

// A gate a worker-thread hook waits at until the test opens it.
struct Gate {
  // One mutex guards both flags and one condition variable serves both directions: the worker
  // sleeps until open, the test until reached. That is why each change wakes all waiters.
  std::mutex m;
  std::condition_variable cv;
  bool reached = false, open = false;
  // reached is set before the sleep and stays set, so awaitReached() also returns when it is
  // called later. In the same way a gate released beforehand lets this call pass without sleeping.
  void wait() {
    std::unique_lock hold(m);
    reached = true;
    cv.notify_all();
    cv.wait(hold, [this] { return open; });
  }
  void awaitReached() {
    std::unique_lock hold(m);
    cv.wait(hold, [this] { return reached; });
  }
  void release() {
    std::lock_guard hold(m);
    open = true;
    cv.notify_all();
  }
};

// Collects the completion callback's calls; the object itself travels as the callback's data
// pointer. The thread ids go into a set, so its size tells how many different threads ran tasks.
struct Finished {
  std::mutex m;
  std::vector<std::string> sources;
  std::set<std::thread::id> threads;
  static void record(const BackgroundTask& task, void* self) {
    auto* f = static_cast<Finished*>(self);
    std::lock_guard hold(f->m);
    f->sources.push_back(task.source);
    f->threads.insert(std::this_thread::get_id());
  }
  // Takes the lock because the worker thread appends while a test polls this count.
  size_t count() {
    std::lock_guard hold(m);
    return sources.size();
  }
};

TEST(BackgroundWorker, RunsTasksInOrderOnOneThreadThatEndsAndNeverStrandsALateTask) {
  Finished finished;
  Gate atEnd, allAdded;
  // Only the first time the worker runs out of tasks does the hook hold it at the gate; later
  // passes go straight on to the end.
  bool first = true;
  // The first task holds the thread until all three are listed: a thread that ran ahead of the
  // test would end between them and the next task would start another.
  TurnovaBackgroundWorker::Options options;
  options.replaceWork = [&](BackgroundTask* task) {
    if (task->source == "a") allAdded.wait();
    // false hands the task on to its real work, here the picture conversion that ends in a
    // failure.
    return false;
  };
  // The gates, the flag and the record are declared before the worker, so they outlive it and the
  // hooks can hold them by reference.
  TurnovaBackgroundWorker worker("", options);
  worker.setCompletionCallback(&Finished::record, &finished);
  worker.beforeThreadEnds = [&] {
    if (first) {
      first = false;
      atEnd.wait();
    }
  };
  for (const char* name : {"a", "b", "c"}) worker.addTask(kTaskConvertPicture, name, "", "");
  allAdded.release();
  atEnd.awaitReached();
  EXPECT_EQ(finished.count(), 3u);
  // The thread found nothing more and stands just before deciding to end: a task added now
  // must still run, on that same thread.
  worker.addTask(kTaskConvertPicture, "late", "", "");
  atEnd.release();
  // The count alone would not do: the callback runs before the thread has ended. Once no thread
  // runs either, nothing changes the record during the unlocked reads below.
  ASSERT_TRUE(test::waitFor([&] { return finished.count() == 4 && !worker.threadRunning(); }));
  EXPECT_EQ(finished.sources, (std::vector<std::string>{"a", "b", "c", "late"}));
  EXPECT_EQ(finished.threads.size(), 1u);
  // The callback must have come from the worker thread, not from the thread that added the tasks.
  EXPECT_EQ(finished.threads.count(std::this_thread::get_id()), 0u);
  for (BackgroundTask* task : worker.tasks()) {
    EXPECT_TRUE(task->done);
    EXPECT_TRUE(task->failed);  // a picture conversion does nothing but fail
  }
  // A later task starts a new thread.
  worker.addTask(kTaskConvertPicture, "again", "", "");
  ASSERT_TRUE(test::waitFor([&] { return finished.count() == 5 && !worker.threadRunning(); }));
}

TEST(BackgroundWorker, ProgressCountsTheBatchAndTheRunningTask) {
  Gate inSecond;
  TurnovaBackgroundWorker::Options options;
  options.replaceWork = [&](BackgroundTask* task) {
    if (task->source == "2") {
      task->progress.store(0.5);
      task->setStatus("Halfway");
      inSecond.wait();
    }
    // A failed task still counts as finished, otherwise the batch of four would never reach
    // finishedCount() 4 below.
    if (task->source == "3") task->fail("It broke");
    return true;
  };
  TurnovaBackgroundWorker worker("", options);
  EXPECT_EQ(worker.getProgress(), 1.0);
  EXPECT_EQ(worker.getStatusText(), "");
  for (const char* name : {"1", "2", "3", "4"}) worker.addTask(kTaskConvertPicture, name, "", "");
  inSecond.awaitReached();
  // Task 1 is done and task 2 reports 0.5, out of four queued: (1 + 0.5) / 4 = 0.375.
  EXPECT_DOUBLE_EQ(worker.getProgress(), 0.375);
  EXPECT_EQ(worker.getStatusText(), "Halfway");
  inSecond.release();
  ASSERT_TRUE(test::waitFor([&] { return worker.finishedCount() == 4 && !worker.threadRunning(); }));
  // The finished count is awaited before this call, because asking for the progress of a finished
  // batch gives 1 and resets the counters.
  EXPECT_EQ(worker.getProgress(), 1.0);
  EXPECT_EQ(worker.queuedCount(), 0);  // reset for the next batch
  EXPECT_EQ(worker.getProgress(), 1.0);
}

TEST(BackgroundWorker, SavedTasksKeepTheirExactValuesAndCarryNoCardData) {
  test::ScratchDir dir;
  // A source that closes its own element and opens a second task. Written without escaping it
  // would read back as another download with its own destination.
  const std::string hostile = "http://x/a</src><task><type>genericdownload</type><src>http://evil</src><dst>/tmp/e";
  TurnovaBackgroundWorker::Options options;
  // Without a thread the tasks stay pending, so both are still there to be saved and no transfer
  // is tried.
  options.startThread = false;
  options.allowedDestinationRoots = {dir.path()};
  TurnovaBackgroundWorker worker("", options);
  worker.addTask(kTaskGenericDownload, hostile, dir / "a & b <c>.mp3", "<x>1</x>");
  worker.addTask(kTaskVidNestDownload, "<id>12:abc</id>", dir / "buy",
                 "<purchase_firstname>Ann</purchase_firstname><purchase_creditcardnumber>4111 1111-1111 "
                 "1111</purchase_creditcardnumber><purchase_ccv>987</purchase_ccv>"
                 "<purchase_creditexpireyear>2027</purchase_creditexpireyear>");
  const std::string text = worker.getPendingTasksXml();
  // Only the first group of digits is searched, so the number would be found whether it was saved
  // with its blanks and dashes or without them.
  EXPECT_EQ(text.find("4111"), std::string::npos);
  EXPECT_EQ(text.find("987"), std::string::npos);
  EXPECT_EQ(text.find("2027"), std::string::npos);

  TurnovaBackgroundWorker again(text, options);
  const std::vector<BackgroundTask*> tasks = again.tasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]->kind, kTaskGenericDownload);
  EXPECT_EQ(tasks[0]->source, hostile);
  EXPECT_EQ(tasks[0]->getDestination(), dir / "a & b <c>.mp3");
  EXPECT_EQ(tasks[0]->settings, "<x>1</x>");
  EXPECT_EQ(taskSetting(tasks[1]->settings, "purchase_firstname"), "Ann");
  // Saving what was read gives the same text again, so no value is escaped twice or loses a
  // character on the way.
  EXPECT_EQ(again.getPendingTasksXml(), text);
}

TEST(BackgroundWorker, ReadingDropsEveryDamagedTaskOnceAndKeepsTheRest) {
  test::ScratchDir dir;
  std::vector<std::string> log;
  TurnovaBackgroundWorker::Options options;
  options.startThread = false;
  options.allowedDestinationRoots = {dir.path()};
  options.log = [&](const std::string& line) { log.push_back(line); };
  const std::string good = "<task><type>convertsong</type><src>/m/a.wav</src><dst>" + dir / "a.flac" +
                           "</dst><settings></settings></task>";
  // Eight pieces follow the good task's pattern or break it: six are damaged and must each give
  // one log line, while the first and the one with capital element names must survive.
  const std::string text =
      good +
      // an injected element written raw into a value
      "<task><type>analyzesong</type><src>x</src><task><type>genericdownload</type><dst>/tmp/evil</dst></task>" +
      "<task><type>VidNestDownload</type><src>1</src></task>" +          // type word in capitals
      "<task><type>formatdisk</type><src>1</src></task>" +               // unknown kind
      "<task><type>genericdownload</type><src>http://h/x</src><dst>" + dir / "../outside.mp3" + "</dst></task>" +
      "<task><type>genericdownload</type><src>" + std::string(10 << 20, 'x') + "</src></task>" +
      "<TASK><TYPE>analyzesong</TYPE><SRC>/m/b.mp3</SRC></TASK>" +     // element names in capitals
      "<task><type>convertsong</type><src>/m/c.wav";                     // breaks off
  TurnovaBackgroundWorker worker(text, options);
  const std::vector<BackgroundTask*> tasks = worker.tasks();
  // Element names are matched without regard to case but type words are not, which is why the TASK
  // element is kept and the VidNestDownload one is dropped.
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]->source, "/m/a.wav");
  EXPECT_EQ(tasks[1]->kind, kTaskAnalyzeSong);
  EXPECT_EQ(tasks[1]->source, "/m/b.mp3");
  EXPECT_EQ(log.size(), 6u);
  // One dropped task has a source of 10 << 20 = 10485760 characters; the bound shows that its log
  // line does not carry the value along.
  for (const std::string& line : log) EXPECT_LT(line.size(), 200u);
}

TEST(BackgroundWorker, PendingTextAsksTheRunningTaskToStopAndKeepsIt) {
  TurnovaBackgroundWorker::Options options;
  // Plays a long job that polls for the stop as a real one does; without the poll the join in
  // getPendingTasksXml() would wait for ever.
  options.replaceWork = [](BackgroundTask* task) {
    task->progress.store(0.3);
    while (!task->worker->stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Marks the work as given up rather than finished, which keeps the task pending and so in the
    // saved text.
    task->interrupted = true;
    return true;
  };
  TurnovaBackgroundWorker worker("", options);
  BackgroundTask* task = worker.addTask(kTaskAnalyzeSong, "/m/long.wav", "", "");
  // The stop must meet a task that is already running; asked earlier, it could end the thread
  // before the work began and the interruption would go untested.
  ASSERT_TRUE(test::waitFor([&] {
    std::lock_guard hold(worker.lock);  // the worker thread sets it under the lock
    return task->running;
  }));
  // This call stops and joins the thread before it returns, so the task's flags can be read below
  // without the lock.
  const std::string text = worker.getPendingTasksXml();
  EXPECT_NE(text.find("<src>/m/long.wav</src>"), std::string::npos);
  EXPECT_FALSE(task->done);
  EXPECT_FALSE(task->running);
  EXPECT_FALSE(worker.threadRunning());
}

TEST(BackgroundWorker, FindsTheGenericDownloadsInOrder) {
  TurnovaBackgroundWorker::Options options;
  options.startThread = false;
  TurnovaBackgroundWorker worker("", options);
  worker.addTask(kTaskAnalyzeSong, "a", "", "");
  BackgroundTask* first = worker.addTask(kTaskGenericDownload, "http://h/1", "", "");
  worker.addTask(kTaskBuildTagCache, "b", "", "");
  BackgroundTask* second = worker.addTask(kTaskGenericDownload, "http://h/2", "", "");
  // Null starts at the head of the list. Each search passes over the other kinds in between, and
  // after the last download there is nothing more to find.
  EXPECT_EQ(worker.findNextDownload(nullptr), first);
  EXPECT_EQ(worker.findNextDownload(first), second);
  EXPECT_EQ(worker.findNextDownload(second), nullptr);
}

}  // namespace
}  // namespace deckcore
