// The library of an older build, opened by the program on a real screen: the program itself on
// an Xvfb server of the test's own with temporary XDG folders and the null output, its library a
// database written without the search index holding 600 tracks. Once the program is ready for
// use the database holds the index of every frame, and nothing waits to be indexed.
//
// A library of 100,000 tracks (their rows written straight into the database, the files empty
// and unchanged since) searched through the default skin's search field: a word typed there that
// a third of the library holds shows its first rows within 25 ms of each key that searched (the
// program's own timing, from its log), and the list ends holding every hit.
//
// The search field clicked takes what is typed, whichever of the program's windows the keyboard
// is left on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QRegularExpression>

#include <cstdio>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "library/playlist_screen_test_support.h"
#include "shell/folders.h"
#include "shell/null_output_settings_test_support.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

// The tables of a library as an older build left them (no search index).
const char* const kOlderTables =
    "CREATE TABLE properties (ID INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT, value TEXT);"
    "INSERT INTO properties (key, value) VALUES ('major_version', '16'), ('minor_version', '1'), "
    "('algoversion_m4a', '2'), ('algoversion_mp4', '2');"
    "CREATE TABLE folders (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, path TEXT, updatedate TEXT, "
    "incomplete INTEGER, parent INTEGER DEFAULT -1, top INTEGER DEFAULT 0, isopen INTEGER DEFAULT 0, "
    "timetoupdate REAL DEFAULT 0);"
    "CREATE TABLE files (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, folder INTEGER, fullsearch TEXT, "
    "creationdate TEXT, modifieddate TEXT, lastplayeddate INTEGER, playcount INTEGER DEFAULT 0, type "
    "INTEGER, incomplete INTEGER DEFAULT 0);"
    "CREATE TABLE frames (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, name TEXT, value BLOB, "
    "incomplete INTEGER);";

QString sqlite(const QString& db, const QString& sql) {
  QProcess p;
  p.start(QStringLiteral("sqlite3"), {db, sql});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(LibrarySearchOnXvfb, AnOlderLibraryIsIndexedWhenTheProgramOpensIt) {
  for (const char* tool : {"Xvfb", "sqlite3"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) TNV_SKIP_UNLESS_CI() << tool << " is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  for (const char* sub : {"config", "data", "cache", "runtime", "music"}) ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(sub)));
  QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString userFolder = root + QStringLiteral("/data/Turnova/settings/") + cleanUserName(systemUserName());
  ASSERT_TRUE(QDir().mkpath(userFolder));
  QFile ini(userFolder + QStringLiteral("/dj.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write(testing::firstStartSettingsOnNullOutput());
  ini.close();

  // The library's own tables only, its rows written straight in; the files exist, unchanged.
  const QString db = userFolder + QStringLiteral("/tagcache2.db");
  // Outside the home folder, which the program lists at start.
  QTemporaryDir library;
  ASSERT_TRUE(library.isValid());
  ASSERT_TRUE(QDir(library.path()).mkpath(QStringLiteral("music")));
  const QString music = library.path() + QStringLiteral("/music/");
  const timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
  for (int i = 0; i < 600; ++i) {
    const QString name = music + QString::number(i) + QStringLiteral(".mp3");
    QFile(name).open(QIODevice::WriteOnly);
    utimes(name.toLocal8Bit().constData(), times);
  }
  sqlite(db, QString::fromLatin1(kOlderTables) + QStringLiteral(
                 "INSERT INTO folders (name, path) VALUES ('music', '%1');"
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 599) "
                 "INSERT INTO files (name, folder, modifieddate, creationdate) SELECT '%1' || i || '.mp3', 1, "
                 "'1500000000', '1500000000' FROM n;"
                 "INSERT INTO frames (file, name, value, incomplete) SELECT ID, 'TIT2', CASE WHEN ID <= 400 THEN "
                 "'Endless Love ' || ID ELSE 'Night Drive ' || ID END, 0 FROM files;")
                 .arg(music));
  ASSERT_EQ(sqlite(db, QStringLiteral("SELECT count(*) FROM frames")), QStringLiteral("600"));

  QProcess xvfb;
  xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                      QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                      QStringLiteral("tcp"), QStringLiteral("-noreset")});
  ASSERT_TRUE(xvfb.waitForStarted(5000));
  QByteArray number;
  while (!number.contains('\n') && xvfb.waitForReadyRead(10000)) number += xvfb.readAllStandardOutput();
  ASSERT_TRUE(number.contains('\n')) << "Xvfb gave no display";

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
  env.insert(QStringLiteral("HOME"), root);
  env.remove(QStringLiteral("JACK_DEFAULT_SERVER"));
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));

  const QString logPath = root + QStringLiteral("/data/Turnova/log.txt");
  const auto ready = [&] {
    QFile f(logPath);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("Ready for use.");
  };
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 60000 && program.state() == QProcess::Running && !ready()) QThread::msleep(200);
  const QByteArray console = program.readAll();
  program.kill();
  program.waitForFinished(10000);
  xvfb.terminate();
  xvfb.waitForFinished(5000);

  ASSERT_TRUE(ready()) << console.toStdString();
  // Indexed once when the program opened it: one entry per frame, none of them waiting (the
  // folders the program lists at start may bring frames of their own).
  EXPECT_GE(sqlite(db, QStringLiteral("SELECT count(*) FROM frame_words")).toInt(), 600);
  EXPECT_EQ(sqlite(db, QStringLiteral("SELECT count(*) FROM frame_words_pending WHERE frame <= 600")), QStringLiteral("0"));
}

