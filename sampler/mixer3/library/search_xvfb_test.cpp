// The library of an older build, opened by the program on a real screen: the program itself on
// an Xvfb server of the test's own with temporary XDG folders and the null output, its library a
// database written without the search index holding 600 tracks. Once the program is ready for
// use the database holds the index of every frame, and nothing waits to be indexed.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "shell/folders.h"
#include "shell/null_output_settings_test_support.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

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
  sqlite(db, QStringLiteral(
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
                 "incomplete INTEGER);"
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

}  // namespace
}  // namespace turnova
