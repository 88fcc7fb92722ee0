/*
 * Implements the string helpers on byte strings, taking characters apart only where case or
 * character counts matter. Comparisons that ignore case read one character at a time through
 * nextChar and fold it, and the prefix, suffix and equality tests build on that comparison after
 * checking byte lengths. Lower-casing instead keeps every byte offset in place, so a position
 * found in the copy can be used in the source. The functions share no state and return new
 * strings, numbers or literals.
 */
#include "utils/text.h"

#include <QChar>
#include <algorithm>
#include <cstring>

#include "utils/encoding.h"

namespace deckcore {

namespace {

char32_t fold(char32_t cp) { return QChar::toCaseFolded(cp); }

// Reads one character: a UTF-8 sequence, or a single byte read as Windows-1252.
char32_t nextChar(std::string_view s, size_t& i) {
  // The index must be inside the text, because a failed decode reads s[i]. That case moves on by
  // one byte, so a damaged sequence can't stall the caller's loop.
  char32_t cp;
  const int n = decodeUtf8(s, i, cp);
  if (n == 0) {
    cp = windows1252ToCodePoint(static_cast<unsigned char>(s[i]));
    ++i;
  } else {
    i += n;
  }
  return cp;
}

}  // namespace

std::string toLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back((b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t cp;
    const int n = decodeUtf8(text, i, cp);
    if (n == 0) {
      // The byte is copied as it is, not read as Windows-1252 as in nextChar, since writing it as
      // UTF-8 would change the length.
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::string lowered;
    appendUtf8(lowered, QChar::toLower(cp));
    // Offsets would shift if the length changed. É (2 bytes) becomes é (2 bytes), but the Kelvin
    // sign (3 bytes) lowers to a one-byte k and is therefore left as it was.
    if (lowered.size() == static_cast<size_t>(n)) {
      out += lowered;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\0'; };
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

int findString(std::string_view text, std::string_view pattern, int start) {
  if (start < 0) start = 0;
  // A start equal to the size is still allowed, so an empty pattern is found at the very end: in
  // "abc" start 3 gives 3 and start 4 gives -1.
  if (static_cast<size_t>(start) > text.size()) return -1;
  const size_t p = text.find(pattern, static_cast<size_t>(start));
  return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  // The size test has to come first: the unsigned subtraction would wrap for a longer suffix and
  // substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool hasPrefixNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return true;
  if (prefix.size() > text.size()) return false;
  // The cut is made in bytes, so a prefix whose match in the text has another byte length, such as
  // é as one byte against two, is not recognised.
  return equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool hasSuffixNoCase(std::string_view text, std::string_view suffix) {
  if (suffix.empty() || suffix.size() > text.size()) return false;
  return equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

int compareNoCase(std::string_view a, std::string_view b) {
  // Two separate indices, because the same character may take a different number of bytes on each
  // side: "caf\xC9" has 4 bytes and equals the 5 bytes of "CAF\xC3\xA9".
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = fold(nextChar(a, i));
    const char32_t y = fold(nextChar(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  // One text is the start of the other here, and the longer one sorts after it.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // Stricter than compareNoCase: texts that compare as 0 but differ in byte length are unequal
  // here, so the two can't be exchanged freely.
  return a.size() == b.size() && compareNoCase(a, b) == 0;
}

bool equalsNoCaseLiteral(const char* literal, std::string_view text) {
  return literal && equalsNoCase(std::string_view(literal, std::strlen(literal)), text);
}

char16_t foldCase(char16_t unit) {
  // Half of a surrogate pair is not a character by itself and has no case to fold.
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  const char32_t f = fold(unit);
  return f < 0x10000 ? static_cast<char16_t>(f) : unit;
}

std::string padLeft(std::string_view text, std::string_view fill, int width) {
  std::string out;
  // Counts copies, not bytes: "7" padded with "ab" to width 3 gets two copies and becomes the five
  // bytes "abab7".
  for (int n = width - static_cast<int>(text.size()); n > 0 && !fill.empty(); --n) out += fill;
  out += text;
  return out;
}

std::string replaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement) {
  // An empty search would match at the same position for ever, as last would never move.
  if (search.empty()) return std::string(text);
  std::string out;
  size_t last = 0;
  for (size_t p = text.find(search); p != std::string_view::npos; p = text.find(search, last)) {
    out.append(text.substr(last, p - last));
    out.append(replacement);
    // The search goes on behind the match in the source, so inserted text is never searched: "aaa"
    // with "aa" to "b" gives "ba".
    last = p + search.size();
  }
  out.append(text.substr(last));
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator, int limit) {
  if (text.empty()) return {std::string()};
  std::vector<std::string> pieces;
  size_t start = 0;
  if (!separator.empty()) {
    for (size_t p = text.find(separator); p != std::string_view::npos;
         p = text.find(separator, start)) {
      pieces.emplace_back(text.substr(start, p - start));
      start = p + separator.size();
      if (limit > 0 && static_cast<int>(pieces.size()) >= limit) break;
    }
  }
  // Drops just the one empty piece at the end: "a,," still gives "a" and "". Empty pieces at the
  // front or between separators stay.
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

std::vector<std::string> splitQuoted(std::string_view text, std::string_view separator,
                                     std::string_view quote, bool dropQuotes) {
  constexpr size_t none = std::string_view::npos;
  const auto findFrom = [&](std::string_view what, size_t from) {
    // An empty separator or quote counts as absent; find would report it at once and the loop
    // would not advance.
    return what.empty() ? none : text.find(what, from);
  };
  std::vector<std::string> pieces;
  size_t start = 0;
  size_t nextSep = findFrom(separator, 0);
  size_t nextQuote = findFrom(quote, 0);
  bool join = false;
  while (nextSep != none || nextQuote != none) {
    std::string piece;
    bool joinNext = false;
    // npos is the largest value, so this comparison also holds when one of the two is missing.
    if (nextSep < nextQuote) {
      piece = text.substr(start, nextSep - start);
      start = nextSep + separator.size();
    } else {
      const size_t inner = nextQuote + quote.size();
      size_t close = findFrom(quote, inner);
      // An unclosed quote runs to the end of the text, and closeEnd is limited so that it doesn't
      // point past it.
      if (close == none) close = text.size();
      const size_t closeEnd = std::min(close + quote.size(), text.size());
      if (dropQuotes) {
        piece = text.substr(start, nextQuote - start);
        piece += text.substr(inner, close - inner);
      } else {
        piece = text.substr(start, inner - start);
        piece += text.substr(inner, closeEnd - inner);
      }
      start = closeEnd;
      if (start < text.size()) {
        // The separator after a closing quote is consumed here, or the next round would add an
        // empty piece. One byte is tested and skipped whatever the separator's length.
        if (!separator.empty() && text[start] == separator.front()) {
          ++start;
        } else {
          // Text follows the quote directly. In ab"cd"ef,gh the first round yields "abcd" and the
          // next appends "ef", giving "abcdef".
          joinNext = true;
        }
      }
    }
    if (join && !pieces.empty()) {
      pieces.back() += piece;
    } else {
      pieces.push_back(std::move(piece));
    }
    join = joinNext;
    // The separator must be searched anew, since the old position may lie inside the quoted part;
    // a quote still ahead remains valid.
    nextSep = findFrom(separator, start);
    if (nextQuote == none || nextQuote < start) nextQuote = findFrom(quote, start);
  }
  // The remainder may also belong to a quoted piece, as in "a"b. An empty text reaches the return
  // with no piece, unlike split.
  if (start < text.size()) {
    if (join && !pieces.empty()) {
      pieces.back() += text.substr(start);
    } else {
      pieces.emplace_back(text.substr(start));
    }
  }
  return pieces;
}

size_t utf8Advance(std::string_view text, size_t position, size_t n) {
  size_t i = std::min(position, text.size());
  for (; n > 0 && i < text.size(); --n) {
    // Steps over the first byte whatever it is, so a position inside a character counts its
    // remaining bytes as one character.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// True is no promise that the text parses: "." and "1.2.3" pass, while a sign or an exponent
// fails.
bool isNumber(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  }
  return true;
}

bool toBool(std::string_view text) {
  const std::string t = toLower(text);
  return t == "1" || t == "true" || t == "ja" || t == "yes";
}

const char* boolToString(bool value) { return value ? "true" : "false"; }

}  // namespace deckcore
