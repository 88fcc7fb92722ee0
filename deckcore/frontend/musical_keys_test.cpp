// Key texts of tags read into a semitone and a mode, and written back as note names and
// Camelot codes.
#include <gtest/gtest.h>

#include "frontend/turnova.h"

namespace deckcore {
namespace {

TEST(MusicalKeys, KeyTextsReadAsSemitoneAndMode) {
  struct Case {
    const char* text;
    int semitone, minor;
  };
  const Case cases[] = {
      {"8A", 9, 1},    {"8B", 0, 0},   {"12a", 1, 1},  {"1 - B", 11, 0}, {"13A", 0, 0}, {"01A", 8, 1},
      {"Am", 9, 1},    {"F#m", 6, 1},  {"Bb", 10, 0},  {"Cb", -1, 0},    {"B#", 12, 0}, {"G#m", 8, 1},
      {"Bbm", 10, 1},  {"bbm", 10, 1}, {"e", 4, 0},    {"", 0, 0},       {"- -", 0, 0}, {"x", 0, 0},
      // Decided: a lone "b" is the note B, so lower-case B minor and B major read as B.
      {"bm", 11, 1},   {"b", 11, 0},
      // Kept as read: only a lower-case "m" marks minor, and "am" is no note letter.
      {"AM", 0, 0},
      // Bytes beyond ASCII are never a note, a sign or the minor mark.
      {"A\xC3\xA9m", 0, 1},
  };
  for (const Case& c : cases) {
    int minor = -1;
    EXPECT_EQ(Turnova::parseMusicalKey(c.text, minor), c.semitone) << c.text;
    EXPECT_EQ(minor, c.minor) << c.text;
  }
}

TEST(MusicalKeys, NamesAndCamelotCodesWrapWithoutChangingTheMode) {
  struct Case {
    int semitone, minor;
    const char *name, *code;
  };
  const Case cases[] = {
      {9, 1, "Am", "8A"},  {0, 0, "C", "8B"},   {13, 1, "C#m", "12A"}, {-3, 0, "A", "11B"},
      // Decided: a major key transposed across C stays major.
      {21, 0, "A", "11B"}, {11, 0, "B", "1B"},  {-1, 1, "Bm", "10A"},  {6, 1, "F#m", "11A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Turnova::getKeyName(c.semitone, c.minor), c.name) << c.semitone;
    EXPECT_EQ(Turnova::getCamelotCode(c.semitone, c.minor), c.code) << c.semitone;
  }
  // Every code reads back as the key it was made from.
  for (int minor = 0; minor < 2; ++minor)
    for (int s = 0; s < 12; ++s) {
      int m = -1;
      EXPECT_EQ(Turnova::parseMusicalKey(Turnova::getCamelotCode(s, minor), m), s);
      EXPECT_EQ(m, minor);
      EXPECT_EQ(Turnova::parseMusicalKey(Turnova::getKeyName(s, minor), m), s);
      EXPECT_EQ(m, minor);
    }
}

}  // namespace
}  // namespace deckcore
