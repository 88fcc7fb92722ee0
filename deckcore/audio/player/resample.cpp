#include "audio/player/resample.h"
#include "utils/vector_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <array>
#include <limits>
#include <mutex>
#include <numbers>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace deckcore {

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1;; ++k) {
    const double f = x / 2.0 / k;
    term *= f * f;
    if (term < sum * 1e-21) break;
    sum += term;
  }
  return sum;
}

void makeKaiserSincTable(double* h, int n, double fc, double beta) {
  if (n <= 0) return;
  h[0] = 2.0 * fc;
  for (int i = 1; i < n; ++i) {
    const double u = i * std::numbers::pi / Resample::kPhases;
    h[i] = std::sin(2.0 * fc * u) / u;
  }
  const double i0Beta = besselI0(beta);
  for (int i = 1; i < n; ++i) {
    const double d = static_cast<double>(i) / (n - 1);
    const double r = 1.0 - d * d;
    h[i] *= besselI0(beta * std::sqrt(r < 0.0 ? 0.0 : r)) / i0Beta;
  }
}

float sincInterpolate(const int16_t* samples, const float* table, double phase, const float* delta,
                      int tableSize, int step) {
  const double k0 = phase * Resample::kPhases;
  const double whole = std::floor(k0);
  const float e = static_cast<float>(k0 - whole);
  int k = static_cast<int>(whole);
  int end = tableSize;
  if (step > 0) {
    --end;
    if (k0 == 0.0) k = Resample::kPhases;
  }
  float sum = 0.0f;
  for (; k < end; k += Resample::kPhases, samples += step)
    sum += (table[k] + delta[k] * e) * static_cast<float>(*samples);
  return sum;
}

// Per phase p (frac x 4096 = p + e) the filter of both wings in frame order over the frames
// n - width + 1 .. n + width as base + slope x e: 2 x width bases, then 2 x width slopes. Both
// channels use each coefficient, so it is stored once and the frames' samples are split into
// left and right in registers: a row is half the size, and a speed that jumps between phases
// touches half the cache lines. The right wing's phase is 1 - frac, which is row 4095 - p at
// fraction 1 - e: its base is the next entry and its slope the negated delta, so a whole
// position (e = 0) reads the table's own entries. The rows start on cache lines (a row is whole
// lines long), so a row spans no extra line and no vector load of it is split between two.
struct Resample::StereoRows {
  static constexpr size_t kLineFloats = 16;
  int width = 0;
  std::unique_ptr<float[]> storage;
  float* values = nullptr;  // inside storage, on a cache line
};

namespace {

std::shared_ptr<const Resample::StereoRows> buildStereoRows(int size, int width, const float* table,
                                                            const float* delta) {
  auto rows = std::make_shared<Resample::StereoRows>();
  rows->width = width;
  const size_t stride = static_cast<size_t>(4) * width;
  rows->storage = std::make_unique<float[]>(stride * Resample::kPhases + Resample::StereoRows::kLineFloats);
  const auto address = reinterpret_cast<uintptr_t>(rows->storage.get());
  const uintptr_t line = sizeof(float) * Resample::StereoRows::kLineFloats;
  rows->values = rows->storage.get() + ((line - address % line) % line) / sizeof(float);
  for (int p = 0; p < Resample::kPhases; ++p) {
    float* base = rows->values + stride * p;
    float* slope = base + 2 * width;
    for (int j = 0; j < width; ++j) {
      const int left = p + j * Resample::kPhases;
      base[width - 1 - j] = left < size ? table[left] : 0.0f;
      slope[width - 1 - j] = left < size ? delta[left] : 0.0f;
      const int right = Resample::kPhases - 1 - p + j * Resample::kPhases;  // the last entry is not used
      base[width + j] = right < size - 1 ? table[right + 1] : 0.0f;
      slope[width + j] = right < size - 1 ? -delta[right] : 0.0f;
    }
  }
  return rows;
}

// One set of stereo rows per tap count, shared by every resampler of that count (they are
// megabytes); made and dropped on control threads only.
std::shared_ptr<const Resample::StereoRows> stereoRowsFor(int taps, int size, int width, const float* table,
                                                          const float* delta) {
  static std::mutex lock;
  static std::array<std::weak_ptr<const Resample::StereoRows>, 101> made;
  std::lock_guard<std::mutex> hold(lock);
  if (auto rows = made[taps].lock()) return rows;
  auto rows = buildStereoRows(size, width, table, delta);
  made[taps] = rows;
  return rows;
}

}  // namespace

Resample::Resample() : stage_(std::make_unique<float[]>(2 * kStageFrames)) { setTaps(0); }

Resample::~Resample() = default;

void Resample::setTaps(int t) {
  if (built_ && t != 0 && t != taps_) built_ = false;  // the old tables go once the new exist
  t = std::clamp(t, 4, 100);
  if (!built_) {
    const int size = (t - 1) * 2048;
    const double cutoff = t >= 30 ? 0.92 : (t < 13 ? 0.9 : 0.91);
    const double beta = t < 9 ? 6.0 : 6.0 + (t - 9) * 2.5 / 26.0;
    std::vector<double> h(size);
    makeKaiserSincTable(h.data(), size, cutoff * 0.5, beta);
    auto table = std::make_unique<float[]>(size);
    auto delta = std::make_unique<float[]>(size);
    for (int i = 0; i < size; ++i) table[i] = static_cast<float>(h[i]);
    for (int i = 0; i + 1 < size; ++i) delta[i] = table[i + 1] - table[i];
    delta[size - 1] = -table[size - 1];
    const int width = ((size + kPhases - 1) / kPhases + 3) / 4 * 4;
    auto tableRows = std::make_unique<float[]>(static_cast<size_t>(kPhases) * width);
    auto deltaRows = std::make_unique<float[]>(static_cast<size_t>(kPhases) * width);
    for (int p = 0; p < kPhases; ++p)
      for (int j = 0; j < width; ++j) {
        const int i = p + j * kPhases;
        tableRows[p * width + j] = i < size ? table[i] : 0.0f;
        deltaRows[p * width + j] = i < size ? delta[i] : 0.0f;
      }
    stereoRows_ = stereoRowsFor(t, size, width, table.get(), delta.get());
    tableRows_ = std::move(tableRows);
    deltaRows_ = std::move(deltaRows);
    rowWidth_ = width;
    tableSize_ = size;
    taps_ = t;
    built_ = true;
  }
  cache_[0].position = cache_[1].position = -1;
}

