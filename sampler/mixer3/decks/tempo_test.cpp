/*
 * Checks tempo matching, pitch ranges, BPM reading, tapping, beat sync and the jog ramps by
 * calling the deck operations and reading back the deck records and the engine's parameter table.
 * The tests plant engine values under deck, parameter and kind, then look there or in the call log
 * for what was sent. Time comes from a simulated clock that the tests advance themselves.
 * TempoTest gives four decks the same known file settings, and JogTest adds a playing deck 0 and a
 * loop that steps clock and jog together.
 */
#include <cmath>

#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "decks/transport_state.h"

namespace turnova {
namespace {

using testing::DeckTest;

class TempoTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    for (int i = 0; i < 4; ++i) {
      DeckState& d = players[static_cast<size_t>(i)];
      d.sourceKind = kSourceWholeFile;
      d.fileSampleRate = 44100;
      d.bpm = 120;
      d.lengthMs = 600000;
      d.fileName = QStringLiteral("/m/%1.mp3").arg(i);
    }
    // With no confidence neither detector branch of the BPM reading applies, so results depend on
    // the stored BPM and the marks alone.
    detectorConfidence.fill(0);
  }
  // Parameter 5 is the playing speed, where 1 is normal and a negative value is reverse.
  double speed(int deck) { return engine.parameters[{deck, 5, 0}]; }
  double param(int deck, int id) { return engine.parameters[{deck, id, 0}]; }
};

TEST_F(TempoTest, MatchingTakesTheNearestOctave) {
  players[1].bpm = 128;
  players[1].paused = false;
  players[0].bpm = 70;
  // 128 / 70 asks for +82.9 %, but half the tempo, 64 / 70, needs just -8.57 %.
  SetPitch(0, 1);
  EXPECT_NEAR(players[0].pitch, -8.57, 0.01);
  EXPECT_NEAR(speed(0), 1 - 0.0857, 1e-4);
  SetPitch(0, 3, false, 0, -150);
  EXPECT_DOUBLE_EQ(speed(0), -0.5);
  EXPECT_FLOAT_EQ(players[0].currentBpm, 35);
}

TEST_F(TempoTest, PitchRangeSteps) {
  struct Case {
    float from;
    bool down;
    float to;
  };
  // 30 is not one of the ranges, so it goes to 50 on the way down and to 4 on the way up. The
  // other cases cover both wraps and plain steps.
  for (const Case& c : {Case{100, false, 4}, Case{4, true, 100}, Case{30, true, 50}, Case{30, false, 4},
                        Case{8, false, 16}, Case{24, true, 16}}) {
    players[0].pitchRange = c.from;
    CyclePitchRange(0, c.down);
    EXPECT_EQ(players[0].pitchRange, c.to) << c.from << (c.down ? " down" : " up");
  }
}

TEST_F(TempoTest, DecksFollowingEachOtherUpdateOnceFromTheLowerDeck) {
  players[0].syncMaster = 1;
  players[1].syncMaster = 0;
  players[0].paused = players[1].paused = false;
  players[1].bpm = 125;
  engine.takeLog();
  SetPitch(0, 3, false, 0, 4);  // deck 1 follows once, and nothing comes back
  EXPECT_EQ(engine.log.filter("(1, 5,").size(), 1);
  EXPECT_EQ(engine.log.filter("(0, 5,").size(), 1);
  EXPECT_NEAR(speed(1), 0.9984, 1e-6);  // 120 x 1.04 = 125 x 0.9984
  EXPECT_TRUE(engine.log.filter("(1, 5,")[0].endsWith(", 0, 1000)"));  // the followers' ramp
  EXPECT_NEAR(players[0].currentBpm, players[1].currentBpm, 0.01);
}

TEST_F(TempoTest, BpmIsNeverBelowSixAndCloseMarksAreIgnored) {
  players[0].bpm = 0;
  EXPECT_EQ(GetBPM(0, false, false), 50);
  EXPECT_EQ(players[0].bpm, 50);
  players[0].bpm = 4;
  EXPECT_EQ(GetBPM(0, false, false), 6);
  players[0].bpm = 120;  // a beat is 500 ms
  players[0].beatGridMarks[0] = 1000;
  players[0].beatGridMarks[1] = 1200;  // less than half a beat apart
  const float bpm = GetBPM(0, false, false);
  EXPECT_TRUE(std::isfinite(bpm));
  EXPECT_EQ(bpm, 120);
  // 3920 ms is 7.84 beats at 120 BPM and counts as 8, so the tempo follows from 490 ms per beat.
  players[0].beatGridMarks[1] = 1000 + 8 * 490;
  EXPECT_NEAR(GetBPM(0, false, false), 60000.0 / 490, 1e-3);
}