constexpr int kTracks = 100000;
constexpr int kTracksPerFolder = 1000;

// What track i holds: its title, artist and album.
QString titleOf(int i) {
  return (i % 3 == 0 ? QStringLiteral("Endless Love ") : i % 3 == 1 ? QStringLiteral("Night Drive ") : QStringLiteral("Slow Wave "))
         + QString::number(i);
}
QString albumOf(int i) { return i % 10 == 1 ? QStringLiteral("Lovely Days") : QStringLiteral("Summer ") + QString::number(i % 50); }

// The search field clicked takes the keys typed, a letter without a key of its own on the
// keyboard's layout among them, whichever of the program's windows the keyboard was left on;
// none reaches the decks' keys (z loads the next track into deck 1, o and e set quick loops).
TEST(LibrarySearchOnXvfb, TheClickedSearchFieldTakesTheKeysTypedAndTheDecksNone) {
  if (const QString missing = testing::missingPlaylistScreenTool(); !missing.isEmpty())
    TNV_SKIP_UNLESS_CI() << missing.toStdString() << " is not installed";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  const QString track = screen.home.root() + QStringLiteral("/track.wav");
  ASSERT_TRUE(testing::makeTaggedWav(track, QStringLiteral("Artist A"), QStringLiteral("Title A")));
  ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";
  ASSERT_TRUE(screen.start({track}));
  testing::StopProgram stop{screen.program};
  const auto logged = [&](const QString& text) { return screen.home.logText().contains(text); };
  ASSERT_TRUE(screen.waitForLook([&] { return logged(QStringLiteral("Ready for use.")); }, 120000, true, 300))
      << "no playlist window\n" << screen.state();

  const QPoint field = screen.window.topLeft() + QPoint(100, 31);
  screen.xdotool({QStringLiteral("mousemove"), QString::number(field.x()), QString::number(field.y()), QStringLiteral("click"),
                  QStringLiteral("1")});
  screen.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("200"), QStringLiteral("ab")});
  // A window manager may leave the keyboard on another of the program's windows, here deck 1's.
  screen.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Deck 1$"), QStringLiteral("windowfocus"), QStringLiteral("--sync")});
  screen.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("200"), QStringLiteral("Zoë")});
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 30000 && screen.program.state() == QProcess::Running && !logged(QStringLiteral("Search 'abZoë' listed")))
    QThread::msleep(100);
  const QString log = screen.home.logText();
  EXPECT_TRUE(log.contains(QStringLiteral("Search 'abZoë' listed"))) << screen.state();
}

