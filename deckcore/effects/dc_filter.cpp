#include "effects/dc_filter.h"
#include "utils/vector_forms.h"

#include <algorithm>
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

// The same steps without the flush, the tile's frames as rows of lanes: they give the flushing
// steps' bits whenever every state they start from is left alone by the flush (+0 or with
// exponent bits), which a decaying state breaks only once on its way to +0. The check stays off
// the recurrence, which is then a subtract, a multiply and a subtract long. Returns false, with
// rows and state untouched, when a step would have flushed.
inline __attribute__((always_inline)) bool filterRowsUnflushed(Floats8 (&rows)[kTile], Floats8& state) {
  const Ints8 exponent = Ints8{} + 0x7f800000;
  Ints8 flushes = {};
  Floats8 s = state;
  Floats8 out[kTile];
  for (int t = 0; t < kTile; ++t) {
    const Ints8 bits = (Ints8)s;
    flushes |= ((bits & exponent) == 0) & (bits != 0);
    out[t] = rows[t] - s;
    s = s - (s - rows[t]) * 0.001f;
  }
  std::int32_t any = 0;
  for (int k = 0; k < kDcFilterLanes; ++k) any |= flushes[k];
  if (any != 0) return false;
  for (int t = 0; t < kTile; ++t) rows[t] = out[t];
  state = s;
  return true;
}