void Resample::setSource(int length, int valid, const int16_t* source, int stride) {
  source_ = source;
  stride_ = stride;
  length_ = length;
  available_ = std::min(valid, length);
}


namespace {

// The published 6-point, 5th-order optimal-2x polynomial (z-form); y holds y[-2] .. y[3].
void polynomialCoefficients(const float* y, float* co) {
  const double e1 = y[3] + y[2], o1 = y[3] - y[2];
  const double e2 = y[4] + y[1], o2 = y[4] - y[1];
  const double e3 = y[5] + y[0], o3 = y[5] - y[0];
  co[0] = static_cast<float>(e1 * 0.42685983409379380 + e2 * 0.07238123511170030 +
                             e3 * 0.00075893079450573);
  co[1] = static_cast<float>(o1 * 0.35831772348893259 + o2 * 0.20451644554758297 +
                             o3 * 0.00562658797241955);
  co[2] = static_cast<float>(e1 * -0.217009177221292431 + e2 * 0.20051376594086157 +
                             e3 * 0.01649541128040211);
  co[3] = static_cast<float>(o1 * -0.25112715343740988 + o2 * 0.04223025992200458 +
                             o3 * 0.02488727472995134);
  co[4] = static_cast<float>(e1 * 0.04166946673533273 + e2 * -0.06250420114356986 +
                             e3 * 0.02083473440841799);
  co[5] = static_cast<float>(o1 * 0.08349799235675044 + o2 * -0.04174912841630993 +
                             o3 * 0.00834987866042734);
}

float polynomialValue(const float* co, double z) {
  return static_cast<float>(((((co[5] * z + co[4]) * z + co[3]) * z + co[2]) * z + co[1]) * z + co[0]);
}

float fetchFrom(const int16_t* source, int stride, int available, int64_t frame, int c) {
  if (!source || frame < 0 || frame >= available) return 0.0f;
  return source[frame * stride + c];
}

}  // namespace

float Resample::fetch(int64_t frame, int c) const {
  return fetchFrom(source_, stride_, available_, frame, c);
}

namespace {

// Where one wing starts in the phase rows and how many entries it sums, exactly as
// sincInterpolate walks the flat table.
struct Wing {
  int row;    // phase row
  int first;  // first entry of the row
  int end;    // one past the last entry
  float e;    // fraction between this phase and the next
};

// phase is in [0, 1], so truncation is the floor.
inline Wing wingAt(double phase, int tableSize, bool forward) {
  const double k0 = phase * Resample::kPhases;
  int k = static_cast<int>(k0);
  const double whole = k;
  int end = tableSize;
  if (forward) {
    --end;
    if (k0 == 0.0) k = Resample::kPhases;
  }
  const int row = k % Resample::kPhases;
  const int last = end > row ? (end - row + Resample::kPhases - 1) / Resample::kPhases : 0;
  return {row, k / Resample::kPhases, last, static_cast<float>(k0 - whole)};
}

}  // namespace

