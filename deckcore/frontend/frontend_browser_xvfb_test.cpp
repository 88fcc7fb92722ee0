// The browser a new user sees first, through build/bin/turnova-fe with its default skin on an X
// server of the test's own, fresh XDG folders and its output on a private JACK dummy server: a
// Music folder of three tagged sox-made tracks is the first folder shown, and the library window
// shows its folder tree and a file list of exactly three track rows. Then, as a user would with
// xdotool: a click on Music in the folder tree lists its tracks, "bra" typed into the search
// field leaves Bravo, whose double click loads it on deck 1, and after play an independent JACK
// client hears its 2 kHz tone. Rows are found on photographs (ImageMagick's import) as bands of
// text lines, so no font decides the outcome. The file list's row of a track a deck analysed shows
// the tempo found.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

int textBands(const QImage& shot, const QRect& area) { return static_cast<int>(textBandSpans(shot, area).size()); }

TEST(FrontEndBrowserOnXvfb, TheMusicFolderIsListedWithItsThreeTracks) {
  TNV_NEED_TOOLS("Xvfb", "xwininfo", "jackd", "sox", "import");
  FrontEndOnXvfb run("tnvfebrowser");
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(run.writeConfig(outputConfig(
      run.output(), QStringLiteral("<OUTPUTDEVICE1>%1</OUTPUTDEVICE1>\n<OUTPUTCHANNELS1>0/1</OUTPUTCHANNELS1>\n")
                        .arg(run.output()))));

  const QString music = home.root() + QStringLiteral("/Music");
  ASSERT_TRUE(QDir().mkpath(music));
  const char* const titles[] = {"Alpha", "Bravo", "Charlie"};
  for (int k = 0; k < 3; ++k) {
    const QString song = music + QStringLiteral("/%1.mp3").arg(QString::fromLatin1(titles[k]).toLower());
    ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                QStringLiteral("-c"), QStringLiteral("2"), song, QStringLiteral("synth"),
                                                QStringLiteral("5"), QStringLiteral("sine"),
                                                QString::number(1000 * (k + 1)), QStringLiteral("vol"),
                                                QStringLiteral("0.5")}));
    const QString tagger = QStringLiteral(
        "import sys\n"
        "from mutagen.id3 import ID3, TIT2, TPE1\n"
        "t = ID3()\n"
        "t.add(TIT2(encoding=3, text=sys.argv[2]))\n"
        "t.add(TPE1(encoding=3, text='Turnova Tests'))\n"
        "t.save(sys.argv[1], v2_version=3)\n");
    ASSERT_TRUE(runTool(pythonProgram(), {QStringLiteral("-c"), tagger, song, QString::fromLatin1(titles[k])}))
        << "python3-mutagen tags the song";
  }

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << frontEndLog(home).toStdString() << fe.readAll().toStdString();

  // The library window, the skin's "playlist", along the bottom of the screen.
  const QRect library = shownWindow(run.display(), QStringLiteral("playlist"), 30000);
  ASSERT_FALSE(library.isNull()) << "the library window is shown";

  // The file list stands at 314,24 (958 x 268) in it, the folder tree at 8,24 (300 x 268).
  const QRect files = QRect(library.left() + 314 + 24, library.top() + 24, 958 - 24 - 20, 268);
  const QRect tree = QRect(library.left() + 8 + 24, library.top() + 24, 300 - 24 - 20, 268);
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  QImage shot;
  int fileBands = -1, treeBands = -1;
  const bool listed = waitFor([&] {
    if ((shot = screenShot(env, shotPath)).isNull()) return false;
    fileBands = textBands(shot, files);
    treeBands = textBands(shot, tree);
    // The column header and one band a track.
    return fileBands == 4;
  }, 60000);
  if (const char* keep = std::getenv("TNV_BROWSER_SHOT")) shot.save(QString::fromLocal8Bit(keep));
  EXPECT_TRUE(listed) << "text bands in the file list: " << fileBands << "\n" << frontEndLog(home).toStdString();
  // The tree: at least Music and the virtual roots.
  EXPECT_GE(treeBands, 3);
}

