// log_dx.txt, its rotation, and the crash mark and dated crash logs.
#include "frontend/front_end_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/system/file_writer.h"
#include "utils/files.h"
#include "utils/formatting.h"
#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Masks a line, then appends it under one mutex to a log file that is opened on first use and
// moved aside when a further line would pass the limit. The log's size from before this run goes
// into a mark file; if a mark is still there at the next checkCrashLog, the logs are copied from
// the marked offsets into a dated file before a new mark replaces it. A process-wide pointer lets
// refused file writes reach the same log.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\''; }

// Compares the lowercased ending, so "api_key" and "AccessToken" both count.
bool secretKey(std::string_view key) {
  const std::string k = toLower(key);
  for (const char* word : {"password", "passwd", "pwd", "pass", "token", "secret", "sig", "signature", "key", "auth"})
    if (k.size() >= std::string_view(word).size() && k.ends_with(word)) return true;
  return false;
}

std::string fileTime(int64_t seconds) { return formatLocalTime("%Y-%m-%d %H:%M", seconds); }

// Only onto a regular file (file_writer.h); a refusal is not logged through the log itself.
int openForAppend(const std::string& path) {
  // openLocked comes here with lock_ held; a refusal told through logRefusedWriteLine would
  // re-enter writeLog and lock the same mutex again.
  const int fd = tnv::platform::openFileForWriting(path, tnv::platform::WriteOpen::Append, 0600, nullptr, true);
  if (fd >= 0) (void)::fchmod(fd, 0600);
  return fd;
}

void appendAll(int fd, const std::string& bytes) { (void)writeAllToDescriptor(fd, bytes.data(), bytes.size()); }

}  // namespace

std::string redactLogLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool inAddress = false;
  for (std::size_t k = 0; k < text.size();) {
    const char c = text[k];
    if (isBlank(c)) inAddress = false;
    if (text.compare(k, 3, "://") == 0) inAddress = true;
    // An address's query string goes whole.
    if (inAddress && c == '?') {
      out += "?...";
      while (k < text.size() && !isBlank(text[k])) ++k;
      inAddress = false;
      continue;
    }
    // key=value or key: value with a password-like key: the value goes.
    if (c == '=' || c == ':') {
      // The key is read back from what was already copied. In "login password=hunter2 user=me" the
      // scan stops at the space before "password", "=***" is written, and k lands on the space
      // before "user".
      std::size_t start = out.size();
      while (start > 0 && (std::isalnum(static_cast<unsigned char>(out[start - 1])) || out[start - 1] == '_' ||
                           out[start - 1] == '-'))
        --start;
      // The "://" test keeps an address whose scheme ends like one of the words.
      if (start < out.size() && secretKey(std::string_view(out).substr(start)) &&
          text.compare(k, 3, "://") != 0) {
        out += c;
        ++k;
        while (k < text.size() && text[k] == ' ') out += text[k++];
        out += "***";
        while (k < text.size() && !isBlank(text[k]) && text[k] != '&' && text[k] != ';' && text[k] != ',') ++k;
        continue;
      }
    }
    out += c;
    ++k;
  }
  return out;
}

FrontEndLog::FrontEndLog(std::string dataFolder, int64_t maxBytes) : folder_(std::move(dataFolder)), maxBytes_(maxBytes) {}

namespace {

std::atomic<FrontEndLog*> refusedWritesLog{nullptr};

void logRefusedWriteLine(const std::string& line) {
  if (FrontEndLog* log = refusedWritesLog.load()) log->writeLog(line);
}

}  // namespace

FrontEndLog::~FrontEndLog() {
  FrontEndLog* self = this;
  // Clears the hook only while this log is still the registered one, so a log that registered
  // later keeps receiving refusals.
  if (refusedWritesLog.compare_exchange_strong(self, nullptr)) tnv::platform::setFileWriteLog(nullptr);
  close();
}

