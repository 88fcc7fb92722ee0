#include "effects/plugin_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace deckcore {

namespace {

bool trustedOwnerAndMode(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

namespace {

// The folder of an absolute path, opened and checked; -1 with the reason when it may not be used.
int openTrustedFolder(const std::string& path, std::string& name, std::string& reason) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  name = path.substr(slash + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  struct stat st{};
  if (::fstat(dir, &st) != 0 || !trustedOwnerAndMode(st)) {
    ::close(dir);
    reason = "its folder may be changed by another user";
    return -1;
  }
  return dir;
}

}  // namespace

int openPluginFile(const std::string& path, std::string& reason) {
  if (path.empty() || path[0] != '/') {
    reason = path.empty() ? "no file named" : "its path is not absolute";
    return -1;
  }
  std::string name;
  int dir = openTrustedFolder(path, name, reason);
  if (dir < 0) return -1;
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int openError = errno;
  ::close(dir);
  if (fd < 0 && openError == ELOOP) {
    // A link (the usual way plug-in folders are kept): the file it leads to is checked and
    // opened in its own folder, again without following a link, so a link changed meanwhile
    // is refused rather than followed. The link's folder was checked above: nobody else
    // chooses where it leads.
    char target[PATH_MAX];
    if (!::realpath(path.c_str(), target)) {
      reason = std::string("its link leads nowhere: ") + std::strerror(errno);
      return -1;
    }
    dir = openTrustedFolder(target, name, reason);
    if (dir < 0) {
      reason = std::string("the file its link leads to (") + target + "): " + reason;
      return -1;
    }
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    openError = errno;
    ::close(dir);
    if (fd < 0 && openError == ELOOP) {
      reason = "its link was changed while it was opened";
      return -1;
    }
  }
  if (fd < 0) {
    reason = std::strerror(openError);
    return -1;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "it is not a regular file";
  } else if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    reason = "it belongs to another user";
  } else if (!trustedOwnerAndMode(st)) {
    reason = "others may write it";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// The load's number spelt in path steps "/" and "/.", which the kernel passes over.
std::string descriptorName(int fd) {
  static std::atomic<std::uint32_t> loads{0};
  const std::uint32_t n = loads.fetch_add(1, std::memory_order_relaxed);
  std::string name = "/proc/self/fd";
  for (int bit = 31; bit >= 0; --bit) name += (n >> bit) & 1 ? "/." : "/";
  return name + "/" + std::to_string(fd);
}

}  // namespace deckcore
