// Video as a new user meets it: build/bin/turnova-fe with its default skin on an X server of the
// test's own (1280 x 800), fresh XDG folders and its output on a private JACK dummy server. A
// 640 x 360 red MP4 given on the command line loads into deck 1; play, then VIDEO: the full-screen
// video output shows the picture scaled to fit the screen with its aspect kept (1280 x 720),
// centred between black bands above and below. In karaoke mode (the main menu's "Karaoke mode"),
// with the deck paused, the video output shows the karaoke queue instead: the songs of the
// karaoke playlist on dark blue, each singer in white on the right of its row; the output's
// aspect ratio chosen from its right-click list reshapes that picture. An MKV (H.264) and an AVI
// (MPEG-4 part 2) on decks 1 and 2 play with their sound, heard by an independent JACK client. A
// CD+G file beside its sound shows its colours at full intensity (255) where its packets put them.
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

// VIDEO on the mixer (which stands at 480,0): the video output's place once it shows; a click
// the X server loses is sent again (three tries). Null when it did not show.
QRect showVideoOutput(FrontEndOnXvfb& run) {
  QRect output;
  for (int tries = 0; tries < 3 && output.isNull(); ++tries) {
    if (!clickOn(run.env, 480 + 34, 189)) return QRect();
    output = shownWindow(run.display(), QStringLiteral("_videooutput"), 10000);
  }
  return output;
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
  QRect output = showVideoOutput(run);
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
  output = showVideoOutput(run);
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

// A 500 Hz MKV of H.264 and a 1500 Hz AVI of MPEG-4 part 2 (each with MP3 sound) given on the
// command line load into decks 1 and 2; deck 1's play, the crossfader to the middle, then deck 2's
// play: the master carries the MKV's tone, then both.
TEST(FrontEndVideoOnXvfb, AnMkvAndAnAviPlayWithTheirSound) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "ffmpeg", "jackd");
  FrontEndOnXvfb run("tnvfemkv");
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  const auto make = [&](const QString& path, const char* codec, int hz) {
    return runTool(QStringLiteral("ffmpeg"),
                   {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=20", "-f", "lavfi", "-i",
                    QStringLiteral("sine=frequency=%1:duration=20").arg(hz), "-c:v", codec, "-c:a", "libmp3lame", "-shortest", path});
  };
  const QString mkv = home.root() + QStringLiteral("/h264.mkv"), avi = home.root() + QStringLiteral("/mpeg4.avi");
  ASSERT_TRUE(make(mkv, "libx264", 500));
  ASSERT_TRUE(make(avi, "mpeg4", 1500));
  ASSERT_TRUE(run.writeConfig(outputConfig(
      run.output(), QStringLiteral("<OUTPUTDEVICE1>%1</OUTPUTDEVICE1>\n<OUTPUTCHANNELS1>0/1</OUTPUTCHANNELS1>\n").arg(run.output()))));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {mkv, avi}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << run.fe.readAll().toStdString();
  for (const QString& file : {mkv, avi})
    ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + file); }, 60000))
        << frontEndLog(home).toStdString();
  const std::vector<float> one = heardAfterClick(run.jackName, "Turnova:out_1", run.env, 40, 174, 48000);
  ASSERT_FALSE(one.empty()) << "deck 1 is not heard\n" << frontEndLog(home).right(3000).toStdString();
  // The crossfader (its handle at 545,217 while it stands at deck 1's end) dragged to the middle.
  ASSERT_TRUE(xdotoolOn(run.env, {"mousemove", "545", "217", "mousedown", "1"}));
  for (const int x : {570, 600, 630, 641}) ASSERT_TRUE(xdotoolOn(run.env, {"mousemove", QString::number(x), "217"}));
  ASSERT_TRUE(xdotoolOn(run.env, {"mouseup", "1"}));
  const std::vector<float> both = heardAfterClick(run.jackName, "Turnova:out_1", run.env, 800 + 40, 174, 96000);
  ASSERT_FALSE(both.empty()) << frontEndLog(home).right(3000).toStdString();
  // The second second after deck 2's play: its start has passed.
  const std::vector<float> later(both.begin() + 48000, both.end());
  const double mkvAlone = toneStrength(one, 500, 48000), mkvThen = toneStrength(later, 500, 48000),
               aviThen = toneStrength(later, 1500, 48000);
  std::printf("heard: MKV alone 500 Hz %.4f; with the AVI 500 Hz %.4f, 1500 Hz %.4f\n", mkvAlone, mkvThen, aviThen);
  EXPECT_GT(mkvAlone, 0.05);
  EXPECT_GT(mkvThen, 0.05);
  EXPECT_GT(aviThen, 0.05);
  EXPECT_TRUE(quitAnsweringYes(run.env, run.fe, 60000));
}

