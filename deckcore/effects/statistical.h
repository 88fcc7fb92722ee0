#pragma once
// Level statistics of a chain: the highest input and output peaks since the last reset, the
// output peaks of the last short window (16 windows of 768 samples in turn) and how often the
// output sat flat at its maximum, as clipped output does.
// Threads: notePeak and update run on the audio thread; getParameter and setParameter may be
// called from any thread. Nothing here blocks or allocates.
#include <array>
#include <cstdint>

#include "utils/relaxed.h"

namespace deckcore {

class Statistical {
 public:
  Statistical() = default;

  void notePeak(float left, float right);  // input side
  void update(float left, float right);    // output side
  // The same over a block, frame for frame.
  void notePeakBlock(const float* left, const float* right, int count);
  void updateBlock(const float* left, const float* right, int count);
  // The same, given each channel's largest magnitude over the block (float bits, no NaN
  // among the samples), as the limiter found it.
  void updateBlock(const float* left, const float* right, int count, const std::int32_t* largestBits);
  // 6 resets both highest peaks.
  void setParameter(int n, double value);
  // 0 clip ratio of the last window, 1 highest output peak, 2 highest input peak,
  // 3/4 left/right peak of the last completed window.
  double getParameter(int n) const;

 private:
  static constexpr int kWindow = 768, kWindows = 16;
  Relaxed<int> highestIn_{0}, highestOut_{0};
  int previousMax_ = 0, clips_ = 0, windowCount_ = 0;
  Relaxed<int> windowIndex_{0};
  Relaxed<float> clipRatio_{0.0f};
  std::array<Relaxed<int>, kWindows> leftPeaks_{}, rightPeaks_{};
};

}  // namespace deckcore
