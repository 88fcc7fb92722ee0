// The default skin's deck controls played with the mouse and the keyboard preset on the program
// itself, its output on a private JACK dummy server captured by a client of the test: sync and
// beat sync by the beat bursts of two decks, the four-beat loop by the period the capture
// repeats with, a hot cue by the samples heard after it, key lock by a steady tone under a
// faster beat, the bend buttons by the beats' phase at every pitch, seeks on the overview by a
// sweep's frequency, the headphone cue by the headphone pair, and the load-next keys by the
// tones of the tracks they load. A damaged track plays without the decoder's complaints on the
// console, and a CD track whose drive is a folder or a FIFO leaves the playing deck playing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/playlist_screen_test_support.h"
#include "shell/program_jack_test_support.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_files.h"
#include "tests/support/judged_pace.h"
#include "tests/support/private_session_bus.h"

namespace turnova {
namespace {

using testing::burstStarts;
using testing::medianSpacing;
using testing::toneLevel;

constexpr int kRate = 48000;
const QString kDeck1 = QStringLiteral("Deck 1"), kDeck2 = QStringLiteral("Deck 2");

class DecksOfTheSkin : public testing::ProgramOnJackTest {
 protected:
  QString track(const char* name, double seconds, const std::function<double(int)>& sample) {
    const QString path = home.root() + u'/' + QString::fromLatin1(name);
    EXPECT_TRUE(testing::writeWavTrack(path, kRate, seconds, sample));
    return path;
  }
  // Deck 1 playing its track and deck 2 given its own by a second start.
  void twoDecks(const QString& one, const QString& two, int ports = 2) {
    ASSERT_NO_FATAL_FAILURE(start(one, kRate, ports));
    click(kDeck1, "playerwindow", "play");
    ASSERT_NO_FATAL_FAILURE(handOver(two));
  }
  // Waits (bounded) until the bursts of deck 2 follow those of deck 1 with the same spacing
  // within `tolerance` samples; gives the last three seconds measured.
  std::vector<float> untilSameTempo(double tolerance, double masterHz = 1000) {
    std::vector<float> s;
    for (int i = 0; i < 20; ++i) {
      s = listen(3.0);
      const double a = medianSpacing(burstStarts(s, masterHz, kRate)), b = medianSpacing(burstStarts(s, 3000, kRate));
      if (a > 0 && std::fabs(a - b) <= tolerance) break;
    }
    return s;
  }
};

// What deck 1 plays reaches the desktop's media controls: the program's MPRIS 2 player on a
// session bus of the check's own, read with gdbus, shows the track's title and artist, and
// Playing while the deck plays, Paused once its pause button is pressed.
TEST_F(DecksOfTheSkin, TheDesktopsPlayerViewShowsDeckOnesTrackAndWhetherItPlays) {
  if (const QString tool = testing::missingTool({"dbus-daemon", "dbus-monitor", "gdbus", "sox"}); !tool.isEmpty()) {
    if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
    GTEST_SKIP() << tool.toStdString() << " is not installed";
  }
  ASSERT_NO_FATAL_FAILURE(prepare(kRate));
  tnv::testing::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "the private session bus did not start";
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  const QString song = home.root() + QStringLiteral("/song.flac");
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"),
                               {"-n", "--comment", "TITLE=Night Drive", "--add-comment", "ARTIST=Orvane Test", "-r",
                                "48000", "-c", "2", song, "synth", "60", "sine", "440"}));
  ASSERT_NO_FATAL_FAILURE(launch({song, QStringLiteral("-logall")}));
  QString said;
  const auto playerSays = [&](const char* property, const QString& text) {
    return testing::waitFor(
        [&] { return (said = bus.playerProperty(QStringLiteral("turnova"), QString::fromLatin1(property))).contains(text); },
        30000);
  };
  click(kDeck1, "playerwindow", "play");
  EXPECT_TRUE(playerSays("PlaybackStatus", QStringLiteral("'Playing'")))
      << "the player answered: " << said.toStdString() << "\n" << home.logText().right(3000).toStdString();
  EXPECT_TRUE(playerSays("Metadata", QStringLiteral("'xesam:title': <'Night Drive'>"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("'xesam:artist': <['Orvane Test']>"))) << said.toStdString();
  click(kDeck1, "playerwindow", "pause");
  EXPECT_TRUE(playerSays("PlaybackStatus", QStringLiteral("'Paused'"))) << said.toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
}

// An MP3 with a broken stretch every thousand bytes, which only the FFmpeg fallback takes: deck 1
// plays it and the console shows none of the decoder's "Header missing" lines (42 a load).
TEST_F(DecksOfTheSkin, ADamagedTrackPlaysWithoutTheDecodersComplaintsOnTheConsole) {
  const QString mp3 = home.root() + QStringLiteral("/damaged.mp3"), path = home.root() + QStringLiteral("/damaged.m4a");
  ASSERT_TRUE(testing::runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                          "sine=frequency=440:duration=20", "-c:a", "libmp3lame", mp3}));
  QFile in(mp3);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  QByteArray bytes = in.readAll();
  for (qsizetype at = 2000; at + 64 < bytes.size(); at += 1000) bytes.replace(at, 64, QByteArray(64, '\xAB'));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
  out.close();
  ASSERT_NO_FATAL_FAILURE(start(path, kRate));
  click(kDeck1, "playerwindow", "play");
  const std::vector<float> heard = settled({440});
  // Judged by tenths of the second, by their median: the tone's phase steps wherever the decoder
  // skipped a broken stretch or the deck waited for it, and over a whole second shifted parts
  // can cancel where each is plainly heard.
  std::vector<double> tenths;
  QString levels;
  for (std::size_t at = 0; at + kRate / 10 <= heard.size(); at += kRate / 10) {
    tenths.push_back(toneLevel(heard.data() + at, kRate / 10, 440, kRate));
    levels += QString::number(tenths.back(), 'f', 4) + u' ';
  }
  ASSERT_FALSE(tenths.empty());
  std::vector<double> sorted = tenths;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_GT(sorted[sorted.size() / 2], 0.01) << "the damaged track is not heard; by tenths: " << levels.toStdString();
  // QProcess takes in the program's output only while it is waited on: what is in the pipe now.
  QByteArray output;
  for (int i = 0; i < 50 && program.waitForReadyRead(300); ++i) output += program.readAll();
  output += program.readAll();
  const QString console = QString::fromUtf8(output);
  EXPECT_EQ(console.count(QStringLiteral("Header missing")), 0) << console.right(2000).toStdString();
}

