#pragma once
// A blend between the signal and its side component: amount 0 leaves the pair as it is, 1 gives
// the side signal (L - R on the left, R - L on the right).
// Threads: setParameter may be called from any thread; processStereo runs on one audio thread.
#include "utils/relaxed.h"

namespace deckcore {

class StereoEffects {
 public:
  StereoEffects() = default;

  void processStereo(float& left, float& right);
  void setParameter(double value, int n);  // n = 0: the amount
  double getParameter(int n) const;

 private:
  Relaxed<float> amount_{0.0f};
};

}  // namespace deckcore
