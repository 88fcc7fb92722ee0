#pragma once
// Test signal for the timecode analysis: the timecode's carrier as the complex tone
// left + i right, turning forwards (positive frequency) or mirrored between the channels
// (backwards play), at a speed that may glide from one value to another. Phase-continuous
// across calls, so blocks of any size join into one signal.
#include <cmath>

namespace deckcore::timecode::testing {

class CarrierGenerator {
 public:
  // The carrier lies in spectrum bin `bin` at speed 1 for an analysis of 256 points at
  // referenceRate / 2^stages; samples come at sampleRate.
  CarrierGenerator(double bin, double referenceRate, int stages, double sampleRate, double amplitude = 8000.0)
      : nominalHz_(bin * referenceRate / (1 << stages) / 256.0), sampleRate_(sampleRate), amplitude_(amplitude) {}

  void setMirrored(bool mirrored) { mirrored_ = mirrored; }

  // n samples whose speed moves linearly from `from` (first sample) towards `to`.
  void generate(float* left, float* right, int n, double from, double to) {
    for (int i = 0; i < n; ++i) {
      const double speed = from + (to - from) * i / n;
      left[i] = static_cast<float>(amplitude_ * std::cos(phase_));
      right[i] = static_cast<float>((mirrored_ ? -amplitude_ : amplitude_) * std::sin(phase_));
      phase_ = std::fmod(phase_ + 2 * M_PI * nominalHz_ * speed / sampleRate_, 2 * M_PI);
    }
  }

 private:
  double nominalHz_;
  double sampleRate_;
  double amplitude_;
  bool mirrored_ = false;
  double phase_ = 0.0;
};

}  // namespace deckcore::timecode::testing
