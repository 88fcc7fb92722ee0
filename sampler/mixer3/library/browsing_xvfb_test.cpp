// Browsing a music folder on a real screen, tried as a new user would: the program itself on an
// Xvfb server of the test's own (temporary XDG folders, the null output, the default skin),
// started with one folder of a small generated library on its command line. The folder tree
// and the file list show the folder and its tracks; three letters of a title typed into the
// skin's search field leave that track alone in the file list, and clearing the field brings
// the folder back; the skin's FIND button opens the search window, which searches too. A second run over a folder that also holds a name that is not UTF-8, an empty
// ".mp3" and a folder that cannot be read lists the rest. Tracks added while it runs show.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <optional>

#include "library/playlist_screen_test_support.h"
#include "options/options_report_test_support.h"
#include "shell/program_test_support.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

// The lines of text in a list: runs of scan lines holding at least minPixels pixels brighter
// than the list's text threshold (the middle of a line of letters; icon edges hold fewer).
int textLines(const QImage& shot, const QRect& list, int minPixels = 20) {
  int lines = 0;
  bool inLine = false;
  for (int y = list.top() + 1; y < list.bottom() - 1; ++y) {
    int n = 0;
    for (int x = list.left() + 2; x < list.right() - 20; ++x) n += qGray(shot.pixel(x, y)) > 170 ? 1 : 0;
    const bool bright = n >= minPixels;
    if (bright && !inLine) ++lines;
    inLine = bright;
  }
  return lines;
}

// Pixels of the selection's blue in a list: the selected row shows.
int selectionPixels(const QImage& shot, const QRect& list) {
  int n = 0;
  for (int y = list.top(); y <= list.bottom(); ++y)
    for (int x = list.left(); x <= list.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      n += qBlue(p) > 180 && qRed(p) < 60 && qGreen(p) < 60 ? 1 : 0;
    }
  return n;
}

class BrowsingOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "import", "sox", "xwininfo", "xdotool", "python3"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) TNV_SKIP_UNLESS_CI() << tool << " is not installed";
    ASSERT_TRUE(home.valid());
    ASSERT_TRUE(home.writeFirstStartSettings());
    music = home.root() + QStringLiteral("/music");
    const struct {
      const char *folder, *file, *artist, *title;
    } tracks[] = {{"Alpha", "a1.wav", "Ann", "Morning Sun"},   {"Beta", "b1.wav", "Bob", "Night Drive"},
                  {"Beta", "b2.wav", "Cid", "Endless Love"},   {"Beta", "b3.wav", "Dee", "Slow Waves"},
                  {"Gamma", "g1.wav", "Eve", "Paper Planes"}};
    for (const auto& t : tracks) {
      ASSERT_TRUE(QDir().mkpath(music + u'/' + QLatin1String(t.folder)));
      ASSERT_TRUE(testing::makeTaggedWav(music + u'/' + QLatin1String(t.folder) + u'/' + QLatin1String(t.file),
                                         QLatin1String(t.artist), QLatin1String(t.title)));
    }
    QImage cover(32, 32, QImage::Format_RGB32);
    cover.fill(Qt::red);
    ASSERT_TRUE(cover.save(music + QStringLiteral("/Beta/cover.jpg")));
    QFile script(home.userFolder() + QStringLiteral("/showpl.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("click button_showpl\r\n");
  }

  // Starts the program on the folder and waits for the playlist window with rows in its file list.
  bool start(const QString& folder) {
    env = home.environment(xvfb.display());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(kBinDir + QStringLiteral("/turnova"), {folder, QStringLiteral("-logall"), QStringLiteral("-nopl"), QStringLiteral("-script:showpl.txt")});
    return program.waitForStarted(10000);
  }
  void run(const QString& tool, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool, args);
    p.waitForFinished(20000);
  }
  bool photograph() {
    run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Playlist$"),
                                    QStringLiteral("windowraise")});
    const QString shotPath = home.root() + QStringLiteral("/screen.png");
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
    shot = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
    return !shot.isNull();
  }
  // Polls the screen until done holds (lists: the skin's three lists there).
  bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms && program.state() == QProcess::Running) {
      QThread::msleep(300);
      window = testing::viewableWindow(env, QStringLiteral("Playlist"));
      if (window.isEmpty() || !photograph()) continue;
      lists = testing::orvaneLists(window);
      if (done()) return true;
    }
    if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR")) shot.save(QString::fromLocal8Bit(notes) + "/browsing_failed.png");
    return false;
  }
  std::string state() {
    return program.readAll().toStdString() + "\nlog:\n" + home.logText().right(3000).toStdString() + "\nthreads:\n" +
           testing::threadStacks(program).toStdString();
  }

  testing::ProgramHome home;
  testing::XvfbServer xvfb{QStringLiteral("1280x800")};
  QProcessEnvironment env;
  QProcess program;
  QString music;
  QImage shot;
  QRect window;
  std::array<QRect, 3> lists;
};