// A sox-made tone of `seconds`, tagged with its title by python3-mutagen.
bool makeTaggedTone(const QString& path, int hz, const QString& title, int seconds) {
  if (!runTool(QProcessEnvironment::systemEnvironment(), QStringLiteral("sox"),
               {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                QStringLiteral("2"), path, QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                QString::number(hz), QStringLiteral("vol"), QStringLiteral("0.5")}))
    return false;
  const QString tagger = QStringLiteral(
      "import sys\n"
      "from mutagen.id3 import ID3, TIT2, TPE1\n"
      "t = ID3()\n"
      "t.add(TIT2(encoding=3, text=sys.argv[2]))\n"
      "t.add(TPE1(encoding=3, text='Turnova Tests'))\n"
      "t.save(sys.argv[1], v2_version=3)\n");
  return runTool(QProcessEnvironment::systemEnvironment(), pythonProgram(),
                 {QStringLiteral("-c"), tagger, path, title});
}

TEST(FrontEndBrowserOnXvfb, AClickInTheTreeASearchAndADoubleClickLoadATrackThatIsHeard) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox", "import");
  FrontEndOnXvfb run("tnvfebrowse");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;

  // The user's folder Library holds one track of its own (so it is listed as it is) and the
  // folder Music; it is the favourite and the folder shown at start.
  const QString library = home.root() + QStringLiteral("/Library/"), music = library + QStringLiteral("Music");
  ASSERT_TRUE(QDir().mkpath(music));
  ASSERT_TRUE(makeTaggedTone(library + QStringLiteral("intro.mp3"), 500, QStringLiteral("Intro"), 3));
  const char* const titles[] = {"Alpha", "Bravo", "Charlie"};
  for (int k = 0; k < 3; ++k)
    ASSERT_TRUE(makeTaggedTone(music + QStringLiteral("/%1.mp3").arg(QString::fromLatin1(titles[k]).toLower()),
                               1000 * (k + 1), QString::fromLatin1(titles[k]), 40))
        << "sox makes and python3-mutagen tags the song";
  ASSERT_TRUE(run.writeConfig(outputConfig(run.output(),
                                            QStringLiteral("<CURRENTFOLDER0>%1</CURRENTFOLDER0>\n"
                                                           "<FAVORITEFOLDERS><FOLDER>%1</FOLDER></FAVORITEFOLDERS>\n")
                                                .arg(library))));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << frontEndLog(home).toStdString() << fe.readAll().toStdString();
  const QRect window = shownWindow(run.display(), QStringLiteral("playlist"), 30000);
  ASSERT_FALSE(window.isNull()) << "the library window is shown";

  // The file list stands at 314,24 (958 x 268) in the library window, the folder tree at 8,24
  // (300 x 268), the search field at 960,12.
  const QRect files = QRect(window.left() + 314 + 24, window.top() + 24, 958 - 24 - 20, 268);
  const QRect tree = QRect(window.left() + 8 + 24, window.top() + 24, 300 - 24 - 20, 268);
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  QImage shot;
  std::vector<std::pair<int, int>> fileRows, treeRows;
  // Waits until the file list shows the column header and `rows` track rows.
  const auto listed = [&](int rows) {
    return waitFor([&] {
      if ((shot = screenShot(env, shotPath)).isNull()) return false;
      fileRows = textBandSpans(shot, files);
      treeRows = textBandSpans(shot, tree);
      return static_cast<int>(fileRows.size()) == rows + 1;
    }, 60000);
  };
  const auto click = [&](int px, int py, int times) {
    return runTool(env, QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(px), QString::number(py), QStringLiteral("sleep"),
                    QStringLiteral("0.2"), QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
                    QStringLiteral("--delay"), QStringLiteral("120"), QStringLiteral("1")});
  };

  // At start: Library's own track; the tree shows Library, its Music, Playlists, iTunes, Singbox.
  ASSERT_TRUE(listed(1)) << "file list bands: " << fileRows.size() << "\n" << frontEndLog(home).toStdString();
  ASSERT_TRUE(waitFor([&] { return listed(1) && treeRows.size() >= 5; }, 30000))
      << "tree bands: " << treeRows.size();
  if (const char* keep = std::getenv("TNV_BROWSER_SHOT")) shot.save(QString::fromLocal8Bit(keep));

  // A click on Music, the tree's second row, lists its three tracks.
  ASSERT_TRUE(click(tree.left() + 40, (treeRows[1].first + treeRows[1].second) / 2, 1));
  EXPECT_TRUE(listed(3)) << "file list bands after the click on Music: " << fileRows.size() << "\n"
                         << frontEndLog(home).right(3000).toStdString();

  // Searching while typing leaves Bravo alone.
  ASSERT_TRUE(click(window.left() + 960, window.top() + 12, 1));
  ASSERT_TRUE(runTool(env, QStringLiteral("xdotool"),
                      {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("bra")}));
  ASSERT_TRUE(listed(1)) << "file list bands after the search: " << fileRows.size() << "\n"
                         << frontEndLog(home).right(3000).toStdString();

  // Its double click loads it on deck 1.
  const QString bravo = music + QStringLiteral("/bravo.mp3");
  ASSERT_TRUE(click(files.left() + 100, (fileRows[1].first + fileRows[1].second) / 2, 2));
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + bravo); }, 30000))
      << frontEndLog(home).right(3000).toStdString();
  EXPECT_TRUE(frontEndLog(home).contains(QStringLiteral("Loaded ") + bravo + QStringLiteral(" on deck 0")))
      << frontEndLog(home).right(3000).toStdString();

  // Play on deck 1 (its window stands at 0,0; play at 10..70 x 160..188), and two seconds of
  // the master from the first sound on, heard by an independent client.
  const std::vector<float> left = heardAfterClick(name, "Turnova:out_1", env, 40, 174, 96000);
  ASSERT_FALSE(left.empty()) << frontEndLog(home).right(3000).toStdString();
  const std::vector<float> middle(left.begin() + static_cast<long>(left.size() / 4), left.end());
  const double k1 = toneStrength(middle, 1000, 48000), k2 = toneStrength(middle, 2000, 48000),
               k3 = toneStrength(middle, 3000, 48000);
  std::printf("heard: 1 kHz %.5f, 2 kHz %.4f, 3 kHz %.5f over %zu frames\n", k1, k2, k3, middle.size());
  EXPECT_GT(k2, 0.05) << frontEndLog(home).right(3000).toStdString();
  EXPECT_LT(k1, k2 / 20);
  EXPECT_LT(k3, k2 / 20);
  EXPECT_TRUE(quitAnsweringYes(env, fe, 60000));
}

