/*
 * Checks the tag readers against small literal texts, mostly through tables of input, expected
 * value and expected end offset. The functions share a text and its lower-case copy, so the tests
 * also check when that copy is made, reused and cut together with the text. End variables are set
 * to known values beforehand, which shows that a search without a result leaves them alone.
 */
#include "utils/tag_reader.h"

#include <gtest/gtest.h>

#include "utils/text.h"

using namespace deckcore;

// The first element fills bytes 0 to 7, so its end offset 8 is also the start that finds the
// second one, ending at 16.
TEST(TagReader, GetXmlValueWalksElementsByEndOffset) {
  const std::string text = "<a>1</a><a>2</a>";
  std::string lower;
  const struct {
    int start;
    const char* value;
    int end;
  } cases[] = {{0, "1", 8}, {8, "2", 16}, {16, "", 16}, {99, "", 16}};
  // One variable serves the whole table: the last two rows find nothing and still expect the 16
  // written by the second row.
  int end = 16;
  for (const auto& c : cases) {
    EXPECT_EQ(getXmlValue(text, lower, "a", c.start, end), c.value) << c.start;
    EXPECT_EQ(end, c.end) << c.start;
  }
  EXPECT_EQ(lower, text);  // the copy was made on the first call
}

// The search runs in the lower-case copy, so the name "Title" can't match even a text that spells
// it that way.
TEST(TagReader, NamesAreLowerCaseValuesKeepTheirCase) {
  const struct {
    std::string text, name, value;
  } cases[] = {
      {"<Title>x</Title>", "Title", ""},
      {"<TITLE>x</TITLE>", "title", "x"},
      {"<title>AbC</title>", "title", "AbC"},
      {"<a x=\"1\">v</a>", "a", ""},  // attributes hide it from getXmlValue
      {"<a>open", "a", ""},
      {"<ab>1</ab><a>2</a>", "a", "2"},
  };
  for (const auto& c : cases) {
    std::string lower;
    int end = -1;
    EXPECT_EQ(getXmlValue(c.text, lower, c.name, 0, end), c.value) << c.text;
  }
  std::string lower;
  EXPECT_EQ(getXmlValueOr("<a></a>", lower, "a", "dflt"), "dflt");
  // An emptied copy differs in length from the text, which makes the next call build it again.
  lower.clear();
  EXPECT_EQ(getXmlValueOr("<b>v</b>", lower, "b", "dflt"), "v");
}

// Both texts are 10 bytes long, so the length test can't notice the change. The old copy puts the
// value at byte 3, and byte 3 of the new text is the "a" of its tag.
TEST(TagReader, StaleCopyOfTheSameLengthIsTheCallersToRefresh) {
  std::string text = "<a>1</a>..";
  std::string lower;
  int end = 0;
  EXPECT_EQ(getXmlValue(text, lower, "a", 0, end), "1");
  text = "..<a>2</a>";
  EXPECT_EQ(getXmlValue(text, lower, "a", 0, end), "a");  // cut at the old copy's offsets
}

// The attribute end offset lies just past the character that ended the list, '>' or '/': for <a
// x="1"/> it is 9, while the whole element ends at 10.
TEST(TagReader, AttributeAwareReaders) {
  const struct {
    std::string text;
    const char* value;       // getXmlValueWithAttributes
    int valueEnd;
    const char* attributes;  // getXmlAttributes
    int attributesEnd;
  } cases[] = {
      {"<a x=\"1\">v</a>", "v", 14, " x=\"1\"", 9},
      {"<a x=\"1\"/>", "empty", 10, " x=\"1\"", 9},
      {"<a />", "empty", 5, " ", 4},
      {"<a/>", "", -1, "", -1},
      {"<a>text</a>", "text", 11, "empty", -1},
      {"<ab>1</ab><a>2</a>", "2", 18, "empty", -1},
      {"<a x=\"1\">no close", "", -1, " x=\"1\"", 9},
      {"<a x=\">\">v</a>", "\">v", 14, " x=\"", 7},  // '>' in a value ends the tag early
      {"<A Id=\"Q\">V</A>", "V", 15, " Id=\"Q\"", 10},
  };
  for (const auto& c : cases) {
    // A new copy for each row is needed because some texts have equal lengths, and a copy kept
    // from such a row would be taken as current.
    std::string lower;
    int end = -1;
    EXPECT_EQ(getXmlValueWithAttributes(c.text, lower, "a", 0, end), c.value) << c.text;
    EXPECT_EQ(end, c.valueEnd) << c.text;
    // Reset so that the -1 rows prove that getXmlAttributes wrote nothing, even when it returns
    // "empty".
    end = -1;
    EXPECT_EQ(getXmlAttributes(c.text, lower, "a", 0, end), c.attributes) << c.text;
    EXPECT_EQ(end, c.attributesEnd) << c.text;
  }
}

// The name is matched without a check of what stands before it, so "id" is found inside
// videoid="3" before the real id="4" is reached.
TEST(TagReader, GetXmlAttribute) {
  const struct {
    std::string list, name, value;
  } cases[] = {
      {" x=\"1\"", "x", "1"},
      {" id='7'", "id", ""},
      {" videoid=\"3\" id=\"4\"", "id", "3"},
      {" Name=\"MiXed\"", "name", "MiXed"},
      {" x=1", "x", ""},
      {" x=\"open", "x", ""},
      {" x=", "x", ""},
      {" y=\"1\"", "x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getXmlAttribute(c.list, toLower(c.list), c.name), c.value) << c.list;
  }
}

// The third call finds both strings used up, which shows that text and copy were shortened in
// step.
TEST(TagReader, TakeXmlValueConsumesElementsInOrder) {
  std::string text = "<i>1</i><I>Two</I>";
  std::string lower, lowerValue;
  EXPECT_EQ(takeXmlValue(text, lower, "i", &lowerValue), "1");
  EXPECT_EQ(takeXmlValue(text, lower, "i", &lowerValue), "Two");
  EXPECT_EQ(lowerValue, "two");
  EXPECT_EQ(takeXmlValue(text, lower, "i"), "");
  EXPECT_EQ(text, "");
  EXPECT_EQ(lower, "");
}

TEST(TagReader, FindXmlValueAndRemoval) {
  std::string text = "x<A>1</A>y";
  int end = -1;
  EXPECT_EQ(findXmlValue(text, "a", false, 0, &end), "1");
  EXPECT_EQ(text, "x<A>1</A>y");
  EXPECT_EQ(findXmlValue(text, "A", true, 0, &end), "1");
  EXPECT_EQ(end, 9);  // offset in the text before removal
  EXPECT_EQ(text, "xy");
  end = -1;
  EXPECT_EQ(findXmlValue(text, "a", true, 0, &end), "");
  EXPECT_EQ(end, -1);

  std::string withEmpty = "<a></a>rest";
  EXPECT_EQ(findXmlValueOr(withEmpty, "a", "dflt", true), "dflt");
  EXPECT_EQ(withEmpty, "rest");  // removed although empty

  // Ignoring case would take the first element; the exact match skips its 12 bytes and ends at 24.
  std::string exact = "<a>lower</a><A>upper</A>";
  EXPECT_EQ(takeXmlValueExact(exact, "A", end), "upper");
  EXPECT_EQ(end, 24);
  EXPECT_EQ(exact, "<a>lower</a>");
}

TEST(TagReader, WrapString) {
  EXPECT_EQ(wrapString("<a>", "v", "</a>"), "<a>v</a>");
  EXPECT_EQ(wrapString(nullptr, "v", nullptr), "v");
}