namespace {

// The longest padded wing: 100 taps give 50 entries, rounded up to 52.
constexpr int kMaxWidth = 52;

// Sums run in eight independent lanes (vector registers), so they pipeline instead of waiting
// on one another. Machines with AVX2 and FMA take the one-register forms, picked once; every
// x86-64 runs the two-register baseline. The forms add the same products, in lanes grouped
// differently, so their sums may differ by float rounding.
using Floats4 = float __attribute__((vector_size(16)));
using Shorts4 = int16_t __attribute__((vector_size(8)));
using Floats8 = float __attribute__((vector_size(32)));
using Shorts8 = int16_t __attribute__((vector_size(16)));

// count (a multiple of 8) coefficients (base + slope x e; no slope: the base alone) times as
// many 16-bit samples, into lanes[8].
void laneSumsBaseline(const float* base, const float* slope, float e, const int16_t* samples, int count,
                      float* lanes) {
  Floats4 low = {}, high = {};
  const Floats4 ev = {e, e, e, e};
  for (int i = 0; i < count; i += 8) {
    Floats4 c0, c1;
    Shorts4 s0, s1;
    std::memcpy(&c0, base + i, sizeof c0);
    std::memcpy(&c1, base + i + 4, sizeof c1);
    if (slope) {
      Floats4 d0, d1;
      std::memcpy(&d0, slope + i, sizeof d0);
      std::memcpy(&d1, slope + i + 4, sizeof d1);
      c0 += d0 * ev;
      c1 += d1 * ev;
    }
    std::memcpy(&s0, samples + i, sizeof s0);
    std::memcpy(&s1, samples + i + 4, sizeof s1);
    low += c0 * __builtin_convertvector(s0, Floats4);
    high += c1 * __builtin_convertvector(s1, Floats4);
  }
  std::memcpy(lanes, &low, sizeof low);
  std::memcpy(lanes + 4, &high, sizeof high);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void laneSumsAvx2(const float* base, const float* slope, float e,
                                                   const int16_t* samples, int count, float* lanes) {
  Floats8 sum = {};
  const Floats8 ev = {e, e, e, e, e, e, e, e};
  for (int i = 0; i < count; i += 8) {
    Floats8 c;
    Shorts8 s;
    std::memcpy(&c, base + i, sizeof c);
    if (slope) {
      Floats8 d;
      std::memcpy(&d, slope + i, sizeof d);
      c += d * ev;
    }
    std::memcpy(&s, samples + i, sizeof s);
    sum += c * __builtin_convertvector(s, Floats8);
  }
  std::memcpy(lanes, &sum, sizeof sum);
}

#endif

inline float plausibleOrNaN(float v) {
  return std::fabs(v) <= 80000.0f ? v : std::numeric_limits<float>::quiet_NaN();
}

// One stereo frame: frames (a multiple of 8) coefficients base + slope x e, each times the
// left and the right sample of its frame. A frame's two samples are read as one 32-bit word
// and split by shifts (the left sample is the low half on this little-endian machine), so the
// left and the right sums take the same coefficient vector with no shuffling.
using Ints4 = int32_t __attribute__((vector_size(16)));

inline void stereoSumBaseline(const float* base, float e, const int16_t* window, int frames, float& left,
                              float& right) {
  Floats4 sumLeft = {}, sumRight = {};
  const Floats4 ev = {e, e, e, e};
  const float* slope = base + frames;
  for (int i = 0; i < frames; i += 4) {
    Floats4 c, d;
    Ints4 w;
    std::memcpy(&c, base + i, sizeof c);
    std::memcpy(&d, slope + i, sizeof d);
    std::memcpy(&w, window + 2 * i, sizeof w);
    c += d * ev;
    sumLeft += c * __builtin_convertvector((w << 16) >> 16, Floats4);
    sumRight += c * __builtin_convertvector(w >> 16, Floats4);
  }
  left = (sumLeft[0] + sumLeft[1]) + (sumLeft[2] + sumLeft[3]);
  right = (sumRight[0] + sumRight[1]) + (sumRight[2] + sumRight[3]);
}

// A block run reads each source frame in many windows (at speed 1 in 2 x width of them), so it
// converts the frames its windows span once, left and right apart, into the resampler's
// staging area, and its sums load those floats. A 16-bit sample is exact as a float, so every
// product and each frame's order of additions are those of the single-frame sum: the same bits.

// A frame of a run: its filter row (2 x width bases, then 2 x width slopes), fraction and whole
// source frame; no row when it is not a plain sinc read (near the ends, a phase rounded up to
// 4096): the caller then reads it on its own.
struct RunFrame {
  const float* base;
  float e;
  int64_t n;
};

inline void runFrame(double x, int64_t shift, int taps, int available, int width, const float* rows, RunFrame& f) {
  f.base = nullptr;
  if (!(x >= 0.0)) return;
  const int64_t whole = static_cast<int64_t>(x);
  const int64_t n = whole + shift;
  if (!(n - taps > 0 && n + taps < available)) return;
  const double k0 = (x - static_cast<double>(whole)) * Resample::kPhases;
  const int phase = static_cast<int>(k0);
  if (phase >= Resample::kPhases) return;
  f = {rows + static_cast<ptrdiff_t>(phase) * 4 * width, static_cast<float>(k0 - phase), n};
}

// A frame's filter and its window in the staging area.
struct StagedSpot {
  const float* base;
  float e;
  const float* left;
  const float* right;
};

// Frames a pass of the run sums side by side: each frame keeps its own sums in its own
// registers, in the order of a single frame's sum, so the values are those of one at a time;
// the passes only give the processor independent work to overlap.
constexpr int kFramesPerPass = 2;

// Frames of interleaved 16-bit stereo as floats, left and right apart.
inline void stageBaseline(const int16_t* source, int frames, float* left, float* right) {
  for (int i = 0; i < frames; ++i) {
    left[i] = source[2 * i];
    right[i] = source[2 * i + 1];
  }
}

// kFramesPerPass staged frames, each exactly as stereoSumBaseline.
inline void stagedSumsBaseline(const StagedSpot* spots, int frames, float* left, float* right) {
  Floats4 sumLeft[kFramesPerPass] = {}, sumRight[kFramesPerPass] = {}, ev[kFramesPerPass];
  for (int k = 0; k < kFramesPerPass; ++k) ev[k] = Floats4{spots[k].e, spots[k].e, spots[k].e, spots[k].e};
  for (int i = 0; i < frames; i += 4) {
    for (int k = 0; k < kFramesPerPass; ++k) {
      Floats4 c, d, l, r;
      std::memcpy(&c, spots[k].base + i, sizeof c);
      std::memcpy(&d, spots[k].base + frames + i, sizeof d);
      std::memcpy(&l, spots[k].left + i, sizeof l);
      std::memcpy(&r, spots[k].right + i, sizeof r);
      c += d * ev[k];
      sumLeft[k] += c * l;
      sumRight[k] += c * r;
    }
  }
  for (int k = 0; k < kFramesPerPass; ++k) {
    left[k] = (sumLeft[k][0] + sumLeft[k][1]) + (sumLeft[k][2] + sumLeft[k][3]);
    right[k] = (sumRight[k][0] + sumRight[k][1]) + (sumRight[k][2] + sumRight[k][3]);
  }
}

// One staged frame, exactly as stereoSumBaseline.
inline void stagedSumBaseline(const StagedSpot& spot, int frames, float& left, float& right) {
  Floats4 sumLeft = {}, sumRight = {};
  const Floats4 ev = {spot.e, spot.e, spot.e, spot.e};
  for (int i = 0; i < frames; i += 4) {
    Floats4 c, d, l, r;
    std::memcpy(&c, spot.base + i, sizeof c);
    std::memcpy(&d, spot.base + frames + i, sizeof d);
    std::memcpy(&l, spot.left + i, sizeof l);
    std::memcpy(&r, spot.right + i, sizeof r);
    c += d * ev;
    sumLeft += c * l;
    sumRight += c * r;
  }
  left = (sumLeft[0] + sumLeft[1]) + (sumLeft[2] + sumLeft[3]);
  right = (sumRight[0] + sumRight[1]) + (sumRight[2] + sumRight[3]);
}

// Stereo frames at positions x: plain sinc reads are summed here, every other frame (and an
// implausible sum) is left NaN for the caller; true when there is such a frame. The frames go
// in pieces whose windows together fit the staging area (stageFrames frames); each piece's
// source frames are staged once, then its frames are summed, kFramesPerPass plain reads side
// by side, the rest one by one. Fetching the rows of frames ahead (prefetch) made staged runs
// slower on both paths, so no row is.
bool stereoRunBaseline(const double* x, int64_t shift, int count, int taps, int available, int width,
                       const float* rows, const int16_t* source, float* stageLeft, float* stageRight, int stageFrames,
                       float* left, float* right) {
  constexpr int kPiece = 128;
  const int frames = 2 * width;
  bool others = false;
  for (int i = 0; i < count;) {
    RunFrame run[kPiece];
    int64_t first = std::numeric_limits<int64_t>::max(), end = std::numeric_limits<int64_t>::min();
    int k = 0;
    for (; k < kPiece && i + k < count; ++k) {
      RunFrame& f = run[k];
      runFrame(x[i + k], shift, taps, available, width, rows, f);
      if (!f.base) continue;
      const int64_t from = std::min(first, f.n - width + 1), to = std::max(end, f.n + width + 1);
      if (to - from > stageFrames) break;  // a frame's own window always fits
      first = from;
      end = to;
    }
    if (first < end) stageBaseline(source + 2 * first, static_cast<int>(end - first), stageLeft, stageRight);
    const auto spot = [&](const RunFrame& f) {
      const int64_t at = f.n - width + 1 - first;
      return StagedSpot{f.base, f.e, stageLeft + at, stageRight + at};
    };
    const auto put = [&](int j, float l, float r) {
      left[i + j] = plausibleOrNaN(l);
      right[i + j] = plausibleOrNaN(r);
      others |= !(std::fabs(l) <= 80000.0f && std::fabs(r) <= 80000.0f);
    };
    for (int j = 0; j < k;) {
      if (!run[j].base) {
        left[i + j] = right[i + j] = std::numeric_limits<float>::quiet_NaN();
        others = true;
        ++j;
      } else if (j + 1 < k && run[j + 1].base) {
        const StagedSpot spots[kFramesPerPass] = {spot(run[j]), spot(run[j + 1])};
        float l[kFramesPerPass], r[kFramesPerPass];
        stagedSumsBaseline(spots, frames, l, r);
        for (int p = 0; p < kFramesPerPass; ++p, ++j) put(j, l[p], r[p]);
      } else {
        float l, r;
        stagedSumBaseline(spot(run[j]), frames, l, r);
        put(j, l, r);
        ++j;
      }
    }
    i += k;
  }
  return others;
}

#if defined(__x86_64__)
// Pairs of lanes: l01 l23 r01 r23 | l45 l67 r45 r67, then the halves added.
__attribute__((target("avx2,fma"))) inline void addLanesAvx2(__m256 sumLeft, __m256 sumRight, float& left,
                                                            float& right) {
  const __m256 pairs = _mm256_hadd_ps(sumLeft, sumRight);
  const __m128 q = _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1));
  left = _mm_cvtss_f32(q) + _mm_cvtss_f32(_mm_shuffle_ps(q, q, 1));
  right = _mm_cvtss_f32(_mm_shuffle_ps(q, q, 2)) + _mm_cvtss_f32(_mm_shuffle_ps(q, q, 3));
}