TEST_F(BrowsingOnScreen, TheFolderItsTracksAndASearch) {
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  ASSERT_TRUE(start(music + QStringLiteral("/Beta")));
  testing::StopProgram stop{program};
  // The folder's three tracks, and the folder selected in the tree.
  ASSERT_TRUE(waitFor([&] { return textLines(shot, lists[1]) == 3 && selectionPixels(shot, lists[2]) > 200; }))
      << "files " << textLines(shot, lists[1]) << ", tree selection " << selectionPixels(shot, lists[2]) << "\n" << state();
  if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR")) shot.copy(window).save(QString::fromLocal8Bit(notes) + "/browsing.png");

  // Three letters of one title in the search field: that track alone, under "search:".
  const QPoint field = window.topLeft() + QPoint(100, 31);
  run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(field.x()), QString::number(field.y()),
                                  QStringLiteral("click"), QStringLiteral("1")});
  run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("Nig")});
  EXPECT_TRUE(waitFor([&] { return textLines(shot, lists[1]) == 1; }))
      << "files " << textLines(shot, lists[1]) << "\n" << state();

  // Cleared: the folder comes back.
  run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
  EXPECT_TRUE(waitFor([&] { return textLines(shot, lists[1]) == 3; }))
      << "files " << textLines(shot, lists[1]) << "\n" << state();
}

// The grey text an empty list writes at its foot ("Empty" and the list's own text, or a search's
// message): its pixels in the bottom 40 pixels of the list.
int emptyTextPixels(const QImage& shot, const QRect& list) {
  int n = 0;
  for (int y = list.bottom() - 40; y < list.bottom(); ++y)
    for (int x = list.left() + 2; x < list.right() - 20; ++x) {
      const QRgb p = shot.pixel(x, y);
      n += qGray(p) > 90 && std::abs(qRed(p) - qBlue(p)) < 20 ? 1 : 0;
    }
  return n;
}

// A search that finds nothing says so on the file list; once the field is cleared the folder
// it went back to (one that holds only folders) shows the list's own text again, as it does
// when opened again from a second start.
TEST_F(BrowsingOnScreen, ASearchsMessageGoesWithTheSearch) {
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  const QString hollow = music + QStringLiteral("/Hollow");
  ASSERT_TRUE(QDir().mkpath(hollow + QStringLiteral("/Inner")));
  ASSERT_TRUE(start(hollow));
  testing::StopProgram stop{program};
  int own = 0;
  ASSERT_TRUE(waitFor([&] {
    const int now = emptyTextPixels(shot, lists[1]);
    const bool steady = now > 50 && now == own && home.logText().contains(QStringLiteral("Ready for use."));
    own = now;
    return steady;
  })) << "the empty file list shows no text: " << own << "\n" << state();
  const QPoint field = window.topLeft() + QPoint(100, 31);
  run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(field.x()), QString::number(field.y()),
                                  QStringLiteral("click"), QStringLiteral("1")});
  run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("zzqqxx")});
  int message = 0;
  ASSERT_TRUE(waitFor([&] { return (message = emptyTextPixels(shot, lists[1])) > own * 3 / 2; }))
      << "no message for a search that found nothing: " << message << " against " << own << "\n" << state();
  run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
  int now = 0;
  EXPECT_TRUE(waitFor([&] { return std::abs((now = emptyTextPixels(shot, lists[1])) - own) <= own / 10; }, 20000))
      << "the cleared search's message stays: " << now << " against " << own << "\n" << state();
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(kBinDir + QStringLiteral("/turnova"), {hollow});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_TRUE(waitFor([&] { return std::abs((now = emptyTextPixels(shot, lists[1])) - own) <= own / 10; }, 20000))
      << "the folder opened again shows the search's message: " << now << " against " << own << "\n" << state();
}

