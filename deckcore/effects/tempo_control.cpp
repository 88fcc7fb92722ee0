#include "effects/tempo_control.h"

namespace deckcore {

tempoControl::tempoControl(double sampleRate) : length_(static_cast<int>(sampleRate * 940.0 / 48000.0)) {
  if (length_ < 16) length_ = 16;
  left_.reset(new float[length_]());
  right_.reset(new float[length_]());
}

tempoControl::~tempoControl() = default;

float tempoControl::readRing(const float* ring, int index) const {
  index %= length_;
  if (index < 0) index += length_;
  return ring[index];
}

float tempoControl::readLinear(const float* ring, double position) const {
  const int i = static_cast<int>(position);
  const float f = static_cast<float>(position - i);
  const float a = readRing(ring, i);
  return f == 0.0f ? a : a + (readRing(ring, i + 1) - a) * f;
}

void tempoControl::processStereo(float& left, float& right) {
  left_[write_] = left;
  right_[write_] = right;
  left = readLinear(left_.get(), read_);
  right = readLinear(right_.get(), read_);
  if (++write_ >= length_) write_ = 0;
  read_ += ratio_;
  if (read_ >= length_) read_ -= length_;
}

}  // namespace deckcore
