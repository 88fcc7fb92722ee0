#pragma once
// Phono de-emphasis of a deck's line input: a two-pole filter of the RIAA kind followed by an
// output gain, so a turntable on a line input plays corrected and amplified.
// The coefficients are chosen once for the construction rate: the engine's own sets at 22050,
// 44100 and 48000 Hz, and at every other rate a set derived from the curve's time constants
// (3180, 318 and 75 µs) with the same gain of 9.15 at 0 Hz.
// Threads: setGain may be called from any thread; processSample runs on the audio thread and
// never blocks or allocates.
#include "utils/relaxed.h"

namespace deckcore {

class RIAACorrection {
 public:
  explicit RIAACorrection(int sampleRate);
  virtual ~RIAACorrection();

  void processSample(float* left, float* right);
  void setGain(double gain) { gain_ = gain; }
  double gain() const { return gain_; }

  struct Coefficients {
    double a1, a2, b0, b1, b2;
  };
  static Coefficients coefficientsFor(int sampleRate);

 private:
  struct History {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  float processChannel(float x, History& h, double gain);

  Coefficients c_;
  History left_, right_;
  Relaxed<double> gain_{60.0};
};

}  // namespace deckcore
