#pragma once
// Small numeric helpers shared by the effects: flushing denormals where state feeds back, and
// float-to-integer conversions that saturate instead of overflowing.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace deckcore {

// A float whose exponent bits are all zero (a denormal or a signed zero) becomes +0, so that a
// decaying feedback path never falls into slow denormal arithmetic.
inline float flushDenormal(float v) {
  return (std::bit_cast<std::uint32_t>(v) & 0x7f800000u) == 0 ? 0.0f : v;
}

// The integer part of v, saturated to the int range; NaN gives 0.
inline int truncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace deckcore
