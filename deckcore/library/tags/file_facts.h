#pragma once
// The file facts every tag keeps (size and times) and whole-range reads, through the
// descriptor a reader already has open, so one stat serves the reader and the dispatch.
#include <cstdint>
#include <string>

namespace deckcore {

struct FileFacts {
  int64_t size = 0;
  int64_t modified = 0;  // seconds since 1970
  int64_t created = 0;   // the birth time; 0 where the file system keeps none
};

// Facts of an open descriptor or of a path; false when they cannot be read.
bool readFileFacts(int fd, FileFacts& facts);
bool readFileFacts(const std::string& path, FileFacts& facts);
// Facts of the file `name` in the folder open as `folderFd` (O_PATH is enough): a listing of
// many files of one folder walks the folder's path once, not once per file.
bool readFileFactsIn(int folderFd, const std::string& name, FileFacts& facts);

// Reads up to `size` bytes at `offset`, going on after short reads; the count read.
size_t readAt(int fd, uint64_t offset, void* buffer, size_t size);

// Opens a regular file for reading (close-on-exec); -1 when it cannot be opened or is no
// regular file (a FIFO, a device, a folder).
int openForReading(const std::string& path);

}  // namespace deckcore
