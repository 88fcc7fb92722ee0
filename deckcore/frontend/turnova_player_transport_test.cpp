// A deck's transport, jog actions, sync, tap tempo and pitch range on the test's clock.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "deckcore/player_parameters.h"
#include "audio/video/video_player.h"
#include "effects/effect_group.h"
#include "effects/timecode_decoder.h"
#include "utils/imaging/picture.h"
#include "frontend/deck_test_support.h"
#include "library/tags/id3_tag.h"

namespace deckcore {
namespace {

using test::Decks;

TEST_F(Decks, CueModesGoToTheCuePointPreviewWhileHeldAndKeepPlayingWhenPlayWasPressed) {
  // Mode 0, paused exactly at the cue point: to the start.
  settings.cueMode = 0;
  deck(0).cuePoint = 5000;
  setPositionMs(0, 5000);
  deck(0).pressCue();
  deck(0).releaseCue();
  EXPECT_EQ(positionMs(0), 0);
  for (int mode : {1, 2, 3}) {
    settings.cueMode = mode;
    deck(0).cuePoint = 5000;
    deck(0).playPressed = false;
    setPositionMs(0, 5000);
    engine(0).value(0) = 0;
    deck(0).pressCue();
    EXPECT_EQ(engine(0).value(0), 1) << mode;  // previews while held
    setPositionMs(0, 7000);
    deck(0).releaseCue();
    EXPECT_EQ(engine(0).value(0), 0) << mode;
    EXPECT_NEAR(positionMs(0), 5000, 1e-9) << mode;
    // Play pressed during the hold: the deck plays on.
    deck(0).pressCue();
    deck(0).togglePlay();
    deck(0).releaseCue();
    EXPECT_EQ(engine(0).value(0), 1) << mode;
    // A playing deck's cue pauses it at the cue point.
    deck(0).pressCue();
    EXPECT_EQ(engine(0).value(0), 0) << mode;
    deck(0).releaseCue();
  }
}

TEST_F(Decks, SnappedSeekMovesWholeStepsWhenPlayingAndFindsTheOnsetWhenPaused) {
  deck(0).bpm = 128;
  engine(0).value(0) = 1;
  for (auto [ahead, moved] : {std::pair{1000.0, 937.5}, {40000.0, 39375.0}, {-1000.0, -937.5}}) {
    setPositionMs(0, 60000);
    deck(0).setPositionMs(true, 60000 + ahead);
    EXPECT_NEAR(positionMs(0) - 60000, moved, 1e-6) << ahead;
  }
  // Paused at 120 BPM, 100 detail blocks a second, the sound starting at block 1030.
  engine(0).value(0) = 0;
  deck(0).bpm = 120;
  engine(0).value(20) = 100;
  engine(0).detail.assign(3000, 0.0);
  for (int i = 1030; i < 3000; ++i) engine(0).detail[i] = 1.0;
  deck(0).setPositionMs(true, 10000);
  EXPECT_NEAR(positionMs(0), 10300, 1e-6);
  EXPECT_EQ(deck(0).lastSeekTime, now);
}

TEST_F(Decks, TempoFromMarksAnalysisAndStoredValueIsFiniteAndAtLeastTen) {
  TurnovaPlayer& d = deck(0);
  d.bpm = 120;
  d.beatMarks = {1000};
  engine(0).setBeatParameter(0, 90);  // ignored while there are marks
  EXPECT_EQ(d.getBpm(false, false, 0, true), 120);
  EXPECT_NEAR(d.getBpm(true, false, 1.1, true), 132, 1e-9);
  engine(0).value(5) = 0.9;
  EXPECT_NEAR(d.getBpm(true, false, 0, true), 108, 1e-9);
  // Two marks 2050 ms apart hold one bar of four at about 117 BPM.
  d.beatMarks = {1000, 3050};
  EXPECT_NEAR(d.getBpm(false, false, 0, true), 60000.0 / (2050.0 / 4), 1e-9);
  d.beatMarks = {1000, 1000};
  EXPECT_EQ(d.getBpm(false, false, 0, true), 120);
  d.beatMarks = {1000, 1100};  // closer than an eighth of a bar
  EXPECT_EQ(d.getBpm(false, false, 0, true), 120);
  d.bpm = 4;
  d.beatMarks.clear();
  d.currentPlayer = nullptr;
  EXPECT_EQ(d.getBpm(false, false, 0, true), 10);
  // A tempo set by hand stays.
  d.currentPlayer = &engine(0);
  d.bpmConfidence = 200;
  d.bpm = 100;
  EXPECT_EQ(d.getBpm(false, false, 0, false), 100);
}

TEST_F(Decks, StoredLoopsGrowTheListAndComeBack) {
  TurnovaPlayer& d = deck(0);
  engine(0).value(kPlayerLoopIn) = 44100;
  engine(0).value(kPlayerLoopOut) = 88200;
  engine(0).value(kPlayerLoopOn) = 1;
  d.storeLoop(3);
  ASSERT_EQ(d.storedLoops.size(), 3u);
  EXPECT_FALSE(d.storedLoops[0].set);
  EXPECT_TRUE(d.storedLoops[2].set);
  EXPECT_EQ(d.storedLoops[2].start, 1000);
  EXPECT_EQ(d.storedLoops[2].end, 2000);
  engine(0).value(kPlayerLoopOn) = 0;
  engine(0).value(kPlayerLoopIn) = 0;
  engine(0).value(kPlayerLoopOut) = 0;
  d.recallLoop(1);
  EXPECT_EQ(engine(0).value(kPlayerLoopOn), 0);
  d.recallLoop(3);
  EXPECT_EQ(engine(0).value(kPlayerLoopIn), 44100);
  EXPECT_EQ(engine(0).value(kPlayerLoopOut), 88200);
  EXPECT_EQ(engine(0).value(kPlayerPosition), 44100);
  EXPECT_EQ(engine(0).value(kPlayerLoopOn), 1);
}

TEST_F(Decks, OfTwoDecksFollowingEachOtherTheLowerIndexLeads) {
  deck(0).bpm = 120;
  deck(1).bpm = 120;
  deck(0).syncMaster = &deck(1);
  deck(1).syncMaster = &deck(0);
  deck(0).setSpeed(1.05, true);
  engine(0).value(5) = 1.05;
  EXPECT_NEAR(deck(1).speed, 1.05, 1e-12);
  deck(1).setSpeed(0.95, true);
  EXPECT_NEAR(deck(0).speed, 1.05, 1e-12);
}

TEST_F(Decks, StartUpAndBrakeRampTheSpeedOnTheClock) {
  TurnovaPlayer& d = deck(0);
  d.startupTime = 500;
  d.togglePlay();
  EXPECT_EQ(engine(0).value(0), 1);
  for (int t = 100; t < 500; t += 100) {
    now += 100;
    d.updateJog(100);
    EXPECT_NEAR(d.speed, t / 500.0, 1e-12) << t;
  }
  now += 100;
  d.updateJog(100);
  EXPECT_EQ(d.speed, 1.0);
  EXPECT_EQ(d.jogState, 0);
  EXPECT_EQ(d.startupTime, 0);  // back to its default
  d.brakeTime = 500;
  d.togglePlay();
  now += 250;
  d.updateJog(250);
  EXPECT_NEAR(d.speed, 0.5, 1e-12);
  EXPECT_EQ(engine(0).value(0), 1);
  now += 250;
  d.updateJog(250);
  EXPECT_EQ(engine(0).value(0), 0);
  EXPECT_EQ(d.speed, 1.0);
}

TEST_F(Decks, TouchScratchOnAPausedDeckPlaysWhileHeldAndCuesWhereReleased) {
  TurnovaPlayer& d = deck(0);
  setPositionMs(0, 2000);
  d.setJogTouch(false);
  EXPECT_EQ(engine(0).value(0), 1);
  setPositionMs(0, 2100);
  now += 15;
  d.setJogState(3, 100, 0, 0);  // the wheel moved on by as much as the deck
  d.setJogTouch(true);
  now += 15;
  d.updateJog(15);
  EXPECT_EQ(d.jogState, 0);
  EXPECT_EQ(engine(0).value(0), 0);
  EXPECT_NEAR(d.cuePoint, 2100, 1e-9);
}

TEST_F(Decks, BackspinFollowsItsCurveAndZeroLengthActionsGiveNoNaN) {
  TurnovaPlayer& d = deck(0);
  engine(0).value(0) = 1;
  d.setJogState(8, 1000, 0, 0);
  const double start = now;
  for (auto [t, v] : {std::pair{0.025, 0.5 - 2.5}, {0.3, -3.0 * (0.25 / 0.45) - 5.0 * (0.2 / 0.45)}, {0.75, -1.5}}) {
    now = start + t * 1000;
    d.updateJog(15);
    EXPECT_NEAR(d.speed, v, 1e-9) << t;
  }
  now = start + 1000;
  d.updateJog(15);
  EXPECT_EQ(engine(0).value(0), 0);
  for (int state : {5, 6, 8}) {
    engine(0).value(0) = 1;
    d.setJogState(state, 0, 0, 0);
    d.updateJog(15);
    EXPECT_TRUE(std::isfinite(d.speed)) << state;
    EXPECT_EQ(d.jogState, 0) << state;
  }
}

TEST_F(Decks, PlatterSpeedConvergesOnASteadyStream) {
  TurnovaPlayer& d = deck(0);
  d.referencePlatterSpeed = 1.0;
  double measured = 0;
  for (int k = 0; k < 400; ++k) {
    now += 10;
    d.addPlatterMovement(1.25, 100, -1);  // 1.25 units every 10 ms of a 100-a-second platter
    measured = d.measurePlatterSpeed();
  }
  EXPECT_NEAR(measured, 1.25, 0.0125);
}

TEST_F(Decks, SyncPicksTheNearestRatioAndAlignsOnlyAboveItsFloors) {
  struct Case { double master, own, ratio; } cases[] = {{140, 70, 1.0}, {128, 126, 128.0 / 126}, {70, 140, 1.0}};
  for (const Case& c : cases) {
    deck(0).bpm = c.master;
    deck(1).bpm = c.own;
    deck(1).setSpeed(1.0, true);
    deck(1).syncToDeck(&deck(0), false, false, 4);
    EXPECT_NEAR(deck(1).speed, c.ratio, 1e-12) << c.master << " " << c.own;
    EXPECT_NEAR(deck(1).speedTarget, c.ratio, 1e-12);
  }
  deck(1).setSpeed(1.0, true);
  deck(0).bpm = 15;
  deck(1).syncToDeck(&deck(0), false, true, 4);
  EXPECT_EQ(deck(1).speed, 1.0);
  // At 50 BPM the speed follows but the phase is left alone.
  deck(0).bpm = 50;
  deck(1).bpm = 50;
  grid(0, 50);
  grid(1, 50);
  setPositionMs(1, 12345);
  deck(1).syncToDeck(&deck(0), false, true, 4);
  EXPECT_NEAR(positionMs(1), 12345, 1e-9);
}

TEST_F(Decks, BeatPhaseLandsAtTheMastersOffsetPastTheMatchingBeat) {
  grid(0, 120);
  grid(1, 120);
  setPositionMs(0, 10100);  // 100 ms past beat 21 (number 5 of the cycle)
  setPositionMs(1, 20230);  // near beat 41 (number 1)
  int masterBeat = 0, ownBeat = 0;
  const double q = deck(0).getBeatPositionMs(masterBeat, -1);
  deck(1).alignBeatPhase(&deck(0), 4);
  const double p = deck(1).getBeatPositionMs(ownBeat, -1);
  ASSERT_GT(masterBeat, 0);
  EXPECT_NEAR(positionMs(1) - p, positionMs(0) - q, 0.05);
  EXPECT_EQ(ownBeat % 4, masterBeat % 4);
  EXPECT_LT(std::fabs(positionMs(1) - 20230), 1000);
}

TEST_F(Decks, TapTempoNeedsFourTapsAndStartsAnewAfterAPause) {
  TurnovaPlayer& d = deck(0);
  d.bpm = 100;
  for (int k = 0; k < 4; ++k) {
    if (k) now += 500;
    d.tapTempo();
    if (k < 3) {
      EXPECT_EQ(d.bpm, 100) << k;
    }
  }
  EXPECT_NEAR(d.bpm, 120, 1e-9);
  EXPECT_EQ(d.bpmConfidence, 200);
  now += 6001;
  d.tapTempo();
  EXPECT_EQ(d.tapTimes.size(), 1u);
  // Taps too quick to be beats give no tempo.
  for (int k = 0; k < 5; ++k) now += 100, d.tapTempo();
  EXPECT_NEAR(d.bpm, 120, 1e-9);
}

TEST_F(Decks, PitchRangeCyclesThroughItsStepsOrTheGivenList) {
  struct Case { std::string list; bool down; double from, to; } cases[] = {
      {"", false, 8, 16}, {"", true, 8, 4},  {"", true, 4, 100},  {"", false, 100, 4},
      {"6,10,16", false, 7, 10}, {"6,10,16", false, 8, 16}, {"6, 10, 16", true, 13, 6}, {"6,10,16", false, 16, 6},
  };
  for (const Case& c : cases) {
    deck(0).pitchRange = c.from;
    deck(0).cyclePitchRange(c.list, c.down);
    EXPECT_EQ(deck(0).pitchRange, c.to) << c.list << " " << c.from;
  }
}

TEST_F(Decks, JogModesSelectTheirControllerTabs) {
  std::vector<std::string> tabs;
  mixer.selectControllerTab = [&](const std::string& tab, int player) { tabs.push_back(tab + "/" + std::to_string(player)); };
  deck(1).setJogMode(1);
  deck(1).setJogMode(4);
  deck(1).setJogMode(3);
  EXPECT_EQ(tabs, (std::vector<std::string>{"jog_scratch/1", "jog_search/1"}));
  EXPECT_EQ(deck(1).jogMode, 3);
}


TEST_F(Decks, KeyLockBendsGlideAndCueJumps) {
  TurnovaPlayer& d = deck(0);
  // Key lock hands the engine the tempo ratio; off it hands 0.
  d.tempoControl = true;
  d.applySpeed(1.1, 15);
  EXPECT_NEAR(engine(0).value(kPlayerKeyLockTempo), 1.0, 1e-12);  // mix 1: the reference speed
  EXPECT_NEAR(engine(0).lastRamp, 44100 * 15 / 1000.0, 1e-9);
  d.tempoMix = 0.5;
  d.applySpeed(1.2, 15);
  EXPECT_NEAR(engine(0).value(kPlayerKeyLockTempo), 1.1, 1e-12);
  d.applySpeed(0.02, 15);  // near a standstill the tempo falls with the speed
  EXPECT_NEAR(engine(0).value(kPlayerKeyLockTempo), 0.02 * 0.51 * 20, 1e-12);
  d.applySpeed(0.0005, 15);
  EXPECT_NEAR(engine(0).value(kPlayerKeyLockTempo), 0.01, 1e-12);  // at least 0.01
  d.tempoControl = false;
  d.applySpeed(1.0, 15);
  EXPECT_EQ(engine(0).value(kPlayerKeyLockTempo), 0);
  // A timed bend of +4 % over 1000 ms fades out and ends, keeping the key, then restores.
  engine(0).value(0) = 1;
  d.setJogState(1, 4, 1000, 0);
  EXPECT_NEAR(d.speed, 1.04, 1e-9);
  EXPECT_TRUE(d.tempoControl);
  now += 500;
  d.updateJog(15);
  EXPECT_NEAR(d.speed, 1.02, 1e-9);
  d.setSpeed(1.01, true);  // while bending only the held speed changes
  EXPECT_NEAR(d.speed, 1.02, 1e-9);
  now += 501;
  d.updateJog(15);
  EXPECT_EQ(d.jogState, 0);
  EXPECT_EQ(d.speed, 1.01);
  EXPECT_FALSE(d.tempoControl);
  // The speed glides towards its target a millionth a millisecond.
  d.speedTarget = 1.0105;
  d.updateJog(100);
  EXPECT_NEAR(d.speed, 1.0101, 1e-12);
  for (int k = 0; k < 10; ++k) d.updateJog(100);
  EXPECT_EQ(d.speed, 1.0105);
  // Cue points: past the loop's end the loop ends; keepPhase moves whole beats.
  d.bpm = 120;
  d.cuePoints.resize(2);
  d.cuePoints[1].start = 30000;
  engine(0).value(kPlayerLoopIn) = 44100;
  engine(0).value(kPlayerLoopOut) = 88200;
  engine(0).value(kPlayerLoopOn) = 1;
  setPositionMs(0, 1250);
  d.jumpToCuePoint(2, false);
  EXPECT_EQ(engine(0).value(kPlayerLoopOn), 0);
  EXPECT_NEAR(positionMs(0), 30000, 1e-9);
  setPositionMs(0, 1250);
  d.jumpToCuePoint(2, true);
  EXPECT_NEAR(positionMs(0), 1250 + 57 * 500, 1e-9);
  d.jumpToCuePoint(5, false);
  EXPECT_EQ(d.cuePoint, 0);
}

TEST_F(Decks, BeatMarksBecomeTheStoresGridAndCountTheBeat) {
  TurnovaPlayer& d = deck(0);
  d.bpm = 120;
  d.beatMarks = {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
  d.updateBeatMarks();
  EXPECT_EQ(engine(0).waveformStore().getManualMarkCount(), 8);  // the mark at 0 is skipped
  setPositionMs(0, 1250);
  const double counter = d.getBeatCounter();
  EXPECT_NEAR(counter - std::floor(counter), 0.5, 1e-6);  // half way through a beat
  d.adjustBpm(true, 0);  // 120 halves to 60 and is set by hand
  EXPECT_EQ(d.bpm, 60);
  EXPECT_EQ(d.bpmConfidence, 200);
  d.adjustBpm(false, 1.5);
  EXPECT_EQ(d.bpm, 61.5);
}

// A decoder that keeps what it is told.
struct RecordingDecoder : VinylControl {
  double codeLength() override { return 0; }
  double positionMs() override { return 0; }
  void setParameter(int id, double value) override { values[id] = value; }
  double getParameter(int id) override { return values.count(id) ? values[id] : 0.0; }
  void setSampleRate(double r) override { rate = r; }
  std::map<int, double> values;
  double rate = 0;
};

TEST_F(Decks, TheTimecodeDecoderRunsAtItsInputsRateAndTakesTheDecksValues) {
  TurnovaPlayer& d = deck(0);
  EXPECT_EQ(d.getTimecodeParameter(13), 0);  // no decoder
  RecordingDecoder decoder;
  decoder.values[13] = 70;
  engine(0).value(kPlayerFileRate) = 44100;
  d.setTimecodeDecoder(&decoder, 48000);
  EXPECT_EQ(decoder.rate, 48000);  // the input's rate, not the track's
  d.setTimecodeSensitivity(0.5);
  d.setVinylSpeedMultiplier(1.5);
  d.setPitchSmoothing(0.002);
  EXPECT_EQ(decoder.values[19], 0.5);
  EXPECT_EQ(decoder.values[16], 1.5);
  EXPECT_EQ(engine(0).value(30), 0.002);
  d.vinylControlOn = true;
  d.startCalibration();
  EXPECT_TRUE(d.calibrating);
  EXPECT_EQ(d.signalStrength, 70);
  EXPECT_EQ(engine(0).value(29), 1.0);
  EXPECT_EQ(decoder.values[23], 1.0);
  EXPECT_EQ(d.calibrationStart, now);
  d.setTimecodeDecoder(nullptr, 0);
}


// A video deck's player that notes where it was asked to draw.
struct DrawingVideo : VideoPlayer {
  int32_t openVideo(const std::string&) override { return 0; }
  void drawFrame(Picture*, float x, float y, float width, float height, float, const Picture*, double aspect) override {
    draws.push_back({x, y, width, height, aspect});
  }
  double frameWidth() override { return 0; }
  double frameHeight() override { return 0; }
  std::vector<std::vector<double>> draws;
};

TEST_F(Decks, VideoDecksDrawTheirPictureAndTheSpectrumKeepsItsPeak) {
  TurnovaPlayer& d = deck(2);
  DrawingVideo video;
  Picture target;
  d.currentPlayer = &video;
  d.playerKind = 1;  // an audio deck draws nothing
  d.drawVideoFrame(&target, 1, 2, 300, 200, 0, 1.5);
  EXPECT_TRUE(video.draws.empty());
  for (int kind : {3, 4}) {
    d.playerKind = kind;
    d.drawVideoFrame(&target, 1, 2, 300, 200, 0, 1.5);
  }
  EXPECT_EQ(video.draws, (std::vector<std::vector<double>>(2, {1, 2, 300, 200, 1.5})));
  d.currentPlayer = &engine(2);
  // The analyser is switched on; with no frame yet the record stays as it was.
  const TurnovaPlayer::Spectrum& s = d.updateSpectrum();
  EXPECT_EQ(d.effects->getEffectState(kChainSpectrum), 1);
  EXPECT_GE(s.peak, 0.00001f);
  EXPECT_TRUE(std::isfinite(s.peak));
}

}  // namespace
}  // namespace deckcore
