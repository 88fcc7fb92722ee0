// Files given to build/bin/turnova-fe on its command line, as a new user gives them, on an X
// server of the test's own with fresh XDG folders and no audio device configured: decks 0 and 1
// load them with the lengths soxi reports, quit through the main window's button unloads them
// (their overviews kept in tagcache.db, the files untouched, no play recorded), and broken files
// (a cut MP3, random bytes named .flac, a karaoke zip whose members climb out of their folder)
// each leave their deck without a source with a log line naming the file and the reason, and
// the deck says so where its title stands; the next file, a WAV whose INFO artist is UTF-8, loads
// there and the library keeps that artist as it is written.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <map>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString commandOutput(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(120000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Starts the front end with the files, waits for its main window and for the log to hold
// `expected`, clicks quit and waits for the end. The exit code, or -100.
int runWith(const ProgramHome& home, const QString& display, const QStringList& files, const QStringList& expected,
            QString* failure, const std::function<void(const QProcessEnvironment&)>& whileRunning = nullptr) {
  const QProcessEnvironment env = home.environment(display);
  QProcess fe;
  fe.setProcessEnvironment(env);
  fe.setProcessChannelMode(QProcess::MergedChannels);
  fe.start(kBin + QStringLiteral("/turnova-fe"), files);
  StopProgram stop{fe};
  if (!waitFor([&] { return mainWindowShown(display); }, 60000)) {
    *failure = QStringLiteral("no main window: ") + QString::fromUtf8(fe.readAll()) + QStringLiteral("\nlog: ") +
               frontEndLog(home) + QStringLiteral("\nthreads:\n") + threadStacks(fe);
    return -100;
  }
  const bool logged = waitFor([&] {
    const QString log = frontEndLog(home);
    for (const QString& line : expected)
      if (!log.contains(line)) return false;
    return true;
  }, 60000);
  if (!logged) *failure = QStringLiteral("log lacks a line: ") + frontEndLog(home);
  if (logged && whileRunning) whileRunning(env);
  QProcess click;
  click.setProcessEnvironment(env);
  // The default skin's main window stands at 480,0; its quit button is at the right of its strip.
  click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("785"), QStringLiteral("10"),
                                          QStringLiteral("click"), QStringLiteral("1")});
  click.waitForFinished(20000);
  if (!fe.waitForFinished(60000) || fe.exitStatus() != QProcess::NormalExit) {
    *failure += QStringLiteral(" did not end: ") + QString::fromUtf8(fe.readAll()) + QStringLiteral("\nthreads:\n") +
                threadStacks(fe);
    return -100;
  }
  return logged ? fe.exitCode() : -100;
}

// The length the log reports for a file on a deck, in ms; -1 when absent.
double loggedLength(const QString& log, const QString& path, int deck) {
  const QRegularExpression line(QStringLiteral("Loaded ") + QRegularExpression::escape(path) +
                                QStringLiteral(" on deck %1: length ([0-9.]+) ms").arg(deck));
  const QRegularExpressionMatch m = line.match(log);
  return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

// The width of what is written in an area of a screenshot: from its first to its last column
// holding a pixel of another colour than the area's commonest (its background); 0 when none.
int inkWidth(const QImage& shot, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y)];
  QRgb background = 0;
  int most = -1;
  for (const auto& [colour, n] : counts)
    if (n > most) most = n, background = colour;
  int first = -1, last = -1;
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (shot.pixel(x, y) != background) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