// A CD track of a folder, and one of a FIFO, handed over while deck 1 plays (a list or a drag
// gives such names): it fails to open with a line in the log, and deck 1 plays on. libcdio's own
// error handler ended the program at the folder. One start a track: the failed load keeps deck
// 2's name, and a second track would go to the list only.
TEST_F(DecksOfTheSkin, ACdTrackOfAFolderOrAFifoFailsToOpenAndTheMasterPlaysOn) {
  const QString folder = home.root() + QStringLiteral("/not a drive"), fifo = home.root() + QStringLiteral("/fifo");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString tone = track("tone.wav", 120, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); });
  for (const QString& drive : {folder, fifo}) {
    SCOPED_TRACE(drive.toStdString());
    ASSERT_NO_FATAL_FAILURE(start(tone, kRate));
    click(kDeck1, "playerwindow", "play");
    ASSERT_GT(toneLevel(settled({1000}), 1000, kRate), 0.02) << "deck 1 is not heard";
    const QString cdTrack = drive + QStringLiteral("/Track01.cda");
    ASSERT_NO_FATAL_FAILURE(handOver(cdTrack));
    ASSERT_TRUE(testing::waitFor([&] {
      return program.waitForFinished(0) || home.logText().contains(QStringLiteral("Error opening ") + cdTrack);
    }, 60000)) << home.logText().right(3000).toStdString();
    ASSERT_EQ(program.state(), QProcess::Running) << pendingOutput().right(3000).toStdString();
    EXPECT_GT(toneLevel(settled({1000}), 1000, kRate), 0.02) << "deck 1 stopped";
    program.kill();
    program.waitForFinished(10000);
  }
}

// Deck 1 at 120 BPM, deck 2 at 126: sync on deck 2 brings its bursts to deck 1's spacing.
TEST_F(DecksOfTheSkin, SyncGivesDeckTwoTheTempoOfDeckOne) {
  const QString one = track("one.wav", 90, testing::beatTrack(kRate, 120, 1000));
  const QString two = track("two.wav", 90, testing::beatTrack(kRate, 126, 3000));
  ASSERT_NO_FATAL_FAILURE(twoDecks(one, two));
  click(kDeck2, "playerwindow", "play");
  const std::vector<float> before = listen(3.0);
  const double own = medianSpacing(burstStarts(before, 3000, kRate));
  click(kDeck2, "playerwindow", "sync");
  const std::vector<float> after = untilSameTempo(24);
  const double master = medianSpacing(burstStarts(after, 1000, kRate)), follower = medianSpacing(burstStarts(after, 3000, kRate));
  std::printf("beat spacing: deck 1 %.1f, deck 2 %.1f before sync and %.1f after\n", master, own, follower);
  EXPECT_NEAR(own, kRate * 60 / 126.0, 24) << "deck 2 does not play at its own tempo before sync";
  EXPECT_NEAR(master, kRate / 2.0, 24);
  EXPECT_NEAR(follower, master, 24) << "sync did not give deck 2 deck 1's tempo";
}

