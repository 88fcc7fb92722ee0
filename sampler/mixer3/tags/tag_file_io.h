#pragma once
// Reading a track file for its tag: an open descriptor closed on every path, reads at offsets
// that stop at the file's end (never past it), and the file's facts the writers keep. Every
// byte read is counted in the platform's tag write counters, so tests and benchmarks can tell
// an in-place edit that touches no audio from a copy.
#include <sys/stat.h>

#include <QString>

#include <cstdint>
#include <string>

namespace turnova {

std::string nativePath(const QString& path);

class TagFile {
 public:
  explicit TagFile(const QString& path);
  ~TagFile();
  TagFile(const TagFile&) = delete;
  TagFile& operator=(const TagFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  const struct stat& facts() const { return st_; }
  std::uint64_t length() const { return static_cast<std::uint64_t>(st_.st_size); }
  // Up to n bytes at the offset, fewer at the end of the file; false on a read error.
  bool readAt(std::uint64_t offset, size_t n, std::string& out) const;

 private:
  int fd_ = -1;
  struct stat st_ {};
};

// The text of errno for the log.
QString systemError();

}  // namespace turnova