// Eight frames a step with fused multiply-adds, the left and the right sum side by side.
__attribute__((target("avx2,fma"))) inline void stereoSumAvx2(const float* base, float e, const int16_t* window,
                                                             int frames, float& left, float& right) {
  const __m256 ev = _mm256_set1_ps(e);
  const float* slope = base + frames;
  __m256 sumLeft = _mm256_setzero_ps(), sumRight = _mm256_setzero_ps();
  for (int i = 0; i < frames; i += 8) {
    const __m256 c = _mm256_fmadd_ps(_mm256_loadu_ps(slope + i), ev, _mm256_loadu_ps(base + i));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 2 * i));
    const __m256 l = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16));
    const __m256 r = _mm256_cvtepi32_ps(_mm256_srai_epi32(w, 16));
    sumLeft = _mm256_fmadd_ps(c, l, sumLeft);
    sumRight = _mm256_fmadd_ps(c, r, sumRight);
  }
  addLanesAvx2(sumLeft, sumRight, left, right);
}

// stageBaseline eight frames a step, split as stereoSumAvx2 splits them.
__attribute__((target("avx2,fma"))) inline void stageAvx2(const int16_t* source, int frames, float* left,
                                                         float* right) {
  int i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i));
    _mm256_storeu_ps(left + i, _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16)));
    _mm256_storeu_ps(right + i, _mm256_cvtepi32_ps(_mm256_srai_epi32(w, 16)));
  }
  for (; i < frames; ++i) {
    left[i] = source[2 * i];
    right[i] = source[2 * i + 1];
  }
}

