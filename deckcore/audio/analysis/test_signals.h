#pragma once
// Synthesised signals for the analysis tests: kick-drum click tracks and chords.
#include <cmath>
#include <cstdint>
#include <vector>

namespace deckcore::testsignals {

// A kick (decaying 55 Hz sine, 150 ms) on every beat; `swing` delays every second eighth
// note's extra kick by that fraction of a beat (0: none), `stray` adds a weak off-beat kick
// 200 ms after every seventh beat, `accent` makes the first beat of each bar of four louder
// than the others. A quiet noise floor keeps the signal from repeating exactly. Samples in the
// 16-bit range.
inline std::vector<float> clickTrack(double bpm, double seconds, double rate, double swing = 0,
                                     bool stray = false, bool accent = false) {
  std::vector<float> out(static_cast<size_t>(seconds * rate), 0.0f);
  uint32_t seed = 12345;
  for (float& s : out) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0 * 100.0);
  }
  const double period = 60.0 / bpm;
  auto addKick = [&](double at, double gain) {
    const size_t start = static_cast<size_t>(at * rate);
    for (size_t i = 0; i < static_cast<size_t>(0.15 * rate) && start + i < out.size(); ++i) {
      const double tau = i / rate;
      out[start + i] += static_cast<float>(gain * 20000.0 * std::sin(2 * M_PI * 55 * tau) * std::exp(-tau / 0.04));
    }
    // A 10 ms click on top, as a drum's attack: sharp in time for envelope followers.
    for (size_t i = 0; i < static_cast<size_t>(0.01 * rate) && start + i < out.size(); ++i)
      out[start + i] += static_cast<float>(gain * 8000.0 * std::sin(2 * M_PI * 1000 * i / rate));
  };
  int beat = 0;
  for (double t = 0.05; t < seconds; t += period, ++beat) {
    addKick(t, accent && beat % 4 != 0 ? 0.6 : 1.0);
    if (swing > 0) addKick(t + period * (0.5 + swing), 0.4);
    if (stray && beat % 7 == 3) addKick(t + 0.2, 0.5);
  }
  return out;
}

}  // namespace deckcore::testsignals
