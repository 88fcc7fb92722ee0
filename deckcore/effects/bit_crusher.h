#pragma once
// Holds samples for a (fractional) number of samples, overdrives with a soft clip and reduces
// the resolution to a number of bits. A fractional hold averages out through a random extra
// sample, drawn from the crusher's own generator.
// Threads: setParameter and getParameter may be called from any thread; processStereo runs on
// one audio thread and never blocks or allocates.
#include <cstdint>

#include "utils/relaxed.h"

namespace deckcore {

class BitCrusher {
 public:
  BitCrusher();

  void processStereo(float& left, float& right);
  // 0 bits (at least 2), 1 hold length (samples, fractional), 2 overdrive gain (active above 1).
  void setParameter(int n, double value);
  double getParameter(int n) const;

 private:
  int nextRandom();  // 0..999

  Relaxed<float> bits_{16.0f}, holdLength_{1.0f}, gain_{1.0f};
  int holdCount_ = 1, counter_ = 0;
  // The resolution's scale for the bits it was last worked out for (the audio thread's own).
  float scaleBits_ = 0.0f, scale_ = 0.0f;
  float heldLeft_ = 0, heldRight_ = 0;
  std::uint64_t random_;
};

}  // namespace deckcore
