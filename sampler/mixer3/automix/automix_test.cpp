// The automix over the engine stand-in: positions advance with the simulated clock, the beat
// lookup answers from a grid of each deck's tempo, and a four-file list stands in for the
// playlist window's.
#include "automix/automix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "decks/mixer_state.h"
#include "shell/frame_jobs.h"
#include "shell/main_loop.h"

namespace turnova::testing {
namespace {

constexpr double kRate = 44100;

class AutomixTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    autoAdvanceState = {};
    mixStartMs = 0;
    gapDeadline = 0;
    automixBusy = false;
    tempoDriftTime = clock.nowMs();
    crossfaderPos = crossfaderTarget = 0.5;
    frameTimer = FrameTimer{};
    frameTimer.lastFullEventTime = clock.nowMs();
    detectorConfidence.fill(0);
    settings.calculateBpm = true;
    settings.autoCue = false;
    settings.autoAdvanceMode = 2;
    settings.automixFadeTime = 1;
    settings.autoFadeStartSong = 0;
    settings.masterVolume = settings.masterVolumeTarget = 1;
    for (int i = 0; i < 4; ++i) files << makeFile(QStringLiteral("list/%1.mp3").arg(i));
    showList(files);
    setTagFileReader([this](const QString& path) {
      auto tag = std::make_shared<CID3v2Tag>();
      tag->setBPM(bpmOfFile(path));
      return tag;
    });
    engine.indexedParameter = [this](int deck, int id, int kind, int index) -> std::optional<double> {
      if (id == 38 && kind == 0) return beatLookup(deck, index);
      if (id == 1 && kind == 1) return confidence;
      if (id == 0 && kind == 1) return static_cast<double>(players[static_cast<size_t>(deck)].bpm);
      return std::nullopt;
    };
    trackSeconds = {180, 180};
  }

  // The automix list: the rows of the file list, which the window shows while the playlist is
  // hidden.
  static void showList(const QStringList& list) {
    frmPlaylist::LB2().ClearList();
    for (const QString& file : list) frmPlaylist::LB2().AddItem({file});
  }
  double bpmOfFile(const QString& path) const { return files.indexOf(path) % 2 == 0 ? bpms[0] : bpms[1]; }
  // The grid beat nearest a frame, its number 1-8 in the first decimal (groups of eight from
  // the track's first beat at beatOffset).
  double beatLookup(int deck, int frame) const {
    const double bpm = bpmOfFile(players[static_cast<size_t>(deck)].fileName);
    const double beatFrames = kRate * 60 / bpm;
    const double offset = beatOffsetBeats * beatFrames;
    const long long k = std::max(0LL, std::llround((frame - offset) / beatFrames));
    return std::round(offset + k * beatFrames) + (((k + numberShift[static_cast<size_t>(deck)]) % 8) + 1) / 10.0;
  }
  void loadLength(int deck) { engine.parameters[{deck, 2, 0}] = trackSeconds[static_cast<size_t>(deck)] * kRate; }

  // One frame: the engine plays its decks on, then the frame's own jobs for decks 1 and 2.
  void frame(double ms = 25) {
    for (int deck : {0, 1}) {
      loadLength(deck);
      engine.parameters[{deck, 4, 0}] = kRate;
      double& play = engine.parameters[{deck, 0, 0}];
      double& at = engine.parameters[{deck, 1, 0}];
      if (play >= 1) at += ms * kRate / 1000 * (1 + players[static_cast<size_t>(deck)].pitch / 100);
      const double length = engine.parameters[{deck, 2, 0}];
      if (at >= length) {
        at = length;
        play = 0;
      }
    }
    clock.advanceMs(ms);
    ProgEventsFull();
    ProgEventsFullPlayer(0);
    ProgEventsFullPlayer(1);
    noteStates();
  }
  void noteStates() {
    const QString now = autoAdvanceState[0] + u'/' + autoAdvanceState[1];
    if (stateLog.isEmpty() || stateLog.back() != now) stateLog << now;
  }
  // Runs frames until the condition holds (at most seconds of simulated time).
  template <typename F>
  bool runUntil(F condition, double seconds) {
    for (double t = 0; t < seconds * 1000; t += 25) {
      if (condition()) return true;
      frame();
    }
    return condition();
  }
  void startAutomix() {
    settings.automixActive = true;
    frame();
  }
  double positionMs(int deck) { return engine.parameters[{deck, 1, 0}] / kRate * 1000; }
  bool playing(int deck) { return engine.parameters[{deck, 0, 0}] >= 1; }

