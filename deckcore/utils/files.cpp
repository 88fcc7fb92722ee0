#include "utils/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/regular_file.h"
#include "platform/system/trash.h"
#include "utils/encoding.h"
#include "utils/paths.h"

namespace deckcore {

namespace {

// The path to hand to the system: as given, or, for a legacy Windows-1252 path that does not
// exist as given, its UTF-8 form.
std::string nativePath(std::string_view path) {
  std::string p(path);
  if (isValidUtf8(p)) return p;
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0) return p;
  return windows1252ToUtf8(path);
}

bool statPath(std::string_view path, struct statx& sx) {
  if (path.empty()) return false;
  const std::string p = nativePath(path);
  return ::statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
}

// A new, private file beside `target` for writing; its path goes to `tmpPath`.
int openTemporaryBeside(const std::string& target, std::string& tmpPath) {
  tmpPath = target + ".XXXXXX";
  return ::mkstemp(tmpPath.data());
}

bool finishTemporary(int fd, const std::string& tmpPath, const std::string& target, mode_t mode) {
  (void)::fchmod(fd, mode & 07777);  // the mode is a courtesy, not a must
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmpPath.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(tmpPath.c_str());
  return ok;
}

}  // namespace

bool fileOrFolderExists(std::string_view path) {
  struct statx sx;
  return statPath(path, sx);
}

bool pathExists(std::string_view path) { return fileOrFolderExists(path); }

bool getFileInfo(std::string_view path, int64_t* modified, int64_t* created, int64_t* size) {
  struct statx sx;
  if (!statPath(path, sx)) return false;
  if (modified) *modified = sx.stx_mtime.tv_sec;
  if (created) {
    *created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  }
  if (size) *size = static_cast<int64_t>(sx.stx_size);
  return true;
}

int64_t getFileModifiedTime(std::string_view path) {
  int64_t t = 0;
  return getFileInfo(path, &t, nullptr, nullptr) ? t : 0;
}

int64_t getFileCreatedTime(std::string_view path) {
  int64_t t = 0;
  return getFileInfo(path, nullptr, &t, nullptr) ? t : 0;
}

bool setFileCreatedTime(std::string_view path, int64_t seconds) {
  if (path.empty()) return false;
  const std::string p = nativePath(path);
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;  // access time left alone
  times[0].tv_sec = 0;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, p.c_str(), times, 0) == 0;
}

FILE* openFile(std::string_view path, const char* mode, int64_t* size) {
  if (path.empty() || !mode || !*mode) return nullptr;
  const std::string p = nativePath(path);
  std::string m(mode);
  m += 'e';  // not inherited by programs we start
  FILE* f = std::fopen(p.c_str(), m.c_str());
  if (!f) return nullptr;
  // A folder opens for reading, and its end offset is no size (ext4 answers the largest
  // offset there is): a path that names a folder is no file to read.
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  if (size) {
    if (::fseeko(f, 0, SEEK_END) != 0) {
      std::fclose(f);
      return nullptr;
    }
    *size = static_cast<int64_t>(::ftello(f));
    if (std::strcmp(mode, "ab") != 0) ::fseeko(f, 0, SEEK_SET);
  }
  return f;
}

std::string readFileToString(std::string_view path, uint64_t offset) {
  int64_t size = 0;
  FILE* f = openFile(path, "rb", &size);
  if (!f) return {};
  std::string out;
  if (size > 0 && offset < static_cast<uint64_t>(size) &&
      ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0) {
    out.resize(static_cast<size_t>(static_cast<uint64_t>(size) - offset));
    // A file that shrank meanwhile gives only the bytes that were there.
    out.resize(std::fread(out.data(), 1, out.size(), f));
  }
  std::fclose(f);
  return out;
}

std::optional<std::string> readRegularFileToString(std::string_view path, int64_t maxBytes) {
  return tnv::platform::readRegularFile(nativePath(path), maxBytes);
}

bool deleteFile(std::string_view path, bool toTrash) {
  if (path.empty()) return false;
  const std::string p = nativePath(path);
  if (toTrash) return tnv::platform::moveToTrash(p);
  return ::unlink(p.c_str()) == 0;
}

bool copyFile(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return false;
  const std::string src = nativePath(from);
  const std::string dst(to);
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  std::string tmp;
  const int out = openTemporaryBeside(dst, tmp);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    if (!writeAllToDescriptor(out, buf, static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  if (!ok) {
    ::close(out);
    ::unlink(tmp.c_str());
    return false;
  }
  return finishTemporary(out, tmp, dst, st.st_mode);
}

bool moveFile(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return false;
  const std::string src = nativePath(from);
  const std::string dst(to);
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EINVAL) {
    // File systems without no-replace renames: link then unlink never replaces either.
    if (::link(src.c_str(), dst.c_str()) == 0) return ::unlink(src.c_str()) == 0;
    if (errno != EXDEV && errno != EPERM) return false;
  } else if (errno != EXDEV) {
    return false;
  }
  // Another file system: copy, then remove the original.
  struct stat st;
  if (::lstat(dst.c_str(), &st) == 0) return false;
  if (::lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!copyFile(src, dst)) return false;
  if (::unlink(src.c_str()) != 0) {
    ::unlink(dst.c_str());
    return false;
  }
  return true;
}

bool createFolder(std::string_view path) {
  if (path.empty()) return false;
  return ::mkdir(std::string(path).c_str(), 0777) == 0;
}

bool writeFileAtomically(std::string_view path, std::string_view bytes, int mode) {
  if (path.empty()) return false;
  const std::string target(path);
  std::string tmp;
  const int fd = openTemporaryBeside(target, tmp);
  if (fd < 0) return false;
  if (!writeAllToDescriptor(fd, bytes.data(), bytes.size())) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  struct stat st;
  const mode_t kept = ::stat(target.c_str(), &st) == 0 ? st.st_mode : 0644;
  return finishTemporary(fd, tmp, target, mode >= 0 ? static_cast<mode_t>(mode) : kept);
}

}  // namespace deckcore
