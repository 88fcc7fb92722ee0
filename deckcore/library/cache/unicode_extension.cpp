/*
 * Gives an SQLite connection text functions driven by the Unicode tables. registerUnicodeExtension
 * hands SQLite the callbacks, each with a constant as its user data: the wildcards, a mapping
 * table or a text encoding. LIKE and NOCASE compare characters by characterKey, which strips the
 * accent and then folds the case, while the case and unaccent functions rewrite a UTF-16 copy of
 * their argument unit by unit. UTF-8 text is decoded by readUtf8Char, whose 0 at the end of the
 * text is what stops likeMatch. compareFolded is called from C++ and folds without stripping
 * accents.
 */
#include "library/cache/unicode_extension.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "library/cache/unicode_tables.h"

namespace deckcore {
namespace {

// Counted in UTF-8 bytes, not characters; a pattern of exactly this size is still accepted.
constexpr int kMaxPatternBytes = 50000;

// The four parameters of SQLite's LIKE family, kept as the function's user data.
struct LikeInfo {
  uint8_t matchAll;
  uint8_t matchOne;
  uint8_t matchSet;
  uint8_t noCase;
};
constexpr LikeInfo kLikeInfo = {'%', '_', 0, 1};

// A null `end` means the text is NUL-terminated: the NUL fails the 0x80 test, so the scan stops
// there by itself.
bool isContinuation(const unsigned char* p, const unsigned char* end) {
  return (end == nullptr || p < end) && (*p & 0xC0) == 0x80;
}

// Characters of an escape text: a lead byte with its continuation bytes counts once.
int countCharacters(const unsigned char* text, int bytes) {
  int count = 0;
  // For "é" (C3 A9) the lead byte and its continuation byte are consumed in one round, giving 1;
  // "xy" takes two rounds and gives 2. A stray continuation byte counts as a character of its own.
  for (int i = 0; i < bytes; ++count) {
    if (text[i++] >= 0xC0) {
      while (i < bytes && (text[i] & 0xC0) == 0x80) ++i;
    }
  }
  return count;
}

// SQLite turns `X LIKE Y` into like(Y, X), so the pattern is the first argument. Returning without
// setting a result yields NULL.
void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto* pattern = sqlite3_value_text(argv[0]);
  const auto* text = sqlite3_value_text(argv[1]);
  // The byte count is asked after sqlite3_value_text, so it measures the UTF-8 form just produced.
  if (sqlite3_value_bytes(argv[0]) > kMaxPatternBytes) {
    sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
    return;
  }
  uint32_t escape = 0;
  if (argc == 3) {
    const auto* escapeText = sqlite3_value_text(argv[2]);
    if (escapeText == nullptr) return;  // NULL result
    if (countCharacters(escapeText, sqlite3_value_bytes(argv[2])) != 1) {
      sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
      return;
    }
    escape = readUtf8Char(&escapeText);
  }
  if (pattern == nullptr || text == nullptr) return;
  sqlite3_result_int(context, likeMatch(pattern, text, escape) ? 1 : 0);
}

// One body serves fold, lower, upper and title; the registration's user data picks the table. Each
// unit maps to exactly one unit, so the result fits a buffer the size of the input.
void caseFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* table = static_cast<const UnicodeTable*>(sqlite3_user_data(context));
  const void* input = sqlite3_value_text16(argv[0]);
  if (input == nullptr) return;
  const int bytes = sqlite3_value_bytes16(argv[0]);
  // Two extra bytes hold the terminating zero unit that both the loop and the -1 length below
  // depend on.
  auto* out = static_cast<uint16_t*>(sqlite3_malloc(bytes + 2));
  if (out == nullptr) {
    sqlite3_result_error_nomem(context);
    return;
  }
  std::memcpy(out, input, static_cast<size_t>(bytes));
  out[bytes / 2] = 0;
  for (uint16_t* unit = out; *unit != 0; ++unit) *unit = mapUnicodeUnit(*table, *unit);
  // Ownership of the buffer passes to SQLite, which releases it with sqlite3_free.
  sqlite3_result_text16(context, out, -1, sqlite3_free);
}

void unaccentFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* input = static_cast<const uint16_t*>(sqlite3_value_text16(argv[0]));
  if (input == nullptr) return;
  const int units = sqlite3_value_bytes16(argv[0]) / 2;
  // Room for one output unit per input unit plus the terminator; longer runs add their surplus as
  // they occur. For "ﬁ" the capacity starts at 2 and grows by 2 - 1 to 3, enough for 'f', 'i' and
  // the zero.
  int capacity = units + 1;
  auto* out = static_cast<uint16_t*>(sqlite3_malloc(capacity * 2));
  if (out == nullptr) {
    sqlite3_result_error_nomem(context);
    return;
  }
  int written = 0;
  for (int i = 0; i < units && input[i] != 0; ++i) {
    int count = 1;
    const uint16_t* run = unicodeTableRun(kUnaccentTable, input[i], &count);
    if (run == nullptr) {
      out[written++] = input[i];
      continue;
    }
    if (count > 1) {
      capacity += count - 1;
      // A failed realloc leaves the old block allocated, so the result goes into a separate
      // pointer and `out` is freed on failure.
      auto* grown = static_cast<uint16_t*>(sqlite3_realloc(out, capacity * 2));
      if (grown == nullptr) {
        sqlite3_free(out);
        sqlite3_result_error_nomem(context);
        return;
      }
      out = grown;
    }
    for (int k = 0; k < count; ++k) out[written++] = run[k];
  }
  out[written] = 0;
  sqlite3_result_text16(context, out, -1, sqlite3_free);
}

void unicodeVersionFunction(sqlite3_context* context, int, sqlite3_value**) {
  // The literal lives as long as the program, so SQLite need not copy it.
  sqlite3_result_text(context, "5.2.0.15", -1, SQLITE_STATIC);
}

// `kind` carries the text encoding given at registration, and both lengths are in bytes. The first
// differing key decides; when there is none, the shorter text comes first. In UTF-8 "Ärger" (6
// bytes) and "Arger" (5) have equal keys throughout, yet the result is 6 - 5 = 1.
int nocaseCompare(void* kind, int length1, const void* key1, int length2, const void* key2) {
  const intptr_t comparison = reinterpret_cast<intptr_t>(kind);
  int partial = 0;
  if (comparison == SQLITE_UTF8) {
    const int m = std::min(length1, length2);
    const auto* start1 = static_cast<const unsigned char*>(key1);
    const auto* start2 = static_cast<const unsigned char*>(key2);
    const unsigned char* p1 = start1;
    const unsigned char* p2 = start2;
    uint16_t k1 = 0;
    uint16_t k2 = 0;
    long d = 0;
    do {
      k1 = characterKey(readUtf8Char(&p1, start1 + length1));
      k2 = characterKey(readUtf8Char(&p2, start2 + length2));
      // The reader that got further decides when to stop. Because d < m is tested first, *p1 is
      // read only inside its key.
      d = std::max(p1 - start1, p2 - start2);
    } while (d < m && *p1 != 0 && k1 == k2);
    // A character reaching past the shorter length is not compared and the lengths decide: "a"
    // against "é" gives m = 1, d = 2 and the result 1 - 2 = -1.
    partial = d > m ? 0 : static_cast<int>(k1) - static_cast<int>(k2);
  } else if (comparison == SQLITE_UTF16) {
    const int m = std::min(length1, length2) / 2;
    const auto* u1 = static_cast<const uint16_t*>(key1);
    const auto* u2 = static_cast<const uint16_t*>(key2);
    if (m > 0) {
      int i = 0;
      for (;; ++i) {
        const uint16_t k1 = characterKey(u1[i]);
        const uint16_t k2 = characterKey(u2[i]);
        // Stops at the last common unit, before a NUL, or at the first pair of keys that differ.
        if (i + 1 >= m || u1[i + 1] == 0 || k1 != k2) {
          partial = i + 1 > m ? 0 : static_cast<int>(k1) - static_cast<int>(k2);
          break;
        }
      }
    }
  }
  return partial != 0 ? partial : length1 - length2;
}

}  // namespace

// The lead byte is masked to its payload and each continuation byte appends six bits: E2 82 AC
// goes 0x02, 0x82, 0x20AC. The loop takes however many continuation bytes follow, not the number
// the lead byte announces.
uint32_t readUtf8Char(const unsigned char** position, const unsigned char* end) {
  const unsigned char* p = *position;
  if ((end != nullptr && p >= end) || *p == 0) return 0;
  uint32_t c = *p++;
  if (c >= 0xC0) {
    if (c < 0xE0) c &= 0x1F;
    else if (c < 0xF0) c &= 0x0F;
    else if (c < 0xF8) c &= 0x07;
    else if (c < 0xFC) c &= 0x03;
    else if (c < 0xFE) c &= 0x01;
    else c = 0;
    while (isContinuation(p, end)) c = (c << 6) | (*p++ & 0x3F);
    // Without this, C0 80 would decode to 0, which callers take for the end of the text.
    if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
  }
  *position = p;
  return c;
}

