/*
 * Opens a regular file read-only and serves reads at given offsets from it. The size fstat reports
 * at construction bounds each later read, and the descriptor lives as long as the object.
 */
#include "tags/tag_file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>

#include "platform/system/file_replacement.h"

namespace turnova {

std::string nativePath(const QString& path) {
  const QByteArray b = QFile::encodeName(path);
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// O_NONBLOCK: an open of a FIFO would otherwise wait for a writer for good.
TagFile::TagFile(const QString& path) : fd_(::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  if (fd_ >= 0 && (::fstat(fd_, &st_) != 0 || !S_ISREG(st_.st_mode))) {
    ::close(fd_);
    // A folder or FIFO counts as a failed open, because its st_size would not bound reads.
    fd_ = -1;
  }
}

TagFile::~TagFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TagFile::readAt(std::uint64_t offset, size_t n, std::string& out) const {
  out.clear();
  if (fd_ < 0) return false;
  if (offset >= length()) return true;
  // With length 100, offset 90 and n 50, this leaves 10 bytes to read.
  n = static_cast<size_t>(std::min<std::uint64_t>(n, length() - offset));
  out.assign(n, '\0');
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    // The file has shrunk since fstat: a short result, not an error.
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  out.resize(done);
  tnv::platform::tagWriteCounters().bytesRead += done;
  return true;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace turnova
