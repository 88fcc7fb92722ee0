#pragma once
// Byte forms of tag text: UTF-16 with and without a byte-order mark, and Windows-1252, which
// stands for the "8-bit" encoding of tags everywhere (never the process locale).
#include <string>
#include <string_view>

namespace deckcore {

// UTF-16 bytes to UTF-8; an odd last byte is ignored. A zero unit followed by a byte-order mark
// starts a new string in the order that mark gives (ID3 lists give every string its own mark).
std::string utf16BytesToUtf8(std::string_view bytes, bool bigEndian);
// UTF-8 (or Windows-1252 bytes that are not valid UTF-8) to UTF-16 bytes, no mark.
std::string utf8ToUtf16Bytes(std::string_view text, bool bigEndian);
// FF FE and the little-endian units of each zero-separated string, the strings joined by 00 00.
std::string utf8ToUtf16WithMarks(std::string_view text);
// UTF-8 to Windows-1252; characters the code page lacks become '?'.
std::string utf8ToWindows1252(std::string_view text);
// True when every byte is below 0x80.
bool isAscii(std::string_view text);

}  // namespace deckcore
