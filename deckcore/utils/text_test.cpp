/*
 * Pins down the edge rules of the string helpers with literal inputs: empty texts, bytes that are
 * not valid UTF-8, limits and positions past the end. Characters outside ASCII are written as byte
 * escapes, so the expected lengths and offsets can be counted directly. Several expectations
 * record differences between similar helpers, which callers may depend on.
 */
#include "utils/text.h"

#include <gtest/gtest.h>

using namespace deckcore;
using Pieces = std::vector<std::string>;

TEST(Text, ToLowerKeepsByteLength) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"ABC xyz 09", "abc xyz 09"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // ÉTÉ
      {"\xC4\xB0", "\xC4\xB0"},                     // İ lowers to a longer form: kept
      {"A\xE9Z", "a\xE9z"},                         // invalid UTF-8 byte kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toLower(c.in), c.out);
    // The equal length is what lets the tag readers use offsets from the lower-case copy in the
    // original text.
    EXPECT_EQ(toLower(c.in).size(), c.in.size());
  }
}

TEST(Text, TrimRemovesOnlyBlanksAndZeroBytes) {
  // The length 5 is needed because a string built from a plain literal would stop at the zero
  // byte. The tab ends trimming at the front, while the zero byte and the blank before it go.
  EXPECT_EQ(trim(std::string(" \tx \0", 5)), "\tx");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" a b "), "a b");
}

TEST(Text, FindString) {
  EXPECT_EQ(findString("abcabc", "bc", 0), 1);
  EXPECT_EQ(findString("abcabc", "bc", 2), 4);
  EXPECT_EQ(findString("abc", "x", 0), -1);
  // The end of the text is a valid place for an empty pattern; one byte further is not.
  EXPECT_EQ(findString("abc", "", 3), 3);
  EXPECT_EQ(findString("abc", "", 4), -1);
}

TEST(Text, PrefixAndSuffixRules) {
  EXPECT_TRUE(hasPrefix("abc", ""));
  EXPECT_TRUE(hasSuffix("abc", ""));
  EXPECT_TRUE(hasPrefixNoCase("abc", ""));
  EXPECT_FALSE(hasSuffixNoCase("abc", ""));  // differs from hasSuffix on purpose
  EXPECT_TRUE(hasPrefixNoCase("Track05.CDA", "track"));
  EXPECT_TRUE(hasSuffixNoCase("Track05.CDA", ".cda"));
  EXPECT_FALSE(hasPrefixNoCase("ab", "abc"));
  // A suffix longer than the text must be refused before any bytes are cut from the end.
  EXPECT_FALSE(hasSuffixNoCase("ab", "xab"));
  EXPECT_FALSE(hasPrefix("abc", "B"));
}

// The sign of the result matters as well as zero: "b" sorts after "A" because both are folded
// first, and a text sorts before its own extension.
TEST(Text, CompareNoCaseIsLocaleIndependentAndOrdered) {
  EXPECT_EQ(compareNoCase("abc", "ABC"), 0);
  EXPECT_LT(compareNoCase("ab", "abc"), 0);
  EXPECT_GT(compareNoCase("b", "A"), 0);
  EXPECT_EQ(compareNoCase("\xC3\x84rger", "\xC3\xA4RGER"), 0);  // Ärger
  EXPECT_EQ(compareNoCase("\xCE\xA3", "\xCF\x83"), 0);           // Greek sigma
  EXPECT_EQ(compareNoCase("caf\xC9", "CAF\xC3\xA9"), 0);         // 1252 byte meets UTF-8
  EXPECT_TRUE(equalsNoCase("TITLE", "title"));
  EXPECT_FALSE(equalsNoCase("caf\xC9", "CAF\xC3\xA9"));  // same text, other byte length
  EXPECT_TRUE(equalsNoCaseLiteral("Play", "PLAY"));
  // A null literal equals nothing, not even an empty text.
  EXPECT_FALSE(equalsNoCaseLiteral(nullptr, ""));
  EXPECT_EQ(foldCase(u'\u00C4'), foldCase(u'\u00E4'));
}