void FrontEndLog::takeRefusedWrites() {
  refusedWritesLog.store(this);
  tnv::platform::setFileWriteLog(&logRefusedWriteLine);
}

void FrontEndLog::close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The caller holds lock_.
bool FrontEndLog::openLocked() {
  if (fd_ >= 0) return true;
  fd_ = openForAppend(logPath());
  if (fd_ < 0) return false;
  struct stat st;
  size_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
  // Taken before the header is added, so a tail copied from this offset includes this run's
  // header.
  sizeAtOpen_ = size_;
  int64_t modified = 0, created = 0, programSize = 0;
  getFileInfo("/proc/self/exe", &modified, &created, &programSize);
  const std::string header = "--- Log Start " + formatLocalTime("%Y-%m-%d %H:%M") + " - Build C: " + fileTime(created) +
                             " - Build M: " + fileTime(modified) + " ---\n";
  appendAll(fd_, header);
  size_ += static_cast<int64_t>(header.size());
  return true;
}

void FrontEndLog::writeLog(const std::string& text) {
  const std::string line = redactLogLine(text) + "\n";
  std::lock_guard<std::mutex> guard(lock_);
  // With a limit of 400, a size of 390 and a 20-byte line, 410 is past the limit, so the line
  // opens the new file.
  if (fd_ >= 0 && size_ + static_cast<int64_t>(line.size()) > maxBytes_) {
    // Rotation: the old lines move aside whole, and the crash mark starts from the new file.
    ::close(fd_);
    fd_ = -1;
    // The rename replaces an earlier log_dx.old.txt, so one old file is kept.
    std::rename(logPath().c_str(), (folder_ + "/log_dx.old.txt").c_str());
    // A mark is rewritten but not created here: after endRun a new one would make the next start
    // report a crash.
    if (fileOrFolderExists(crashMarkPath())) writeCrashMark(0);
  }
  if (!openLocked()) return;
  appendAll(fd_, line);
  size_ += static_cast<int64_t>(line.size());
}

void FrontEndLog::writeCrashMark(int64_t logSize) {
  const int fd = tnv::platform::openFileForWriting(crashMarkPath(), tnv::platform::WriteOpen::Truncate, 0600, nullptr, true);
  if (fd < 0) return;
  appendAll(fd, "<logsize>" + int64ToString(logSize) + "</logsize><logdbsize>0</logdbsize>");
  ::close(fd);
}

bool FrontEndLog::checkCrashLog(const std::string& date) {
  bool crashed = false;
  if (fileOrFolderExists(crashMarkPath())) {
    crashed = true;
    std::string mark = readFileToString(crashMarkPath());
    std::string lower = toLower(mark);
    // An empty offset copies the file from its start. A negative one is clamped to 0 below,
    // because the unsigned cast would make it huge.
    const int64_t logFrom = toInt64(getXmlValueOr(mark, lower, "logsize", ""));
    const int64_t dbFrom = toInt64(getXmlValueOr(mark, lower, "logdbsize", ""));
    const int fd = openForAppend(folder_ + "/crashlog_" + date + ".txt");
    if (fd >= 0) {
      appendAll(fd, readFileToString(logPath(), static_cast<uint64_t>(logFrom < 0 ? 0 : logFrom)) + "\n\n");
      appendAll(fd, readFileToString(folder_ + "/dblogfile.txt", static_cast<uint64_t>(dbFrom < 0 ? 0 : dbFrom)) +
                        "\n\n");
      ::close(fd);
    }
  }
  int64_t size = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Lines may already have been written in this run, so the size at opening is used and not the
    // present size_.
    size = fd_ >= 0 ? sizeAtOpen_ : 0;
  }
  if (size == 0) getFileInfo(logPath(), nullptr, nullptr, &size);
  writeCrashMark(size);
  return crashed;
}

void FrontEndLog::endRun() { deleteFile(crashMarkPath(), false); }

}  // namespace deckcore
