#include "utils/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/file_writer.h"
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

// A stream that writes: only onto a regular file, through links that end at one (a device, a
// FIFO, a socket or a folder in its place is refused and logged); the open never blocks.
FILE* openForWriting(const std::string& path, const std::string& mode) {
  std::string why;
  const auto target = tnv::platform::writeTarget(path, &why);
  if (!target) {
    tnv::platform::logRefusedWrite(path, why);
    errno = EPERM;
    return nullptr;
  }
  const bool both = mode.find('+') != std::string::npos;
  int flags = (both ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  if (mode[0] == 'w') flags |= O_CREAT;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  if (mode.find('x') != std::string::npos) flags |= O_EXCL;
  const int fd = ::open(target->c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    tnv::platform::logRefusedWrite(path, "is no regular file");
    errno = EPERM;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (mode[0] == 'w' && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::string streamMode = mode;
  const size_t x = streamMode.find('x');
  if (x != std::string::npos) streamMode.erase(x, 1);
  FILE* f = ::fdopen(fd, streamMode.c_str());
  if (!f) ::close(fd);
  return f;
}

bool statPath(std::string_view path, struct statx& sx) {
  if (path.empty()) return false;
  const std::string p = nativePath(path);
  return ::statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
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
  FILE* f = nullptr;
  if (m.find_first_of("wa+") != std::string::npos) {
    f = openForWriting(p, m);
  } else {
    m += 'e';  // not inherited by programs we start
    f = std::fopen(p.c_str(), m.c_str());
  }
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
  // Without blocking: a FIFO named as the source is refused on its descriptor.
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  tnv::platform::FileReplacement copy{std::string(to), false};
  const bool ok = copy.ok() && copy.copyFrom(in, 0, static_cast<uint64_t>(st.st_size), size_t{1} << 16) &&
                  copy.commit(st.st_mode, ::geteuid(), ::getegid());
  ::close(in);
  return ok;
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
  return tnv::platform::replaceFileContents(nativePath(path), bytes, nullptr, mode);
}

}  // namespace deckcore
