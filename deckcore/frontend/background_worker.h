#pragma once
// The front end's background worker: its long jobs (downloads and purchases, song analysis,
// conversion, CD burning, tag-cache refreshes) run one after another on one thread, which
// starts when a task is added and ends when none is left. Unfinished tasks are saved as text
// (config.xml's BACKGROUNDWORKERTASKS) and read back at the next start.
//
// Task text: <task><type>word</type><src>..</src><dst>..</dst><settings>..</settings></task>,
// every value escaped with xmlEscape, so no value can open or close an element; on reading,
// type words must be one of the eight in lower case and destinations must lie in an allowed
// folder (see allowedDestinationRoots), else the task is dropped and logged.
//
// Threads: tasks are added and read from any thread (in practice the window thread). The task
// lock guards the list, the counters, the current task and every task's texts and flags; other
// threads see them as copies taken under it, and progress through atomics. The worker thread
// alone runs a task's work and calls the completion callback. Whether the thread goes on or ends is decided under
// the task lock, so a task added while it finishes always gets a thread. stop() asks the
// running task to stop (downloads and the analysis wait poll it), then joins the thread.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/thread_start.h"

namespace tnv::burn {
class AudioCdWriter;
}

namespace deckcore {

class TagCache;
class TurnovaBackgroundWorker;
struct PurchaseDetails;

enum BackgroundTaskKind : int {
  kTaskVidNestDownload = 0,
  kTaskMediaNetDownload = 1,
  kTaskConvertSong = 2,
  kTaskAnalyzeSong = 3,
  kTaskBurnCd = 4,
  kTaskConvertPicture = 5,
  kTaskBuildTagCache = 6,
  kTaskGenericDownload = 7,
};
constexpr int kBackgroundTaskKinds = 8;

// The type word of a kind ("vidnestdownload" ...); empty outside 0..7.
const char* backgroundTaskTypeWord(int kind);
// The kind of an exact (lower-case) type word; -1 for any other text.
int backgroundTaskKind(const std::string& typeWord);

// A value of a task's settings text (element names without regard to case, the value
// unescaped with xmlUnescape: whoever builds a settings text escapes each value with
// xmlEscape); empty when absent.
std::string taskSetting(const std::string& settings, const char* name);

// Downloads: the file name of a Content-Disposition value (RFC 6266, filename* first), and a
// server's (or an address's) file name reduced to a plain base name (empty when none is left).
std::string contentDispositionName(const std::string& value);
std::string safeDownloadName(const std::string& name);

// One job. Its texts and flags are written under the worker's task lock (other threads read
// them through the accessors or the worker's snapshots; the worker thread, their only writer,
// and the completion callback on it may read them directly); progress and the download
// counters are atomics. A copy keeps what the task tells (kind, texts, flags, progress).
struct BackgroundTask {
  BackgroundTask() = default;
  BackgroundTask(TurnovaBackgroundWorker* worker, int kind, std::string source, std::string destination,
                 std::string settings);
  BackgroundTask(const BackgroundTask& other);
  BackgroundTask& operator=(const BackgroundTask& other);

  int kind = 0;
  // Set when added; destination may change while a download names its file.
  std::string source, destination, settings;
  // The error or result shown when the task is not running; what it does while it runs.
  std::string message, status;
  bool done = false, running = false, failed = false;
  std::atomic<double> progress{0.0};
  // Download counters (bytes).
  std::atomic<uint32_t> bytesReceived{0}, bytesExpected{0};
  // Reply body collected by a web request (worker thread only).
  std::string reply;

  // Copies taken under the worker's lock.
  std::string getStatus() const;
  std::string getMessage() const;
  std::string getDestination() const;
  void setStatus(const std::string& text);
  void setMessage(const std::string& text);
  void setDestination(const std::string& text);
  void setFailed(bool value);
  // Fails the task with the message.
  void fail(const std::string& text);

  // The task's own text (values escaped).
  std::string toXml() const;

  // The kinds' work, on the worker thread.
  void analyzeSong();
  void convertSong();
  void burnCd();
  void buildTagCache();
  void downloadFile();
  void purchaseMediaNet();
  void purchaseVidNest();

  // libcurl's callbacks of a download (the task as user data): body into the output file,
  // headers (Content-Length, Content-Disposition), progress (ends the transfer on a stop),
  // and a reply collected into `reply`.
  static size_t onBody(char* data, size_t size, size_t count, void* task);
  static size_t onHeader(char* data, size_t size, size_t count, void* task);
  static int onProgress(void* task, int64_t totalDown, int64_t down, int64_t totalUp, int64_t up);
  static size_t onReply(char* data, size_t size, size_t count, void* task);

  // Blanks as %20; with strip, "-", "/", ".", "(" and ")" removed (card and phone numbers).
  static std::string encodeValue(const std::string& text, bool strip);

  TurnovaBackgroundWorker* worker = nullptr;
  // Output file of a download (worker thread only).
  std::FILE* outputFile = nullptr;
  std::string outputTemporary;  // the temporary name written until the download completes
  std::string outputFinal;      // the name it gets at the end
  // Set by a kind's work that gave up because the worker was asked to stop: the task stays
  // pending (worker thread only).
  bool interrupted = false;

