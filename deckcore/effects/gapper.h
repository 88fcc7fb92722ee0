#pragma once
// Gates the signal in a repeating pattern (a linear or a half-sine shape) whose period is set in
// samples, typically a beat, with an offset between the channels.
// Threads: setParameter and getParameter may be called from any thread; processStereo runs on
// one audio thread and never blocks or allocates.
#include <atomic>

#include "utils/relaxed.h"

namespace deckcore {

class Gapper {
 public:
  Gapper();

  void processStereo(float& left, float& right);
  // 0 period (samples), 1 depth (0 none, 1 full gap), 2 position in the cycle (0 restarts it),
  // 3 shape (below 0.5 linear, else half sine), 4 right channel offset (samples).
  void setParameter(int n, double value);
  double getParameter(int n) const;

 private:
  Relaxed<int> period_{0};
  Relaxed<float> depth_{0.0f}, shape_{0.0f};
  Relaxed<int> rightOffset_{0};
  Relaxed<int> position_{0};
  std::atomic<bool> positionRequested_{false};
  Relaxed<int> positionRequest_{0};
};

}  // namespace deckcore