// The skin's FIND button opens the search window in the middle of the screen; a title's word
// and Enter there leave that track alone in the file list and close the window. (The library
// holds every folder the program listed, the temporary folder's own files among them: the
// word is one no other file there is likely to carry.)
TEST_F(BrowsingOnScreen, TheSearchWindowFromTheSkinsButton) {
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  ASSERT_TRUE(start(music + QStringLiteral("/Beta")));
  testing::StopProgram stop{program};
  ASSERT_TRUE(waitFor([&] { return textLines(shot, lists[1]) == 3; }))
      << "files " << textLines(shot, lists[1]) << "\n" << state();
  const QPoint button = window.topLeft() + QPoint(235, 31);
  run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(button.x()), QString::number(button.y()),
                                  QStringLiteral("click"), QStringLiteral("1")});
  QRect search;
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 20000 && (search = testing::viewableWindow(env, QStringLiteral("Search"))).isEmpty())
    QThread::msleep(200);
  ASSERT_FALSE(search.isEmpty()) << "no search window\n" << state();
  // Centred on the 1280 x 800 screen.
  EXPECT_LE(std::abs(search.center().x() - 640), 40) << search.x();
  EXPECT_LE(std::abs(search.center().y() - 400), 60) << search.y();
  const QPoint text = search.topLeft() + QPoint(60, 18);
  run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(text.x()), QString::number(text.y()),
                                  QStringLiteral("click"), QStringLiteral("1")});
  run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("Endless")});
  run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
  EXPECT_TRUE(waitFor([&] { return textLines(shot, lists[1]) == 1; }))
      << "files " << textLines(shot, lists[1]) << "\n" << state();
  EXPECT_TRUE(testing::viewableWindow(env, QStringLiteral("Search")).isEmpty());
  if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR")) shot.save(QString::fromLocal8Bit(notes) + "/search_window.png");
  EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(BrowsingOnScreen, OddNamesAndAnUnreadableFolderLeaveTheRestListed) {
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  const QString beta = music + QStringLiteral("/Beta");
  // A name in Latin-1 bytes, an empty ".mp3", a FIFO named as an MP3 (no writer: an open would
  // wait for good) and a folder nobody may read.
  const QByteArray odd = (beta + QStringLiteral("/caf")).toUtf8() + "\xe9.wav";
  ASSERT_TRUE(QFile::copy(beta + QStringLiteral("/b1.wav"), QString::fromLocal8Bit(odd)) ||
              ::link((beta + QStringLiteral("/b1.wav")).toUtf8().constData(), odd.constData()) == 0);
  QFile(beta + QStringLiteral("/empty.mp3")).open(QIODevice::WriteOnly);
  ASSERT_EQ(::mkfifo(QFile::encodeName(beta + QStringLiteral("/pipe.mp3")).constData(), 0600), 0);
  const QString closed = beta + QStringLiteral("/closed");
  ASSERT_TRUE(QDir().mkpath(closed));
  ASSERT_TRUE(testing::makeTaggedWav(closed + QStringLiteral("/hidden.wav"), QStringLiteral("X"), QStringLiteral("Y")));
  ::chmod(closed.toUtf8().constData(), 0);
  ASSERT_TRUE(start(beta));
  testing::StopProgram stop{program};
  const bool listed = waitFor([&] { return textLines(shot, lists[1]) >= 4; });
  ::chmod(closed.toUtf8().constData(), 0700);
  EXPECT_TRUE(listed) << "files " << textLines(shot, lists[1]) << "\n" << state();
  EXPECT_EQ(program.state(), QProcess::Running);
}

