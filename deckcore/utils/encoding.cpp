/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, one code point at a time. decodeUtf8 is
 * the strict decoder, and isValidUtf8 runs it over a whole text. The conversions of legacy text
 * ask that check first and then read the entire text as one encoding, never a mix of both.
 * appendUtf8 and appendUtf16 do not check the code point they are given, so their callers must
 * pass a valid one.
 */
#include "utils/encoding.h"

#include <cstring>

namespace deckcore {

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F3A7 less 0x10000 is 0xF3A7: its upper bits 0x3C give D83C and its low ten bits 0x3A7
    // give DFA7.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

std::u16string windows1252ToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  // Each Windows-1252 character fits in one UTF-16 unit, so the reserved size is exact.
  for (unsigned char b : bytes) out.push_back(static_cast<char16_t>(windows1252ToCodePoint(b)));
  return out;
}

}  // namespace

char32_t windows1252ToCodePoint(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b;
}

// Needs pos < s.size(), as the first byte is read unchecked. When the result is 0, cp may be unset
// or hold a partial value.
int decodeUtf8(std::string_view s, size_t pos, char32_t& cp) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = at(pos);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int len;
  // The smallest code point that needs this length; anything below it is an overlong form. C0 AF
  // decodes to 0x2F, which is under 0x80 and so refused.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Has to precede the loop, which reads the continuation bytes without a bounds check.
  if (pos + len > s.size()) return 0;
  for (int i = 1; i < len; ++i) {
    const unsigned char b = at(pos + i);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isValidUtf8(std::string_view s) {
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    const int n = decodeUtf8(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::u16string ansiToWide(std::string_view text) {
  // One malformed byte switches the whole text to Windows-1252, so a valid C3 A9 elsewhere in it
  // becomes two characters.
  if (!isValidUtf8(text)) return windows1252ToWide(text);
  std::u16string out;
  out.reserve(text.size());
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    // The check above rules out a result of 0, which would leave i in place and loop forever.
    i += decodeUtf8(text, i, cp);
    appendUtf16(out, cp);
  }
  return out;
}

std::u16string utf8ToWide(std::string_view text) { return ansiToWide(text); }

std::string wideToUtf8(std::u16string_view w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t cp = w[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
        w[i + 1] <= 0xDFFF) {
      // D83C DFA7 gives 0x10000 + 0xF000 + 0x3A7 = U+1F3A7; the extra step of i skips the low
      // surrogate just used.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::string wideToAnsi(std::u16string_view text) { return wideToUtf8(text); }

std::string wideBufferToUtf8(const char16_t* text, int count) {
  if (!text) return {};
  // The view finds its length by searching for the zero unit, so a negative count needs a
  // terminated buffer.
  if (count < 0) return wideToUtf8(std::u16string_view(text));
  return wideToUtf8(std::u16string_view(text, static_cast<size_t>(count)));
}

std::string windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) appendUtf8(out, windows1252ToCodePoint(b));
  return out;
}

std::string ansiToUtf8(const char* text) {
  if (!text) return {};
  std::string_view s(text, std::strlen(text));
  return isValidUtf8(s) ? std::string(s) : windows1252ToUtf8(s);
}

}  // namespace deckcore
