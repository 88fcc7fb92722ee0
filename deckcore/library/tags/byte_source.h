#pragma once
// Where the chunk readers (WAV, AIFF, APE) take their bytes from: an open file, or a buffer
// (which is how the fuzz targets feed them). Reads past the end give fewer bytes, never more.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "utils/byte_order.h"

namespace deckcore {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  virtual size_t read(uint64_t offset, void* buffer, size_t count) = 0;

  // Up to `count` bytes at `offset`, never more than the source holds, so a size field from
  // the file cannot make us allocate more than the file has.
  std::string bytes(uint64_t offset, uint64_t count) {
    if (offset >= size()) return {};
    std::string out(static_cast<size_t>(std::min(count, size() - offset)), '\0');
    out.resize(read(offset, out.data(), out.size()));
    return out;
  }
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t read(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<size_t>(count, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string_view bytes_;
};

// An open file; closes it when done. ok() is false when the file could not be opened.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  uint64_t size() const override { return size_; }
  size_t read(uint64_t offset, void* buffer, size_t count) override;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Bounds-checked readers over a string of file bytes: 0 where the field runs past the end.
inline uint32_t le32(const std::string& s, size_t at) {
  return at + 4 > s.size() ? 0 : readLe32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
inline uint16_t le16(const std::string& s, size_t at) {
  return at + 2 > s.size() ? 0 : readLe16(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
inline uint16_t be16(const std::string& s, size_t at) {
  return at + 2 > s.size() ? 0 : readBe16(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
inline uint32_t be32(const std::string& s, size_t at) {
  return at + 4 > s.size() ? 0 : readBe32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

}  // namespace deckcore
