#include "effects/plugin_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace deckcore {

namespace {

bool trustedOwnerAndMode(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

int openPluginFile(const std::string& path, std::string& reason) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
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
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int openError = errno;
  ::close(dir);
  if (fd < 0) {
    reason = openError == ELOOP ? "it is a symbolic link" : std::strerror(openError);
    return -1;
  }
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