// A track without a kick: 20 ms bursts of 3 kHz on every beat of 126 BPM over steady tones of
// 70 Hz, 1 kHz and 12 kHz, at 44.1 kHz. The engine's detector hears every third beat of it (the
// 70 Hz tone turns a third of a cycle a beat) and is sure of 84 BPM; the deck takes the tempo of
// the energy peaks instead. Synced to a 120 BPM kick track (its bursts at 5 kHz) its beats come
// 24000 samples apart (they came 32000 apart: the deck followed at half tempo). Quitting must not
// write a tempo the program was not sure of into the file's tag (it wrote 96, then 84.03).
TEST_F(DecksOfTheSkin, ATrackWithoutAKickFollowsTheMastersPaceAndLeavesNoGuessedTempoInItsTag) {
  const QString one = track("kick.wav", 90, testing::beatTrack(kRate, 120, 5000));
  const QString two = home.root() + QStringLiteral("/tones.wav");
  ASSERT_TRUE(testing::writeWavTrack(two, 44100, 60, [](int i) {
    const double t = i / 44100.0, into = std::fmod(t, 60.0 / 126);
    const double tones = (std::sin(2 * M_PI * 70 * t) + std::sin(2 * M_PI * 1000 * t) + std::sin(2 * M_PI * 12000 * t)) / 15;
    return tones + (into < 0.02 ? 0.05 * std::sin(2 * M_PI * 3000 * into) : 0.0);
  }));
  ASSERT_NO_FATAL_FAILURE(twoDecks(one, two));
  const auto settled = [&] { return home.logText().count(QStringLiteral("Deck 2: the tempo is settled at")); };
  ASSERT_TRUE(testing::waitFor([&] { return settled() > 0; }, 90000)) << home.logText().toStdString();
  click(kDeck2, "playerwindow", "play");
  click(kDeck2, "playerwindow", "sync");
  // Deck 2's bursts move with its speed, which its 1 kHz tone gives. Their envelope is averaged
  // over 5 ms: over 1 ms it also rose at the start of each of deck 1's far louder 5 kHz bursts.
  double master = 0, follower = 0;
  for (int i = 0; i < 20; ++i) {
    const std::vector<float> s = listen(3.0);
    const double speed = testing::strongestFrequency(s, 500, 1500, kRate) / 1000;
    master = medianSpacing(burstStarts(s, 5000, kRate));
    follower = medianSpacing(burstStarts(s, 3000 * speed, kRate, 5));
    if (master > 0 && std::fabs(master - follower) <= 24) break;
  }
  std::printf("[figure] beat spacing after sync: kick track %.1f, track without a kick %.1f samples\n", master, follower);
  EXPECT_NEAR(master, kRate / 2.0, 24);
  EXPECT_NEAR(follower, kRate / 2.0, 24) << "the track without a kick does not keep the master's pace\n"
                                         << home.logText().toStdString();

  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  const std::shared_ptr<CID3v2Tag> tag = getTagFromFile(two);
  ASSERT_TRUE(tag);
  std::printf("[figure] after exit: TBPM \"%s\", TIT2 \"%s\", TLEN \"%s\"\n", tag->getFrameID3v2("TBPM").c_str(),
              tag->getFrameID3v2("TIT2").c_str(), tag->getFrameID3v2("TLEN").c_str());
  EXPECT_EQ(tag->getFrameID3v2("TBPM"), "") << "a tempo the program was not sure of went into the file";
}

// Beat sync on deck 2 after deck 2 started a quarter, a half and three quarters of a beat after
// deck 1 (two keys of the keyboard preset typed that far apart), both tracks alike from their
// first beat on: afterwards the bursts of the two decks start within 5 ms of each other. (The
// grid's beat at a position used to be the analysed mark it was stepped from, anywhere in the
// track: the seek could fall before the track's start and be dropped.)
TEST_F(DecksOfTheSkin, BeatSyncLinesTheBeatsUp) {
  const double beat = kRate / 2.0;
  ASSERT_NO_FATAL_FAILURE(prepare(kRate, 2));
  const QString one = track("one.wav", 90, testing::beatTrack(kRate, 120, 1000, 200));
  const QString two = track("two.wav", 90, testing::beatTrack(kRate, 120, 3000, 300));
  for (const double part : {0.25, 0.5, 0.75}) {
    SCOPED_TRACE(part);
    // Beat sync works on the beats the analysis of the whole track found.
    const auto analysed = [&](int deck) {
      return home.logText().count(QStringLiteral("Deck %1: the whole track is analysed").arg(deck));
    };
    const auto before = std::make_pair(analysed(1), analysed(2));
    ASSERT_NO_FATAL_FAILURE(launch({one, QStringLiteral("-logall")}));
    click(kDeck1, "playerwindow", "play");
    ASSERT_NO_FATAL_FAILURE(handOver(two));
    ASSERT_TRUE(testing::waitFor([&] { return analysed(1) > before.first && analysed(2) > before.second; }, 60000))
        << "the decks' tracks are not analysed:\n" << home.logText().toStdString();
    // Deck 1 back to its start; then deck 1 and, that part of a beat later, deck 2 start.
    ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("s")}));
    listen(0.5);
    ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("a"), QStringLiteral("j")}, static_cast<int>(part * 500)));
    // The offset of deck 2's bursts behind deck 1's, as a part of a beat.
    const auto offset = [&](const std::vector<float>& s) {
      const std::vector<double> a = burstStarts(s, 1000, kRate), b = burstStarts(s, 3000, kRate);
      std::vector<double> d;
      for (double x : b) {
        double best = 1e9;
        for (double y : a)
          if (std::fabs(x - y) < std::fabs(best)) best = x - y;
        d.push_back(std::remainder(best, beat));
      }
      std::sort(d.begin(), d.end());
      return d.empty() ? 1e9 : d[d.size() / 2];
    };
    listen(1.0);
    const double was = offset(listen(3.0));
    click(kDeck2, "playerwindow", "beatsync");
    listen(1.0);
    const double now = offset(listen(3.0));
    std::printf("deck 2 behind deck 1 by %.3f beat before beat sync, %.2f ms after\n", was / beat,
                now * 1000.0 / kRate);
    // The keys' spacing as typed on a loaded machine is a judgement of pace; everywhere, deck 2
    // started off deck 1's beat, so that beat sync has a step to make.
    if (tnv::testing::kJudgePace) {
      EXPECT_NEAR(std::remainder(was / beat - part, 1.0), 0.0, 0.1) << "deck 2 did not start that part of a beat after deck 1";
    }
    EXPECT_GT(std::fabs(std::remainder(was / beat, 1.0)), 0.1) << "deck 2 started on deck 1's beat";
    EXPECT_LT(std::fabs(now), 0.005 * kRate) << "the beats are not lined up";
    program.kill();
    program.waitForFinished(10000);
  }
}

