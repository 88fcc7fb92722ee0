/*
 * Rebuilds a FLAC picture block as an APIC body by walking its big-endian length fields in order.
 * Each offset depends on the lengths before it, so each length is checked before the next offset
 * is formed.
 */
#include "utils/picture_comment.h"

#include <cstdint>

namespace deckcore {

namespace {
bool readBigEndian32(std::string_view b, size_t at, uint32_t& v) {
  // Subtracting only after the first test keeps the unsigned difference from wrapping, whatever
  // the offset.
  if (at > b.size() || b.size() - at < 4) return false;
  v = (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
      (uint32_t(uint8_t(b[at + 2])) << 8) | uint8_t(b[at + 3]);
  return true;
}
}  // namespace

std::string pictureBlockToApic(std::string_view b) {
  uint32_t type, mimeLength, descriptionLength, dataLength;
  if (!readBigEndian32(b, 0, type) || !readBigEndian32(b, 4, mimeLength)) return {};
  // The read at 4 succeeded, so the block has at least 8 bytes and this subtraction cannot wrap.
  if (mimeLength > b.size() - 8) return {};
  const size_t descriptionAt = 8 + size_t(mimeLength);
  if (!readBigEndian32(b, descriptionAt, descriptionLength)) return {};
  if (descriptionLength > b.size() - descriptionAt - 4) return {};
  const size_t sizesAt = descriptionAt + 4 + descriptionLength;  // width, height, depth, colours
  // Skips four 4-byte fields to reach the data length.
  if (!readBigEndian32(b, sizesAt + 16, dataLength)) return {};
  const size_t dataAt = sizesAt + 20;
  const size_t available = b.size() - dataAt;
  const size_t take = std::min<size_t>(dataLength, available);

  std::string apic;
  apic.reserve(4 + mimeLength + descriptionLength + take);
  apic.push_back('\x03');
  apic.append(b.substr(8, mimeLength));
  apic.push_back('\0');
  apic.push_back(static_cast<char>(type & 0xFF));
  apic.append(b.substr(descriptionAt + 4, descriptionLength));
  apic.push_back('\0');
  apic.append(b.substr(dataAt, take));
  return apic;
}

}  // namespace deckcore
