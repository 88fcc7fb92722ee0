// Hot cues and loops on FakeEngine: snapping, lengths in beats of another deck, shortening,
// retrieving on the beat, aligned jumps, shared hot cues, bounds, and the echo loop of a
// line-input deck.
#include <cmath>

#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "decks/loop_state.h"

namespace turnova {
namespace {

class LoopTest : public testing::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    for (int i = 0; i < 4; ++i) {
      DeckState& d = players[static_cast<size_t>(i)];
      d.sourceKind = kSourceWholeFile;
      d.fileSampleRate = 44100;
      d.bpm = 120;  // a beat is 22050 frames, 500 ms
      d.lengthMs = 600000;
      d.fileName = QStringLiteral("/m/%1.mp3").arg(i);
      scriptTrack(i, 600, 44100);
    }
  }
  double& param(int deck, int id) { return engine.parameters[{deck, id, 0}]; }
  DeckEffect& loop(int deck) { return deckEffect(deck, kEffectLoop); }
  DeckEffect& echo(int deck) { return deckEffect(deck, kEffectEcho); }
  static constexpr double kBeat = 22050;
};

TEST_F(LoopTest, LoopAndHotCueArithmetic) {
  // Loop-out snapped to beats after the loop-in.
  for (const auto& [after, beats] : {std::pair{0.7, 0.5}, {2.5, 2.0}, {3.5, 4.0}}) {
    param(0, 16) = 0;
    param(0, 13) = 10 * kBeat;
    param(0, 1) = (10 + after) * kBeat;
    loop(0).paramValue[1] = 0;
    SetLoopOut(0, true, false, false);
    EXPECT_DOUBLE_EQ(param(0, 15), (10 + beats) * kBeat) << after;
    EXPECT_EQ(players[0].loopBeats, beats) << after;
    EXPECT_EQ(param(0, 16), 1);
    EXPECT_FLOAT_EQ(loop(0).paramValue[0], static_cast<float>(beats * kBeat));
  }

  // Four beats of a deck at 130 BPM, on a deck at +5 % with a 48 kHz track.
  players[1].bpm = 130;
  players[0].pitch = 5;
  players[0].fileSampleRate = 48000;
  SetLoopBeats(0, 4, 1);
  EXPECT_NEAR(loop(0).paramValue[0], 4 * 60 * 48000 * 1.05 / 130, 0.01);
  EXPECT_NEAR(loop(0).paramValue[0], 93046, 0.5);
  EXPECT_EQ(players[0].loopBeats, 4);
  players[0].pitch = 0;
  players[0].fileSampleRate = 44100;

  // Retrieving a loop that starts 10.4 beats ahead first jumps 10 beats.
  param(2, 1) = 2 * kBeat;
  param(2, 16) = 0;
  players[2].storedLoops[3] = {(2 + 10.4) * 500, (2 + 14.4) * 500};
  RetrieveLoop(2, 3);
  EXPECT_DOUBLE_EQ(param(2, 1), 12 * kBeat);
  EXPECT_DOUBLE_EQ(param(2, 13), 12.4 * kBeat);
  EXPECT_DOUBLE_EQ(param(2, 15), 16.4 * kBeat);
  EXPECT_EQ(param(2, 16), 1);
  EXPECT_FLOAT_EQ(players[2].loopBeats, 4);

  // An aligned jump from 3.7 beats before the hot cue moves 3 beats.
  players[3].hotCues[5] = 10000;
  param(3, 1) = (10000 - 3.7 * 500) * 44.1;
  GotoHotCue(3, 5, true, true, false);
  EXPECT_NEAR(param(3, 1), (10000 - 0.7 * 500) * 44.1, 1e-6);
  EXPECT_EQ(players[3].selectedHotCue, 5);
  EXPECT_EQ(players[3].cuePointMs, 10000);
}

TEST_F(LoopTest, LoopOutBeforeTheLoopInDoesNothing) {
  param(0, 13) = 50000;
  param(0, 1) = 40000;
  engine.takeLog();
  SetLoopOut(0, false, false, false);
  SetLoopOut(0, true, false, false);
  EXPECT_TRUE(engine.log.isEmpty());
  EXPECT_EQ(loop(0).paramValue[1], 0);
}

