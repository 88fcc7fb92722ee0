/*
 * Runs a first-order allpass with a single state value, kept between calls so that consecutive
 * blocks join, and blends its output with the input.
 */
#include "effects/timecode/allpass_filter1.h"

#include <cmath>

namespace deckcore::timecode {

AllpassFilter1::AllpassFilter1(bool invert) : invert_(invert) { setCutoff(100.0, 44100.0); }

void AllpassFilter1::process(const float* src, float* dst, int n) {
  for (int i = 0; i < n; ++i) {
    const float x = src[i];
    const float w = x - coefficient_ * state_;
    float y = state_ + coefficient_ * w;
    state_ = w;
    if (invert_) y = -y;
    dst[i] = ((x + y) * mix_ + (x - y)) * 0.5f;
  }
}

void AllpassFilter1::setCutoff(double hz, double rate) {
  // At a quarter of the rate t is 1 and the coefficient 0, which turns the allpass into a plain
  // one-sample delay.
  const double t = std::tan(M_PI * hz / rate);
  coefficient_ = static_cast<float>((t - 1.0) / (t + 1.0));
}

}  // namespace deckcore::timecode