// A CD+G file made from the format's description, beside an MP3 of its name: its colour table
// (entry 1 red 15,0,0, entry 2 green 0,15,0), a memory preset of entry 1 and a border preset of
// entry 2, then empty packets. On deck 1, played, VIDEO shows its 300 x 216 screen scaled to fit
// (1111 x 800 from x 84): the ground red at 255, the border (6 of its pixels wide) green at 255.
TEST(FrontEndVideoOnXvfb, ACdgFileShowsItsColoursAtFullIntensity) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "jackd", "python3");
  FrontEndOnXvfb run("tnvfecdg");
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  const QString cdg = home.root() + QStringLiteral("/song.cdg");
  ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                                                 home.root() + QStringLiteral("/song.mp3")}));
  const char* script = R"PY(
import sys
def packet(instruction, data):
    data = bytes(data) + bytes(16 - len(data))
    return bytes([9, instruction, 0, 0]) + data + bytes(4)
def colour(r, g, b):
    return [((r << 2) | (g >> 2)) & 0x3F, (((g & 3) << 4) | b) & 0x3F]
table = colour(0, 0, 0) + colour(15, 0, 0) + colour(0, 15, 0) + colour(0, 0, 0) * 5
out = packet(30, table) + packet(1, [1, 0]) + packet(2, [2])
out += bytes(24) * (300 * 20 - 3)
open(sys.argv[1], 'wb').write(out)
)PY";
  ASSERT_TRUE(runTool(pythonProgram(), {QStringLiteral("-c"), QString::fromLatin1(script), cdg}));
  ASSERT_TRUE(run.writeConfig(outputConfig(run.output())));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {cdg}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << run.fe.readAll().toStdString();
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ")); }, 60000)) << frontEndLog(home).toStdString();
  ASSERT_TRUE(clickOn(run.env, 40, 174));  // deck 1's play
  const QRect output = showVideoOutput(run);
  ASSERT_EQ(output, QRect(0, 0, 1280, 800));
  const QString shot = home.root() + QStringLiteral("/cdg.png");
  QImage screen;
  const auto is = [&](QPoint p, QRgb colour) { return (screen.pixel(p) & 0xFFFFFF) == (colour & 0xFFFFFF); };
  const bool shown = waitFor([&] {
    screen = screenShot(run.env, shot);
    return !screen.isNull() && is(QPoint(640, 400), qRgb(255, 0, 0)) && is(QPoint(200, 400), qRgb(255, 0, 0)) &&
           is(QPoint(94, 400), qRgb(0, 255, 0)) && is(QPoint(640, 10), qRgb(0, 255, 0)) && is(QPoint(1185, 790), qRgb(0, 255, 0));
  }, 30000);
  EXPECT_TRUE(shown) << "screenshot in " << shot.toStdString() << "; at 640,400: " << std::hex
                     << (screen.isNull() ? 0u : screen.pixel(640, 400)) << ", at 94,400: "
                     << (screen.isNull() ? 0u : screen.pixel(94, 400)) << "\n" << frontEndLog(home).toStdString();
}

}  // namespace
