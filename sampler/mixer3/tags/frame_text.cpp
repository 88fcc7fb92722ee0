/*
 * Converts between the stored bytes of ID3v2 text frames and UTF-8. The first byte of AddHeader
 * selects the conversion, so the setters change Data and AddHeader together. Decoding tolerates a
 * byte-order mark in frames labelled Latin-1, and writing moves from Latin-1 to marked UTF-16 when
 * a character does not fit. User text frames are split at their terminator first, and the two
 * halves are decoded separately. The byte and case helpers at the top keep no state and do not
 * depend on the locale.
 */
#include "tags/frame_text.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "tags/id3v2_tag.h"

namespace turnova {

namespace {

// Removes zeros everywhere, not just at the end: the bytes A, 0, B become "AB".
std::string withoutZeros(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  return s;
}

// Past the end it reads as 0, and the unsigned cast keeps a byte such as 0xFF from comparing as a
// negative number.
std::uint8_t byteAt(const std::string& s, size_t i) { return i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0; }

bool startsWithBytes(const std::string& s, std::initializer_list<std::uint8_t> bytes) {
  if (s.size() < bytes.size()) return false;
  size_t i = 0;
  for (std::uint8_t b : bytes)
    if (byteAt(s, i++) != b) return false;
  return true;
}

bool hasMark(const std::string& s) { return startsWithBytes(s, {0xFF, 0xFE}) || startsWithBytes(s, {0xFE, 0xFF}); }

// UTF-16 bytes with a mark in front (little-endian).
std::string markedUtf16(const std::string& utf8) { return std::string("\xFF\xFE", 2) + utf8ToUtf16LE(utf8); }

}  // namespace

// Bytes outside A to Z pass unchanged, so the parts of a multi-byte UTF-8 character are not
// damaged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool startsWithCI(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (asciiLower(text[i]) != asciiLower(prefix[i])) return false;
  return true;
}

std::string trimSpaces(const std::string& text) {
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  // For "  a b " the first index is 2 and the last is 4, so 3 characters are kept: "a b". Tabs are
  // not trimmed.
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

double leadingNumber(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  // from_chars does not accept a plus sign, so it is skipped here; a minus sign is left for it.
  if (text[i] == '+') ++i;
  double v = 0;
  // Parsing stops at the first character that does not belong to the number: "128 bpm" gives 128.
  // Fixed format takes no exponent, so "1e3" gives 1.
  const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::fixed);
  (void)end;
  return ec == std::errc() ? v : 0;
}

std::string numberText(double value) {
  char buf[64];
  // Without a precision argument to_chars writes the shortest text that reads back as the same
  // value, which fits well inside the buffer.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string latin1ToUtf8(const std::string& bytes) {
  const QByteArray u = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
  return std::string(u.constData(), static_cast<size_t>(u.size()));
}

bool utf8ToLatin1(const std::string& utf8, std::string& out) {
  const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  // Characters above U+FFFF are refused too, because their surrogate halves are larger than 0xFF.
  // out is assigned after this check.
  for (QChar c : s)
    if (c.unicode() > 0xFF) return false;
  const QByteArray l = s.toLatin1();
  out.assign(l.constData(), static_cast<size_t>(l.size()));
  return true;
}

std::string utf16ToUtf8(const std::string& bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // An odd byte at the end is ignored, and zero units are dropped below, so terminators do not
  // reach the text.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = byteAt(bytes, i), b = byteAt(bytes, i + 1);
    // The bytes 41 00 give 0x0041, "A", in little-endian order and 0x4100 in big-endian order.
    const char16_t u = bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    if (u != 0) units.push_back(u);
  }
  const QByteArray u8 = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toUtf8();
  return std::string(u8.constData(), static_cast<size_t>(u8.size()));
}

