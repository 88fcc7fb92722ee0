#pragma once
// Halves the rate of two channels once per stage, up to maxStages times: each stage is a
// polyphase half-band low-pass of two second-order allpass branches, the new sample through
// branch A and the held one through branch B. Single-threaded; only the constructor allocates.
#include <memory>

namespace deckcore::timecode {

class HalfbandDecimator {
 public:
  explicit HalfbandDecimator(int maxStages);

  // n input pairs in, outCount pairs out (n / 2^stages, depending on the phase); the output
  // may be the input arrays.
  void process(const float* inA, const float* inB, float* outA, float* outB, int n, int& outCount);
  // Branch states of one stage, two per channel.
  void setStateA(int stage, const double ch0[2], const double ch1[2]);
  void setStateB(int stage, const double ch0[2], const double ch1[2]);
  void getStateA(int stage, double ch0[2], double ch1[2]) const;
  void getStateB(int stage, double ch0[2], double ch1[2]) const;
  // The sample pair a stage holds for its B branch.
  double getHeldA(int stage) const { return stages_[stage].held[0]; }
  double getHeldB(int stage) const { return stages_[stage].held[1]; }
  void setHeld(int stage, double a, double b);
  void reset();
  int getStages() const { return stageCount_; }
  // False (nothing changed) unless 0 <= n <= maxStages.
  bool setStages(int n);
  int maxStages() const { return maxStages_; }
  static constexpr int coefficientCountA() { return 2; }
  static constexpr int coefficientCountB() { return 2; }
  int getPhase() const { return phase_; }
  void setPhase(int phase) { phase_ = phase; }

 private:
  struct Stage {
    double a[2][2] = {};  // [channel][state]
    double b[2][2] = {};
    double held[2] = {};
  };

  int maxStages_;
  int stageCount_;
  int phase_ = 0;
  int mask_;
  std::unique_ptr<Stage[]> stages_;
};

}  // namespace deckcore::timecode
