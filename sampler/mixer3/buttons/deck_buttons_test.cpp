// Transport, seek, pitch, cue-point, beat-grid and loop buttons against the deck operations on
// the engine stand-in.
#include <cmath>
#include <set>

#include "buttons/button_test_support.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/mixer_state.h"
#include "tests/support/neighbour_calls.h"
#include "shell/program_state.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_errors.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

class DeckButtonTest : public testing::ButtonTest {};

TEST_F(DeckButtonTest, SeekModesJumpByBarsRunAtSpeedOrDoNothing) {
  struct Case {
    int id;
    const char* spec;
    float bpm;
    double expectedPosition;
  };
  for (const Case& c : {Case{kValueSeekfwd, "2", 120, 130000}, Case{kValueSeekfwd, "2", 130, 100000 + 16 * 240000.0 / 130},
                        Case{kValueSeekbck, "2", 120, 90000}, Case{kValueSeekfwd, "5", 120, 100000},
                        Case{kValueSeekbck, "5", 120, 100000}}) {
    fileDeck(0, 600000, 100000, c.bpm);
    ASSERT_TRUE(press(c.id, c.spec, 0));
    EXPECT_NEAR(enginePosition(0), c.expectedPosition, 1e-6) << c.spec << " at " << c.bpm;
    EXPECT_EQ(players[0].seekFwdSince, 0);
    EXPECT_EQ(players[0].jogMode, 0);
  }
  EXPECT_NEAR(16 * 240000.0 / 130, 29538.46, 0.01);

  // Mode 3 runs in jog mode 4 at the speed, backward as -200 - speed.
  for (const auto& [id, spec, value] : {std::tuple{kValueSeekfwd, "3|2", 2.0}, {kValueSeekbck, "3|2", -202.0},
                                        {kValueSeekbck, "3", -201.0}}) {
    players[0].jogMode = 0;
    ASSERT_TRUE(press(id, spec, 0));
    EXPECT_EQ(players[0].jogMode, 4) << spec;
    EXPECT_EQ(players[0].jogValue, value) << spec;
  }
}

TEST_F(DeckButtonTest, HeldSeekStepsEveryQuarterSecondAndGrows) {
  fileDeck(0, 600000, 100000, 120);
  ASSERT_TRUE(press(kValueSeekfwd, "0", 0));
  EXPECT_EQ(players[0].seekFwdSince, clock.nowMs());
  EXPECT_EQ(players[0].seekMultiplier, 1);

  const double start = clock.nowMs();
  std::vector<double> jumpTimes;
  double lastPosition = enginePosition(0), beats = 1;
  for (int ms = 0; ms <= 800; ms += 50) {
    clock.advanceMs(start + ms - clock.nowMs());
    runDeckFrameJobs(0);
    if (enginePosition(0) != lastPosition) {
      jumpTimes.push_back(ms);
      EXPECT_DOUBLE_EQ(enginePosition(0) - lastPosition, std::trunc(beats) * 500) << ms;
      beats *= 1.05;
      EXPECT_DOUBLE_EQ(players[0].seekMultiplier, beats) << ms;
      lastPosition = enginePosition(0);
    }
  }
  EXPECT_EQ(jumpTimes, (std::vector<double>{0, 250, 500, 750}));

  // A forward seek in the last beat pauses the deck just before the end.
  fileDeck(1, 10000, 9800, 120);
  engine.parameters[{1, 0, 0}] = 1;
  ASSERT_TRUE(press(kValueSeekfwd, "", 1));
  runDeckFrameJobs(1);
  EXPECT_EQ(enginePosition(1), 9998);
}

