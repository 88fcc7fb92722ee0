/*
 * Checks the text conversions with bytes spelled out as escapes, so the result does not depend on
 * the encoding of the source. Valid UTF-8 must survive the trip through UTF-16, malformed UTF-8
 * must be read as Windows-1252 by each legacy conversion alike, and unpaired surrogates must be
 * replaced.
 */
#include "utils/encoding.h"

#include <gtest/gtest.h>

using namespace deckcore;

TEST(Encoding, Utf8RoundTripsThroughUtf16IncludingSurrogatePairs) {
  const std::string texts[] = {"", "abc", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xA7 mix",
                               std::string("a\0b", 3)};
  for (const auto& t : texts) {
    EXPECT_EQ(wideToUtf8(utf8ToWide(t)), t);
  }
  // A code point above U+FFFF takes two units, while the euro sign below takes one.
  EXPECT_EQ(utf8ToWide("\xF0\x9F\x8E\xA7"), (std::u16string{0xD83C, 0xDFA7}));
  EXPECT_EQ(utf8ToWide("\xE2\x82\xAC").size(), 1u);
}

TEST(Encoding, InvalidUtf8IsReadAsWindows1252) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"caf\xE9", u"caf\u00E9"},              // Latin-1 byte
      {"\x80 5", u"\u20AC 5"},                // euro in 1252
      {"\xC0\xAF", u"\u00C0\u00AF"},          // overlong form is not UTF-8
      {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},  // encoded surrogate is not UTF-8
      {"\xE2\x82", u"\u00E2\u201A"},          // truncated sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToWide(c.bytes), c.wide) << c.bytes;
    EXPECT_EQ(ansiToWide(c.bytes), c.wide) << c.bytes;
    // Passing c_str() loses nothing, since no case contains a zero byte.
    EXPECT_EQ(ansiToUtf8(c.bytes.c_str()), wideToUtf8(c.wide));
  }
}

TEST(Encoding, WideBufferCountRules) {
  const char16_t abc[] = u"abc";
  const char16_t padded[] = {u'a', u'b', 0, 0, 0};
  const char16_t onlyZero[] = {0};
  EXPECT_EQ(wideBufferToUtf8(nullptr, -1), "");
  EXPECT_EQ(wideBufferToUtf8(abc, -1), "abc");
  EXPECT_EQ(wideBufferToUtf8(abc, 2), "ab");
  // With an explicit count, zero units are content and not an end mark.
  EXPECT_EQ(wideBufferToUtf8(padded, 5), std::string("ab\0\0\0", 5));
  EXPECT_EQ(wideBufferToUtf8(onlyZero, -1), "");
  EXPECT_EQ(ansiToUtf8(nullptr), "");
}

TEST(Encoding, UnpairedSurrogateBecomesReplacementCharacter) {
  // The literal is split because the b would otherwise be read as a further hex digit of \xBD.
  EXPECT_EQ(wideToUtf8(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(wideToAnsi(u"\u00E9"), "\xC3\xA9");
}