TEST_F(LoopTest, ARunningLoopIsNeverShortenedBelow20Frames) {
  for (const auto& [out, newOut] : {std::pair{1000.0 + 44100 + 21, 1021.0}, {1000.0 + 44100 + 20, 1000.0 + 44100 + 20}}) {
    param(0, 16) = 1;
    param(0, 13) = 1000;
    param(0, 15) = out;
    ChangeLoopLength(0, -1000, true);  // one second shorter
    EXPECT_DOUBLE_EQ(param(0, 15), newOut);
  }
  EXPECT_FLOAT_EQ(loop(0).paramValue[0], 21);
}

TEST_F(LoopTest, HotCuesAreSharedOnlyWithTheSameFile) {
  players[2].fileName = players[0].fileName;
  players[3].fileName = players[0].fileName.toUpper();
  SetHotCue(0, 7, 1234);
  EXPECT_EQ(players[0].hotCues[7], 1234);
  EXPECT_EQ(players[2].hotCues[7], 1234);
  EXPECT_EQ(players[3].hotCues[7], 0);
  EXPECT_EQ(players[1].hotCues[7], 0);
}

TEST_F(LoopTest, HotCueIndexesOutsideTheirRangeChangeNothing) {
  players[0].hotCues[100] = 777;
  for (int n : {-1, 100, 101}) SetHotCue(0, n, 5);
  EXPECT_EQ(players[0].hotCues[100], 777);
  engine.takeLog();
  const DeckState before = players[0];
  for (int n : {-1, 101}) GotoHotCue(0, n, true, false, true);
  EXPECT_EQ(players[0].selectedHotCue, before.selectedHotCue);
  EXPECT_TRUE(engine.log.isEmpty());
  GotoHotCue(0, 100, true, false, false);  // 100 can be gone to, not set
  EXPECT_EQ(players[0].cuePointMs, 777);
}

TEST_F(LoopTest, LoopInMarksAndCancels) {
  param(0, 1) = 30000;
  SetLoopIn(0, false, false);
  EXPECT_EQ(param(0, 13), 30000);
  EXPECT_TRUE(players[0].loopInSetByUser);
  SetLoopIn(0, false, false);  // twice: cancelled
  EXPECT_FALSE(players[0].loopInSetByUser);
  SetLoopIn(0, false, false);
  param(0, 1) = 30000 + 2 * kBeat;
  SetLoopOut(0, true, false, true);
  EXPECT_FALSE(players[0].loopInSetByUser);
  EXPECT_TRUE(IsLoopActive(0));
  SetLoopOut(0, false, true, false);  // may exit: the running loop ends
  EXPECT_EQ(param(0, 16), 0);
  EXPECT_FALSE(IsLoopActive(0));
}

TEST_F(LoopTest, MoveStoreReloopAndExit) {
  param(0, 1) = 4 * kBeat;
  param(0, 13) = 2 * kBeat;
  param(0, 15) = 6 * kBeat;
  param(0, 16) = 1;
  MoveLoop(0, 1, false);
  EXPECT_EQ(param(0, 13), 3 * kBeat);
  EXPECT_EQ(param(0, 15), 7 * kBeat);
  MoveLoop(0, -500, true);  // 500 ms back
  EXPECT_EQ(param(0, 13), 2 * kBeat);
  StoreLoop(0, 4);
  EXPECT_EQ(players[0].storedLoops[4].startMs, 1000);
  EXPECT_EQ(players[0].storedLoops[4].endMs, 3000);
  param(0, 16) = 0;
  loop(0).paramValue[1] = 0;
  Reloop(0, false);  // a valid loop: on again at its start, without starting the deck
  EXPECT_EQ(param(0, 16), 1);
  EXPECT_EQ(param(0, 1), 2 * kBeat);
  EXPECT_TRUE(IsLoopActive(0));
  EXPECT_TRUE(players[0].paused);
  ExitLoop(0);
  EXPECT_EQ(param(0, 16), 0);
  EXPECT_FALSE(IsLoopActive(0));
}

TEST_F(LoopTest, MultiplyingHalvesAndDoubles) {
  param(0, 16) = 1;
  param(0, 13) = 0;
  param(0, 15) = 4 * kBeat;
  players[0].loopBeats = 4;
  MultiplyLoopLength(0, 0.5);
  EXPECT_EQ(param(0, 15), 2 * kBeat);
  EXPECT_FLOAT_EQ(players[0].loopBeats, 2);
  MultiplyLoopLength(0, 2);
  EXPECT_EQ(param(0, 15), 4 * kBeat);
  engine.takeLog();
  MultiplyLoopLength(0, 1);
  EXPECT_TRUE(engine.log.isEmpty());
}

