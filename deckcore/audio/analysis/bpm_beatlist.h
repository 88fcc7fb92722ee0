#pragma once
// One onset list of the beat detector: picks onsets out of an envelope (or takes them from the
// caller) and finds the longest chain of near-equal intervals among the last 106 onsets.
#include <array>

namespace deckcore {

class bpm_beatlist {
 public:
  static constexpr int kOnsets = 106;

  explicit bpm_beatlist(float threshold);
  virtual ~bpm_beatlist() = default;

  void reset();
  // Follows level v at time t (ms); dt is the frame step, c, d and b1 its decay factors.
  void track(float v, double dt, double c, double d, double t, double b1);
  void pushBeat(float strength, double time);
  // Recomputes tempo, hits and reference time when an onset was added since the last call.
  void estimate();
  void forget();  // drops every onset and the hits
  void setMinTempo(float bpm);
  void setMaxTempo(float bpm);

  float tempo() const { return tempo_; }
  int hits() const { return hits_; }
  double referenceTime() const { return referenceTime_; }
  float strength() const { return strength_; }
  float minTempo() const { return minTempo_; }
  float maxTempo() const { return maxTempo_; }
  double newestOnset() const { return onsets_[kOnsets - 1]; }

 private:
  float tempo_ = 0;
  double referenceTime_ = 0;
  float maxTempo_ = 190, minTempo_ = 80;
  double minInterval_ = 60000.0 / 190, maxInterval_ = 60000.0 / 80;
  bool changed_ = false;
  double peakLevel_ = 0;
  double lastDecayTime_ = 0, lastAboveTime_ = 0;
  int hold_ = 0;
  float strength_ = 0;
  float threshold_;
  const float initialThreshold_;
  bool enabled_ = true;
  float thresholdWeight_ = 0.6f;
  float smoothed_ = 0, envelope_ = 0;
  int hits_ = 0;
  std::array<double, kOnsets> onsets_{};
  double candidateTime_ = 0;
  float candidateStrength_ = 0;
};

}  // namespace deckcore
