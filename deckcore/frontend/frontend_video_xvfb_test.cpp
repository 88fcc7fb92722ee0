// Video as a new user meets it: build/bin/turnova-fe with its default skin on an X server of the
// test's own (1280 x 800), fresh XDG folders and its output on a private JACK dummy server. A
// 640 x 360 red MP4 given on the command line loads into deck 1; play, then VIDEO: the full-screen
// video output shows the picture scaled to fit the screen with its aspect kept (1280 x 720),
// centred between black bands above and below. In karaoke mode (the main menu's "Karaoke mode"),
// with the deck paused, the video output shows the karaoke queue instead: the songs of the
// karaoke playlist on dark blue, each singer in white on the right of its row; the output's
// aspect ratio chosen from its right-click list reshapes that picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

bool near(QRgb p, int r, int g, int b) {
  return std::abs(qRed(p) - r) + std::abs(qGreen(p) - g) + std::abs(qBlue(p) - b) < 90;
}

// The place of the window (a menu or a popup list) that `click` opens; a click the X server
// loses is sent again (three tries). Null when none opened.
template <typename Click>
QRect openedBy(FrontEndOnXvfb& run, Click click) {
  QRect opened;
  for (int tries = 0; tries < 3 && opened.isNull(); ++tries) {
    const auto before = topLevelWindowList(run.display());
    if (!click()) return QRect();
    waitFor([&] {
      for (const auto& [title, place] : topLevelWindowList(run.display())) {
        bool known = false;
        for (const auto& [t, p] : before) known = known || (p.id == place.id && p.viewable);
        if (place.viewable && !known) opened = place.rect;
      }
      return !opened.isNull();
    }, 10000);
  }
  return opened;
}

