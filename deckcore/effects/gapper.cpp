/*
 * Multiplies each channel by a gain looked up from a sample counter that runs through a repeating
 * cycle. processStereo takes over a requested position, advances the counter, derives the right
 * channel's place from it and applies one of two shapes.
 */
#include "effects/gapper.h"

#include <array>
#include <cstdint>

#include "effects/dsp_float.h"

namespace deckcore {
namespace {

// The half sine every gapper shares.
const std::array<float, 1024>& halfSine() {
  static const std::array<float, 1024> table = [] {
    std::array<float, 1024> t{};
    for (int i = 0; i < 1024; ++i) t[i] = static_cast<float>(std::sin(i / 1024.0 * 3.1415927f));
    return t;
  }();
  return table;
}

// The gain of the linear shape at position n of a period p, with effective depth e.
float linearGain(int n, int p, float e) {
  if (n < p / 10) return 1.0f - n / (0.1f * p) * e;
  if (n < p / 2) return 1.0f - e;
  if (n < 6 * p / 10) return 1.0f - e + (n - 0.5f * p) / (0.1f * p) * e;
  return 1.0f;
}

}  // namespace

// Builds the shared table here, so that the audio thread doesn't meet its first-use
// initialisation.
Gapper::Gapper() { halfSine(); }

void Gapper::setParameter(int n, double value) {
  switch (n) {
    case 0: period_ = truncToInt(value); break;
    case 1: depth_ = static_cast<float>(value); break;
    case 2:
      positionRequest_ = truncToInt(value);
      positionRequested_.store(true, std::memory_order_release);
      break;
    case 3: shape_ = static_cast<float>(value); break;
    case 4: rightOffset_ = truncToInt(value); break;
    default: break;
  }
}

double Gapper::getParameter(int n) const {
  switch (n) {
    case 0: return period_;
    case 1: return depth_;
    case 2: return position_;
    case 3: return shape_;
    case 4: return rightOffset_;
    default: return 0.0;
  }
}

void Gapper::processStereo(float& left, float& right) {
  if (positionRequested_.exchange(false, std::memory_order_acquire)) position_ = positionRequest_.load();
  const int p = period_;
  // Also keeps zero and negative periods away from the remainder below.
  if (p <= 5) return;
  const float d = depth_;
  // Short periods get a shallower gap: p = 105 halves the depth, and at 205 the scale reaches 1
  // without a jump.
  const float e = p < 205 ? (p - 5) * d / 200 : d;
  int n = position_ + 1;
  if (n > p || n < 0) n = 0;
  position_ = n;
  // Summed in 64 bits so that a large offset can't overflow; a negative remainder is then lifted
  // into 0 to p - 1.
  std::int64_t m = std::int64_t(rightOffset_) + n;
  m %= p;
  if (m < 0) m += p;
  // Tested after the counter has moved, so the cycle keeps its place while the depth is 0.
  if (!(e > 0)) return;
  if (shape_ < 0.5f) {
    left *= linearGain(n, p, e);
    right *= linearGain(static_cast<int>(m), p, e);
  } else {
    const auto& t = halfSine();
    left *= t[std::int64_t(n) * 1023 / p] * e + (1 - d);
    right *= t[m * 1023 / p] * e + (1 - d);
  }
}

}  // namespace deckcore
