#include "platform/system/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The file a path names, through any symbolic links; the path itself when it does not exist.
std::string realPathOf(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  std::free(real);
  return out;
}

// The extended attributes of `from` onto the open copy; those this process may not set (a
// system namespace without the privilege) stay behind.
void copyAttributes(const std::string& from, int to) {
  const ssize_t listSize = ::listxattr(from.c_str(), nullptr, 0);
  if (listSize <= 0) return;
  std::vector<char> names(static_cast<size_t>(listSize));
  const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < got;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    const ssize_t valueSize = ::getxattr(from.c_str(), name, nullptr, 0);
    if (valueSize < 0) continue;
    std::vector<char> value(static_cast<size_t>(valueSize) + 1);
    const ssize_t valueGot = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (valueGot >= 0) ::fsetxattr(to, name, value.data(), static_cast<size_t>(valueGot), 0);
  }
}

// Copies all of `from` onto `to` from offset 0, cut to the same length, and flushes it.
bool copyWhole(int from, int to) {
  struct stat st;
  if (::fstat(from, &st) != 0 || ::ftruncate(to, 0) != 0) return false;
  std::vector<char> buffer(1 << 16);
  for (off_t at = 0; at < st.st_size;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, buffer.data() + done, static_cast<size_t>(n - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    at += n;
  }
  return ::fsync(to) == 0;
}

bool sameFileAsRead(int fd, const struct stat& read) {
  struct stat now;
  return ::fstat(fd, &now) == 0 && now.st_dev == read.st_dev && now.st_ino == read.st_ino &&
         now.st_size == read.st_size && now.st_mtim.tv_sec == read.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == read.st_mtim.tv_nsec;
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

FileReplacement::FileReplacement(const std::string& target) : target_(realPathOf(target)) {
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
  auto* observe = tagWriteCounters().afterCopyBlock;
  const auto* at = static_cast<const char*>(bytes);
  // Observed copies are written in blocks of at most 4 KB, each reported.
  for (size_t left = size; ok_ && left > 0;) {
    const size_t n = observe != nullptr ? std::min<size_t>(left, 4096) : left;
    ok_ = writeAllToDescriptor(fd_, at, n);
    if (!ok_) break;
    at += n;
    left -= n;
    written_ += n;
    tagWriteCounters().bytesWritten += n;
    if (observe != nullptr) observe(written_);
  }
  return ok_;
}

bool FileReplacement::copyFrom(int from, uint64_t offset, uint64_t count, size_t block) {
  if (fd_ < 0 || !ok_) return false;
  // The kernel copies between the files without a pass through this process where it can
  // (and shares the blocks on file systems that allow it); a plain copy in blocks otherwise.
  while (count > 0 && tagWriteCounters().afterCopyBlock == nullptr) {
    loff_t in = static_cast<loff_t>(offset);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, uint64_t{1} << 30));
    const ssize_t n = ::copy_file_range(from, &in, fd_, nullptr, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    tagWriteCounters().bytesRead += static_cast<uint64_t>(n);
    tagWriteCounters().bytesWritten += static_cast<uint64_t>(n);
    written_ += static_cast<uint64_t>(n);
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
  copyAttributes(target_, fd_);
  bool done = ::fchmod(fd_, mode & 07777) == 0 && ::fsync(fd_) == 0;
  done = ::close(fd_) == 0 && done;
  fd_ = -1;
  if (!done) return false;
  if (tagWriteCounters().failNextRename.exchange(false)) return false;
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && st.st_nlink > 1) return overwriteLinkedTarget();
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

bool FileReplacement::overwriteLinkedTarget() {
  const int copy = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  const int target = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
  std::string backup = folderOf(target_) + "." + nameOf(target_) + ".tnv-backup-XXXXXX";
  const int saved = copy >= 0 && target >= 0 ? ::mkostemp(backup.data(), O_CLOEXEC) : -1;
  bool done = false;
  if (saved >= 0 && copyWhole(target, saved)) {
    done = copyWhole(copy, target);
    // Undone from the backup when it failed half way; the backup stays when even that fails.
    if (done || copyWhole(saved, target)) ::unlink(backup.c_str());
  } else if (saved >= 0) {
    ::unlink(backup.c_str());
  }
  for (int fd : {copy, target, saved}) {
    if (fd >= 0) ::close(fd);
  }
  if (done) ++tagWriteCounters().copies;
  return done;
}

namespace {

bool writeAt(const std::string& path, const void* bytes, size_t size, uint64_t offset, const struct stat* read) {
  if (read != nullptr && tagWriteCounters().beforeCheckedWrite != nullptr) tagWriteCounters().beforeCheckedWrite(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (read != nullptr && !sameFileAsRead(fd, *read)) {
    ::close(fd);
    return false;
  }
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

}  // namespace

bool writeInPlace(const std::string& path, const void* bytes, size_t size, uint64_t offset) {
  return writeAt(path, bytes, size, offset, nullptr);
}

bool writeInPlaceIfUnchanged(const std::string& path, const void* bytes, size_t size, uint64_t offset,
                             const struct stat& read) {
  return writeAt(path, bytes, size, offset, &read);
}

}  // namespace tnv::platform
