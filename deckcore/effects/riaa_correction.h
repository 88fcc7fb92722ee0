#pragma once
// Phono de-emphasis of a deck's line input.
// Placeholder until the effects subsystem lands: keeps its gain and passes frames unchanged.
namespace deckcore {

class RIAACorrection {
 public:
  explicit RIAACorrection(int sampleRate);
  virtual ~RIAACorrection();
  void processSample(float* left, float* right);
  void setGain(double gain);
  double gain() const { return gain_; }

 private:
  int sampleRate_;
  double gain_ = 60.0;
};

}  // namespace deckcore
