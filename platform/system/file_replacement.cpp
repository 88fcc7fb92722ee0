#include "platform/system/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/file_writer.h"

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

void syncFolder(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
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

FileReplacement::FileReplacement(const std::string& target, bool counted) : counted_(counted) {
  const auto real = writeTarget(target, &error_);
  if (!real) {
    logRefusedWrite(target, error_);
    return;
  }
  target_ = *real;
  temp_ = folderOf(target_) + "." + nameOf(target_) + ".tnv-XXXXXX";
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    temp_.clear();
    return;
  }
  // Held for the copy's life: a copy nobody holds is one a killed write left.
  ::flock(fd_, LOCK_EX | LOCK_NB);
}

bool FileReplacement::fail() {
  if (error_.empty()) error_ = errno != 0 ? std::strerror(errno) : "the copy could not be written";
  return false;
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
    if (!ok_) return fail();
    at += n;
    left -= n;
    written_ += n;
    if (counted_) tagWriteCounters().bytesWritten += n;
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
    if (counted_) {
      tagWriteCounters().bytesRead += static_cast<uint64_t>(n);
      tagWriteCounters().bytesWritten += static_cast<uint64_t>(n);
    }
    written_ += static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
    count -= static_cast<uint64_t>(n);
  }
  std::vector<char> buffer(count > 0 ? static_cast<size_t>(std::min<uint64_t>(count, block)) + 1 : 0);
  while (count > 0 && ok_) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, block));
    const ssize_t n = ::pread(from, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok_ = false;
      return fail();
    }
    if (counted_) tagWriteCounters().bytesRead += static_cast<uint64_t>(n);
    if (!write(buffer.data(), static_cast<size_t>(n))) return false;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<uint64_t>(n);
  }
  return ok_;
}

bool FileReplacement::commit(mode_t mode, uid_t owner, gid_t group) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "the copy could not be made";
    return false;
  }
  if (!ok_) return fail();
  if (::fchown(fd_, owner, group) != 0) {
    // Another owner cannot be given without privileges; the mode still is.
  }
  copyAttributes(target_, fd_);
  errno = 0;
  if (::fchmod(fd_, mode & 07777) != 0 || ::fsync(fd_) != 0) return fail();
  if (tagWriteCounters().failNextRename.exchange(false)) {
    error_ = std::strerror(EROFS);
    return false;
  }
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && st.st_nlink > 1) return overwriteLinkedTarget() || fail();
  // The target checked again: what was put in its place meanwhile is not renamed over. The
  // copy stays open, and so locked, until it has its name.
  if (!writeTarget(target_, &error_)) return false;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail();
  temp_.clear();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!closed) return fail();
  if (counted_) ++tagWriteCounters().copies;
  // The rename itself is made durable by flushing the folder.
  syncFolder(folderOf(target_));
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
  if (done && counted_) ++tagWriteCounters().copies;
  return done;
}

