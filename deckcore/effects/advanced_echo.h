#pragma once
// The chain's echo: a five-second stereo line that records the echo's own output, so the echo
// feeds back through its gain. The echo can be filtered, crossed (ping-pong), delayed further
// on the left, frozen into a loop, fed the raw input while the dry signal is muted, and
// replaced by the recorded signal played backwards at any speed. Every gain glides, and a
// limiter keeps the result in range.
//
// Threads: setParameter and getParameter may be called from any thread; processStereo and
// processBlock run on one audio thread and never block or allocate (the line and the block
// scratch are allocated here, once). Requests that move the audio thread's own positions (a
// shorter delay, a new reverse speed) are taken up by the next processed pair or block; other
// settings read at a block's start hold for the block.
#include <atomic>
#include <memory>

#include "audio/player/volume_ramp.h"
#include "effects/agc_limiter.h"
#include "effects/filter.h"
#include "utils/relaxed.h"

namespace deckcore {

class AdvancedEcho {
 public:
  static constexpr int kFrames = 220500;

  explicit AdvancedEcho(double sampleRate);

  void setSampleRate(double rate);
  void processStereo(float& left, float& right);
  // A block of pairs, frame for frame as processStereo. Stages run over runs of frames no
  // longer than the delay, so no frame reads a line frame written in its own run.
  void processBlock(float* left, float* right, int count);
  // 0 reverse speed (reads back the frames travelled since the last read), 1 delay (frames),
  // 2 echo gain, 3 dry gain, 4 high-cut and 5 low-cut frequency (Hz), 6 freeze, 7 extra delay
  // of the left channel (frames), 8 swap, 9 input send gain.
  void setParameter(int n, double value);
  double getParameter(int n);

 private:
  struct Interpolation {
    int index = -1;
    double c[5] = {};
  };
  static constexpr int kRun = 256;  // longest run of frames one stage covers at a time

  float readReversed(int channel, double position, Interpolation& cache) const;
  // The once-a-call part: pending requests; returns the reverse speed.
  double beginCall();
  void processFrame(float& left, float& right, double speed);
  // What a block reads once at its start.
  struct Run {
    bool freeze = false, echoes = false;
    int rightBack = 0, leftBack = 0;  // frames back to the line frame each channel reads
  };
  void processRun(float* left, float* right, int count, const Run& run);
  static bool atRestWithout(const VolumeRamp& ramp);
  void takeRequests();

  std::unique_ptr<float[]> line_;
  int write_ = 0;  // in floats, always even

  Relaxed<int> delay_{4410}, leftExtra_{0};
  int appliedDelay_ = 4410;
  VolumeRamp echo_, dry_, send_;
  filter lowCut_, highCut_;
  Relaxed<float> freeze_{0.0f}, swap_{0.0f};

  std::atomic<double> speed_{1.0};
  std::atomic<bool> readFromWrite_{false};
  double read_ = 0.0;
  Relaxed<double> travelled_{0.0};
  double reported_ = 0.0;  // the control side's share of travelled_
  Interpolation cacheLeft_, cacheRight_;

  agc_limiter limiter_;

  // Block scratch: the input, the line's delayed frames and the echo about to be added.
  std::unique_ptr<float[]> scratch_;
};

}  // namespace deckcore
