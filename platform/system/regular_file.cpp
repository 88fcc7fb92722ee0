#include "platform/system/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tnv::platform {
namespace {

void say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// Reads the open file whole into out (sized to the file), at most maxBytes; false when it could
// not be read or held more than the bound by now.
template <typename Buffer>
bool readAll(int fd, int64_t size, int64_t maxBytes, Buffer& out, std::string* why) {
  out.resize(static_cast<decltype(out.size())>(size));
  int64_t done = 0;
  for (;;) {
    if (done == static_cast<int64_t>(out.size())) {
      // One byte past the size tells a file that grew meanwhile.
      char extra;
      const ssize_t more = ::read(fd, &extra, 1);
      if (more < 0 && errno == EINTR) continue;
      if (more < 0) break;
      if (more == 0) return true;
      if (done + 1 > maxBytes) {
        say(why, "larger than " + std::to_string(maxBytes) + " bytes");
        return false;
      }
      out.resize(static_cast<decltype(out.size())>(std::min<int64_t>(maxBytes, done * 2 + 4096)));
      out[static_cast<decltype(out.size())>(done++)] = extra;
      continue;
    }
    const ssize_t n = ::read(fd, out.data() + done, static_cast<size_t>(static_cast<int64_t>(out.size()) - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {  // shrank meanwhile: what was there
      out.resize(static_cast<decltype(out.size())>(done));
      return true;
    }
    done += n;
  }
  say(why, std::strerror(errno));
  return false;
}

}  // namespace

int openRegularFile(const std::string& path, int64_t maxBytes, int64_t* size, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    say(why, std::strerror(errno));
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    say(why, std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    say(why, "not a regular file");
  } else if (st.st_size > maxBytes) {
    say(why, "larger than " + std::to_string(maxBytes) + " bytes");
  } else {
    // Reads of a regular file never wait on a writer; the flag goes for plain semantics.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size) *size = st.st_size;
    return fd;
  }
  ::close(fd);
  return -1;
}

std::optional<std::string> readRegularFile(const std::string& path, int64_t maxBytes, std::string* why) {
  int64_t size = 0;
  const int fd = openRegularFile(path, maxBytes, &size, why);
  if (fd < 0) return std::nullopt;
  std::string out;
  const bool ok = readAll(fd, size, maxBytes, out, why);
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<QByteArray> readRegularFile(const QString& path, int64_t maxBytes, QString* why) {
  std::string reason;
  int64_t size = 0;
  const int fd = openRegularFile(QFile::encodeName(path).toStdString(), maxBytes, &size, &reason);
  QByteArray out;
  const bool ok = fd >= 0 && readAll(fd, size, maxBytes, out, &reason);
  if (fd >= 0) ::close(fd);
  if (!ok) {
    if (why) *why = QString::fromStdString(reason);
    return std::nullopt;
  }
  return out;
}

}  // namespace tnv::platform