  QStringList files;
  std::array<double, 2> bpms{126, 128};
  double confidence = 20;
  double beatOffsetBeats = 0;
  std::array<long long, 2> numberShift{};
  std::array<double, 2> trackSeconds{};
  QStringList stateLog;
};

TEST_F(AutomixTest, BeatMatchedMixRunsThroughItsStatesAndStartsOnTheNextBar) {
  for (double offset : {0.0, 4.5}) {  // the second grid has the lookup report beats 5 to 7 at the arming
    SetUp();
    beatOffsetBeats = offset;
    startAutomix();
    ASSERT_EQ(autoAdvanceState[0], "playing");
    EXPECT_EQ(autoAdvanceState[1], "detecting");
    EXPECT_TRUE(playing(0));
    // Armed within the last 20 s: deck 2 waits at its nearest beat.
    ASSERT_TRUE(runUntil([&] { return mixStartMs > 0; }, 200));
    EXPECT_FALSE(playing(1));
    const double cued = engine.parameters[{1, 1, 0}];
    EXPECT_NEAR(std::floor(beatLookup(1, static_cast<int>(cued))), cued, 1.0);
    // The mix starts on deck 1's next bar start: beat 1 or 5 of the engine's groups of eight.
    const double armedAt = mixStartMs;
    const double beat = 60000.0 / 126;
    const double beatsIn = (armedAt - offset * beat) / beat;
    EXPECT_NEAR(beatsIn, std::round(beatsIn), 0.01);
    EXPECT_EQ(static_cast<long long>(std::llround(beatsIn)) % 4, 0) << "starts on beat " << std::llround(beatsIn) % 8 + 1;
    ASSERT_TRUE(runUntil([&] { return autoAdvanceState[1] == "mixing"; }, 30));
    EXPECT_TRUE(playing(1));
    EXPECT_GE(positionMs(0), armedAt - 1);
    EXPECT_LT(positionMs(0), armedAt + 55);  // within the frame after it (positions mirror once a frame)
    // Mode 2: the fade lasts the time left of deck 1.
    EXPECT_NEAR(settings.automixFadeTime, (180000 - positionMs(0)) / 1000, 0.05);
    EXPECT_EQ(crossfaderTarget, 1);
    ASSERT_TRUE(runUntil([&] { return autoAdvanceState[1] == "playing"; }, 30));
    EXPECT_EQ(autoAdvanceState[0], "detecting");
    EXPECT_EQ(crossfaderPos, 1);
    EXPECT_EQ(players[0].fileName, files[2]);  // the faded deck has the next song
    EXPECT_TRUE(stateLog.contains("playing/waitformix")) << stateLog.join(" ").toStdString();
  }
}

TEST_F(AutomixTest, ADelayedStartPlaysAndSyncsTheIncomingDeckOnce) {
  settings.autoFadeStartSong = 0.5;
  numberShift[1] = 2;  // the incoming deck's beat numbers differ, so the sync seeks
  startAutomix();
  ASSERT_TRUE(runUntil([&] { return autoAdvanceState[1] == "mixing"; }, 200));
  EXPECT_FALSE(playing(1));
  engine.takeLog();
  ASSERT_TRUE(runUntil([&] { return autoAdvanceState[1] == "playing"; }, 30));
  EXPECT_TRUE(playing(1));
  QStringList seeks;
  for (const QString& line : engine.log)
    if (line.startsWith("dsp_asio_setPlayerParameter(1, 1,")) seeks << line;
  EXPECT_EQ(seeks.size(), 1) << seeks.join(" ").toStdString();
}

