#pragma once
// Text conversions at the engine's edge. Engine text is UTF-8 in std::string; UTF-16 exists
// only towards the platform and the main program, as char16_t. The "ANSI" code page here is
// UTF-8, and legacy bytes that are not valid UTF-8 are read as Windows-1252.
#include <string>
#include <string_view>

namespace deckcore {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// UTF-8 to UTF-16; bytes that are not valid UTF-8 are read as Windows-1252 instead.
std::u16string utf8ToWide(std::string_view text);
// Legacy text to UTF-16: UTF-8 when valid, else Windows-1252.
std::u16string ansiToWide(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string wideToUtf8(std::u16string_view text);
// UTF-16 to the ANSI code page, which is UTF-8 here.
std::string wideToAnsi(std::u16string_view text);
// count < 0: up to the zero unit (excluded); count >= 0: exactly count units. Null gives empty.
std::string wideBufferToUtf8(const char16_t* text, int count);
// Zero-terminated legacy text to UTF-8 (Windows-1252 when not valid UTF-8). Null gives empty.
std::string ansiToUtf8(const char* text);

// Windows-1252 bytes to UTF-8, whatever they hold (for legacy data known to be 1252).
std::string windows1252ToUtf8(std::string_view bytes);
// Code point of a Windows-1252 byte.
char32_t windows1252ToCodePoint(unsigned char byte);

// Decodes one UTF-8 sequence at text[pos]; returns its length (0 when malformed) and the code point.
int decodeUtf8(std::string_view text, size_t pos, char32_t& codePoint);
// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace deckcore
