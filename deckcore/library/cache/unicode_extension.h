#pragma once
// The SQL text functions every library connection gets: "like" (the LIKE operator), "fold",
// "lower", "upper", "title", "unaccent", "unicode_version" and the NOCASE collation, all of
// them ignoring case (and, for LIKE and NOCASE, accents) in every script of Unicode 5.2's
// Basic Multilingual Plane instead of SQLite's ASCII-only built-ins. GLOB stays SQLite's own.
//
// The functions hold no state and run on whichever thread executes the statement.
#include <cstdint>
#include <string_view>

struct sqlite3;

namespace deckcore {

// Registers the functions, then the collation; returns the SQLite status of the last
// registration. A failed function registration skips the remaining functions only.
int registerUnicodeExtension(sqlite3* connection);
// Clears SQLite's list of automatically loaded extensions (the extension never joins it).
void releaseUnicodeExtension();

// One character of UTF-8 text, advancing *position. Stray continuation bytes read as
// themselves, over-long forms, surrogates and U+FFFE/U+FFFF as U+FFFD. A NUL byte, or reaching
// `end` when one is given, reads as 0 without advancing.
uint32_t readUtf8Char(const unsigned char** position, const unsigned char* end = nullptr);

// The per-unit mappings. A character above U+FFFF is looked up by its low 16 bits.
uint16_t foldChar(uint32_t c);
uint16_t lowerChar(uint32_t c);
uint16_t upperChar(uint32_t c);
uint16_t titleChar(uint32_t c);
// First unit of the accent-free form (ASCII unchanged).
uint16_t unaccentChar(uint32_t c);
// The key LIKE and NOCASE compare: the accent-free unit, case-folded.
uint16_t characterKey(uint32_t c);

// LIKE matching: '%' any run, '_' one character, `escape` (0 for none) makes the next
// character literal. Iterative, so a pattern with many '%' costs at most text x pattern steps.
bool likeMatch(const unsigned char* pattern, const unsigned char* text, uint32_t escape);

// Case-insensitive comparison of two texts by folded characters (no accent removal, no
// locale): negative, 0 or positive. Used wherever the library orders names and words.
int compareFolded(std::string_view a, std::string_view b);

}  // namespace deckcore