// The four-beat loop of a 120 BPM track repeats every 96000 samples at 48 kHz: the capture
// matches itself at that lag and at no nearby one. The track under the beat is a slow sweep, so
// no two places of it sound alike.
TEST_F(DecksOfTheSkin, TheFourBeatLoopRepeatsFourBeatsExactly) {
  const auto beats = testing::beatTrack(kRate, 120, 1000);
  const QString one = track("sweep.wav", 90, [&](int i) {
    const double t = static_cast<double>(i) / kRate;
    return beats(i) + 0.2 * std::sin(2 * M_PI * (300 * t + 5 * t * t));
  });
  ASSERT_NO_FATAL_FAILURE(start(one));
  // The loop is four beats of the tempo the deck has when it is pressed: until the whole track is
  // analysed that is the detector's passing estimate (120.014 BPM in a slow build, 11 samples off).
  ASSERT_TRUE(testing::waitFor([&] { return home.logText().contains(QStringLiteral("Deck 1: the tempo is settled at")); },
                               60000))
      << home.logText().toStdString();
  click(kDeck1, "playerwindow", "play");
  listen(3.0);
  click(kDeck1, "playerwindow", "loop4");
  listen(3.0);
  const std::vector<float> s = listen(4.0);
  const std::size_t window = kRate, loop = 4 * kRate / 2;
  double best = -1;
  std::size_t bestLag = 0;
  for (std::size_t lag = loop - 480; lag <= loop + 480; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i < window; ++i) {
      xy += static_cast<double>(s[i]) * s[i + lag];
      xx += static_cast<double>(s[i]) * s[i];
      yy += static_cast<double>(s[i + lag]) * s[i + lag];
    }
    if (const double c = xy / std::sqrt(xx * yy + 1e-12); c > best) best = c, bestLag = lag;
  }
  std::printf("[figure] the loop repeats after %zu samples (4 beats: %zu), match %.4f\n", bestLag, loop, best);
  EXPECT_GT(best, 0.98) << "the capture does not repeat";
  // Four beats of the tempo the deck found (within 0.1 BPM of the truth: 80 samples) to a
  // fifth of a millisecond.
  EXPECT_NEAR(static_cast<double>(bestLag), static_cast<double>(loop), 10.0);
}

// Hot cue 1 set while the deck is paused, played on, paused elsewhere and pressed: what is heard
// from the jump is, sample for sample, what was heard from the place it was set.
TEST_F(DecksOfTheSkin, AHotCueReturnsToTheSamplePositionItWasSetAt) {
  const QString one = track("sweep.wav", 90, [](int i) {
    const double t = static_cast<double>(i) / kRate;
    return 0.3 * std::sin(2 * M_PI * (300 * t + 10 * t * t));
  });
  ASSERT_NO_FATAL_FAILURE(start(one));
  const auto heardFrom = [&](const std::vector<float>& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
      if (std::fabs(s[i]) > 1e-3f) return i;
    return s.size();
  };
  // Plays (the click given) until a second is heard from its first sound, then pauses.
  const auto playFrom = [&](const std::function<void()>& press) {
    const std::size_t from = capture->count();
    press();
    std::vector<float> s;
    for (int i = 0; i < 40 && (s.size() < 2 * kRate || heardFrom(s) + kRate > s.size()); ++i) {
      listen(0.5);
      s = capture->samples(kMaster, from);
    }
    click(kDeck1, "playerwindow", "pause");
    const std::size_t at = heardFrom(s);
    return std::vector<float>(s.begin() + static_cast<long>(std::min(at, s.size())),
                              s.begin() + static_cast<long>(std::min(at + kRate / 2, s.size())));
  };
  // Until nothing is heard for half a second.
  const auto untilSilent = [&] {
    for (int i = 0; i < 40; ++i) {
      const std::vector<float> s = listen(0.5);
      if (heardFrom(s) == s.size()) return true;
    }
    return false;
  };
  playFrom([&] { click(kDeck1, "playerwindow", "play"); });
  ASSERT_TRUE(untilSilent());
  click(kDeck1, "playerwindow", "cueset");
  click(kDeck1, "playerwindow", "hotcue1");
  listen(0.3);
  const std::vector<float> set = playFrom([&] { click(kDeck1, "playerwindow", "play"); });
  ASSERT_TRUE(untilSilent());
  // Paused a second further on; the hot cue jumps back and plays.
  const std::vector<float> jumped = playFrom([&] { click(kDeck1, "playerwindow", "hotcue1"); });
  ASSERT_EQ(set.size(), static_cast<std::size_t>(kRate / 2));
  ASSERT_EQ(jumped.size(), set.size());
  double best = -1;
  int bestLag = 0;
  for (int lag = -200; lag <= 200; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 300; i + 300 < set.size(); ++i) {
      const double a = set[i], b = jumped[static_cast<std::size_t>(static_cast<long>(i) + lag)];
      xy += a * b, xx += a * a, yy += b * b;
    }
    if (const double c = xy / std::sqrt(xx * yy + 1e-12); c > best) best = c, bestLag = lag;
  }
  std::printf("the jump is heard %d samples from where the cue was set (match %.5f)\n", bestLag, best);
  EXPECT_GT(best, 0.999);
  EXPECT_EQ(bestLag, 0);
}

