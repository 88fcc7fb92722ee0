// The playlist window's button menus in the program itself, as a new user finds them: turnova
// with its default skin on an Xvfb of the test's own, a tagged WAV on its command line shown as
// the playlist's row. The playlist button's menu shows and "Clear Playlist" empties the list on
// the screen; the mode button's menu shows the four layouts and "Library Vertical" takes the
// playlist list away.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <functional>

#include "library/playlist_screen_test_support.h"
#include "shell/program_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

// Pixels of a band brighter than the list's text threshold.
TEST(LibraryMenusOnScreen, PlaylistMenuClearsTheListAndModeMenuHidesIt) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  testing::ProgramHome& home = screen.home;
  const QString root = home.root();
  const QString track = root + QStringLiteral("/track.wav");
  ASSERT_TRUE(testing::makeTaggedWav(track, QStringLiteral("Artist A"), QStringLiteral("Title A")));

  ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";
  const QProcessEnvironment& env = screen.env;
  QProcess& program = screen.program;
  ASSERT_TRUE(screen.start({track}));

  const auto xdotool = [&](const QStringList& args) { screen.xdotool(args); };
  const QImage& shot = screen.shot;
  const QRect& window = screen.window;
  const auto waitFor = [&](const std::function<bool()>& done, int ms = 30000) { return screen.waitForLook(done, ms, true, 300); };
  const auto menuShown = [&] { return !testing::viewableWindow(env, QStringLiteral("SystemMenu")).isEmpty(); };
  const auto trackRow = [&] {
    const QRect list = testing::orvaneLists(window)[0];
    return testing::brightPixels(shot, QRect(list.left() + 2, list.top() + 1, list.width() - 20, 12));
  };
  ASSERT_TRUE(waitFor([&] { return home.logText().contains(QStringLiteral("Ready for use.")) && trackRow() > 20; }, 60000))
      << "no playlist window with the track's row\n" << home.logText().right(3000).toStdString();

  // The skin's buttons lie 8 pixels below the lists, 22 high: the playlist button from x 70,
  // the mode button from x 276.
  const auto press = [&](int x) {
    const QPoint p = window.topLeft() + QPoint(x + 20, window.height() - 40 + 8 + 11);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()), QString::number(p.y()),
             QStringLiteral("click"), QStringLiteral("1")});
  };
  press(70);
  ASSERT_TRUE(waitFor(menuShown, 20000)) << home.logText().right(2000).toStdString();
  xdotool({QStringLiteral("key"), QStringLiteral("Down")});
  xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  EXPECT_TRUE(waitFor([&] { return !menuShown() && trackRow() == 0; }, 20000)) << "Clear Playlist left the row";

  press(276);
  ASSERT_TRUE(waitFor(menuShown, 20000)) << home.logText().right(2000).toStdString();
  for (int i = 0; i < 4; ++i) xdotool({QStringLiteral("key"), QStringLiteral("Down")});
  xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  // "Library Vertical": the playlist list goes, the file list's back colour no longer at its place.
  const QRgb listBack = qRgb(0x19, 0x19, 0x19);
  EXPECT_TRUE(waitFor([&] {
    const QRect list = testing::orvaneLists(window)[0];
    return !menuShown() && shot.pixel(list.center()) != listBack;
  }, 20000)) << "the playlist list still shows";
  EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
}  // namespace turnova
