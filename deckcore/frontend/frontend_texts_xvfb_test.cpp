// The texts a new user reads first, through build/bin/turnova-fe with its default skin on an X
// server of the test's own, fresh XDG folders and its output on a private JACK dummy server: a
// tagged 20 s tone given on the command line loads into deck 0, and the player window's title,
// elapsed time, tempo and key texts, photographed with ImageMagick's import, equal reviewed
// crops (TNV_WRITE_GOLDEN=1 writes them anew; review before committing; text edges may differ
// between FreeType builds, so a hundredth of a crop's pixels may). Then xdotool clicks play and
// drags the pitch slider to its bottom (+8 %: a vertical pitch slider is inverted): an
// independent JACK client hears the tone at 1080 Hz, and the tempo, the transposed key and the
// lit play button equal their crops too.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "platform/audio/testing/named_jack_server.h"
#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

// The default skin's deck 0 player window stands at 0,0 at scale 1 on a 1280 x 800 screen.
struct TextCrop {
  const char* name;
  QRect rect;
};
const TextCrop kCrops[] = {
    {"title", QRect(12, 6, 330, 16)},
    {"elapsed", QRect(346, 6, 60, 16)},
    {"bpm", QRect(346, 24, 64, 16)},
    {"key", QRect(414, 24, 52, 16)},
};

// The same texts at +8 %, and the play button lit.
const TextCrop kPitchedCrops[] = {
    {"title", QRect(12, 6, 330, 16)},
    {"bpm_pitched", QRect(346, 24, 64, 16)},
    {"key_pitched", QRect(414, 24, 52, 16)},
    {"play_lit", QRect(10, 160, 60, 28)},
};

// The tone's frequency over the last `frames` of a capture: rising zero crossings per second.
double frequencyOf(const std::vector<float>& samples, size_t end, size_t frames, double rate) {
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = end - frames + 1; i < end; ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  return crossings < 2 ? 0 : (static_cast<double>(crossings) - 1) * rate / static_cast<double>(last - first);
}

QString goldenPath(const char* name) {
  return QString::fromUtf8(TNV_SOURCE_PATH("/deckcore/frontend/golden/text_%1.png")).arg(QString::fromLatin1(name));
}

// Pixels of the crop that differ from its golden; -1 when the golden is missing or of another size.
int differingPixels(const QImage& crop, const char* name) {
  const QImage golden = QImage(goldenPath(name)).convertToFormat(QImage::Format_RGB32);
  if (golden.size() != crop.size()) return -1;
  int differing = 0;
  for (int y = 0; y < crop.height(); ++y)
    for (int x = 0; x < crop.width(); ++x) differing += crop.pixel(x, y) != golden.pixel(x, y);
  return differing;
}