// Key lock on and the pitch raised 6 % (twelve half-per-cent steps of the keyboard preset): the
// 440 Hz tone stays at 440 Hz while the beat comes 6 % faster.
TEST_F(DecksOfTheSkin, KeyLockKeepsTheToneWhileThePitchRaisesTheTempo) {
  const QString one = track("tone.wav", 90, testing::beatTrack(kRate, 120, 3000, 440));
  ASSERT_NO_FATAL_FAILURE(start(one));
  click(kDeck1, "playerwindow", "play");
  settled({440});
  const std::vector<float> plain = listen(3.0);
  click(kDeck1, "playerwindow", "keylock");
  ASSERT_NO_FATAL_FAILURE(keys(QStringList(12, QStringLiteral("w"))));
  listen(1.0);
  std::vector<float> locked;
  double spacing = 0;
  for (int i = 0; i < 20; ++i) {
    locked = listen(6.0);
    spacing = testing::meanSpacing(burstStarts(locked, 3000, kRate));
    if (spacing > 0 && spacing < kRate / 2.0 / 1.05) break;
  }
  const double tone = testing::strongestFrequency(locked, 400, 480, kRate);
  const double plainSpacing = testing::meanSpacing(burstStarts(plain, 3000, kRate));
  std::printf("tone %.1f Hz (before %.1f Hz), beat spacing %.1f (before %.1f)\n", tone,
              testing::strongestFrequency(plain, 400, 480, kRate), spacing, plainSpacing);
  EXPECT_NEAR(tone, 440, 1.0);
  // The stretcher places each burst within its grains: the tempo over six seconds is 6 % up
  // within half a per cent.
  EXPECT_NEAR(plainSpacing / spacing, 1.06, 0.005) << "the tempo did not rise 6 %";
}

// The skin's bend buttons and the bend key held about three seconds move the deck from where its
// set speed takes it, with the pitch slider at either end of the pitch range as in the middle
// (a fault seen once at -8 %, not reproduced here, is watched by this): the timed bend of
// 1.5 grows 0.5 % every 100 ms to 7.5 % and holds there, so a hold of H ms gains
// 56.25 + 0.075 (H - 1500) ms of track up, or loses it down. The gain is read off the beats'
// phase before the hold and after it, both at the set speed.
TEST_F(DecksOfTheSkin, ABendMovesTheDeckFromItsSetSpeedAtEveryPitch) {
  const QString one = track("beats.wav", 180, testing::beatTrack(kRate, 120, 3000));
  ASSERT_NO_FATAL_FAILURE(start(one));
  click(kDeck1, "playerwindow", "play");
  settled({3000});
  struct Case {
    double slider;  // where the pitch slider is clicked, from its top; below 0: left alone
    const char* button;  // a skin button, or a key of the keyboard preset ("f" bends up)
    double sign;
  };
  // The slider's top is its lowest pitch; its ends are clicked two pixels in.
  for (const Case c : {Case{-1, "bendup", 1}, Case{0.02, "f", 1}, Case{0.02, "benddown", -1}, Case{0.98, "benddown", -1},
                       Case{0.98, "bendup", 1}}) {
    SCOPED_TRACE(std::string(c.button) + " with the slider at " + std::to_string(c.slider));
    if (c.slider >= 0) {
      click(kDeck1, "playerwindow", "pitch", 0.5, c.slider);
      listen(1.0);
    }
    const bool key = std::string(c.button).size() == 1;
    QPoint button;
    if (!key) ASSERT_NO_FATAL_FAILURE(pointOn(kDeck1, "playerwindow", c.button, button));
    else ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows().at(kDeck1).id}));
    // A beat lasts this many captured frames at the set speed; the bursts' mean place within it.
    std::size_t from = capture->count();
    const std::vector<float> set = listen(3.0);
    const double period = testing::meanSpacing(burstStarts(set, 3000, kRate));
    ASSERT_GT(period, 0) << "no beat is heard";
    const auto phase = [&](std::size_t at, const std::vector<float>& s) {
      std::complex<double> sum = 0;
      for (const double start : burstStarts(s, 3000, kRate))
        sum += std::polar(1.0, 2 * M_PI * (static_cast<double>(at) + start) / period);
      return std::arg(sum) / (2 * M_PI) * period;
    };
    const double before = phase(from, set);
    if (key) ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QString::fromLatin1(c.button)}));
    else ASSERT_NO_FATAL_FAILURE(mouse(button, {QStringLiteral("mousedown"), QStringLiteral("1")}));
    const std::size_t down = capture->count();
    listen(3.0);
    // The pointer is still there (a move to where it is waits for a motion that never comes).
    if (key) ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QString::fromLatin1(c.button)}));
    else ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    const double heldMs = (capture->count() - down) * 1000.0 / kRate;
    listen(1.0);
    from = capture->count();
    const double after = phase(from, listen(3.0));
    // Beats that come earlier are track gained; a captured frame plays kRate / 2 / period
    // beats' worth of a frame of the 120 BPM track.
    const double speed = kRate / 2.0 / period;
    const double gainedMs = -std::remainder(after - before, period) * 1000.0 / kRate * speed;
    const double expected = c.sign * (56.25 + 0.075 * (heldMs - 1500));
    std::printf("%s held %.0f ms at %+.2f %%: %.1f ms of track gained (expected %.1f)\n", c.button, heldMs,
                (speed - 1) * 100, gainedMs, expected);
    EXPECT_NEAR(gainedMs, expected, 30) << "the bend did not move the deck";
  }
}

