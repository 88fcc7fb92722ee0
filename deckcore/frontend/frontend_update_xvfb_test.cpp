// A deck's frame work in build/bin/turnova-fe on an X server of the test's own with fresh XDG
// folders: a file of 3 s of silence and then a loud tone, given on the command line, gets its
// cue point where the sound starts, and the end of its sound is found; the front end's log says
// both. Tracks without a kick show their own tempo: the deck's tempo text, photographed with
// ImageMagick's import, equals a text of the same font that holds the true tempo.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QRect>
#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

double loggedMs(const QString& log, const QString& what) {
  const QRegularExpression line(QStringLiteral("Deck 0: the sound %1 at ([0-9]+) ms").arg(what));
  const QRegularExpressionMatch m = line.match(log);
  return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

TEST(FrontEndDeckUpdateOnXvfb, TheAutoCueLandsWhereTheSoundStarts) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "sox");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString media = home.root() + QStringLiteral("/media");
  ASSERT_TRUE(QDir().mkpath(media));
  const QString wav = media + QStringLiteral("/late.wav");
  // 3 s of silence, 6 s of a loud tone, 3 s of silence.
  ASSERT_TRUE(runTool(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
                       QStringLiteral("6"), QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                       QStringLiteral("0.9"), QStringLiteral("pad"), QStringLiteral("3"), QStringLiteral("3")}));

  run.start(kBin + QStringLiteral("/turnova-fe"), {wav});
  ASSERT_TRUE(run.showsMainWindow(60000)) << fe.readAll().toStdString();
  const bool found = waitFor([&] {
    const QString log = frontEndLog(home);
    return loggedMs(log, QStringLiteral("starts")) >= 0 && loggedMs(log, QStringLiteral("ends")) >= 0;
  }, 60000);
  const QString log = frontEndLog(home);
  EXPECT_TRUE(found) << log.toStdString();
  EXPECT_NEAR(loggedMs(log, QStringLiteral("starts")), 3000, 25) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Deck 0: the sound starts at ")) &&
              log.contains(QStringLiteral(" ms, the cue point")))
      << log.toStdString();
  EXPECT_NEAR(loggedMs(log, QStringLiteral("ends")), 9000, 50) << log.toStdString();

  QProcess click;
  click.setProcessEnvironment(env);
  // The default skin's main window stands at 480,0; its quit button is at the right of its strip.
  click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("785"), QStringLiteral("10"),
                                          QStringLiteral("click"), QStringLiteral("1")});
  click.waitForFinished(20000);
  EXPECT_TRUE(fe.waitForFinished(60000));
  EXPECT_EQ(fe.exitCode(), 0);
}

// A 16-bit stereo WAV at `rate` of a track without a kick: steady tones of 70 Hz, 1 kHz and
// 12 kHz, and a 20 ms burst of 3 kHz on every beat of `bpm`, quiet beside the tones.
bool writeKicklessTrack(const QString& path, int rate, double bpm, double seconds) {
  const int frames = static_cast<int>(seconds * rate);
  QByteArray wav("RIFF");
  const auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  le(36 + static_cast<std::uint32_t>(frames) * 4, 4);
  wav.append("WAVEfmt ");
  le(16, 4), le(1, 2), le(2, 2), le(static_cast<std::uint32_t>(rate), 4), le(static_cast<std::uint32_t>(rate) * 4, 4);
  le(4, 2), le(16, 2);
  wav.append("data");
  le(static_cast<std::uint32_t>(frames) * 4, 4);
  const double beat = 60.0 / bpm;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate, into = std::fmod(t, beat);
    const double tones = (std::sin(2 * M_PI * 70 * t) + std::sin(2 * M_PI * 1000 * t) + std::sin(2 * M_PI * 12000 * t)) / 15;
    const double v = tones + (into < 0.02 ? 0.05 * std::sin(2 * M_PI * 3000 * into) : 0.0);
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767 * v)));
    le(sample, 2), le(sample, 2);
  }
  return writeWhole(path, wav);
}