uint16_t foldChar(uint32_t c) { return mapUnicodeUnit(kFoldTable, static_cast<uint16_t>(c)); }
uint16_t lowerChar(uint32_t c) { return mapUnicodeUnit(kLowerTable, static_cast<uint16_t>(c)); }
uint16_t upperChar(uint32_t c) { return mapUnicodeUnit(kUpperTable, static_cast<uint16_t>(c)); }
uint16_t titleChar(uint32_t c) { return mapUnicodeUnit(kTitleTable, static_cast<uint16_t>(c)); }

uint16_t unaccentChar(uint32_t c) {
  const auto unit = static_cast<uint16_t>(c);
  if (unit < 0x80) return unit;
  int count = 0;
  const uint16_t* run = unicodeTableRun(kUnaccentTable, unit, &count);
  // Only the first unit is kept so that a key stays one unit: 'Æ' becomes 'A', so LIKE matches it
  // with 'a' but not with "ae".
  return run != nullptr && count > 0 ? run[0] : unit;
}

uint16_t characterKey(uint32_t c) {
  // ASCII is the common case in paths and tags: no table walk for it.
  if (c < 0x80) return static_cast<uint16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // The accent goes first, then the case: 'É' becomes 'E', then 'e'.
  return foldChar(unaccentChar(c));
}

namespace {

// Moves to the first text character whose key is `key` (the end of the text when none is).
const unsigned char* findKey(const unsigned char* t, uint16_t key) {
  // The two ASCII spellings of the key (for a letter) are tested without the table walk.
  const unsigned char low = key < 0x80 ? static_cast<unsigned char>(key) : 0;
  // Key 'a' gives 'a' and 'A'; a digit gives itself twice. A key outside ASCII leaves both at 0,
  // which no byte inside the text equals.
  const unsigned char high = low >= 'a' && low <= 'z' ? static_cast<unsigned char>(low - 32) : low;
  while (*t != 0) {
    if (*t < 0x80) {
      if (*t == low || *t == high) return t;
      ++t;
      continue;
    }
    // Decoding moves a copy, so the pointer returned is the start of the matching character, not
    // the one after it.
    const unsigned char* next = t;
    if (characterKey(readUtf8Char(&next)) == key) return t;
    t = next;
  }
  return t;
}

}  // namespace

// Traced with '%ab' on "aab": the anchor 'a' matches at 0, 'b' fails against the second 'a', the
// anchor moves to 1, 'b' then matches and both strings end together.
bool likeMatch(const unsigned char* pattern, const unsigned char* text, uint32_t escape) {
  const unsigned char* p = pattern;
  const unsigned char* t = text;
  // Where the pattern resumes after the last '%' and the literal that follows it, and where
  // that literal matched in the text: on a mismatch the '%' swallows more text up to the next
  // match of the literal and the rest is tried again. Only the last '%' needs remembering,
  // since '%' and '_' match any character.
  const unsigned char* starPattern = nullptr;
  const unsigned char* starText = nullptr;
  // The rest after '%' starts with a literal character, so the '%' can only stop right before
  // a text character with that key: the text is scanned for it directly.
  uint16_t anchorKey = 0;
  for (;;) {
    bool mismatch = false;
    uint32_t c = readUtf8Char(&p);
    if (c == 0) {
      if (*t == 0) return true;
      // Text is left over, but an earlier '%' may still swallow more of it: '%a' on "aba" succeeds
      // only with the last 'a'.
      mismatch = true;
    } else if (c == kLikeInfo.matchAll) {
      for (;;) {
        const unsigned char* q = p;
        const uint32_t next = readUtf8Char(&q);
        if (next == kLikeInfo.matchAll) {
          p = q;
        } else if (next == kLikeInfo.matchOne) {
          // An earlier '%' swallowing more would leave even less text for this '_', so the answer
          // is final.
          if (*t == 0) return false;
          readUtf8Char(&t);
          p = q;
        } else {
          break;
        }
      }
      // A '%' at the end of the pattern accepts whatever text remains.
      if (*p == 0) return true;
      // The next pattern character is neither '%' nor '_': a literal, perhaps escaped.
      const unsigned char* q = p;
      uint32_t first = readUtf8Char(&q);
      if (escape != 0 && first == escape) {
        // An escape that ends the pattern right after '%' escapes nothing: no match.
        if (*q == 0) return false;
        first = readUtf8Char(&q);
      }
      anchorKey = characterKey(first);
      starPattern = q;
      starText = findKey(t, anchorKey);
      if (*starText == 0) return false;
      // The anchor matched: go on after it in both.
      t = starText;
      readUtf8Char(&t);
      p = q;
      continue;
    } else if (c == kLikeInfo.matchOne) {
      if (*t == 0) mismatch = true;
      else readUtf8Char(&t);
    } else {
      if (escape != 0 && c == escape) {
        c = readUtf8Char(&p);
        // After anything but a '%' run, a trailing escape counts as the end of the pattern: 'a*'
        // with escape '*' matches "a".
        if (c == 0) {
          if (*t == 0) return true;
          mismatch = true;
        }
      }
      if (!mismatch) {
        const uint32_t textChar = readUtf8Char(&t);
        // The end of the text never satisfies a literal, whatever its key.
        if (textChar == 0 || characterKey(textChar) != characterKey(c)) mismatch = true;
      }
    }
    if (!mismatch) continue;
    if (starPattern == nullptr || *starText == 0) return false;
    // Steps over the anchor already tried; findKey would otherwise return the same place for ever.
    readUtf8Char(&starText);
    starText = findKey(starText, anchorKey);
    if (*starText == 0) return false;
    t = starText;
    readUtf8Char(&t);
    p = starPattern;
  }
}