// The overview seeks: a click, a slow press and a short drag on it take the playing deck to the
// point under the pointer where it is let go, by whole steps of two beats (four beyond 30 s)
// from where it played, so it lands at most a step before the point. The track's sweep tells
// the position: 300 Hz at its start, 10 Hz more every second.
TEST_F(DecksOfTheSkin, TheOverviewSeeksWhereItIsLetGo) {
  constexpr double kSeconds = 120;
  const auto beats = testing::beatTrack(kRate, 120, 3000);
  const QString one = track("sweep.wav", kSeconds, [&](int i) {
    const double t = static_cast<double>(i) / kRate;
    return beats(i) + 0.2 * std::sin(2 * M_PI * (300 * t + 5 * t * t));
  });
  ASSERT_NO_FATAL_FAILURE(start(one));
  // The steps are beats of the tempo the analysis finds.
  ASSERT_TRUE(testing::waitFor([&] { return home.logText().contains(QStringLiteral("Deck 1: the whole track is analysed")); },
                               60000))
      << home.logText().toStdString();
  click(kDeck1, "playerwindow", "play");
  settled({3000});
  const auto heardAt = [&] { return (testing::strongestFrequency(listen(0.25), 250, 1600, kRate) - 300) / 10; };
  struct Case {
    const char* how;
    double at, to;  // fractions of the overview's width where pressed and let go
    bool slow;
  };
  for (const Case c : {Case{"click", 0.5, 0.5, false}, Case{"click", 0.8, 0.8, false}, Case{"slow press", 0.3, 0.3, true},
                       Case{"short drag", 0.6, 0.65, false}}) {
    SCOPED_TRACE(std::string(c.how) + " at " + std::to_string(c.to));
    QPoint pressAt, letGoAt;
    ASSERT_NO_FATAL_FAILURE(pointOn(kDeck1, "playerwindow", "overview", pressAt, c.at));
    ASSERT_NO_FATAL_FAILURE(pointOn(kDeck1, "playerwindow", "overview", letGoAt, c.to));
    const double was = heardAt(), target = c.to * kSeconds;
    ASSERT_NO_FATAL_FAILURE(mouse(pressAt, {QStringLiteral("mousedown"), QStringLiteral("1")}));
    if (c.slow) listen(1.0);
    if (letGoAt == pressAt) ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    else ASSERT_NO_FATAL_FAILURE(mouse(letGoAt, {QStringLiteral("mouseup"), QStringLiteral("1")}));
    // Until the position leaves the way it ran on (bounded), then where it stands.
    double now = heardAt();
    for (int i = 0; i < 20 && std::fabs(now - was) < 5; ++i) now = heardAt();
    now = heardAt();
    std::printf("%s at %.0f s: from %.1f s to %.1f s\n", c.how, target, was, now);
    EXPECT_GT(now, target - 2.6) << "the deck did not seek to the point";
    EXPECT_LT(now, target + 1.5) << "the deck did not seek to the point";
  }
}

