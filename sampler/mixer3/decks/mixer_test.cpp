/*
 * Checks the mixer's gain arithmetic against a fake engine that logs its calls as text. Each test
 * sets deck fields and the shared settings and crossfader variables, calls one deck operation,
 * then compares the resulting fields or the logged calls. takeLog empties the log just before the
 * operation under test, so calls made during preparation do not count. The expected strings fix
 * the order and the arguments of the engine calls as well as the gains.
 */
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "decks/mixer_state.h"

namespace turnova {
namespace {

using testing::DeckTest;

// Gives the decks equal levels, so an expected number can be worked out by hand.
class MixerTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    crossfaderSteepness = 0;
    cueMasterVolume = 0.3;
    // With volume 0.5 and crossfader gain 1, a master of 0.8 makes each deck's main gain 0.4; the
    // cue level of 0.25 stays distinct from it in the logs.
    settings.masterVolume = 0.8;
    settings.cueAfterEffects = true;
    for (int i = 0; i < 4; ++i) {
      DeckState& d = players[static_cast<size_t>(i)];
      d.sourceKind = kSourceWholeFile;
      d.volume = 0.5f;
      d.crossfaderGain = 1.0f;
      d.cueLevel = 0.25f;
      d.frontRear = 0.5;
    }
  }
};

TEST_F(MixerTest, CrossfaderCurvesAtTheCentre) {
  struct Case {
    int curve;
    float gain;
  };
  // At the centre both sides must be equal; 0.70710678 is the square root of one half, which keeps
  // the summed power constant.
  for (const Case& c : {Case{0, 1.0f}, Case{1, 0.5f}, Case{2, 0.75f}, Case{3, 0.70710678f}}) {
    EXPECT_NEAR(GetCrossfaderGain(false, 0.5f, c.curve), c.gain, 1e-6) << c.curve;
    EXPECT_NEAR(GetCrossfaderGain(true, 0.5f, c.curve), c.gain, 1e-6) << c.curve;
  }
  // An unknown curve number gives silence.
  EXPECT_EQ(GetCrossfaderGain(true, 0.5f, 7), 0.0f);
  crossfaderSteepness = 0.1;  // doubles the curve: linear keeps full gain up to the middle
  settings.crossfaderCurve = kCurveLinear;
  players[0].crossfaderSide = 1;
  players[1].crossfaderSide = 2;
  players[2].crossfaderSide = 0;
  // The doubled gain is capped at 1: at 0.25 the linear 0.75 would become 1.5.
  for (float p : {0.0f, 0.25f, 0.5f}) {
    SetCrossfader(p, false);
    EXPECT_EQ(players[0].crossfaderGain, 1.0f) << p;
  }
  // Side 1 has 0.25 left here, doubled to 0.5.
  SetCrossfader(0.75f, false);
  EXPECT_NEAR(players[0].crossfaderGain, 0.5f, 1e-6);
  EXPECT_EQ(players[2].crossfaderGain, 1.0f);  // off the crossfader
}

TEST_F(MixerTest, DisabledCrossfaderHoldsTheCentreExceptUnderAutomix) {
  settings.disableCrossfader = true;
  // The requested 0.1 is dropped, and the glide target is held at the centre too.
  SetCrossfader(0.1f, false);
  EXPECT_EQ(crossfaderPos, 0.5);
  EXPECT_EQ(crossfaderTarget, 0.5);
  settings.automixActive = true;
  SetCrossfader(0.1f, false);
  EXPECT_NEAR(crossfaderPos, 0.1, 1e-6);
  // A negative position keeps the stored one.
  SetCrossfader(-1, false);  // only re-applies
  EXPECT_NEAR(crossfaderPos, 0.1, 1e-6);
}

TEST_F(MixerTest, ReplayGainIsCappedByThePeak) {
  settings.autoGainPreAmp = 6;
  SetGain(0, 20, 0.9);
  EXPECT_NEAR(players[0].gainFactor, 1.5, 1e-9);
  for (double peak : {0.2, 1.0, 3.0}) {
    // -6 dB cancels the pre-amp of 6, so the factor is 1; not even a peak of 3.0 pulls it lower.
    SetGain(0, -6, peak);
    EXPECT_DOUBLE_EQ(players[0].gainFactor, 1.0);
  }
  EXPECT_TRUE(players[0].replayGainApplied);
}

TEST_F(MixerTest, PanIsClampedAndSplitOverTheLimiterGains) {
  engine.takeLog();
  // 3 is clamped to 1, which sends gains of 0 and 2; the two add up to 2.
  SetPan(0, 3);
  EXPECT_EQ(players[0].pan, 1);
  EXPECT_EQ(engine.log, (QStringList{"dsp_setParameter(0, 4, 2, 0, 0)", "dsp_setParameter(0, 4, 3, 2, 0)"}));
  engine.takeLog();
  SetPan(0, -2);  // re-sends the stored pan
  EXPECT_EQ(engine.log.size(), 2);
  // In this mode the same two channel gains carry master and cue, so SetPan must not overwrite
  // them.
  settings.outputMode = kOutputSplitLeftRight;
  engine.takeLog();
  SetPan(0, 0);
  EXPECT_TRUE(engine.log.isEmpty());
}

