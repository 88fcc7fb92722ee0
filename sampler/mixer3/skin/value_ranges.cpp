// The value engine's ranges, defaults, scaled view and reset.
#include <algorithm>
#include <array>
#include <cmath>

#include "decks/deck_state.h"
#include "sampler/sample_slot.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"

namespace turnova {

namespace {

// Turns values into positions 0..1 and back, using a minimum, maximum and default chosen by value
// id. Reading, setting and resetting fetch the range first and then go through the skinGet and
// skinSet functions, so an installed SkinValueAccess sees these inner calls too. The curves for
// reading and setting are inverses and must be changed together. A range without room is caught
// before any division by its width. Players are checked where a value indexes a record, which
// raises RangeError.
constexpr int kDecks = 4;

// For values that exist only on decks 0..3; record() below also accepts the preview player.
int deckPlayer(int player) {
  if (player < 0 || player >= kDecks) throw RangeError();
  return player;
}
int sampleSlot(int player) {
  if (player < 0 || player >= kSampleSlots) throw RangeError();
  return player;
}

ValueEngineSources& sources() { return valueEngineSources(); }

const DeckState& record(int player) { return checkedAt(players, player); }

double pitchRangeOf(int player) { return record(player).pitchRange; }

// The highest time of a track: its length, else where it stands, else 1.
double timeMax(int player) {
  // The result is above 0 in each case, so the time values keep a usable range with no track
  // loaded. With length 0 and position 5000, the maximum is 5000.
  const DeckState& d = record(player);
  if (d.lengthMs > 0) return d.lengthMs;
  if (d.positionMs > 0) return d.positionMs;
  return 1;
}

// The span of "pitch" and "pitchto": a non-zero specifier number overrides the deck's range.
double pitchSpan(const QString& specifier, int player) {
  // With specifier "12" the pitch runs from -12 to 12 whatever the deck's range is; "0" falls back
  // to the deck's range, and only then is the player checked.
  if (!specifier.isEmpty())
    if (const double m = leadingNumber(specifier); m != 0) return m;
  return pitchRangeOf(player);
}

double bendSpan(const QString& specifier) {
  // Without a number other than 0 the bend runs from -1 to 1.
  const double b = leadingNumber(specifier);
  return b != 0 ? b : 1;
}

std::optional<EffectParameterRange> effectParameter(const QString& specifier, int deck) {
  return sources().effectParameter(deckPlayer(deck), specifier);
}

// Beat lengths of the beat-aligned effect lengths, one a ninth of the travel apart.
constexpr std::array<double, 10> kAlignedBeats = {1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2,
                                                  3.0 / 4,  1,        2,        4,        8};

// The index of the first bound not exceeded is also the index in kAlignedBeats, so both tables
// must keep the same order. 0.3 beats is first covered by 3/8 at index 3, giving 3/9, the position
// of 1/4 beat. A length exactly on a bound goes to the shorter neighbour, and one above 6 gives 1.
double alignedPosition(double beats) {
  // Halfway between neighbours, except 2/3 between 1/2 and 3/4.
  constexpr std::array<double, 9> upTo = {1.0 / 32, 3.0 / 32, 3.0 / 16, 3.0 / 8, 1.0 / 2 + 1.0 / 6,
                                          7.0 / 8,  3.0 / 2,  3,        6};
  for (std::size_t i = 0; i < upTo.size(); ++i)
    if (beats <= upTo[i]) return double(i) / 9;
  return 1;
}

// The disc turns once in 1800 ms at 33 1/3, else in 1333.33 ms at 45.
double discTurn(const QString& specifier, int player) {
  // Any specifier not starting with "33" means 45.
  const double period = specifier.startsWith(QStringLiteral("33")) ? 60000.0 / (100.0 / 3) : 60000.0 / 45;
  const double position = roundHalfEven(record(player).positionMs);
  // The remainder uses the period in whole milliseconds, the division the exact one, so the result
  // stays below 1. At 33, position 2700 leaves 900 of 1800 and gives 0.5.
  return std::fmod(position, roundHalfEven(period)) / period;
}

bool isAmpSet(ValueId id, const QString& specifier) { return id == kValueEffect && specifier == u"amp_set"; }

}  // namespace

// Ids with a range on both sides of 0 take their span from the same helper as skinGetMax; a change
// to one needs the same change to the other.
double valueEngineGetMin(ValueId id, const QString& specifier, int player) {
  switch (id) {
    case kValueCurrentdeck:
    case kValueBeatleds:
    case kValuePitchrange: return 1;
    case kValueDebugFsError: return -200;
    case kValueMusicalkey: return -12;
    case kValueVolumeCueallchannels: return 0.02;
    case kValueCrossfaderspeed: return 0.05;
    case kValuePanLrPlayer:
    case kValueBeatsync: return -1;
    case kValueControllerpitch: return -pitchRangeOf(player);
    case kValuePitch:
    case kValuePitchto: return -pitchSpan(specifier, player);
    case kValuePitchbend: return -bendSpan(specifier);
    case kValueEffect: {
      const auto p = effectParameter(specifier, player);
      return p ? p->minimum : 0;
    }
    case kValueSamplercc:
      // Called only for its check: a slot out of range raises RangeError even for specifiers that
      // do not use it.
      sampleSlot(player);
      // Slots have no pitch range of their own and follow deck 0's: a range of 8 gives speeds from
      // 0.92 to 1.08.
      if (specifier == u"pitch") return 1 - pitchRangeOf(0) / 100;
      if (specifier == u"outputtoplayer" || specifier == u"eq_low" || specifier == u"eq_mid" || specifier == u"eq_high")
        return -1;
      return 0;
    case kValueVinylSpeedmultiplier: return 0.5;
    case kValueWaveformzoom:
    case kValueBothwaveformszoom: return 2.23;
    default: return 0;
  }
}

double skinGetMax(ValueId id, const QString& specifier, int player) {
  switch (id) {
    case kValueCurrentdeck:
    case kValueBeatleds: return 4;
    case kValueActivedeck: return 3;
    case kValueDebugFsError: return 200;
    case kValueTimeremaining:
    case kValueTimeelapsed:
    case kValueLoopMove: return timeMax(player);
    case kValueLimiterCurrent:
    case kValueMusicalkey: return 12;
    case kValueCrossfaderspeed: return 30;
    case kValueSplitcue:
    case kValueCrossfaderselection:
    case kValueVinylSpeedmultiplier: return 2;
    case kValueControllerpitch: return pitchRangeOf(player);
    case kValuePitch:
    case kValuePitchto: return pitchSpan(specifier, player);
    case kValuePitchrange: return 100;
    case kValuePitchbend: return bendSpan(specifier);
    case kValuePitchbrakespeed:
    case kValuePitchstartupspeed: return 10000;
    case kValueCuepoint:
    case kValueCuepointset: {
      // Unlike timeMax, the current position is no substitute here: without a length the maximum
      // is 1.
      const double length = record(player).lengthMs;
      return length > 0 ? length : 1;
    }
    case kValueEffectvstpreset:
      // Presets count from 0, so 8 presets give a maximum of 7. With none the maximum is -1, below
      // the minimum of 0, which the scaled view treats as a range without room. Specifier "2" asks
      // for effect slot 102.
      return sources().nbPresets(deckPlayer(player), 100 + toInt32(leadingNumber(specifier))) - 1;
    case kValueEffect: {
      const auto p = effectParameter(specifier, player);
      return p ? p->maximum : 1;
    }
    case kValueLfoSpeed:
    case kValueLooplengthMovebeats: return 16;
    case kValueSamplercc:
      sampleSlot(player);
      if (specifier == u"pitch") return 1 + pitchRangeOf(0) / 100;
      if (specifier == u"outputtoplayer" || specifier == u"outputchannel") return 3;
      return 1;
    case kValueVinylcontrolQuality: {
      const int most = sources().vinylQualityMax(deckPlayer(player));
      return most > 0 ? most : 1;
    }
    case kValueWaveformzoom:
    case kValueBothwaveformszoom: return 20;
    default: return 1;
  }
}

// Values whose plain default lies below their minimum get one inside their range: a pitch range
// of 8 %, unity speed for a sample slot and the vinyl, full cue level.
double skinGetDefault(ValueId id, const QString& specifier) {
  // A default may still lie outside its range: kValueCurrentdeck gets 0 with a minimum of 1.
  // Callers therefore clamp what they get from here.
  switch (id) {
    case kValueVolumeMaster:
    case kValueVolumeMasterto:
    case kValueVolumeCueallchannels:
    case kValueVinylSpeedmultiplier: return 1;
    case kValueVolumePlayer: return 0.76;
    case kValueCrossfaderspeed: return 0.05;
    case kValuePitchrange: return 8;
    case kValueSamplercc: return specifier == u"pitch" ? 1 : 0;
    case kValueEffect: {
      const auto p = sources().effectParameter(0, specifier);
      return p ? p->defaultValue : 0;
    }
    default: return 0;
  }
}

double valueEngineGetValueRel(ValueId id, const QString& specifier, int player) {
  // Handled before the range is fetched, as the turn comes straight from the track position.
  if (id == kValueDisc) return discTurn(specifier, player);
  const double lo = skinGetMin(id, specifier, player);
  const double hi = skinGetMax(id, specifier, player);
  const double value = skinGetValue(id, specifier, player);
  // The steps are not spread evenly over the range, so the beat table decides and the minimum and
  // maximum are not used.
  if (id == kValueEffectbpmaligned) return alignedPosition(value);
  if (hi <= lo) return 0;
  // Clamping first keeps the position within 0..1, whatever the current value is.
  const double v = std::clamp(value, lo, hi);
  double r = (v - lo) / (hi - lo);
  if (id == kValueEffect) {
    // Undoes the cubing done when setting: a linear share of 0.125 shows as position 0.5.
    if (const auto p = effectParameter(specifier, player); p && p->cubic) r = std::cbrt(r);
    if (isAmpSet(id, specifier)) {
      // The lower half of the travel is 0..1, the upper half 1..max: a maximum of 1 leaves
      // no travel.
      if (hi <= 1) return 0;
      // With a maximum of 4, a value of 2.5 gives 0.5 + 1.5 / 3 / 2 = 0.75. Both halves meet at
      // 0.5 for a value of 1.
      r = v <= 1 ? v * 0.5 : 0.5 + (v - 1) / (hi - 1) / 2;
    }
  } else if (id == kValueLooplengthMovebeats) {
    // Gives short loops more of the travel: 4 of 16 beats is a share of 0.25 and shows at 0.5.
    r = std::sqrt(r);
  }
  return r;
}

double skinGetDefaultRel(ValueId id, const QString& specifier, int player) {
  const double lo = skinGetMin(id, specifier, player);
  const double hi = skinGetMax(id, specifier, player);
  if (hi <= lo) return 0;
  // For a pitch range of -8..8 the default 0 lands at 0.5.
  const double d = std::clamp(skinGetDefault(id, specifier), lo, hi);
  double r = (d - lo) / (hi - lo);
  if (id == kValueEffect)
    if (const auto p = effectParameter(specifier, player); p && p->cubic) r = std::cbrt(r);
  return r;
}

void valueEngineSetValueRel(ValueId id, const QString& specifier, double r, int player) {
  const double lo = skinGetMin(id, specifier, player);
  const double hi = skinGetMax(id, specifier, player);
  switch (id) {
    case kValueEffect:
      // Gives finer control near the minimum: position 0.5 becomes a share of 0.125.
      if (const auto p = effectParameter(specifier, player); p && p->cubic) r = r * r * r;
      if (isAmpSet(id, specifier)) {
        // The inverse of the reading: with a maximum of 4, position 0.75 sets 1 + 0.25 * 2 * 3 =
        // 2.5. It returns at once, since the linear step at the end would scale the result again.
        skinSetValue(id, specifier, hi <= 1 ? lo : r <= 0.5 ? 2 * r : 1 + (r - 0.5) * 2 * (hi - 1), player);
        return;
      }
      break;
    case kValueEffectbpmaligned: {
      // Rounds to the nearest of ten steps; the clamp keeps the table index valid for positions
      // outside 0..1. Position 0.5 gives 4.5, rounded to the even 4, which is half a beat. The
      // length is then set in beats through kValueEffectbpm.
      const double n = std::clamp(roundHalfEven(r * 9), 0.0, 9.0);
      skinSetValue(kValueEffectbpm, specifier, kAlignedBeats[static_cast<std::size_t>(n)], player);
      return;
    }
    // Position 0.5 becomes 0.25, so 4 of 16 beats.
    case kValueLooplengthMovebeats: r = r * r; break;
    case kValuePitchbend:
      // The centre of a 7-bit controller (63 or 64) is no bend.
      if (r > 62.0 / 127 && r < 64.0 / 127) r = 0.5;
      break;
    default: break;
  }
  skinSetValue(id, specifier, hi <= lo ? lo : lo + (hi - lo) * r, player);
}

void valueEngineResetValue(ValueId id, const QString& specifier, int player) {
  switch (id) {
    // These rest in the middle, while skinGetDefault would answer 0, one end of their range.
    case kValueCrossfader:
    case kValueCrossfaderto:
    case kValuePanFrPlayer: skinSetValueRel(id, specifier, 0.5, player); return;
    case kValueWaveformzoom:
    // About 6.32, inside the zoom range of 2.23 to 20; the general default of 0 would be clamped
    // to the minimum.
    case kValueBothwaveformszoom: skinSetValue(id, specifier, std::sqrt(40.0), player); return;
    // The sources restore the parameter and inform the engine, so no value is set here. A name the
    // deck does not have changes nothing.
    case kValueEffect: sources().resetEffectParameter(deckPlayer(player), specifier); return;
    default: break;
  }
  const double lo = skinGetMin(id, specifier, player);
  const double hi = skinGetMax(id, specifier, player);
  const double d = skinGetDefault(id, specifier);
  // The test for room comes first because std::clamp must not be given a minimum above the
  // maximum. kValueCurrentdeck, with default 0 and range 1..4, is reset to 1.
  skinSetValue(id, specifier, hi <= lo ? lo : std::clamp(d, lo, hi), player);
}

}  // namespace turnova
