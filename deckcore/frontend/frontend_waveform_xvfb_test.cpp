// A track's overview as a new user sees it: build/bin/turnova-fe given a file (5 s tone, 5 s
// silence, 5 s tone) on an X server of the test's own, with fresh XDG folders and its output on a
// private JACK dummy server. The first deck's overview shows waveform bars over the loud thirds
// and none over the silent one, at the rectangle the default skin gives it, and the folder's
// picture as its cover. Once play is clicked, two screenshots a second apart differ inside the
// local waveform and nowhere in the deck's window outside the objects that move with the track,
// and the video output shows moving generated visuals, hidden again by a click on them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <unistd.h>

#include "platform/audio/testing/named_jack_server.h"
#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

// The columns of the overview's rectangle that hold waveform bars: bright pixels (the bars take
// the colours of their frequency bands) at rows away from the centre line.
std::vector<bool> barColumns(const QImage& screen, const QRect& overview) {
  std::vector<bool> columns(static_cast<std::size_t>(overview.width()), false);
  for (int x = 0; x < overview.width(); ++x)
    for (int y = overview.top(); y <= overview.bottom(); ++y) {
      if (std::abs(y - overview.center().y()) < 4) continue;  // the half-pixel line of silence
      const QRgb p = screen.pixel(overview.left() + x, y);
      if (std::max({qRed(p), qGreen(p), qBlue(p)}) > 120)
        columns[static_cast<std::size_t>(x)] = true;
    }
  return columns;
}

