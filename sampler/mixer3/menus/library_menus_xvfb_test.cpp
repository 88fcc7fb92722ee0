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

namespace turnova {
namespace {

const QString kBinDir = QStringLiteral(TNV_BIN_DIR);

// Pixels of a band brighter than the list's text threshold.
TEST(LibraryMenusOnScreen, PlaylistMenuClearsTheListAndModeMenuHidesIt) {
  for (const char* tool : {"Xvfb", "import", "sox", "xwininfo", "xdotool", "python3"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) TNV_SKIP_UNLESS_CI() << tool << " is not installed";
  testing::ProgramHome home;
  ASSERT_TRUE(home.valid());
  ASSERT_TRUE(home.writeFirstStartSettings());
  const QString root = home.root();
  const QString track = root + QStringLiteral("/track.wav");
  ASSERT_TRUE(testing::makeTaggedWav(track, QStringLiteral("Artist A"), QStringLiteral("Title A")));
  ASSERT_TRUE(testing::writeShowPlaylistScript(home));

  testing::XvfbServer xvfb("1280x800");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  const QProcessEnvironment env = home.environment(xvfb.display());
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(kBinDir + QStringLiteral("/turnova"),
                {track, QStringLiteral("-logall"), QStringLiteral("-nopl"), QStringLiteral("-script:showpl.txt")});
  ASSERT_TRUE(program.waitForStarted(10000));
  testing::StopProgram stop{program};

  const QString shotPath = root + QStringLiteral("/screen.png");
  const auto run = [&](const QString& tool, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool, args);
    p.waitForFinished(20000);
  };
  const auto xdotool = [&](const QStringList& args) { run(QStringLiteral("xdotool"), args); };
  QImage shot;
  QRect window;
  const auto waitFor = [&](const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms && program.state() == QProcess::Running) {
      QThread::msleep(300);
      window = testing::viewableWindow(env, QStringLiteral("Playlist"));
      if (window.isEmpty()) continue;
      xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Playlist$"), QStringLiteral("windowraise")});
      run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
      shot = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
      if (!shot.isNull() && done()) return true;
    }
    return false;
  };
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
