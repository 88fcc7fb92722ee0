// A record case acted on with the mouse and keys, tried as a new user would on the program itself:
// `turnova` with the default skin on an Xvfb server of the test's own (temporary XDG folders, the
// null output), started with Set.m3u of its playlists folder on its command line; four tagged
// tracks make the case, and the file list shows the user's Music folder with a fifth.
// Playlist row 4 dragged onto row 1 goes to the top, Delete removes the selected row 3, a double
// click on row 1 loads that track into deck 1 (its window draws its title) and the file list's
// row dragged onto deck 2's window loads it there. A double click on a row whose file was removed
// since the case was read logs "Error opening" with the path and no deck changes. Both decks
// play their tracks, and the exit, 45 s after the loads (when a load counts as played), writes
// Set.m3u back in the new order without the deleted track, and the day's played-track log holds
// the two tracks loaded.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <functional>
#include <vector>

#include "library/playlist_screen_test_support.h"
#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
constexpr int kRowHeight = 12;  // the default skin's list rows
// A load counts as played once it has played and this long has passed since the load.
constexpr qint64 kPlayedAfterMs = 45000;

TEST(SetRoundTripOnScreen, RowsMovedDeletedAndLoadedAreWrittenBackAndLogged) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  testing::ProgramHome& home = screen.home;
  // The case's tracks in a folder of their own; the fifth in the user's Music folder, which the
  // file list shows at the start.
  const QString tracksFolder = home.root() + QStringLiteral("/Tracks"), music = home.root() + QStringLiteral("/Music");
  const QString cases = home.userFolder() + QStringLiteral("/playlists");
  for (const QString& folder : {tracksFolder, music, cases}) ASSERT_TRUE(QDir().mkpath(folder));
  // Titles of different widths, so that the rows are told apart on screen.
  const QStringList titles{QStringLiteral("Kick"), QStringLiteral("Bassline"), QStringLiteral("Warehouse Anthem"),
                           QStringLiteral("Sunrise Extended Version"), QStringLiteral("Echo Dub")};
  QStringList tracks;
  for (int i = 0; i < titles.size(); ++i) {
    tracks << (i < 4 ? tracksFolder : music) + QStringLiteral("/%1.wav").arg(i + 1);
    ASSERT_TRUE(testing::makeTaggedWav(tracks.back(), QStringLiteral("Artist %1").arg(i + 1), titles[i])) << tracks.back().toStdString();
  }
  const QString set = cases + QStringLiteral("/Set.m3u");
  {
    QFile f(set);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 4; ++i) f.write(tracks[i].toUtf8() + "\n");
  }

  ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";
  const QProcessEnvironment& env = screen.env;
  QProcess& program = screen.program;
  ASSERT_TRUE(screen.start({set}));

  const auto xdotool = [&](const QStringList& args) { screen.xdotool(args); };
  const QImage& shot = screen.shot;
  const std::array<QRect, 3>& lists = screen.lists;
  const auto photograph = [&] { return screen.look(false); };
  const auto waitFor = [&](const std::function<bool()>& done, int ms) { return screen.waitForLook(done, ms, false, 250); };
  const auto state = [&] { return screen.state(); };
  const auto rowsOn = [&](int list) { return testing::lineWeights(shot, lists[static_cast<std::size_t>(list)]).size(); };
  const auto rowAt = [&](int list, int row) {
    const QRect& l = lists[static_cast<std::size_t>(list)];
    return QPoint(l.left() + 40, l.top() + kRowHeight * (row - 1) + kRowHeight / 2);
  };
  const auto at = [](const QPoint& p) { return QStringList{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}; };
  // A press, a walk in small steps and a release, as a hand drags.
  const auto drag = [&](const QPoint& from, const QPoint& to) {
    QStringList steps = at(from) + QStringList{QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.3"),
                                               QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 20; ++step)
      steps << at(from + (to - from) * step / 20) << QStringLiteral("sleep") << QStringLiteral("0.05");
    steps << QStringLiteral("mouseup") << QStringLiteral("1");
    xdotool(steps);
  };
  const auto doubleClick = [&](const QPoint& p) {
    xdotool(at(p) + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
  };
  // The light pixels of a deck's window: its title is drawn once a track is loaded.
  const auto deckLight = [&](const QString& title) {
    const QRect deck = testing::viewableWindow(env, title);
    return deck.isEmpty() || !photograph() ? -1 : testing::brightPixels(shot, deck.intersected(shot.rect()));
  };

  ASSERT_TRUE(waitFor([&] { return home.logText().contains(QStringLiteral("Ready for use.")) && rowsOn(0) == 4 && rowsOn(1) == 1; }, 60000))
      << "playlist rows " << rowsOn(0) << ", file list rows " << rowsOn(1) << "\n" << state();
  const int deck1Empty = deckLight(QStringLiteral("Deck 1")), deck2Empty = deckLight(QStringLiteral("Deck 2"));

  // Row 4 onto row 1; then row 3 selected and deleted.
  drag(rowAt(0, 4), rowAt(0, 1));
  QThread::msleep(500);
  xdotool(at(rowAt(0, 3)) + QStringList{QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.3"),
                                         QStringLiteral("key"), QStringLiteral("Delete")});
  EXPECT_TRUE(waitFor([&] { return rowsOn(0) == 3; }, 20000)) << "playlist rows " << rowsOn(0) << "\n" << state();

  // Row 1 double-clicked onto deck 1; the file list's row dragged onto deck 2.
  doubleClick(rowAt(0, 1));
  EXPECT_TRUE(testing::waitFor([&] { return deckLight(QStringLiteral("Deck 1")) > deck1Empty; }, 30000))
      << state();
  const QRect deck2 = testing::viewableWindow(env, QStringLiteral("Deck 2"));
  ASSERT_FALSE(deck2.isEmpty());
  ASSERT_TRUE(photograph());
  drag(rowAt(1, 1), deck2.center());
  EXPECT_TRUE(testing::waitFor([&] { return deckLight(QStringLiteral("Deck 2")) > deck2Empty; }, 30000))
      << state();

  // The played-track rule counts from the loads. A deck settles the tempo of its track only
  // after the load, and deck 2's load follows deck 1's on the program's one thread: from the
  // line that tells it, both loads are behind.
  EXPECT_TRUE(testing::waitFor([&] { return home.logText().contains(QStringLiteral("Deck 2: the tempo is settled")); }, 30000))
      << state();
  QElapsedTimer sinceLoads;
  sinceLoads.start();

  // A row whose file is gone: logged, and both decks keep what they hold.
  QThread::msleep(1000);
  const int deck1Loaded = deckLight(QStringLiteral("Deck 1")), deck2Loaded = deckLight(QStringLiteral("Deck 2"));
  ASSERT_TRUE(QFile::remove(tracks[2]));
  ASSERT_TRUE(photograph());
  doubleClick(rowAt(0, 3));
  EXPECT_TRUE(testing::waitFor([&] { return home.logText().contains(QStringLiteral("Error opening ") + tracks[2]); }, 20000)) << state();
  QThread::msleep(1000);
  EXPECT_EQ(deckLight(QStringLiteral("Deck 1")), deck1Loaded);
  EXPECT_EQ(deckLight(QStringLiteral("Deck 2")), deck2Loaded);

  // Both decks played.
  for (const QString& title : {QStringLiteral("Deck 1"), QStringLiteral("Deck 2")}) {
    const QRect deck = testing::viewableWindow(env, title);
    const QPoint play = deck.topLeft() + testing::orvanePlace(QStringLiteral("playerwindow"), QStringLiteral("play")).center();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(play.x()), QString::number(play.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(500);
  }

  // The exit button: the case is written back, and the day's played-track log is written. It is
  // pressed once the loads count as played (250 ms over it, for the clocks' rounding).
  QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, kPlayedAfterMs + 250 - sinceLoads.elapsed())));
  const QRect mixer = testing::viewableWindow(env, QStringLiteral("Turnova"));
  ASSERT_FALSE(mixer.isEmpty());
  const QPoint exitAt = mixer.topLeft() + testing::orvanePlace(QStringLiteral("main"), QStringLiteral("exit")).center();
  xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(exitAt.x() + 30), QString::number(exitAt.y() + 30)});
  xdotool(at(exitAt) + QStringList{QStringLiteral("click"), QStringLiteral("1")});
  // A deck still heard: the program asks first.
  QElapsedTimer asked;
  asked.start();
  while (program.state() == QProcess::Running && asked.elapsed() < 60000 && !program.waitForFinished(1000))
    if (!testing::viewableWindow(env, QStringLiteral("Are you sure?")).isEmpty()) {
      xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Are you sure\\?$"), QStringLiteral("windowfocus"),
               QStringLiteral("--sync")});
      xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }
  ASSERT_EQ(program.state(), QProcess::NotRunning) << state();
  QFile written(set);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const auto lines = [](const QString& text) { return text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts); };
  EXPECT_EQ(lines(QString::fromUtf8(written.readAll())).join(u'|').toStdString(),
            (QStringList{tracks[3], tracks[0], tracks[2]}).join(u'|').toStdString());
  // The day's list of played tracks, in the playlists folder's logs.
  QString played;
  for (QDirIterator it(cases + QStringLiteral("/logs"), {QStringLiteral("log_*.m3u")}, QDir::Files); it.hasNext();) {
    QFile log(it.next());
    if (log.open(QIODevice::ReadOnly)) played += QString::fromUtf8(log.readAll());
  }
  EXPECT_EQ(lines(played).filter(QStringLiteral(".wav")).join(u'|').toStdString(), (QStringList{tracks[3], tracks[4]}).join(u'|').toStdString())
      << played.toStdString();
}

}  // namespace
}  // namespace turnova
