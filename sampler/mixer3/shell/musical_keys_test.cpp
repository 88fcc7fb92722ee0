/*
 * Checks the parser and the writers of keys against tables of examples, then sends the 24 Camelot
 * codes through a semitone and back. The round trip would expose a pair of lookup tables that no
 * longer mirror each other.
 */
#include "shell/musical_keys.h"

#include <gtest/gtest.h>

namespace turnova {
namespace {

TEST(MusicalKeys, ParseNoteNamesAndCamelotCodes) {
  struct Case {
    const char* text;
    int semitone;
    int minor;
  };
  const Case cases[] = {
      {"8A", 9, 1},  {"11B", 9, 0}, {"12 A", 1, 1}, {"12-A", 1, 1}, {"1a", 8, 1}, {"5B", 3, 0},
      {"Abm", 8, 1}, {"F#", 6, 0},  {"AM", 0, 0},   {"13A", 0, 1},  {"xyz", 0, 0}, {"B#", 0, 0},
      {"Cb", 11, 0}, {"C#m", 1, 1}, {"Bbm", 10, 1}, {"E", 4, 0},    {"", 0, 0},
  };
  for (const Case& c : cases) {
    // 7 is neither major nor minor, so a parser that forgot to set the flag would fail the check
    // below.
    int minor = 7;
    EXPECT_EQ(parseMusicalKey(QString::fromLatin1(c.text), minor), c.semitone) << c.text;
    EXPECT_EQ(minor, c.minor) << c.text;
  }
  int minor = 7;
  EXPECT_EQ(parseMusicalKey(QStringLiteral("8C"), minor), 0);
  EXPECT_EQ(minor, 7) << "an unknown Camelot letter leaves minor alone";
}

TEST(MusicalKeys, NamesAndCamelotCodes) {
  // 21 is above 11, so it names a minor key without the flag: 21 mod 12 is 9, an A.
  EXPECT_EQ(getKeyName(21, 0), QStringLiteral("Am"));
  EXPECT_EQ(getKeyName(1, 1), QStringLiteral("C#m"));
  EXPECT_EQ(getKeyName(3, 0), QStringLiteral("D#"));
  EXPECT_EQ(getKeyName(-1, 0), QString());
  EXPECT_EQ(getCamelotKey(9, 1), QStringLiteral("8A"));
  // -3 wraps to 9, and A major is 11 on the wheel.
  EXPECT_EQ(getCamelotKey(-3, 0), QStringLiteral("11B"));
  // Every code reads back to itself through the semitone.
  for (int number = 1; number <= 12; ++number) {
    for (const char* letter : {"A", "B"}) {
      const QString code = QString::number(number) + QLatin1String(letter);
      int minor = -1;
      const int semitone = parseMusicalKey(code, minor);
      EXPECT_EQ(getCamelotKey(semitone, minor), code);
      EXPECT_EQ(getCamelotNumber(semitone, minor), number);
    }
  }
}

}  // namespace
}  // namespace turnova