// Tracks added to a folder while the program runs: the folder opened again (a second start
// hands it over, after another folder) lists the first one, and F5 on the file list the next.
TEST_F(BrowsingOnScreen, TracksAddedWhileRunningShowWhenTheFolderIsOpenedAgainAndOnF5) {
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  const QString beta = music + QStringLiteral("/Beta");
  ASSERT_TRUE(start(beta));
  testing::StopProgram stop{program};
  ASSERT_TRUE(waitFor([&] { return textLines(shot, lists[1]) == 3; })) << "files " << textLines(shot, lists[1]) << "\n" << state();
  const auto handOver = [&](const QString& folder) {
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(kBinDir + QStringLiteral("/turnova"), {folder});
    return second.waitForFinished(30000) && second.exitCode() == 0;
  };
  ASSERT_TRUE(testing::makeTaggedWav(beta + QStringLiteral("/b4.wav"), QStringLiteral("Fay"), QStringLiteral("New Arrival")));
  ASSERT_TRUE(handOver(music + QStringLiteral("/Alpha")));
  ASSERT_TRUE(waitFor([&] { return textLines(shot, lists[1]) == 1; })) << "files " << textLines(shot, lists[1]) << "\n" << state();
  ASSERT_TRUE(handOver(beta));
  EXPECT_TRUE(waitFor([&] { return textLines(shot, lists[1]) == 4; }, 30000))
      << "a track added meanwhile is missing from the folder opened again: files " << textLines(shot, lists[1]) << "\n"
      << state();

  ASSERT_TRUE(testing::makeTaggedWav(beta + QStringLiteral("/b5.wav"), QStringLiteral("Gus"), QStringLiteral("Late Comer")));
  // No window manager: keys go to the window under the pointer; a click on the list's first row
  // gives it the keyboard.
  const QPoint row = lists[1].topLeft() + QPoint(40, 6);
  run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(row.x()),
                                  QString::number(row.y()), QStringLiteral("click"), QStringLiteral("1")});
  run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F5")});
  EXPECT_TRUE(waitFor([&] { return textLines(shot, lists[1]) == 5; }, 30000))
      << "F5 does not list a track added meanwhile: files " << textLines(shot, lists[1]) << "\n" << state();
}

