#pragma once
// The per-deck low-frequency oscillator: a beat-synchronised sine, triangle or square wave
// that moves one control value of the vocabulary (the deck's volume by default) between two
// relative positions, stepped once a frame by the main loop. Its fields are the value words
// "lfo_enabled", "lfo_controlvalue", "lfo_controlvaluespecifier", "lfo_shape", "lfo_speed",
// "lfo_minvalue" and "lfo_maxvalue" of the value engine, which reads and sets them through
// lfoValue and setLfoValue. User-interface thread only.
#include <QString>

#include <array>
#include <optional>

namespace turnova {

enum LfoShape : int { kLfoSine = 0, kLfoTriangle = 1, kLfoSquare = 2 };

struct LFOState {
  bool enabled = false;
  int deck = 0;
  int controlValue = 0;  // ObjectValueId moved by the LFO
  QString controlValueSpecifier;
  int shape = kLfoSine;
  double speedBeats = 0.0;  // one cycle, in beats
  double minValue = 0.0;    // relative position at the wave's low point
  double maxValue = 0.0;    // and at its high point
  double phase = 0.0;       // 0..1
  double lastTimeMs = 0.0;  // exactTimeMs() of the last step
};

inline std::array<LFOState, 4> lfos{};

// A fresh record for the deck: the volume over its whole range, a cycle of 4 beats.
void InitLFO(LFOState& lfo, int deck);
// One step; returns the relative position given to the control, none when the LFO is off or
// has no cycle (a speed of 0 beats leaves everything as it was).
std::optional<double> UpdateLFO(LFOState& lfo);
// The wave 0..1 of a shape at a phase 0..1.
double lfoWave(int shape, double phase);

// The value words of the LFO fields (ids 72-78): what the value engine reads and sets. The
// shape reads 0, 0.5 or 1; setting it takes below 0.3 as sine, below 0.6 triangle, else square.
// "lfo_controlvalue" takes the value word in the specifier. Other ids read 0 and set nothing.
double lfoValue(const LFOState& lfo, int valueId);
void setLfoValue(LFOState& lfo, int valueId, double value, const QString& specifier);

}  // namespace turnova
