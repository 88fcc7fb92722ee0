/*
 * Each pair is amplified, then either replaced by the held pair or stored as the new one, then
 * soft-clipped and finally cut to the bit grid. The pair is held after the gain but before the
 * clip, so repeats are still clipped and quantised with the settings of their own moment. The
 * settings are read into locals once, so a change from another thread cannot split one sample's
 * calculation.
 */
#include "effects/bit_crusher.h"

#include <atomic>
#include <cmath>

#include "effects/dsp_float.h"

namespace deckcore {
namespace {

// The excess over t is divided by slope: 40000 with t 29490.3 and slope 10 gives 30541.27.
float softClip(float x, float t, float slope) {
  if (x > t) return t + (x - t) / slope;
  if (x < -t) return -t + (x + t) / slope;
  return x;
}

std::uint64_t seedFor(const void* self) {
  static std::atomic<std::uint64_t> instances{0};
  // A zero state would stay zero through every xorshift, so the lowest bit is forced on.
  return (reinterpret_cast<std::uintptr_t>(self) ^ (++instances * 0x9e3779b97f4a7c15ull)) | 1;
}

}  // namespace

BitCrusher::BitCrusher() : random_(seedFor(this)) {}

int BitCrusher::nextRandom() {
  // xorshift64*: cheap, lock-free and private to this crusher.
  random_ ^= random_ >> 12;
  random_ ^= random_ << 25;
  random_ ^= random_ >> 27;
  return static_cast<int>(((random_ * 0x2545F4914F6CDD1Dull) >> 33) % 1000);
}

void BitCrusher::setParameter(int n, double value) {
  const float v = static_cast<float>(value);
  switch (n) {
    case 0: bits_ = v >= 2.0f ? v : 2.0f; break;
    case 1: holdLength_ = v; break;
    case 2: gain_ = v; break;
    default: break;
  }
}

double BitCrusher::getParameter(int n) const {
  switch (n) {
    case 0: return bits_;
    case 1: return holdLength_;
    case 2: return gain_;
    default: return 0.0;
  }
}

void BitCrusher::processStereo(float& left, float& right) {
  ++counter_;
  const float gain = gain_;
  if (gain > 1.0f) left *= gain, right *= gain;
  if (counter_ < holdCount_) {
    left = heldLeft_;
    right = heldRight_;
  } else {
    counter_ = 0;
    heldLeft_ = left;
    heldRight_ = right;
    const float hold = holdLength_;
    holdCount_ = truncToInt(hold);
    // A hold of 2.5 keeps 2 samples, and 500 beats the draw for 0 to 499, so half the holds last
    // 3.
    if ((hold - holdCount_) * 1000 > nextRandom()) ++holdCount_;
  }
  if (gain > 1.0f) {
    const float divisor = gain < 4.0f ? gain / 1.5f : 2.66f;
    for (float* s : {&left, &right})
      *s = softClip(softClip(*s, 29490.30078125f, 10.0f), 32767.0f, 20.0f) / divisor;
  }
  const float bits = bits_;
  if (bits < 16.0f) {
    if (bits != scaleBits_) {  // a power worked out every sample was half the crusher's time
      scaleBits_ = bits;
      scale_ = static_cast<float>(std::pow(2.0, bits - 1.0) / 32767.0);
    }
    const float q = scale_;
    left = static_cast<float>(truncToInt(left * q)) / q;
    right = static_cast<float>(truncToInt(right * q)) / q;
  }
}

}  // namespace deckcore
