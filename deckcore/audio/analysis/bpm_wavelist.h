#pragma once
// Tempo from self-similarity: a 12 ms envelope compared with itself four beats earlier, over
// cycles of 30 s, with a second pass across the cycle's start published at mid-cycle.
#include <array>
#include <cstdint>

namespace deckcore {

class bpm_wavelist {
 public:
  static constexpr int kSamples = 2501;  // 30 s at one sample per 12 ms, + 1
  static constexpr int kMinLag = 105, kMaxLag = 222;
  static constexpr int kLags = kMaxLag - kMinLag + 1;

  explicit bpm_wavelist(double seconds = 30);
  virtual ~bpm_wavelist() = default;

  void reset();  // empties the samples and the published result
  void feed(double t, float value);
  float tempo() const { return tempo_; }
  int score() const { return score_; }

 private:
  static float lagTempo(int lag) { return static_cast<float>(60000.0 / (lag * 12 * 0.25)); }
  void write(int pos, int16_t s);
  int bestLag(const std::array<double, kLags>& sums) const;

  std::array<int16_t, kSamples> samples_{};
  double start_ = 0;
  int pos_ = -1;
  std::array<double, kLags> sums1_{}, sums2_{};
  double mean1_ = 0, mean2_ = 0;
  float tempo_ = 0;
  int score_ = -1;
};

}  // namespace deckcore
