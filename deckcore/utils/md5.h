#pragma once
// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104). HMAC keys are secrets the caller brings from its
// settings; none is built in and none should be logged.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace deckcore {

class Md5 {
 public:
  Md5();
  void update(std::string_view bytes);
  std::array<uint8_t, 16> finish();

 private:
  void block(const uint8_t* p);
  uint32_t state_[4];
  uint64_t length_ = 0;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

// 32 lower-case hexadecimal digits (hex) or the 16 raw digest bytes.
std::string md5Digest(std::string_view bytes, bool hex);
// HMAC-MD5 in lower-case hex. Keys longer than the 64-byte block are hashed first, as the
// standard says.
std::string hmacMd5Hex(std::string_view message, std::string_view key);

}  // namespace deckcore