TEST_F(DeckButtonTest, PitchStepsPitchBendsAndTempoButtons) {
  fileDeck(0);
  for (const auto& [id, spec, expected] : {std::tuple{kValuePitchUp, "", 0.1f}, {kValuePitchUp, "0.5", 0.6f},
                                           {kValuePitchUp, "-1", 0.7f}, {kValuePitchDown, "2", -1.3f}}) {
    ASSERT_TRUE(press(id, spec, 0));
    EXPECT_NEAR(players[0].pitch, expected, 1e-5) << spec;
    EXPECT_EQ(players[0].pitchTarget, players[0].pitch);
  }

  // The bend buttons run the dispatcher's bend words on their own deck.
  engine.takeLog();
  press(kValuePitchbendUp, "", 2);
  press(kValuePitchbendDown, "0.25", 1);
  const QStringList bends = engine.callsTo({"dsp_asio_setPlayerParameter"});
  EXPECT_FALSE(bends.filter("(2, 44,").isEmpty()) << qPrintable(bends.join("|"));
  EXPECT_FALSE(bends.filter("(1, 44,").isEmpty()) << qPrintable(bends.join("|"));

  // The modifier mask reaches the BPM step: Shift is the fine step.
  players[0].bpm = 120;
  press(kValueBpmUp, "", 0, 1);
  const float fine = players[0].bpm;
  players[0].bpm = 120;
  press(kValueBpmUp, "", 0, 0);
  EXPECT_GT(fine, 120);
  EXPECT_NE(fine, players[0].bpm);
}

TEST_F(DeckButtonTest, CueMasterTogglesAroundTwoPerCentAndMuteOnReverseToggles) {
  for (const auto& [level, expected] : {std::pair{0.019, 1.0}, {0.02, 0.0}}) {
    skinSetValueRel(kValueVolumeCuemaster, QString(), level, 0);
    ASSERT_NEAR(skinGetValueRel(kValueVolumeCuemaster, QString(), 0), level, 1e-9);
    press(kValueVolumeCuemaster, "", 3);
    EXPECT_NEAR(skinGetValueRel(kValueVolumeCuemaster, QString(), 0), expected, 1e-9) << level;
  }

  press(kValueMuteonreverse, "0.5", 1);
  EXPECT_EQ((engine.parameters[{1, 24, 0}]), 0.5);
  press(kValueMuteonreverse, "0.5", 1);
  EXPECT_EQ((engine.parameters[{1, 24, 0}]), 0);
  press(kValueMuteonreverse, "", 1);
  EXPECT_EQ((engine.parameters[{1, 24, 0}]), 1);
}

TEST_F(DeckButtonTest, PressesAndVinylReleasesReachTheirHandlersThroughTheDispatcher) {
  fileDeck(1);
  skinPressButton(0, kValuePitchUp, "0.5", 1);
  EXPECT_NEAR(players[1].pitch, 0.5, 1e-6);
  skinPressButton(0, kValueCuerec, "", 1);
  EXPECT_TRUE(players[1].cueRecordMode);
  // Every press case has one handler, and no id is in both the press and the release tables.
  std::set<int> ids;
  for (const auto& [id, handler] : pressButtons()) EXPECT_TRUE(ids.insert(id).second) << id;
  for (const auto& [id, handler] : vinylReleaseButtons()) EXPECT_FALSE(ids.count(id)) << id;
}

TEST_F(DeckButtonTest, APlayerOutsideTheRecordsRaisesForTheCaller) {
  EXPECT_THROW(press(kValuePitchUp, "", 5), RangeError);
  EXPECT_THROW(press(kValueCuerec, "", 7), RangeError);
}

TEST_F(DeckButtonTest, CueRecordAndDeleteModesExcludeEachOther) {
  DeckState& d = fileDeck(0);
  press(kValueCuerec, "", 0);
  press(kValueCuerec, "", 0);
  EXPECT_FALSE(d.cueRecordMode);
  press(kValueCuerec, "", 0);
  press(kValueCuedel, "", 0);
  EXPECT_FALSE(d.cueRecordMode);
  EXPECT_TRUE(d.cueDeleteMode);

  // Record mode: "3" stores the position in index 2, makes it the cue point and ends the mode.
  d.cueDeleteMode = false;
  d.cueRecordMode = true;
  at(0, 42000);
  press(kValueCuepoint, "3", 0);
  EXPECT_EQ(d.hotCues[2], 42000);
  EXPECT_EQ(d.cuePointMs, 42000);
  EXPECT_FALSE(d.cueRecordMode);

  // Without the mode the same button jumps there and plays.
  at(0, 1000);
  press(kValueCuepoint, "3", 0);
  EXPECT_EQ(enginePosition(0), 42000);
  EXPECT_EQ(d.selectedHotCue, 2);

  // Delete mode empties hot cue 3 and ends; "selected" stores or empties the selected one.
  press(kValueCuedel, "", 0);
  press(kValueCuepoint, "3", 0);
  EXPECT_EQ(d.hotCues[2], 0);
  EXPECT_FALSE(d.cueDeleteMode);
  at(0, 5000);
  press(kValueCuerec, "selected", 0);
  EXPECT_EQ(d.cuePointMs, 5000);
  EXPECT_EQ(d.hotCues[2], 5000);
  press(kValueCuedel, "selected", 0);
  EXPECT_EQ(d.cuePointMs, 0);
  EXPECT_EQ(d.hotCues[2], 0);
}