// "Get length when browsing" ticked in the options while the program runs: an Ogg Vorbis file
// and an MP3 without tags or an info frame get their lengths from the listing alone, 3 s each,
// on the screen and in the library the program keeps: in the folder shown while the box was
// ticked once F5 lists it again, in a folder listed afterwards, and in a folder listed before
// once it is opened again. Each folder holds the same two files.
TEST_F(BrowsingOnScreen, GetLengthTickedWhileRunningGivesOggAndUntaggedMp3TheirLengthsFromTheListing) {
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  TNV_REQUIRE_TOOLS("lame", "sqlite3")
  const QString folder = music + QStringLiteral("/Lengths"), again = music + QStringLiteral("/Again"),
                later = music + QStringLiteral("/Later");
  const QString wav = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", wav, "synth", "3", "sine", "440"}));
  for (const QString& f : {folder, again, later}) {
    ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {wav, f + QStringLiteral("/tone.ogg")}));
    ASSERT_TRUE(testing::runTool(QStringLiteral("lame"), {"--quiet", "-t", wav, f + QStringLiteral("/plain.mp3")}));
  }
  const auto handOver = [&](const QString& path) {
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(kBinDir + QStringLiteral("/turnova"), {path});
    return second.waitForFinished(30000) && second.exitCode() == 0;
  };
  // Rows of the file list drawn with the skin's orange track icon at their left (a listing's
  // progress text has none).
  const auto iconRows = [&] {
    int n = 0;
    for (int top = lists[1].top(); top + 12 < lists[1].bottom(); top += 12) {
      int orange = 0;
      for (int y = top; y < top + 12; ++y)
        for (int x = lists[1].left(); x < lists[1].left() + 24; ++x) orange += shot.pixel(x, y) == qRgb(255, 120, 80);
      if (orange < 20) break;
      ++n;
    }
    return n;
  };
  const auto files = [&](int n) {
    return waitFor([&] { return iconRows() == n && textLines(shot, lists[1]) == n; })
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure() << "files " << iconRows() << "\n" << state();
  };
  // The file list's two rows (the skin's rows are 12 pixels high): their names and icons in the
  // left half, the length and BPM at the right end.
  const auto rows = [&] { return shot.copy(lists[1].left(), lists[1].top(), lists[1].width(), 24); };
  const auto differing = [](const QImage& a, const QImage& b, int from, int to) {
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
      for (int x = from; x < std::min({to, a.width(), b.width()}); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        n += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 64;
      }
    return n;
  };
  // The two files listed as before the box was ticked (names and icons alike), with other
  // lengths (a digit of each row differs).
  QImage before;
  const auto withLengths = [&] {
    const QImage now = rows();
    const int w = now.width();
    return differing(now, before, 0, w / 2) <= 2 && differing(now, before, w * 3 / 4, w) > 8;
  };
  // Listed with the box clear: Again, then Lengths (another folder between them, so each
  // listing shows).
  ASSERT_TRUE(start(again));
  testing::StopProgram stop{program};
  ASSERT_TRUE(files(2));
  ASSERT_TRUE(handOver(music + QStringLiteral("/Alpha")));
  ASSERT_TRUE(files(1));
  ASSERT_TRUE(handOver(folder));
  ASSERT_TRUE(files(2));
  before = rows();

  // The menu button, "Options" (five entries down), the General tab (four right of the first),
  // the Tags frame's box
  // below the External Hardware frame in the right column, OK.
  const auto clickAt = [&](QPoint at) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                    QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
  };
  clickAt(testing::viewableWindow(env, QStringLiteral("Turnova")).topLeft() + QPoint(245, 10));
  QThread::msleep(300);
  for (int i = 0; i < 5; ++i) run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down")});
  run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
  QRect options;
  ASSERT_TRUE(testing::waitFor([&] { return !(options = testing::viewableWindow(env, QStringLiteral("Options"))).isEmpty(); }, 20000))
      << "the options window did not open\n" << state();
  clickAt(options.topLeft() + QPoint(300 / 15, 250 / 15));
  for (int i = 0; i < 4; ++i) run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Right")});
  ASSERT_TRUE(testing::waitFor([&] { return (options = testing::viewableWindow(env, QStringLiteral("Options"))).height() > 5000 / 15; }, 20000));
  // The box and OK where the window laid the page out for its fonts.
  std::optional<QRect> box, ok;
  ASSERT_TRUE(testing::waitFor(
      [&] {
        const testing::LayoutReport shownPage = testing::lastLayoutReport(home.logText());
        box = shownPage.placeOfControl(QStringLiteral("chkGetLengthOnLoad"));
        ok = shownPage.placeOfControl(QStringLiteral("Command1"));
        return box && ok;
      },
      20000))
      << "the General page's layout is not in the log\n" << state();
  clickAt(options.topLeft() + box->topLeft() + QPoint(10, 8));
  clickAt(options.topLeft() + ok->center());
  ASSERT_TRUE(testing::waitFor([&] { return testing::viewableWindow(env, QStringLiteral("Options")).isEmpty(); }, 20000));
  // F5 on the file list (a click below its rows gives it the keyboard).
  const QPoint below = lists[1].topLeft() + QPoint(40, 12 * 4);
  run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(below.x()),
                                  QString::number(below.y()), QStringLiteral("click"), QStringLiteral("1")});
  run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F5")});
  EXPECT_TRUE(waitFor(withLengths, 30000)) << "F5 does not show the lengths of the folder listed before\n" << state();
  const QImage refreshed = rows();
  ASSERT_TRUE(handOver(music + QStringLiteral("/Alpha")));
  ASSERT_TRUE(files(1));
  ASSERT_TRUE(handOver(later));
  EXPECT_TRUE(waitFor(withLengths, 30000)) << "a folder listed afterwards shows no lengths\n" << state();
  const QImage fresh = rows();
  ASSERT_TRUE(handOver(music + QStringLiteral("/Alpha")));
  ASSERT_TRUE(files(1));
  ASSERT_TRUE(handOver(again));
  EXPECT_TRUE(waitFor(withLengths, 30000)) << "the folder listed before and opened again shows no lengths\n" << state();
  // The same lengths in all three.
  EXPECT_LE(differing(rows(), fresh, 0, fresh.width()), 2);
  EXPECT_LE(differing(refreshed, fresh, 0, fresh.width()), 2);

  // The lengths in the library, in ms, by file (once written, the listing is over).
  const auto lengths = [&] {
    QProcess query;
    query.start(QStringLiteral("sqlite3"),
                {home.userFolder() + QStringLiteral("/tagcache2.db"),
                 QStringLiteral("SELECT files.name || '=' || CAST(frames.value AS TEXT) FROM frames JOIN files ON "
                                "frames.file = files.ID WHERE frames.name = 'TLEN';")});
    query.waitForFinished(30000);
    return QString::fromUtf8(query.readAllStandardOutput());
  };
  const auto lengthOf = [&](const QString& all, const QString& file) {
    for (const QString& line : all.split(u'\n'))
      if (line.startsWith(file + u'=')) return line.section(u'=', 1).trimmed().toInt();
    return -1;
  };
  QString all;
  EXPECT_TRUE(testing::waitFor(
      [&] {
        all = lengths();
        for (const QString& f : {folder, again, later})
          for (const char* name : {"/tone.ogg", "/plain.mp3"})
            if (std::abs(lengthOf(all, f + QLatin1String(name)) - 3000) >= 100) return false;
        return true;
      },
      30000))
      << "lengths in the library: " << all.toStdString() << "\n" << state();
}

