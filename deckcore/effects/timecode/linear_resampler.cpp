/*
 * Interpolates between the last two input samples of each channel. phase_ is the place between
 * them, 0 at the previous and 1 at the current, and is shared by both channels, so they consume
 * input together.
 */
#include "effects/timecode/linear_resampler.h"

#include <cmath>

namespace deckcore::timecode {

int LinearResampler::process(const float* inL, const float* inR, float* outL, float* outR, int& inCount,
                             int& outCount, double step) {
  int i = 0, j = 0;
  const int available = inCount, room = outCount;
  auto consume = [&] {
    while (phase_ >= 1.0f && i < available) {
      prevL_ = curL_;
      curL_ = inL[i];
      prevR_ = curR_;
      curR_ = inR[i];
      phase_ -= 1.0f;
      ++i;
    }
  };
  // Input left over from the last call's step comes first.
  consume();
  // A phase of exactly 1 still yields the current sample when input has run out. At step 1, inputs
  // 1 to 4 therefore give six outputs: 0, 0, 1, 2, 3, 4.
  while (phase_ <= 1.0f && j < room) {
    outL[j] = prevL_ + (curL_ - prevL_) * phase_;
    outR[j] = prevR_ + (curR_ - prevR_) * phase_;
    ++j;
    phase_ = static_cast<float>(phase_ + step);
    consume();
  }
  inCount = i;
  outCount = j;
  return 0;
}

int LinearResampler::reset() {
  prevL_ = curL_ = prevR_ = curR_ = phase_ = 0.0f;
  return 0;
}

int LinearResampler::setPhase(double phase) {
  phase_ = static_cast<float>(phase);
  return 0;
}

int LinearResampler::inputsNeeded(int n, double step) const {
  return static_cast<int>(std::floor(n * step + phase_));
}

int LinearResampler::getState(float prev, float cur, float* values, int count) {
  if (count < 2) return -1;
  values[0] = prev;
  values[1] = cur;
  return 2;
}

int LinearResampler::setState(float& prev, float& cur, const float* values, int count) {
  if (count < 2) return -1;
  prev = values[0];
  cur = values[1];
  return 2;
}

}  // namespace deckcore::timecode
