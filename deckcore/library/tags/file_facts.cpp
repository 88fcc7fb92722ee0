/*
 * Reads a file's size and times through statx and its bytes through pread. The public fact readers
 * differ in what they hand to one shared helper: a descriptor with an empty path, a path, or a
 * name inside an open folder. A descriptor from openForReading belongs to the caller, who can pass
 * it to the fact reader and to readAt in either order, since neither moves its file position.
 */
#include "library/tags/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace deckcore {

namespace {

bool factsFrom(int dirfd, const char* path, int flags, FileFacts& facts) {
  struct statx sx;
  if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  facts.size = static_cast<int64_t>(sx.stx_size);
  facts.modified = sx.stx_mtime.tv_sec;
  // The kernel clears this mask bit where it has no birth time, and the field then means nothing.
  facts.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : 0;
  return true;
}

}  // namespace

bool readFileFacts(int fd, FileFacts& facts) { return factsFrom(fd, "", AT_EMPTY_PATH, facts); }

bool readFileFacts(const std::string& path, FileFacts& facts) {
  return factsFrom(AT_FDCWD, path.c_str(), 0, facts);
}

bool readFileFactsIn(int folderFd, const std::string& name, FileFacts& facts) {
  return factsFrom(folderFd, name.c_str(), 0, facts);
}

size_t readAt(int fd, uint64_t offset, void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // End of file and a real error both end the loop, so a caller sees either as a count below the
    // size asked for.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int openForReading(const std::string& path) {
  // Without O_NONBLOCK an open of a FIFO waits for a writer for good.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  // Checked on the open descriptor, so the answer holds for the very file that will be read, even
  // if the path is renamed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace deckcore
