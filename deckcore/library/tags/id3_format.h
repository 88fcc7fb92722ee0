#pragma once
// The ID3v2 header shared by the tag reader, the writer and the AIFF reader.
#include <cstddef>
#include <cstdint>

namespace deckcore::id3 {

constexpr size_t kHeaderSize = 10;
constexpr size_t kFooterSize = 10;

// Header flags.
constexpr uint8_t kUnsynchronisation = 0x80;
constexpr uint8_t kExtendedHeader = 0x40;  // in version 2.2: compression, which nobody reads
constexpr uint8_t kFooter = 0x10;

// Version 2.4 frame format flags (the second flag byte).
constexpr uint16_t kV4Compressed = 0x0008;
constexpr uint16_t kV4Encrypted = 0x0004;
constexpr uint16_t kV4Unsynchronised = 0x0002;
constexpr uint16_t kV4DataLength = 0x0001;

struct Header {
  int version = 0;
  uint8_t flags = 0;
  uint32_t size = 0;      // body size, header excluded
  bool readable = false;  // a version and layout this engine can parse (and so may replace)
};

inline uint32_t syncsafe(const uint8_t* b) {
  return uint32_t(b[0] & 0x7F) << 21 | uint32_t(b[1] & 0x7F) << 14 | uint32_t(b[2] & 0x7F) << 7 | (b[3] & 0x7F);
}

inline void putSyncsafe(uint8_t* b, uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 7) b[i] = static_cast<uint8_t>(v & 0x7F);
}

// False when the bytes do not start with "ID3" and a full header.
inline bool readHeader(const uint8_t* b, size_t length, Header& h) {
  if (length < kHeaderSize || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return false;
  h.version = b[3];
  h.flags = b[5];
  h.size = syncsafe(b + 6);
  const bool sizeOk = (b[6] | b[7] | b[8] | b[9]) < 0x80;
  h.readable = h.version >= 2 && h.version <= 4 && sizeOk &&
               !(h.version == 2 && (h.flags & kExtendedHeader));
  return true;
}

}  // namespace deckcore::id3
