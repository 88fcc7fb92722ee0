// The default skin played with the mouse on the program itself: started on an Xvfb of the
// test's own with its output on a private JACK dummy server, the master captured by a JACK
// client of the test (shell/program_jack_test_support.h). The low band's kill and the filter's
// lamp, two decks heard alike before the crossfader moves, the crossfader's curve and sides and a
// deck's pan heard at once and kept through its gain, sampler slots captured from a loop
// from the mixer and from the sampler window, loads that never silence the master, a second
// start's track that cannot be loaded, the echo's period at three rates, an exit while the
// server does not answer, and the master meters on the screen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "shell/program_jack_test_support.h"

namespace turnova {
namespace {

using testing::decibels;
using testing::toneLevel;
constexpr int kRate = 48000;
constexpr int kBeat = kRate / 2;  // 120 BPM
constexpr double kDeckVolume = 0.76;  // where the skin starts a deck's volume slider

bool writeTrack(const QString& path, double seconds, const std::function<double(int)>& sample) {
  return testing::writeWavTrack(path, kRate, seconds, sample);
}

// Puts `value` on the line of dj.ini (in `userFolder`) that the settings item holding `held`
// reads at the start.
void setStartSetting(const QString& userFolder, const void* held, const QByteArray& value) {
  int line = 0;
  for (const SettingsItem& item : settingsItems()) {
    if (!item.ref) continue;
    const void* at = std::visit([](auto v) -> const void* {
      if constexpr (std::is_same_v<decltype(v), std::monostate>) return nullptr;
      else return v;
    }, item.ref());
    if (at == held) line = item.line;
  }
  ASSERT_GT(line, 0);
  QFile ini(userFolder + QStringLiteral("/dj.ini"));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  QList<QByteArray> lines = ini.readAll().split('\n');
  ini.close();
  ASSERT_GE(lines.size(), line);
  lines[line - 1] = lines[line - 1].endsWith('\r') ? value + '\r' : value;
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ini.write(lines.join('\n'));
}

class SoundOfTheSkin : public testing::ProgramOnJackTest {};

// The settled second of a steady tone reads the tone's level however many JACK cycles (256
// frames) came in between its two half seconds, as on a busy machine: at 1 kHz one cycle turns
// the tone by a third of a period, and the two halves joined across it read exactly half of it.
TEST(SettledCapture, ASteadyToneReadsItsLevelWhateverCameBetweenTheTwoHalves) {
  std::vector<float> capture(10 * kRate);
  for (std::size_t i = 0; i < capture.size(); ++i)
    capture[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / kRate) +
                                    0.2 * std::sin(2 * M_PI * 3000 * static_cast<double>(i) / kRate));
  for (const std::size_t cycles : {0, 1, 2, 3}) {
    SCOPED_TRACE(std::to_string(cycles) + " cycles between the halves");
    std::size_t at = 0;
    const auto next = [&] {
      testing::HeardWindow w;
      w.from = at;
      w.samples.assign(capture.begin() + static_cast<long>(at), capture.begin() + static_cast<long>(at + kRate / 2));
      at += kRate / 2 + cycles * 256;
      return w;
    };
    const auto between = [&](std::size_t from, std::size_t to) {
      return std::vector<float>(capture.begin() + static_cast<long>(from), capture.begin() + static_cast<long>(to));
    };
    const std::vector<float> s = testing::settledStretch(next, between, {1000, 3000}, kRate, false, 0.001);
    EXPECT_NEAR(toneLevel(s, 1000, kRate), 0.2, 0.002);
    EXPECT_NEAR(toneLevel(s, 3000, kRate), 0.2, 0.002);
  }
}

TEST_F(SoundOfTheSkin, TheLowBandsKillTakesOutTheLowToneAndGivesItBack) {
  const QString track = home.root() + QStringLiteral("/tones.wav");
  ASSERT_TRUE(writeTrack(track, 90, [](int i) {
    const int into = i % kBeat;
    const double tones = 0.1 * std::sin(2 * M_PI * 60 * i / kRate) + 0.1 * std::sin(2 * M_PI * 5000 * i / kRate);
    return tones + (into < kRate / 20 ? 0.4 * std::sin(2 * M_PI * 1000 * into / kRate) : 0.0);
  }));

  ASSERT_NO_FATAL_FAILURE(start(track));
  // The three readings compare one level: the deck's auto gain is settled from the whole track,
  // and a deck playing ahead of its load on a busy machine leaves gaps that read 6 dB low.
  ASSERT_TRUE(testing::waitFor([&] { return home.logText().contains(QStringLiteral("Deck 1: the whole track is analysed")); },
                               60000))
      << home.logText().toStdString();

  const QString deck1 = QStringLiteral("Deck 1"), fx1 = QStringLiteral("Sound FX 1");
  click(deck1, "playerwindow", "play");
  const auto level = [](const std::vector<float>& s, double hz) { return toneLevel(s, hz, kRate); };
  const std::vector<float> open = settled({60, 5000});
  // A click reaches the engine a frame job later, and the 5 kHz tone sounds throughout: the
  // level before the click can settle first, so each state is awaited by its 60 Hz tone (the
  // count of tries only guards against a hang).
  const auto settledWith60Hz = [&](const std::function<bool(double)>& reached) {
    std::vector<float> s = settled({60, 5000});
    for (int i = 0; i < 20 && !reached(level(s, 60) / level(open, 60)); ++i) s = settled({60, 5000});
    return s;
  };
  click(fx1, "fxwindow", "killlow");
  const std::vector<float> killed = settledWith60Hz([](double ratio) { return ratio < 0.5; });
  click(fx1, "fxwindow", "killlow");
  const std::vector<float> back = settledWith60Hz([](double ratio) { return ratio > 0.5; });
  std::printf("60 Hz: %.4f, killed %.4f, back %.4f; 5 kHz: %.4f, killed %.4f; 1 kHz clicks: %.4f, killed %.4f\n",
              level(open, 60), level(killed, 60), level(back, 60), level(open, 5000), level(killed, 5000), level(open, 1000),
              level(killed, 1000));
  ASSERT_GT(level(open, 60), 0.02) << "the deck is not heard on the master";
  // The default equaliser cuts its low shelf (crossover 180 Hz) by 32 dB: well down at 60 Hz.
  EXPECT_LT(20 * std::log10(level(killed, 60) / level(open, 60)), -15.0);
  EXPECT_NEAR(20 * std::log10(level(killed, 5000) / level(open, 5000)), 0.0, 1.0);
  EXPECT_NEAR(20 * std::log10(level(killed, 1000) / level(open, 1000)), 0.0, 1.5);
  EXPECT_NEAR(20 * std::log10(level(back, 60) / level(open, 60)), 0.0, 1.0);

  // The filter's ON switch: lit while on, and dark again once switched off and the pointer has
  // gone on to the library's window (no hover highlight left behind that reads as lit).
  const auto pointerAway = [&] {
    const QRect library = windows().at(QStringLiteral("Playlist")).rect;
    mouse(library.topLeft() + QPoint(library.width() * 3 / 4, library.height() / 2), {});
  };
  pointerAway();
  const QImage idle = onScreen(fx1, "fxwindow", "filteron");
  ASSERT_FALSE(idle.isNull());
  // The lamp as drawn once it shows what `shows` waits for (bounded: a loaded machine draws the
  // switch's next frame late). The two clicks land at either end of the switch, so that they
  // are never taken for a double click.
  const auto lampOnceIt = [&](const std::function<bool(const QImage&)>& shows) {
    QImage now;
    testing::waitFor([&] {
      now = onScreen(fx1, "fxwindow", "filteron");
      return !now.isNull() && shows(now);
    }, 10000);
    return now;
  };
  click(fx1, "fxwindow", "filteron", 0.3);
  pointerAway();
  const QImage on = lampOnceIt([&](const QImage& now) { return differingPixels(idle, now) > 50; });
  click(fx1, "fxwindow", "filteron", 0.7);
  pointerAway();
  const QImage off = lampOnceIt([&](const QImage& now) { return differingPixels(idle, now) == 0; });
  ASSERT_FALSE(on.isNull() || off.isNull());
  EXPECT_GT(differingPixels(idle, on), 50) << "the filter's lamp does not light";
  EXPECT_EQ(differingPixels(idle, off), 0) << "the filter's lamp stays lit after switching off";
  EXPECT_FALSE(home.logText().contains(QStringLiteral("ERROR"))) << home.logText().toStdString();
}

// With the crossfader untouched (drawn centred), a track on either side is heard at the level of
// a centred crossfader: deck 1's 1 kHz tone and deck 2's 3 kHz tone each within 0.5 dB of its
// level once the crossfader was dragged to deck 1's end and back to the centre. Deck 2 gets its
// track from a second start while deck 1 plays. On this stereo server no channel warning comes
// up either.
TEST_F(SoundOfTheSkin, BothDecksAreHeardBeforeTheCrossfaderFirstMoves) {
  const QString one = home.root() + QStringLiteral("/one.wav"), two = home.root() + QStringLiteral("/two.wav");
  ASSERT_TRUE(writeTrack(one, 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_TRUE(writeTrack(two, 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 3000 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(start(one));
  click(QStringLiteral("Deck 1"), "playerwindow", "play");
  listen(1.0);

  // The hand-over loads the deck before the program takes the click that follows it.
  ASSERT_NO_FATAL_FAILURE(handOver(two));
  click(QStringLiteral("Deck 2"), "playerwindow", "play");
  // On a busy machine deck 2 may be heard only a while after its play (its first frames still
  // loading): until then a second that is settled holds deck 1 alone (bounded).
  std::vector<float> untouched = settled({1000, 3000});
  for (int i = 0; i < 20 && toneLevel(untouched, 3000, kRate) < 0.01; ++i) untouched = settled({1000, 3000});

  // The crossfader's handle taken from the middle to the left end, let go, and taken back to
  // the very pixel it started from, in steps as a hand moves it.
  const QRect fader = testing::orvanePlace(QStringLiteral("main"), QStringLiteral("crossfader"));
  ASSERT_FALSE(fader.isEmpty());
  const QPoint middle = windows().at(QStringLiteral("Turnova")).rect.topLeft() + fader.center();
  const QPoint end(middle.x() - fader.width() / 2 - 10, middle.y());
  const auto drag = [&](QPoint from, QPoint to) {
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(from.x()),
                         QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 8; ++step)
      ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                           QString::number(from.x() + (to.x() - from.x()) * step / 8), QString::number(to.y())}));
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
  };
  ASSERT_NO_FATAL_FAILURE(drag(middle, end));
  const std::vector<float> left = settled({1000, 3000}, kMaster, true);
  const QPoint handle(middle.x() - fader.width() / 2 + 4, middle.y());
  ASSERT_NO_FATAL_FAILURE(drag(handle, middle));
  const std::vector<float> centred = settled({1000, 3000});

  const auto level = [](const std::vector<float>& s, double hz) { return toneLevel(s, hz, kRate); };
  std::printf("[figure] untouched: deck 1 %.4f, deck 2 %.4f; at the left: %.4f, %.4f; centred again: %.4f, %.4f\n",
              level(untouched, 1000), level(untouched, 3000), level(left, 1000), level(left, 3000),
              level(centred, 1000), level(centred, 3000));
  // A deck heard lower at its own frequency may play at another pitch, or its periods out of order.
  std::printf("[figure] strongest near each tone, centred again: %.1f Hz, %.1f Hz\n",
              testing::strongestFrequency(centred, 990, 1010, kRate),
              testing::strongestFrequency(centred, 2990, 3010, kRate));
  ASSERT_GT(level(centred, 1000), 0.02) << "deck 1 is not heard on the master";
  ASSERT_GT(level(centred, 3000), 0.02) << "deck 2 is not heard on the master";
  EXPECT_LT(level(left, 3000), 0.1 * level(centred, 3000)) << "the drag did not move the crossfader";
  // Untouched, each deck is heard at its tone's level times its volume (the crossfader centred
  // gives both sides full level, the master volume is full), within 1 %: a deck at half its
  // level is not taken for one at its level.
  const double expected = 0.2 * kDeckVolume;
  EXPECT_NEAR(level(untouched, 1000), expected, 0.01 * expected)
      << "deck 1 is not heard as centred\n" << testing::deckGainLines(home.logText());
  EXPECT_NEAR(level(untouched, 3000), expected, 0.01 * expected)
      << "deck 2 is not heard as centred\n" << testing::deckGainLines(home.logText());
  // Dragged back to the pixel it started from, the crossfader may stand a step off the centre.
  EXPECT_NEAR(decibels(level(untouched, 1000), level(centred, 1000)), 0.0, 0.5);
  EXPECT_NEAR(decibels(level(untouched, 3000), level(centred, 3000)), 0.0, 0.5);
  EXPECT_FALSE(testing::topLevelWindows(xvfb->display()).count(QStringLiteral("ASIO warning")));
  EXPECT_FALSE(home.logText().contains(QStringLiteral("Some ASIO Channels"))) << home.logText().toStdString();
}

// The mixer as a DJ's startup script leaves it before either deck plays (the settings' linear
// curve; deck 1 panned hard left, deck 2 taken off the crossfader, the curve from one and a half
// picked), then the crossfader's steepness knob turned, the crossfader dragged away and back,
// and deck 1's gain knob turned. Each change is heard at once, without the crossfader having to
// move: centred, deck 1 at three quarters until the steepness gives it full gain; deck 2 at full
// gain throughout; deck 1 on the left channel only, through its load and its gain.
TEST_F(SoundOfTheSkin, CurveAssignmentAndPanAreHeardAtOnceAndTheGainKeepsThePan) {
  const QString one = home.root() + QStringLiteral("/one.wav"), two = home.root() + QStringLiteral("/two.wav");
  ASSERT_TRUE(writeTrack(one, 40, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_TRUE(writeTrack(two, 40, [](int i) { return 0.2 * std::sin(2 * M_PI * 3000 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(prepare());
  // The linear curve in the start's settings.
  ASSERT_NO_FATAL_FAILURE(setStartSetting(home.userFolder(), &settings.crossfaderCurve, "1"));
  {
    QFile script(home.userFolder() + QStringLiteral("/startup.djscript"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("setabs pan_lr_player -1 0\r\nclick crossfaderselection,none 1\r\nclick crossfadertype,2 0\r\n");
  }
  ASSERT_NO_FATAL_FAILURE(launch({one, QStringLiteral("-logall")}));
  ASSERT_TRUE(home.logText().contains(QStringLiteral("Executing user startup script..."))) << home.logText().toStdString();
  click(QStringLiteral("Deck 1"), "playerwindow", "play");
  ASSERT_NO_FATAL_FAILURE(handOver(two));
  click(QStringLiteral("Deck 2"), "playerwindow", "play");
  constexpr int kRight = kMaster + 1;
  const auto level = [](const std::vector<float>& s, double hz) { return toneLevel(s, hz, kRate); };
  // Both decks heard once their tracks are analysed (the analysis sets their gain).
  for (const char* deck : {"Deck 1", "Deck 2"})
    ASSERT_TRUE(testing::waitFor([&] { return home.logText().contains(QLatin1String(deck) + QStringLiteral(": the whole track is analysed")); },
                                 60000))
        << home.logText().toStdString();
  settled({1000, 3000});
  const std::vector<float> untouched = settled({1000, 3000});
  const std::vector<float> untouchedRight = settled({1000, 3000}, kRight);

  const auto drag = [&](QPoint from, QPoint to) {
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(from.x()),
                         QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 8; ++step)
      ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                           QString::number(from.x() + (to.x() - from.x()) * step / 8),
                           QString::number(from.y() + (to.y() - from.y()) * step / 8)}));
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
  };
  // The steepness knob turned up by half its travel (a knob turns by 60 pixels of height).
  QPoint knob;
  ASSERT_NO_FATAL_FAILURE(pointOn(QStringLiteral("Turnova"), "main", "curvesteepness", knob));
  ASSERT_NO_FATAL_FAILURE(drag(knob, knob - QPoint(0, 30)));
  std::vector<float> steep = settled({1000, 3000});
  for (int i = 0; i < 20 && decibels(level(steep, 1000), level(untouched, 1000)) < 1.0; ++i) steep = settled({1000, 3000});

  // The crossfader taken to deck 1's end and back to the pixel it started from.
  const QRect fader = testing::orvanePlace(QStringLiteral("main"), QStringLiteral("crossfader"));
  ASSERT_FALSE(fader.isEmpty());
  const QPoint middle = windows().at(QStringLiteral("Turnova")).rect.topLeft() + fader.center();
  ASSERT_NO_FATAL_FAILURE(drag(middle, QPoint(middle.x() - fader.width() / 2 - 10, middle.y())));
  settled({1000, 3000});
  ASSERT_NO_FATAL_FAILURE(drag(QPoint(middle.x() - fader.width() / 2 + 4, middle.y()), middle));
  const std::vector<float> moved = settled({1000, 3000});

  // Deck 1's gain knob turned down a little (a pixel a step: a synchronous move to where the
  // pointer already is would wait for a motion that never comes).
  QPoint gain;
  ASSERT_NO_FATAL_FAILURE(pointOn(QStringLiteral("Deck 1"), "playerwindow", "gain", gain));
  ASSERT_NO_FATAL_FAILURE(drag(gain, gain + QPoint(0, 8)));
  std::vector<float> lowered = settled({1000, 3000});
  for (int i = 0; i < 20 && decibels(level(lowered, 1000), level(moved, 1000)) > -0.5; ++i) lowered = settled({1000, 3000});
  const std::vector<float> loweredRight = settled({1000, 3000}, kRight);

  std::printf("[figure] left: untouched %.4f / %.4f, steeper %.4f / %.4f, moved %.4f / %.4f, gain lowered %.4f / %.4f; "
              "right: untouched %.4f / %.4f, gain lowered %.4f / %.4f\n",
              level(untouched, 1000), level(untouched, 3000), level(steep, 1000), level(steep, 3000), level(moved, 1000),
              level(moved, 3000), level(lowered, 1000), level(lowered, 3000), level(untouchedRight, 1000),
              level(untouchedRight, 3000), level(loweredRight, 1000), level(loweredRight, 3000));
  const std::string gains = testing::deckGainLines(home.logText());
  ASSERT_GT(level(untouched, 1000), 0.02) << "deck 1 is not heard on the master";
  ASSERT_GT(level(untouched, 3000), 0.02) << "deck 2 is not heard on the master";
  // Centred on the curve from one and a half, deck 1 has three quarters of its steepened gain.
  EXPECT_NEAR(level(untouched, 1000) / level(steep, 1000), 0.75, 0.0075) << gains;
  EXPECT_NEAR(level(moved, 1000) / level(steep, 1000), 1.0, 0.01) << gains;
  // Off the crossfader, deck 2 keeps its level whatever the crossfader does.
  EXPECT_NEAR(level(untouched, 3000) / level(moved, 3000), 1.0, 0.01) << gains;
  EXPECT_NEAR(level(steep, 3000) / level(moved, 3000), 1.0, 0.01) << gains;
  // Panned hard left: nothing of deck 1 on the right, after its load and after its gain changed.
  ASSERT_GT(level(untouchedRight, 3000), 0.02) << "deck 2 is not heard on the right";
  EXPECT_LT(level(untouchedRight, 1000), kAbsentLevel) << gains;
  EXPECT_LT(level(lowered, 1000), level(moved, 1000)) << "the gain knob did not lower deck 1";
  EXPECT_LT(level(loweredRight, 1000), kAbsentLevel) << gains;
}

// A sampler slot captured from deck 1's four-beat loop plays at the volume its slider had before
// the capture, from the first play and again after a stop and a play from the start; a slot
// whose volume was never set plays at full volume.
TEST_F(SoundOfTheSkin, ASlotCapturedFromALoopIsHeardAtItsVolumeFromTheFirstPlay) {
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(writeTrack(track, 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(start(track));
  const QString deck1 = QStringLiteral("Deck 1"), mixer = QStringLiteral("Turnova");
  click(mixer, "main", "sample1volume", 0.9);
  click(deck1, "playerwindow", "play");
  const std::vector<float> deck = settled({1000});
  // Past four beats of any tempo the tone may be given: a loop set earlier would reach back
  // before the track's start, and the slot would repeat that silence as the deck does.
  listen(5.0);
  click(deck1, "playerwindow", "loop4");
  listen(0.5);
  // The slot takes deck 1's loop while it plays, and the deck pauses.
  const auto capture = [&](const char* from) {
    click(mixer, "main", from);
    listen(0.5);
    click(deck1, "playerwindow", "pause");
    listen(1.0);
  };
  capture("sample1from1");
  const auto level = [](const std::vector<float>& s) { return toneLevel(s, 1000, kRate); };
  // The capture plays on where the deck was in its loop; a play click would pause it then.
  std::vector<float> slot = listen(1.0);
  if (level(slot) < 0.001) {
    click(mixer, "main", "sample1play");
    listen(0.5);
    slot = listen(1.0);
  }
  std::printf("deck: %.4f, slot: %.4f\n", level(deck), level(slot));
  ASSERT_GT(level(deck), 0.02) << "the deck is not heard";
  EXPECT_GT(level(slot), 0.3 * level(deck)) << "the slot is not heard at its volume";
  click(mixer, "main", "sample1play");  // pause
  listen(1.0);
  EXPECT_LT(level(listen(1.0)), 0.1 * level(deck)) << "the slot does not pause";
  click(mixer, "main", "sample1play");
  listen(0.5);
  EXPECT_GT(level(listen(1.0)), 0.3 * level(deck)) << "the slot is silent on its second play";
  // Slot 2, whose volume bar nobody moved, is heard at full volume from its first play (it used
  // to start at nothing), and is silent once its bar is clicked at its left end while it plays.
  click(mixer, "main", "sample1play");
  click(deck1, "playerwindow", "play");
  listen(1.0);
  capture("sample2from1");
  std::vector<float> untouched = listen(1.0);
  if (level(untouched) < 0.001) {
    click(mixer, "main", "sample2play");
    listen(0.5);
    untouched = listen(1.0);
  }
  click(mixer, "main", "sample2volume", 0.02);
  listen(0.5);
  const std::vector<float> lowered = listen(1.0);
  std::printf("slot 2 untouched: %.4f, at 0: %.4f\n", level(untouched), level(lowered));
  EXPECT_GT(level(untouched), 0.6 * level(deck)) << "a slot whose volume was never set is not heard";
  EXPECT_LT(level(lowered), 0.1 * level(deck)) << "the slot's volume bar does not silence it";
}

// Loading the other deck again and again while deck 1 plays: every load publishes a player and
// withdraws another while the mix runs. No period of the captured master falls silent (a mix that
// found the engine's tables locked used to give a silent buffer).
TEST_F(SoundOfTheSkin, LoadingTheOtherDeckNeverSilencesTheMaster) {
  const QString one = home.root() + QStringLiteral("/one.wav"), two = home.root() + QStringLiteral("/two.wav");
  ASSERT_TRUE(writeTrack(one, 170, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_TRUE(writeTrack(two, 30, [](int i) { return 0.2 * std::sin(2 * M_PI * 3000 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(start(one));
  click(QStringLiteral("Deck 1"), "playerwindow", "play");
  // The start's fade-in, then the master as it stands.
  const auto level = [](const std::vector<float>& s) { return toneLevel(s, 1000, kRate); };
  for (int i = 0; i < 60 && level(listen(0.5)) < 0.02; ++i) {
  }
  listen(0.5);
  const std::size_t from = capture->count();
  constexpr int kLoads = 12;
  for (int load = 1; load <= kLoads; ++load) ASSERT_NO_FATAL_FAILURE(handOver(load % 2 ? two : one));
  listen(2.0);  // the last load's own work
  const std::vector<float> master = capture->samples(kMaster, from);
  constexpr std::size_t kPeriod = 256;
  int silent = 0, periods = 0;
  for (std::size_t at = 0; at + kPeriod <= master.size(); at += kPeriod, ++periods) {
    float peak = 0.0f;
    for (std::size_t i = at; i < at + kPeriod; ++i) peak = std::max(peak, std::fabs(master[i]));
    if (peak < 0.01f) ++silent;
  }
  std::printf("[figure] master periods while deck 2 was loaded %d times: %d, silent %d\n", kLoads, periods, silent);
  ASSERT_GT(periods, 100);
  EXPECT_EQ(silent, 0);
}

// A second start naming a track that is not there, one that is no sound file, and one whose
// name is not valid UTF-8 (byte 0xE9: file names are bytes): each goes to a deck whose load is
// reported as failed, saying which failure it was, or loads. With "Show Error Messages" on, a
// failed load's question "Do you wish to continue?" answered No abandons that load only: the
// program goes on playing.
TEST_F(SoundOfTheSkin, ASecondStartsMissingOrNonUtf8TrackIsReportedOrLoads) {
  const QString one = home.root() + QStringLiteral("/one.wav");
  ASSERT_TRUE(writeTrack(one, 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  const QByteArray latin = QFile::encodeName(home.root()) + "/caf\xe9.wav";
  // Qt's removal of the home cannot name it either.
  struct RemoveAtEnd {
    const QByteArray& path;
    ~RemoveAtEnd() { std::remove(path.constData()); }
  } removeAtEnd{latin};
  {
    // Qt cannot name it: written through the C library.
    const QByteArray wav = [&] {
      QFile in(one);
      return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }();
    FILE* out = std::fopen(latin.constData(), "wb");
    ASSERT_TRUE(out);
    ASSERT_EQ(std::fwrite(wav.constData(), 1, static_cast<std::size_t>(wav.size()), out), static_cast<std::size_t>(wav.size()));
    std::fclose(out);
  }
  // An MP3 by its name whose bytes are no sound at all.
  const QString broken = home.root() + QStringLiteral("/broken.mp3");
  {
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    QByteArray noise(40000, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + i / 13) & 0xff);
    ASSERT_EQ(out.write(noise), noise.size());
  }
  ASSERT_NO_FATAL_FAILURE(prepare());
  // "Show Error Messages" on in the start's settings.
  ASSERT_NO_FATAL_FAILURE(setStartSetting(home.userFolder(), &settings.askOnError, "#TRUE#"));
  ASSERT_NO_FATAL_FAILURE(launch({one, QStringLiteral("-logall")}));
  click(QStringLiteral("Deck 1"), "playerwindow", "play");
  settled({1000});
  // The program's question boxes: windows bearing its name besides the main window.
  const auto questions = [&] {
    QProcess search;
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Turnova$")});
    search.waitForFinished(20000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size() - 1;
  };
  // A failed load's question answered No: the load is abandoned, the program goes on (playing
  // deck 1 when it played) and asks nothing more.
  const auto answerNo = [&](const QString& reported, bool deck1Plays) {
    ASSERT_TRUE(testing::waitFor([&] { return questions() == 1; }, 30000)) << home.logText().toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+n")}));
    EXPECT_TRUE(testing::waitFor([&] { return home.logText().contains(reported); }, 30000)) << home.logText().toStdString();
    const double heard = toneLevel(settled({1000}, kMaster, !deck1Plays), 1000, kRate);
    if (deck1Plays) {
      EXPECT_GT(heard, 0.02) << "deck 1 is no longer heard";
    }
    ASSERT_EQ(program.state(), QProcess::Running) << "No to the failed load's question ended the program";
    EXPECT_EQ(questions(), 0) << "No to the failed load's question asked more";
  };
  // Deck 1 plays: the broken file goes to deck 2.
  ASSERT_NO_FATAL_FAILURE(handOver(broken));
  ASSERT_NO_FATAL_FAILURE(
      answerNo(QStringLiteral("Error opening ") + broken + QStringLiteral(": not a sound file the program can play"), true));
  // Both decks paused: the next track goes to deck 1, the missing one first.
  click(QStringLiteral("Deck 1"), "playerwindow", "pause");
  const QString gone = home.root() + QStringLiteral("/gone.wav");
  ASSERT_NO_FATAL_FAILURE(handOver(gone));
  ASSERT_NO_FATAL_FAILURE(answerNo(QStringLiteral("Error opening ") + gone + QStringLiteral(": no such file"), false));
  ASSERT_NO_FATAL_FAILURE(handOverBytes(latin));
  // Its name reaches the program garbled: a load that fails saying so, or one that plays.
  if (testing::waitFor([&] { return questions() == 1; }, 5000)) {
    ASSERT_NO_FATAL_FAILURE(answerNo(QStringLiteral("Error opening ") + home.root() +
                                         QStringLiteral("/caf\uFFFD.wav: its name cannot be read"),
                                     false));
  } else {
    click(QStringLiteral("Deck 1"), "playerwindow", "play");
    EXPECT_GT(toneLevel(settled({1000}), 1000, kRate), 0.02) << "the track neither loaded nor was reported:\n"
                                                          << home.logText().toStdString();
  }
}

// Echo on deck 1 at 44.1, 48 and 96 kHz: a short burst every two seconds comes back every
// 100 ms (within 1 ms) in the capture, whatever the server's rate.
TEST_F(SoundOfTheSkin, TheEchoRepeatsEveryHundredMillisecondsAtEveryRate) {
  const auto atRate = [&](int rate) {
    SCOPED_TRACE(rate);
    const QString track = home.root() + QStringLiteral("/burst%1.wav").arg(rate);
    ASSERT_TRUE(testing::writeWavTrack(track, rate, 60, [rate](int i) {
      const int into = i % (2 * rate);
      return into < rate / 200 ? 0.5 * std::sin(2 * M_PI * 3000 * into / rate) : 0.0;
    }));
    ASSERT_NO_FATAL_FAILURE(prepare(rate, 2));
    ASSERT_NO_FATAL_FAILURE(launch({track, QStringLiteral("-logall")}));
    click(QStringLiteral("Deck 1"), "playerwindow", "play");
    bool heard = false;
    for (int i = 0; i < 20 && !heard; ++i) heard = !testing::burstStarts(listen(2.5), 3000, rate).empty();
    ASSERT_TRUE(heard) << "the deck is not heard";
    // The echo amount's knob turned up by a drag (the echo runs all along, at no amount).
    const QRect knob = testing::orvanePlace(QStringLiteral("fxwindow"), QStringLiteral("echoamount"));
    const QPoint at = windows().at(QStringLiteral("Sound FX 1")).rect.topLeft() + knob.center();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                         QString::number(at.y()), QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 6; ++step)
      ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                           QString::number(at.y() - 10 * step)}));
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    listen(2.0);
    const std::vector<float> s = listen(4.5);
    // From the loudest sample of the first two seconds (a burst, its echoes following it), the
    // lag between 80 and 120 ms at which the level best matches itself.
    std::size_t from = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(rate) * 21 / 10; ++i)
      if (std::fabs(s[i]) > std::fabs(s[from])) from = i;
    ASSERT_GT(std::fabs(s[from]), 0.05f) << "the bursts are not heard with the echo on";
    const std::size_t span = static_cast<std::size_t>(rate) * 6 / 10;
    ASSERT_LT(from + span + rate / 5, s.size());
    std::vector<double> envelope(span + static_cast<std::size_t>(rate / 5));
    for (std::size_t i = 0; i < envelope.size(); ++i) envelope[i] = std::fabs(s[from + i]);
    double best = -1;
    std::size_t lag = 0;
    for (std::size_t l = static_cast<std::size_t>(rate) * 8 / 100; l <= static_cast<std::size_t>(rate) * 12 / 100; ++l) {
      double c = 0;
      for (std::size_t i = 0; i < span; ++i) c += envelope[i] * envelope[i + l];
      if (c > best) best = c, lag = l;
    }
    const double ms = 1000.0 * static_cast<double>(lag) / rate;
    std::printf("[figure] echo at %d Hz repeats every %.2f ms\n", rate, ms);
    EXPECT_NEAR(ms, 100.0, 1.0);
  };
  for (const int rate : {44100, 48000, 96000}) {
    atRate(rate);
    program.kill();
    program.waitForFinished(10000);
  }
}

// The sampler window opened from the skin (clear of the deck windows), slot 1 given deck 1's
// four-beat loop through the window's "Get Loop..." menu and heard at its stored volume, then the exit button: the program
// ends with status 0, ten starts in a row (the window used to be destroyed after the
// application object, and the exit crashed).
TEST_F(SoundOfTheSkin, TheSamplerWindowsLoopIsHeardAndTheExitIsCleanTenTimes) {
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(writeTrack(track, 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(prepare(kRate, 2));
  const QString deck1 = QStringLiteral("Deck 1"), mixer = QStringLiteral("Turnova"), sampler = QStringLiteral("Sampler");
  const QString menu = QStringLiteral("SystemMenu"), question = QStringLiteral("Are you sure?");
  // Row 1's buttons in the sampler window, in pixels (the window places them in twips / 15).
  const QPoint getLoop((4920 + 6015) / 30, (480 + 735) / 30), play((2280 + 3135) / 30, (120 + 375) / 30),
      stop((3240 + 4095) / 30, (120 + 375) / 30);
  const auto clickAt = [&](const QString& title, QPoint at) {
    const auto all = windows();
    const auto w = all.find(title);
    ASSERT_NE(w, all.end()) << title.toStdString() << " is not on the screen";
    const QPoint p = w->second.rect.topLeft() + at;
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
                         QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")}));
  };
  const auto level = [](const std::vector<float>& s) { return toneLevel(s, 1000, kRate); };
  for (int run = 1; run <= 10; ++run) {
    SCOPED_TRACE(run);
    ASSERT_NO_FATAL_FAILURE(launch({track, QStringLiteral("-logall")}));
    // Slot 1's volume as the mixer's slider gives it.
    click(mixer, "main", "sample1volume", 0.9);
    click(deck1, "playerwindow", "play");
    const double deck = level(settled({1000}));
    // Past four beats of any tempo the tone may be given, so that the loop lies inside the track:
    // five seconds of the deck heard, the time its level took to settle counted in. A period the
    // program missed is silent and does not count, as the deck did not move on in it (the count
    // of tries only guards against a hang).
    const auto heardFrames = [&] {
      constexpr std::size_t kPeriod = 256;
      const std::vector<float> all = capture->samples(kMaster, 0);
      std::size_t frames = 0;
      for (std::size_t at = 0; at + kPeriod <= all.size(); at += kPeriod) {
        float peak = 0.0f;
        for (std::size_t i = at; i < at + kPeriod; ++i) peak = std::max(peak, std::fabs(all[i]));
        if (peak > 0.01f) frames += kPeriod;
      }
      return frames;
    };
    for (int i = 0; i < 200 && heardFrames() < static_cast<std::size_t>(5 * kRate); ++i)
      ASSERT_TRUE(capture->waitFrames(kRate / 20));
    click(deck1, "playerwindow", "loop4");
    click(mixer, "main", "showsampler");
    ASSERT_TRUE(testing::waitFor([&] { return shown(sampler); }, 30000)) << "the sampler window did not open";
    if (run == 1) {
      // It opens where it covers no deck control: clear of both decks and their effect windows
      // (its place settles once the window is mapped).
      const auto overDeck = [&] {
        const auto all = windows();
        const QRect place = all.at(sampler).rect;
        QString over;
        for (const char* title : {"Deck 1", "Deck 2", "Sound FX 1", "Sound FX 2"})
          if (const auto w = all.find(QString::fromLatin1(title)); w != all.end() && w->second.rect.intersects(place))
            over += QString::fromLatin1(title) + u' ';
        return over;
      };
      testing::waitFor([&] { return overDeck().isEmpty(); }, 10000);
      const QRect at = windows().at(sampler).rect;
      EXPECT_EQ(overDeck().toStdString(), "") << "the sampler window at " << at.x() << "," << at.y() << " "
                                              << at.width() << "x" << at.height() << " lies over these";
    }
    ASSERT_NO_FATAL_FAILURE(clickAt(sampler, getLoop));
    ASSERT_TRUE(testing::waitFor([&] { return shown(menu); }, 30000)) << "the Get Loop menu did not open";
    // The menu opens with no item chosen: Down takes its first, "Get Loop From Deck 1".
    ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows().at(menu).id}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}));
    ASSERT_TRUE(testing::waitFor([&] { return !shown(menu); }, 30000));
    // The sampler window may lie over deck 1's buttons: the deck pauses by its key.
    ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("a")}));
    // The slot plays on from the capture; if not, its Play button starts it.
    std::vector<float> slot = settled({1000}, kMaster, true);
    if (level(slot) < 0.001) {
      ASSERT_NO_FATAL_FAILURE(clickAt(sampler, play));
      slot = settled({1000});
    }
    // What is heard is the slot: its Stop button silences the master.
    ASSERT_NO_FATAL_FAILURE(clickAt(sampler, stop));
    const std::vector<float> stopped = settled({1000}, kMaster, true);
    std::printf("run %d: deck %.4f, slot %.4f, stopped %.4f\n", run, deck, level(slot), level(stopped));
    ASSERT_GT(deck, 0.02);
    EXPECT_GT(level(slot), 0.3 * deck) << "the slot is not heard at its volume";
    EXPECT_LT(level(stopped), 0.01 * deck) << "the deck did not pause, or the slot did not stop";
    click(mixer, "main", "exit");
    const auto places = [&] {
      std::string all;
      for (const auto& [title, w] : windows())
        if (w.viewable)
          all += title.toStdString() + " " + std::to_string(w.rect.x()) + "," + std::to_string(w.rect.y()) + " " +
                 std::to_string(w.rect.width()) + "x" + std::to_string(w.rect.height()) + "; ";
      return all;
    };
    // Nothing is heard any more, so the program may end without asking. QProcess learns of the
    // end only while it is asked to wait: a state read alone would say Running for ever.
    bool ended = false;
    ASSERT_TRUE(testing::waitFor([&] { return shown(question) || (ended = program.waitForFinished(0)); }, 30000))
        << "the exit button was not answered; shown: " << places() << "\n"
        << home.logText().right(3000).toStdString() << testing::threadStacks(program).toStdString();
    if (!ended) {
      ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows().at(question).id}));
      ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
      ASSERT_TRUE(program.waitForFinished(60000));
    }
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAll().toStdString();
    ASSERT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  }
}

// A sound server that stops answering (a hung driver, a frozen server) holds neither the frames
// nor the exit: the output's teardown is waited for a bounded time, then the program goes on
// without it, and its settings are written as at any exit.
TEST_F(SoundOfTheSkin, AServerThatStopsAnsweringDoesNotHoldTheExit) {
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(writeTrack(track, 30, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(start(track));
  ASSERT_TRUE(closeCapture());
  const QString settingsPath = home.userFolder() + QStringLiteral("/dj.ini");
  const QFileInfo settingsBefore(settingsPath);
  ASSERT_TRUE(settingsBefore.exists());
  // The server resumes at the end whatever happened, so that it can be ended.
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{server->pid()};
  ASSERT_EQ(kill(server->pid(), SIGSTOP), 0);
  // Asked to quit at once: the program's own frames see the stalled output too, and may restart
  // it first (a restart that finds no server answering), which is waited for just the same.
  ASSERT_EQ(kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
  QElapsedTimer ending;
  ending.start();
  const bool ended = program.waitForFinished(120000);
  std::printf("the program ended %lld ms after the quit signal\n", static_cast<long long>(ending.elapsed()));
  ASSERT_TRUE(ended) << "the program waits for a server that does not answer\n"
                     << home.logText().right(3000).toStdString() << testing::threadStacks(program).toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << pendingOutput().toStdString();
  EXPECT_TRUE(home.logText().contains(QStringLiteral("Signal 15 received"))) << home.logText().right(3000).toStdString();
  const QFileInfo settingsAfter(settingsPath);
  EXPECT_TRUE(settingsAfter.exists());
  EXPECT_GE(settingsAfter.size(), settingsBefore.size()) << "the settings were not written whole";
}

// The mixer's two master meters light while a deck plays loud, as the deck's own meter does,
// and go dark again when it pauses (they used to stay dark with the output near full scale).
TEST_F(SoundOfTheSkin, TheMasterMetersShowWhatTheMasterPlays) {
  TNV_REQUIRE_TOOLS("import");
  const QString track = home.root() + QStringLiteral("/loud.wav");
  ASSERT_TRUE(writeTrack(track, 90, [](int i) { return 0.9 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(start(track));
  const QString deck1 = QStringLiteral("Deck 1"), mixer = QStringLiteral("Turnova");
  const auto meters = [&] {
    return std::vector<QImage>{onScreen(deck1, "playerwindow", "level"), onScreen(mixer, "main", "masterleft"),
                               onScreen(mixer, "main", "masterright")};
  };
  const std::vector<QImage> idle = meters();
  for (const QImage& m : idle) ASSERT_FALSE(m.isNull()) << "no screenshot of a meter";
  click(deck1, "playerwindow", "play");
  const std::vector<float> heard = settled({1000});
  // The deck's meter lights first; then each of the three is read.
  std::vector<QImage> playing;
  ASSERT_TRUE(testing::waitFor(
      [&] {
        playing = meters();
        return differingPixels(idle[0], playing[0]) > 100;
      },
      30000))
      << "the deck's meter did not light";
  for (int i = 0; i < 20 && (differingPixels(idle[1], playing[1]) <= 100 || differingPixels(idle[2], playing[2]) <= 100);
       ++i)
    playing = meters();
  click(deck1, "playerwindow", "pause");
  settled({1000}, kMaster, true);
  std::vector<QImage> paused;
  for (int i = 0; i < 20; ++i) {
    paused = meters();
    if (differingPixels(idle[1], paused[1]) <= 100 && differingPixels(idle[2], paused[2]) <= 100) break;
  }
  std::printf("[figure] master peak %.3f; lit pixels playing: deck %d, master %d and %d; paused: %d and %d\n",
              *std::max_element(heard.begin(), heard.end()), differingPixels(idle[0], playing[0]),
              differingPixels(idle[1], playing[1]), differingPixels(idle[2], playing[2]),
              differingPixels(idle[1], paused[1]), differingPixels(idle[2], paused[2]));
  EXPECT_GT(differingPixels(idle[1], playing[1]), 100) << "the left master meter does not light";
  EXPECT_GT(differingPixels(idle[2], playing[2]), 100) << "the right master meter does not light";
  EXPECT_LE(differingPixels(idle[1], paused[1]), 100) << "the left master meter stays lit";
  EXPECT_LE(differingPixels(idle[2], paused[2]), 100) << "the right master meter stays lit";
}

// The samples of a WAV file's first channel (16-bit or 32-bit float), as the file's header
// counts them; empty when the file is not one of those.
std::vector<float> wavFirstChannel(const QByteArray& wav, int& rate) {
  const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
  const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
  if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return {};
  int format = 0, channels = 0, bits = 0;
  for (qsizetype at = 12; at + 8 <= wav.size();) {
    const QByteArray id = wav.mid(at, 4);
    const qsizetype size = u32(at + 4), body = at + 8;
    if (id == "fmt ") {
      format = u16(body), channels = u16(body + 2), rate = static_cast<int>(u32(body + 4)), bits = u16(body + 14);
    } else if (id == "data" && channels > 0 && body + size <= wav.size()) {
      std::vector<float> out;
      const qsizetype frame = channels * bits / 8;
      for (qsizetype f = body; f + frame <= body + size; f += frame) {
        if (format == 1 && bits == 16) out.push_back(static_cast<qint16>(u16(f)) / 32768.0f);
        else if (format == 3 && bits == 32) out.push_back(std::bit_cast<float>(u32(f)));
        else return {};
      }
      return out;
    }
    at = body + size + (size & 1);
  }
  return {};
}

// The record button while deck 1 plays, deck 2 taking over during the recording: the recording
// it asks a name for holds, sample for sample (within one step of 16 bits), the stretch of the
// master the capture heard while it ran; its cue sheet lists both tracks in the order they were
// heard; the button's lamp is lit while it records and dark again once it stopped.
TEST_F(SoundOfTheSkin, TheRecordButtonRecordsWhatTheMasterPlays) {
  const QString one = home.root() + QStringLiteral("/one.wav"), two = home.root() + QStringLiteral("/two.wav");
  ASSERT_TRUE(writeTrack(one, 90, [](int i) {
    const double t = static_cast<double>(i) / kRate;
    return 0.2 * std::sin(2 * M_PI * (300 * t + 10 * t * t));
  }));
  ASSERT_TRUE(writeTrack(two, 90, testing::beatTrack(kRate, 126, 3000, 440)));
  ASSERT_NO_FATAL_FAILURE(start(one));
  const QString mixer = QStringLiteral("Turnova"), dialog = QStringLiteral("Save Recording");
  click(QStringLiteral("Deck 1"), "playerwindow", "play");
  ASSERT_NO_FATAL_FAILURE(handOver(two));
  // The mixer's recorded-size text as the screen shows it (ImageMagick's import of the root
  // window), and how many of its pixels differ from its background (its first pixel) or from
  // another picture of it.
  const QRect sizePlace = testing::orvanePlace(QStringLiteral("main"), QStringLiteral("recordsize"));
  ASSERT_FALSE(sizePlace.isEmpty());
  const auto sizeText = [&] {
    const QString shot = home.root() + QStringLiteral("/shot.png");
    QProcess importer;
    importer.setProcessEnvironment(env);
    importer.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    QImage image;
    EXPECT_TRUE(importer.waitForFinished(30000) && image.load(shot)) << "import gave no screenshot";
    return image.convertToFormat(QImage::Format_RGB32).copy(sizePlace.translated(windows().at(mixer).rect.topLeft()));
  };
  const auto differing = [](const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height() && y < b.height(); ++y)
      for (int x = 0; x < a.width() && x < b.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  };
  const auto drawn = [&](const QImage& a) {
    QImage plain(a.size(), QImage::Format_RGB32);
    plain.fill(a.isNull() ? 0u : a.pixel(0, 0));
    return differing(a, plain);
  };
  // The record lamp's red pixels as the screen shows them.
  const auto lampRed = [&] {
    const QImage lamp = onScreen(mixer, "main", "record");
    int n = 0;
    for (int y = 0; y < lamp.height(); ++y)
      for (int x = 0; x < lamp.width(); ++x) n += qRed(lamp.pixel(x, y)) - qGreen(lamp.pixel(x, y)) > 100;
    return lamp.isNull() ? -1 : n;
  };
  const QImage idle = sizeText();
  EXPECT_EQ(lampRed(), 0) << "the record lamp is lit before recording";
  click(mixer, "main", "record");
  ASSERT_TRUE(testing::waitFor([&] { return shown(dialog); }, 30000)) << "the record button asked for no file";
  const QString file = home.root() + QStringLiteral("/mix.wav");
  ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows().at(dialog).id}));
  ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), file}));
  ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
  ASSERT_TRUE(testing::waitFor([&] { return QFileInfo(file).size() > 4 * kRate; }, 30000)) << "nothing is recorded";
  EXPECT_TRUE(testing::waitFor([&] { return lampRed() > 200; }, 30000)) << "the record lamp is not lit while recording";
  // Deck 2 joins in at deck 1's level: both are heard alike, and both go into the sheet.
  const QString cueSheet = home.root() + QStringLiteral("/mix.cue");
  const auto cueTracks = [&] {
    QFile f(cueSheet);
    return f.open(QIODevice::ReadOnly) ? static_cast<int>(f.readAll().count("  TRACK ")) : 0;
  };
  ASSERT_TRUE(testing::waitFor([&] { return cueTracks() == 1; }, 30000)) << "deck 1's track is not in the cue sheet";
  click(QStringLiteral("Deck 2"), "playerwindow", "play");
  settled({440});
  EXPECT_TRUE(testing::waitFor([&] { return cueTracks() == 2; }, 30000)) << "deck 2's track is not in the cue sheet";
  // While it records, the size text is drawn and changes as the file grows (a second of 48 kHz
  // stereo adds 0.18 MB).
  std::vector<QImage> sizes{sizeText()};
  for (int i = 0; i < 2; ++i) {
    listen(1.5);
    sizes.push_back(sizeText());
  }
  std::printf("[figure] size text pixels drawn: idle %d, recording %d, %d, %d; changed %d, %d\n", drawn(idle),
              drawn(sizes[0]), drawn(sizes[1]), drawn(sizes[2]), differing(sizes[0], sizes[1]),
              differing(sizes[1], sizes[2]));
  EXPECT_EQ(drawn(idle), 0) << "a size is shown before anything is recorded";
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_GT(drawn(sizes[i]), 20) << "no recorded size is shown";
    if (i > 0) {
      EXPECT_GT(differing(sizes[i - 1], sizes[i]), 0) << "the recorded size does not grow";
    }
  }
  click(mixer, "main", "record");
  // Stopped: the file no longer grows, and the lamp goes dark.
  qint64 size = -1;
  ASSERT_TRUE(testing::waitFor(
      [&] {
        const qint64 now = QFileInfo(file).size(), before = std::exchange(size, now);
        return now == before;
      },
      30000));
  // The pointer still rests on the button, as the DJ's hand left it.
  int red = -1;
  EXPECT_TRUE(testing::waitFor([&] { return (red = lampRed()) == 0; }, 30000))
      << "the record lamp stays lit after the recording stopped: " << red << " red pixels";
  {
    QFile f(cueSheet);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(f.readAll());
    std::printf("[figure] cue sheet:\n%s\n", qPrintable(sheet));
    const auto one = sheet.indexOf(QStringLiteral("TITLE \"one")), second = sheet.indexOf(QStringLiteral("TITLE \"two"));
    EXPECT_TRUE(one > 0 && second > one) << "the cue sheet does not list one, then two";
  }
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  int fileRate = 0;
  const std::vector<float> recorded = wavFirstChannel(f.readAll(), fileRate);
  ASSERT_EQ(fileRate, kRate);
  ASSERT_GT(recorded.size(), static_cast<std::size_t>(3 * kRate)) << "the recording is too short or not read";
  const std::vector<float> heard = capture->samples(kMaster, 0);
  // Where a stretch from inside the recording lies in the capture.
  const std::size_t probe = kRate / 2, window = kRate / 20;
  std::size_t at = 0;
  double best = 1e30;
  for (std::size_t o = 0; o + window < heard.size(); ++o) {
    double d = 0;
    for (std::size_t i = 0; i < window && d < best; i += 4) d += std::fabs(heard[o + i] - recorded[probe + i]);
    if (d < best) best = d, at = o;
  }
  ASSERT_GE(at, probe);
  const std::size_t start = at - probe;
  ASSERT_LE(start + recorded.size(), heard.size());
  float worst = 0;
  for (std::size_t i = 0; i < recorded.size(); ++i) worst = std::max(worst, std::fabs(recorded[i] - heard[start + i]));
  std::printf("[figure] recording of %zu frames found in the capture; largest difference %.1f steps of 16 bits\n",
              recorded.size(), worst * 32768);
  EXPECT_LE(worst * 32768, 1.0) << "the recording differs from the master";
}

