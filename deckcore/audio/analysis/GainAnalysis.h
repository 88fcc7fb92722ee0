#pragma once
// Replay-gain loudness of a track, after the published ReplayGain reference analysis: an
// equal-loudness filter (10th-order Yule-Walker, then a 2nd-order Butterworth high-pass), the
// mean square of 50 ms windows in a histogram of 0.01 dB steps, and the 95th percentile
// against a reference level of 64.85 dB (the reference analysis uses 64.82).
//
// One thread at a time (the track-loading thread or the song analyser's).
#include <array>
#include <cstdint>
#include <vector>

namespace deckcore {

class GainAnalysis {
 public:
  static constexpr int kBins = 12000;  // 0.01 dB each, 0 to 120 dB
  static constexpr float kReferenceLevel = 64.85f;

  explicit GainAnalysis(double sampleRate);
  virtual ~GainAnalysis() = default;

  // One stereo sample, floats in the 16-bit range.
  void analyzeSample(float left, float right);
  // Gain in dB that brings the track to the reference (0 before a full window); then clears
  // the histogram and the filter state for the next track.
  float getTitleGain();

  int rateRow() const { return row_; }
  int windowLength() const { return window_; }

 private:
  struct Channel {
    std::array<double, 11> input{};   // newest first
    std::array<double, 11> yule{};    // Yule filter outputs, newest first
    std::array<double, 3> butter{};   // Butterworth outputs, newest first
    double filter(float sample, int row);
  };
  void clearFilters();

  int row_;
  int window_;
  Channel left_, right_;
  double leftSum_ = 0, rightSum_ = 0;
  int count_ = 0;
  std::vector<uint32_t> histogram_;
};

}  // namespace deckcore
