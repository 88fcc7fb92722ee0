#pragma once
// Sample conversions to the engine's 16-bit form shared by the back ends.
#include <cstdint>

namespace deckcore {

// Floats in ±1.0: scaled by 32767, truncated toward zero, clipped to ±32767.
template <typename Real>
inline int16_t floatToSample(Real v) {
  Real scaled = v * Real(32767);
  if (!(scaled > Real(-32767))) return scaled != scaled ? 0 : -32767;  // NaN gives silence
  if (scaled > Real(32767)) return 32767;
  return int16_t(scaled);
}

// A signed integer sample of the given width to 16 bits: wider samples are divided toward
// zero, narrower ones shifted up.
inline int16_t intToSample(int32_t v, int bits) {
  if (bits > 16) return int16_t(v / (int32_t(1) << (bits - 16)));
  return int16_t(v * (int32_t(1) << (16 - bits)));
}

}  // namespace deckcore
