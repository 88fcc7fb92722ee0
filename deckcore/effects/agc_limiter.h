#pragma once
// Keeps a signal in range: an input gain with a pan law, an optional compressor stage that
// raises quiet signals by a ratio and pulls loud ones back to unity, and a peak limiter per
// channel that falls fast and rises slowly.
// Threads: setParameter and getParameter may be called from any thread; processStereo runs on
// one audio thread and never blocks or allocates.
#include <cstdint>

#include "utils/relaxed.h"

namespace deckcore {

// What a block left behind: whether every sample came out inside +-32767 (no NaN), and then
// each channel's largest magnitude (float bits), so a clip and a peak search need not look again.
struct LimitedBlock {
  bool bounded = false;
  std::int32_t largestBits[2] = {};
};

// A channel's largest sample magnitude (float bits, sign cleared) over a block but its last
// frame and over all of it.
struct KnownLargest {
  std::int32_t butLast, all;
};

class agc_limiter {
 public:
  explicit agc_limiter(double sampleRate);

  void setSampleRate(double rate);
  void processStereo(float& left, float& right);
  // The same over a block, frame for frame; settings read at the block's start hold for it.
  LimitedBlock processBlock(float* left, float* right, int count);
  // The same, given each channel's largest sample magnitudes (left, then right), as a filter
  // before found them.
  LimitedBlock processBlock(float* left, float* right, int count, const KnownLargest* largest);
  // 0 input gain, 1 pan, 2/3 left/right gain (times the input gain), 4 compressor threshold,
  // 5 ratio, 6 attack and 7 release (samples), 8 fast drop, 9 limiter on;
  // reading 10 gives the current reduction (the smaller channel gain).
  void setParameter(int n, double value);
  double getParameter(int n) const;

 private:
  struct Channel {
    float peak = 0, previous = 0;
    int count = 0;
    Relaxed<float> gain{1.0f};
    float target = 1.0f;
  };
  void recomputeChannelGains();
  void compress(float& left, float& right);
  // Returns the largest output magnitude's bits, or -1 when an output lies beyond +-32767 or
  // is NaN.
  std::int32_t limitBlock(float* samples, int count, Channel& c, float inputGain, const KnownLargest* largest = nullptr);

  Relaxed<float> inputGain_{1.0f}, pan_{0.0f}, leftGain_{1.0f}, rightGain_{1.0f};
  Relaxed<bool> limiterOn_{true}, fastDrop_{true};
  const float threshold_ = 32767.0f;
  Relaxed<float> fallStep_, riseStep_;
  Channel left_, right_;

  Relaxed<float> compThreshold_{32768.0f}, ratio_{1.0f}, attack_{720.0f}, release_{9600.0f};
  float compGain_ = 1.0f, compPeak_ = 0.0f;
  int compCount_ = 0;
};

}  // namespace deckcore
