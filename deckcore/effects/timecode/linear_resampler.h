#pragma once
// Stretches or compresses a stereo float signal by a per-call step (input samples per output
// sample) with linear interpolation; the fractional phase carries over between calls, so block
// boundaries leave no trace. Single-threaded; no allocation.

namespace deckcore::timecode {

class Resampler {
 public:
  virtual ~Resampler() = default;
  // inCount: inputs available in, consumed out; outCount: room in, written out.
  virtual int process(const float* inL, const float* inR, float* outL, float* outR, int& inCount, int& outCount,
                      double step) = 0;
  // Values of state per channel.
  virtual int stateSize() const { return 0; }
  virtual int getStateL(float*, int) const { return 0; }
  virtual int getStateR(float*, int) const { return 0; }
  virtual int setStateL(const float*, int) { return 0; }
  virtual int setStateR(const float*, int) { return 0; }
  virtual int reset() { return 0; }
  virtual int setPhase(double) { return 0; }
  virtual double getPhase() const { return 0.0; }
  // Inputs that n outputs at this step will consume.
  virtual int inputsNeeded(int, double) const { return 0; }
};

class LinearResampler final : public Resampler {
 public:
  int process(const float* inL, const float* inR, float* outL, float* outR, int& inCount, int& outCount,
              double step) override;
  int stateSize() const override { return 2; }
  // (previous, current) input sample of a channel; -1 when count < 2, else 2.
  int getStateL(float* values, int count) const override { return getState(prevL_, curL_, values, count); }
  int getStateR(float* values, int count) const override { return getState(prevR_, curR_, values, count); }
  int setStateL(const float* values, int count) override { return setState(prevL_, curL_, values, count); }
  int setStateR(const float* values, int count) override { return setState(prevR_, curR_, values, count); }
  int reset() override;
  int setPhase(double phase) override;
  double getPhase() const override { return phase_; }
  int inputsNeeded(int n, double step) const override;

 private:
  static int getState(float prev, float cur, float* values, int count);
  static int setState(float& prev, float& cur, const float* values, int count);

  float prevL_ = 0.0f;
  float curL_ = 0.0f;
  float prevR_ = 0.0f;
  float curR_ = 0.0f;
  float phase_ = 0.0f;
};

}  // namespace deckcore::timecode
