#pragma once
// How tag writers change a user's file without ever leaving it worse: either bytes written in
// place at an offset (only while the file is still as it was read), or a complete new copy
// written under a unique name in the file's own folder, flushed to disk and renamed over the
// original. On any failure the original stays as it was and the copy is removed.
// The copy goes where the file really is: a symbolic link stays a link and its target changes;
// a target that is no regular file is refused (file_writer.h). The copy is held locked while it
// is written, so a copy left by a write that was killed is told from one being written and is
// removed the next time its folder is listed or its track opened (removeLeftoverWrites).
// An in-place write first puts its bytes in a redo file beside the target: a write killed half
// way is finished from it at that same next look, so the file holds the old bytes or the new.
// It takes the original's extended attributes. A file with more than one hard link is not
// split by a rename: its contents are overwritten in place from the finished copy, after a
// backup of the old contents (beside it, kept only if the overwrite could not be undone). A rename gives the file a new birth time (Linux cannot set
// one); the library's database keeps the creation date the user sees. Shared by the engine's
// tag writers and the main program's own.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tnv::platform {

// Counts what the writers do to files, so tests and benchmarks can tell an in-place edit from
// a copy; `failNextRename` makes the next commit fail as a read-only folder would.
struct TagWriteCounters {
  std::atomic<uint64_t> bytesWritten{0};
  std::atomic<uint64_t> bytesRead{0};  // by copyFrom and by writers that count their own reads
  std::atomic<uint64_t> copies{0};
  std::atomic<bool> failNextRename{false};
  // For tests: called after every block of at most 4 KB a copy gets, with its bytes so far.
  void (*afterCopyBlock)(uint64_t written) = nullptr;
  // For tests: called by a checked in-place write between the writer's read and its write.
  void (*beforeCheckedWrite)(const std::string& path) = nullptr;
};
TagWriteCounters& tagWriteCounters();

class FileReplacement {
 public:
  // `counted`: its bytes and its commit count in tagWriteCounters (tag writes); a whole file
  // replaced by file_writer.h is not.
  explicit FileReplacement(const std::string& target, bool counted = true);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Why the copy could not be made or committed.
  const std::string& error() const { return error_; }
  // The real file the copy replaces.
  const std::string& target() const { return target_; }
  // For writers that produce the copy through a library of their own.
  int descriptor() const { return fd_; }
  bool write(const void* bytes, size_t size);
  // Copies `count` bytes of `from` starting at `offset`, in blocks of at most `block` bytes.
  bool copyFrom(int from, uint64_t offset, uint64_t count, size_t block);
  // Gives the copy the original's mode (and owner where allowed), flushes it and renames it
  // over the target. False leaves the target untouched and removes the copy.
  bool commit(mode_t mode, uid_t owner, gid_t group);

 private:
  bool overwriteLinkedTarget();

  bool fail();

  std::string target_;
  std::string temp_;
  std::string error_;
  int fd_ = -1;
  bool ok_ = true;
  uint64_t written_ = 0;
  bool counted_ = true;
};

// Writes every byte to an open descriptor, going on after interruptions; false on an error.
bool writeAllToDescriptor(int fd, const char* data, size_t size);

// Writes the bytes at the offset of an existing file and flushes it; false when it cannot.
bool writeInPlace(const std::string& path, const void* bytes, size_t size, uint64_t offset);
// The same, only while the file is the one `read` describes (same file, size and modification
// time): false, and nothing written, when it changed since.
bool writeInPlaceIfUnchanged(const std::string& path, const void* bytes, size_t size, uint64_t offset,
                             const struct stat& read);

// Finishes the in-place writes a kill left half done and removes the copies and redo files of
// writes that were killed, in one folder or for one file's name (those of live writes stay).
// Returns how many it found.
int removeLeftoverWrites(const std::string& folder);
int removeLeftoverWritesOf(const std::string& file);
// Whether a name in a folder is one of those files.
bool isLeftoverWriteName(std::string_view name);

}  // namespace tnv::platform
