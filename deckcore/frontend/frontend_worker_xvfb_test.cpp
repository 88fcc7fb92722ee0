// The background worker as a new user meets it, through build/bin/turnova-fe with its default
// skin on an X server of the test's own, fresh XDG folders and its output on a private JACK
// dummy server: config.xml's saved tasks (a conversion of a sox-made WAV to FLAC and an
// analysis of a 128 BPM click MP3) run after the start, beside hand-damaged tasks that must
// run nothing; the settings written at quit keep every other key.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <unistd.h>

#include "platform/audio/testing/named_jack_server.h"
#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under the folder, relative to it.
QStringList filesUnder(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
  out.sort();
  return out;
}

TEST(FrontEndWorkerOnXvfb, SavedTasksRunAndDamagedOnesRunNothing) {
  TNV_NEED_TOOLS("Xvfb", "xwininfo", "jackd", "jack_lsp", "sox", "flac", "lame", "ffmpeg");
  FrontEndOnXvfb run("tnvfeworker");
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;

  const QString music = home.root() + QStringLiteral("/Music");
  const QString outside = home.root() + QStringLiteral("/outside");
  ASSERT_TRUE(QDir().mkpath(music));
  ASSERT_TRUE(QDir().mkpath(outside));
  const QString wav = music + QStringLiteral("/tone.wav"), flac = music + QStringLiteral("/tone.flac"),
                toneMp3 = music + QStringLiteral("/tone.mp3");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                              QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                              QStringLiteral("16"), wav, QStringLiteral("synth"), QStringLiteral("3"),
                                              QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                                              QStringLiteral("0.5")}));
  const QString clickWav = home.root() + QStringLiteral("/clicks.wav"), mp3 = music + QStringLiteral("/clicks.mp3");
  ASSERT_TRUE(writeKickTrack(clickWav, 128, 30));
  ASSERT_TRUE(runTool(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("192"),
                                               clickWav, mp3}));
  QFile::remove(clickWav);

  const QString data = dataFolder(home);
  ASSERT_TRUE(QDir().mkpath(data));
  const QString output = run.output();
  const QString tasks =
      QStringLiteral("<task><type>convertsong</type><src>%1</src><dst>%2</dst><settings></settings></task>")
          .arg(wav, flac) +
      QStringLiteral("<task><type>convertsong</type><src>%1</src><dst>%2</dst><settings></settings></task>")
          .arg(wav, toneMp3) +
      QStringLiteral("<task><type>analyzesong</type><src>%1</src><dst></dst><settings></settings></task>").arg(mp3) +
      // written raw: a value that closes its element and injects a download
      QStringLiteral("<task><type>convertsong</type><src>%1</src><task><type>genericdownload</type><src>http://127.0.0.1:9/x"
                     "</src><dst>%2/injected.bin</dst></task>")
          .arg(wav, outside) +
      QStringLiteral("<task><type>formatdisk</type><src>%1</src></task>").arg(wav) +
      QStringLiteral("<task><type>convertsong</type><src>%1</src><dst>%2/escaped.flac</dst></task>").arg(wav, outside) +
      QStringLiteral("<task><type>convertsong</type><src>") + QString(10 << 20, QLatin1Char('x')) +
      QStringLiteral("</src><dst>%1/huge.flac</dst></task>").arg(music) +
      QStringLiteral("<task><type>convertsong</type><src>%1</src><dst>%2/cut.flac").arg(wav, music);
  ASSERT_TRUE(run.writeConfig(outputConfig(output, QStringLiteral("<OUTPUTDEVICE1>%1</OUTPUTDEVICE1>\n<OUTPUTCHANNELS1>0/1</OUTPUTCHANNELS1>\n"
                                                                  "<BUFFERSIZE>2048</BUFFERSIZE>\n<SKIN>orvane</SKIN>\n"
                                                                  "<BACKGROUNDWORKERTASKS>%2</BACKGROUNDWORKERTASKS>\n")
                                                       .arg(output, tasks))));

  run.start(kBin + QStringLiteral("/turnova-fe"), {});
  ASSERT_TRUE(run.showsMainWindow(60000))
      << frontEndLog(home).toStdString() << fe.readAll().toStdString();

  // The FLAC decodes to the WAV's samples.
  const QString decoded = home.root() + QStringLiteral("/decoded.wav");
  ASSERT_TRUE(waitFor([&] {
    QFile::remove(decoded);
    return QFileInfo::exists(flac) &&
           runTool(QStringLiteral("flac"), {QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("-f"),
                                            QStringLiteral("-o"), decoded, flac});
  }, 60000)) << frontEndLog(home).toStdString();
  EXPECT_EQ(fileBytes(decoded).right(3 * 44100 * 4), fileBytes(wav).right(3 * 44100 * 4));

  // The MP3 made of the WAV decodes (ffmpeg) to the WAV's length: its header frame gives the
  // encoder's delay and padding.
  const QString raw = home.root() + QStringLiteral("/decoded.raw");
  qint64 rawSize = 0;
  waitFor([&] {
    QFile::remove(raw);
    rawSize = QFileInfo::exists(toneMp3) &&
                      runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-i"),
                                                         toneMp3, QStringLiteral("-f"), QStringLiteral("s16le"),
                                                         QStringLiteral("-ac"), QStringLiteral("2"), raw})
                  ? QFileInfo(raw).size()
                  : 0;
    return rawSize == 3 * 44100 * 4;
  }, 60000);
  EXPECT_EQ(rawSize, 3 * 44100 * 4) << frontEndLog(home).toStdString();

  // The MP3 reads TBPM 128 with mutagen.
  QString tempo;
  const bool tagged = waitFor([&] {
    QProcess reader;
    reader.start(pythonProgram(), {QStringLiteral("-c"),
                            QStringLiteral("import sys\nfrom mutagen.id3 import ID3\n"
                                           "t = ID3(sys.argv[1])\nprint(t['TBPM'].text[0] if 'TBPM' in t else '')\n"),
                            mp3});
    reader.waitForFinished(20000);
    tempo = QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    return !tempo.isEmpty();
  }, 90000);
  ASSERT_TRUE(tagged) << frontEndLog(home).toStdString();
  EXPECT_NEAR(tempo.toDouble(), 128.0, 0.1) << tempo.toStdString();

  // Nothing ran for the damaged tasks, and each was logged once.
  EXPECT_TRUE(filesUnder(outside).isEmpty()) << filesUnder(outside).join(QStringLiteral(" ")).toStdString();
  // (The converted files' own analyses may still be writing their tags through a temporary.)
  const QStringList expected{QStringLiteral("clicks.mp3"), QStringLiteral("tone.flac"), QStringLiteral("tone.mp3"),
                             QStringLiteral("tone.wav")};
  waitFor([&] { return filesUnder(music) == expected; }, 30000);
  EXPECT_EQ(filesUnder(music), expected);
  const QString log = frontEndLog(home);
  EXPECT_EQ(log.count(QStringLiteral("Background task ")), 5) << log.toStdString();

  QProcess quit;
  quit.setProcessEnvironment(env);
  quit.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-quit")});
  EXPECT_TRUE(quit.waitForFinished(60000));
  EXPECT_TRUE(fe.waitForFinished(60000));
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  const QString saved = QString::fromUtf8(fileBytes(data + QStringLiteral("/config.xml")));
  for (const QString& key : {QStringLiteral("<OUTPUTDEVICE0>") + output, QStringLiteral("<BUFFERSIZE>2048</BUFFERSIZE>"),
                             QStringLiteral("<SKIN>orvane</SKIN>")})
    EXPECT_TRUE(saved.contains(key)) << key.toStdString();
  // Every saved task ran or was dropped. The analyses the run queued itself for the two converted
  // files come after the click track's and may still wait when quit comes (on a slow build they
  // do): an unfinished task is saved for the next start, once.
  QStringList left;
  for (qsizetype at = saved.indexOf(QStringLiteral("<task>")); at >= 0; at = saved.indexOf(QStringLiteral("<task>"), at + 1))
    left << saved.mid(at, saved.indexOf(QStringLiteral("</task>"), at) + 7 - at);
  for (const QString& task : left)
    EXPECT_TRUE(task.startsWith(QStringLiteral("<task><type>analyzesong</type><src>%1</src>").arg(flac)) ||
                task.startsWith(QStringLiteral("<task><type>analyzesong</type><src>%1</src>").arg(toneMp3)))
        << "every saved task ran or was dropped: " << task.toStdString();
  EXPECT_EQ(left.removeDuplicates(), 0) << left.join(QLatin1Char('\n')).toStdString();
}