 private:
  friend class TurnovaBackgroundWorker;
  bool openOutput();
  void* newTaskTransfer();
  bool fetchToFile(void* handle, const std::string& address, std::string* error);
  std::vector<std::string> purchaseIds() const;
  bool checkPurchaseDetails(const PurchaseDetails& details);
  void forgetCardData();
  std::string withoutSecrets(std::string text) const;
  void failWithoutSecrets(const std::string& text);

  void* transfer_ = nullptr;         // the easy handle of the running download
  std::string serverFileName_;       // what Content-Disposition named
  std::vector<std::string> secrets_;  // card data in the forms they may appear in
};

class TurnovaBackgroundWorker {
 public:
  // Called on the worker thread after each task with the finished task and the data given.
  using CompletionCallback = void (*)(const BackgroundTask& task, void* data);

  // Starts with the tasks of the saved text (config.xml's BACKGROUNDWORKERTASKS).
  explicit TurnovaBackgroundWorker(const std::string& pendingTasks);
  // Sets the folders destinations may lie in, the log and the tag cache before the saved tasks
  // are read (the application's constructor path).
  struct Options {
    TagCache* tagCache = nullptr;
    // Folders (and their sub-folders) a saved task's destination may name; empty: any.
    std::vector<std::string> allowedDestinationRoots;
    std::function<void(const std::string&)> log;
    // Called after each task on the worker thread (the application posts it to its window
    // thread).
    CompletionCallback completion = nullptr;
    void* completionData = nullptr;
    // Certificate authorities the transfers trust besides the system's (tests' own CA); the
    // services' hosts and keys always come from loadOnlineSettings.
    std::string caFile;
    // Transfers: time and size bounds (tests shorten them).
    long connectTimeoutMs = 10000, lowSpeedSeconds = 20, totalTimeoutMs = 30 * 60 * 1000;
    uint64_t maxDownloadBytes = uint64_t(2) << 30;
    bool startThread = true;  // false: tasks wait until the first start()
    // The CD writer of a burn (empty: the first recorder drive through libburn).
    std::function<std::unique_ptr<tnv::burn::AudioCdWriter>()> makeCdWriter;
    // Tests: called on the worker thread in place of a task's work; false runs the work.
    std::function<bool(BackgroundTask*)> replaceWork;
  };
  TurnovaBackgroundWorker(const std::string& pendingTasks, Options options);
  ~TurnovaBackgroundWorker();
  TurnovaBackgroundWorker(const TurnovaBackgroundWorker&) = delete;
  TurnovaBackgroundWorker& operator=(const TurnovaBackgroundWorker&) = delete;

  // Appends a task (texts as given, unescaped) and starts the thread when none runs.
  BackgroundTask* addTask(int kind, const std::string& source, const std::string& destination,
                          const std::string& settings);
  // Stops the thread, then the tasks not done yet as text.
  std::string getPendingTasksXml();
  // Overall progress 0..1 (1 when nothing is queued; counters reset after a finished batch).
  double getProgress();
  // The running task's status, the last task's message when it failed, else empty.
  std::string getStatusText();
  // The first generic download after the given task (the first of all for none), or none.
  BackgroundTask* findNextDownload(BackgroundTask* after);
  // Starts the thread (and lets added tasks start it from now on); false when it runs.
  bool start();
  // Asks the thread to stop, cancels the running task's wait, joins it; false when none ran.
  bool stop();
  // One step of the thread: runs the next pending task; false when none is left.
  bool runNextTask();
  void setCompletionCallback(CompletionCallback callback, void* data);
  void setTagCache(TagCache* cache);
  TagCache* tagCache();
  // Lines written before a log was set are held and written when it is.
  void setLog(std::function<void(const std::string&)> log);
  void writeLog(const std::string& text);
  // True while a stop was asked: long waits inside a task end early.
  bool stopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
  bool threadRunning();
  // Folder expansion of an analysis: the sub-folders first, then one analysis per file, then
  // one "buildtagcache" for the folder.
  void addFolderTasks(BackgroundTask* task, const std::string& path, std::vector<std::string>& visited);

  // Counters and task list (copies).
  int queuedCount();
  int finishedCount();
  std::vector<BackgroundTask*> tasks();
  const Options& options() const { return options_; }

  // Tests: called on the worker thread after it found no task, before it decides to end.
  std::function<void()> beforeThreadEnds;

  mutable std::mutex lock;

 private:
  static void threadMain(void* self);
  void readPendingTasks(const std::string& text);

  Options options_;
  std::vector<std::unique_ptr<BackgroundTask>> tasks_;
  int queued_ = 0, finished_ = 0;
  BackgroundTask* current_ = nullptr;
  CompletionCallback completion_ = nullptr;
  void* completionData_ = nullptr;
  TagCache* tagCache_ = nullptr;
  std::vector<std::string> heldLog_;
  std::mutex threadLock_;  // start and stop, one at a time; taken before `lock`
  ThreadHandle thread_ = nullptr;
  bool threadActive_ = false;  // under the lock: a thread runs or is about to
  std::atomic<bool> stopRequested_{false};
};

}  // namespace deckcore
