#pragma once
// Musical key from an accumulated spectrum: 24 weight profiles over 512 spectrum bins (keys
// 0-11 major on C, C#, ... B; 12-23 minor), each scored by the weighted sum of the spectra fed.
// One thread at a time.
#include <array>
#include <vector>

namespace deckcore {

class KeyProfileSet {
 public:
  static constexpr int kBins = 512;
  static constexpr int kKeys = 24;

  explicit KeyProfileSet(double sampleRate);
  virtual ~KeyProfileSet() = default;

  void build(double sampleRate);
  void clearScores();
  void accumulate(const float* spectrum512);
  // The first key with the highest score; -1 when no score is above -1.
  int bestKey() const;

  float weight(int key, int bin) const { return profiles_[key][bin]; }
  float score(int key) const { return scores_[key]; }
  double sampleRate() const { return sampleRate_; }

 private:
  double sampleRate_ = 0;
  std::vector<std::array<float, kBins>> profiles_;
  std::array<float, kKeys> scores_{};
};

}  // namespace deckcore
