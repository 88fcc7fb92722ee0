// A deck's loops: engine loops from the preset and by hand, quantising, moving, the vinyl loop
// behaviour, and a loop heard through the mixer's callback.
#include <cmath>
#include <memory>
#include <vector>

#include "audio/player/player_test_support.h"
#include "audio/player/volume_ramp.h"
#include "deckcore/player_parameters.h"
#include "frontend/deck_test_support.h"
#include "effects/advanced_echo.h"
#include "effects/effect_group.h"
#include "frontend/fake_audio_device.h"
#include "frontend/turnova.h"
#include "library/tags/id3_tag.h"

namespace deckcore {
namespace {

using test::Decks;

// Checks loops at two levels. The first tests set player parameters by hand on the Decks fixture,
// call the deck's loop methods and read back the parameters or the echo's values. The sound tests
// then build a whole application on a fake audio device, pump it block by block and measure the
// distance between clicks in the output. The last test leaves loops and checks the tempo that
// beat-based lengths rest on. Most numbers come from 120 BPM at 44.1 kHz, where a beat is 22050
// frames or 500 ms.
TEST_F(Decks, PresetLoopsTakeTheBeatsJustPlayedOrStartAtThePosition) {
  TurnovaPlayer& d = deck(0);
  d.bpm = 120;
  engine(0).value(kPlayerPosition) = 441000;
  engine(0).value(kPlayerPlayState) = 1;
  d.startLoop();
  EXPECT_EQ(engine(0).value(kPlayerLoopIn), 441000 - 88200);
  EXPECT_EQ(engine(0).value(kPlayerLoopOut), 441000);
  EXPECT_EQ(engine(0).value(kPlayerLoopOn), 1);
  EXPECT_EQ(engine(0).value(kPlayerLoopExtra), 0);
  EXPECT_TRUE(d.isLoopActive());
  EXPECT_NEAR(d.getLoopLengthBeats(), 4, 1e-12);
  // Paused, the deck has played no beats to take, so the loop starts at the position whichever way
  // the setting stands.
  for (bool setStart : {false, true}) {
    settings.loopSetStart = setStart;
    engine(0).value(kPlayerPlayState) = 0;
    d.startLoop();
    EXPECT_EQ(engine(0).value(kPlayerLoopIn), 441000) << setStart;
    EXPECT_EQ(engine(0).value(kPlayerLoopOut), 441000 + 88200) << setStart;
  }
  mixer.synchronizedLoop = true;
  d.loopPreset = 1;
  d.startLoop();
  // A preset of 1 is not above 2, so the extra is two beats: 2 * 22050.
  EXPECT_EQ(engine(0).value(kPlayerLoopExtra), 44100);
  d.multiplyLoopLength(0.5);
  // Half a beat is 11025 frames, and the in point has not moved.
  EXPECT_EQ(engine(0).value(kPlayerLoopOut), 441000 + 11025);
  d.exitLoop();
  EXPECT_FALSE(d.isLoopActive());
  // An exited loop comes back with reloop.
  engine(0).value(kPlayerPosition) = 600000;
  // exitLoop left in at 441000 and out at 452025, a valid pair, so the deck jumps from 600000 back
  // to the in point and loops again.
  d.reloop(false);
  EXPECT_EQ(engine(0).value(kPlayerPosition), 441000);
  EXPECT_TRUE(d.isLoopActive());
}

TEST_F(Decks, LoopOutQuantisesToMusicalLengths) {
  TurnovaPlayer& d = deck(0);
  d.bpm = 120;
  // In beats the holds are 0.6, 0.2, 0.32 and 2.8, which become 0.5, 0.125, 0.25 and 3. The 100 ms
  // case sits on the 0.2 limit of the shortest step.
  struct Case { double heldMs, loopMs; } cases[] = {{300, 250}, {100, 62.5}, {160, 125}, {1400, 1500}};
  for (const Case& c : cases) {
    setPositionMs(0, 1000);
    d.setLoopIn(false, false);
    EXPECT_EQ(d.loopInMark, 1000);
    setPositionMs(0, 1000 + c.heldMs);
    d.setLoopOut(true, false, false);
    EXPECT_NEAR(engine(0).value(kPlayerLoopIn), 44100, 1e-6) << c.heldMs;
    EXPECT_NEAR(engine(0).value(kPlayerLoopOut) - 44100, c.loopMs * 44.1, 1e-6) << c.heldMs;
    // A mark left behind would make the next pass's setLoopIn cancel it instead of setting a new
    // one.
    EXPECT_EQ(d.loopInMark, -1);
    d.exitLoop();
  }
}

TEST_F(Decks, LoopMarksMovesAndVinylBehaviour) {
  TurnovaPlayer& d = deck(0);
  setPositionMs(0, 1000);
  d.setLoopIn(false, false);
  setPositionMs(0, 1200);
  d.setLoopIn(false, false);  // a second press cancels
  EXPECT_EQ(d.loopInMark, -1);
  // The cancelling press set nothing, so this third one marks 1200 ms, which keepPending then
  // replaces.
  d.setLoopIn(false, false);
  setPositionMs(0, 1500);
  d.setLoopIn(true, false);  // keepPending moves it
  EXPECT_NEAR(d.loopInMark, 1500, 1e-9);
  engine(0).value(kPlayerLoopIn) = 1000;
  engine(0).value(kPlayerLoopOut) = 1050;
  // Half a millisecond is 22.05 frames; 50 less that is under the 40-frame minimum, so the out
  // point stays put.
  d.moveLoopOut(false, -0.5);  // 27.95 frames would be left
  EXPECT_EQ(engine(0).value(kPlayerLoopOut), 1050);
  d.moveLoopOut(false, 1.0);
  // One millisecond is 44.1 frames, added to the untouched 1050.
  EXPECT_NEAR(engine(0).value(kPlayerLoopOut), 1094.1, 1e-9);
  d.bpm = 120;
  d.moveLoop(true, 1);
  EXPECT_NEAR(engine(0).value(kPlayerLoopIn), 1000 + 22050, 1e-9);
  // Behaviour 2 switches vinyl control off inside startLoop, before the kind of loop is chosen, so
  // the engine's flag comes on and not the echo's.
  settings.vcLoopBehavior = 2;
  d.vinylControlOn = true;
  d.startLoop();
  EXPECT_FALSE(d.vinylControlOn);
  EXPECT_EQ(engine(0).value(kPlayerLoopOn), 1);
}

TEST_F(Decks, LiveInputLoopsThroughTheChainsEcho) {
  TurnovaPlayer& d = deck(1);
  d.liveInput = true;
  d.bpm = 120;
  // No tempo detected yet (10 BPM): four beats would overflow the echo's five seconds, and the
  // loop takes the whole line rather than wrapping round into a short one.
  d.startLoop();
  // Four beats at 10 BPM last 24 seconds, far past the five the line holds, so the length is cut
  // to its last usable value.
  EXPECT_EQ(d.effects->getParameter(kChainEcho, 1, 0), AdvancedEcho::kFrames - 1);
  EXPECT_TRUE(d.isLoopActive());
  EXPECT_EQ(engine(1).value(kPlayerLoopOn), 0);  // the engine does not loop live input
  d.exitLoop();
  EXPECT_FALSE(d.isLoopActive());
}

TEST(DeckLoopSound, AOneBeatEngineLoopRepeatsItsClickEveryBeat) {
  // 120 BPM at 44.1 kHz: a 40-frame click every 22050 frames.
  const std::vector<int16_t> clicks = test::synth(44100 * 8, 2, [](int64_t f, int) { return f % 22050 < 40 ? 20000.0 : 0.0; });
  test::LoadedPlayer track(test::wavFile("clicks.wav", clicks, 2));
  Turnova app;
  FakeAudioDevice device(&app, "main");
  device.rate = 44100;
  device.frames = 441;
  TurnovaPlayer& d = *app.players[0];
  d.currentPlayer = track.player.get();
  d.sourceLoaded = true;
  d.ramp(0)->setTarget(1.0);
  d.ramp(0)->setBalance(0.5);
  device.decksOnDevice[0] = true;
  device.deckOutputChannels[0][0] = 0;
  device.deckOutputChannels[0][1] = 1;
  ASSERT_TRUE(device.open());
  d.setBpm(120, false);
  d.loopPreset = 1;
  d.setPositionMs(false, 2100);  // the loop holds the click at 2500 ms, 400 ms in
  // Started before togglePlay on purpose: a playing deck would loop the beat before 2100 ms.
  // Paused, it loops 2100 to 2600 ms, frames 92610 to 114660.
  d.startLoop();
  EXPECT_EQ(track->getParameter(kPlayerLoopOn, 0), 1.0);
  d.togglePlay();
  std::vector<long> onsets;
  long frame = 0;
  bool inClick = false;
  // 400 blocks of 441 frames are four seconds, room for eight passes of a half-second loop; six
  // onsets are enough for the check below.
  for (int block = 0; block < 400; ++block) {
    device.pump();
    for (int i = 0; i < device.frames; ++i, ++frame) {
      const bool loud = std::fabs(device.out(i, 0)) > 1000.0f;
      // Only the step from quiet to loud counts, so the 40 loud frames of a click give one onset.
      // inClick outlives the block, so a click across a block border is not counted twice.
      if (loud && !inClick) onsets.push_back(frame);
      inClick = loud;
    }
  }
  ASSERT_GE(onsets.size(), 6u);
  for (size_t k = 1; k < onsets.size(); ++k) EXPECT_NEAR(onsets[k] - onsets[k - 1], 22050, 1) << k;
}


TEST(DeckLoopSound, ALiveInputLoopRepeatsThroughTheChainsEcho) {
  Turnova app;
  double now = 1000;
  // The deck reads its time from this variable, so the test decides how long passes between two
  // presses.
  app.clock = [&] { return now; };
  FakeAudioDevice device(&app, "main");
  device.rate = 44100;
  device.frames = 441;
  device.decksOnDevice[0] = true;
  device.deckOutputChannels[0][0] = 0;
  device.deckOutputChannels[0][1] = 1;
  device.inputChannels[0][0] = 0;
  device.inputChannels[0][1] = 1;
  TurnovaPlayer& d = *app.players[0];
  d.liveInput = true;
  d.inputIndex = 0;
  d.sourceLoaded = true;
  d.ramp(0)->setTarget(1.0);
  d.ramp(0)->setBalance(0.5);
  ASSERT_TRUE(device.open());
  // A click comes in; 400 ms later loop in and out are pressed half a second apart: the chain
  // loops the last 22050 frames it played, click and all, while the input stays silent.
  std::vector<long> onsets;
  long frame = 0;
  bool inClick = false;
  for (int block = 0; block < 300; ++block) {
    if (block == 40) {
      d.setLoopIn(false, false);
      // No block is pumped between the presses; the clock alone puts 500 ms between mark and loop
      // out. Unquantised, that is 44100 * 500 / 1000 = 22050 frames, with no tempo involved.
      now += 500;
      d.setLoopOut(false, false, false);
      EXPECT_TRUE(d.isLoopActive());
      EXPECT_EQ(d.effects->getParameter(kChainEcho, 1, 0), 22050);
    }
    for (int i = 0; i < device.frames; ++i)
      for (int c = 0; c < 2; ++c) device.setIn(i, c, block == 20 && i < 40 ? 20000.0f : 0.0f);
    device.pump();
    for (int i = 0; i < device.frames; ++i, ++frame) {
      const bool loud = std::fabs(device.out(i, 0)) > 500.0f;
      if (loud && !inClick) onsets.push_back(frame);
      inClick = loud;
    }
  }
  // The click enters at frame 8820 and 300 blocks make 132300 frames, so there is room for it and
  // five repeats, the last near 119070.
  ASSERT_GE(onsets.size(), 5u);
  for (size_t k = 1; k < onsets.size(); ++k) EXPECT_NEAR(onsets[k] - onsets[k - 1], 22050, 1) << k;
  d.exitLoop();
  EXPECT_FALSE(d.isLoopActive());
}

TEST(DeckTempo, ConfidentAnalysisReplacesTheStoredTempoAndTheTagsTbpm) {
  const std::vector<int16_t> clicks = test::synth(44100 * 20, 2, [](int64_t f, int) { return f % 22050 < 200 ? 20000.0 : 0.0; });
  test::LoadedPlayer track(test::wavFile("clicks_analysed.wav", clicks, 2));
  track->setParameter(kPlayerBeatAnalysis, 1, 0);
  test::loadCompletely(*track);
  const double tempo = track->getBeatParameter(0, 0), confidence = track->getBeatParameter(1, 0);
  // A precondition, not the result: the analysis has to be surer than the stored confidence of 10
  // set below for the replacement to be tested.
  ASSERT_GT(confidence, 40);
  TurnovaMixer mixer;
  mixer.createDecks();
  TurnovaPlayer& d = *mixer.players[0];
  d.currentPlayer = track.player.get();
  d.tag = std::make_shared<CID3v2Tag>();
  d.bpm = 90;
  d.bpmConfidence = 10;
  // getBpm does more than read here: the call also stores the measured tempo and confidence in the
  // deck and the tempo in the tag, which the next lines check.
  EXPECT_EQ(d.getBpm(false, false, 0, true), tempo);
  EXPECT_EQ(d.bpm, tempo);
  EXPECT_EQ(d.bpmConfidence, static_cast<int>(confidence));
  EXPECT_NEAR(d.tag->getBpmNumber(), tempo, 0.01);
  // The player belongs to track, so the deck lets go of it before the decks are destroyed.
  d.currentPlayer = nullptr;
  mixer.destroyDecks();
}

}  // namespace
}  // namespace deckcore
