#pragma once
// First-order allpass with a mix between its low-pass half (x + y) / 2 and high-pass half
// (x - y) / 2: mix 1 passes the signal, a small mix leaves mostly the high-pass. Single-threaded;
// no allocation.

namespace deckcore::timecode {

class AllpassFilter1 {
 public:
  explicit AllpassFilter1(bool invert);

  // In place allowed.
  void process(const float* src, float* dst, int n);
  void setCutoff(double hz, double rate);
  void setMix(double mix) { mix_ = static_cast<float>(mix); }
  double getMix() const { return mix_; }
  void setState(float state) { state_ = state; }
  float getState() const { return state_; }
  float getCoefficient() const { return coefficient_; }
  void setCoefficient(float coefficient) { coefficient_ = coefficient; }

 private:
  float coefficient_ = 0.0f;
  float mix_ = 1.0f;
  float state_ = 0.0f;
  bool invert_;
};

}  // namespace deckcore::timecode
