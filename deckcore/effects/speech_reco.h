#pragma once
// The speech front end behind the speech_* exports: pre-emphasis, four overlapping windowed
// 512-sample frames (one completes every 128 samples), a log-magnitude spectrum whitened by
// slow per-bin means and normalised by a decaying peak, and the log magnitude of that
// spectrum's own transform. Silent bins are floored so no value becomes infinite.
// Threads: one caller at a time; nothing allocates after construction.
#include <array>

#include "utils/spectrum/rdft.h"

namespace deckcore {

class SpeechReco {
 public:
  static constexpr int kFrame = 512;

  SpeechReco();

  bool addSample(float sample);  // true when a frame completed on this sample
  const std::array<float, kFrame / 2>& spectrum() const { return spectrum_; }
  const std::array<float, kFrame / 4>& second() const { return second_; }

 private:
  void analyse(double* frame);

  std::array<std::array<double, kFrame>, 4> frames_{};
  std::array<int, 4> fill_{0, 128, 256, 384};
  float previous_ = 0.0f;
  std::array<float, kFrame / 2> means_;
  float peak_ = 1.0f;
  std::array<float, kFrame / 2> spectrum_{};
  std::array<float, kFrame / 4> second_{};
  std::array<double, kFrame / 2> secondInput_{};
  std::array<int, rdftWorkInts(kFrame)> ip512_{};
  std::array<double, rdftTableDoubles(kFrame)> w512_{};
  std::array<int, rdftWorkInts(kFrame / 2)> ip256_{};
  std::array<double, rdftTableDoubles(kFrame / 2)> w256_{};
};

}  // namespace deckcore
