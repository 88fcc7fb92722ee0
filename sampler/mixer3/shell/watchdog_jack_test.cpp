// The output watchdog with the engine itself on a JACK server of the test's own (dummy back end):
// the server is frozen (SIGSTOP) for 2.5 s, as a hung driver would stop our callbacks, and the
// frame loop runs on the simulated clock anchored at the engine's last callback, so the 2 s are
// judged on the injected clock while the stop itself is real. Positions and speeds are read
// against the frames a client of the test counts, never against wall time.
#include <signal.h>

#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <thread>
#include <utility>

#include "decks/asio_setup.h"
#include "decks/click_track_test_support.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/deck_test_support.h"
#include "decks/jack_test_clients.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/forms/prompter.h"
#include "shell/deckcore_binding.h"
#include "shell/frame_jobs.h"
#include "shell/main_loop.h"
#include "shell/sound_engine.h"
#include "ci_skip.h"
#include "tests/support/build_paths.h"
#include "tests/support/judged_pace.h"

namespace turnova::testing {
namespace {

constexpr int kPeriod = 256;
constexpr int kRate = 48000;
constexpr const char* kWarning = "ASIO Warning: Driver not responded last 2 seconds, resetting...";

class WatchdogOnJack : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    setDeckcoreFolder(TNV_BIN_DIR);
    setDeckEngine(nullptr);  // deckcore itself
    setSoundEngineOutput(nullptr);
    settings.asioMaxMemory = 400 * 1000 * 1000;
    frameTimer = FrameTimer{};
  }
  void TearDown() override {
    for (const auto& a : prompts.asked()) ADD_FAILURE() << "asked: " << a.text;
    for (int d = 0; d < 4; ++d) Player_Close(d, true);
    CloseASIO();
    setDeckEngine(&engine);
    DeckTest::TearDown();
  }
  // The simulated clock stands at that time of the engine's clock.
  void setClock(double engineMs) { clock.advanceMs(engineMs - clock.nowMs()); }
  int warnings() const { return static_cast<int>(logTexts().filter(kWarning).size()); }
  // The engine's last callback once it has stood for 200 ms of real time: the frozen server's.
  static double frozenCallbackTime() {
    double last = deckEngine().getASIOLastCallbackTime();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const double now = deckEngine().getASIOLastCallbackTime();
      if (now == last) return last;
      last = now;
    }
  }
  // Both decks' positions with the counter's frames at the same moment (read again when a cycle
  // ran during the reading).
  struct Snapshot {
    double ms[2];
    std::uint64_t frames;
  };
  static Snapshot snapshot(const JackLevelCapture& counter) {
    for (;;) {
      const std::uint64_t frames = counter.frames();
      const Snapshot s{{GetSongPosition(0), GetSongPosition(1)}, frames};
      if (counter.frames() == frames) return s;
    }
  }
  // Track milliseconds each deck played over half a second of the server's frames. A loaded
  // machine may skip the engine's cycles (xruns), which slows both decks alike: their ratio
  // stands for their speeds.
  static std::pair<double, double> advances(const JackLevelCapture& counter) {
    const Snapshot a = snapshot(counter);
    EXPECT_TRUE(counter.waitFrames(kRate / 2));
    const Snapshot b = snapshot(counter);
    return {b.ms[0] - a.ms[0], b.ms[1] - a.ms[1]};
  }
  // Both decks play, deck 1 at +3 % and deck 2 at -2 % in the engine.
  static void expectPlayingAtTheirSpeeds(const JackLevelCapture& counter) {
    for (int deck = 0; deck < 2; ++deck)
      EXPECT_NEAR(deckEngine().dsp_asio_getPlayerParameter(deck, 5, 0, 0), deck == 0 ? 1.03 : 0.98, 1e-3) << deck;
    const auto [first, second] = advances(counter);
    EXPECT_GT(first, 100);
    EXPECT_GT(second, 100);
    // The instrumented builds read the two decks' places further apart in time: there the ratio
    // must still tell the two speeds apart, and its 1 % is the plain build's judgement.
    EXPECT_NEAR(first / second, 1.03 / 0.98, tnv::testing::kJudgePace ? 0.01 : 0.03);
  }

  tnv::platform::ScriptedPrompter prompts;
  tnv::platform::ScopedPrompter scopedPrompts{prompts};
};

