// The deck transport and the crossfader live on a JACK server of the test's own (dummy back end,
// 48 kHz, 128-frame periods): a client of the test captures the engine's master output with the
// server's frame times, so every check counts frames the server ran, never wall time.
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <utility>

#include "decks/asio_setup.h"
#include "decks/click_track_test_support.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/deck_test_support.h"
#include "decks/jack_test_clients.h"
#include "decks/mixer_state.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/forms/prompter.h"
#include "shell/deckcore_binding.h"
#include "ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova::testing {
namespace {

constexpr int kPeriod = 128;
constexpr int kRate = 48000;

class TransportOnJack : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    setDeckcoreFolder(TNV_BIN_DIR);
    setDeckEngine(nullptr);  // deckcore itself
    settings.asioMaxMemory = 400 * 1000 * 1000;
  }
  void TearDown() override {
    for (const auto& a : prompts.asked()) ADD_FAILURE() << "asked: " << a.text;
    for (int d = 0; d < 4; ++d) Player_Close(d, true);
    CloseASIO();
    setDeckEngine(&engine);
    DeckTest::TearDown();
  }
  tnv::platform::ScriptedPrompter prompts;
  tnv::platform::ScopedPrompter scopedPrompts{prompts};
  // The deck's position with the capture's frame count at the same moment: read again when a
  // cycle ran during the reading, so a test thread put aside by a loaded machine cannot pair a
  // position with a later count.
  static std::pair<double, std::uint64_t> positionNow(const JackLevelCapture& capture) {
    for (;;) {
      const std::uint64_t frames = capture.frames();
      const double position = GetSongPosition(0);
      if (capture.frames() == frames) return {position, frames};
    }
  }
  // Engine position over the frames the server ran meanwhile, in ms of track per second of output.
  double positionRate(JackLevelCapture& capture, std::uint64_t frames) {
    const auto [before, from] = positionNow(capture);
    EXPECT_TRUE(capture.waitFrames(frames));
    const auto [after, to] = positionNow(capture);
    return (after - before) / (static_cast<double>(to - from) / kRate);
  }
  // Frames from the call to the first frame with the output changed as `changed` finds it,
  // counted from the first frame the capture had not yet taken at the call.
  template <class Act, class Find>
  double framesUntil(JackLevelCapture& capture, Act act, Find changed) {
    const std::uint64_t called = capture.end();
    act();
    std::uint64_t at = 0;
    for (int i = 0; i < 200 && at == 0; ++i) {
      capture.waitFrames(kPeriod * 4);
      at = changed(called);
    }
    EXPECT_GT(at, 0u);
    return at > called ? static_cast<double>(at - called) : 0.0;
  }
};

TEST_F(TransportOnJack, PlayPauseAndTheCrossfaderReachTheCapturedMaster) {
  if (QStandardPaths::findExecutable("jackd").isEmpty()) TNV_SKIP_UNLESS_CI() << "jackd is not installed";
  tnv::testing::JackTestServer server(kPeriod, kRate);
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  const QString tone = dir.path() + "/tone.wav";
  writeToneTrack(tone, 48000, 30, 440);

  settings.outputDriver = QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server.name()));
  settings.outputAsioChannels = {"0/1", "", "", ""};  // the dummy server has one pair
  settings.sampleRate = kRate;
  InitASIO(false);
  ASSERT_TRUE(asioOpen);
  JackLevelCapture capture;
  ASSERT_TRUE(capture.ok());
  const std::vector<std::string> master = jackPortsEndingIn(capture.client(), ":out_[12]$", JackPortIsOutput);
  ASSERT_EQ(master.size(), 2u);
  ASSERT_TRUE(capture.connectFrom(master[0], master[1]));

  players[0].fileName = tone;
  LoadSong(0, 0, 1);
  ASSERT_EQ(players[0].loadedMarker, kLoadedMarker);
  players[0].crossfaderSide = 1;  // the left side
  players[0].volume = 1.0f;
  SetMasterVolume(1.0, true);
  SetCrossfader(0.5f, false);
  ASSERT_TRUE(capture.waitFrames(kRate / 10));
  EXPECT_EQ(capture.firstHeard(capture.start()), 0u) << "a paused deck is silent";

  const double playFrames =
      framesUntil(capture, [] { PlaySong(0); }, [&](std::uint64_t from) { return capture.firstHeard(from); });
  // The position runs at the track's speed over the frames the server ran, then 8 % faster.
  EXPECT_NEAR(positionRate(capture, kRate), 1000.0, 50.0);
  SetPitch(0, 3, false, 0, 8.0);
  capture.waitFrames(kPeriod * 8);
  EXPECT_NEAR(positionRate(capture, kRate), 1080.0, 50.0);
  SetPitch(0, 2);

  // The crossfader at the far side takes the deck out of the master; back at the centre it returns.
  const double crossfaderFrames = framesUntil(
      capture, [] { SetCrossfader(1.0f, false); }, [&](std::uint64_t from) { return capture.silentFrom(from); });
  ASSERT_TRUE(capture.waitFrames(kRate / 4));
  EXPECT_GT(capture.silentFrom(0), 0u) << "the master still carries the deck";
  SetCrossfader(0.5f, false);
  ASSERT_TRUE(capture.waitFrames(kRate / 4));
  EXPECT_EQ(capture.silentFrom(0), 0u);

  // Paused, the deck is silent and its position stands.
  const double pauseFrames =
      framesUntil(capture, [] { SetPause(0, 1); }, [&](std::uint64_t from) { return capture.silentFrom(from); });
  ASSERT_TRUE(capture.waitFrames(kPeriod * 8));
  EXPECT_EQ(positionRate(capture, kRate / 4), 0.0);

  // The closing figures: frames from each call to the output it changes, against the period.
  std::printf("JACK period %d frames (%.2f ms) at %d Hz\n", kPeriod, kPeriod * 1000.0 / kRate, kRate);
  for (auto [name, frames] : {std::pair{"PlaySong, first sample heard", playFrames},
                              {"SetCrossfader to the far side, silent from", crossfaderFrames},
                              {"SetPause, silent from", pauseFrames}})
    std::printf("%-44s %6.0f frames = %6.2f ms = %.2f periods\n", name, frames, frames * 1000.0 / kRate,
                frames / kPeriod);
}

}  // namespace
}  // namespace turnova::testing