TEST_F(DeckButtonTest, HotCueSteppingWords) {
  DeckState& d = fileDeck(0);
  d.hotCues[0] = 10000;
  d.hotCues[4] = 20000;
  d.cuePointMs = 10000;
  press(kValueCuepoint, "+1", 0);
  EXPECT_EQ(d.cuePointMs, 20000);
  EXPECT_EQ(d.selectedHotCue, 4);
  press(kValueCuepoint, "-1", 0);
  EXPECT_EQ(d.cuePointMs, 10000);
  EXPECT_EQ(d.selectedHotCue, 0);
  press(kValueCuepoint, "-1", 0);
  EXPECT_EQ(d.cuePointMs, 10000);

  // "+1x" from none selects index 0 and, the deck standing, moves it to that cue.
  d.selectedHotCue = -1;
  d.cuePointMs = 3000;
  at(0, 7000);
  press(kValueCuepointactive, "+1x", 0);
  EXPECT_EQ(d.selectedHotCue, 0);
  EXPECT_EQ(d.cuePointMs, 10000);
  EXPECT_EQ(enginePosition(0), 10000);
  // An empty slot is selected without moving the cue point; "-1x" steps back.
  press(kValueCuepointactive, "+1x", 0);
  EXPECT_EQ(d.selectedHotCue, 1);
  EXPECT_EQ(d.cuePointMs, 10000);
  press(kValueCuepointactive, "-1x", 0);
  EXPECT_EQ(d.selectedHotCue, 0);
}

TEST_F(DeckButtonTest, HotCueNumbersOutOfRangeAreIgnored) {
  DeckState& d = fileDeck(0);
  d.cuePointMs = 1234;
  d.hotCues[100] = 777;
  at(0, 50000);
  // A store into 101 (index 100, never written) or 0 keeps the cue point and the mode.
  for (const char* spec : {"101", "0", "250"}) {
    d.cueRecordMode = true;
    press(kValueCuepoint, spec, 0);
    EXPECT_EQ(d.cuePointMs, 1234) << spec;
    EXPECT_TRUE(d.cueRecordMode) << spec;
    press(kValueCuepointset, spec, 0);
    EXPECT_EQ(d.cuePointMs, 1234) << spec;
  }
  d.cueRecordMode = false;
  engine.takeLog();
  for (const char* spec : {"0", "102", "-3"}) press(kValueCuepoint, spec, 0);
  EXPECT_EQ(d.cuePointMs, 1234);
  EXPECT_EQ(enginePosition(0), 50000);
}

TEST_F(DeckButtonTest, BeatGridTapMovesTheNearestMarkWithinABarOrAddsOne) {
  DeckState& d = fileDeck(0, 600000, 0, 120);  // a bar is 2000 ms
  // Empty grid: slot 0 is always the first candidate.
  at(0, 3000);
  press(kValueBeatgridSetbeat, "", 0);
  EXPECT_EQ(d.beatGridMarks[0], 3000);

  d.beatGridMarks = {};
  d.beatGridMarks[0] = -1;  // taken but empty: not free
  d.beatGridMarks[3] = 8500;
  at(0, 10000);             // 1500 ms from the mark
  press(kValueBeatgridSetbeat, "", 0);
  EXPECT_EQ(d.beatGridMarks[3], 10000);

  at(0, 12500);  // 2500 ms from the nearest mark: a new one in the first slot at exactly 0
  press(kValueBeatgridSetbeat, "", 0);
  EXPECT_EQ(d.beatGridMarks[3], 10000);
  EXPECT_EQ(d.beatGridMarks[1], 12500);
  EXPECT_FALSE(engine.callsTo({"dsp_asio_setPlayerParameter"}).filter("(0, 52, -1").isEmpty());
}

