/*
 * Turns bytes into Base64 text and back, three bytes to four characters, by collecting 24 bits in
 * an integer and cutting them up again. The alphabet table serves encoding and sextet() is its
 * inverse for decoding, so the two must stay in step.
 */
#include "utils/base64.h"

#include <cstdint>

namespace deckcore {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t group = 0;
  int count = 0;
  for (char c : text) {
    const int v = sextet(c);
    // The padding sign has no sextet either, so it ends the loop like any foreign byte, and what
    // was decoded so far is kept.
    if (v < 0) break;
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      count = 0;
    }
  }
  if (count > 0) {
    // Moves a short group up to where a full one would stand: "QUI" gives 0x10508, shifted by 6 it
    // is 0x414200, and the top two bytes are "AB".
    group <<= 6 * (4 - count);
    for (int i = 0; i < count - 1; ++i) out.push_back(static_cast<char>(group >> (16 - 8 * i)));
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Going through uint8_t keeps bytes from 0x80 up from being sign-extended over their
    // neighbours.
    const uint32_t g = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                       uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(g >> s) & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t g = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) g |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(g >> 18) & 63]);
    out.push_back(kAlphabet[(g >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(g >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace deckcore
