// The splice search's scores in two forms. The baseline scores two candidates side by side in
// scalar code; with AVX2, eight lanes step their positions by the same double additions and
// gather their samples. Every difference is a whole number and a score stays below 2^31, so a
// sum is the same in any order and both forms choose alike. Candidates are scored in groups;
// a group whose partial sums all reach the lowest full score so far holds no first lowest
// (sums only grow, and only a strictly lower score replaces it), so its scoring stops early.
#include "audio/player/splice_scores.h"
#include "utils/vector_forms.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace deckcore {

namespace {

// Comparisons between two looks at a group's partial sums.
constexpr int kCheckEvery = 4;

// The first lowest over count candidates, scored kLanes at a time by sums(i, n, best, out):
// false when it stopped since none of candidates i..i+n can beat best (best < 0: none yet).
template <int kLanes, class Sums>
SpliceChoice firstLowest(int count, Sums&& sums) {
  SpliceChoice choice;
  int64_t best = -1;
  for (int i = 0; i < count; i += kLanes) {
    const int n = std::min(kLanes, count - i);
    int64_t s[kLanes];
    if (!sums(i, n, best, s)) continue;
    for (int j = 0; j < n; ++j)
      if (best < 0 || s[j] < best) {
        best = s[j];
        choice.index = i + j;
      }
  }
  choice.score = static_cast<double>(best);
  return choice;
}

// Candidates a and b side by side, their reads overlapping.
bool pairSums(const SpliceSamples& v, double pa, double qa, double pb, double qb, const SpliceRuns& runs,
              int64_t best, int64_t& sa, int64_t& sb) {
  sa = sb = 0;
  int channel = 0, sinceCheck = 0;
  const auto compare = [&](int count, double advance) {
    const double d = advance * runs.r;
    for (int k = 0; k < count; ++k) {
      if (pa >= 0.0 && qa >= 0.0)
        sa += std::abs(v.at(static_cast<int64_t>(pa), channel) - v.at(static_cast<int64_t>(qa), channel));
      if (pb >= 0.0 && qb >= 0.0)
        sb += std::abs(v.at(static_cast<int64_t>(pb), channel) - v.at(static_cast<int64_t>(qb), channel));
      channel ^= 1;
      pa += d;
      qa += d;
      pb += d;
      qb += d;
      if (++sinceCheck == kCheckEvery) {
        sinceCheck = 0;
        if (best >= 0 && sa >= best && sb >= best) return false;
      }
    }
    return true;
  };
  return compare(runs.firstRuns, runs.firstStep) && compare(runs.secondRuns, runs.secondStep);
}

SpliceChoice baselineChoice(const SpliceSamples& v, const double* p, const double* q, int count,
                            const SpliceRuns& runs) {
  return firstLowest<2>(count, [&](int i, int n, int64_t best, int64_t* s) {
    const int j = i + n - 1;  // an odd last candidate is scored twice
    return pairSums(v, p[i], q[i], p[j], q[j], runs, best, s[0], s[1]);
  });
}

#if defined(__x86_64__)

// The vector form reads frames as 32-bit indices and sums in 32 bits: it takes stereo buffers
// whose positions, frames and sums all fit, the rest goes the baseline way.
constexpr double kFarthest = 1073741824.0;  // 2^30
constexpr int kMostComparisons = 32767;      // 32767 x 65535 < 2^31

bool vectorTakes(const SpliceSamples& v, const double* p, const double* q, int count, const SpliceRuns& runs,
                 double travel) {
  if (!v.buffer || v.channels != 2 || v.capacity <= 0 || v.capacity > INT32_MAX) return false;
  if (v.first < 0 || v.first > INT32_MAX / 2 || std::abs(v.offset) > INT32_MAX / 2) return false;
  if (runs.firstRuns < 0 || runs.secondRuns < 0 || runs.firstRuns + runs.secondRuns > kMostComparisons)
    return false;
  const double d1 = runs.firstStep * runs.r, d2 = runs.secondStep * runs.r;
  // Steps of one sign keep each lane's positions between its first and last.
  if (!(d1 >= 0.0 && d2 >= 0.0 && travel < kFarthest / 2)) return false;
  for (int i = 0; i < count; ++i)
    if (!(std::fabs(p[i]) < kFarthest && std::fabs(q[i]) < kFarthest)) return false;
  return true;
}

__attribute__((target("avx2"), always_inline)) inline __m256i truncated(__m256d low, __m256d high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(low)), _mm256_cvttpd_epi32(high), 1);
}