TEST(FrontEndWaveformOnXvfb, OverviewShowsTheLoudThirdsOnly) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "import", "sox", "ffmpeg", "jackd");
  FrontEndOnXvfb run("tnvfewave");
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(run.writeConfig(outputConfig(run.output(), QStringLiteral("<REPLAYGAIN>false</REPLAYGAIN>\n"))));
  const QString music = home.root() + QStringLiteral("/music");
  ASSERT_TRUE(QDir().mkpath(music));
  const QString track = music + QStringLiteral("/track.wav");
  ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:s=200x200"),
                       QStringLiteral("-frames:v"), QStringLiteral("1"), music + QStringLiteral("/folder.jpg")}));
  ASSERT_TRUE(runTool(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), track, QStringLiteral("synth"),
                       QStringLiteral("5"), QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("pad"),
                       QStringLiteral("0"), QStringLiteral("5"), QStringLiteral(":"), QStringLiteral("synth"),
                       QStringLiteral("5"), QStringLiteral("sine"), QStringLiteral("440")}));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {track}));

  // The first deck's window stands at 0,0; its overview object at 10,50, 460 x 34.
  const QRect overview(10, 50, 460, 34);
  const QString shot = home.root() + QStringLiteral("/screen.png");
  QImage screen;
  std::vector<bool> bars;
  auto share = [&](double from, double to) {
    int n = 0, lit = 0;
    for (int i = static_cast<int>(from * 460); i < static_cast<int>(to * 460); ++i, ++n) lit += bars[static_cast<std::size_t>(i)];
    return n ? static_cast<double>(lit) / n : 0.0;
  };
  const bool shown = waitFor([&] {
    QProcess grab;
    grab.setProcessEnvironment(env);
    grab.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    if (!grab.waitForFinished(20000) || !screen.load(shot)) return false;
    bars = barColumns(screen, overview);
    return share(0.02, 0.31) > 0.9 && share(0.69, 0.98) > 0.9;
  }, 60000);
  if (const char* keep = std::getenv("TNV_KEEP_SCREENSHOT")) QFile::copy(shot, QString::fromLocal8Bit(keep));
  ASSERT_TRUE(shown) << "screenshot in " << shot.toStdString() << "\n" << frontEndLog(home).toStdString();
  // The silent third, away from its edges: not one column of bars.
  EXPECT_EQ(share(0.36, 0.64), 0.0) << "screenshot in " << shot.toStdString();
  // The track has no cover of its own: its folder's picture fills the cover (84 x 84 at 292,150).
  const auto red = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; };
  EXPECT_TRUE(red(screen.pixel(292 + 42, 150 + 42)) && red(screen.pixel(293, 151)) && red(screen.pixel(374, 232)))
      << "screenshot in " << shot.toStdString();

  const auto xdotool = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(20000) && p.exitCode() == 0;
  };
  const auto grab = [&](const QString& file, QImage& into) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    return p.waitForFinished(20000) && into.load(file);
  };
  // The deck's window (0,0, 480 x 300) and the objects in it that move while the track plays:
  // the two times, the overview's played part, the local waveform and the turning disc.
  const QRect deckWindow(0, 0, 480, 300), waveform(10, 92, 460, 50);
  const std::vector<QRect> moving = {QRect(346, 6, 60, 16), QRect(408, 6, 60, 16), overview, waveform,
                                     QRect(248, 154, 40, 40)};
  const auto differing = [&](const QImage& a, const QImage& b, const QRect& area, bool outsideMoving) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) {
        if (a.pixel(x, y) == b.pixel(x, y)) continue;
        if (outsideMoving &&
            std::any_of(moving.begin(), moving.end(), [&](const QRect& r) { return r.contains(x, y); }))
          continue;
        ++n;
      }
    return n;
  };
  // Play (60 x 28 at 10,160), as a hand clicks it; playing shows once the local waveform moves.
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("40"), QStringLiteral("174"),
                       QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("click"), QStringLiteral("1")}));
  const QString first = home.root() + QStringLiteral("/playing1.png"), second = home.root() + QStringLiteral("/playing2.png");
  QImage before = screen, one, two;
  ASSERT_TRUE(waitFor([&] { return grab(first, one) && differing(before, one, waveform, false) > 0; }, 30000))
      << "the local waveform never moved: " << first.toStdString() << "\n" << frontEndLog(home).toStdString();
  ASSERT_TRUE(grab(first, one));
  QThread::msleep(1000);
  ASSERT_TRUE(grab(second, two));
  if (const char* keep = std::getenv("TNV_KEEP_PLAYING_SCREENSHOT")) QFile::copy(second, QString::fromLocal8Bit(keep));
  EXPECT_GT(differing(one, two, waveform, false), 100) << first.toStdString() << " " << second.toStdString();
  EXPECT_EQ(differing(one, two, deckWindow, true), 0) << first.toStdString() << " " << second.toStdString();

  // The video output (the main window's VIDEO button, 48 x 22 at 10,178 of the main window at
  // 480,0) covers the monitor with the generated visuals while no deck shows video: the playing
  // deck's level and beats make them move. A click on them hides the output.
  const auto videoShown = [&] {
    for (const auto& [title, place] : topLevelWindowList(run.display()))
      if (title == QStringLiteral("_videooutput") && place.viewable) return true;
    return false;
  };
  const auto click = [&](int atX, int atY) {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(atX), QString::number(atY),
                    QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("click"), QStringLiteral("1")});
  };
  ASSERT_TRUE(click(480 + 34, 189));
  ASSERT_TRUE(waitFor(videoShown, 30000));
  const QRect monitor(0, 0, 1280, 800);
  const auto lit = [&](const QImage& image) {
    int n = 0;
    for (int y = monitor.top(); y <= monitor.bottom(); y += 2)
      for (int x = monitor.left(); x <= monitor.right(); x += 2) n += (image.pixel(x, y) & 0xFFFFFF) != 0;
    return n;
  };
  QImage visuals1, visuals2;
  const QString visualsShot = home.root() + QStringLiteral("/visuals.png");
  ASSERT_TRUE(waitFor([&] { return grab(visualsShot, visuals1) && lit(visuals1) > 50; }, 20000))
      << "no visuals drawn: " << visualsShot.toStdString();
  QThread::msleep(500);
  ASSERT_TRUE(grab(visualsShot, visuals2));
  if (const char* keep = std::getenv("TNV_KEEP_VISUALS_SCREENSHOT")) QFile::copy(visualsShot, QString::fromLocal8Bit(keep));
  EXPECT_GT(differing(visuals1, visuals2, monitor, false), 50) << "the visuals stand still";
  // A click not taken is tried again (as the start check does) and counted.
  int lostClicks = 0;
  bool hidden = false;
  for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
    ASSERT_TRUE(click(640, 400));
    hidden = waitFor([&] { return !videoShown(); }, 8000);
    lostClicks += hidden ? 0 : 1;
  }
  EXPECT_TRUE(hidden) << "the clicks on the visuals were lost";
  if (lostClicks) std::printf("lost clicks on the visuals: %d\n", lostClicks);

  // Quit through the main window's button, answering its question while the deck is heard.
  EXPECT_TRUE(quitAnsweringYes(env, fe, 60000));
  EXPECT_EQ(fe.exitCode(), 0);
}

}  // namespace