TEST(LibrarySearchPaceOnXvfb, AWordOfAThirdOfAHundredThousandTracksShowsItsFirstRowsAtOnce) {
  if (const QString missing = testing::missingPlaylistScreenTool(); !missing.isEmpty())
    TNV_SKIP_UNLESS_CI() << missing.toStdString() << " is not installed";
  if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) TNV_SKIP_UNLESS_CI() << "sqlite3 is not installed";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";

  // Outside the home folder, which the program lists at start: 100 folders of 1,000 files.
  QTemporaryDir library;
  ASSERT_TRUE(library.isValid());
  const QString music = library.path() + QStringLiteral("/music/");
  const timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
  for (int f = 0; f < kTracks / kTracksPerFolder; ++f) {
    const std::string folder = (music + QStringLiteral("f%1/").arg(f)).toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    for (int i = f * kTracksPerFolder; i < (f + 1) * kTracksPerFolder; ++i) {
      const std::string name = folder + std::to_string(i) + ".mp3";
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0) << name;
      ::close(fd);
      ASSERT_EQ(::utimes(name.c_str(), times), 0) << name;
    }
  }
  const QString db = screen.home.userFolder() + QStringLiteral("/tagcache2.db");
  sqlite(db, QString::fromLatin1(kOlderTables) +
                 QStringLiteral(
                     "BEGIN;"
                     "WITH RECURSIVE n(f) AS (SELECT 0 UNION ALL SELECT f + 1 FROM n WHERE f < %2) "
                     "INSERT INTO folders (ID, name, path) SELECT f + 1, 'f' || f, '%1f' || f || '/' FROM n;"
                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %3) "
                     "INSERT INTO files (ID, name, folder, modifieddate, creationdate) SELECT i + 1, '%1f' || (i / %4) || "
                     "'/' || i || '.mp3', i / %4 + 1, '1500000000', '1500000000' FROM n;"
                     "INSERT INTO frames (file, name, value, incomplete) SELECT ID, 'TIT2', CASE (ID - 1) % 3 WHEN 0 "
                     "THEN 'Endless Love ' WHEN 1 THEN 'Night Drive ' ELSE 'Slow Wave ' END || (ID - 1), 0 FROM files;"
                     "INSERT INTO frames (file, name, value, incomplete) SELECT ID, 'TPE1', 'Artist ' || ((ID - 1) % 500), 0 "
                     "FROM files;"
                     "INSERT INTO frames (file, name, value, incomplete) SELECT ID, 'TALB', CASE WHEN (ID - 1) % 10 = 1 "
                     "THEN 'Lovely Days' ELSE 'Summer ' || ((ID - 1) % 50) END, 0 FROM files;"
                     "COMMIT;")
                     .arg(music)
                     .arg(kTracks / kTracksPerFolder - 1)
                     .arg(kTracks - 1)
                     .arg(kTracksPerFolder));
  ASSERT_EQ(sqlite(db, QStringLiteral("SELECT count(*) FROM files")), QString::number(kTracks));
  // The rows checked against what the test means them to hold, and the hits of the word
  // counted from that: a title or an album holding "love" in any case.
  ASSERT_EQ(sqlite(db, QStringLiteral("SELECT value FROM frames WHERE file = 3335 AND name = 'TIT2'")), titleOf(3334));
  ASSERT_EQ(sqlite(db, QStringLiteral("SELECT value FROM frames WHERE file = 12 AND name = 'TALB'")), albumOf(11));
  int hits = 0;
  for (int i = 0; i < kTracks; ++i) hits += titleOf(i).contains(QStringLiteral("love"), Qt::CaseInsensitive) ||
                                            albumOf(i).contains(QStringLiteral("love"), Qt::CaseInsensitive);
  ASSERT_GT(hits, 30000);

  ASSERT_TRUE(screen.start({}));
  testing::StopProgram stop{screen.program};
  const auto logged = [&](const QString& text) { return screen.home.logText().contains(text); };
  QElapsedTimer waited;
  waited.start();
  // The library is indexed when the program opens it, before it is ready for use.
  while (waited.elapsed() < 180000 && screen.program.state() == QProcess::Running && !logged(QStringLiteral("Ready for use.")))
    QThread::msleep(200);
  ASSERT_TRUE(screen.waitForLook([] { return true; }, 60000, true, 300)) << "no playlist window\n" << screen.state();

  const QPoint field = screen.window.topLeft() + QPoint(100, 31);
  screen.xdotool({QStringLiteral("mousemove"), QString::number(field.x()), QString::number(field.y()), QStringLiteral("click"),
                  QStringLiteral("1")});
  screen.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("300"), QStringLiteral("love")});
  const QString listed = QStringLiteral("Search 'love' listed %1 rows").arg(hits);
  waited.restart();
  while (waited.elapsed() < 120000 && screen.program.state() == QProcess::Running && !logged(QStringLiteral("Search 'love' listed")))
    QThread::msleep(100);
  const QString log = screen.home.logText();
  EXPECT_TRUE(log.contains(listed)) << "expected: " << listed.toStdString() << "\n" << screen.state();

  // Every search the keys started drew its first rows within 25 ms of its key.
  static const QRegularExpression drawn(QStringLiteral("Search '([^']*)': first rows drawn ([0-9.]+) ms after its key \\((\\d+) rows\\)"));
  int searches = 0;
  for (auto m = drawn.globalMatch(log); m.hasNext();) {
    const auto line = m.next();
    ++searches;
    std::printf("%s\n", line.captured(0).toUtf8().constData());
    EXPECT_LE(line.captured(2).toDouble(), 25.0) << line.captured(0).toStdString();
    EXPECT_GE(line.captured(3).toInt(), 20) << line.captured(0).toStdString();
  }
  EXPECT_GE(searches, 1) << screen.state();
  EXPECT_TRUE(log.contains(QStringLiteral("Search 'love': first rows drawn"))) << screen.state();
}

}  // namespace
}  // namespace turnova
