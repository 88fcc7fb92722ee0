#include <unistd.h>

#include "audio/recorder/recorder_output.h"

namespace deckcore {

RecordingFile::RecordingFile(FILE* file) : file_(file) { buffer_.reserve(kBufferBytes * 2); }

RecordingFile::~RecordingFile() {
  if (file_) std::fclose(file_);
}

bool RecordingFile::putAt(int64_t offset, const unsigned char* at, size_t left, int64_t* advanced) {
  while (left > 0) {
    const ssize_t n = ::pwrite(::fileno(file_), at, left, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC), false;
    at += n, left -= static_cast<size_t>(n), offset += n;
    if (advanced) *advanced += n;
  }
  return true;
}

bool RecordingFile::write(const void* bytes, size_t size) {
  if (!file_ || failed()) return false;
  const auto* at = static_cast<const unsigned char*>(bytes);
  buffer_.insert(buffer_.end(), at, at + size);
  return true;
}

bool RecordingFile::flush() {
  if (!file_ || failed()) return false;
  if (buffer_.empty()) return true;
  const int64_t start = written_;
  const bool ok = putAt(written_, buffer_.data(), buffer_.size(), &written_);
  for (const auto& [end, tally] : marks_)
    if (start + static_cast<int64_t>(end) <= written_) whole_ = start + static_cast<int64_t>(end), wholeTally_ = tally;
  buffer_.clear();
  marks_.clear();
  return ok;
}

bool RecordingFile::markWhole(int64_t tally) {
  if (failed()) return false;
  marks_.emplace_back(buffer_.size(), tally);
  return buffer_.size() < kBufferBytes || flush();
}

bool RecordingFile::writeAt(int64_t offset, const void* bytes, size_t size) {
  if (!file_) return false;
  // What is buffered goes first: the bytes overwritten may lie in it.
  if (!failed()) flush();
  return putAt(offset, static_cast<const unsigned char*>(bytes), size, nullptr);
}

bool RecordingFile::close() {
  if (!file_) return false;
  if (!failed()) flush();
  // A failed write may have left part of a buffer (or nothing of it) on disk: the file ends
  // after the last whole one. Shrinking takes no room, so it works on a full disk too.
  if (failed() && ::ftruncate(::fileno(file_), whole_) != 0) fail(errno);
  const bool closed = std::fclose(file_) == 0;
  if (!closed) fail(errno);
  file_ = nullptr;
  return closed && !failed();
}

}  // namespace deckcore