TEST_F(MixerTest, CueToggleComesBackAtOneWhenNoLevelWasKept) {
  // With both levels at 0 there is nothing to restore, so the toggle falls back to 1; the second
  // toggle keeps that 1 for next time.
  players[0].cueLevel = 0;
  players[0].lastCueLevel = 0;
  SetCueVolume(0, -1);
  EXPECT_EQ(players[0].cueLevel, 1.0f);
  SetCueVolume(0, -1);
  EXPECT_EQ(players[0].cueLevel, 0.0f);
  EXPECT_EQ(players[0].lastCueLevel, 1.0f);
}

TEST_F(MixerTest, GainsOfEveryOutputModeMatchTheirTraces) {
  settings.outputAsioChannels = {"0/1", "2/3", "4/5", ""};
  // Indexed by output mode, for deck 1. 0.4 is the main gain and 0.25 the cue level; modes 3 and 4
  // send the main gain to output 1 and 0 to the others.
  const QStringList expected[6] = {
      {"dsp_setMasterToHeadphonesVolume(0)", "dsp_asio_setVolumes(1, 0, 0.4, 0.5)", "dsp_asio_setVolumes(1, 1, 0, 0.5)",
       "dsp_asio_setVolumes(1, 2, 0, 0.5)", "dsp_asio_setVolumes(1, 3, 0, 0.5)"},
      {"dsp_setMasterToHeadphonesVolume(0.3)", "dsp_asio_setVolumes(1, 0, 0.4, 0.5)",
       "dsp_asio_setVolumes(1, 1, 0.25, 0.5)", "dsp_asio_setVolumes(1, 2, 0.4, 0.5)"},
      {"dsp_setMasterToHeadphonesVolume(0.3)", "dsp_asio_setVolumes(1, 0, 1, 0.5)", "dsp_asio_setVolumes(1, 1, 0, 0.5)",
       "dsp_asio_setVolumes(1, 2, 0, 0.5)", "dsp_asio_setVolumes(1, 3, 0, 0.5)", "dsp_setParameter(1, 4, 2, 0.4, 0)",
       "dsp_setParameter(1, 4, 3, 0.25, 0)"},
      {"dsp_setMasterToHeadphonesVolume(0)", "dsp_asio_setVolumes(1, 0, 0, 0.5)", "dsp_asio_setVolumes(1, 1, 0.4, 0.5)",
       "dsp_asio_setVolumes(1, 2, 0, 0.5)", "dsp_asio_setVolumes(1, 3, 0, 0.5)"},
      {"dsp_setMasterToHeadphonesVolume(0)", "dsp_asio_setVolumes(1, 0, 0, 0.5)", "dsp_asio_setVolumes(1, 1, 0.4, 0.5)",
       "dsp_asio_setVolumes(1, 2, 0, 0.5)", "dsp_asio_setVolumes(1, 3, 0, 0.5)"},
      {"dsp_setMasterToHeadphonesVolume(0.3)", "dsp_asio_setVolumes(1, 0, 0.4, 0.5)",
       "dsp_asio_setVolumes(1, 1, 0.25, 0.5)", "dsp_asio_setVolumes(1, 2, 0.4, 0.5)"},
  };
  for (int mode = 0; mode < 6; ++mode) {
    settings.outputMode = mode;
    engine.takeLog();
    ApplyVolumes(1);
    // Whole lists are compared, so an extra, absent or reordered call fails too.
    EXPECT_EQ(engine.log, expected[mode]) << "mode " << mode;
    EXPECT_NEAR(players[1].mainGain, 0.4f, 1e-6);
  }
  // Front and rear: at 0.75 the front gets half.
  settings.outputMode = kOutputFrontRearHeadphones;
  players[1].frontRear = 0.75;
  engine.takeLog();
  ApplyVolumes(1);
  // Entry 0 is the headphones call, so entry 1 is the front output: 0.4 halved.
  EXPECT_EQ(engine.log[1], "dsp_asio_setVolumes(1, 0, 0.2, 0.5)");
  // Master on the right swaps the two channel gains.
  settings.outputMode = kOutputSplitLeftRight;
  settings.masterOnRight = true;
  engine.takeLog();
  ApplyVolumes(1);
  // Skips the headphones call and the four volume calls. The main gain now goes to parameter 3 and
  // the cue to 2.
  EXPECT_EQ(engine.log.mid(5), (QStringList{"dsp_setParameter(1, 4, 3, 0.4, 0)", "dsp_setParameter(1, 4, 2, 0.25, 0)"}));
}

}  // namespace
}  // namespace turnova
