// The played-track logs written at shutdown from the loaded-songs list.
#include <QLocale>
#include <QStringDecoder>

#include "shell/app_globals.h"
#include "tags/tag_cache_test_support.h"

namespace turnova::tagcachetest {
namespace {

// The fixture works on the global runStartDate and Qt's default locale, so each test starts from a
// fixed run start and leaves the C locale behind.
class PlayedLogs : public TagCacheTest {
 protected:
  void SetUp() override {
    TagCacheTest::SetUp();
    // writePlayedFilesTxt takes its heading's date and time from this global; a fixed 21:05 makes
    // that text predictable.
    runStartDate = QDateTime(QDate(2026, 3, 1), QTime(21, 5));
  }
  void TearDown() override {
    // The scrobbler test switches the default to German; without this reset, later tests in the
    // same process would inherit it.
    QLocale::setDefault(QLocale::c());
    TagCacheTest::TearDown();
  }
  std::shared_ptr<CID3v2Tag> loaded(const QString& file, const std::string& artist, const std::string& title,
                                    const std::string& tlen, QTime at) {
    auto t = track(file, title);
    t->setFrame("TPE1", artist);
    t->setFrame("TALB", "Album");
    t->setFrame("TLEN", tlen);
    t->LoadTime = QDateTime(QDate(2026, 3, 1), at);
    return t;
  }
  // Same sum as the writer's: UTC seconds plus the local offset, so the expectation holds in
  // whatever time zone the test runs.
  static qint64 localSeconds(QTime at) {
    const QDateTime t(QDate(2026, 3, 1), at);
    return t.toSecsSinceEpoch() + t.offsetFromUtc();
  }
  static bool validUtf8(const QByteArray& bytes) {
    QStringDecoder decode(QStringDecoder::Utf8);
    (void)QString(decode(bytes));
    // The decoder works lazily: the conversion to QString above does the decoding, and the error
    // state means something only after it.
    return !decode.hasError();
  }
};

TEST_F(PlayedLogs, TheScrobblerLogHasOneCleanLinePerTrack) {
  // German groups digits with dots, so a number that followed the locale would show up in the long
  // seconds field.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  CTagCacheDirectory d;
  d.addTag(loaded("/m/a.mp3", "Daft\tPunk", "One\r\nMore", "215000", QTime(21, 10)));
  d.addTag(loaded(QStringLiteral("/m/Жара.mp3"), "Артист", "Жара", "", QTime(21, 14, 30)));
  d.addTag(track(QString()));  // no file: skipped
  d.writeScrobblerLog(path(".scrobbler.log"));
  const QByteArray bytes = read(".scrobbler.log");
  EXPECT_TRUE(validUtf8(bytes));
  const QStringList lines = QString::fromUtf8(bytes).split("\r\n");
  // Three header lines, two tracks and the empty piece after the last CR LF make six; the assert
  // guards the indexing below.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines.mid(0, 3), (QStringList{"#AUDIOSCROBBLER/1.0", "#TZ/UNKNOWN", "#CLIENT/Turnova 1.0"}));
  // 215000 ms become 215 s, the TAB turns into a space and the CR LF vanishes, joining "One" and
  // "More".
  EXPECT_EQ(lines[3], QStringLiteral("Daft Punk\tAlbum\tOneMore\t\t215\tL\t%1").arg(localSeconds(QTime(21, 10))));
  EXPECT_EQ(lines[4], QStringLiteral("Артист\tAlbum\tЖара\t\t0\tL\t%1").arg(localSeconds(QTime(21, 14, 30))));
  EXPECT_EQ(lines[5], "");

  // A second run appends below, without a second header.
  d.writeScrobblerLog(path(".scrobbler.log"));
  EXPECT_EQ(QString::fromUtf8(read(".scrobbler.log")).count("#AUDIOSCROBBLER"), 1);
  EXPECT_EQ(QString::fromUtf8(read(".scrobbler.log")).count("Daft Punk"), 2);
}

TEST_F(PlayedLogs, TheDaysTextListCollectsEveryRunUnderItsHeading) {
  CTagCacheDirectory first, second;
  first.addTag(loaded("/m/a.mp3", "Tab\tArtist", "Line\r\nBreak", "1000", QTime(21, 10)));
  second.addTag(loaded(QStringLiteral("/m/b.mp3"), "Б", QStringLiteral("Ночь").toStdString(), "1000", QTime(23, 2)));
  first.writePlayedFilesTxt(path("log.txt.day"));
  // Moving the start time plays a second run on the same day, whose block is appended under its
  // own heading.
  runStartDate = QDateTime(QDate(2026, 3, 1), QTime(22, 45));
  second.writePlayedFilesTxt(path("log.txt.day"));
  const QByteArray bytes = read("log.txt.day");
  EXPECT_TRUE(validUtf8(bytes));
  // The long date depends on the machine's locale, so the expectation is built from the same
  // system locale as the heading.
  const QString date = QLocale::system().toString(QDate(2026, 3, 1), QLocale::LongFormat);
  EXPECT_EQ(QString::fromUtf8(bytes), "---- Turnova Session : " + date + " 21:05 ----\r\n"
                                      "21:10 Tab Artist - LineBreak\r\n"
                                      "---- Turnova Session : " + date + " 22:45 ----\r\n"
                                      "23:02 Б - Ночь\r\n");
  first.writePlayedFilesM3u(path("day.m3u"));
  second.writePlayedFilesM3u(path("day.m3u"));
  EXPECT_EQ(read("day.m3u"), QStringLiteral("/m/a.mp3\r\n/m/b.mp3\r\n").toUtf8());
}

TEST_F(PlayedLogs, AnEmptyListOnlyStartsANewScrobblerLog) {
  CTagCacheDirectory empty;
  empty.writeScrobblerLog(path("new.log"));
  EXPECT_EQ(read("new.log"), "#AUDIOSCROBBLER/1.0\r\n#TZ/UNKNOWN\r\n#CLIENT/Turnova 1.0\r\n");
  // An existing file gets no header and, with no tags, no lines, so its bytes must stay exactly as
  // written here.
  write("old.log", "#AUDIOSCROBBLER/1.0\r\nx\r\n");
  empty.writeScrobblerLog(path("old.log"));
  EXPECT_EQ(read("old.log"), "#AUDIOSCROBBLER/1.0\r\nx\r\n");
  empty.writePlayedFilesTxt(path("day.txt"));
  empty.writePlayedFilesM3u(path("day.m3u"));
  EXPECT_FALSE(QFileInfo::exists(path("day.txt")));
  EXPECT_FALSE(QFileInfo::exists(path("day.m3u")));
}

TEST_F(PlayedLogs, AFileThatCannotBeWrittenIsLoggedAndShutdownGoesOn) {
  CTagCacheDirectory d;
  d.addTag(loaded("/m/a.mp3", "A", "T", "1000", QTime(21, 10)));
  // The append fails because the folder does not exist; the exception is caught inside the call,
  // so the test simply continues to the log check.
  d.writePlayedFilesTxt(path("missing/folder/day.txt"));
  EXPECT_TRUE(logText().contains(" in writePlayedFilesTxt"));
}

}  // namespace
}  // namespace turnova::tagcachetest