TEST_F(TempoTest, TappingGivesTheBpmAtNormalSpeed) {
  TapBPM(0, false);
  clock.advanceMs(500);
  TapBPM(0, false);
  EXPECT_NEAR(players[0].bpm, 120, 1e-3);
  // Two taps make a single interval, and a third rounds to a confidence of 0.
  EXPECT_EQ(players[0].bpmConfidence, 0);
  // Longer than the 1200 ms limit, so the next tap drops the history and must leave the 99 alone.
  clock.advanceMs(1300);
  players[0].bpm = 99;
  TapBPM(0, false);  // starts over: no tempo yet
  EXPECT_EQ(players[0].bpm, 99);

  players[1].pitch = 8;
  for (int i = 0; i < 12; ++i) {
    TapBPM(1, false);
    clock.advanceMs(60000.0 / 128);
  }
  // The taps follow what is heard at +8 %, so the stored BPM is the tapped 128 divided by 1.08,
  // about 118.5.
  EXPECT_NEAR(players[1].bpm, 128 * 100.0 / 108, 1e-3);
  EXPECT_EQ(players[1].bpmConfidence, 222);
  EXPECT_NEAR(players[1].tag->getBPM(), 128 * 100.0 / 108, 0.005);
}

TEST_F(TempoTest, BeatSyncAcrossTheEightBeatWrapMovesOneBeat) {
  players[1].paused = false;
  // Both decks need a first grid mark for the sync to go on to the position when BPM calculation
  // is off.
  players[0].beatGridMarks[0] = players[1].beatGridMarks[0] = 100;
  // Deck 0 is at beat 8, the master at beat 1, both exactly on their beats.
  engine.parameters[{0, 1, 0}] = 441000;
  // Parameter 38 carries the beat's frame with the beat number in the tenths, here beat 8 at 10 s.
  engine.parameters[{0, 38, 0}] = 441000.8;
  engine.parameters[{1, 1, 0}] = 88200;
  engine.parameters[{1, 38, 0}] = 88200.1;
  BeatSync(0);
  EXPECT_NEAR(param(0, 1) / 44.1, 10000 + 500, 0.5);  // one beat on
}

// Deck 0 (120 BPM) is pitched to the master's 126 BPM, 5 % up: the master's 200 ms past its
// beat are 200 / 1.0 ms of real time, which the deck plays as 210 ms of its file.
TEST_F(TempoTest, BeatSyncScalesTheMastersPhaseByTheDecksSpeed) {
  players[1].paused = false;
  players[1].bpm = 126;
  players[0].beatGridMarks[0] = players[1].beatGridMarks[0] = 100;
  engine.parameters[{0, 1, 0}] = 441000;
  engine.parameters[{0, 38, 0}] = 441000.1;
  // 0.2 s past the frame of the master's beat, which parameter 38 still gives as 88200.
  engine.parameters[{1, 1, 0}] = 88200 + 0.2 * 44100;
  engine.parameters[{1, 38, 0}] = 88200.1;
  BeatSync(0);
  EXPECT_NEAR(players[0].pitch, 5, 1e-4);
  EXPECT_NEAR(param(0, 1) / 44.1, 10000 + 210, 0.5);
}

// The jog ramps on the simulated clock.
class JogTest : public TempoTest {
 protected:
  void SetUp() override {
    TempoTest::SetUp();
    // Set in the engine as well as in the record, because IsStopped goes by the engine's play
    // state.
    engine.parameters[{0, 0, 0}] = 1;  // the deck plays
    players[0].paused = false;
  }
  // The target counts from start, not from the last call, so start must be set before the jog
  // begins. The final slice is shortened to land on the target, and the 0.01 ms margin prevents an
  // extra step from rounding.
  void runTo(double ms) {
    while (clock.nowMs() < start + ms - 0.01) {
      clock.advanceMs(std::min(25.0, start + ms - clock.nowMs()));
      UpdateJog(0, 25);
    }
  }
  double start = 0;
};