// An MP3 whose only tag is an ID3v1 tag at its end lists with that tag's artist, title and
// genre: its row (the browser format showing those three) is drawn exactly as the row of the
// same track tagged with the same values in an ID3v2 tag, and not from its file name.
TEST_F(BrowsingOnScreen, AnMp3WithOnlyAnId3v1TagListsItsArtistTitleAndGenre) {
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  TNV_REQUIRE_TOOLS("lame")
  {
    const testing::ProcessSettingsKept kept;
    testing::chooseFirstStartOnNullOutput(false);
    testing::chooseMachineDefaults();
    settings.browserFormat = QStringLiteral("%[Artist] - %[Title] - %[Genre]");
    int last = 0;
    for (const SettingsItem& item : settingsItems())
      if (item.form == ItemForm::Text && (std::get<QString*>(item.ref()) == &settings.outputDriver ||
                                          std::get<QString*>(item.ref()) == &settings.browserFormat))
        last = std::max(last, item.number);
    ASSERT_TRUE(home.writeSettings(djIniText(last)));
  }
  const QString folder = music + QStringLiteral("/Tagged");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString wav = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", wav, "synth", "2", "sine", "440"}));
  const QString v2 = folder + QStringLiteral("/one.mp3"), v1 = folder + QStringLiteral("/two.mp3");
  ASSERT_TRUE(testing::runTool(QStringLiteral("lame"), {"--quiet", "-t", wav, v2}));
  ASSERT_TRUE(QFile::copy(v2, v1));
  // The ID3v2.3 tag at the start of one, the ID3v1 tag (genre 31, "Trance") at the end of the other.
  ASSERT_TRUE(testing::runTool(
      QStringLiteral("python3"),
      {"-c",
       "import sys, struct\n"
       "fr = lambda i, v: i + struct.pack('>IH', len(v) + 1, 0) + b'\\0' + v\n"
       "body = fr(b'TIT2', b'Morning Sun') + fr(b'TPE1', b'Ann') + fr(b'TCON', b'Trance')\n"
       "size = bytes((len(body) >> s) & 127 for s in (21, 14, 7, 0))\n"
       "audio = open(sys.argv[1], 'rb').read()\n"
       "open(sys.argv[1], 'wb').write(b'ID3\\3\\0\\0' + size + body + audio)\n"
       "f = lambda s, n: s.encode('latin-1').ljust(n, b'\\0')\n"
       "open(sys.argv[2], 'ab').write(b'TAG' + f('Morning Sun', 30) + f('Ann', 30) + f('', 30) + b'2024' + f('', 30) + bytes([31]))\n",
       v2, v1}));
  ASSERT_TRUE(start(folder));
  testing::StopProgram stop{program};
  // The file list's two rows, 12 pixels high each, the left 24 pixels (the track icon) aside:
  // the pixels where one row's text is drawn and the other's is not (the row under the list's
  // cursor has a background of its own).
  const auto row = [&](int n) { return shot.copy(lists[1].left() + 24, lists[1].top() + 12 * n, lists[1].width() - 44, 12); };
  const auto differing = [&] {
    const QImage a = row(0), b = row(1);
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += (qGray(a.pixel(x, y)) > 170) != (qGray(b.pixel(x, y)) > 170);
    return n;
  };
  EXPECT_TRUE(waitFor([&] {
    return home.logText().contains(QStringLiteral("Ready for use.")) && textLines(shot, lists[1]) == 2 &&
           testing::brightPixels(shot, QRect(lists[1].left(), lists[1].top() + 12, lists[1].width(), 12)) > 60 &&
           differing() == 0;
  }))
      << "rows " << textLines(shot, lists[1]) << ", differing pixels " << differing() << "\n" << state();
  if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR")) shot.copy(window).save(QString::fromLocal8Bit(notes) + "/id3v1_rows.png");
}

