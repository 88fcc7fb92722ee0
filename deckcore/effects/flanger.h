#pragma once
// Mixes each channel with a copy of itself delayed by a slowly sweeping 6 to 346 samples (at
// 44.1 kHz), with feedback through a low-cut, an optional second voice and a stereo offset.
// Threads: setParameter and getParameter may be called from any thread; processStereo runs on
// one audio thread and never blocks or allocates (the lines are allocated here, once).
#include <atomic>
#include <memory>

#include "audio/player/volume_ramp.h"
#include "effects/filter.h"
#include "utils/relaxed.h"

namespace deckcore {

class Flanger {
 public:
  explicit Flanger(double sampleRate);

  void setSampleRate(double rate);  // the mix ramp and the filter; lines and depth keep theirs
  void processStereo(float& left, float& right);
  // 0 LFO phase (1 = the deepest point), 1 mix, 2 LFO running, 3 period, 4 right channel offset
  // (samples), 5 feedback, 6 feedback low-cut (Hz), 7 second voice (0..1).
  void setParameter(int n, double value);
  double getParameter(int n) const;

 private:
  struct Interpolation {
    int index = -1;
    double c[6] = {};
  };
  float read(const float* line, double position, Interpolation& cache) const;
  double wrap(double position) const;

  int length_;
  std::unique_ptr<float[]> left_, right_;
  int write_ = 0;
  double depth_;

  double phase_ = 0.0;
  std::atomic<bool> phaseRequested_{false};
  Relaxed<double> phaseRequest_{0.0}, phaseNow_{0.0};
  Relaxed<float> running_{1.0f}, period_{40000.0f};
  VolumeRamp mix_;
  Relaxed<float> feedback_{0.0f}, voice2_{0.0f};
  Relaxed<int> rightOffset_{0};
  filter feedbackFilter_;
  Interpolation cacheLeft_, cacheRight_;
};

}  // namespace deckcore
