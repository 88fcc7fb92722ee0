#pragma once
// The spectrum of the last 256 samples of a complex signal A + iB, taken once every `hop`
// samples. Single-threaded; allocates nothing after construction.
#include "effects/timecode/fft256.h"

namespace deckcore::timecode {

class SlidingSpectrum {
 public:
  static constexpr int kLength = Fft256::kSize;

  SlidingSpectrum();

  // Takes samples until a hop completes. n: samples available in, consumed out; bins: room in
  // outRe/outIm in, bins written out (0 when the input ran out first or compute is false, in
  // which case the hop still restarts). Returns bins.
  int push(const float* inA, const float* inB, float* outRe, float* outIm, int& n, int& bins, int hop,
           bool compute);
  void reset();
  // Ring contents, oldest first (256 each); loading rewinds the position.
  void loadRing(const float* a, const float* b);
  void readRing(float* a, float* b) const;
  int getCount() const { return count_; }
  void setCount(int count) { count_ = count; }
  // Transforms the ring, oldest first, into the work buffer; returns 256.
  int spectrum();
  // The work buffer: 256 interleaved complex values of the last spectrum.
  const float* work() const { return work_; }

 private:
  Fft256 fft_;
  float a_[kLength] = {};
  float b_[kLength] = {};
  float work_[2 * kLength] = {};
  int position_ = 0;
  int count_ = 0;
};

}  // namespace deckcore::timecode