// The library's preview player, as a DJ uses it: the program started on a folder of one track
// (a 1000 Hz tone) with the library shown, the file list's row clicked and the skin's PREVIEW
// pressed: the tone is heard on the headphone pair of a four-port server and not on the master.
// Both rows' files deleted behind the list's back (the one heard plays on from the file it has
// open) and the second row previewed: the tone stops and the log says why nothing plays; STOP
// leaves the headphones silent.
TEST_F(DecksOfTheSkin, ThePreviewPlayerIsHeardOnTheHeadphonePairOnly) {
  const QString folder = home.root() + QStringLiteral("/previews");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(testing::writeWavTrack(folder + QStringLiteral("/a.wav"), kRate, 60,
                                     [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/a.wav"), folder + QStringLiteral("/b.wav")));
  ASSERT_NO_FATAL_FAILURE(prepare(kRate, 4));
  {
    QFile script(home.userFolder() + QStringLiteral("/showpl.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly) && script.write("click button_showpl\r\n") > 0);
  }
  ASSERT_NO_FATAL_FAILURE(launch({folder, QStringLiteral("-logall"), QStringLiteral("-nopl"), QStringLiteral("-script:showpl.txt")}));
  QRect library;
  ASSERT_TRUE(testing::waitFor([&] { return !(library = testing::viewableWindow(env, QStringLiteral("Playlist"))).isEmpty(); }, 30000))
      << "the library is not shown; windows: " << [&] {
           QString t;
           for (const auto& [title, place] : windows()) t += title + (place.viewable ? QStringLiteral(" (shown); ") : QStringLiteral("; "));
           return t.toStdString();
         }();
  const auto level = [](const std::vector<float>& s) { return toneLevel(s, 1000, kRate); };
  const double phonesBefore = level(settled({1000}, kPhones, true));
  // The file list's first row (from 2 pixels after the divider at 22 % of the width), then PREVIEW.
  const QPoint row = library.topLeft() + QPoint(static_cast<int>(std::lround(0.22 * library.width())) + 60, 46 + 6);
  ASSERT_NO_FATAL_FAILURE(mouse(row, {QStringLiteral("click"), QStringLiteral("1")}));
  const QRect preview = testing::orvanePlace(QStringLiteral("playlist"), QStringLiteral("preview"));
  ASSERT_FALSE(preview.isEmpty());
  ASSERT_NO_FATAL_FAILURE(mouse(library.topLeft() + preview.center(), {QStringLiteral("click"), QStringLiteral("1")}));
  const std::vector<float> phones = settled({1000}, kPhones);
  const std::vector<float> master = settled({1000}, kMaster, true);
  std::printf("preview: headphones %.4f (before %.4f), master %.4f\n", level(phones), phonesBefore, level(master));
  EXPECT_LT(phonesBefore, kAbsentLevel);
  EXPECT_GT(level(phones), 0.02) << "the preview is not heard on the headphone pair";
  EXPECT_LT(level(master), kAbsentLevel) << "the preview is heard on the master";

  for (const char* name : {"/a.wav", "/b.wav"}) ASSERT_TRUE(QFile::remove(folder + QLatin1String(name)));
  ASSERT_NO_FATAL_FAILURE(mouse(row + QPoint(0, 12), {QStringLiteral("click"), QStringLiteral("1")}));
  ASSERT_NO_FATAL_FAILURE(mouse(library.topLeft() + preview.center(), {QStringLiteral("click"), QStringLiteral("1")}));
  const QRegularExpression refused(QStringLiteral("Error opening ") + QRegularExpression::escape(folder) + QStringLiteral("/[ab]\\.wav"));
  ASSERT_TRUE(testing::waitFor([&] { return home.logText().contains(refused); }, 20000))
      << "the second row was not previewed\n" << home.logText().right(2000).toStdString();
  EXPECT_TRUE(home.logText().contains(QRegularExpression(refused.pattern() + QStringLiteral(": the file is missing \\(moved or deleted\\)"))))
      << home.logText().right(2000).toStdString();
  EXPECT_LT(level(settled({1000}, kPhones, true)), kAbsentLevel) << "the first track plays on for the one that is gone";

  const QRect stop = testing::orvanePlace(QStringLiteral("playlist"), QStringLiteral("prevstop"));
  ASSERT_NO_FATAL_FAILURE(mouse(library.topLeft() + stop.center(), {QStringLiteral("click"), QStringLiteral("1")}));
  EXPECT_LT(level(settled({1000}, kPhones, true)), kAbsentLevel) << "STOP left the preview playing";
}

// On a server of two playback ports the program still has a headphone pair of its own (its ports
// 3 and 4, which the DJ routes): deck 1's cue is heard there, and the master stays on ports 1
// and 2. No client of PortAudio's joins the graph beside the program's own.
TEST_F(DecksOfTheSkin, OnATwoPortServerTheHeadphonesHaveAPairOfTheirOwn) {
  const QString one = track("one.wav", 60, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); });
  ASSERT_NO_FATAL_FAILURE(start(one, kRate, 2, 4));
  click(kDeck1, "playerwindow", "play");
  click(kDeck1, "playerwindow", "pfl", 0.25);
  const std::vector<float> phones = settled({1000}, kPhones);
  const std::vector<float> master = settled({1000});
  std::printf("two-port server: master %.4f, headphones %.4f\n", toneLevel(master, 1000, kRate), toneLevel(phones, 1000, kRate));
  EXPECT_GT(toneLevel(master, 1000, kRate), 0.02);
  EXPECT_GT(toneLevel(phones, 1000, kRate), 0.02) << "deck 1's cue is not heard on the headphone pair";
  // The output is JACK's own: no other client of the program (PortAudio's, from a listing of the
  // desktop's devices) stays in the graph.
  char* other = jack_get_uuid_for_client_name(capture->client(), "PortAudio");
  EXPECT_EQ(other, nullptr) << "a client \"PortAudio\" is in the graph";
  if (other) jack_free(other);
}

// Decks 1 and 2 play a 1000 Hz and a 3000 Hz tone on a four-port server: at a start no deck is
// in the headphone pair and no PFL lamp is lit; deck 1's cue brings its tone alone there and
// lights its lamp only, switched off it takes it out and on again brings it back; the master
// carries both decks throughout.
TEST_F(DecksOfTheSkin, TheHeadphoneCueSendsItsDeckToTheHeadphones) {
  const QString one = track("one.wav", 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); });
  const QString two = track("two.wav", 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 3000 * i / kRate); });
  ASSERT_NO_FATAL_FAILURE(twoDecks(one, two, 4));
  click(kDeck2, "playerwindow", "play");
  const auto level = [](const std::vector<float>& s, double hz) { return toneLevel(s, hz, kRate); };
  const std::vector<float> master = settled({1000, 3000});
  const std::vector<float> none = settled({1000, 3000}, kPhones, true);
  const QImage lampOff1 = onScreen(kDeck1, "playerwindow", "pfl"), lampOff2 = onScreen(kDeck2, "playerwindow", "pfl");
  // The clicks land at alternate ends of the button: two quick ones on one spot would be taken
  // for a double click.
  click(kDeck1, "playerwindow", "pfl", 0.25);
  const std::vector<float> first = settled({1000, 3000}, kPhones);
  const QImage lampOn1 = onScreen(kDeck1, "playerwindow", "pfl"), lampStill2 = onScreen(kDeck2, "playerwindow", "pfl");
  click(kDeck1, "playerwindow", "pfl", 0.75);
  const std::vector<float> off = settled({1000, 3000}, kPhones, true);
  click(kDeck1, "playerwindow", "pfl", 0.25);
  const std::vector<float> again = settled({1000, 3000}, kPhones);
  std::printf("phones at start: %.4f, %.4f; deck 1 cued: %.4f, %.4f; none: %.4f, %.4f; deck 1 again: %.4f, %.4f; "
              "master: %.4f, %.4f\n",
              level(none, 1000), level(none, 3000), level(first, 1000), level(first, 3000), level(off, 1000),
              level(off, 3000), level(again, 1000), level(again, 3000), level(master, 1000), level(master, 3000));
  EXPECT_GT(level(master, 1000), 0.02);
  EXPECT_GT(level(master, 3000), 0.02);
  EXPECT_LT(level(none, 1000), 0.01 * level(master, 1000)) << "deck 1 is in the headphones at the start";
  EXPECT_LT(level(none, 3000), 0.01 * level(master, 3000)) << "deck 2 is in the headphones at the start";
  // The cue at full level sends the deck's tone as it is, within 1 %, both times.
  EXPECT_NEAR(level(first, 1000), 0.2, 0.002)
      << "deck 1 is not in the headphones at its level\n" << testing::deckGainLines(home.logText());
  EXPECT_LT(level(first, 3000), 0.01 * level(first, 1000)) << "deck 2 is in the headphones";
  EXPECT_LT(level(off, 1000), 0.01 * level(first, 1000)) << "deck 1's cue does not switch off";
  EXPECT_NEAR(level(again, 1000), 0.2, 0.002)
      << "deck 1's cue does not come back at its level\n" << testing::deckGainLines(home.logText());
  EXPECT_LT(level(again, 3000), 0.01 * level(first, 1000));
  // The lamps: the skin's lit PFL is amber (strong red, less green, little blue).
  const auto lit = [](const QImage& lamp) {
    int amber = 0;
    for (int y = 0; y < lamp.height(); ++y)
      for (int x = 0; x < lamp.width(); ++x) {
        const QColor c = lamp.pixelColor(x, y);
        amber += c.red() > 180 && c.green() > 100 && c.green() < c.red() && c.blue() < 100;
      }
    return amber > lamp.width() * lamp.height() / 4;
  };
  ASSERT_FALSE(lampOff1.isNull() || lampOn1.isNull() || lampOff2.isNull() || lampStill2.isNull());
  EXPECT_FALSE(lit(lampOff1)) << "deck 1's PFL lamp is lit at the start";
  EXPECT_FALSE(lit(lampOff2)) << "deck 2's PFL lamp is lit at the start";
  EXPECT_TRUE(lit(lampOn1)) << "deck 1's PFL lamp does not light";
  EXPECT_FALSE(lit(lampStill2)) << "deck 2's PFL lamp lit with deck 1's cue";
}