TEST_F(AutomixTest, FarApartTempiResetThePitchForAThreeSecondQuickMix) {
  bpms = {120, 129};
  startAutomix();
  players[1].pitch = players[1].pitchTarget = 2;
  ASSERT_TRUE(runUntil([&] { return autoAdvanceState[1] == "waitforquickmix"; }, 200));
  EXPECT_EQ(players[1].pitchTarget, 0);
  ASSERT_TRUE(runUntil([&] { return autoAdvanceState[1] == "quickmixing"; }, 200));
  EXPECT_NEAR(settings.automixFadeTime, 3, 0.05);
  EXPECT_NEAR((180000 - positionMs(0)) / 1000, 3, 0.05);
}

TEST_F(AutomixTest, ANegativeCrossfadeTimeLeavesAGapThenCentresAndGlides) {
  settings.autoAdvanceMode = 0;
  settings.automixFadeTime = -5;
  startAutomix();
  ASSERT_TRUE(runUntil([&] { return !playing(0); }, 200));
  const double ended = clock.nowMs();
  ASSERT_TRUE(runUntil([&] { return autoAdvanceState[1] == "quickmixing"; }, 10));
  EXPECT_NEAR(clock.nowMs() - ended, 5000, 60);
  EXPECT_NEAR(crossfaderPos, 0.5, 0.01);
  EXPECT_TRUE(playing(1));
  const double centred = clock.nowMs();
  ASSERT_TRUE(runUntil([&] { return crossfaderPos == 1; }, 10));
  EXPECT_NEAR(clock.nowMs() - centred, 2500, 60);
}

TEST_F(AutomixTest, StopAtTheEndOfTheListSwitchesAutomixOffAfterTheLastMix) {
  showList(files.mid(0, 2));
  settings.stopAtEndOfPlaylist = 1;
  startAutomix();
  ASSERT_TRUE(runUntil([&] { return autoAdvanceState[1] == "playing"; }, 250));
  EXPECT_FALSE(settings.automixActive);
}

TEST_F(AutomixTest, PausingThePlayingDeckSwapsTheRoles) {
  startAutomix();
  engine.parameters[{1, 0, 0}] = 1;  // the DJ starts deck 2 by hand
  players[1].paused = false;
  SetPause(0, 1);
  frame();
  EXPECT_EQ(autoAdvanceState[0], "detecting");
  EXPECT_EQ(autoAdvanceState[1], "playing");
  EXPECT_EQ(crossfaderPos, 1);
}

TEST_F(AutomixTest, ADeckLeftFarFromItsTempoDriftsBackByHalfAPerCentEvery15Seconds) {
  trackSeconds = {900, 900};  // deck 2 stays "detecting" throughout
  startAutomix();
  players[0].pitch = players[0].pitchTarget = 7;
  std::vector<float> targets;
  for (int i = 0; i < 10; ++i) {
    runUntil([] { return false; }, 15.1);
    players[0].pitch = players[0].pitchTarget;  // the deck's pitch smoothing arrives
    targets.push_back(players[0].pitchTarget);
  }
  EXPECT_EQ(targets.front(), 6.5f);
  EXPECT_EQ(targets.back(), 3.0f);  // inside +-3 % it stays
  EXPECT_EQ(targets[8], 3.0f);
}

TEST_F(AutomixTest, AStepEnteredAgainWhileRunningReturnsAtOnce) {
  settings.automixActive = true;
  automixBusy = true;
  doAutoAdvance();
  EXPECT_TRUE(autoAdvanceState[0].isEmpty());
  EXPECT_TRUE(players[0].fileName.isEmpty());
}

}  // namespace
}  // namespace turnova::testing
