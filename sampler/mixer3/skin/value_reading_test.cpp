// Reading values against fake deck records, a fake engine and fake neighbours.
#include <gtest/gtest.h>

#include <cmath>

#include "decks/engine_ids.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/value_engine_test_support.h"

namespace turnova {
namespace {

using testing::ValueEngineTest;

// The shared fixture supplies the fake engine and sources; the empty subclass only gives these
// tests a suite name of their own.
class ValueReadingTest : public ValueEngineTest {};

TEST_F(ValueReadingTest, ReadsTheDeckTheMixerAndTheEngine) {
  // A ratio of 1.12246 is two semitones. The -99.5 below leaves a ratio of 0.005, under the 0.01
  // floor, and reads a fixed -80.
  players[1].pitch = 12.246f;
  players[2].pitch = -99.5f;
  players[0].hotCues[2] = 4321;
  players[0].cuePointMs = 99;
  // Both marks lie 1000 ms from the position; only a strictly smaller distance replaces the best,
  // so the earlier mark wins. Marks of 0 count as unset.
  players[0].beatGridMarks[0] = 1000;
  players[0].beatGridMarks[1] = 3000;
  players[0].positionMs = 2000;
  players[3].vuLeft = 0.2f;
  players[3].vuRight = 0.6f;
  players[3].volume = 0.5f;
  masterLevels = {0.2, 0.4};
  splitCueMode = 1;
  settings.masterVolume = 0.7;
  settings.stopAtEndOfPlaylist = 0;
  // A gain of 0.5 is a reduction of 6.0206 dB. Specifier "5" names no chain and reads 0.
  engine.effectParameters[{1, kFxLimiter, 10}] = 0.5;
  // The level is ten times the parameter, 2.5 here, and is capped at 1.
  engine.effectParameters[{0, kFxStatistics, 0}] = 0.25;
  engine.parameters[{2, 23, 0}] = 17;
  struct Case {
    ValueId id;
    const char* spec;
    int player;
    double expected;
  };
  // "2x" scales the right level by the deck's volume, 0.6 * 0.5 = 0.3, and a split cue mode of 1
  // reads as 2. Numbers are taken from the front of the text, so "  -2.5x" gives -2.5.
  const Case cases[] = {
      {kValueMusicalkey, "", 1, 2.0},           {kValueMusicalkey, "", 2, -80},
      {kValueMusicalkey, "", 0, 0},             {kValueLimiterCurrent, "pl", 1, 6.0206},
      {kValueLimiterCurrent, "5", 1, 0},        {kValueLimiterCurrent, "1", 0, 6.0206},
      {kValueClipping, "0", 3, 1},              {kValueClipping, "pl", 3, 0},
      {kValueCuepoint, "3", 0, 4321},           {kValueCuepoint, "", 0, 99},
      {kValueCuepointset, "0", 0, 99},          {kValueBeatgridSetbeat, "", 0, 1000},
      {kValueBeatgridSetbeat, "", 1, 0},        {kValueVuPlayer, "1", 3, 0.2},
      {kValueVuPlayer, "2x", 3, 0.3},           {kValueVuPlayer, "", 3, 0.4},
      {kValueVuMaster, "3", 0, 0.3},            {kValueSplitcue, "", 0, 2},
      {kValueVolumeMasterto, "", 0, 0.7},       {kValueCurrentdeck, "", 2, 3},
      {kValueConstant, "  -2.5x", 0, -2.5},     {kValueOption, "AutoPlay_Repeat", 0, -1},
      {kValueOption, "other", 0, 0},            {kValueDebugFsError, "", 2, 17},
      {kValueBeatleds, "", 0, 1},               {kValueTrackinfo, "", 0, 0},
  };
  // The tolerance covers the float fields of the deck record and the rounded decibel figures.
  for (const Case& c : cases)
    EXPECT_NEAR(skinGetValue(c.id, c.spec, c.player), c.expected, 1e-4) << c.id << " '" << c.spec << "' " << c.player;
}

TEST_F(ValueReadingTest, EffectValuesAndLengthsInBeats) {
  // The last number is the current value: 22050 samples at 44.1 kHz last half a second, one beat
  // at 120 BPM.
  sources.effects["echo_length"] = {0, 220500, 0, false, 22050};
  sources.effects["echo_echo"] = {0, 1, 0, false, 0.4};
  sources.effects["tempo_tempo"] = {0.5, 2, 1, false, 1.5};
  players[0].bpm = 120;
  players[0].pitch = 8;  // not heard in a non-ASIO output's beat
  EXPECT_DOUBLE_EQ(skinGetValue(kValueEffectbpm, "echo_length", 0), 1);
  // Only the part before the bar names the effect, and the spaces around it are trimmed.
  EXPECT_DOUBLE_EQ(skinGetValue(kValueEffectbpmaligned, " echo_length |2", 0), 1);
  EXPECT_DOUBLE_EQ(skinGetValue(kValueEffect, "echo_echo_mutemax", 0), 0.4);
  // The echo's delay is in samples at 44.1 kHz whatever the output's rate; on a live output its
  // beat is heard with the pitch.
  const QString driver = settings.outputDriver;
  settings.outputDriver = QStringLiteral("ASIO - JACK");
  engine.sampleRate = 48000;
  // With the pitch the beat runs at 129.6 BPM, so the same half second holds 1.08 beats. Counting
  // at 48 kHz would give about 0.99.
  EXPECT_NEAR(skinGetValue(kValueEffectbpm, "echo_length", 0), 1.08, 1e-6);
  // The settings are global, so the driver is put back before the remaining checks.
  settings.outputDriver = driver;
  EXPECT_EQ(skinGetValue(kValueEffect, "none", 0), 0);

  // With the tempo control on, the key follows its ratio instead of the pitch.
  sources.switches["TempoControl"] = {true};
  EXPECT_NEAR(skinGetValue(kValueMusicalkey, "", 0), 12 * std::log2(1.5), 1e-12);
}

// Without a loaded track the file rate means nothing: the loop-in point reads 0.
TEST_F(ValueReadingTest, LoopInReadsZeroWithoutATrack) {
  // 44100 samples at 44.1 per millisecond are 1000 ms, but only once the loaded marker is set.
  engine.parameters[{1, kParamLoopIn, 0}] = 44100;
  players[1].fileSampleRate = 44100;
  EXPECT_EQ(skinGetValue(kValueLoopMove, "", 1), 0);
  players[1].loadedMarker = kLoadedMarker;
  EXPECT_DOUBLE_EQ(skinGetValue(kValueLoopMove, "", 1), 1000);
  // A file rate of 0 is caught even with a track loaded, as it would be the divisor.
  players[1].fileSampleRate = 0;
  EXPECT_EQ(skinGetValue(kValueLoopMove, "", 1), 0);
}

TEST_F(ValueReadingTest, SamplerSlotsReadNothingWhileTheMasterIsSilent) {
  // The slot holds a volume of 0.8 from the start; the first read is still 0 because the master is
  // checked before the slot's volume.
  sources.sampleSlots[4] = {1.05, 2, 3, 0.8, 0.6, nullptr, 0};
  EXPECT_EQ(skinGetValue(kValueSamplercc, "volume", 4), 0);
  settings.masterVolume = 1;
  EXPECT_DOUBLE_EQ(skinGetValue(kValueSamplercc, "volume", 4), 0.8);
  EXPECT_DOUBLE_EQ(skinGetValue(kValueSamplercc, "volume_cue", 4), 0.6);
  EXPECT_DOUBLE_EQ(skinGetValue(kValueSamplercc, "pitch", 4), 1.05);
  EXPECT_DOUBLE_EQ(skinGetValue(kValueSamplercc, "eq_high", 4), 42);
  EXPECT_EQ(skinGetValue(kValueSamplercc, "outputtoplayer", 4), 2);
  EXPECT_EQ(skinGetValue(kValueSamplercc, "other", 4), 0);
}

// The smoothing advances once a frame, however many objects read it.
TEST_F(ValueReadingTest, ProcessorLoadJumpsAtOnceAndApproachesASteadyLoad) {
  sources.cpu = 50;
  updateCpuLoadSmoothed();
  EXPECT_DOUBLE_EQ(skinGetValue(kValueCpuusage, "", 0), 0.5);  // a jump above 3 points
  // Two points is too small for a jump, so one update covers only 0.007 of the gap, from 50 to
  // 50.014.
  sources.cpu = 52;
  updateCpuLoadSmoothed();
  const double once = skinGetValue(kValueCpuusage, "", 0);
  EXPECT_DOUBLE_EQ(skinGetValue(kValueCpuusage, "", 0), once);  // a second reader changes nothing
  EXPECT_NEAR(once, (50 + 0.007 * 2) / 100, 1e-12);
  sources.cpu = 100;
  updateCpuLoadSmoothed();
  // The jump is taken at once but stops at 99.4 points, short of full load.
  EXPECT_DOUBLE_EQ(skinGetValue(kValueCpuusage, "", 0), 0.994);
}

TEST_F(ValueReadingTest, OftenReadVariablesMoveForward) {
  // The last field is the read count. "Speed" stays at 0, so "Tempo" overtakes it as soon as a
  // swap is considered.
  scriptVars = {{"Speed", "3", 0}, {"Tempo", "1.25abc", 0}, {"x", "", 0}};
  for (int i = 0; i < 99; ++i) ASSERT_EQ(skinGetValue(kValueVariable, "TEMPO", 0), 1.25);
  EXPECT_EQ(scriptVars[1].name, "Tempo");
  // The hundredth read triggers the swap; the value is taken before it, so the caller still gets
  // 1.25.
  EXPECT_EQ(skinGetValue(kValueVariable, "tempo", 0), 1.25);
  EXPECT_EQ(scriptVars[0].name, "Tempo");
  EXPECT_EQ(scriptVars[0].useCount, 100);
  EXPECT_EQ(skinGetValue(kValueVariable, "missing", 0), 0);
}

// Deck records go up to player 4, per-deck arrays and effects up to 3, and sampler slots up to 5.
// Cue numbers count from 1, and 101 is the last one accepted.
TEST_F(ValueReadingTest, PlayersOutsideWhatAValueIndexesRaiseTheRangeError) {
  EXPECT_THROW(skinGetValue(kValueVolumePlayer, "", 5), RangeError);
  EXPECT_THROW(skinGetValue(kValuePitchbrakespeed, "", 4), RangeError);
  EXPECT_THROW(skinGetValue(kValueSamplercc, "pitch", 6), RangeError);
  EXPECT_THROW(skinGetValue(kValueCuepoint, "102", 0), RangeError);
  EXPECT_THROW(skinGetValue(kValueEffect, "x", 4), RangeError);
  EXPECT_NO_THROW(skinGetValue(kValueCuepoint, "101", 0));
  EXPECT_NO_THROW(skinGetValue(kValueVolumePlayer, "", 4));
  EXPECT_NO_THROW(skinGetValue(kValueCrossfader, "", 9));
}

}  // namespace
}  // namespace turnova