TEST_F(WatchdogOnJack, AFrozenServerRestartsTheEngineOnceAndTheDecksPlayOn) {
  if (QStandardPaths::findExecutable("jackd").isEmpty()) TNV_SKIP_UNLESS_CI() << "jackd is not installed";
  tnv::testing::JackTestServer server(kPeriod, kRate);
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  const QString tone = dir.path() + "/tone.wav";
  testing::writeToneTrack(tone, kRate, 60, 440);

  settings.outputDriver = QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server.name()));
  settings.outputAsioChannels = {"0/1", "", "", ""};  // the dummy server has one pair
  settings.sampleRate = kRate;
  InitSoundEngine();
  ASSERT_TRUE(asioOpen);
  JackLevelCapture counter;  // counts the server's frames; unconnected
  ASSERT_TRUE(counter.ok());

  // Two decks at different places and speeds.
  const double startMs[2] = {10000, 20000}, pitch[2] = {3.0, -2.0};
  for (int deck = 0; deck < 2; ++deck) {
    players[static_cast<size_t>(deck)].fileName = tone;
    LoadSong(deck, 0, 1);
    ASSERT_EQ(players[static_cast<size_t>(deck)].loadedMarker, kLoadedMarker);
    SetSongPosition(deck, startMs[deck]);
    SetPitch(deck, 3, false, 0, pitch[deck]);
    PlaySong(deck);
  }
  ASSERT_TRUE(counter.waitFrames(kRate / 4));
  expectPlayingAtTheirSpeeds(counter);

  // Running callbacks: a second of frames finds nothing to report.
  setClock(deckEngine().getASIOLastCallbackTime());
  for (int i = 0; i < 30; ++i) ProgEvents(true);
  EXPECT_EQ(warnings(), 0);

  // The server stops for 2.5 s; the frames go on and judge the time since the last callback.
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  std::thread resume([&server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    kill(server.pid(), SIGCONT);
  });
  const double frozenAt = frozenCallbackTime();
  const Snapshot frozen = snapshot(counter);
  setClock(frozenAt);
  double warnedFrame = 0;  // the clock at the start of the frame that warned
  const auto realStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 200 && warnings() == 0; ++i) {
    warnedFrame = clock.nowMs();
    ProgEvents(true);
  }
  // A figure only: the restart waits for the frozen server to answer the old client's close.
  std::printf("frames and restart took %.0f ms of real time; the server was frozen for 2500 ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - realStart).count());
  resume.join();
  EXPECT_EQ(warnings(), 1);
  EXPECT_GT(warnedFrame - frozenAt, 2000 - 11 * frameInterval);
  EXPECT_LE(warnedFrame - frozenAt, 2000 + 10 * frameInterval);  // the check runs every tenth frame
  ASSERT_TRUE(asioOpen) << "the engine did not come back";

  // The restarted engine plays both decks on from where they stood, at their speeds: no further
  // than the server's frames since the freeze could carry them.
  const Snapshot back = snapshot(counter);
  const double carried = static_cast<double>(back.frames - frozen.frames) / kRate * 1000 * 1.05;
  for (int deck = 0; deck < 2; ++deck) {
    SCOPED_TRACE(deck);
    const DeckState& d = players[static_cast<size_t>(deck)];
    EXPECT_FALSE(d.paused);
    EXPECT_FLOAT_EQ(d.pitch, static_cast<float>(pitch[deck]));
    EXPECT_GE(back.ms[deck], frozen.ms[deck] - 50);
    EXPECT_LE(back.ms[deck], frozen.ms[deck] + 50 + carried);
  }
  expectPlayingAtTheirSpeeds(counter);

  // The same recovery: frames on, both at the time the restart ended and after the new engine's
  // callbacks run again, up to 1.5 s past its last one, warn no more.
  for (int i = 0; i < 30; ++i) ProgEvents(true);
  ASSERT_TRUE(counter.waitFrames(kRate / 10));
  setClock(deckEngine().getASIOLastCallbackTime());
  for (int i = 0; i < 50; ++i) ProgEvents(true);
  EXPECT_EQ(warnings(), 1);
  for (int d = 0; d < 4; ++d) Player_Close(d, true);
  CloseASIO();
}

}  // namespace
}  // namespace turnova::testing