// The worker from the default skin: ANALYSE in the browser's first tab (60 x 20 at 270,2 of the
// browser window at 0,476) analyses the folder the tab shows, and the bar's status text (250 x 16
// at 450,4) says what it does while it works and goes blank when it is done; every track's overview
// is then in the library. A saved conversion to AIFF is analysed as well, and the log says that
// AIFF keeps no tags here, with no failure.
TEST(FrontEndWorkerOnXvfb, AnalyseFromTheSkinShowsItsProgressAndAiffIsNoFailure) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "import", "sox", "sqlite3");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString music = home.root() + QStringLiteral("/Music");
  ASSERT_TRUE(QDir().mkpath(music));
  for (int k = 1; k <= 3; ++k)
    ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                                QStringLiteral("16"), music + QStringLiteral("/tone%1.wav").arg(k),
                                                QStringLiteral("synth"), QStringLiteral("30"), QStringLiteral("sine"),
                                                QString::number(200 * k)}));
  const QString aiff = music + QStringLiteral("/tone.aiff");
  ASSERT_TRUE(run.writeConfig(
      QStringLiteral("<TURNOVACONFIG>\n<BACKGROUNDWORKERTASKS><task><type>convertsong</type><src>%1</src><dst>%2</dst>"
                     "<settings></settings></task></BACKGROUNDWORKERTASKS>\n</TURNOVACONFIG>\n")
          .arg(music + QStringLiteral("/tone1.wav"), aiff)));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << fe.readAll().toStdString();
  // The converted file's own analysis has run once the log says it keeps no tag.
  EXPECT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("No tag is written to ") + aiff); }, 120000))
      << frontEndLog(home).toStdString();
  EXPECT_TRUE(QFile::exists(aiff));
  EXPECT_FALSE(frontEndLog(home).contains(QStringLiteral("Failed to write tag"))) << frontEndLog(home).toStdString();

  const QRect status(450, 476 + 4, 250, 16);
  const QString shot = home.root() + QStringLiteral("/worker.png");
  // Pixels of the status text's colour (240,200,50) in its place.
  const auto written = [&] {
    const QImage screen = screenShot(env, shot);
    int n = 0;
    for (int y = status.top(); !screen.isNull() && y <= status.bottom(); ++y)
      for (int x = status.left(); x <= status.right(); ++x) {
        const QRgb p = screen.pixel(x, y);
        n += qRed(p) > 160 && qGreen(p) > 130 && qBlue(p) < 110;
      }
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return written() == 0; }, 30000)) << "the worker is not idle; screenshot in " << shot.toStdString();
  ASSERT_TRUE(clickOn(env, 270 + 30, 476 + 12));
  EXPECT_TRUE(waitFor([&] { return written() > 20; }, 30000)) << "no progress shown; screenshot in " << shot.toStdString();
  const QString db = dataFolder(home) + QStringLiteral("/tagcache.db");
  const auto analysed = [&] {
    QProcess q;
    q.start(QStringLiteral("sqlite3"), {db, QStringLiteral("SELECT count(DISTINCT f.name) FROM waveforms w JOIN files f ON "
                                                           "f.ID = w.file WHERE f.name LIKE '%1/tone_.wav'")
                                                .arg(music)});
    q.waitForFinished(20000);
    return QString::fromUtf8(q.readAllStandardOutput()).trimmed().toInt();
  };
  EXPECT_TRUE(waitFor([&] { return analysed() == 3 && written() == 0; }, 120000))
      << analysed() << " analysed; screenshot in " << shot.toStdString() << "\n" << frontEndLog(home).toStdString();

  // BURN (48 x 20 at 398,2) burns the selected track; with no CD writer on this machine the burn
  // fails at once, and the bar keeps saying why.
  ASSERT_TRUE(clickOn(env, 600, 476 + 24 + 30));
  ASSERT_TRUE(clickOn(env, 398 + 24, 476 + 12));
  EXPECT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Background task failed: Error ")); }, 60000))
      << frontEndLog(home).toStdString();
  EXPECT_TRUE(waitFor([&] { return written() > 20; }, 30000)) << "no failure shown; screenshot in " << shot.toStdString();
  ASSERT_TRUE(clickOn(env, 785, 10));  // quit
  EXPECT_TRUE(fe.waitForFinished(60000));
}

}  // namespace
