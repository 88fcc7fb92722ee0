#pragma once
// Small numeric helpers shared by the effects: flushing denormals where state feeds back, and
// float-to-integer conversions that saturate instead of overflowing, and the largest magnitude
// of a block.
#include <algorithm>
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

// The largest magnitude among count samples, NaNs left out, as its bits (0 when none): the bits
// of magnitudes order as their values, so the search runs side by side over the samples.
inline std::int32_t largestMagnitudeBits(const float* samples, int count) {
  std::int32_t largest = 0;
  for (int i = 0; i < count; ++i) {
    const auto bits = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(samples[i]) & 0x7fffffffu);
    largest = std::max(largest, bits > 0x7f800000 ? 0 : bits);
  }
  return largest;
}

// The integer part of v, saturated to the int range; NaN gives 0.
inline int truncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

#if defined(__x86_64__) || defined(__i386__)
// The effects' block loops have an AVX2+FMA build beside the baseline, with the same operations
// (their files compile without contracting into fused multiply-adds), so both give the same
// bits; which one runs is utils/vector_forms.h's choice.
#define TNV_EFFECTS_AVX2 1
#endif

}  // namespace deckcore