TEST(FrontEndTextsOnXvfb, ALoadedTracksTitleTimeTempoAndKeyAreShown) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "jack_lsp", "sox", "import");
  FrontEndOnXvfb run("tnvfetexts");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(run.writeConfig(outputConfig(
      run.output(),
      QStringLiteral("<OUTPUTDEVICE1>%1</OUTPUTDEVICE1>\n<OUTPUTCHANNELS1>0/1</OUTPUTCHANNELS1>\n").arg(run.output()))));
  const QString media = home.root() + QStringLiteral("/media");
  ASSERT_TRUE(QDir().mkpath(media));
  const QString song = media + QStringLiteral("/song.mp3");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                              QStringLiteral("-c"), QStringLiteral("2"), song, QStringLiteral("synth"),
                                              QStringLiteral("20"), QStringLiteral("sine"), QStringLiteral("1000"),
                                              QStringLiteral("vol"), QStringLiteral("0.5")}));
  const QString tagger = QStringLiteral(
      "import sys\n"
      "from mutagen.id3 import ID3, TIT2, TPE1, TBPM, TKEY\n"
      "t = ID3()\n"
      "t.add(TIT2(encoding=3, text='Test Tone'))\n"
      "t.add(TPE1(encoding=3, text='Turnova Tests'))\n"
      "t.add(TBPM(encoding=3, text='128'))\n"
      "t.add(TKEY(encoding=3, text='Am'))\n"
      "t.save(sys.argv[1], v2_version=3)\n");
  ASSERT_TRUE(runTool(pythonProgram(), {QStringLiteral("-c"), tagger, song})) << "python3-mutagen tags the song";

  run.start(kBin + QStringLiteral("/turnova-fe"), {song});
  ASSERT_TRUE(run.showsMainWindow(60000))
      << frontEndLog(home).toStdString() << fe.readAll().toStdString();

  // Photographs until every crop equals its golden (the texts appear once the track has
  // loaded and the frame after has drawn), or, writing goldens, once the texts had time to settle.
  const bool write = std::getenv("TNV_WRITE_GOLDEN") && std::string(std::getenv("TNV_WRITE_GOLDEN")) == "1";
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  QImage shot;
  QString report;
  const auto photograph = [&] {
    QProcess importer;
    importer.setProcessEnvironment(env);
    importer.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
    if (!importer.waitForFinished(20000) || !shot.load(shotPath)) return false;
    shot = shot.convertToFormat(QImage::Format_RGB32);
    return true;
  };
  const auto cropsMatch = [&](const auto& crops) {
    if (!photograph()) return false;
    report.clear();
    bool all = true;
    for (const TextCrop& c : crops) {
      const int differing = differingPixels(shot.copy(c.rect), c.name);
      const bool close = differing >= 0 && differing <= c.rect.width() * c.rect.height() / 100;
      if (!close) report += QStringLiteral("%1: %2 pixels differ; ").arg(QString::fromLatin1(c.name)).arg(differing);
      all &= close;
    }
    return all;
  };
  if (write) {
    QThread::msleep(8000);
    ASSERT_TRUE(photograph());
    for (const TextCrop& c : kCrops) ASSERT_TRUE(shot.copy(c.rect).save(goldenPath(c.name)));
  }
  const bool matched = write || waitFor([&] { return cropsMatch(kCrops); }, 60000);
  if (!matched) shot.save(QDir::tempPath() + QStringLiteral("/frontend_texts_shot_%1.png").arg(getpid()));
  // TNV_TEXTS_SHOT=<file>: the whole screen as the check saw it, for a reviewer.
  if (const char* keep = std::getenv("TNV_TEXTS_SHOT")) shot.save(QString::fromLocal8Bit(keep));
  EXPECT_TRUE(matched) << report.toStdString() << "\n" << frontEndLog(home).toStdString();

  // Play, then the pitch slider (386..402 x 196..292 in deck 1's window) dragged past its bottom.
  tnv::testing::JackRecorder listener(name, 1, static_cast<size_t>(48000) * 120);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(waitFor([&] { return listener.connect("Turnova:out_1", 0); }, 30000));
  listener.record(true);
  const auto xdotool = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(20000) && p.exitCode() == 0;
  };
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("174"), QStringLiteral("click"),
                       QStringLiteral("1")}));
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("394"), QStringLiteral("244"),
                       QStringLiteral("mousedown"), QStringLiteral("1")}));
  for (int y = 254; y <= 340; y += 12) {
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("394"), QString::number(y)}));
    QThread::msleep(60);
  }
  ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
  // The last half second of the master, once the slider has been let go: a loaded machine may
  // take a while to draw the slider's last moves, so the tone is awaited.
  const size_t released = listener.frames();
  ASSERT_TRUE(waitFor([&] { return listener.frames() > released + 48000; }, 30000));
  double heard = 0;
  waitFor([&] { return std::abs((heard = frequencyOf(listener.channel(0), listener.frames(), 24000, 48000)) - 1080) <= 2; },
          30000);
  std::printf("the tone after the pitch move: %.1f Hz\n", heard);
  EXPECT_NEAR(heard, 1080, 2);
  if (write) {
    ASSERT_TRUE(photograph());
    for (const TextCrop& c : kPitchedCrops) ASSERT_TRUE(shot.copy(c.rect).save(goldenPath(c.name)));
    if (const char* keep = std::getenv("TNV_TEXTS_SHOT")) shot.save(QString::fromLocal8Bit(keep));
  } else {
    const bool pitched = waitFor([&] { return cropsMatch(kPitchedCrops); }, 30000);
    if (!pitched) shot.save(QDir::tempPath() + QStringLiteral("/frontend_texts_pitched_%1.png").arg(getpid()));
    EXPECT_TRUE(pitched) << report.toStdString();
  }

  // Quit through the main window's quit button, answering its question while the deck is heard.
  EXPECT_TRUE(quitAnsweringYes(env, fe, 60000));
  EXPECT_EQ(fe.exitCode(), 0);
  if (write) GTEST_SKIP() << "goldens written; review them";
}

}  // namespace
