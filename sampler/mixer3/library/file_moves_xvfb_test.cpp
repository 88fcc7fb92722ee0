// Moving and deleting tracks through the program, where other files' names differ only in
// case: `turnova` with the default skin on an Xvfb server of the test's own (temporary XDG
// folders, the null output), started with Set.m3u on its command line. The case holds
// music/A.wav and music/B.wav, which decks 1 and 2 play; the file list shows the user's Music
// folder with a.wav and b.wav. The file list's first track is moved with its song menu ("Move
// File...", "Other directory...") and the other one sent to the trash ("Delete File..."): the
// tracks of the other folder stay where they are, both decks keep theirs, and the exit writes
// the case back with both of them. The move is confirmed with Return, whose release lands on the
// file list and must not add its row to the case.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <functional>

#include "library/playlist_screen_test_support.h"
#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
constexpr int kRowHeight = 12;  // the default skin's list rows

TEST(FileMovesOnScreen, MovingAndDeletingLeaveTheFilesWhoseNamesDifferOnlyInCase) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  testing::ProgramHome& home = screen.home;
  const QString upperMusic = home.root() + QStringLiteral("/Music"), lowerMusic = home.root() + QStringLiteral("/music");
  const QString target = home.root() + QStringLiteral("/Target");
  const QString cases = home.userFolder() + QStringLiteral("/playlists");
  for (const QString& folder : {upperMusic, lowerMusic, target, cases}) ASSERT_TRUE(QDir().mkpath(folder));
  const QString a = upperMusic + QStringLiteral("/a.wav"), b = upperMusic + QStringLiteral("/b.wav");
  const QString kept1 = lowerMusic + QStringLiteral("/A.wav"), kept2 = lowerMusic + QStringLiteral("/B.wav");
  ASSERT_TRUE(testing::makeTaggedWav(a, QStringLiteral("Artist 1"), QStringLiteral("Kick")));
  ASSERT_TRUE(testing::makeTaggedWav(b, QStringLiteral("Artist 2"), QStringLiteral("Bassline")));
  const QString movedTo = target + QStringLiteral("/moved.wav");
  ASSERT_TRUE(testing::makeTaggedWav(kept1, QStringLiteral("Artist 3"), QStringLiteral("Warehouse Anthem")));
  ASSERT_TRUE(testing::makeTaggedWav(kept2, QStringLiteral("Artist 4"), QStringLiteral("Sunrise Extended Version")));
  const QString set = cases + QStringLiteral("/Set.m3u");
  {
    QFile f(set);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kept1.toUtf8() + "\n" + kept2.toUtf8() + "\n");
  }

  ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";
  const QProcessEnvironment& env = screen.env;
  QProcess& program = screen.program;
  ASSERT_TRUE(screen.start({set}));

  const auto xdotool = [&](const QStringList& args) { screen.xdotool(args); };
  const auto keys = [&](const QString& key, int times) {
    for (int i = 0; i < times; ++i) xdotool({QStringLiteral("key"), key});
  };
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
  const auto shown = [&](const QString& title) { return !testing::viewableWindow(env, title).isEmpty(); };
  // The output of xdotool run on the display.
  const auto xdotoolSays = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  };
  // Gives the window of that title the keyboard and waits until the X server has: keys typed
  // after that reach it.
  const auto focus = [&](const QString& title) {
    const QString pattern = QStringLiteral("^") + title + QStringLiteral("$");
    xdotool({QStringLiteral("search"), QStringLiteral("--name"), pattern, QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    testing::waitFor([&] {
      const QStringList focused = xdotoolSays({QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
      return !focused.isEmpty() &&
             xdotoolSays({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
                 .contains(focused.first());
    }, 10000);
  };
  // The places of the shown menus.
  const auto menus = [&] {
    QList<QRect> places;
    for (const auto& [name, place] : testing::topLevelWindowList(env.value(QStringLiteral("DISPLAY"))))
      if (place.viewable && name == QStringLiteral("SystemMenu")) places << place.rect;
    return places;
  };
  const auto deckLight = [&](const QString& title) {
    const QRect deck = testing::viewableWindow(env, title);
    return deck.isEmpty() || !photograph() ? -1 : testing::brightPixels(shot, deck.intersected(shot.rect()));
  };
  // The grey pixels of a deck's waveform view: the stretch of the loaded track it shows.
  const auto waveformShown = [&](const QString& title) {
    const QRect deck = testing::viewableWindow(env, title);
    if (deck.isEmpty() || !photograph()) return -1;
    const QRect view = testing::orvanePlace(QStringLiteral("playerwindow"), QStringLiteral("waveform"))
                           .translated(deck.topLeft())
                           .intersected(shot.rect());
    int n = 0;
    for (int y = view.top(); y <= view.bottom(); ++y)
      for (int x = view.left(); x <= view.right(); ++x) {
        const QRgb p = shot.pixel(x, y);
        n += qRed(p) > 90 && qRed(p) < 230 && std::abs(qRed(p) - qGreen(p)) < 12 && std::abs(qGreen(p) - qBlue(p)) < 12 ? 1 : 0;
      }
    return n;
  };
  // A screenshot into TNV_SCREENSHOT_DIR, when set.
  const auto note = [&](const QString& name) {
    if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR")) screen.photograph(QString::fromLocal8Bit(notes) + "/" + name + ".png");
  };
  // The file list's first row: selected, then its song menu by a right click.
  const auto songMenuOfFirstFile = [&] {
    screen.raisePlaylist();
    xdotool(at(rowAt(1, 1)) + QStringList{QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.3"),
                                           QStringLiteral("click"), QStringLiteral("3")});
    return testing::waitFor([&] { return shown(QStringLiteral("SystemMenu")); }, 20000);
  };

  ASSERT_TRUE(waitFor([&] { return home.logText().contains(QStringLiteral("Ready for use.")) && rowsOn(0) == 2 && rowsOn(1) == 2; }, 60000))
      << "playlist rows " << rowsOn(0) << ", file list rows " << rowsOn(1) << "\n" << state();
  const int deck1Empty = deckLight(QStringLiteral("Deck 1")), deck2Empty = deckLight(QStringLiteral("Deck 2"));

  // The case's two tracks onto decks 1 and 2 (the first free deck each), both playing.
  for (int row = 1; row <= 2; ++row) {
    ASSERT_TRUE(photograph());
    xdotool(at(rowAt(0, row)) + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    const QString deck = QStringLiteral("Deck %1").arg(row);
    const int empty = row == 1 ? deck1Empty : deck2Empty;
    ASSERT_TRUE(testing::waitFor([&] { return deckLight(deck) > empty; }, 30000)) << deck.toStdString() << "\n" << state();
  }
  for (const QString& title : {QStringLiteral("Deck 1"), QStringLiteral("Deck 2")}) {
    const QRect deck = testing::viewableWindow(env, title);
    const QPoint play = deck.topLeft() + testing::orvanePlace(QStringLiteral("playerwindow"), QStringLiteral("play")).center();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(play.x()), QString::number(play.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
  }
  // Both decks' waveform views show their tracks.
  ASSERT_TRUE(testing::waitFor([&] {
    return waveformShown(QStringLiteral("Deck 1")) > 0 && waveformShown(QStringLiteral("Deck 2")) > 0;
  }, 30000)) << state();
  const int deck1Shown = waveformShown(QStringLiteral("Deck 1")), deck2Shown = waveformShown(QStringLiteral("Deck 2"));
  ASSERT_GT(deck1Shown, 0);
  ASSERT_GT(deck2Shown, 0);
  const std::vector<int> caseRows = testing::lineWeights(shot, lists[0]);
  ASSERT_EQ(caseRows.size(), 2u);

  // The first file moved: "Move File..." is the fourth item from the menu's end (then "Delete File...",
  // "Edit tag...", "Sort..."; the folder has no pictures); "Other directory..." ends the move menu.
  ASSERT_TRUE(songMenuOfFirstFile()) << state();
  keys(QStringLiteral("Down"), 40);
  keys(QStringLiteral("Up"), 3);
  const QList<QRect> songMenu = menus();
  keys(QStringLiteral("Return"), 1);
  // The move menu: a menu where none was before.
  ASSERT_TRUE(testing::waitFor([&] {
    const QList<QRect> now = menus();
    return std::any_of(now.begin(), now.end(), [&](const QRect& m) { return !songMenu.contains(m); });
  }, 20000)) << state();
  keys(QStringLiteral("Down"), 40);
  keys(QStringLiteral("Return"), 1);
  ASSERT_TRUE(testing::waitFor([&] { return shown(QStringLiteral("Move file to")); }, 20000)) << state();
  focus(QStringLiteral("Move file to"));
  keys(QStringLiteral("ctrl+a"), 1);
  xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), movedTo});
  note("move_dialog");
  // Confirmed with Return, its press and its release apart: the press closes the dialog, and the
  // release then lands on the file list, which never saw the key go down and leaves it alone.
  xdotool({QStringLiteral("keydown"), QStringLiteral("Return")});
  ASSERT_TRUE(testing::waitFor([&] { return QFile::exists(movedTo); }, 20000)) << state();
  xdotool({QStringLiteral("keyup"), QStringLiteral("Return")});
  note("moved");
  ASSERT_NE(QFile::exists(a), QFile::exists(b)) << state();
  const QString deleted = QFile::exists(a) ? a : b;
  EXPECT_TRUE(waitFor([&] { return rowsOn(1) == 1; }, 20000)) << "file list rows " << rowsOn(1) << "\n" << state();

  // The other one to the trash: "Delete File...", then Yes. The song menu's click comes after the
  // release, so by the time the menu shows the release has been handled: the case has not gained
  // the file list's row.
  ASSERT_TRUE(songMenuOfFirstFile()) << state();
  ASSERT_TRUE(photograph());
  note("after_release");
  EXPECT_EQ(rowsOn(0), caseRows.size()) << "the Return that closed the dialog added a row to the case\n" << state();
  keys(QStringLiteral("Down"), 40);
  keys(QStringLiteral("Up"), 2);
  note("delete_menu");
  keys(QStringLiteral("Return"), 1);
  ASSERT_TRUE(testing::waitFor([&] { return shown(QStringLiteral("Delete File")); }, 20000)) << state();
  focus(QStringLiteral("Delete File"));
  note("delete_question");
  keys(QStringLiteral("Return"), 1);
  ASSERT_TRUE(testing::waitFor([&] { return !QFile::exists(deleted); }, 20000)) << state();
  EXPECT_TRUE(waitFor([&] { return rowsOn(1) == 0; }, 20000)) << "file list rows " << rowsOn(1) << "\n" << state();

  // The other folder's tracks are where they were, the case lists them as before, and both decks
  // still hold theirs.
  EXPECT_TRUE(QFile::exists(kept1));
  EXPECT_TRUE(QFile::exists(kept2));
  // The decks' views once redrawn after the delete.
  testing::waitFor([&] {
    return waveformShown(QStringLiteral("Deck 1")) > deck1Shown / 2 && waveformShown(QStringLiteral("Deck 2")) > deck2Shown / 2;
  }, 20000);
  note("deleted");
  EXPECT_GT(waveformShown(QStringLiteral("Deck 1")), deck1Shown / 2) << state();
  EXPECT_GT(waveformShown(QStringLiteral("Deck 2")), deck2Shown / 2) << state();
  const std::vector<int> rowsAfter = testing::lineWeights(shot, lists[0]);
  ASSERT_EQ(rowsAfter.size(), caseRows.size()) << state();
  for (std::size_t i = 0; i < caseRows.size(); ++i)
    EXPECT_NEAR(rowsAfter[i], caseRows[i], caseRows[i] / 10) << "the case's row " << i + 1 << " changed";

  // The exit writes the case back with both of its tracks.
  ASSERT_TRUE(screen.exitByButton(testing::orvanePlace(QStringLiteral("main"), QStringLiteral("exit")).center())) << state();
  QFile written(set);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QStringList lines =
      QString::fromUtf8(written.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
  EXPECT_EQ(lines.join(u'|').toStdString(), (QStringList{kept1, kept2}).join(u'|').toStdString());
  (void)program;
}

}  // namespace
}  // namespace turnova
