#pragma once
// The engine's string helpers over UTF-8 byte strings. Case-insensitive work goes through one
// locale-independent rule (Unicode simple case folding); no helper reads or sets the C locale.
#include <string>
#include <string_view>
#include <vector>

namespace deckcore {

// Lower-cased copy with the same byte length (so offsets found in it hold in the original):
// A-Z always, other characters only where their lower case has the same UTF-8 length.
std::string toLower(std::string_view text);
// Removes blanks (byte 32) and zero bytes at both ends; no other whitespace.
std::string trim(std::string_view text);
// Byte offset of the first occurrence at or after start, -1 when absent.
int findString(std::string_view text, std::string_view pattern, int start = 0);

bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);
// Empty prefix: true.
bool hasPrefixNoCase(std::string_view text, std::string_view prefix);
// Empty suffix: false (unlike hasSuffix).
bool hasSuffixNoCase(std::string_view text, std::string_view suffix);

// The one case-insensitive comparison: negative, 0 or positive. Bytes that are not valid UTF-8
// are read as Windows-1252.
int compareNoCase(std::string_view a, std::string_view b);
// Same byte length and compareNoCase == 0.
bool equalsNoCase(std::string_view a, std::string_view b);
bool equalsNoCaseLiteral(const char* literal, std::string_view text);
// Case folding of one UTF-16 unit (surrogates unchanged), for comparisons over UTF-16 text.
char16_t foldCase(char16_t unit);

// (width - length) copies of fill, then the text, when the text is shorter than width bytes.
std::string padLeft(std::string_view text, std::string_view fill, int width);
// Every non-overlapping occurrence, left to right. An empty search returns the text unchanged.
std::string replaceAll(std::string_view text, std::string_view search, std::string_view replacement);

// Splits at each separator; no trailing empty piece; an empty text gives one empty piece.
// limit > 0 cuts at most that many pieces before the rest. An empty separator does not split.
std::vector<std::string> split(std::string_view text, std::string_view separator, int limit = 0);
// Splits at separators outside quoted parts; quoted parts keep or drop their quotes, and text
// right after a closing quote joins the same piece.
std::vector<std::string> splitQuoted(std::string_view text, std::string_view separator,
                                     std::string_view quote, bool dropQuotes);

// Byte position n UTF-8 characters after position (continuation bytes 128..191 are not counted
// as characters); stops at the end of the text, and a position past the end counts as the end.
size_t utf8Advance(std::string_view text, size_t position, size_t n);
// Every byte a digit or a point (true for empty).
bool isNumber(std::string_view text);
// "1", "true", "ja" or "yes" in any case.
bool toBool(std::string_view text);
const char* boolToString(bool value);

}  // namespace deckcore
