/*
 * Moves a control along a repeating wave in time with a deck's tempo. UpdateLFO turns the time
 * since its last step into a share of a cycle, adds it to the phase, has lfoWave shape the result
 * and hands the scaled position to skinSetValueRel. The phase and lastTimeMs kept in the LFOState
 * carry the wave from one call to the next. lfoValue and setLfoValue work on the same record, so a
 * changed field takes effect at the next step.
 */
#include "effects/lfo.h"

#include <cmath>
#include <numbers>

#include "decks/deck_operations.h"
#include "shell/exact_time.h"
#include "skin/control_vocabulary.h"
#include "skin/object_ids.h"
#include "skin/value_engine.h"

namespace turnova {

void InitLFO(LFOState& lfo, int deck) {
  lfo = LFOState{};
  lfo.deck = deck;
  lfo.controlValue = kValueVolumePlayer;
  lfo.speedBeats = 4;
  lfo.minValue = 0;
  lfo.maxValue = 1;
}

double lfoWave(int shape, double phase) {
  switch (shape) {
    case kLfoTriangle: return phase < 0.5 ? 2 * phase : 1 - (phase - 0.5) * 2;
    case kLfoSquare: return phase < 0.5 ? 1.0 : 0.0;
    // The sine is shifted from -1..1 to 0..1, so it starts in the middle: phase 0 gives 0.5, 0.25
    // gives 1 and 0.75 gives 0.
    default: return (std::sin(2 * std::numbers::pi * phase) + 1) / 2;
  }
}

std::optional<double> UpdateLFO(LFOState& lfo) {
  // A cycle of no length (or a speed that is no number) has no phase to move.
  if (!lfo.enabled || !(lfo.speedBeats > 0)) return std::nullopt;
  const double bpm = GetBPM(lfo.deck, true, true);
  // Four beats at 120 BPM make 4 * 60000 / 120 = 2000 ms, so a step of 20 ms adds 0.01 to the
  // phase.
  const double periodMs = lfo.speedBeats * 60000.0 / bpm;
  const double now = exactTimeMs();
  // After a stall the wave goes on from where it stopped rather than jumping.
  if (now - lfo.lastTimeMs > 1000 || now - lfo.lastTimeMs < -1000) lfo.lastTimeMs = now;
  lfo.phase += (now - lfo.lastTimeMs) / periodMs;
  while (lfo.phase > 1) lfo.phase -= 1;
  lfo.lastTimeMs = now;
  // A minValue above maxValue turns the wave upside down.
  const double position = lfo.minValue + (lfo.maxValue - lfo.minValue) * lfoWave(lfo.shape, lfo.phase);
  skinSetValueRel(lfo.controlValue, lfo.controlValueSpecifier, position, lfo.deck);
  return position;
}

double lfoValue(const LFOState& lfo, int valueId) {
  switch (valueId) {
    case kValueLfoEnabled: return lfo.enabled ? 1 : 0;
    case kValueLfoControlvalue: return lfo.controlValue;
    case kValueLfoShape:
      return lfo.shape == kLfoTriangle ? 0.5 : lfo.shape == kLfoSquare ? 1.0 : 0.0;
    case kValueLfoSpeed: return lfo.speedBeats;
    case kValueLfoMinvalue: return lfo.minValue;
    case kValueLfoMaxvalue: return lfo.maxValue;
    default: return 0;
  }
}

void setLfoValue(LFOState& lfo, int valueId, double value, const QString& specifier) {
  switch (valueId) {
    case kValueLfoEnabled: lfo.enabled = value >= 0.5; break;
    case kValueLfoControlvalue:
      // Without a word the caller offers the menu of value words instead.
      if (!specifier.isEmpty()) lfo.controlValue = valueIdFromName(specifier);
      break;
    case kValueLfoControlvaluespecifier: lfo.controlValueSpecifier = specifier; break;
    case kValueLfoShape: lfo.shape = value < 0.3 ? kLfoSine : value < 0.6 ? kLfoTriangle : kLfoSquare; break;
    case kValueLfoSpeed: lfo.speedBeats = value; break;
    case kValueLfoMinvalue: lfo.minValue = value; break;
    case kValueLfoMaxvalue: lfo.maxValue = value; break;
    default: break;
  }
}

}  // namespace turnova