// Eight rows of eight become eight columns: lane-major frames to frame-major lanes and back
// (the transpose is its own inverse). Only moves bits.
inline __attribute__((always_inline)) void transpose8(Floats8 (&r)[kTile]) {
  Floats8 t[kTile], u[kTile];
  for (int k = 0; k < kTile; k += 2) {
    t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int k = 0; k < kTile; k += 4)
    for (int h = 0; h < 2; ++h) {
      u[k + 2 * h] = __builtin_shufflevector(t[k + h], t[k + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[k + 2 * h + 1] = __builtin_shufflevector(t[k + h], t[k + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  for (int k = 0; k < 4; ++k) {
    r[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// The lanes' pointers and their count fixed for a run: each lane's eight frames are loaded
// straight into a row and stored straight from it, one vector move each, so the rows never
// leave registers (a copy through memory made the transpose wait on its halves).
template <int kLanes>
struct LaneRows {
  float* at[kLanes];
  void load(Floats8 (&rows)[kTile], int first) const {
#pragma GCC unroll 8
    for (int k = 0; k < kTile; ++k)
      if (k < kLanes)
        loadRow(rows[k], at[k] + first);
      else
        rows[k] = Floats8{};
  }
  void store(const Floats8 (&rows)[kTile], int first) const {
#pragma GCC unroll 8
    for (int k = 0; k < kLanes; ++k) std::memcpy(at[k] + first, &rows[k], sizeof rows[k]);
  }
  // A lane's frames lie at any float's alignment: copied as bytes, which compiles to one
  // unaligned vector load. Filled in place rather than returned: this unit builds for the default
  // target, where an 8-float vector return has a calling convention of its own (-Wpsabi); only the
  // AVX2 form in this unit calls it, inlined, so no call ever crossed targets.
  static void loadRow(Floats8& row, const float* from) { std::memcpy(&row, from, sizeof row); }
};

// The run both forms share: the lanes' states into a vector, every whole tile by
// wholeTile(first, state), the frames after the last whole tile one step at a time, the states
// back.
template <class WholeTile>
inline __attribute__((always_inline)) void filterRun(float* const* samples, float* states, int lanes, int count,
                                                     WholeTile wholeTile) {
  alignas(32) float start[kDcFilterLanes] = {};
  std::memcpy(start, states, sizeof(float) * lanes);
  Floats8 state = *reinterpret_cast<const Floats8*>(start);
  int first = 0;
  for (; first + kTile <= count; first += kTile) wholeTile(first, state);
  alignas(32) float tile[1][kDcFilterLanes] = {};
  for (; first < count; ++first) {
    for (int k = 0; k < lanes; ++k) tile[0][k] = samples[k][first];
    filterTile<1>(tile, state);
    for (int k = 0; k < lanes; ++k) samples[k][first] = tile[0][k];
  }
  *reinterpret_cast<Floats8*>(start) = state;
  std::memcpy(states, start, sizeof(float) * lanes);
}

inline std::int32_t magnitudeBits(float v) {
  std::int32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits & 0x7fffffff;
}

// Frames [from, count) added to the largest outputs before them (all: frames [0, from); butLast:
// frames [0, from - 1)), read from the stored samples.
void addLargest(float* const* samples, int lanes, int from, int count, DcLargest& largest) {
  for (int k = 0; k < lanes; ++k) {
    std::int32_t all = largest.all[k], butLast = largest.butLast[k];
    for (int f = from; f < count; ++f) {
      butLast = all;
      all = std::max(all, magnitudeBits(samples[k][f]));
    }
    largest.butLast[k] = butLast;
    largest.all[k] = all;
  }
}

// The tiles move as vectors, each lane's eight frames one row transposed into the tile and
// back (lanes beyond the used ones filter zeros that are never stored), and run unflushed where
// that gives the same bits; a tile where a step would have flushed is filtered flushing.
// The tiles' largest outputs are taken while the frames are lane by lane, off the filter's
// chain of steps: one vector keeps every lane's largest (all) and one the largest before each
// tile's last frame (butLast, the whole tiles' all but their very last frame at the end).
template <int kLanes>
inline __attribute__((always_inline)) void filterLanesVector(float* const* samples, float* states, int count,
                                                             DcLargest* largest) {
  LaneRows<kLanes> lanes;
  for (int k = 0; k < kLanes; ++k) lanes.at[k] = samples[k];
  const Ints8 magnitude = Ints8{} + 0x7fffffff;
  Ints8 all = {}, butLast = {};
  filterRun(samples, states, kLanes, count, [&](int first, Floats8& state) __attribute__((always_inline)) {
    Floats8 rows[kTile];
    lanes.load(rows, first);
    transpose8(rows);
    if (!filterRowsUnflushed(rows, state)) {
      alignas(32) float tile[kTile][kDcFilterLanes];
      for (int t = 0; t < kTile; ++t) *reinterpret_cast<Floats8*>(tile[t]) = rows[t];
      filterTile<kTile>(tile, state);
      for (int t = 0; t < kTile; ++t) rows[t] = *reinterpret_cast<const Floats8*>(tile[t]);
    }
    Ints8 most = all;
    for (int t = 0; t + 1 < kTile; ++t) {
      const Ints8 m = (Ints8)rows[t] & magnitude;
      most = most > m ? most : m;
    }
    butLast = most;
    const Ints8 m = (Ints8)rows[kTile - 1] & magnitude;
    all = most > m ? most : m;
    transpose8(rows);
    lanes.store(rows, first);
  });
  if (!largest) return;
  for (int k = 0; k < kLanes; ++k) {
    largest->all[k] = all[k];
    largest->butLast[k] = butLast[k];
  }
  addLargest(samples, kLanes, count - count % kTile, count, *largest);  // the frames after the whole tiles
}

// The baseline moves the tile float by float and flushes every step (without AVX the shuffles
// and the check split into slow halves).
inline __attribute__((always_inline)) void filterLanesScalar(float* const* samples, float* states, int lanes,
                                                             int count) {
  filterRun(samples, states, lanes, count, [&](int first, Floats8& state) __attribute__((always_inline)) {
    alignas(32) float tile[kTile][kDcFilterLanes] = {};
    for (int k = 0; k < lanes; ++k)
      for (int t = 0; t < kTile; ++t) tile[t][k] = samples[k][first + t];
    filterTile<kTile>(tile, state);
    for (int k = 0; k < lanes; ++k)
      for (int t = 0; t < kTile; ++t) samples[k][first + t] = tile[t][k];
  });
}

// The baseline finds the largest outputs after the filter, from the stored samples.
void lanesBaseline(float* const* samples, float* states, int lanes, int count, DcLargest* largest) {
  filterLanesScalar(samples, states, lanes, count);
  if (!largest) return;
  for (int k = 0; k < lanes; ++k) largest->all[k] = largest->butLast[k] = 0;
  addLargest(samples, lanes, 0, count, *largest);
}

#ifdef TNV_EFFECTS_AVX2
template <int kLanes>
__attribute__((target("avx2,fma"))) void lanesAvx2Of(float* const* samples, float* states, int count,
                                                     DcLargest* largest) {
  filterLanesVector<kLanes>(samples, states, count, largest);
}
__attribute__((target("avx2,fma"))) void lanesAvx2(float* const* samples, float* states, int lanes, int count,
                                                   DcLargest* largest) {
  switch (lanes) {
    case 1: return lanesAvx2Of<1>(samples, states, count, largest);
    case 2: return lanesAvx2Of<2>(samples, states, count, largest);
    case 3: return lanesAvx2Of<3>(samples, states, count, largest);
    case 4: return lanesAvx2Of<4>(samples, states, count, largest);
    case 5: return lanesAvx2Of<5>(samples, states, count, largest);
    case 6: return lanesAvx2Of<6>(samples, states, count, largest);
    case 7: return lanesAvx2Of<7>(samples, states, count, largest);
    default: return lanesAvx2Of<8>(samples, states, count, largest);
  }
}
const bool useAvx2 = vectorFormsRun();
#endif

}  // namespace

void dcFilterLanes(float* const* samples, float* states, int lanes, int count, DcLargest* largest) {
  if (largest)
    for (int k = 0; k < kDcFilterLanes; ++k) largest->all[k] = largest->butLast[k] = 0;
  if (lanes <= 0 || count <= 0) return;
  if (lanes > kDcFilterLanes) lanes = kDcFilterLanes;
#ifdef TNV_EFFECTS_AVX2
  (useAvx2 ? lanesAvx2 : lanesBaseline)(samples, states, lanes, count, largest);
#else
  lanesBaseline(samples, states, lanes, count, largest);
#endif
}

}  // namespace deckcore
