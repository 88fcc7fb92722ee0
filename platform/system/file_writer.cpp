/*
 * Settles which real file a path may be written to, and opens, appends to, replaces or renames
 * onto that file. writeTarget is the gate: it follows links and lets through a regular file or a
 * free name in an existing folder. The opening and renaming functions call it themselves, while
 * replaceFileContents reaches it through FileReplacement, which calls back into this file.
 * Failures come back as text in the optional why, and refused writes also go to logRefusedWrite.
 * whyNotWritable answers beforehand, without writing, whether a write would be turned down.
 */
#include "platform/system/file_writer.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/system/file_replacement.h"

namespace tnv::platform {

namespace {

// Null until setFileWriteLog is called, and lines go to standard error meanwhile. Atomic, so the
// log can be set while other threads report.
std::atomic<void (*)(const std::string&)> writeLog{nullptr};

// What a file that is no regular file is, for the refusal's reason.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// Gives a folder that can be passed to stat: "a.log" gives ".", "/a.log" gives "/" and "/x/a.log"
// gives "/x".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Links are followed as the system would, up to its own limit of 40.
constexpr int kMostLinks = 40;

}  // namespace

void setFileWriteLog(void (*log)(const std::string& line)) { writeLog.store(log); }

void logRefusedWrite(const std::string& path, const std::string& why) {
  const std::string line = "Not written: " + path + ": " + why;
  // A log file that is itself refused tells of it on standard error, not through itself.
  static thread_local bool logging = false;
  // Loaded once, so the pointer tested is the one called even if the log is changed in between.
  if (auto* log = writeLog.load(); log != nullptr && !logging) {
    logging = true;
    log(line);
    logging = false;
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

// Walks the links one step at a time with lstat, so the path returned is the file's own and a
// rename onto it leaves the links in place. The answer holds only for the moment of the check,
// which is why openFileForWriting looks again at what it opened.
std::optional<std::string> writeTarget(const std::string& path, std::string* why) {
  const auto refuse = [&](const std::string& reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (path.empty()) return refuse("no file name");
  std::string at = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return refuse(std::strerror(errno));
      // A free name: written only into a folder that is there.
      struct stat folder;
      // A link to a missing file also ends here, with the name it points to, so the new file is
      // made there and the link stays.
      if (::stat(folderOf(at).c_str(), &folder) != 0) return refuse(std::strerror(errno));
      if (!S_ISDIR(folder.st_mode)) return refuse(folderOf(at) + " is no folder");
      return at;
    }
    if (S_ISREG(st.st_mode)) return at;
    if (!S_ISLNK(st.st_mode)) {
      const std::string kind = std::string("is ") + kindOf(st.st_mode);
      // A link to /dev/null gives "is a link to /dev/null, which is a character device"; the path
      // itself gives just the kind.
      return refuse(links == 0 ? kind : "is a link to " + at + ", which " + kind);
    }
    // Some file systems, /proc among them, report a link's size as 0, so 255 is assumed then.
    // readlink adds no final zero; the resize below cuts to what it returned.
    std::string next(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), next.data(), next.size());
    if (n < 0) return refuse(std::strerror(errno));
    next.resize(static_cast<size_t>(n));
    // A relative link counts from the folder of the link, not the working folder: "/music/a"
    // pointing to "../b" becomes "/music/../b".
    at = next.front() == '/' ? next : folderOf(at) + "/" + next;
  }
  return refuse("too many links");
}

// Returns an empty string when nothing speaks against writing. The file has to exist: a free name
// passes writeTarget but fails the stat below.
std::string whyNotWritable(const std::string& path, bool markedReadOnlyCounts) {
  std::string why;
  const auto target = writeTarget(path, &why);
  if (!target) return why;
  struct stat st;
  if (::stat(target->c_str(), &st) != 0) return std::strerror(errno);
  struct statvfs fs;
  if (::statvfs(target->c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) return std::strerror(EROFS);
  if (const int fd = ::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW); fd >= 0) {
    int flags = 0;
    // A file system without these flags fails the ioctl, which counts as not fixed; a file that
    // cannot be opened for reading skips this test.
    const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    if (fixed) return std::string(std::strerror(EPERM)) + " (the file is immutable)";
  }
  // Marked means no write bit for anyone: 0444 is marked, 0464 is not.
  const bool marked = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (marked && markedReadOnlyCounts) return "the file is marked read-only";
  // A file of one's own that is only marked read-only is unmarked before the write.
  if (!(marked && st.st_uid == ::geteuid()) && ::access(target->c_str(), W_OK) != 0) return std::strerror(errno);
  return {};
}

bool replaceFileContents(const std::string& path, std::string_view bytes, std::string* why, int mode) {
  FileReplacement copy(path, false);
  if (!copy.ok()) {
    if (why) *why = copy.error();
    return false;
  }
  struct stat st;
  const bool existed = ::stat(copy.target().c_str(), &st) == 0;
  if (!existed) {
    // The mask can only be read by setting it, so it is put back at once. It is applied by hand
    // because commit sets the mode with fchmod, which ignores it: a mask of 077 makes 0644 into
    // 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    st.st_mode = 0644 & ~mask;
    st.st_uid = ::geteuid();
    st.st_gid = ::getegid();
  }
  // A negative mode keeps the existing file's; commit drops the file type bits st_mode also
  // carries.
  const mode_t kept = mode >= 0 ? static_cast<mode_t>(mode) : st.st_mode;
  if (copy.write(bytes.data(), bytes.size()) && copy.commit(kept, st.st_uid, st.st_gid)) return true;
  if (why) *why = copy.error();
  logRefusedWrite(path, copy.error());
  return false;
}

bool replaceFileContents(const QString& path, const QByteArray& bytes, QString* why, int mode) {
  std::string reason;
  const bool ok = replaceFileContents(QFile::encodeName(path).toStdString(),
                                      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), &reason, mode);
  if (!ok && why) *why = QString::fromStdString(reason);
  return ok;
}

