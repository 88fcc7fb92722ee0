#pragma once
// A file opened for reading only, with its size; closed when destroyed.
#include <cstdint>
#include <cstdio>
#include <string>

namespace deckcore {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool open(const std::string& path);
  void close();
  bool isOpen() const { return file_ != nullptr; }
  std::FILE* handle() const { return file_; }
  // Hands the open FILE over to a library that closes it itself.
  std::FILE* release();

  uint64_t size() const { return size_; }
  // The size as the decoder reports it: saturated to 32 bits.
  uint32_t size32() const { return size_ > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size_); }

  // Reads exactly n bytes; false (and a position that may have moved) when fewer were there.
  bool readExact(void* out, size_t n) { return file_ && std::fread(out, 1, n, file_) == n; }
  size_t readSome(void* out, size_t n) { return file_ ? std::fread(out, 1, n, file_) : 0; }
  bool seekTo(uint64_t offset);
  bool skip(uint64_t n);
  uint64_t position() const;

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace deckcore
