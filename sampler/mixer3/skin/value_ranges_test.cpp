// Ranges, defaults, the scaled view and resets of the value engine, against fake deck and
// engine sources and a recording stand-in for reading and setting values.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "decks/deck_state.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/value_engine.h"

namespace turnova {

namespace {
// The key leaves out the player, so one entry answers for every player. The map outlives each
// test, so SetUp empties it.
std::map<std::pair<ValueId, QString>, double> fakeValues;
struct SetCall {
  ValueId id;
  QString specifier;
  double value;
  int player;
};
// Calls in the order they arrive. Nothing is copied back into fakeValues, so a value that has been
// set is not seen by a later read.
std::vector<SetCall> setCalls;
}  // namespace

namespace {

// Reading and setting values are checked apart; here they read a table and record.
class TableValues final : public SkinValueAccess {
 public:
  double getValue(ValueId id, const QString& specifier, int) override {
    const auto it = fakeValues.find({id, specifier});
    return it == fakeValues.end() ? 0 : it->second;
  }
  void setValue(ValueId id, const QString& specifier, double value, int player) override {
    setCalls.push_back({id, specifier, value, player});
  }
};

// The deck argument is ignored, so each deck sees the same effects. An entry starts with minimum,
// maximum and default; the flag after them selects the cubic curve, as for "gain".
struct FakeSources : ValueEngineSources {
  std::map<QString, EffectParameterRange> effects;
  std::vector<QString> resets;
  std::map<int, int> presets;
  std::optional<EffectParameterRange> effectParameter(int, const QString& name) override {
    const auto it = effects.find(name);
    return it == effects.end() ? std::nullopt : std::optional(it->second);
  }
  bool resetEffectParameter(int, const QString& name) override {
    resets.push_back(name);
    return effects.count(name) != 0;
  }
  // Indexing inserts a 0 for an unlisted slot, so a plug-in the test does not mention has no
  // presets.
  int nbPresets(int, int slot) override { return presets[slot]; }
  int vinylQualityMax(int) override { return 0; }
};

class ValueRangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setValueEngineSources(&sources);
    setSkinValueAccess(&values);
    for (DeckState& d : players) d = DeckState{};
    // Has to follow the loop above, which would otherwise overwrite the 16 with the record's own
    // initial range.
    for (DeckState& d : players) d.pitchRange = 16;
    fakeValues.clear();
    setCalls.clear();
    sources.effects["echo_length"] = {0, 10, 5, false};
    sources.effects["gain"] = {0, 8, 2, true};
    sources.effects["amp_set"] = {0, 4, 1, false};
  }
  void TearDown() override {
    setSkinValueAccess(nullptr);
    setValueEngineSources(nullptr);
    for (DeckState& d : players) d = DeckState{};
  }
  // NaN equals nothing, so a comparison fails when no call was recorded, instead of reading the
  // back of an empty vector.
  double lastSet() const { return setCalls.empty() ? NAN : setCalls.back().value; }

  FakeSources sources;
  TableValues values;
};

