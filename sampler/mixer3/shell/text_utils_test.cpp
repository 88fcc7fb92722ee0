/*
 * Pins down the edge cases of the text helpers: rounding, size steps, path splits,
 * byte-per-character UTF-8, the sort range and the local time stamp. The duration, size and path
 * tests loop over a table of rows and stream the input into each check, so a failing row can be
 * told from the others. The tests share no state, so their order does not matter.
 */
#include "shell/text_utils.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace turnova {
namespace {

TEST(TextUtils, FormatTimeShortAndLong) {
  struct Case {
    double seconds;
    bool longForm;
    const char* text;
  };
  // Rounding comes before the carry: 59.6 becomes 60 and shows as 01:00, not 00:60. Hours take at
  // least two digits and are not folded in the short form, so 360000 s reads 100:00:00, while the
  // long form turns 86400 s into 1 Days.
  const Case cases[] = {
      {59.4, false, "00:59"},
      {59.6, false, "01:00"},
      {5, false, "00:05"},
      {65, false, "01:05"},
      {3600, false, "01:00:00"},
      {3725, false, "01:02:05"},
      {360000, false, "100:00:00"},
      {0, true, "00 Seconds"},
      {86400, true, "1 Days, 00 Seconds"},
      {90061, true, "1 Days, 1 Hours, 1 Minutes, 01 Seconds"},
      {59.7, true, "1 Minutes, 00 Seconds"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatTime(c.seconds, c.longForm, QStringLiteral("00")), QString::fromLatin1(c.text)) << c.seconds;
  // 1.25 s remain after the minute, a value exact in binary, so 1.3 shows that a half rounds up
  // here and not to the even 1.2.
  EXPECT_EQ(formatTime(61.25, false, QStringLiteral("00.0")), QStringLiteral("01:01.3"));
}

TEST(TextUtils, FormatSizeSteps) {
  struct Case {
    std::int32_t bytes;
    const char* text;
  };
  // The next unit starts above 1024, not at it: 1024 stays in bytes and 1048576 is still 1024.00
  // KB. The largest 32-bit value lies just under 2 GB and rounds to 2.00.
  const Case cases[] = {{0, "0 bytes"},         {1024, "1024 bytes"},      {1025, "1.00 KB"},
                        {1536, "1.50 KB"},      {1048576, "1024.00 KB"},   {3 * 1048576, "3.00 MB"},
                        {2147483647, "2.00 GB"}};
  for (const Case& c : cases) EXPECT_EQ(formatSize(c.bytes, QStringLiteral("0.00")), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(TextUtils, PathSplitsTakeSlashAndLegacyBackslash) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  };
  // In each row folder and name joined give the path again, so no character may be lost or doubled
  // at the split.
  const Case cases[] = {{"/music/a.mp3", "a.mp3", "/music/"},
                        {"C:\\music\\a.mp3", "a.mp3", "C:\\music\\"},
                        {"a.mp3", "a.mp3", ""},
                        {"/music/", "", "/music/"},
                        {"", "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(getFileNameOnly(QString::fromLatin1(c.path)), QString::fromLatin1(c.name)) << c.path;
    EXPECT_EQ(getPathOnly(QString::fromLatin1(c.path)), QString::fromLatin1(c.folder)) << c.path;
  }
}

TEST(TextUtils, StartsWithIgnoresCase) {
  EXPECT_TRUE(startsWith(QStringLiteral("ASIO - x"), QStringLiteral("asio")));
  EXPECT_TRUE(startsWith(QStringLiteral("x"), QString()));
  EXPECT_FALSE(startsWith(QStringLiteral("AS"), QStringLiteral("asio")));
  EXPECT_FALSE(startsWith(QStringLiteral("DirectSound"), QStringLiteral("asio")));
}

TEST(TextUtils, Utf8BytesRoundTripAndBadBytesGiveEmpty) {
  const QString text = QStringLiteral("Beyoncé – Ünïcødé 日本 \U0001F3B5\nline");
  const QString bytes = utf8Encode(text, false);
  // Each character stands for one raw byte, so none may pass 0xFF and the length must equal the
  // UTF-8 byte count.
  for (QChar c : bytes) EXPECT_LE(c.unicode(), 0xFF);
  EXPECT_EQ(bytes.size(), text.toUtf8().size());
  EXPECT_EQ(utf8Decode(bytes), text);
  // The CR LF pair is removed, while the lone CR stays.
  EXPECT_EQ(utf8Encode(QStringLiteral("a\r\nb\rc"), true), QStringLiteral("ab\rc"));
  // 0xE9 opens a three-byte sequence, so on its own it is not valid UTF-8.
  EXPECT_EQ(utf8Decode(QString(QChar(0xE9))), QString());
  EXPECT_EQ(utf8Encode(QString(), false), QString());
}

TEST(TextUtils, SortStringsSortsOneToNIgnoringCase) {
  QStringList names{QStringLiteral("zero"), QStringLiteral("delta"), QStringLiteral("Alpha"), QStringLiteral("charlie"),
                    QStringLiteral("bravo"), QStringLiteral("Echo"), QStringLiteral("untouched")};
  // Elements 1 to 5 are sorted; "zero" at 0 and "untouched" at 6 must keep their places. A
  // case-sensitive sort would put "Alpha" and "Echo" ahead of "bravo".
  sortStrings(names, 0, 5);
  EXPECT_EQ(names, (QStringList{QStringLiteral("zero"), QStringLiteral("Alpha"), QStringLiteral("bravo"), QStringLiteral("charlie"),
                                QStringLiteral("delta"), QStringLiteral("Echo"), QStringLiteral("untouched")}));
  QStringList two{QStringLiteral("b"), QStringLiteral("a")};
  sortStrings(two, 0, 1);
  EXPECT_EQ(two, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

TEST(TextUtils, UnixTimeCountsLocalTime) {
  const QDateTime now = QDateTime::currentDateTime();
  // At two hours east of UTC the offset adds 7200. The tolerance of 2 covers a second that ticks
  // over between the two clock readings.
  const qint64 expected = now.toSecsSinceEpoch() + now.offsetFromUtc();
  EXPECT_NEAR(getUnixTime().toLongLong(), expected, 2);
}

}  // namespace
}  // namespace turnova