QStringList filesNamed(const QString& root, const QString& pattern) {
  QStringList found;
  QDirIterator it(root, {pattern}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  return found;
}

TEST(FrontEndLoadingOnXvfb, CommandLineFilesLoadAndQuitUnloadsThemUntouched) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "sox", "soxi", "lame", "flac", "sqlite3", "python3", "import");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  const QString media = home.root() + QStringLiteral("/media");
  ASSERT_TRUE(QDir().mkpath(media));
  const QString wav = media + QStringLiteral("/tone.wav"), mp3 = media + QStringLiteral("/tone.mp3"),
                flac = media + QStringLiteral("/tone.flac");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                              QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                              QStringLiteral("16"), wav, QStringLiteral("synth"), QStringLiteral("5"),
                                              QStringLiteral("sine"), QStringLiteral("440")}));
  ASSERT_TRUE(runTool(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3}));
  ASSERT_TRUE(runTool(QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-o"), flac, wav}));
  const QByteArray mp3Before = readBytes(mp3), flacBefore = readBytes(flac);
  // A WAV whose INFO artist is UTF-8, as most tools write it now.
  const QString named = media + QStringLiteral("/named.wav");
  ASSERT_TRUE(runTool(QStringLiteral("python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import struct, sys\n"
                                      "d = open(sys.argv[1], 'rb').read()\n"
                                      "t = 'Ärzte Band'.encode() + b'\\0'\n"
                                      "e = b'IART' + struct.pack('<I', len(t)) + t + b'\\0' * (len(t) % 2)\n"
                                      "l = b'LIST' + struct.pack('<I', 4 + len(e)) + b'INFO' + e\n"
                                      "open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', len(d) - 8 + len(l)) + "
                                      "d[8:12] + l + d[12:])\n"),
                       wav, named}));

  // A measured replay gain goes into the tag once a frame (tested with the frame work); here
  // loading alone must leave the files as they were, so nothing is measured.
  ASSERT_TRUE(QDir().mkpath(dataFolder(home)));
  {
    QFile config(dataFolder(home) + QStringLiteral("/config.xml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<TURNOVACONFIG>\n<REPLAYGAIN>false</REPLAYGAIN>\n</TURNOVACONFIG>\n");
  }
  QString failure;
  const int code = runWith(home, run.display(), {mp3, flac},
                           {QStringLiteral("Loaded ") + mp3 + QStringLiteral(" on deck 0"),
                            QStringLiteral("Loaded ") + flac + QStringLiteral(" on deck 1")},
                           &failure);
  EXPECT_EQ(code, 0) << failure.toStdString();
  const QString log = frontEndLog(home);
  for (const auto& [path, deck] : {std::pair{mp3, 0}, std::pair{flac, 1}}) {
    const double soxi = commandOutput(QStringLiteral("soxi"), {QStringLiteral("-D"), path}).toDouble() * 1000.0;
    EXPECT_NEAR(loggedLength(log, path, deck), soxi, 1.0) << path.toStdString() << "\n" << log.toStdString();
    const QString stripes = commandOutput(
        QStringLiteral("sqlite3"),
        {dataFolder(home) + QStringLiteral("/tagcache.db"),
         QStringLiteral("SELECT length(w.waveform) FROM waveforms w JOIN files f ON f.ID = w.file WHERE f.name = '%1' "
                        "AND w.nbStripes = 300")
             .arg(path)});
    EXPECT_EQ(stripes, QStringLiteral("300")) << path.toStdString();
  }
  EXPECT_EQ(readBytes(mp3), mp3Before);
  EXPECT_EQ(readBytes(flac), flacBefore);
  for (const QString& list : filesNamed(dataFolder(home) + QStringLiteral("/playlists/logs"), QStringLiteral("*.m3u")))
    EXPECT_TRUE(readBytes(list).trimmed().isEmpty()) << list.toStdString() << ": " << readBytes(list).toStdString();

  // Broken files: each deck stays without a source and the log says which file and why.
  const QString cut = media + QStringLiteral("/cut.mp3"), random = media + QStringLiteral("/random.flac"),
                zip = media + QStringLiteral("/evil.zip");
  {
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mp3Before.left(200));
  }
  {
    QFile f(random);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes(65536, '\0');
    for (int k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 1103515245u + 12345u) >> 16);
    f.write(bytes);
  }
  ASSERT_TRUE(runTool(QStringLiteral("python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, zipfile\n"
                                      "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                      "z.writestr(zipfile.ZipInfo('../evil.cdg'), b'\\x09' * 2400)\n"
                                      "z.writestr(zipfile.ZipInfo('/var/evil.mp3'), b'not a sound at all' * 50)\n"
                                      "z.close()\n"),
                       zip}));
  const QByteArray cutBefore = readBytes(cut), randomBefore = readBytes(random), zipBefore = readBytes(zip);
  // A deck left without a source takes the next file. Deck 0 shows why its load failed where
  // its title stands (it showed "- No track loaded -" as deck 1 does, which loaded nothing).
  int failedTitle = -1, emptyTitle = -1;
  const auto photographTitles = [&](const QProcessEnvironment& env) {
    const QImage shot = screenShot(env, home.root() + QStringLiteral("/failed.png"));
    if (shot.isNull()) return;
    // The default skin's player windows stand at 0,0 and 800,0 on a 1280 x 800 screen.
    failedTitle = inkWidth(shot, QRect(12, 6, 330, 16));
    emptyTitle = inkWidth(shot, QRect(812, 6, 330, 16));
  };
  EXPECT_EQ(runWith(home, run.display(), {cut, random},
                    {QStringLiteral("Error: could not load ") + cut + QStringLiteral(" on deck 0: "),
                     QStringLiteral("Error: could not load ") + random + QStringLiteral(" on deck 0: ")},
                    &failure, photographTitles),
            0)
      << failure.toStdString();
  std::printf("[figure] title ink after a failed load %d px, of a deck with nothing loaded %d px\n", failedTitle, emptyTitle);
  EXPECT_GT(emptyTitle, 0) << "no screenshot or no title";
  EXPECT_GT(failedTitle, emptyTitle + 60) << "the failed load is not shown on the deck";
  // The deck the zip left without a source takes the WAV.
  EXPECT_EQ(runWith(home, run.display(), {zip, named},
                    {QStringLiteral("Error: could not load ") + zip + QStringLiteral(" on deck 0: "),
                     QStringLiteral("Loaded ") + named + QStringLiteral(" on deck 0")},
                    &failure),
            0)
      << failure.toStdString();
  // The library keeps the WAV's artist as it was meant, not its UTF-8 bytes read as Windows-1252.
  EXPECT_EQ(commandOutput(QStringLiteral("sqlite3"),
                          {dataFolder(home) + QStringLiteral("/tagcache.db"),
                           QStringLiteral("SELECT CAST(r.value AS TEXT) FROM frames r JOIN files f ON f.ID = r.file "
                                          "WHERE f.name = '%1' AND r.name = 'TPE1'")
                               .arg(named)}),
            QStringLiteral("Ärzte Band"));
  const QString after = frontEndLog(home);
  for (const QString& path : {cut, random, zip}) {
    EXPECT_FALSE(after.contains(QStringLiteral("Loaded ") + path)) << path.toStdString();
    const int at = after.indexOf(QStringLiteral("Error: could not load ") + path);
    ASSERT_GE(at, 0) << path.toStdString();
    const QString line = after.mid(at, after.indexOf(QLatin1Char('\n'), at) - at);
    EXPECT_GT(line.size(), (QStringLiteral("Error: could not load ") + path + QStringLiteral(" on deck 0: ")).size())
        << line.toStdString();  // a reason follows
  }
  EXPECT_EQ(readBytes(cut), cutBefore);
  EXPECT_EQ(readBytes(random), randomBefore);
  EXPECT_EQ(readBytes(zip), zipBefore);
  // Nothing of the zip's members is left anywhere: not beside it, not in the private folders.
  EXPECT_EQ(filesNamed(home.root(), QStringLiteral("evil.cdg")), QStringList());
  EXPECT_EQ(filesNamed(home.root(), QStringLiteral("evil.mp3")), QStringList());
  EXPECT_FALSE(QFile::exists(QStringLiteral("/var/evil.mp3")));
  EXPECT_FALSE(QFile::exists(home.root() + QStringLiteral("/evil.cdg")));
}

}  // namespace
