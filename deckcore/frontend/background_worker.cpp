// The background worker's task list and thread. See background_worker.h for the thread rules.
#include "frontend/background_worker.h"

#include <pthread.h>

#include <filesystem>

#include "skin/xml_escape.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

namespace fs = std::filesystem;

namespace {

// Indexed by the task kind, so the order must follow the kTask constants. These words are also
// what a saved text holds: after a word is renamed, readPendingTasks drops the saved tasks that
// still carry the old one.
constexpr const char* kTypeWords[kBackgroundTaskKinds] = {
    "vidnestdownload", "medianetdownload", "convertsong",    "analyzesong",
    "burncd",          "convertpicture",   "buildtagcache",  "genericdownload"};

// A saved task longer than this is damaged (or hostile) text, never something the program wrote
// for a path, a URL and a few settings.
constexpr size_t kMaxSavedTaskBytes = 64 * 1024;

// The settings a purchase must never leave behind in a saved text.
constexpr const char* kCardSettings[] = {"purchase_creditcardnumber", "purchase_ccv", "purchase_creditexpiremonth",
                                         "purchase_creditexpireyear"};

// Only the two purchase kinds can carry card settings; the others come back unchanged. The text is
// taken by value, so the task keeps its own settings and only the saved copy loses them.
std::string withoutCardSettings(int kind, std::string settings) {
  if (kind != kTaskVidNestDownload && kind != kTaskMediaNetDownload) return settings;
  for (const char* name : kCardSettings)
    while (!findXmlValue(settings, name, true).empty()) {
    }
  // An element with an empty value is taken out too.
  for (const char* name : kCardSettings) {
    // The loop above stops at an empty result, which is also what an element with nothing in it
    // gives, so such elements need this separate pass by their literal text.
    const std::string empty = std::string("<") + name + "></" + name + ">";
    settings = replaceAll(settings, empty, "");
  }
  return settings;
}

// True when the path lies inside one of the roots (both made absolute and free of "." and "..";
// links in the existing part resolved).
bool insideRoots(const std::string& path, const std::vector<std::string>& roots) {
  // No roots means no restriction. With roots, a path that cannot be resolved counts as outside,
  // and a root that is empty or cannot be resolved is passed over.
  if (roots.empty()) return true;
  std::error_code error;
  const fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path), error), error);
  if (error) return false;
  for (const std::string& rootText : roots) {
    if (rootText.empty()) continue;
    std::error_code e;
    const fs::path root = fs::weakly_canonical(fs::absolute(fs::path(rootText), e), e);
    if (e) continue;
    // Compares whole path elements, not characters: with the root /music, /music/new/a.mp3 lies
    // inside, while /music2/a.mp3 does not, because "music2" differs from "music" although the
    // text begins the same.
    auto r = root.begin(), q = p.begin();
    for (; r != root.end() && q != p.end(); ++r, ++q)
      if (r->empty()) break;
      else if (*r != *q) break;
    // A trailing "/" of the root gives an empty last element.
    if (r == root.end() || (r->empty() && std::next(r) == root.end())) return true;
  }
  return false;
}

// The kind's work; its failures are its own, and the worker goes on either way.
void runWork(BackgroundTask* task) {
  switch (task->kind) {
    case kTaskVidNestDownload: task->purchaseVidNest(); break;
    case kTaskMediaNetDownload: task->purchaseMediaNet(); break;
    case kTaskConvertSong: task->convertSong(); break;
    case kTaskAnalyzeSong: task->analyzeSong(); break;
    case kTaskBurnCd: task->burnCd(); break;
    // This kind does no work: it ends failed with an empty message. It still counts as done
    // afterwards, so it is not saved again.
    case kTaskConvertPicture:
      task->setMessage("");
      task->setFailed(true);
      break;
    case kTaskBuildTagCache: task->buildTagCache(); break;
    case kTaskGenericDownload: task->downloadFile(); break;
    // addTask takes any number as a kind, so one outside the switch ends here as an ordinary
    // failed task instead of staying pending for ever.
    default: task->fail("Unknown task"); break;
  }
}

}  // namespace

// The search runs on a lower-case copy beside the original text. For "<nbstripes>500</nbstripes>"
// and the name nbstripes the result is "500".
std::string taskSetting(const std::string& settings, const char* name) {
  std::string lower = toLower(settings);
  int end = 0;
  return xmlUnescape(getXmlValue(settings, lower, name, 0, end));
}

