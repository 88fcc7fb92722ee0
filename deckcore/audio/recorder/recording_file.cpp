#include <unistd.h>

#include "audio/recorder/recorder_output.h"

namespace deckcore {

RecordingFile::RecordingFile(FILE* file) : file_(file) {
  // Every write goes to the system at once: a failure is seen by the write that made it.
  if (file_) std::setvbuf(file_, nullptr, _IONBF, 0);
}

RecordingFile::~RecordingFile() {
  if (file_) std::fclose(file_);
}

bool RecordingFile::write(const void* bytes, size_t size) {
  if (!file_ || failed()) return false;
  if (size == 0) return true;
  const auto* at = static_cast<const unsigned char*>(bytes);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = ::pwrite(::fileno(file_), at, left, written_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC), false;
    at += n, left -= static_cast<size_t>(n), written_ += n;
  }
  return true;
}

bool RecordingFile::writeAt(int64_t offset, const void* bytes, size_t size) {
  if (!file_) return false;
  const auto* at = static_cast<const unsigned char*>(bytes);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = ::pwrite(::fileno(file_), at, left, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO), false;
    at += n, left -= static_cast<size_t>(n), offset += n;
  }
  return true;
}

bool RecordingFile::close() {
  if (!file_) return false;
  const int fd = ::fileno(file_);
  // A failed write may have left part of a unit (or nothing of the last ones) on disk: the
  // file ends at the last whole one. Shrinking takes no room, so it works on a full disk too.
  if (failed() && ::ftruncate(fd, whole_) != 0 && error_ == 0) fail(errno);
  const bool closed = std::fclose(file_) == 0;
  if (!closed) fail(errno);
  file_ = nullptr;
  return closed && !failed();
}

}  // namespace deckcore