class LoopButtonTest : public testing::ButtonTest {
 protected:
  void SetUp() override {
    testing::ButtonTest::SetUp();
    for (int i = 0; i < 4; ++i) fileDeck(i, 600000, 10000, 120);
  }
};

TEST_F(LoopButtonTest, LoopByBeatsStartsResizesAndLeaves) {
  press(kValueLoop, "4", 0);
  ASSERT_TRUE(IsLoopActive(0));
  EXPECT_FLOAT_EQ(GetLoopBeats(0), 4);
  press(kValueLoop, "8", 0);
  EXPECT_TRUE(IsLoopActive(0));
  EXPECT_FLOAT_EQ(GetLoopBeats(0), 8);
  press(kValueLoop, "8.005", 0);
  EXPECT_FALSE(IsLoopActive(0));

  press(kValueLoop, "4", 0);
  press(kValueLoop, "4", 0);
  EXPECT_FALSE(IsLoopActive(0));
}

TEST_F(LoopButtonTest, LoopLikeOtherDeckBringsTheLengthToThisDecksSpeed) {
  players[0].pitch = 10;
  SetLoopLength(0, 2000);
  StartLoop(0, false);
  press(kValueLooplikeotherdeck, "", 1);
  ASSERT_TRUE(IsLoopActive(1));
  EXPECT_NEAR(GetLoopLength(1), 2000 / 1.1, 0.01);
  EXPECT_NEAR(GetLoopLength(1), 1818.18, 0.01);
  // Pressed again it leaves the loop.
  press(kValueLooplikeotherdeck, "", 1);
  EXPECT_FALSE(IsLoopActive(1));

  // "|3" copies deck 3's loop.
  SetLoopLength(3, 1500);
  StartLoop(3, false);
  press(kValueLooplikeotherdeck, "|3", 2);
  EXPECT_NEAR(GetLoopLength(2), 1500, 0.01);

  // A source deck at -100 % has no speed to bring the length from; a deck number beyond the
  // players is ignored.
  players[1].pitch = -100;
  SetLoopLength(1, 1000);
  StartLoop(1, false);
  const float before = GetLoopLength(0);
  ExitLoop(0);
  for (const char* spec : {"", "|9", "|-1"}) {
    press(kValueLooplikeotherdeck, spec, 0);
    EXPECT_FALSE(IsLoopActive(0)) << spec;
    EXPECT_EQ(GetLoopLength(0), before) << spec;
  }
}

TEST_F(LoopButtonTest, StoredLoopsStoreModeAndToggles) {
  press(kValueLoop, "4", 0);
  press(kValueLoopStoremode, "", 0);
  press(kValueLoopRetrieve, "2", 0);
  EXPECT_FALSE(players[0].loopStoreMode);
  EXPECT_GT(players[0].storedLoops[1].endMs, 0);
  for (const char* spec : {"0", "-1", "200"}) press(kValueLoopStore, spec, 0);

  const bool sets = settings.loopSetStart;
  press(kValueLoopSetstart, "", 0);
  EXPECT_NE(settings.loopSetStart, sets);
  const bool sync = synchronizedLoops;
  press(kValueSynchronizedloop, "", 0);
  EXPECT_NE(synchronizedLoops, sync);
  press(kValueLooptrack, "", 2);
  EXPECT_TRUE(players[2].repeat);
  press(kValueLooptrack, "", 2);
  EXPECT_FALSE(players[2].repeat);

  press(kValueLoopMove, "-2", 3);
  EXPECT_EQ(players[3].loopMoveSpeed, -2);
  EXPECT_EQ(players[3].loopMoveSince, clock.nowMs());
}

}  // namespace
}  // namespace turnova