TEST(FrontEndVideoOnXvfb, TheVideoOutputScalesThePictureToFitCentred) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "jackd");
  FrontEndOnXvfb run("tnvfevid");
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcess& fe = run.fe;
  const QString video = home.root() + QStringLiteral("/red.mp4");
  ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:s=640x360:r=25:d=20"),
                       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=440:duration=20"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                       QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), video}));
  ASSERT_TRUE(run.writeConfig(outputConfig(run.output())));
  // The karaoke playlist: the song deck 1 holds, then the next one with its singer.
  const QString next = home.root() + QStringLiteral("/next.mp4");
  ASSERT_TRUE(QFile::copy(video, next));
  ASSERT_TRUE(QDir().mkpath(dataFolder(home) + QStringLiteral("/playlists")));
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/playlists/karaoke.m3u"),
                         video.toUtf8() + "\n#EXTTNV: <singer>WWWWWWWW</singer>\n" + next.toUtf8() + "\n"));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {video}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << fe.readAll().toStdString();
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + video); }, 60000))
      << frontEndLog(home).toStdString();
  // Karaoke mode: the main menu (its button at 64,94 in the main window at 480,0), its sixth row
  // of nine.
  const QRect menu = openedBy(run, [&] { return clickOn(run.env, 569, 106); });
  ASSERT_FALSE(menu.isNull()) << "no main menu";
  ASSERT_TRUE(clickOn(run.env, menu.x() + 20, menu.y() + static_cast<int>(menu.height() / 9.0 * 5.5)));
  ASSERT_TRUE(waitFor([&] {
    for (const auto& [title, place] : topLevelWindowList(run.display()))
      if (place.viewable && place.rect == menu) return false;
    return true;
  }, 30000)) << "the main menu stayed open";
  ASSERT_TRUE(clickOn(run.env, 40, 174));  // deck 1's play
  // VIDEO on the mixer (which stands at 480,0); a click the X server loses is sent again.
  QRect output;
  for (int tries = 0; tries < 3 && output.isNull(); ++tries) {
    ASSERT_TRUE(clickOn(run.env, 480 + 34, 189));
    output = shownWindow(run.display(), QStringLiteral("_videooutput"), 10000);
  }
  ASSERT_EQ(output, QRect(0, 0, 1280, 800));
  // The picture fills 0,40 to 1280,760; the bands above and below stay black.
  const QString shot = home.root() + QStringLiteral("/video.png");
  QImage screen;
  const bool fitted = waitFor([&] {
    screen = screenShot(run.env, shot);
    if (screen.isNull()) return false;
    for (const QPoint p : {QPoint(4, 44), QPoint(640, 400), QPoint(1275, 755), QPoint(1275, 44), QPoint(4, 755)})
      if (!near(screen.pixel(p), 255, 0, 0)) return false;
    for (const QPoint p : {QPoint(640, 20), QPoint(640, 780), QPoint(4, 4), QPoint(1275, 795)})
      if (!near(screen.pixel(p), 0, 0, 0)) return false;
    return true;
  }, 30000);
  EXPECT_TRUE(fitted) << "screenshot in " << shot.toStdString() << "; at 1275,755: " << std::hex
                      << (screen.isNull() ? 0u : screen.pixel(1275, 755)) << "\n"
                      << frontEndLog(home).toStdString();
  if (!qEnvironmentVariableIsEmpty("TNV_KEEP_SCREENSHOT")) QFile::copy(shot, qEnvironmentVariable("TNV_KEEP_SCREENSHOT"));

  // A click on the output hides it; deck 1 paused, VIDEO again: the karaoke queue, 1024 x 576
  // scaled to 1280 x 720, its first row 40 to 120 with the singer's white letters at its right.
  ASSERT_TRUE(clickOn(run.env, 640, 400));
  ASSERT_TRUE(waitFor([&] { return !windowShown(run.display(), QStringLiteral("_videooutput")); }, 30000));
  ASSERT_TRUE(clickOn(run.env, 40, 174));
  output = QRect();
  for (int tries = 0; tries < 3 && output.isNull(); ++tries) {
    ASSERT_TRUE(clickOn(run.env, 480 + 34, 189));
    output = shownWindow(run.display(), QStringLiteral("_videooutput"), 10000);
  }
  ASSERT_EQ(output, QRect(0, 0, 1280, 800));
  const auto whiteInSingerPlace = [&] {
    for (int y = 44; y < 118; y += 2)
      for (int x = 900; x < 1270; ++x)
        if (near(screen.pixel(x, y), 255, 255, 255)) return true;
    return false;
  };
  const bool queued = waitFor([&] {
    screen = screenShot(run.env, shot);
    if (screen.isNull()) return false;
    for (const QPoint p : {QPoint(640, 600), QPoint(4, 755), QPoint(1275, 44)})
      if (!near(screen.pixel(p), 0, 0, 128)) return false;
    return near(screen.pixel(640, 20), 0, 0, 0) && whiteInSingerPlace();
  }, 30000);
  EXPECT_TRUE(queued) << "screenshot in " << shot.toStdString() << "; at 640,600: " << std::hex
                      << (screen.isNull() ? 0u : screen.pixel(640, 600)) << "\n"
                      << frontEndLog(home).toStdString();
  if (!qEnvironmentVariableIsEmpty("TNV_KEEP_SCREENSHOT")) QFile::copy(shot, qEnvironmentVariable("TNV_KEEP_SCREENSHOT") + ".queue.png");

  // A right click on the output offers its aspect ratios ("Auto", "4:3", "16:9"). With "4:3" the
  // 16:9 queue is drawn as a 4:3 picture stretched over the 16:10 screen: 1280 x 600, from 100
  // to 700, black above and below.
  const QRect list = openedBy(run, [&] {
    return xdotoolOn(run.env, {QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("400"),
                               QStringLiteral("click"), QStringLiteral("3")});
  });
  ASSERT_FALSE(list.isNull()) << "no aspect ratio list";
  ASSERT_TRUE(clickOn(run.env, list.x() + 20, list.y() + list.height() / 2));
  const bool fourThree = waitFor([&] {
    screen = screenShot(run.env, shot);
    if (screen.isNull()) return false;
    for (const QPoint p : {QPoint(4, 110), QPoint(1275, 690), QPoint(640, 600)})
      if (!near(screen.pixel(p), 0, 0, 128)) return false;
    for (const QPoint p : {QPoint(4, 90), QPoint(640, 60), QPoint(1275, 710), QPoint(640, 740)})
      if (!near(screen.pixel(p), 0, 0, 0)) return false;
    return true;
  }, 30000);
  EXPECT_TRUE(fourThree) << "screenshot in " << shot.toStdString() << "; at 4,90: " << std::hex
                         << (screen.isNull() ? 0u : screen.pixel(4, 90)) << "\n"
                         << frontEndLog(home).toStdString();
  if (!qEnvironmentVariableIsEmpty("TNV_KEEP_SCREENSHOT")) QFile::copy(shot, qEnvironmentVariable("TNV_KEEP_SCREENSHOT") + ".4x3.png");
}

}  // namespace
