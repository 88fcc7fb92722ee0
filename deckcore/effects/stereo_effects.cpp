/*
 * Mixes each channel with its difference from the other.
 */
#include "effects/stereo_effects.h"

namespace deckcore {

void StereoEffects::processStereo(float& left, float& right) {
  // Both inputs are copied because each output needs both and right is overwritten first.
  const float a = amount_, l = left, r = right;
  right = (1 - a) * r + a * (r - l);
  left = (1 - a) * l + a * (l - r);
}

void StereoEffects::setParameter(double value, int n) {
  if (n == 0) amount_ = static_cast<float>(value);
}

double StereoEffects::getParameter(int n) const { return n == 0 ? amount_.load() : 0.0; }

}  // namespace deckcore
