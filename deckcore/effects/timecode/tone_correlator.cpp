/*
 * Samples enter a circular buffer one by one, and each completed hop recomputes both sums over its
 * whole length. The hop count and buffer persist between calls, so input blocks may end anywhere;
 * the sums stay readable until the next hop or a reset.
 */
#include "effects/timecode/tone_correlator.h"

#include <algorithm>
#include <iterator>

namespace deckcore::timecode {

ToneCorrelator::ToneCorrelator(const float* cosKernel, const float* sinKernel) { setKernels(cosKernel, sinKernel); }

bool ToneCorrelator::push(const float* in, int& n, int hop) {
  for (int k = 0; k < n; ++k) {
    ring_[position_] = in[k];
    position_ = (position_ + 1) & (kLength - 1);
    if (++count_ < hop) continue;
    count_ = 0;
    // Single-precision sums, rounded after every step, as the kernels were designed for.
    float sumI = 0.0f, sumQ = 0.0f;
    // position_ has already moved on to the oldest sample, so kernel index 0 meets the oldest and
    // 127 the newest. The mask wraps correctly because 128 is a power of two.
    for (int j = 0; j < kLength; ++j) {
      const float x = ring_[(position_ + j) & (kLength - 1)];
      sumI = sumI + x * cos_[j];
      sumQ = sumQ + x * sin_[j];
    }
    i_ = sumI;
    q_ = sumQ;
    n = k + 1;
    return true;
  }
  return false;
}

void ToneCorrelator::reset() {
  std::fill(std::begin(ring_), std::end(ring_), 0.0f);
  i_ = q_ = 0.0f;
  count_ = 0;
  position_ = 0;
}

// count_ and the last sums stay as they were; the hop phase is restored separately through
// setCount.
void ToneCorrelator::loadRing(const float* in) {
  std::copy(in, in + kLength, ring_);
  position_ = 0;
}

void ToneCorrelator::readRing(float* out) const {
  for (int j = 0; j < kLength; ++j) out[j] = ring_[(position_ + j) & (kLength - 1)];
}

void ToneCorrelator::setKernels(const float* cosKernel, const float* sinKernel) {
  std::copy(cosKernel, cosKernel + kLength, cos_);
  std::copy(sinKernel, sinKernel + kLength, sin_);
}

void ToneCorrelator::getKernels(float* cosKernel, float* sinKernel) const {
  std::copy(cos_, cos_ + kLength, cosKernel);
  std::copy(sin_, sin_ + kLength, sinKernel);
}

}  // namespace deckcore::timecode