// Two staged frames, each summed exactly as stereoSumAvx2, with their lanes added as far as
// addLanesAvx2 adds them before its last step: [q of a | q of b].
template <int kFrames>
__attribute__((target("avx2,fma"))) inline __m256 pairSumsAvx2(const StagedSpot& a, const StagedSpot& b,
                                                              int anyFrames) {
  const int frames = kFrames ? kFrames : anyFrames;
  const __m256 ea = _mm256_set1_ps(a.e), eb = _mm256_set1_ps(b.e);
  __m256 leftA = _mm256_setzero_ps(), rightA = leftA, leftB = leftA, rightB = leftA;
  for (int i = 0; i < frames; i += 8) {
    const __m256 ca = _mm256_fmadd_ps(_mm256_loadu_ps(a.base + frames + i), ea, _mm256_loadu_ps(a.base + i));
    leftA = _mm256_fmadd_ps(ca, _mm256_loadu_ps(a.left + i), leftA);
    rightA = _mm256_fmadd_ps(ca, _mm256_loadu_ps(a.right + i), rightA);
    const __m256 cb = _mm256_fmadd_ps(_mm256_loadu_ps(b.base + frames + i), eb, _mm256_loadu_ps(b.base + i));
    leftB = _mm256_fmadd_ps(cb, _mm256_loadu_ps(b.left + i), leftB);
    rightB = _mm256_fmadd_ps(cb, _mm256_loadu_ps(b.right + i), rightB);
  }
  const __m256 pairsA = _mm256_hadd_ps(leftA, rightA), pairsB = _mm256_hadd_ps(leftB, rightB);
  return _mm256_add_ps(_mm256_permute2f128_ps(pairsA, pairsB, 0x20), _mm256_permute2f128_ps(pairsA, pairsB, 0x31));
}

// The last step of addLanesAvx2 for four frames from two pairs at once, then plausibleOrNaN,
// and the values stored left and right apart; false when a frame is implausible.
__attribute__((target("avx2,fma"))) inline bool finishFourAvx2(__m256 ab, __m256 cd, float* left, float* right) {
  const __m256 sums = _mm256_hadd_ps(ab, cd);  // lA rA lC rC | lB rB lD rD
  const __m256 size = _mm256_and_ps(sums, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
  const __m256 plausible = _mm256_cmp_ps(size, _mm256_set1_ps(80000.0f), _CMP_LE_OQ);
  const __m256 values = _mm256_blendv_ps(_mm256_set1_ps(std::numeric_limits<float>::quiet_NaN()), sums, plausible);
  const __m256 split = _mm256_permutevar8x32_ps(values, _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
  _mm_storeu_ps(left, _mm256_castps256_ps128(split));
  _mm_storeu_ps(right, _mm256_extractf128_ps(split, 1));
  return _mm256_movemask_ps(plausible) == 0xff;
}

// One staged frame, exactly as stereoSumAvx2.
__attribute__((target("avx2,fma"))) inline void stagedSumAvx2(const StagedSpot& spot, int frames, float& left,
                                                             float& right) {
  const __m256 ev = _mm256_set1_ps(spot.e);
  __m256 sumLeft = _mm256_setzero_ps(), sumRight = _mm256_setzero_ps();
  for (int i = 0; i < frames; i += 8) {
    const __m256 c = _mm256_fmadd_ps(_mm256_loadu_ps(spot.base + frames + i), ev, _mm256_loadu_ps(spot.base + i));
    sumLeft = _mm256_fmadd_ps(c, _mm256_loadu_ps(spot.left + i), sumLeft);
    sumRight = _mm256_fmadd_ps(c, _mm256_loadu_ps(spot.right + i), sumRight);
  }
  addLanesAvx2(sumLeft, sumRight, left, right);
}

// The frames of a run as runFrame finds them, kept apart by field for the vector forms.
struct RunFrames {
  static constexpr int kMost = 256;
  alignas(32) int32_t n[kMost];     // source frame
  alignas(32) int32_t row[kMost];   // offset of the filter row
  alignas(32) float e[kMost];
  alignas(32) uint8_t plain[kMost];  // 1: a plain sinc read
};

// Below this a position and a shift, and their sum, are exact in doubles.
constexpr double kExactFrames = 1099511627776.0;  // 2^40

// runFrame for frames x[0..count), four at a time; the smallest and largest source frame of the
// plain reads go to low and high. Four positions under kExactFrames take runFrame's arithmetic
// in vectors: truncation (a negative zero made positive, as the integer conversion does), the
// difference, product and conversions round alike, and the frame checks are made in doubles,
// which hold every frame number there exactly. Other positions take runFrame itself.
__attribute__((target("avx2,fma"))) void runFramesAvx2(const double* x, int64_t shift, int count, int taps,
                                                        int available, int width, const float* rows, RunFrames& run,
                                                        int32_t& low, int32_t& high) {
  const bool exactShift = shift > -kExactFrames && shift < kExactFrames;
  const __m256d zero = _mm256_setzero_pd(), exact = _mm256_set1_pd(kExactFrames);
  const __m256d shiftBy = _mm256_set1_pd(static_cast<double>(shift)), phases = _mm256_set1_pd(Resample::kPhases);
  const __m256d above = _mm256_set1_pd(taps), below = _mm256_set1_pd(static_cast<double>(available) - taps);
  const __m128i rowSize = _mm_set1_epi32(4 * width);
  __m128i lowest = _mm_set1_epi32(std::numeric_limits<int32_t>::max());
  __m128i highest = _mm_set1_epi32(std::numeric_limits<int32_t>::min());
  low = std::numeric_limits<int32_t>::max();
  high = std::numeric_limits<int32_t>::min();
  const auto one = [&](int j) {
    RunFrame f;
    runFrame(x[j], shift, taps, available, width, rows, f);
    run.plain[j] = f.base != nullptr;
    if (!f.base) return;
    run.n[j] = static_cast<int32_t>(f.n);
    run.row[j] = static_cast<int32_t>(f.base - rows);
    run.e[j] = f.e;
    low = std::min(low, run.n[j]);
    high = std::max(high, run.n[j]);
  };
  int j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m256d at = _mm256_loadu_pd(x + j);
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(at, zero, _CMP_GE_OQ), _mm256_cmp_pd(at, exact, _CMP_LT_OQ));
    if (!exactShift || _mm256_movemask_pd(_mm256_or_pd(inside, _mm256_cmp_pd(at, zero, _CMP_LT_OQ))) != 0xf) {
      for (int k = j; k < j + 4; ++k) one(k);  // a huge or undefined position
      continue;
    }
    const __m256d whole = _mm256_add_pd(_mm256_round_pd(at, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), zero);
    const __m256d frame = _mm256_add_pd(whole, shiftBy);
    const __m256d k0 = _mm256_mul_pd(_mm256_sub_pd(at, whole), phases);
    const __m256d plain = _mm256_and_pd(
        _mm256_and_pd(inside, _mm256_cmp_pd(k0, phases, _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(frame, above, _CMP_GT_OQ), _mm256_cmp_pd(frame, below, _CMP_LT_OQ)));
    const __m128i phase = _mm256_cvttpd_epi32(k0);
    const __m128i n = _mm256_cvttpd_epi32(frame);
    _mm_store_si128(reinterpret_cast<__m128i*>(run.n + j), n);
    _mm_store_si128(reinterpret_cast<__m128i*>(run.row + j), _mm_mullo_epi32(phase, rowSize));
    _mm_store_ps(run.e + j, _mm256_cvtpd_ps(_mm256_sub_pd(k0, _mm256_cvtepi32_pd(phase))));
    const int bits = _mm256_movemask_pd(plain);
    for (int k = 0; k < 4; ++k) run.plain[j + k] = (bits >> k) & 1;
    const __m128i mask = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(plain), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    lowest = _mm_min_epi32(lowest, _mm_blendv_epi8(lowest, n, mask));
    highest = _mm_max_epi32(highest, _mm_blendv_epi8(highest, n, mask));
  }
  for (; j < count; ++j) one(j);
  alignas(16) int32_t l[4], h[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), lowest);
  _mm_store_si128(reinterpret_cast<__m128i*>(h), highest);
  low = std::min(low, std::min(std::min(l[0], l[1]), std::min(l[2], l[3])));
  high = std::max(high, std::max(std::max(h[0], h[1]), std::max(h[2], h[3])));
}

