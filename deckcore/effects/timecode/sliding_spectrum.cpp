/*
 * Two real streams go into a ring as the real and imaginary parts of one signal, and each
 * completed hop can transform the whole ring. After a write, position_ points at the oldest
 * sample, which is where reading starts. push returns at the first spectrum, so the caller passes
 * the unconsumed rest again.
 */
#include "effects/timecode/sliding_spectrum.h"

#include <algorithm>
#include <iterator>

namespace deckcore::timecode {

SlidingSpectrum::SlidingSpectrum() = default;

int SlidingSpectrum::push(const float* inA, const float* inB, float* outRe, float* outIm, int& n, int& bins,
                          int hop, bool compute) {
  const int available = n;
  for (int i = 0; i < available; ++i) {
    a_[position_] = inA[i];
    b_[position_] = inB[i];
    position_ = (position_ + 1) & (kLength - 1);
    // With hop 32, a zero count and 50 samples, the return comes with n = 32, leaving 18 for the
    // next call.
    if (++count_ < hop) continue;
    count_ = 0;
    int r = compute ? spectrum() : 0;
    // With no room for bins this becomes 0, and the loop carries on as if nothing was computed.
    r = std::min(r, bins);
    for (int k = 0; k < r; ++k) {
      outRe[k] = work_[2 * k];
      outIm[k] = work_[2 * k + 1];
    }
    if (r != 0) {
      n = i + 1;
      bins = r;
      return r;
    }
  }
  bins = 0;
  return 0;
}

void SlidingSpectrum::reset() {
  std::fill(std::begin(a_), std::end(a_), 0.0f);
  std::fill(std::begin(b_), std::end(b_), 0.0f);
  std::fill(std::begin(work_), std::end(work_), 0.0f);
  position_ = 0;
  count_ = 0;
}

void SlidingSpectrum::loadRing(const float* a, const float* b) {
  std::copy(a, a + kLength, a_);
  std::copy(b, b + kLength, b_);
  position_ = 0;
}

void SlidingSpectrum::readRing(float* a, float* b) const {
  for (int i = 0; i < kLength; ++i) {
    const int p = (position_ + i) & (kLength - 1);
    a[i] = a_[p];
    b[i] = b_[p];
  }
}

int SlidingSpectrum::spectrum() {
  for (int i = 0; i < kLength; ++i) {
    const int p = (position_ + i) & (kLength - 1);
    work_[2 * i] = a_[p];
    work_[2 * i + 1] = b_[p];
  }
  fft_.forward(work_);
  return kLength;
}

}  // namespace deckcore::timecode
