#include "effects/statistical.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "effects/dsp_float.h"
#include "utils/vector_forms.h"

namespace deckcore {

void Statistical::notePeak(float left, float right) { notePeakBlock(&left, &right, 1); }

void Statistical::update(float left, float right) { updateBlock(&left, &right, 1); }

namespace {

// truncToInt of a magnitude, in float so that a block's frames convert side by side.
inline int wholeMagnitude(float v) {
  const float a = std::fabs(v);
  if (!(a == a)) return 0;
  return a >= 2147483648.0f ? std::numeric_limits<int>::max() : static_cast<int>(a);
}

inline int wholeLarger(const float* left, const float* right, int i) {
  return std::max(wholeMagnitude(left[i]), wholeMagnitude(right[i]));
}

inline __attribute__((always_inline)) std::int32_t largestPairBitsBody(const float* left, const float* right,
                                                                       int count) {
  return std::max(largestMagnitudeBits(left, count), largestMagnitudeBits(right, count));
}

// One window's stretch of frames: the clips among them (when a highest peak is set), each
// channel's whole peak, and the last frame's larger whole magnitude.
struct Stretch {
  int clips, peakL, peakR, last;
};

// The stretch's peaks from its largest magnitudes (float bits), found here or given.
inline __attribute__((always_inline)) Stretch scanStretchBody(const float* left, const float* right, int run,
                                                              int previous, int highest,
                                                              const std::int32_t* largestBits) {
  Stretch s{0, 0, 0, 0};
  // The whole part grows with the magnitude, and a NaN's (0) is never the largest.
  s.peakL = wholeMagnitude(std::bit_cast<float>(largestBits ? largestBits[0] : largestMagnitudeBits(left, run)));
  s.peakR = wholeMagnitude(std::bit_cast<float>(largestBits ? largestBits[1] : largestMagnitudeBits(right, run)));
  s.last = wholeLarger(left, right, run - 1);
  // A clip is a frame whose larger magnitude repeats the previous frame's at the highest peak:
  // a frame and the one before it both at the highest. None can be where no frame reaches it.
  if (highest <= 0 || std::max(s.peakL, s.peakR) < highest) return s;
  constexpr int kChunk = 256;
  unsigned char high[kChunk];
  int before = previous == highest;
  for (int at = 0; at < run; at += kChunk) {
    const int n = std::min(kChunk, run - at);
    for (int k = 0; k < n; ++k) high[k] = wholeLarger(left + at, right + at, k) == highest;
    s.clips += high[0] & before;
    for (int k = 1; k < n; ++k) s.clips += high[k] & high[k - 1];
    before = high[n - 1];
  }
  return s;
}

std::int32_t largestPairBitsBaseline(const float* left, const float* right, int count) {
  return largestPairBitsBody(left, right, count);
}
Stretch scanStretchBaseline(const float* left, const float* right, int run, int previous, int highest,
                            const std::int32_t* largestBits) {
  return scanStretchBody(left, right, run, previous, highest, largestBits);
}

#ifdef TNV_EFFECTS_AVX2
__attribute__((target("avx2,fma"))) std::int32_t largestPairBitsAvx2(const float* left, const float* right,
                                                                     int count) {
  return largestPairBitsBody(left, right, count);
}
__attribute__((target("avx2,fma"))) Stretch scanStretchAvx2(const float* left, const float* right, int run,
                                                            int previous, int highest,
                                                            const std::int32_t* largestBits) {
  return scanStretchBody(left, right, run, previous, highest, largestBits);
}
const bool useAvx2 = vectorFormsRun();
std::int32_t largestPairBits(const float* left, const float* right, int count) {
  return (useAvx2 ? largestPairBitsAvx2 : largestPairBitsBaseline)(left, right, count);
}
Stretch scanStretch(const float* left, const float* right, int run, int previous, int highest,
                    const std::int32_t* largestBits) {
  return (useAvx2 ? scanStretchAvx2 : scanStretchBaseline)(left, right, run, previous, highest, largestBits);
}
#else
constexpr auto largestPairBits = largestPairBitsBaseline;
constexpr auto scanStretch = scanStretchBaseline;
#endif

}  // namespace

// The highest input peak is the integer part of the largest magnitude above it; a NaN is
// never larger.
void Statistical::notePeakBlock(const float* left, const float* right, int count) {
  const float largest = std::bit_cast<float>(largestPairBits(left, right, count));
  if (static_cast<double>(largest) > highestIn_) highestIn_ = truncToInt(largest);
}

// The window state stays in registers over the block and is published at each window's end
// and at the block's. Within a window the highest output peak holds, so each window's stretch
// is a set of sums and maxima over its frames.
void Statistical::updateBlock(const float* left, const float* right, int count) {
  updateBlock(left, right, count, nullptr);
}

void Statistical::updateBlock(const float* left, const float* right, int count, const std::int32_t* largestBits) {
  int highest = highestOut_, w = windowIndex_;
  int peakL = leftPeaks_[w], peakR = rightPeaks_[w];
  int previous = previousMax_, clips = clips_, seen = windowCount_;
  for (int i = 0; i < count;) {
    const int run = std::min(count - i, kWindow - seen);
    // The block's largest magnitudes are a stretch's when one stretch is the whole block.
    const Stretch s = scanStretch(left + i, right + i, run, previous, highest, run == count ? largestBits : nullptr);
    clips += s.clips;
    peakL = std::max(peakL, s.peakL);
    peakR = std::max(peakR, s.peakR);
    previous = s.last;
    seen += run;
    i += run;
    if (seen >= kWindow) {
      seen = 0;
      leftPeaks_[w] = peakL;
      rightPeaks_[w] = peakR;
      // A reset made during the block holds from the window's end on.
      highest = std::max({highestOut_.load(), peakL, peakR});
      highestOut_ = highest;
      const int next = (w + 1) % kWindows;
      leftPeaks_[next] = 0;
      rightPeaks_[next] = 0;
      peakL = peakR = 0;
      w = next;
      windowIndex_ = next;
      clipRatio_ = static_cast<float>(clips) / kWindow;
      clips = 0;
    }
  }
  leftPeaks_[w] = peakL;
  rightPeaks_[w] = peakR;
  previousMax_ = previous;
  clips_ = clips;
  windowCount_ = seen;
}

void Statistical::setParameter(int n, double) {
  if (n != 6) return;
  highestIn_ = 0;
  highestOut_ = 0;
}

double Statistical::getParameter(int n) const {
  const int last = (windowIndex_ + kWindows - 1) % kWindows;
  switch (n) {
    case 0: return clipRatio_;
    case 1: return highestOut_;
    case 2: return highestIn_;
    case 3: return leftPeaks_[last];
    case 4: return rightPeaks_[last];
    default: return 0.0;
  }
}

}  // namespace deckcore