// The frames [0, k) of a run, their windows staged from frame start on: plain reads are summed,
// four in a row as two pairs finished together, the others left NaN; false when there is such
// a frame or an implausible sum. kFrames, when not 0, is the window's length (frames) fixed
// for the common filters (26, 35 and 52 taps), so that their sums unroll.
template <int kFrames>
__attribute__((target("avx2,fma"))) bool sumPieceAvx2(const RunFrames& run, int k, int frames, const float* rows,
                                                       const float* stageLeft, const float* stageRight, int64_t start,
                                                       float* left, float* right) {
  bool others = false;
  const auto spot = [&](int j) {
    const int64_t at = run.n[j] - start;
    return StagedSpot{rows + run.row[j], run.e[j], stageLeft + at, stageRight + at};
  };
  for (int j = 0; j < k;) {
    uint32_t four = 0;
    if (j + 4 <= k) std::memcpy(&four, run.plain + j, sizeof four);
    if (four == 0x01010101u) {
      const __m256 ab = pairSumsAvx2<kFrames>(spot(j), spot(j + 1), frames);
      const __m256 cd = pairSumsAvx2<kFrames>(spot(j + 2), spot(j + 3), frames);
      if (!finishFourAvx2(ab, cd, left + j, right + j)) others = true;
      j += 4;
      continue;
    }
    if (run.plain[j]) {
      float l, r;
      stagedSumAvx2(spot(j), frames, l, r);
      left[j] = plausibleOrNaN(l);
      right[j] = plausibleOrNaN(r);
      others |= !(std::fabs(l) <= 80000.0f && std::fabs(r) <= 80000.0f);
    } else {
      left[j] = right[j] = std::numeric_limits<float>::quiet_NaN();
      others = true;
    }
    ++j;
  }
  return others;
}

