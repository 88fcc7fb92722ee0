#pragma once
// The engine's one gain element: a gain that moves towards its target by one small step per
// processed sample, so gain changes never click, with a left/right balance split.
// Threads: targets and balance may be set from any thread; processing runs on one audio
// thread at a time. Processing never blocks or allocates. The channel gains follow the gain,
// which only the processing thread moves: a balance set elsewhere computes them from the gain
// it last saw, so the processing thread computes them again at its next pass (else a ramp
// arriving meanwhile would keep the other thread's half-way gains for good).
#include <atomic>

#include "utils/relaxed.h"

namespace deckcore {

class VolumeRamp {
 public:
  explicit VolumeRamp(double rate = 44100.0);
  virtual ~VolumeRamp();

  void setSampleRate(double rate);
  void setTarget(double gain) { target_ = gain; }
  double getTarget() const { return target_; }
  double getGain() const { return gain_; }
  void setBalance(double balance);
  double getBalance() const { return balance_; }
  float getLeftGain() const { return leftGain_; }
  float getRightGain() const { return rightGain_; }
  void setFastStep(double step) { fastStep_ = step; }
  void setSlowStep(double step) { slowStep_ = step; }
  double getFastStep() const { return fastStep_; }
  double getSlowStep() const { return slowStep_; }

  void step();
  float processMono(float sample);
  void processStereo(float& left, float& right);
  void processCrossfade(float& left, float& right);
  void processBlock(float* left, int count, float* right);
  void mixInto(const float* sourceLeft, const float* sourceRight, float* destLeft, float* destRight,
               int count);
  // Block forms of the mix's per-sample sums, step for step as the per-sample calls: each
  // value of left and right through processMono (two steps a frame) added to destLeft and
  // destRight; and each pair through processStereo (one step a frame) added in double.
  void addMonoPairs(const float* left, const float* right, float* destLeft, float* destRight, int count);
  void addStereoPairs(const float* left, const float* right, float* destLeft, float* destRight, int count);

 private:
  void updateChannelGains();
  void takeBalanceChange();

  Relaxed<double> sampleRate_;
  Relaxed<double> target_{0.0};
  Relaxed<double> gain_{0.0};
  Relaxed<float> leftGain_{0.0f};
  Relaxed<float> rightGain_{0.0f};
  Relaxed<double> balance_{0.5};
  Relaxed<double> fastStep_;
  Relaxed<double> slowStep_;
  std::atomic<bool> balanceChanged_{false};
};

}  // namespace deckcore
