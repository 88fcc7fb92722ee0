#pragma once
// The front end's debug log, log_dx.txt in its data folder, and the crash log that saves the
// tail of a run that did not end normally. The log file is created 0600; every line goes through
// one lock whatever thread writes it, in one write, flushed; query strings and password-like
// fields are cut out first. Past a size limit the file moves to log_dx.old.txt and a new one
// starts, so the log never grows without bound.
//
// Threads: writeLog from any thread (one mutex); checkCrashLog and the destructor on the front
// end's main thread.
#include <cstdint>
#include <mutex>
#include <string>

namespace deckcore {

class FrontEndLog {
 public:
  // `maxBytes`: the size past which the log is rotated.
  explicit FrontEndLog(std::string dataFolder, int64_t maxBytes = 8 * 1024 * 1024);
  ~FrontEndLog();
  FrontEndLog(const FrontEndLog&) = delete;
  FrontEndLog& operator=(const FrontEndLog&) = delete;

  // Appends one line (the header first when the file is opened). A file that cannot be opened
  // drops the line; the next call tries again.
  void writeLog(const std::string& text);
  // Looks at the crash mark of the previous run: when there is one, appends the logs' tails to
  // crashlog_<date>.txt and answers true (logging goes on). Then marks this run with the log's
  // size. `date` is today as "%y-%m-%d".
  bool checkCrashLog(const std::string& date);
  // The normal end: the crash mark is deleted.
  void endRun();
  void close();
  // Makes this log the one refused file writes of the process are told in (file_writer.h),
  // until it is destroyed.
  void takeRefusedWrites();

  std::string logPath() const { return folder_ + "/log_dx.txt"; }
  std::string crashMarkPath() const { return folder_ + "/crashlog.txt"; }

 private:
  bool openLocked();
  void writeCrashMark(int64_t logSize);

  std::string folder_;
  int64_t maxBytes_;
  std::mutex lock_;
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t sizeAtOpen_ = 0;
};

// The text with query strings of addresses and values of password-like fields cut out.
std::string redactLogLine(const std::string& text);

}  // namespace deckcore