namespace {

// The redo file: "TNVREDO1", then the target's device, inode and size, the offset and the
// length of the bytes (each 64 bits, little-endian as this machine), the bytes, and an FNV-1a
// sum of all before it. One without its sum whole was cut by a kill before the target was
// touched.
constexpr char kRedoMagic[8] = {'T', 'N', 'V', 'R', 'E', 'D', 'O', '1'};
constexpr size_t kRedoHead = 8 + 5 * 8;
// Larger than any tag written in place (a cover of some megabytes); a larger redo is no ours.
constexpr uint64_t kMostRedoBytes = uint64_t{256} << 20;
constexpr std::string_view kCopyMark = ".tnv-";
constexpr std::string_view kRedoMark = ".tnv-redo-";

uint64_t fnv1a(const char* data, size_t size, uint64_t sum = 1469598103934665603ull) {
  for (size_t i = 0; i < size; ++i) sum = (sum ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
  return sum;
}

void putNumber(std::string& out, uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }
uint64_t numberAt(const std::string& in, size_t at) {
  uint64_t v;
  std::memcpy(&v, in.data() + at, 8);
  return v;
}

// Writes the bytes at the offset; observed writes go in blocks of at most 4 KB, each reported.
bool writeBytesAt(int fd, const char* bytes, size_t size, uint64_t offset) {
  auto* observe = tagWriteCounters().afterCopyBlock;
  for (size_t done = 0; done < size;) {
    const size_t want = observe != nullptr ? std::min<size_t>(size - done, 4096) : size - done;
    const ssize_t n = ::pwrite(fd, bytes + done, want, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
    if (observe != nullptr) observe(done);
  }
  return true;
}

// The redo file for an in-place write to the open target, flushed to disk; its path goes to
// *path, its locked descriptor is returned (-1 when it could not be made).
int writeRedo(const std::string& target, int fd, const char* bytes, size_t size, uint64_t offset, std::string* path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  std::string head(kRedoMagic, sizeof kRedoMagic);
  putNumber(head, st.st_dev);
  putNumber(head, st.st_ino);
  putNumber(head, static_cast<uint64_t>(st.st_size));
  putNumber(head, offset);
  putNumber(head, size);
  std::string sum;
  putNumber(sum, fnv1a(bytes, size, fnv1a(head.data(), head.size())));
  *path = folderOf(target) + "." + nameOf(target) + std::string(kRedoMark) + "XXXXXX";
  const int redo = ::mkostemp(path->data(), O_CLOEXEC);
  if (redo < 0) return -1;
  ::flock(redo, LOCK_EX | LOCK_NB);
  if (writeAllToDescriptor(redo, head.data(), head.size()) && writeAllToDescriptor(redo, bytes, size) &&
      writeAllToDescriptor(redo, sum.data(), sum.size()) && ::fsync(redo) == 0) {
    syncFolder(folderOf(target));
    return redo;
  }
  ::unlink(path->c_str());
  ::close(redo);
  return -1;
}

bool writeAt(const std::string& path, const void* bytes, size_t size, uint64_t offset, const struct stat* read) {
  if (read != nullptr && tagWriteCounters().beforeCheckedWrite != nullptr) tagWriteCounters().beforeCheckedWrite(path);
  std::string why;
  const auto target = writeTarget(path, &why);
  if (!target) {
    logRefusedWrite(path, why);
    return false;
  }
  const int fd = ::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (read != nullptr && !sameFileAsRead(fd, *read))) {
    ::close(fd);
    return false;
  }
  // First the redo, so a kill during the write below leaves what finishes it. A folder that
  // takes no new file (read-only, while its files are not) gets the write without one, as
  // before there were redo files.
  std::string redoPath;
  const int redo = writeRedo(*target, fd, static_cast<const char*>(bytes), size, offset, &redoPath);
  bool ok = writeBytesAt(fd, static_cast<const char*>(bytes), size, offset);
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (redo >= 0) {
    // A write that failed half way is finished from the redo at the next look, or undone by
    // nothing: the redo is kept only when the bytes did not all reach the file.
    if (ok) ::unlink(redoPath.c_str());
    ::close(redo);
  }
  if (ok) tagWriteCounters().bytesWritten += size;
  return ok;
}

bool allOf(std::string_view text, bool (*test)(char)) {
  for (char c : text)
    if (!test(c)) return false;
  return true;
}

bool isTempChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The name of the file a leftover belongs to, and whether it is a redo; empty when none of ours.
std::pair<std::string, bool> leftoverOwner(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return {};
  const std::string_view tail = name.size() >= 6 ? name.substr(name.size() - 6) : std::string_view();
  if (!allOf(tail, isTempChar) || tail.size() != 6) return {};
  const std::string_view body = name.substr(1, name.size() - 7);
  if (body.size() > kRedoMark.size() && body.substr(body.size() - kRedoMark.size()) == kRedoMark)
    return {std::string(body.substr(0, body.size() - kRedoMark.size())), true};
  if (body.size() > kCopyMark.size() && body.substr(body.size() - kCopyMark.size()) == kCopyMark)
    return {std::string(body.substr(0, body.size() - kCopyMark.size())), false};
  return {};
}

// Finishes the write a redo describes when its target is still the file it was written for.
void replayRedo(int redo, const std::string& target) {
  struct stat st;
  if (::fstat(redo, &st) != 0 || static_cast<uint64_t>(st.st_size) < kRedoHead + 8 ||
      static_cast<uint64_t>(st.st_size) > kMostRedoBytes)
    return;
  std::string all(static_cast<size_t>(st.st_size), '\0');
  for (size_t got = 0; got < all.size();) {
    const ssize_t n = ::pread(redo, all.data() + got, all.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    got += static_cast<size_t>(n);
  }
  if (std::memcmp(all.data(), kRedoMagic, sizeof kRedoMagic) != 0) return;
  const uint64_t length = numberAt(all, 40);
  if (length != all.size() - kRedoHead - 8 || fnv1a(all.data(), all.size() - 8) != numberAt(all, all.size() - 8)) return;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat now;
  if (::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && static_cast<uint64_t>(now.st_dev) == numberAt(all, 8) &&
      static_cast<uint64_t>(now.st_ino) == numberAt(all, 16) && static_cast<uint64_t>(now.st_size) == numberAt(all, 24)) {
    if (writeBytesAt(fd, all.data() + kRedoHead, static_cast<size_t>(length), numberAt(all, 32))) ::fsync(fd);
  }
  ::close(fd);
}

// One leftover: a copy or redo that no live write holds is finished (a redo) and removed.
bool removeLeftover(const std::string& folder, const std::string& name) {
  const auto [owner, redo] = leftoverOwner(name);
  if (owner.empty()) return false;
  const std::string path = folder + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != ::geteuid() && ::geteuid() != 0) ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  if (redo) replayRedo(fd, folder + "/" + owner);
  const bool removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

int removeLeftoversIn(const std::string& folder, const std::string* only) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> found;
  const std::string prefix = only ? "." + *only + std::string(kCopyMark) : std::string(".");
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.substr(0, prefix.size()) == prefix && !leftoverOwner(name).first.empty()) found.emplace_back(name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : found) removed += removeLeftover(folder.empty() ? "." : folder, name);
  return removed;
}

}  // namespace

bool writeInPlace(const std::string& path, const void* bytes, size_t size, uint64_t offset) {
  return writeAt(path, bytes, size, offset, nullptr);
}

bool writeInPlaceIfUnchanged(const std::string& path, const void* bytes, size_t size, uint64_t offset,
                             const struct stat& read) {
  return writeAt(path, bytes, size, offset, &read);
}

bool isLeftoverWriteName(std::string_view name) { return !leftoverOwner(name).first.empty(); }

int removeLeftoverWrites(const std::string& folder) { return removeLeftoversIn(folder, nullptr); }

int removeLeftoverWritesOf(const std::string& file) {
  const std::string real = realPathOf(file);
  std::string folder = folderOf(real);
  if (folder.size() > 1) folder.pop_back();
  const std::string name = nameOf(real);
  return removeLeftoversIn(folder, &name);
}

}  // namespace tnv::platform