// stereoRunBaseline's work with the frames found four at a time, and four plain reads in a row
// summed as two pairs and finished together.
__attribute__((target("avx2,fma"))) bool stereoRunAvx2(const double* x, int64_t shift, int count, int taps,
                                                        int available, int width, const float* rows,
                                                        const int16_t* source, float* stageLeft, float* stageRight,
                                                        int stageFrames, float* left, float* right) {
  const int frames = 2 * width;
  bool others = false;
  RunFrames run;
  for (int i = 0; i < count;) {
    int k = std::min(count - i, RunFrames::kMost);
    int32_t low, high;
    runFramesAvx2(x + i, shift, k, taps, available, width, rows, run, low, high);
    int64_t first = static_cast<int64_t>(low) - width + 1, end = static_cast<int64_t>(high) + width + 1;
    if (first < end && end - first > stageFrames) {
      // The piece that fits; the rest is found again from its first frame on.
      first = std::numeric_limits<int64_t>::max(), end = std::numeric_limits<int64_t>::min();
      for (int j = 0; j < k; ++j) {
        if (!run.plain[j]) continue;
        const int64_t from = std::min<int64_t>(first, run.n[j] - width + 1);
        const int64_t to = std::max<int64_t>(end, run.n[j] + width + 1);
        if (to - from > stageFrames) {
          k = j;
          break;
        }
        first = from;
        end = to;
      }
    }
    if (first < end) {
      stageAvx2(source + 2 * first, static_cast<int>(end - first), stageLeft, stageRight);
      if (i + k == count) {
        // The next run most likely goes on where this one ends; its frames are fetched while this
        // one is summed. Only frames the source has are touched.
        const int64_t next = std::min<int64_t>(available, end + (end - first));
        for (int64_t f = end; f < next; f += 16)
          _mm_prefetch(reinterpret_cast<const char*>(source + 2 * f), _MM_HINT_T0);
      }
      const int64_t start = first + width - 1;  // a frame's window starts at its frame - start
      const auto sums = frames == 32   ? sumPieceAvx2<32>
                        : frames == 40 ? sumPieceAvx2<40>
                        : frames == 56 ? sumPieceAvx2<56>
                                       : sumPieceAvx2<0>;
      others |= sums(run, k, frames, rows, stageLeft, stageRight, start, left + i, right + i);
    } else {
      std::fill(left + i, left + i + k, std::numeric_limits<float>::quiet_NaN());
      std::fill(right + i, right + i + k, std::numeric_limits<float>::quiet_NaN());
      others = true;
    }
    i += k;
  }
  return others;
}

const bool useAvx2 = vectorFormsRun();

void laneSums(const float* base, const float* slope, float e, const int16_t* samples, int count, float* lanes) {
  (useAvx2 ? laneSumsAvx2 : laneSumsBaseline)(base, slope, e, samples, count, lanes);
}
void stereoSum(const float* base, float e, const int16_t* window, int frames, float& left, float& right) {
  (useAvx2 ? stereoSumAvx2 : stereoSumBaseline)(base, e, window, frames, left, right);
}
bool stereoRun(const double* x, int64_t shift, int count, int taps, int available, int width, const float* rows,
               const int16_t* source, float* stageLeft, float* stageRight, int stageFrames, float* left,
               float* right) {
  return (useAvx2 ? stereoRunAvx2 : stereoRunBaseline)(x, shift, count, taps, available, width, rows, source,
                                                       stageLeft, stageRight, stageFrames, left, right);
}
#else
constexpr auto laneSums = laneSumsBaseline;
constexpr auto stereoSum = stereoSumBaseline;
constexpr auto stereoRun = stereoRunBaseline;
#endif

// Fills the filter of one wing into frame order: offset o of out multiplies the source frame
// first + o of the window the caller reads. `toward` is +1 when the wing's entries move to
// later frames, -1 when to earlier ones; `at` is the offset of the wing's first entry.
inline void placeWing(const float* table, const float* delta, const Wing& w, float* out, int at,
                      int toward, int copies) {
  for (int j = w.first; j < w.end; ++j) {
    const float v = table[j] + delta[j] * w.e;
    float* o = out + (at + toward * (j - w.first)) * copies;
    o[0] = v;
    if (copies == 2) o[1] = v;
  }
}

}  // namespace

bool Resample::sincFrame(const int16_t* source, int stride, int available, int64_t n, double frac,
                         float& left, float& right) const {
  if (!source || !(n - taps_ > 0 && n + taps_ < available)) return false;
  const int width = rowWidth_;
  float sum[8];
  const auto plausible = [](float v) {
    return std::fabs(v) <= 80000.0f ? v : std::numeric_limits<float>::quiet_NaN();
  };
  const double k0 = frac * kPhases;
  const int phase = static_cast<int>(k0);
  if (stride == 2 && phase < kPhases) {
    const float* base = stereoRows_->values + static_cast<ptrdiff_t>(phase) * 4 * width;
    stereoSum(base, static_cast<float>(k0 - phase), source + (n - width + 1) * 2, 2 * width, left, right);
    left = plausible(left);
    right = plausible(right);
    return true;
  }
  const Wing rw = wingAt(1.0 - frac, tableSize_, true);
  const Wing lw = wingAt(frac, tableSize_, false);
  const float* table = tableRows_.get();
  const float* delta = deltaRows_.get();
  // One window of 2 x width frames, n - width + 1 .. n + width, with the left wing's filter
  // in front of frame n and the right wing's after it; entries past a wing's end stay 0.
  alignas(32) float filter[4 * kMaxWidth];
  const int copies = stride == 2 ? 2 : 1;
  const int count = 2 * width * copies;
  std::memset(filter, 0, sizeof(float) * count);
  placeWing(table + static_cast<ptrdiff_t>(lw.row) * width, delta + static_cast<ptrdiff_t>(lw.row) * width, lw,
            filter, width - 1, -1, copies);
  placeWing(table + static_cast<ptrdiff_t>(rw.row) * width, delta + static_cast<ptrdiff_t>(rw.row) * width, rw,
            filter, width, +1, copies);
  const int16_t* window = source + (n - width + 1) * stride;
  laneSums(filter, nullptr, 0.0f, window, count, sum);
  if (copies == 2) {
    left = plausible((sum[0] + sum[2]) + (sum[4] + sum[6]));
    right = plausible((sum[1] + sum[3]) + (sum[5] + sum[7]));
  } else {
    left = right = plausible(((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7])));
  }
  return true;
}

void Resample::interpolateFrame(double x, float& left, float& right) {
  if (x < 0.0) {
    left = right = 0.0f;
    return;
  }
  const int64_t n = static_cast<int64_t>(x);
  interpolateFrameAt(n, x - static_cast<double>(n), left, right);
}

