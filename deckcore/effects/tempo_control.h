#pragma once
// A circular delay line read at a tempo ratio r times the rate it is written: reading at r times
// the rate shifts the pitch by r without changing the duration. Whenever the reading and writing
// positions close in, the read position jumps by a splice offset chosen where the waveform
// matches best, and the output crossfades to the far side of the jump while they close in.
// Nothing in the engine sets a ratio other than 1, at which it delays both channels by exactly
// 5 samples.
// Threads: built and destroyed by its chain; the ratio and the interpolation may be set from any
// thread; processStereo runs on one audio thread and never blocks or allocates (the rings are
// allocated here, once).
#include <memory>

#include "utils/relaxed.h"

namespace deckcore {

class tempoControl {
 public:
  explicit tempoControl(double sampleRate);
  virtual ~tempoControl();

  void processStereo(float& left, float& right);

  // Ratios outside 0 < r <= kMaxRatio (or NaN) leave the ratio as it was: the splices need the
  // read position to move less than a sixth of the ring a sample.
  static constexpr double kMaxRatio = 4.0;
  void setTempo(double ratio);
  // 0: linear between the two stored samples around the position; other: a 6-point polynomial.
  void setInterpolation(int mode);

 private:
  struct Band {
    std::unique_ptr<float[]> left, right;
    int write = 5;
    double read = 0.0;
    int splice = -1;
    int direction = 0;  // of the last sample: 1 reading faster, -1 slower, 0 at ratio 1
  };

  void processBand(Band& band, float& left, float& right, double ratio, bool polynomial);
  int findSplice(const Band& band, double ratio, int steps, int from, int to) const;
  float readRing(const float* ring, int index) const;
  float readLinear(const float* ring, double position) const;
  float readPolynomial(const float* ring, double position) const;
  double wrap(double position) const;

  int length_;
  Band band_;
  Relaxed<double> ratio_{1.0};
  Relaxed<int> interpolation_{0};
};

}  // namespace deckcore