TEST_F(ValueRangesTest, RangesFollowDecksSpecifiersAndFallBackToZeroOne) {
  struct Case {
    ValueId id;
    const char* spec;
    int player;
    double lo, hi;
  };
  // Differs from the 16 of the other decks, so the -10..10 expected for deck 0 can only come from
  // its own record.
  players[0].pitchRange = 10;
  players[2].lengthMs = 90000;
  players[3].positionMs = 1234;
  // Specifier "2" addresses slot 102, as plug-in slots start at 100. Sixteen presets give 0..15,
  // the maximum being the last index and not the count.
  sources.presets[102] = 16;
  // A pitch specifier of "8" replaces the deck's range, while "", "0" and "x" fall back to its 16.
  // Players 9 and 7 are accepted because those two values index no deck.
  const Case cases[] = {
      {kValuePitch, "8", 1, -8, 8},           {kValuePitch, "", 1, -16, 16},
      {kValuePitch, "0", 1, -16, 16},         {kValuePitchto, "x", 1, -16, 16},
      {kValueControllerpitch, "", 0, -10, 10}, {kValuePitchbend, "", 0, -1, 1},
      {kValuePitchbend, "3", 0, -3, 3},       {kValueSamplercc, "pitch", 5, 0.9, 1.1},
      {kValueSamplercc, "eq_mid", 0, -1, 1},  {kValueSamplercc, "outputtoplayer", 0, -1, 3},
      {kValueSamplercc, "volume", 0, 0, 1},   {kValueTimeelapsed, "", 2, 0, 90000},
      {kValueTimeremaining, "", 3, 0, 1234},  {kValueLoopMove, "", 1, 0, 1},
      {kValueCuepoint, "", 3, 0, 1},          {kValueEffectvstpreset, "2", 0, 0, 15},
      {kValueEffect, "echo_length", 0, 0, 10}, {kValueEffect, "unknown", 0, 0, 1},
      {kValueVolumeCueallchannels, "", 9, 0.02, 1}, {kValueWaveformzoom, "", 0, 2.23, 20},
      {kValueCurrentdeck, "", 0, 1, 4},       {kValueVinylcontrolQuality, "", 0, 0, 1},
      {kValueTrackinfo, "", 7, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(skinGetMin(c.id, c.spec, c.player), c.lo) << c.id << " " << c.spec;
    EXPECT_DOUBLE_EQ(skinGetMax(c.id, c.spec, c.player), c.hi) << c.id << " " << c.spec;
  }
  EXPECT_EQ(skinGetDefault(kValueVolumePlayer, ""), 0.76);
  EXPECT_EQ(skinGetDefault(kValueEffect, "echo_length"), 5);
  EXPECT_EQ(skinGetDefault(kValueTrackinfo, ""), 0);
}

TEST_F(ValueRangesTest, ScaledReadingClampsAndAppliesTheCurves) {
  // Raw values beyond either end are clamped before scaling: 99 reads as 1 and -5 as 0.
  fakeValues[{kValueCrossfaderspeed, ""}] = 99;
  EXPECT_EQ(skinGetValueRel(kValueCrossfaderspeed, "", 0), 1);
  fakeValues[{kValueCrossfaderspeed, ""}] = -5;
  EXPECT_EQ(skinGetValueRel(kValueCrossfaderspeed, "", 0), 0);

  // The disc reads as the fraction of the current turn. "33" means 33 1/3 turns a minute, or 1800
  // ms a turn, so 2700 ms is one and a half turns and reads 0.5.
  players[1].positionMs = 2700;
  EXPECT_DOUBLE_EQ(skinGetValueRel(kValueDisc, "33", 1), 0.5);
  players[1].positionMs = 2000;
  // A turn at 45 lasts 1333.33 ms. The part left of 2000 ms counts in whole milliseconds, 667 and
  // not 666.67, while the divisor stays unrounded.
  EXPECT_DOUBLE_EQ(skinGetValueRel(kValueDisc, "45", 1), 667 / (60000.0 / 45));

  fakeValues[{kValueEffect, "gain"}] = 2;  // a quarter of its range
  // The cube root of 0.25 is about 0.63; setting applies the cube, so the two undo each other.
  EXPECT_NEAR(skinGetValueRel(kValueEffect, "gain", 0), 0.63, 0.005);
  fakeValues[{kValueEffect, "amp_set"}] = 1;
  // Unity sits at mid-travel: 0..1 fills the lower half and 1..4 the upper. So 2.5, halfway from 1
  // to 4, reads 0.5 + 0.25 = 0.75.
  EXPECT_EQ(skinGetValueRel(kValueEffect, "amp_set", 0), 0.5);
  fakeValues[{kValueEffect, "amp_set"}] = 2.5;
  EXPECT_EQ(skinGetValueRel(kValueEffect, "amp_set", 0), 0.75);
  EXPECT_EQ(skinGetDefaultRel(kValueEffect, "amp_set", 0), 0.25);  // no curve for defaults
  EXPECT_NEAR(skinGetDefaultRel(kValueEffect, "gain", 0), 0.63, 0.005);

  fakeValues[{kValueLooplengthMovebeats, ""}] = 4;
  EXPECT_EQ(skinGetValueRel(kValueLooplengthMovebeats, "", 0), 0.5);

  // Beat lengths snap to the nearest step of a ladder and read as its index in ninths. 0.6 is
  // nearer to 1/2 (index 4) than to 3/4 (index 5), 0.7 is the reverse, and 100 stays on the last
  // step.
  const std::pair<double, double> aligned[] = {{1.0 / 32, 0}, {1.0 / 16, 1.0 / 9}, {0.6, 4.0 / 9}, {0.7, 5.0 / 9},
                                               {8, 1},        {100, 1}};
  for (const auto& [beats, r] : aligned) {
    fakeValues[{kValueEffectbpmaligned, "echo_length"}] = beats;
    EXPECT_DOUBLE_EQ(skinGetValueRel(kValueEffectbpmaligned, "echo_length", 0), r) << beats;
  }
}

TEST_F(ValueRangesTest, ScaledSettingAppliesTheCurves) {
  // On -1..1, 0.49 would give -0.02, close enough to the centre to snap to 0; 0.48 gives -0.04 and
  // is kept.
  skinSetValueRel(kValuePitchbend, "", 0.49, 0);
  EXPECT_EQ(lastSet(), 0);
  skinSetValueRel(kValuePitchbend, "", 0.48, 0);
  EXPECT_NEAR(lastSet(), -0.04, 1e-12);

  // The position times nine picks the step: 0.61 gives 5.49, so index 5, or 3/4 of a beat. 0.5
  // gives 4.5 and lands on index 4, or 1/2.
  const std::pair<double, double> aligned[] = {{0.5, 0.5}, {0.61, 0.75}, {1.0, 8}, {0, 1.0 / 32}};
  for (const auto& [r, beats] : aligned) {
    skinSetValueRel(kValueEffectbpmaligned, "echo_length", r, 2);
    ASSERT_FALSE(setCalls.empty());
    // The aligned id only chooses the step; the length is set under the plain id.
    EXPECT_EQ(setCalls.back().id, kValueEffectbpm);
    EXPECT_EQ(setCalls.back().specifier, "echo_length");
    EXPECT_EQ(setCalls.back().player, 2);
    EXPECT_DOUBLE_EQ(lastSet(), beats) << r;
  }

  skinSetValueRel(kValueEffect, "gain", 0.5, 0);
  EXPECT_DOUBLE_EQ(lastSet(), 1);  // an eighth of 0..8
  skinSetValueRel(kValueEffect, "amp_set", 0.75, 0);
  // 0.75 is halfway through the upper half, so it lands halfway from 1 to 4, at 2.5.
  EXPECT_DOUBLE_EQ(lastSet(), 1 + 0.5 * 3);
  skinSetValueRel(kValueEffect, "amp_set", 0.25, 0);
  EXPECT_DOUBLE_EQ(lastSet(), 0.5);
  skinSetValueRel(kValueLooplengthMovebeats, "", 0.5, 0);
  EXPECT_DOUBLE_EQ(lastSet(), 4);
}

// A plug-in with one preset or none, a pitch range of 0, and "amp_set" with a maximum of 1 (no
// travel above unity).
TEST_F(ValueRangesTest, ValuesWithoutRoomReadZeroAndSetTheirMinimum) {
  // A single preset makes the range 0..0, where scaling would divide by zero.
  sources.presets[101] = 1;
  sources.presets[103] = 0;
  players[1].pitchRange = 0;
  sources.effects["amp_set"] = {0, 1, 1, false};
  fakeValues[{kValueEffectvstpreset, "1"}] = 0;
  fakeValues[{kValueEffect, "amp_set"}] = 1;
  const std::tuple<ValueId, const char*, int, double> cases[] = {
      {kValueEffectvstpreset, "1", 0, 0}, {kValueEffectvstpreset, "3", 0, 0}, {kValuePitch, "", 1, 0},
      {kValueEffect, "amp_set", 0, 0}};
  for (const auto& [id, spec, player, lo] : cases) {
    EXPECT_EQ(skinGetValueRel(id, spec, player), 0) << id << spec;
    // The effect is left out because its default skips the unity curve, and 0..1 still has width
    // to scale in.
    if (id != kValueEffect) {
      EXPECT_EQ(skinGetDefaultRel(id, spec, player), 0) << id << spec;
    }
    skinSetValueRel(id, spec, 0.8, player);
    EXPECT_EQ(lastSet(), lo) << id << spec;
  }
}

TEST_F(ValueRangesTest, ResetsLandInsideTheRange) {
  // The current deck resets to 1 because its range starts there, and the zoom to about 6.32,
  // inside 2.23..20.
  const std::tuple<ValueId, const char*, double> cases[] = {
      {kValuePitchrange, "", 8},          {kValueSamplercc, "pitch", 1},
      {kValueVinylSpeedmultiplier, "", 1}, {kValueVolumeCueallchannels, "", 1},
      {kValueCrossfader, "", 0.5},        {kValuePanFrPlayer, "", 0.5},
      {kValueWaveformzoom, "", std::sqrt(40.0)}, {kValuePitch, "", 0},
      {kValueCurrentdeck, "", 1},         {kValueVolumeMaster, "", 1},
      {kValueTrackinfo, "", 0}};
  for (const auto& [id, spec, value] : cases) {
    skinResetValue(id, spec, 1);
    ASSERT_FALSE(setCalls.empty());
    // Earlier calls stay in the list, so the id shows that this reset made the last one.
    EXPECT_EQ(setCalls.back().id, id);
    EXPECT_DOUBLE_EQ(lastSet(), value) << id << spec;
  }
  setCalls.clear();
  // Effects are reset through the sources and set no value here, even when the source reports the
  // name as unknown.
  skinResetValue(kValueEffect, "echo_length", 2);
  skinResetValue(kValueEffect, "nothing", 2);
  EXPECT_TRUE(setCalls.empty());
  EXPECT_EQ(sources.resets, std::vector<QString>({"echo_length", "nothing"}));
}

// Limits differ by what a value indexes: deck records accept player 4, per-deck settings and
// effects stop at 3, sampler slots at 5, and the master volume ignores the player.
TEST_F(ValueRangesTest, PlayersOutsideWhatAValueIndexesRaiseTheRangeError) {
  EXPECT_THROW(skinGetMax(kValuePitch, "", 5), RangeError);
  EXPECT_THROW(skinGetValueRel(kValueControllerpitch, "", -1), RangeError);
  EXPECT_THROW(skinGetMax(kValueTimeelapsed, "", 5), RangeError);
  EXPECT_THROW(skinGetMin(kValueSamplercc, "volume", 6), RangeError);
  EXPECT_THROW(skinGetMax(kValueVinylcontrolQuality, "", 4), RangeError);
  EXPECT_THROW(skinGetMax(kValueEffect, "gain", 4), RangeError);
  EXPECT_THROW(skinResetValue(kValueEffect, "gain", 5), RangeError);
  EXPECT_NO_THROW(skinGetMax(kValuePitch, "", 4));
  EXPECT_NO_THROW(skinGetValueRel(kValueVolumeMaster, "", 9));
  EXPECT_TRUE(setCalls.empty());
}

}  // namespace
}  // namespace turnova