TEST(Text, PadAndReplace) {
  EXPECT_EQ(padLeft("5", "0", 2), "05");
  EXPECT_EQ(padLeft("123", "0", 2), "123");
  // Two bytes are missing and each is filled with a whole copy of "ab", so the result is longer
  // than the width.
  EXPECT_EQ(padLeft("7", "ab", 3), "abab7");
  // The match at 0 uses up two bytes, and the single "a" left over can't match again.
  EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceAll("x.y.z", ".", "::"), "x::y::z");
  EXPECT_EQ(replaceAll("abc", "", "q"), "abc");
}

// An empty piece is kept at the front and in the middle but not at the end. With limit 1 one cut
// is made and "b,c" stays whole, while a negative limit acts like 0.
TEST(Text, SplitRules) {
  const struct {
    std::string text, sep;
    int limit;
    Pieces pieces;
  } cases[] = {
      {"", ",", 0, {""}},
      {"a,b,", ",", 0, {"a", "b"}},
      {",a", ",", 0, {"", "a"}},
      {"a,,b", ",", 0, {"a", "", "b"}},
      {"a,b,c", ",", 1, {"a", "b,c"}},
      {"a,b,c", ",", -1, {"a", "b", "c"}},
      {"a::b", "::", 0, {"a", "b"}},
      {"abc", "", 0, {"abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.sep, c.limit), c.pieces) << c.text;
}

// Each text is split twice, without and with its quotes, and the cuts must fall in the same
// places. In the row with three quoted parts, the comma behind a closing quote is consumed with
// it, so no empty pieces appear between them.
TEST(Text, SplitQuotedRules) {
  const struct {
    std::string text, sep;
    Pieces dropped, kept;
  } cases[] = {
      {"\"a,b\",c", ",", {"a,b", "c"}, {"\"a,b\"", "c"}},
      {"ab\"cd\"ef,gh", ",", {"abcdef", "gh"}, {"ab\"cd\"ef", "gh"}},
      {"\"a\",", ",", {"a"}, {"\"a\""}},
      {"\"a\",\"b\",\"c\"", ",", {"a", "b", "c"}, {"\"a\"", "\"b\"", "\"c\""}},
      {"x \"open", " ", {"x", "open"}, {"x", "\"open"}},
      {"\"a\"::b", "::", {"a", ":b"}, {"\"a\"", ":b"}},  // one byte skipped after a quote
      {"plain", ",", {"plain"}, {"plain"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitQuoted(c.text, c.sep, "\"", true), c.dropped) << c.text;
    EXPECT_EQ(splitQuoted(c.text, c.sep, "\"", false), c.kept) << c.text;
  }
  // With neither separator nor quote there is nothing to search for, and the whole text comes back
  // as one piece.
  EXPECT_EQ(splitQuoted("a,b", "", "", true), Pieces{"a,b"});
}

TEST(Text, NumberAndBoolWords) {
  EXPECT_TRUE(isNumber(""));
  EXPECT_TRUE(isNumber("1.5"));
  EXPECT_FALSE(isNumber("-1"));
  // A superscript two is a digit to some character tables, but its two bytes lie outside '0' to
  // '9'.
  EXPECT_FALSE(isNumber("1\xC2\xB2"));
  for (const char* t : {"1", "true", "TRUE", "Ja", "YES"}) EXPECT_TRUE(toBool(t)) << t;
  // The blank in "yes " is not trimmed, so callers with padded input have to trim it first.
  for (const char* t : {"on", "0", "", "yes "}) EXPECT_FALSE(toBool(t)) << t;
  EXPECT_STREQ(boolToString(true), "true");
  EXPECT_STREQ(boolToString(false), "false");
}

TEST(Text, Utf8AdvanceCountsCharactersNotBytes) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" and
  // "c" are such digits. The characters start at bytes 0, 1, 3, 4 and 7, and the text is 8 bytes
  // long.
  const std::string text = "a\xC3\xA9" "b\xE2\x82\xAC" "c";  // a é b € c
  struct Case {
    size_t from, n, expected;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 3}, {0, 3, 4}, {0, 4, 7}, {0, 5, 8}, {0, 9, 8}, {3, 1, 4}, {20, 1, 8}};
  // Four characters from 0 end at 7, behind the three bytes of the euro sign; asking for nine
  // stops at 8, and so does starting at 20.
  for (const Case& c : cases) EXPECT_EQ(deckcore::utf8Advance(text, c.from, c.n), c.expected) << c.from << " " << c.n;
  EXPECT_EQ(deckcore::utf8Advance("", 0, 3), 0u);
}
