/*
 * Delays each channel through its own circular line and mixes the delayed copy back in. For each
 * pair, processStereo takes over a pending phase request, advances the sweep, turns the phase into
 * a delay, reads both lines at fractional positions, then records input plus feedback at the
 * shared write position. Other threads never move the phase themselves: they leave a value and
 * raise a flag.
 */
#include "effects/flanger.h"

#include <cmath>
#include <numbers>

#include "effects/dsp_float.h"

namespace deckcore {

Flanger::Flanger(double sampleRate)
    : length_(static_cast<int>(880.0 * (sampleRate / 44100.0))),
      depth_(340.0 * (sampleRate / 44100.0)),
      mix_(sampleRate),
      feedbackFilter_(sampleRate) {
  if (length_ < 360) length_ = 360;  // room for the sweep even at a nonsensical rate
  // The trailing parentheses zero the lines: the first reads reach places not yet written and must
  // give silence.
  left_.reset(new float[length_]());
  right_.reset(new float[length_]());
  if (depth_ > length_ - 20) depth_ = length_ - 20;
  feedbackFilter_.setType(0);
  feedbackFilter_.setMix(-24);
  feedbackFilter_.setCutoff(5);
}

void Flanger::setSampleRate(double rate) {
  mix_.setSampleRate(rate);
  feedbackFilter_.setSampleRate(rate);
}

void Flanger::setParameter(int n, double value) {
  switch (n) {
    case 0:
      // Maps 1 to pi/2, where the squared sine peaks; getParameter divides by pi, so a request of
      // 1 reads back as 0.5. The value is stored before the flag is released, so a thread that
      // sees the flag also sees the value.
      phaseRequest_ = std::isfinite(value) ? value * std::numbers::pi * 0.5 : 0.0;
      phaseRequested_.store(true, std::memory_order_release);
      break;
    case 1: mix_.setTarget(value); break;
    case 2: running_ = static_cast<float>(value); break;
    case 3: {
      float p = static_cast<float>(value);
      // Not-a-number fails this comparison too and becomes 1, which keeps the sweep's divisor
      // above zero.
      period_ = p >= 1.0f ? p : 1.0f;
      break;
    }
    // The remainder keeps its sign: with 880 samples, 1e9 becomes 560 and -5 stays -5, so wrap
    // needs few steps.
    case 4: rightOffset_ = truncToInt(value) % length_; break;
    case 5: feedback_ = static_cast<float>(value); break;
    case 6: feedbackFilter_.setCutoff(value); break;
    case 7: voice2_ = static_cast<float>(value); break;
    default: break;
  }
}

double Flanger::getParameter(int n) const {
  switch (n) {
    case 0: return phaseNow_ / std::numbers::pi;
    case 1: return mix_.getTarget();
    case 2: return running_;
    case 3: return period_;
    case 4: return rightOffset_;
    case 5: return feedback_;
    case 6: return feedbackFilter_.getParameter(0);
    case 7: return voice2_;
    default: return 0.0;
  }
}

// The second loop also catches a tiny negative p that the first rounds up to exactly length_.
double Flanger::wrap(double p) const {
  while (p < 0) p += length_;
  while (p >= length_) p -= length_;
  return p;
}

// Evaluates a fifth-order polynomial through coefficients rebuilt when the whole index changes. z
// runs from the midpoint of samples i and i + 1, hence the sums and differences of mirrored pairs.
// For a constant x the weights of c[0] total 0.5 over sums of 2x, and the other terms cancel,
// giving x.
float Flanger::read(const float* line, double p, Interpolation& cache) const {
  const int i = static_cast<int>(p);
  if (i != cache.index) {
    // i lies in the line (positions are wrapped) and the line is longer than the six reads
    // around it: one step in or out wraps a neighbour, with no division a read.
    auto y = [&](int k) { return double(line[k < 0 ? k + length_ : k >= length_ ? k - length_ : k]); };
    const double ym2 = y(i - 2), ym1 = y(i - 1), y0 = y(i), y1 = y(i + 1), y2 = y(i + 2), y3 = y(i + 3);
    const double even1 = y0 + y1, odd1 = y1 - y0, even2 = ym1 + y2, odd2 = y2 - ym1;
    const double even3 = ym2 + y3, odd3 = y3 - ym2;
    double* c = cache.c;
    c[0] = even1 * 0.4268598340937938 + even2 * 0.0723812351117003 + even3 * 0.00075893079450573;
    c[1] = odd1 * 0.3583177234889326 + odd2 * 0.20451644554758297 + odd3 * 0.00562658797241955;
    c[2] = even2 * 0.20051376594086157 - even1 * 0.21700917722129243 + even3 * 0.01649541128040211;
    c[3] = odd2 * 0.04223025992200458 - odd1 * 0.2511271534374099 + odd3 * 0.02488727472995134;
    c[4] = even1 * 0.04166946673533273 - even2 * 0.06250420114356986 + even3 * 0.02083473440841799;
    c[5] = odd1 * 0.08349799235675044 - odd2 * 0.04174912841630993 + odd3 * 0.00834987866042734;
    cache.index = i;
  }
  const double z = (p - i) - 0.5;
  const double* c = cache.c;
  return static_cast<float>(((((c[5] * z + c[4]) * z + c[3]) * z + c[2]) * z + c[1]) * z + c[0]);
}

void Flanger::processStereo(float& left, float& right) {
  constexpr double pi = std::numbers::pi;
  mix_.step();
  const float g = static_cast<float>(mix_.getGain());
  const float v = voice2_;
  if (phaseRequested_.exchange(false, std::memory_order_acquire)) {
    phase_ = phaseRequest_;
    // The squared sine repeats every pi, so folding keeps the point in the sweep. fmod keeps the
    // sign: -pi/2 becomes pi/2.
    if (phase_ < 0 || phase_ > pi) phase_ = std::fmod(phase_, pi) + (phase_ < 0 ? pi : 0);
  }
  if (running_ > 0.5f) {
    float T = period_ * 4.0f;
    // Beyond 0.75 the control also speeds up the sweep: 5.5 times at 0.875, 10 times at 1.
    if (v > 0.75f) T = period_ * 4.0f / ((v - 0.75f) * 9.0f * 4.0f + 1.0f);
    phase_ += pi / T;
    while (phase_ > pi) phase_ -= pi;
  }
  phaseNow_ = phase_;
  const double s = std::sin(phase_);
  const double d = static_cast<float>(s * s * depth_) + 6.0f;

  float inL = left, inR = right;
  const double offset = rightOffset_;
  // The second voice's level peaks at v = 0.75 and is back at 0 for v = 1; 0.375 and 0.875 both
  // give 0.5.
  const float w = v < 0.75f ? v / 0.75f : 1.0f - (v - 0.75f) * 4.0f;

  const float yl = read(left_.get(), wrap(write_ - d), cacheLeft_);
  left = yl * g * 0.9f + (1.0f - g / 5.0f) * left;
  if (v > 0) left += read(left_.get(), wrap(write_ - d / 2.002), cacheLeft_) * (g * w) * 0.7f;

  const float yr = read(right_.get(), wrap(write_ - d - offset), cacheRight_);
  right = yr * g * 0.9f + (1.0f - g / 5.0f) * right;
  if (v > 0) right += read(right_.get(), wrap(write_ - d / 2.001 - offset), cacheRight_) * (g * w) * 0.7f;

  const float fb = feedback_;
  if (fb != 0.0f) {
    inL += left * (fb * 0.55f);
    inR += right * (fb * 0.55f);
  }
  if (feedbackFilter_.getParameter(0) > 5.0) feedbackFilter_.processStereo(inL, inR);
  left_[write_] = flushDenormal(inL);
  right_[write_] = flushDenormal(inR);
  if (++write_ >= length_) write_ = 0;
}

}  // namespace deckcore
