// The front end's special objects as a new user sees them: build/bin/turnova-fe with a track
// whose cover was attached with python3-mutagen, on an X server of the test's own with fresh XDG
// folders. The default skin shows the cover on deck 1's window and the crossfader's curve on the
// mixer; deck 2, given a track without a cover, shows none.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include "shell/program_test_support.h"

namespace {

using namespace turnova::testing;

const QString kBin = QStringLiteral(TNV_BIN_DIR);

QString frontEndLog(const ProgramHome& home) {
  QFile f(home.root() + QStringLiteral("/data/Turnova/frontend/log_dx.txt"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool near(QRgb p, int r, int g, int b) {
  return std::abs(qRed(p) - r) + std::abs(qGreen(p) - g) + std::abs(qBlue(p) - b) < 90;
}

TEST(FrontEndDrawingOnXvfb, TheCoverAndTheCrossfaderCurveAreShown) {
  if (const QString tool = missingTool({"Xvfb", "xdotool", "import", "ffmpeg", "python3"}); !tool.isEmpty()) {
    if (underCi()) FAIL() << "missing " << tool.toStdString();
    GTEST_SKIP() << "missing " << tool.toStdString();
  }
  XvfbServer x(QStringLiteral("1280x800"));
  ASSERT_FALSE(x.display().isEmpty());
  ProgramHome home;
  ASSERT_TRUE(home.valid());
  const QString media = home.root() + QStringLiteral("/media");
  ASSERT_TRUE(QDir().mkpath(media));
  const QString cover = media + QStringLiteral("/cover.jpg"), withCover = media + QStringLiteral("/cover.mp3"),
                bare = media + QStringLiteral("/bare.mp3");
  const auto ffmpeg = [](const QStringList& args) {
    return runTool(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                         QStringLiteral("-y")} + args);
  };
  ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=red:s=300x300"), QStringLiteral("-frames:v"), QStringLiteral("1"), cover}));
  for (const QString& mp3 : {withCover, bare})
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:duration=5"), QStringLiteral("-c:a"),
                        QStringLiteral("libmp3lame"), mp3}));
  QString python = QStringLiteral("/usr/bin/python3");
  if (!QFile::exists(python)) python = QStringLiteral("python3");
  ASSERT_TRUE(runTool(python, {QStringLiteral("-c"),
                               QStringLiteral("import sys\nfrom mutagen.id3 import ID3, APIC\ntag = ID3(sys.argv[1])\n"
                                              "tag.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='cover', "
                                              "data=open(sys.argv[2], 'rb').read()))\ntag.save(sys.argv[1])\n"),
                               withCover, cover}));

  const QProcessEnvironment env = home.environment(x.display());
  QProcess fe;
  fe.setProcessEnvironment(env);
  fe.setProcessChannelMode(QProcess::MergedChannels);
  fe.start(kBin + QStringLiteral("/turnova-fe"), {withCover, bare});
  StopProgram stop{fe};
  ASSERT_TRUE(fe.waitForStarted(10000));

  // The skin puts the cover (96 x 96) at 276,196 of each deck's window; deck 1's window stands at
  // 0,0 and deck 2's at 800,0. The mixer (480,0) draws the curve in 70,140 to 160,196.
  const QString shot = home.root() + QStringLiteral("/screen.png");
  QImage screen;
  const auto curvePixels = [&] {
    int n = 0;
    for (int y = 140; y < 196; ++y)
      for (int x = 480 + 72; x < 480 + 158; ++x) n += near(screen.pixel(x, y), 90, 160, 255);
    return n;
  };
  const bool shown = waitFor([&] {
    QProcess grab;
    grab.setProcessEnvironment(env);
    grab.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    if (!grab.waitForFinished(20000) || !screen.load(shot)) return false;
    return near(screen.pixel(276 + 48, 196 + 48), 255, 0, 0) && near(screen.pixel(277, 197), 255, 0, 0) &&
           near(screen.pixel(276 + 94, 196 + 94), 255, 0, 0) && curvePixels() > 40;
  }, 60000);
  EXPECT_TRUE(shown) << "screenshot in " << shot.toStdString() << "\n" << frontEndLog(home).toStdString() << "\n"
                     << fe.readAll().toStdString();
  // Just outside the cover the window's own background shows, and deck 2 shows no cover.
  EXPECT_FALSE(near(screen.pixel(276 + 48, 196 - 3), 255, 0, 0));
  EXPECT_FALSE(near(screen.pixel(800 + 276 + 48, 196 + 48), 255, 0, 0));
  if (!qEnvironmentVariableIsEmpty("TNV_KEEP_SCREENSHOT")) QFile::copy(shot, qEnvironmentVariable("TNV_KEEP_SCREENSHOT"));
}

}  // namespace
