#pragma once
// Correlates the last 128 samples with a cosine and a sine kernel once every `hop` samples: the
// in-phase and quadrature parts of one tone. Single-threaded; no allocation.

namespace deckcore::timecode {

class ToneCorrelator {
 public:
  static constexpr int kLength = 128;

  ToneCorrelator(const float* cosKernel, const float* sinKernel);

  // Takes samples until a hop completes: true with n = samples consumed; false when the input
  // (n samples) ran out first. The caller calls again with the rest.
  bool push(const float* in, int& n, int hop);
  void reset();
  float i() const { return i_; }
  float q() const { return q_; }
  float power() const { return i_ * i_ + q_ * q_; }
  // Ring contents, oldest first; loading rewinds the position.
  void loadRing(const float* in);
  void readRing(float* out) const;
  int getCount() const { return count_; }
  void setCount(int count) { count_ = count; }
  void setKernels(const float* cosKernel, const float* sinKernel);
  void getKernels(float* cosKernel, float* sinKernel) const;

 private:
  float ring_[kLength] = {};
  float cos_[kLength];
  float sin_[kLength];
  float i_ = 0.0f;
  float q_ = 0.0f;
  int position_ = 0;
  int count_ = 0;
};

}  // namespace deckcore::timecode