// Eight candidates (p[0..8), q[0..8)); kChecked: some read may be negative, outside
// [first, end) or wrap the ring, else every read is a plain buffer frame.
template <bool kChecked>
__attribute__((target("avx2"))) bool laneSumsAvx2(const SpliceSamples& v, const double* p, const double* q,
                                                   const SpliceRuns& runs, int64_t best, int64_t* sums) {
  __m256d p0 = _mm256_loadu_pd(p), p1 = _mm256_loadu_pd(p + 4);
  __m256d q0 = _mm256_loadu_pd(q), q1 = _mm256_loadu_pd(q + 4);
  // A frame is one 32-bit word: left sample low, right high (little-endian).
  const int* frames = reinterpret_cast<const int*>(v.buffer);
  const __m256i offset = _mm256_set1_epi32(static_cast<int>(v.offset));
  const __m256i capacity = _mm256_set1_epi32(static_cast<int>(v.capacity));
  const __m256i beforeFirst = _mm256_set1_epi32(static_cast<int>(v.first) - 1);
  const __m256i end = _mm256_set1_epi32(static_cast<int>(std::clamp<int64_t>(v.end, INT32_MIN, INT32_MAX)));
  const __m256i bestV = _mm256_set1_epi32(static_cast<int>(std::min<int64_t>(best, INT32_MAX)));
  const __m256d zero = _mm256_setzero_pd(), none = _mm256_set1_pd(-1.0);
  __m256i total = _mm256_setzero_si256();
  int channel = 0, sinceCheck = 0;

  const auto read = [&](__m256i frame) __attribute__((target("avx2"), always_inline)) {
    const __m256i i = _mm256_add_epi32(frame, offset);
    if (!kChecked) return _mm256_i32gather_epi32(frames, i, 4);
    const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(frame, beforeFirst), _mm256_cmpgt_epi32(end, frame));
    const __m256i wrapped = _mm256_add_epi32(i, _mm256_and_si256(_mm256_srai_epi32(i, 31), capacity));
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), frames, wrapped, inside, 4);
  };
  const auto compare = [&](int count, double advance) __attribute__((target("avx2"), always_inline)) {
    const __m256d d = _mm256_set1_pd(advance * runs.r);
    for (int k = 0; k < count; ++k) {
      __m256i fp, fq;
      if (kChecked) {
        // A pair with a negative position reads frame -1 on both sides: outside, so 0 and 0.
        const __m256d m0 = _mm256_and_pd(_mm256_cmp_pd(p0, zero, _CMP_GE_OQ), _mm256_cmp_pd(q0, zero, _CMP_GE_OQ));
        const __m256d m1 = _mm256_and_pd(_mm256_cmp_pd(p1, zero, _CMP_GE_OQ), _mm256_cmp_pd(q1, zero, _CMP_GE_OQ));
        fp = truncated(_mm256_blendv_pd(none, p0, m0), _mm256_blendv_pd(none, p1, m1));
        fq = truncated(_mm256_blendv_pd(none, q0, m0), _mm256_blendv_pd(none, q1, m1));
      } else {
        fp = truncated(p0, p1);
        fq = truncated(q0, q1);
      }
      // The channel's half of each word, sign-extended.
      const __m128i toHigh = _mm_cvtsi32_si128(channel ? 0 : 16);
      const __m256i a = _mm256_srai_epi32(_mm256_sll_epi32(read(fp), toHigh), 16);
      const __m256i b = _mm256_srai_epi32(_mm256_sll_epi32(read(fq), toHigh), 16);
      total = _mm256_add_epi32(total, _mm256_abs_epi32(_mm256_sub_epi32(a, b)));
      channel ^= 1;
      p0 = _mm256_add_pd(p0, d);
      p1 = _mm256_add_pd(p1, d);
      q0 = _mm256_add_pd(q0, d);
      q1 = _mm256_add_pd(q1, d);
      if (++sinceCheck == kCheckEvery) {
        sinceCheck = 0;
        if (best >= 0 && _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(bestV, total))) == 0)
          return false;
      }
    }
    return true;
  };
  if (!compare(runs.firstRuns, runs.firstStep) || !compare(runs.secondRuns, runs.secondStep)) return false;
  int32_t lanes[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), total);
  std::copy(lanes, lanes + 8, sums);
  return true;
}

SpliceChoice avx2Choice(const SpliceSamples& v, const double* p, const double* q, int count,
                        const SpliceRuns& runs) {
  const double travel = runs.firstRuns * (runs.firstStep * runs.r) + runs.secondRuns * (runs.secondStep * runs.r);
  if (!vectorTakes(v, p, q, count, runs, travel)) return baselineChoice(v, p, q, count, runs);
  // Lanes whose every read is a plain frame of the buffer: from at least max(0, first,
  // -offset) (no wrap) up to below end, a frame's margin above the last position.
  const double lowest = std::max<double>({0.0, static_cast<double>(v.first), static_cast<double>(-v.offset)});
  const double highest = static_cast<double>(v.end) - travel - 1.0;
  return firstLowest<8>(count, [&](int i, int n, int64_t best, int64_t* s) {
    double lp[8], lq[8];
    for (int j = 0; j < 8; ++j) {  // lanes past the last candidate repeat it
      lp[j] = p[i + std::min(j, n - 1)];
      lq[j] = q[i + std::min(j, n - 1)];
    }
    const auto [pLow, pHigh] = std::minmax_element(lp, lp + 8);
    const auto [qLow, qHigh] = std::minmax_element(lq, lq + 8);
    const bool plain = std::min(*pLow, *qLow) >= lowest && std::max(*pHigh, *qHigh) < highest;
    return (plain ? laneSumsAvx2<false> : laneSumsAvx2<true>)(v, lp, lq, runs, best, s);
  });
}

const bool hasAvx2 = processorRunsAvx2Fma();

#else
constexpr bool hasAvx2 = false;
#endif

const SpliceScorer scorerInUse = vectorFormsRun() ? SpliceScorer::kAvx2 : SpliceScorer::kBaseline;

}  // namespace

SpliceChoice lowestSpliceScore(SpliceScorer scorer, const SpliceSamples& samples, const double* p,
                               const double* q, int count, const SpliceRuns& runs) {
#if defined(__x86_64__)
  if (scorer == SpliceScorer::kAvx2 && hasAvx2) return avx2Choice(samples, p, q, count, runs);
#endif
  return baselineChoice(samples, p, q, count, runs);
}

SpliceChoice lowestSpliceScore(const SpliceSamples& samples, const double* p, const double* q, int count,
                               const SpliceRuns& runs) {
  return lowestSpliceScore(scorerInUse, samples, p, q, count, runs);
}

bool spliceScorerRuns(SpliceScorer scorer) { return scorer == SpliceScorer::kBaseline || hasAvx2; }

}  // namespace deckcore
