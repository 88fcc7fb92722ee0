#pragma once
// A circular delay line read at the tempo ratio times the rate it is written. Nothing in the
// engine sets a ratio other than 1, at which it delays both channels by exactly 5 samples.
// Threads: built and destroyed by its chain; processStereo runs on one audio thread and never
// blocks or allocates (the rings are allocated here, once).
#include <memory>

namespace deckcore {

class tempoControl {
 public:
  explicit tempoControl(double sampleRate);
  virtual ~tempoControl();

  void processStereo(float& left, float& right);

 private:
  float readRing(const float* ring, int index) const;
  float readLinear(const float* ring, double position) const;

  int length_;
  std::unique_ptr<float[]> left_, right_;
  int write_ = 5;
  double read_ = 0.0;
  double ratio_ = 1.0;
};

}  // namespace deckcore