// Two kickless tracks on decks 0 and 1 at a time, at both sample rates the decks meet: each
// deck's tempo text (one decimal) equals a text of the deck's own that holds the true tempo.
// The engine's beat analysis is unsure of such tracks and was far off (126 BPM showed 143.9);
// the energy peaks of the detail waveform give the tempo, as in the main program.
TEST(FrontEndDeckUpdateOnXvfb, TracksWithoutAKickShowTheirOwnTempo) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "import");
  struct Track {
    int rate;
    double bpm;
  };
  const std::pair<Track, Track> runs[] = {{{44100, 126}, {48000, 120}}, {{48000, 126}, {44100, 120}}};
  constexpr int kY = 770, kWidth = 90, kHeight = 20;
  const auto box = [](int i) { return QRect(5 + i * (kWidth + 10), kY + 4, kWidth, kHeight); };
  for (const auto& [one, two] : runs) {
    const Track tracks[] = {one, two};
    FrontEndOnXvfb run;
    ASSERT_TRUE(run.ready()) << run.problem();
    ProgramHome& home = run.home;
    QStringList files;
    // Per deck: its tempo text, then the true tempo as a literal in a custom track-info text.
    QByteArray window = "<window><name>tempocheck</name><startposition_1><x>0</x><y>" + QByteArray::number(kY) +
                        "</y><width>420</width><height>28</height></startposition_1>"
                        "<window-background-color><r>20</r><g>20</g><b>20</b></window-background-color>\n";
    for (int deck = 0; deck < 2; ++deck) {
      const Track& t = tracks[deck];
      files << home.root() + QStringLiteral("/tones_%1_%2.wav").arg(t.bpm).arg(t.rate);
      ASSERT_TRUE(writeKicklessTrack(files.back(), t.rate, t.bpm, 60));
      const std::pair<const char*, QByteArray> texts[] = {{"bpm", QByteArray()},
                                                          {"trackinfocustom", QByteArray::number(t.bpm, 'f', 1)}};
      for (int k = 0; k < 2; ++k) {
        const QRect r = box(2 * deck + k);
        window += QByteArray("<object><name>t") + QByteArray::number(2 * deck + k) + "</name><type>text</type><value>" +
                  texts[k].first + "</value><player>" + QByteArray::number(deck) + "</player><position><x>" +
                  QByteArray::number(r.x()) + "</x><y>4</y><width>" + QByteArray::number(r.width()) +
                  "</width><height>" + QByteArray::number(r.height()) + "</height></position><valuespecifier>" +
                  texts[k].second + "</valuespecifier><color><r>235</r><g>235</g><b>235</b></color></object>\n";
      }
    }
    window += "</window>\n";
    ASSERT_TRUE(writeSkinWithWindow(home, kBin, QStringLiteral("tempocheck"),
                                    QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml")), window));
    ASSERT_TRUE(run.writeConfig(QStringLiteral("<TURNOVACONFIG>\n<SKIN>tempocheck</SKIN>\n</TURNOVACONFIG>\n")));
    ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), files));
    ASSERT_TRUE(run.showsMainWindow(60000)) << run.fe.readAll().toStdString();
    ASSERT_FALSE(shownWindow(run.display(), QStringLiteral("tempocheck"), 60000).isNull())
        << frontEndLog(home).toStdString();

    // Until both decks show their true tempo (the analysis of the whole track comes first).
    const QString shotPath = home.root() + QStringLiteral("/shot.png");
    bool shown[2] = {false, false};
    const bool both = waitFor([&] {
      const QImage shot = screenShot(run.env, shotPath);
      if (shot.isNull()) return false;
      for (int deck = 0; deck < 2; ++deck) {
        const QImage tempo = shot.copy(box(2 * deck)), truth = shot.copy(box(2 * deck + 1));
        // A text not drawn yet is the plain background: it shows no tempo.
        bool drawn = false;
        for (int y = 0; y < tempo.height() && !drawn; ++y)
          for (int x = 0; x < tempo.width() && !drawn; ++x) drawn = tempo.pixel(x, y) != tempo.pixel(0, 0);
        shown[deck] = drawn && tempo == truth;
      }
      return shown[0] && shown[1];
    }, 180000);
    const QString log = frontEndLog(home);
    for (int deck = 0; deck < 2; ++deck) {
      const QRegularExpression line(QStringLiteral("Deck %1: tempo from the energy peaks ([0-9.]+)").arg(deck));
      const QRegularExpressionMatch m = line.match(log);
      std::printf("[figure] %.0f BPM at %d Hz without a kick: %s, the estimate %s BPM\n", tracks[deck].bpm,
                  tracks[deck].rate, shown[deck] ? "shown right" : "shown wrong",
                  m.hasMatch() ? m.captured(1).toLocal8Bit().constData() : "none");
      EXPECT_TRUE(shown[deck]) << "deck " << deck << " does not show " << tracks[deck].bpm << " BPM\n"
                               << log.toStdString();
    }
    ASSERT_TRUE(both);
  }
}

}  // namespace