// A kind outside the table gives an empty word rather than reading past its end.
const char* backgroundTaskTypeWord(int kind) {
  return kind >= 0 && kind < kBackgroundTaskKinds ? kTypeWords[kind] : "";
}

// The match is exact, including case. The result -1 is what makes readPendingTasks drop the task.
int backgroundTaskKind(const std::string& typeWord) {
  for (int k = 0; k < kBackgroundTaskKinds; ++k)
    if (typeWord == kTypeWords[k]) return k;
  return -1;
}

BackgroundTask::BackgroundTask(const BackgroundTask& other) { *this = other; }

// The copy keeps what a finished task tells; transfers, secrets and the worker's link stay with
// the original.
BackgroundTask& BackgroundTask::operator=(const BackgroundTask& other) {
  // Takes no lock, so the other task must not be changing while it is copied.
  if (this == &other) return *this;
  kind = other.kind;
  source = other.source;
  destination = other.destination;
  settings = other.settings;
  message = other.message;
  status = other.status;
  done = other.done;
  running = other.running;
  failed = other.failed;
  // Atomics cannot be assigned from one another, so each value is loaded and stored on its own;
  // the three need not come from the same instant.
  progress.store(other.progress.load());
  bytesReceived.store(other.bytesReceived.load());
  bytesExpected.store(other.bytesExpected.load());
  return *this;
}

BackgroundTask::BackgroundTask(TurnovaBackgroundWorker* owner, int taskKind, std::string taskSource,
                               std::string taskDestination, std::string taskSettings)
    : kind(taskKind),
      source(std::move(taskSource)),
      destination(std::move(taskDestination)),
      settings(std::move(taskSettings)),
      worker(owner) {}

// This getter and the accessors below share the worker's lock, because the strings are written on
// the worker's thread while other threads read them. The text is returned as a copy, so it stays
// valid after the lock is released.
std::string BackgroundTask::getStatus() const {
  std::lock_guard hold(worker->lock);
  return status;
}
std::string BackgroundTask::getMessage() const {
  std::lock_guard hold(worker->lock);
  return message;
}
std::string BackgroundTask::getDestination() const {
  std::lock_guard hold(worker->lock);
  return destination;
}
void BackgroundTask::setStatus(const std::string& text) {
  std::lock_guard hold(worker->lock);
  status = text;
}
void BackgroundTask::setMessage(const std::string& text) {
  std::lock_guard hold(worker->lock);
  message = text;
}
void BackgroundTask::setFailed(bool value) {
  std::lock_guard hold(worker->lock);
  failed = value;
}
void BackgroundTask::setDestination(const std::string& text) {
  std::lock_guard hold(worker->lock);
  destination = text;
}
// Sets both fields under one hold of the lock, so getStatusText cannot see the failure without its
// message.
void BackgroundTask::fail(const std::string& text) {
  std::lock_guard hold(worker->lock);
  message = text;
  failed = true;
}

// Called under the worker's lock.
std::string BackgroundTask::toXml() const {
  // The settings are XML themselves, so they are escaped like the paths. That keeps their tags
  // from being taken for the task's own when readPendingTasks searches the text, and it undoes the
  // escaping there.
  return std::string("<task><type>") + backgroundTaskTypeWord(kind) + "</type><src>" + xmlEscape(source) +
         "</src><dst>" + xmlEscape(destination) + "</dst><settings>" +
         xmlEscape(withoutCardSettings(kind, settings)) + "</settings></task>";
}

