#include "platform/system/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <vector>


namespace tnv::platform {

namespace {

// The folder part of a path with its final "/", or empty for a bare name.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TagWriteCounters& tagWriteCounters() {
  static TagWriteCounters counters;
  return counters;
}

bool writeAllToDescriptor(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

FileReplacement::FileReplacement(const std::string& target) : target_(target) {
  temp_ = folderOf(target) + "." + nameOf(target) + ".tnv-XXXXXX";
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) temp_.clear();
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool FileReplacement::write(const void* bytes, size_t size) {
  if (fd_ < 0 || !ok_) return false;
  ok_ = writeAllToDescriptor(fd_, static_cast<const char*>(bytes), size);
  if (ok_) tagWriteCounters().bytesWritten += size;
  return ok_;
}

bool FileReplacement::copyFrom(int from, uint64_t offset, uint64_t count, size_t block) {
  if (fd_ < 0 || !ok_) return false;
  // The kernel copies between the files without a pass through this process where it can
  // (and shares the blocks on file systems that allow it); a plain copy in blocks otherwise.
  while (count > 0) {
    loff_t in = static_cast<loff_t>(offset);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, uint64_t{1} << 30));
    const ssize_t n = ::copy_file_range(from, &in, fd_, nullptr, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    tagWriteCounters().bytesRead += static_cast<uint64_t>(n);
    tagWriteCounters().bytesWritten += static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
    count -= static_cast<uint64_t>(n);
  }
  std::vector<char> buffer(count > 0 ? static_cast<size_t>(std::min<uint64_t>(count, block)) + 1 : 0);
  while (count > 0 && ok_) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, block));
    const ssize_t n = ::pread(from, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ok_ = false;
    tagWriteCounters().bytesRead += static_cast<uint64_t>(n);
    if (!write(buffer.data(), static_cast<size_t>(n))) return false;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<uint64_t>(n);
  }
  return ok_;
}

bool FileReplacement::commit(mode_t mode, uid_t owner, gid_t group) {
  if (fd_ < 0 || !ok_) return false;
  if (::fchown(fd_, owner, group) != 0) {
    // Another owner cannot be given without privileges; the mode still is.
  }
  bool done = ::fchmod(fd_, mode & 07777) == 0 && ::fsync(fd_) == 0;
  done = ::close(fd_) == 0 && done;
  fd_ = -1;
  if (!done) return false;
  if (tagWriteCounters().failNextRename.exchange(false)) return false;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return false;
  temp_.clear();
  ++tagWriteCounters().copies;
  // The rename itself is made durable by flushing the folder.
  const std::string folder = folderOf(target_);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool writeInPlace(const std::string& path, const void* bytes, size_t size, uint64_t offset) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = ::pwrite(fd, static_cast<const char*>(bytes) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) tagWriteCounters().bytesWritten += size;
  return ok;
}

}  // namespace tnv::platform