// A folder handed to the program fills the file listing beside the empty playlist: the load-next
// key of deck 1 (z) loads a track of it, that of deck 2 (m) the one after deck 1's, each heard
// by its tone once played.
TEST_F(DecksOfTheSkin, TheLoadNextKeysLoadTheListedTracks) {
  const QString folder = home.root() + QStringLiteral("/music");
  ASSERT_TRUE(QDir().mkpath(folder));
  const double tones[] = {1000, 2000, 3000};
  for (int k = 0; k < 3; ++k)
    ASSERT_TRUE(testing::writeWavTrack(folder + QStringLiteral("/%1.wav").arg(QChar(u'a' + k)), kRate, 60,
                                       [&](int i) { return 0.2 * std::sin(2 * M_PI * tones[k] * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(prepare());
  ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("-logall")}));
  ASSERT_NO_FATAL_FAILURE(handOver(folder));
  // The strongest of the three tones heard on the master, or 0 when none is.
  const auto heardTone = [&](const std::vector<float>& s, double besides) {
    double best = 0, bestLevel = 0.02;
    for (double f : tones)
      if (const double l = toneLevel(s, f, kRate); f != besides && l > bestLevel) best = f, bestLevel = l;
    return best;
  };
  // The listing fills as the folder is read: the key is pressed again until deck 1 has a track.
  double one = 0;
  for (int attempt = 0; attempt < 20 && one == 0; ++attempt) {
    ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("z")}));
    click(kDeck1, "playerwindow", "play");
    one = heardTone(listen(1.0), 0);
  }
  ASSERT_NE(one, 0) << "z loaded nothing into deck 1\n" << home.logText().toStdString();
  ASSERT_NO_FATAL_FAILURE(keys({QStringLiteral("m")}));
  click(kDeck2, "playerwindow", "play");
  const std::vector<float> both = settled({1000, 2000, 3000});
  const double two = heardTone(both, one);
  std::printf("deck 1 loaded the %.0f Hz track by z, deck 2 the %.0f Hz track by m\n", one, two);
  EXPECT_NE(two, 0) << "m loaded no other track into deck 2";
  EXPECT_GT(toneLevel(both, one, kRate), 0.02) << "deck 1 stopped";
}

}  // namespace
}  // namespace turnova
