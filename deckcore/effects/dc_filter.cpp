#include "effects/dc_filter.h"

#include <cstdint>
#include <cstring>

namespace deckcore {
namespace {

// May alias floats: the tile and the states are read and written as vectors.
using Floats8 = float __attribute__((vector_size(32), __may_alias__));
using Ints8 = std::int32_t __attribute__((vector_size(32), __may_alias__));

// Frames taken into a lane-major tile at a time: the lanes' pointers are read in stretches and
// the vector steps through the tile.
constexpr int kTile = 8;

// The body both builds share; without AVX the 8-lane vector is two SSE vectors.
template <int kSteps>
inline __attribute__((always_inline)) void filterTile(float (*tile)[kDcFilterLanes], Floats8& state) {
  const Ints8 exponent = Ints8{} + 0x7f800000;
  for (int t = 0; t < kSteps; ++t) {
    const Floats8 in = *reinterpret_cast<const Floats8*>(tile[t]);
    // Denormals and zeros (exponent bits all zero) become +0.
    const Ints8 bits = (Ints8)state;  // a vector cast keeps the bits
    state = (Floats8)(bits & ((bits & exponent) != 0));
    *reinterpret_cast<Floats8*>(tile[t]) = in - state;
    state = state - (state - in) * 0.001f;
  }
}

inline __attribute__((always_inline)) void filterLanes(float* const* samples, float* states, int lanes,
                                                       int count) {
  alignas(32) float tile[kTile][kDcFilterLanes] = {};
  alignas(32) float start[kDcFilterLanes] = {};
  std::memcpy(start, states, sizeof(float) * lanes);
  Floats8 state = *reinterpret_cast<const Floats8*>(start);
  int first = 0;
  for (; first + kTile <= count; first += kTile) {
    for (int k = 0; k < lanes; ++k)
      for (int t = 0; t < kTile; ++t) tile[t][k] = samples[k][first + t];
    filterTile<kTile>(tile, state);
    for (int k = 0; k < lanes; ++k)
      for (int t = 0; t < kTile; ++t) samples[k][first + t] = tile[t][k];
  }
  for (; first < count; ++first) {
    for (int k = 0; k < lanes; ++k) tile[0][k] = samples[k][first];
    filterTile<1>(tile, state);
    for (int k = 0; k < lanes; ++k) samples[k][first] = tile[0][k];
  }
  *reinterpret_cast<Floats8*>(start) = state;
  std::memcpy(states, start, sizeof(float) * lanes);
}

void lanesBaseline(float* const* samples, float* states, int lanes, int count) {
  filterLanes(samples, states, lanes, count);
}

#ifdef TNV_EFFECTS_AVX2
__attribute__((target("avx2,fma"))) void lanesAvx2(float* const* samples, float* states, int lanes, int count) {
  filterLanes(samples, states, lanes, count);
}
const bool useAvx2 = processorRunsAvx2Fma();
#endif

}  // namespace

void dcFilterLanes(float* const* samples, float* states, int lanes, int count) {
  if (lanes <= 0 || count <= 0) return;
  if (lanes > kDcFilterLanes) lanes = kDcFilterLanes;
#ifdef TNV_EFFECTS_AVX2
  (useAvx2 ? lanesAvx2 : lanesBaseline)(samples, states, lanes, count);
#else
  lanesBaseline(samples, states, lanes, count);
#endif
}

}  // namespace deckcore