std::string utf8ToUtf16LE(const std::string& utf8) {
  const std::u16string units = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

int frameEncoding(const CID3Frame& frame) {
  return frame.AddHeader.empty() ? 0 : static_cast<std::uint8_t>(frame.AddHeader[0]);
}

bool hasByteOrderPrefix(const std::string& data) {
  return hasMark(data) || startsWithBytes(data, {1, 0xFF, 0xFE}) || startsWithBytes(data, {1, 0xFE, 0xFF}) ||
         startsWithBytes(data, {0, 0xFF, 0xFE});
}

std::string decodeFrameText(const CID3Frame& frame) {
  const std::string& d = frame.Data;
  switch (frameEncoding(frame)) {
    case 0:
      // Marked UTF-16 under a Latin-1 label: with mark and zeros gone, FF FE 41 00 42 00 becomes
      // "AB". This suits characters up to U+00FF, whose high byte is zero.
      if (hasMark(d)) return latin1ToUtf8(withoutZeros(d.substr(2)));
      if (hasByteOrderPrefix(d)) return latin1ToUtf8(withoutZeros(d.substr(3)));
      return latin1ToUtf8(withoutZeros(d));
    case 1:
      // A mark that starts with 0xFE means big-endian. Without a mark the data is taken as
      // Latin-1.
      if (hasMark(d)) return utf16ToUtf8(d.substr(2), byteAt(d, 0) == 0xFE);
      return latin1ToUtf8(withoutZeros(d));
    case 2:
      return utf16ToUtf8(d, false);
    case 3: {
      // The trip through QString replaces invalid sequences, so the result is valid UTF-8 even
      // when the frame's bytes are not.
      const QByteArray u = QString::fromUtf8(d.data(), static_cast<qsizetype>(d.size())).toUtf8();
      return std::string(u.constData(), static_cast<size_t>(u.size()));
    }
    default:
      return {};
  }
}

void setFrameTextValue(CID3Frame& frame, const std::string& utf8, int encoding) {
  std::string latin1;
  switch (encoding) {
    case 0:
      if (utf8ToLatin1(utf8, latin1)) {
        frame.Data = latin1;
      } else {
        // The encoding changes along with the data, because the last line stores it as the frame's
        // new label.
        encoding = 1;
        frame.Data = markedUtf16(utf8);
      }
      break;
    case 1:
      frame.Data = markedUtf16(utf8);
      break;
    case 2:
      frame.Data = utf8ToUtf16LE(utf8);
      break;
    case 3:
      frame.Data = utf8;
      break;
    default:
      break;  // an encoding we cannot write: the old bytes stay
  }
  frame.AddHeader.assign(1, static_cast<char>(encoding));
}

void setCommentValue(CID3Frame& frame, const std::string& utf8) {
  std::string latin1;
  if (utf8ToLatin1(utf8, latin1)) {
    // Five bytes: encoding 0, the language and the zero that ends an empty description. The
    // explicit count is needed because the text contains zeros.
    frame.AddHeader.assign("\0eng\0", 5);
    frame.Data = latin1;
  } else {
    // Eight bytes: encoding 1, the language, then a mark and a two-byte terminator for the empty
    // description. The literal is split because "e" would otherwise be read as another hex digit
    // of \x01.
    frame.AddHeader = std::string("\x01" "eng" "\xFF\xFE\0\0", 8);
    frame.Data = markedUtf16(utf8);
  }
}

UserText splitUserText(const CID3Frame& frame) {
  UserText t;
  const std::string& d = frame.Data;
  const int enc = frameEncoding(frame);
  if (enc == 1 || enc == 2) {
    // UTF-16: the description ends at the first aligned pair of zero bytes.
    for (size_t i = 0; i + 1 < d.size(); i += 2)
      if (d[i] == '\0' && d[i + 1] == '\0') {
        // The pair must be aligned: in 41 00 00 00 bytes 1 and 2 are both zero, but the end is
        // found at 2, so "A" stays whole. Each half is decoded as a copy of the frame, which lets
        // it have its own mark.
        CID3Frame part = frame;
        part.Data = d.substr(0, i);
        t.description = decodeFrameText(part);
        part.Data = d.substr(i + 2);
        t.value = decodeFrameText(part);
        t.hasTerminator = true;
        return t;
      }
    t.description = decodeFrameText(frame);
    return t;
  }
  const size_t zero = d.find('\0');
  // UTF-8 passes through as it is; encodings other than 1, 2 and 3 are read as Latin-1.
  const auto text = [&](const std::string& bytes) { return enc == 3 ? bytes : latin1ToUtf8(bytes); };
  if (zero == std::string::npos) {
    t.description = text(d);
    return t;
  }
  t.description = text(d.substr(0, zero));
  t.value = text(withoutZeros(d.substr(zero + 1)));
  t.hasTerminator = true;
  return t;
}

void setUserTextValue(CID3Frame& frame, const std::string& description, const std::string& value) {
  int enc = frameEncoding(frame);
  std::string d, v;
  // One label covers both texts, so a single character that does not fit moves both to UTF-16.
  if (enc == 0 && !(utf8ToLatin1(description, d) && utf8ToLatin1(value, v))) enc = 1;
  switch (enc) {
    case 0:
      frame.Data = d + '\0' + v;
      break;
    case 1:
      // Both halves get a mark, since splitUserText decodes them independently.
      frame.Data = markedUtf16(description) + std::string(2, '\0') + markedUtf16(value);
      break;
    case 2:
      frame.Data = utf8ToUtf16LE(description) + std::string(2, '\0') + utf8ToUtf16LE(value);
      break;
    default:
      // An encoding not handled above is relabelled as UTF-8, which matches the bytes written
      // next.
      enc = 3;
      frame.Data = description + '\0' + value;
      break;
  }
  frame.AddHeader.assign(1, static_cast<char>(enc));
}

}  // namespace turnova