void Resample::interpolateFrames(const double* positions, int count, float* left, float* right, int64_t shift) {
  const auto one = [&](int i) {
    const double x = positions[i];
    if (x < 0.0) {
      left[i] = right[i] = 0.0f;
      return;
    }
    const auto whole = static_cast<int64_t>(x);
    interpolateFrameAt(whole + shift, x - static_cast<double>(whole), left[i], right[i]);
  };
  const int16_t* source = source_;
  if (stride_ != 2 || !source) {
    for (int i = 0; i < count; ++i) one(i);
    return;
  }
  float* stage = stage_.get();
  if (!stereoRun(positions, shift, count, taps_, available_, rowWidth_, stereoRows_->values, source, stage,
                 stage + kStageFrames, kStageFrames, left, right))
    return;
  for (int i = 0; i < count; ++i)
    if (std::isnan(left[i]) || std::isnan(right[i])) one(i);
}

void Resample::interpolateFrameAt(int64_t frame, double fraction, float& left, float& right) {
  const int stride = stride_;
  float l, r;
  if (!sincFrame(source_, stride, available_, frame, fraction, l, r))
    l = r = std::numeric_limits<float>::quiet_NaN();
  left = std::isnan(l) ? polynomialAt(frame, fraction, 0) : l;
  if (stride == 1)
    right = left;
  else
    right = std::isnan(r) ? polynomialAt(frame, fraction, 1) : r;
}

void Resample::interpolateFrameFrom(const int16_t* source, int length, int available, int stride,
                                    double x, float& left, float& right) const {
  available = std::min(available, length);
  if (x < 0.0) {
    left = right = 0.0f;
    return;
  }
  const int64_t n = static_cast<int64_t>(x);
  float l, r;
  if (!sincFrame(source, stride, available, n, x - static_cast<double>(n), l, r))
    l = r = std::numeric_limits<float>::quiet_NaN();
  const auto polynomial = [&](int c) {
    float y[6], co[6];
    for (int i = 0; i < 6; ++i) y[i] = fetchFrom(source, stride, available, n - 2 + i, c);
    polynomialCoefficients(y, co);
    return polynomialValue(co, (x - static_cast<double>(n)) - 0.5);
  };
  left = std::isnan(l) ? polynomial(0) : l;
  if (stride == 1)
    right = left;
  else
    right = std::isnan(r) ? polynomial(1) : r;
}

float Resample::sinc(const int16_t* source, int stride, int available, double x, int c) const {
  const int64_t n = static_cast<int64_t>(x);
  if (source && n - taps_ > 0 && n + taps_ < available) {
    const double frac = x - static_cast<double>(n);  // x > 0 here: n is its floor
    const int16_t* at = source + n * stride + c;
    const Wing rw = wingAt(1.0 - frac, tableSize_, true);
    const Wing lw = wingAt(frac, tableSize_, false);
    const float* rt = tableRows_.get() + static_cast<ptrdiff_t>(rw.row) * rowWidth_;
    const float* rd = deltaRows_.get() + static_cast<ptrdiff_t>(rw.row) * rowWidth_;
    const float* lt = tableRows_.get() + static_cast<ptrdiff_t>(lw.row) * rowWidth_;
    const float* ld = deltaRows_.get() + static_cast<ptrdiff_t>(lw.row) * rowWidth_;
    // Each wing keeps its own order of additions; the two run side by side so neither waits
    // on the other's.
    const int16_t* rs = at + stride;
    const int16_t* ls = at;
    float right = 0.0f, left = 0.0f;
    int jr = rw.first, jl = lw.first;
    while (jr < rw.end && jl < lw.end) {
      right += (rt[jr] + rd[jr] * rw.e) * static_cast<float>(*rs);
      left += (lt[jl] + ld[jl] * lw.e) * static_cast<float>(*ls);
      ++jr, ++jl, rs += stride, ls -= stride;
    }
    for (; jr < rw.end; ++jr, rs += stride) right += (rt[jr] + rd[jr] * rw.e) * static_cast<float>(*rs);
    for (; jl < lw.end; ++jl, ls -= stride) left += (lt[jl] + ld[jl] * lw.e) * static_cast<float>(*ls);
    const float result = right + left;
    if (std::fabs(result) <= 80000.0f) return result;
  }
  return std::numeric_limits<float>::quiet_NaN();
}

float Resample::interpolate(double x, int c) {
  const float s = sinc(source_, stride_, available_, x, c);
  if (!std::isnan(s)) return s;
  return interpolatePolynomial(x, c);
}

float Resample::interpolatePolynomial(double x, int c) {
  if (x < 0.0) return 0.0f;
  const int64_t n = static_cast<int64_t>(x);
  return polynomialAt(n, x - static_cast<double>(n), c);
}

float Resample::polynomialAt(int64_t n, double fraction, int c) {
  ChannelCache& k = cache_[c & 1];
  if (n != k.position) {
    k.position = n;
    for (int i = 0; i < 6; ++i) k.points[i] = fetch(n - 2 + i, c);
    polynomialCoefficients(k.points, k.coefficients);
  }
  return polynomialValue(k.coefficients, fraction - 0.5);
}

float Resample::interpolateFrom(const int16_t* source, int length, int available, int stride,
                                double x, int c) const {
  available = std::min(available, length);
  const float s = sinc(source, stride, available, x, c);
  if (!std::isnan(s)) return s;
  if (x < 0.0) return 0.0f;
  const int64_t n = static_cast<int64_t>(x);
  float y[6], co[6];
  for (int i = 0; i < 6; ++i) y[i] = fetchFrom(source, stride, available, n - 2 + i, c);
  polynomialCoefficients(y, co);
  return polynomialValue(co, (x - static_cast<double>(n)) - 0.5);
}

}  // namespace deckcore
