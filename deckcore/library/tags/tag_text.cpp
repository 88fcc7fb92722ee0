/*
 * Converts tag text between UTF-8 and the byte forms stored in tags, without shared state. The
 * marked UTF-16 form is built string by string from the unmarked one. Decoding follows byte-order
 * marks only between strings.
 */
#include "library/tags/tag_text.h"

#include "utils/encoding.h"

namespace deckcore {

std::string utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    const char16_t unit = bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    // A mark read as FFFE means the string after it has the other byte order, so the order flips
    // from here on. A mark at the very start is kept as a character; callers that do not want it
    // remove it first.
    if (!units.empty() && units.back() == 0 && (unit == 0xFEFF || unit == 0xFFFE)) {
      if (unit == 0xFFFE) bigEndian = !bigEndian;
      continue;
    }
    units.push_back(unit);
  }
  return wideToUtf8(units);
}

std::string utf8ToUtf16Bytes(std::string_view text, bool bigEndian) {
  const std::u16string units = utf8ToWide(text);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

std::string utf8ToUtf16WithMarks(std::string_view text) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t zero = text.find('\0', start);
    out += "\xFF\xFE";
    // Empty text still yields one mark.
    out += utf8ToUtf16Bytes(text.substr(start, zero == std::string_view::npos ? zero : zero - start), false);
    if (zero == std::string_view::npos) break;
    out.append(2, '\0');
    start = zero + 1;
  }
  return out;
}

std::string utf8ToWindows1252(std::string_view text) {
  if (!isValidUtf8(text)) return std::string(text);  // already 8-bit bytes
  std::string out;
  out.reserve(text.size());
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    i += decodeUtf8(text, i, cp);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    char mapped = '?';
    // Searches the code page backwards for the characters outside Latin-1: the euro sign, U+20AC,
    // is found at byte 0x80.
    for (int b = 0x80; b < 0xA0; ++b)
      if (windows1252ToCodePoint(static_cast<unsigned char>(b)) == cp) mapped = static_cast<char>(b);
    out.push_back(mapped);
  }
  return out;
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace deckcore