TEST_F(LoopTest, CuePointIndexAndEtcoEdits) {
  std::string etco;
  for (std::uint32_t t : {1000u, 3000u, 5000u}) etco = etcoAddEvent(etco, kEtcoHotCue, t);
  etco = etcoAddEvent(etco, kEtcoLoopStart, 2000);
  etco = etcoAddEvent(etco, kEtcoLoopEnd, 4000);
  players[1].tag->setFrame("ETCO", etco);
  EXPECT_EQ(GetCuePointIndex(1, 3000, false), 1);
  EXPECT_EQ(GetCuePointIndex(1, 3001, false), 2);
  EXPECT_EQ(GetCuePointIndex(1, 3001, true), -1);
  DeleteETCOEvent(1, 1, kEtcoHotCue);
  EXPECT_EQ(GetCuePointIndex(1, 5000, true), 1);
  DeleteStoredLoop(1, 0);
  const std::string after = players[1].tag->getFrameText("ETCO");
  EXPECT_EQ(etcoEventTime(after, kEtcoLoopStart, 0), -1);
  EXPECT_EQ(etcoEventTime(after, kEtcoLoopEnd, 0), -1);
  EXPECT_EQ(etcoEventTime(after, kEtcoHotCue, 1), 5000);
  DeleteStoredLoop(1, 0);  // none left: nothing happens
  EXPECT_EQ(players[1].tag->getFrameText("ETCO"), after);
}

TEST_F(LoopTest, LineInputLoopsThroughItsEcho) {
  DeckState& d = players[1];
  d.sourceKind = kSourceLineInput;
  d.fileName = "input.ogg";
  engine.takeLog();
  StartLoop(1, false);
  EXPECT_EQ(echo(1).paramValue[1], 1);  // "echo_echo"
  EXPECT_EQ(echo(1).paramValue[2], 0);  // "echo_source": the input is cut
  EXPECT_TRUE(IsLoopActive(1));
  EXPECT_EQ(engine.callsTo({"dsp_SetEchoParams"}), QStringList{"dsp_SetEchoParams(1, 4410, 1, 0, 5, 20000, 0, 0)"});
  EXPECT_TRUE(engine.callsTo({"dsp_asio_setPlayerParameter"}).isEmpty());  // the player does not loop

  // 100 ms shorter than the echo loop's 1000 ms: 900 ms of output samples at 120 BPM. The
  // player's loop record keeps a length of its own (here half a beat), which an echo deck never
  // hears: shortening goes from the echo's length, shorter and longer alike.
  SetLoopLength(1, 1000);
  EXPECT_FLOAT_EQ(echo(1).paramValue[0], 44100);
  loop(1).paramValue[0] = 11025;
  ChangeLoopLength(1, -100, true);
  EXPECT_FLOAT_EQ(echo(1).paramValue[0], 0.9f * 44100);
  EXPECT_FLOAT_EQ(d.loopBeats, 1.8f);
  ChangeLoopLength(1, -250, false);
  EXPECT_FLOAT_EQ(echo(1).paramValue[0], 1.15f * 44100);
  EXPECT_FLOAT_EQ(d.loopBeats, 2.3f);
  EXPECT_FLOAT_EQ(loop(1).paramValue[0], 11025);

  ExitLoop(1);
  EXPECT_EQ(echo(1).paramValue[1], 0);
  EXPECT_EQ(echo(1).paramValue[2], 1);  // the input is back
  EXPECT_FALSE(IsLoopActive(1));
}

TEST_F(LoopTest, VinylDecksLoopByTheirBehaviour) {
  vinylActive[0] = true;
  engine.parameters[{0, 14, 2}] = 0;  // absolute tracking
  settings.vinylLoopBehaviour = 0;
  StartLoop(0, false);
  EXPECT_EQ(echo(0).paramValue[1], 1);
  EXPECT_TRUE(vinylActive[0]);
  ExitLoop(0);
  settings.vinylLoopBehaviour = 1;
  StartLoop(0, false);
  EXPECT_TRUE(loopMadeRelative[0]);
  EXPECT_EQ(loop(0).paramValue[1], 1);
  ExitLoop(0);
  settings.vinylLoopBehaviour = 2;
  StartLoop(0, false);
  EXPECT_FALSE(vinylActive[0]);
  EXPECT_EQ(param(0, 16), 1);
}

}  // namespace
}  // namespace turnova