// A playlist on the command line, written on Linux (LF only) with lines of all kinds: a
// relative path, a Windows-written relative path, an absolute path, a drive-letter path of
// another system and a name in Windows-1252 bytes. Every entry shows as a row, in file order.
TEST_F(BrowsingOnScreen, APlaylistOnTheCommandLineShowsEveryEntry) {
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  const QString lists = music + QStringLiteral("/Lists");
  ASSERT_TRUE(QDir().mkpath(lists + QStringLiteral("/Sub")));
  ASSERT_TRUE(QFile::copy(music + QStringLiteral("/Beta/b1.wav"), lists + QStringLiteral("/Sub/b.wav")));
  ASSERT_TRUE(QFile::copy(music + QStringLiteral("/Beta/b2.wav"), music + QStringLiteral("/c.wav")));
  ASSERT_TRUE(QFile::copy(music + QStringLiteral("/Beta/b3.wav"), lists + QString::fromUtf8("/Caf\xc3\xa9.wav")));
  QFile set(lists + QStringLiteral("/Set.m3u"));
  ASSERT_TRUE(set.open(QIODevice::WriteOnly));
  set.write("Sub/b.wav\n..\\c.wav\n" + (music + QStringLiteral("/Alpha/a1.wav")).toUtf8() + "\nE:\\w.mp3\nCaf\xe9.wav\n");
  set.close();
  ASSERT_TRUE(start(set.fileName()));
  testing::StopProgram stop{program};
  const auto rows = [&] { return std::max(textLines(shot, this->lists[0]), textLines(shot, this->lists[1])); };
  EXPECT_TRUE(waitFor([&] { return rows() == 5; })) << "rows " << rows() << "\n" << state();
  EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
}  // namespace turnova