TEST_F(JogTest, BrakeFollowsTheSquareRootAndPauses) {
  players[0].pitch = 2;
  start = clock.nowMs();
  SetJogMode(0, kJogBrake, 1000, 0);
  runTo(250);
  // A quarter of the time has a square root of one half, so half of the 102 from +2 down to -100
  // is gone: 2 - 51 = -49.
  EXPECT_NEAR(players[0].pitch, -49, 0.01);
  runTo(1000);
  EXPECT_EQ(players[0].jogMode, kJogOff);
  EXPECT_TRUE(players[0].paused);
  EXPECT_EQ(players[0].pitch, 2);
}

TEST_F(JogTest, StartUpAndBackspinRamps) {
  players[0].pitch = 0;
  start = clock.nowMs();
  SetJogMode(0, kJogStartUp, 500, 0);  // as play does: the ramp runs from standstill to the pitch
  // Set after SetJogMode, the same order deckSetPause uses when it starts the ramp.
  players[0].pitch = -100;
  runTo(250);
  EXPECT_NEAR(players[0].pitch, -50, 0.01);
  runTo(500);
  EXPECT_EQ(players[0].jogMode, kJogOff);

  players[0].pitch = 0;
  start = clock.nowMs();
  SetJogMode(0, kJogBackspin, 2000, 0);
  runTo(100);
  EXPECT_NEAR(players[0].pitch, -600, 0.01);
  runTo(1000);
  EXPECT_NEAR(players[0].pitch, -400, 0.01);
  runTo(1999);
  EXPECT_NEAR(players[0].pitch, -100, 0.5);
  runTo(2000);
  EXPECT_TRUE(players[0].paused);
}

TEST_F(JogTest, TimedBendStopsGrowingAtFiveTimesItsValue) {
  start = clock.nowMs();
  SetJogMode(0, kJogTimedBend, 1.5, 0);
  runTo(3000);
  // Five times 1.5, although the bend has been held for 3 s.
  EXPECT_NEAR(players[0].pitch, 7.5, 1e-4);
}

TEST_F(JogTest, AutomaticReleaseAfterQuietWheel) {
  start = clock.nowMs();
  SetJogMode(0, kJogScratchAutoRelease, 10, 1);
  // No wheel movement arrives during the run, so the flag must survive 175 ms and be cleared by
  // 225 ms.
  runTo(175);
  EXPECT_EQ(players[0].jogFlag, 1);
  runTo(225);
  EXPECT_EQ(players[0].jogFlag, 0);
}

TEST_F(JogTest, FixedOffsetStartedAtTheCuePointMovesIt) {
  settings.cueMode = kCueModeCdj;  // pausing leaves the cue point where it is
  engine.parameters[{0, 0, 0}] = 0;
  players[0].paused = true;
  players[0].cuePointMs = players[0].positionMs = 3000;
  SetJogMode(0, kJogFixedOffsetPlaying, 150, 0);
  players[0].positionMs = 4200;
  SetJogMode(0, kJogOff);
  EXPECT_EQ(players[0].cuePointMs, 4200);
  EXPECT_TRUE(players[0].paused);
  // The second jog starts at 5000, away from the cue point at 4200, so ending it must leave the
  // cue point alone.
  players[0].positionMs = 5000;
  SetJogMode(0, kJogFixedOffsetPlaying, 150, 0);
  players[0].positionMs = 6000;
  SetJogMode(0, kJogOff);
  EXPECT_EQ(players[0].cuePointMs, 4200);
}

TEST_F(JogTest, ScratchPastLoopOutGoesOnFromLoopInWithoutAStep) {
  deckEffect(0, kEffectLoop).paramValue[1] = 1;  // "loop_enabled"
  engine.parameters[{0, 13, 0}] = 10 * 44100;  // loop 10 s .. 12 s
  engine.parameters[{0, 15, 0}] = 12 * 44100;
  engine.parameters[{0, 1, 0}] = 11.99 * 44100;
  start = clock.nowMs();
  SetJogMode(0, kJogScratch, 0, 1);  // anchor 12010 ms: past loop out
  players[0].jogValue = -1;          // 4 ms further on
  clock.advanceMs(25);
  UpdateJog(0, 25);
  const double jumped = engine.parameters[{0, 1, 0}] / 44100 * 1000;
  // The scratch reaches 12014 ms, and taking off the 2 s loop length gives 10014.
  EXPECT_NEAR(jumped, 10014, 0.5);  // wrapped round to loop in
  const float before = players[0].jogTargetPitch;
  EXPECT_LT(std::fabs(before), 200);  // the short way: no wild speed
}

}  // namespace
}  // namespace turnova