// Three kick tracks of the same title and no tempo listed in Music, the first given on the command
// line: once deck 0 has analysed its tempo, that track's row in the file list shows it, while the
// rows of the other two stay alike (their BPM column "000.00"; the list shows no file name beside
// a title). The column showed the analysed tempo only after a restart.
TEST(FrontEndBrowserOnXvfb, TheFileListShowsTheTempoADeckAnalysed) {
  TNV_NEED_TOOLS("Xvfb", "xwininfo", "import");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  const QString music = home.root() + QStringLiteral("/Music");
  ASSERT_TRUE(QDir().mkpath(music));
  for (const char* name : {"kick1.wav", "kick2.wav", "kick3.wav"})
    ASSERT_TRUE(writeKickTrack(music + QLatin1Char('/') + QLatin1String(name), 126, 20, QStringLiteral("Kick"))) << name;
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {music + QStringLiteral("/kick1.wav")}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << frontEndLog(home).toStdString() << run.fe.readAll().toStdString();
  const QRect library = shownWindow(run.display(), QStringLiteral("playlist"), 30000);
  ASSERT_FALSE(library.isNull()) << "the library window is shown";
  const QRect files = QRect(library.left() + 314 + 24, library.top() + 24, 958 - 24 - 20, 268);
  const QString shotPath = home.root() + QStringLiteral("/shot.png");

  // The header and the three rows: one unlike the other two, which are alike.
  QImage shot;
  std::vector<std::pair<int, int>> bands;
  const auto row = [&](std::size_t k) {
    return shot.copy(QRect(files.left(), bands[k].first, files.width(), bands[k].second - bands[k].first + 1));
  };
  int alike = 0;
  const bool shown = waitFor([&] {
    if ((shot = screenShot(run.env, shotPath)).isNull()) return false;
    bands = textBandSpans(shot, files);
    if (bands.size() != 4) return false;
    const QImage a = row(1), b = row(2), c = row(3);
    alike = (a == b) + (b == c) + (a == c);
    return alike == 1;
  }, 120000);
  EXPECT_TRUE(shown) << bands.size() << " text bands, " << alike << " pairs of rows alike; screenshot in "
                     << shotPath.toStdString() << "\n" << frontEndLog(home).right(3000).toStdString();
  // The deck weighs the analysed tempo against its energy peaks once the analysis has ended,
  // which may come after the row is drawn; either way it says which tempo it keeps.
  EXPECT_TRUE(waitFor([&] {
    const QString log = frontEndLog(home);
    return log.contains(QStringLiteral("Deck 0: the analysed tempo")) || log.contains(QStringLiteral("Deck 0: tempo from the energy peaks"));
  }, 60000)) << frontEndLog(home).toStdString();
  ASSERT_TRUE(clickOn(run.env, 785, 10));  // quit
  EXPECT_TRUE(run.fe.waitForFinished(60000));
}

}  // namespace