// Replaces spaces and, with strip set, drops - / . ( and ) first; other characters pass unchanged.
// With strip, "(555) 12-34" becomes "555%201234".
std::string BackgroundTask::encodeValue(const std::string& text, bool strip) {
  std::string out;
  for (char c : text) {
    if (strip && (c == '-' || c == '/' || c == '.' || c == '(' || c == ')')) continue;
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

TurnovaBackgroundWorker::TurnovaBackgroundWorker(const std::string& pendingTasks)
    : TurnovaBackgroundWorker(pendingTasks, Options()) {}

TurnovaBackgroundWorker::TurnovaBackgroundWorker(const std::string& pendingTasks, Options options)
    : options_(std::move(options)) {
  // These three can be replaced later through the setters, so they live in members guarded by the
  // lock. They are filled before any saved task is read, since the first one added may already
  // start the thread.
  tagCache_ = options_.tagCache;
  completion_ = options_.completion;
  completionData_ = options_.completionData;
  // Registered before a thread can exist, so an unload at any later point can stop it.
  stopAtUnload(this, [](void* self) { static_cast<TurnovaBackgroundWorker*>(self)->stop(); });
  // Must stay last: each accepted task goes through addTask, which may start the thread on this
  // object while the rest of the text is still being read.
  readPendingTasks(pendingTasks);
}

TurnovaBackgroundWorker::~TurnovaBackgroundWorker() {
  // The thread uses this object's members, so it is joined before they are destroyed. The unload
  // hook goes afterwards, as it would otherwise call stop on a dead object.
  stop();
  forgetAtUnload(this);
}

// Lines written before a log is set, such as those about dropped saved tasks, are held in order
// until setLog hands them over. The function is copied under the lock and called without it, so a
// log that calls back into the worker does not meet a lock already held.
void TurnovaBackgroundWorker::writeLog(const std::string& text) {
  std::function<void(const std::string&)> log;
  {
    std::lock_guard hold(lock);
    if (!options_.log) {
      heldLog_.push_back(text);
      return;
    }
    log = options_.log;
  }
  log(text);
}

void TurnovaBackgroundWorker::setLog(std::function<void(const std::string&)> log) {
  std::vector<std::string> held;
  {
    std::lock_guard hold(lock);
    options_.log = log;
    held.swap(heldLog_);
  }
  if (log)
    for (const std::string& line : held) log(line);
}

// Each task element on its own: a damaged one is logged and dropped, and reading goes on with
// the next element whole.
void TurnovaBackgroundWorker::readPendingTasks(const std::string& text) {
  // Tags are found in the lower-case copy and values cut from the original at the same positions,
  // so both texts must have the same length.
  std::string lower = toLower(text);
  size_t at = 0;
  int index = 0;
  while (true) {
    const size_t open = lower.find("<task>", at);
    if (open == std::string::npos) break;
    const size_t close = lower.find("</task>", open + 6);
    ++index;
    // Without a closing tag there is no telling where the next element would begin, so reading
    // ends here instead of going on.
    if (close == std::string::npos) {
      writeLog("Background task " + std::to_string(index) + " dropped: its text breaks off");
      break;
    }
    // Moved past the closing tag (7 characters) before the checks, so each continue below goes on
    // with the next element and cannot loop on this one.
    at = close + 7;
    if (close - open > kMaxSavedTaskBytes) {
      writeLog("Background task " + std::to_string(index) + " dropped: its text is too long");
      continue;
    }
    // Inside one task a nested "<task>" is damage: an escaped value never holds one.
    const std::string body = text.substr(open + 6, close - open - 6);
    std::string bodyLower = lower.substr(open + 6, close - open - 6);
    if (bodyLower.find("<task>") != std::string::npos) {
      writeLog("Background task " + std::to_string(index) + " dropped: its text is damaged");
      continue;
    }
    // Each value is searched from the start of the body, so the order of the elements inside a
    // task does not matter.
    int end = 0;
    const std::string type = getXmlValue(body, bodyLower, "type", 0, end);
    const int kind = backgroundTaskKind(type);
    if (kind < 0) {
      writeLog("Background task " + std::to_string(index) + " dropped: unknown kind \"" +
               type.substr(0, 40) + "\"");
      continue;
    }
    const std::string source = xmlUnescape(getXmlValue(body, bodyLower, "src", 0, end));
    const std::string destination = xmlUnescape(getXmlValue(body, bodyLower, "dst", 0, end));
    const std::string settings = xmlUnescape(getXmlValue(body, bodyLower, "settings", 0, end));
    // An empty destination is normal, for an analysis for instance, and is not checked against the
    // roots.
    if (!destination.empty() && !insideRoots(destination, options_.allowedDestinationRoots)) {
      writeLog("Background task " + std::to_string(index) + " (" + type +
               ") dropped: its destination is outside the data and music folders");
      continue;
    }
    addTask(kind, source, destination, settings);
  }
}

BackgroundTask* TurnovaBackgroundWorker::addTask(int kind, const std::string& source, const std::string& destination,
                                                 const std::string& settings) {
  BackgroundTask* task = nullptr;
  bool launch = false;
  {
    std::lock_guard hold(lock);
    // The list owns the task through a pointer, so the address handed back stays valid when the
    // vector grows.
    tasks_.push_back(std::make_unique<BackgroundTask>(this, kind, source, destination, settings));
    task = tasks_.back().get();
    ++queued_;
    launch = options_.startThread && !threadActive_;
  }
  // Called after the lock is released: start takes threadLock_ first and lock second, and holding
  // lock here would reverse that order.
  if (launch) start();
  return task;
}

std::string TurnovaBackgroundWorker::getPendingTasksXml() {
  // Joining first means no task is half way: the running one has either finished or gone back to
  // pending, and is then saved below. It comes before the lock because the ending thread needs
  // that lock itself. The thread is not started again here.
  stop();
  std::lock_guard hold(lock);
  std::string text;
  for (const auto& task : tasks_)
    if (!task->done) text += task->toXml();
  return text;
}

// Progress over the current batch: with 4 queued, 1 finished and the running one at 0.5, it is 1/4
// + 0.5/4 = 0.375. Once all are finished, the call that reports 1.0 also clears both counts, so
// tasks added later start again from 0.
double TurnovaBackgroundWorker::getProgress() {
  std::lock_guard hold(lock);
  if (queued_ <= 0) return 1.0;
  double p = double(finished_) / queued_;
  const bool running = current_ && current_->running;
  if (running) p += current_->progress.load() / queued_;
  if (!running && finished_ >= queued_) queued_ = finished_ = 0;
  return p;
}

std::string TurnovaBackgroundWorker::getStatusText() {
  std::lock_guard hold(lock);
  if (!current_) return {};
  if (current_->running) return current_->status;
  // A failure stays on show until the next task starts, so the DJ can read why.
  if (current_->failed) return current_->message;
  return {};
}

// Null starts from the first task. Otherwise the search begins behind the given one, so passing
// each result back in walks through the downloads; a task not in the list gives null. Finished
// downloads are returned too.
BackgroundTask* TurnovaBackgroundWorker::findNextDownload(BackgroundTask* after) {
  std::lock_guard hold(lock);
  size_t k = 0;
  if (after) {
    while (k < tasks_.size() && tasks_[k].get() != after) ++k;
    ++k;
  }
  for (; k < tasks_.size(); ++k)
    if (tasks_[k]->kind == kTaskGenericDownload) return tasks_[k].get();
  return nullptr;
}

// Returns true only when a new thread was started. Holding threadLock_ throughout keeps two
// callers from both starting one.
bool TurnovaBackgroundWorker::start() {
  std::lock_guard threadHold(threadLock_);
  {
    std::lock_guard hold(lock);
    // A thread that already decided to end is joined below; one still working keeps going.
    options_.startThread = true;  // from now on an added task starts the thread
    if (threadActive_ && thread_) return false;
    // Set before the thread exists, so an addTask in the meantime does not launch another.
    threadActive_ = true;
  }
  // A handle left with threadActive_ false belongs to a thread that ended by itself; it has to be
  // joined before the handle is overwritten.
  if (thread_) {
    joinEngineThread(thread_);
    thread_ = nullptr;
  }
  stopRequested_.store(false, std::memory_order_release);
  if (!startThread(&TurnovaBackgroundWorker::threadMain, this, kBelowNormal, &thread_)) {
    // Taking the flag back lets the next added task try again.
    std::lock_guard hold(lock);
    threadActive_ = false;
    thread_ = nullptr;
    return false;
  }
  return true;
}

// Asks the thread to end and waits for it, which lasts until the running task's work returns. It
// must not be called on the worker's own thread, which would wait for itself. The lock is not held
// during the wait, since the thread needs it to finish.
bool TurnovaBackgroundWorker::stop() {
  std::lock_guard threadHold(threadLock_);
  if (!thread_) return false;
  stopRequested_.store(true, std::memory_order_release);
  joinEngineThread(thread_);
  thread_ = nullptr;
  // Cleared again so that a task run by hand through runNextTask afterwards does not find an old
  // stop request.
  stopRequested_.store(false, std::memory_order_release);
  return true;
}

bool TurnovaBackgroundWorker::threadRunning() {
  std::lock_guard hold(lock);
  return threadActive_;
}

void TurnovaBackgroundWorker::threadMain(void* self) {
  pthread_setname_np(pthread_self(), "tnv BgWorker");
  auto* worker = static_cast<TurnovaBackgroundWorker*>(self);
  while (true) {
    if (!worker->stopRequested() && worker->runNextTask()) continue;
    // Called without the lock and before the decision below, so a task added from it is still
    // picked up. It can run more than once in a thread's life, as the loop may go on.
    if (worker->beforeThreadEnds) worker->beforeThreadEnds();
    // The end is decided under the lock: a task added until here is seen, one added after it
    // finds no thread and starts one.
    std::lock_guard hold(worker->lock);
    bool pending = false;
    // After a stop request the remaining tasks are left as they are and the thread ends with them
    // still pending.
    if (!worker->stopRequested())
      for (const auto& task : worker->tasks_)
        if (!task->done && !task->running) pending = true;
    if (pending) continue;
    worker->threadActive_ = false;
    return;
  }
}

// Runs the first waiting task in list order, on the calling thread. False means that nothing was
// waiting or that the task was interrupted; a failed task still gives true.
bool TurnovaBackgroundWorker::runNextTask() {
  BackgroundTask* task = nullptr;
  {
    std::lock_guard hold(lock);
    for (const auto& t : tasks_)
      if (!t->running && !t->done) {
        task = t.get();
        break;
      }
    if (!task) return false;
    // Stays set after the task ends, which lets getStatusText go on showing a failure.
    current_ = task;
    task->progress.store(0.0);
    task->failed = false;
    // Left over from an earlier interrupted run, this flag would make the new run count as
    // interrupted too.
    task->interrupted = false;
    task->running = true;
  }
  // A replacement that returns true stands in for the real work; with false the real work still
  // runs.
  if (!(options_.replaceWork && options_.replaceWork(task))) runWork(task);
  if (task->interrupted) {
    // Stopped half way: it stays pending, is saved again and runs anew next time.
    task->progress.store(0.0);
    std::lock_guard hold(lock);
    task->running = false;
    // An interrupted task gets no completion call and does not count as finished.
    return false;
  }
  task->progress.store(1.0);
  CompletionCallback callback;
  void* data;
  {
    std::lock_guard hold(lock);
    task->done = true;
    task->running = false;
    // Copied together under the lock and called without it, so the callback can use the worker's
    // locking methods, addTask among them.
    callback = completion_;
    data = completionData_;
  }
  if (task->failed) writeLog("Background task failed: " + task->getMessage());
  if (callback) callback(*task, data);
  std::lock_guard hold(lock);
  // Counted only after the callback, so getProgress cannot clear the batch while it runs, and
  // tasks the callback adds still belong to the same batch.
  ++finished_;
  return true;
}

// Both are replaced under one hold, so a callback is not paired with another's data. One that
// runNextTask has already copied may still be called after this returns.
void TurnovaBackgroundWorker::setCompletionCallback(CompletionCallback callback, void* data) {
  std::lock_guard hold(lock);
  completion_ = callback;
  completionData_ = data;
}

// The pointer is borrowed: the worker does not delete the cache, which must outlive the tasks
// using it.
void TurnovaBackgroundWorker::setTagCache(TagCache* cache) {
  std::lock_guard hold(lock);
  tagCache_ = cache;
}

TagCache* TurnovaBackgroundWorker::tagCache() {
  std::lock_guard hold(lock);
  return tagCache_;
}

// Counts the current batch, not the whole list: it falls back to 0 when getProgress closes a
// finished batch, while tasks() still lists those tasks.
int TurnovaBackgroundWorker::queuedCount() {
  std::lock_guard hold(lock);
  return queued_;
}

int TurnovaBackgroundWorker::finishedCount() {
  std::lock_guard hold(lock);
  return finished_;
}

// A snapshot of the list, finished tasks included. The lock covers the copying only, so a running
// task behind one of these pointers can go on changing.
std::vector<BackgroundTask*> TurnovaBackgroundWorker::tasks() {
  std::lock_guard hold(lock);
  std::vector<BackgroundTask*> out;
  for (const auto& t : tasks_) out.push_back(t.get());
  return out;
}

}  // namespace deckcore
