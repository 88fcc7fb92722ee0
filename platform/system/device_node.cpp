/*
 * Opens a device path as a non-blocking descriptor, connecting when a socket stands there and
 * opening the node otherwise, so callers use both alike.
 */
#include "platform/system/device_node.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tnv::platform {

bool isSocketNode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

int openDeviceNode(const std::string& path, bool readOnlyFallback) {
  if (isSocketNode(path)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Leaves room for the terminating null, which comes from the zeroed address.
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      // close may change errno, and the caller needs the reason connect failed.
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return -1;
    }
    return fd;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Tried after any failure of the read-write open; errno then tells of this second attempt.
  if (fd < 0 && readOnlyFallback) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return fd;
}

}  // namespace tnv::platform
