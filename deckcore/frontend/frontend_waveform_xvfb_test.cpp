// A track's overview as a new user sees it: build/bin/turnova-fe given a file (5 s tone, 5 s
// silence, 5 s tone) on an X server of the test's own, with fresh XDG folders and its output on a
// private JACK dummy server. The first deck's overview shows waveform bars over the loud thirds
// and none over the silent one, at the rectangle the default skin gives it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <unistd.h>

#include "platform/audio/testing/named_jack_server.h"
#include "front_end_program_test_support.h"
#include "shell/program_test_support.h"

namespace {

using namespace turnova::testing;

const QString kBin = QStringLiteral(TNV_BIN_DIR);

bool writeConfig(const ProgramHome& home, const QString& output) {
  if (!QDir().mkpath(dataFolder(home))) return false;
  QFile f(dataFolder(home) + QStringLiteral("/config.xml"));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QString text = QStringLiteral(
                           "<TURNOVACONFIG>\n<OUTPUTDEVICE0>%1</OUTPUTDEVICE0>\n<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>\n"
                           "<REPLAYGAIN>false</REPLAYGAIN>\n</TURNOVACONFIG>\n")
                           .arg(output);
  return f.write(text.toUtf8()) > 0;
}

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
  if (const QString tool = missingTool({"Xvfb", "xdotool", "xwininfo", "import", "sox", "jackd"}); !tool.isEmpty()) {
    if (underCi()) FAIL() << "missing " << tool.toStdString();
    GTEST_SKIP() << "missing " << tool.toStdString();
  }
  const std::string name = "tnvfewave" + std::to_string(getpid());
  tnv::testing::NamedJackServer server(name);
  ASSERT_TRUE(tnv::testing::jackServerAnswers(name));
  XvfbServer x(QStringLiteral("1280x800"));
  ASSERT_FALSE(x.display().isEmpty());
  ProgramHome home;
  ASSERT_TRUE(home.valid());
  ASSERT_TRUE(writeConfig(home, QStringLiteral("ASIO - ") + QString::fromStdString(name)));
  const QString track = home.root() + QStringLiteral("/track.wav");
  ASSERT_TRUE(runTool(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), track, QStringLiteral("synth"),
                       QStringLiteral("5"), QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("pad"),
                       QStringLiteral("0"), QStringLiteral("5"), QStringLiteral(":"), QStringLiteral("synth"),
                       QStringLiteral("5"), QStringLiteral("sine"), QStringLiteral("440")}));
  QProcessEnvironment env = home.environment(x.display());
  env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
  env.remove(QStringLiteral("JACK_DEFAULT_SERVER"));

  QProcess fe;
  fe.setProcessEnvironment(env);
  fe.setProcessChannelMode(QProcess::MergedChannels);
  fe.start(kBin + QStringLiteral("/turnova-fe"), {track});
  StopProgram stop{fe};
  ASSERT_TRUE(fe.waitForStarted(10000));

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

  // Quit through the main window's button.
  QProcess click;
  click.setProcessEnvironment(env);
  click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("785"), QStringLiteral("10"),
                                          QStringLiteral("click"), QStringLiteral("1")});
  click.waitForFinished(20000);
  EXPECT_TRUE(fe.waitForFinished(60000));
  EXPECT_EQ(fe.exitCode(), 0);
}

}  // namespace