// Returns a descriptor the caller must close, or -1 with the reason in why. quiet silences only
// the log.
int openFileForWriting(const std::string& path, WriteOpen how, int mode, std::string* why, bool quiet) {
  std::string reason;
  const auto target = writeTarget(path, &reason);
  int fd = -1;
  if (target) {
    // Non-blocking and without following a link, so a FIFO or link put in its place since the
    // check neither stalls the open nor is written; the descriptor is checked again below.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (how == WriteOpen::Append ? O_APPEND : 0);
    fd = ::open(target->c_str(), flags, static_cast<mode_t>(mode));
    struct stat st;
    if (fd < 0) {
      reason = std::strerror(errno);
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      reason = std::string("is ") + kindOf(st.st_mode);
      ::close(fd);
      fd = -1;
    } else {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      // Cut only now, not with O_TRUNC at the open, so nothing is emptied before it is known to be
      // a regular file.
      if (how == WriteOpen::Truncate && ::ftruncate(fd, 0) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        fd = -1;
      }
    }
  }
  if (fd < 0) {
    if (why) *why = reason;
    if (!quiet) logRefusedWrite(path, reason);
  }
  return fd;
}

// Renames onto the resolved target, as a rename onto a link would replace the link. On failure the
// temporary file is left to the caller.
bool renameIntoPlace(const std::string& temporary, const std::string& path, std::string* why) {
  std::string reason;
  const auto target = writeTarget(path, &reason);
  if (target && ::rename(temporary.c_str(), target->c_str()) == 0) return true;
  if (target) reason = std::strerror(errno);
  if (why) *why = reason;
  logRefusedWrite(path, reason);
  return false;
}

bool appendFileContents(const QString& path, const QByteArray& bytes, QString* why, int mode) {
  std::string reason;
  const int fd = openFileForWriting(QFile::encodeName(path).toStdString(), WriteOpen::Append, mode, &reason);
  bool ok = fd >= 0;
  if (ok) {
    ok = writeAllToDescriptor(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    // Taken before the close, which may change errno.
    if (!ok) reason = std::strerror(errno);
    ::close(fd);
  }
  if (!ok && why) *why = QString::fromStdString(reason);
  return ok;
}

FILE* openStreamForWriting(const std::string& path, WriteOpen how, int mode, std::string* why) {
  const int fd = openFileForWriting(path, how, mode, why);
  if (fd < 0) return nullptr;
  // "wb" does not truncate in fdopen; openFileForWriting has done that. From here the stream owns
  // the descriptor, and fclose closes both.
  FILE* f = ::fdopen(fd, how == WriteOpen::Append ? "ab" : "wb");
  if (!f) {
    if (why) *why = std::strerror(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace tnv::platform