// A recording onto a disk that fills up (a file-size limit on the program stands in for it, so
// that no mount is needed: its writes then fail with EFBIG as they would with ENOSPC): once the
// file can grow no more, the recording stops, REC goes dark, a notice line and the log name the
// file and the reason, and the file plays up to where it stopped, its header telling how much
// it holds, while the master goes on playing the deck.
TEST_F(SoundOfTheSkin, ARecordingOntoAFullDiskStopsWithItsFileWholeAndSaysSo) {
  const QString one = home.root() + QStringLiteral("/one.wav");
  ASSERT_TRUE(writeTrack(one, 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  constexpr rlim_t kRoom = 3 << 20;  // about 16 s of 48 kHz stereo
  childSetup = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit room{kRoom, kRoom};
    setrlimit(RLIMIT_FSIZE, &room);
  };
  ASSERT_NO_FATAL_FAILURE(start(one));
  const QString mixer = QStringLiteral("Turnova"), dialog = QStringLiteral("Save Recording");
  click(QStringLiteral("Deck 1"), "playerwindow", "play");
  const auto lampRed = [&] {
    const QImage lamp = onScreen(mixer, "main", "record");
    int n = 0;
    for (int y = 0; y < lamp.height(); ++y)
      for (int x = 0; x < lamp.width(); ++x) n += qRed(lamp.pixel(x, y)) - qGreen(lamp.pixel(x, y)) > 100;
    return lamp.isNull() ? -1 : n;
  };
  click(mixer, "main", "record");
  ASSERT_TRUE(testing::waitFor([&] { return shown(dialog); }, 30000)) << "the record button asked for no file";
  const QString file = home.root() + QStringLiteral("/full.wav");
  ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows().at(dialog).id}));
  ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), file}));
  ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
  ASSERT_TRUE(testing::waitFor([&] { return QFileInfo(file).size() > 4 * kRate; }, 30000)) << "nothing is recorded";
  EXPECT_TRUE(testing::waitFor([&] { return lampRed() > 200; }, 30000)) << "the record lamp is not lit while recording";
  const QString line = QStringLiteral("Recording stopped: ") + file + QStringLiteral(": ") +
                       QString::fromLocal8Bit(std::strerror(EFBIG));
  ASSERT_TRUE(testing::waitFor([&] { return home.logText().contains(line); }, 60000))
      << "the log does not say the recording stopped; the file holds " << QFileInfo(file).size() << " bytes\n"
      << home.logText().right(2000).toStdString();
  EXPECT_TRUE(testing::waitFor([&] { return shown(line); }, 30000)) << "no notice line says the recording stopped";
  int red = -1;
  EXPECT_TRUE(testing::waitFor([&] { return (red = lampRed()) == 0; }, 30000))
      << "the record lamp stays lit after the recording stopped: " << red << " red pixels";
  // The master still plays the deck.
  const std::vector<float> after = listen(1.0);
  std::printf("[figure] master after the stop: 1 kHz at %.4f\n", testing::toneLevel(after, 1000, kRate));
  EXPECT_GT(testing::toneLevel(after, 1000, kRate), 0.05) << "the deck is no longer heard";
  // The file as the disk keeps it: its header's sizes are what it holds, and it is the tone.
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_GT(bytes.size(), 44);
  const auto le32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
  std::printf("[figure] file %lld bytes, data size %u, RIFF size %u\n", static_cast<long long>(bytes.size()), le32(40),
              le32(4));
  EXPECT_EQ(le32(40), static_cast<quint32>(bytes.size() - 44)) << "the data size is not what the file holds";
  EXPECT_EQ(le32(4), static_cast<quint32>(bytes.size() - 8));
  EXPECT_GT(bytes.size(), static_cast<qsizetype>(kRoom) - 64 * 1024) << "the recording stopped before the disk was full";
  int fileRate = 0;
  const std::vector<float> recorded = wavFirstChannel(bytes, fileRate);
  ASSERT_EQ(fileRate, kRate);
  const std::vector<float> lastSecond(recorded.end() - std::min<std::size_t>(recorded.size(), kRate), recorded.end());
  EXPECT_GT(testing::toneLevel(lastSecond, 1000, kRate), 0.05) << "the file's last second is not the deck's tone";
}

}  // namespace
}  // namespace turnova