int compareFolded(std::string_view a, std::string_view b) {
  const auto* p1 = reinterpret_cast<const unsigned char*>(a.data());
  const auto* p2 = reinterpret_cast<const unsigned char*>(b.data());
  const auto* end1 = p1 + a.size();
  const auto* end2 = p2 + b.size();
  while (p1 < end1 && p2 < end2) {
    // Embedded NULs compare as characters, not as the end of the text.
    const uint32_t c1 = *p1 == 0 ? (++p1, 0u) : readUtf8Char(&p1, end1);
    // readUtf8Char does not advance over a NUL, so it is stepped over by hand to keep the loop
    // moving.
    const uint32_t c2 = *p2 == 0 ? (++p2, 0u) : readUtf8Char(&p2, end2);
    // foldChar sees only the low 16 bits and would turn U+10041 into 'a', so characters above
    // U+FFFF compare by their own value.
    const int k1 = c1 > 0xFFFF ? static_cast<int>(c1) : foldChar(c1);
    const int k2 = c2 > 0xFFFF ? static_cast<int>(c2) : foldChar(c2);
    if (k1 != k2) return k1 < k2 ? -1 : 1;
  }
  // All shared characters were equal, so the text with something left is the greater: "ab" sorts
  // before "abc".
  if (p1 < end1) return 1;
  if (p2 < end2) return -1;
  return 0;
}

int registerUnicodeExtension(sqlite3* connection) {
  struct Function {
    const char* name;
    int arguments;
    void* data;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
  };
  void* likeData = const_cast<LikeInfo*>(&kLikeInfo);
  const Function functions[] = {
      {"unicode_version", 0, nullptr, unicodeVersionFunction},
      {"like", 2, likeData, likeFunction},
      {"like", 3, likeData, likeFunction},
      {"fold", 1, const_cast<UnicodeTable*>(&kFoldTable), caseFunction},
      {"lower", 1, const_cast<UnicodeTable*>(&kLowerTable), caseFunction},
      {"upper", 1, const_cast<UnicodeTable*>(&kUpperTable), caseFunction},
      {"title", 1, const_cast<UnicodeTable*>(&kTitleTable), caseFunction},
      {"unaccent", 1, nullptr, unaccentFunction},
  };
  for (const Function& f : functions) {
    if (sqlite3_create_function(connection, f.name, f.arguments, SQLITE_ANY, f.data, f.call, nullptr,
                                nullptr) != SQLITE_OK) {
      // Leaves only the loop; the collations below are registered all the same.
      break;
    }
  }
  // The encoding travels as the user data and returns as `kind`, telling nocaseCompare how to read
  // its keys.
  sqlite3_create_collation(connection, "NOCASE", SQLITE_UTF8, reinterpret_cast<void*>(intptr_t{SQLITE_UTF8}),
                           nocaseCompare);
  return sqlite3_create_collation(connection, "NOCASE", SQLITE_UTF16,
                                  reinterpret_cast<void*>(intptr_t{SQLITE_UTF16}), nocaseCompare);
}

// SQLite keeps this list per process, so entries registered by other code are cleared too.
void releaseUnicodeExtension() { sqlite3_reset_auto_extension(); }

}  // namespace deckcore
