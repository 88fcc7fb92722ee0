#include "audio/analysis/KeyProfileSet.h"

#include <cmath>

namespace deckcore {

KeyProfileSet::KeyProfileSet(double sampleRate) : profiles_(kKeys) { build(sampleRate); }

void KeyProfileSet::build(double sampleRate) {
  sampleRate_ = sampleRate;
  for (int k = 0; k < kKeys; ++k) {
    const int tonic = k % 12;
    const bool major = k < 12;
    for (int j = 0; j < kBins; ++j) {
      double f = j * sampleRate / 1024.0;
      if (f < 1) f = 1;
      // Semitones relative to the C above 440 Hz.
      const double c = 12.0 * std::log2(f / 440.0) - 3.0;
      const double d = std::nearbyint(c);
      const double e = std::fabs(c - d);
      const int pitchClass = ((static_cast<int>(d) % 12) + 12) % 12;
      double w = 0;
      if (f > 127 && f < 8133) {
        // The bin's class lies n semitones above the key's tonic, so each profile weights its
        // own key's scale. Counting the interval downwards instead would mirror the scale: a C
        // major track would score highest as E major, and C minor as A# minor.
        const int n = ((pitchClass - tonic) % 12 + 12) % 12;
        if (n == 0) w = 1.0;
        else if (major && n == 4) w = 0.65;
        else if (n == 5) w = 0.7;
        else if (major && (n == 2 || n == 7 || n == 9 || n == 11)) w = 0.6;
        else if (!major && (n == 2 || n == 3 || n == 7 || n == 8 || n == 10)) w = 0.6;
        else w = -0.3;
        if (f > 4066 || f < 254) w *= 0.7;
        if (e > 0.2) w *= 0.5;
      }
      profiles_[k][j] = static_cast<float>(w);
    }
  }
}

void KeyProfileSet::clearScores() { scores_.fill(0); }

void KeyProfileSet::accumulate(const float* spectrum) {
  for (int k = 0; k < kKeys; ++k) {
    double sum = 0;
    const float* w = profiles_[k].data();
    for (int j = 0; j < kBins; ++j) sum += w[j] * spectrum[j];
    scores_[k] += static_cast<float>(sum);
  }
}

int KeyProfileSet::bestKey() const {
  int best = -1;
  float bestScore = -1;
  for (int k = 0; k < kKeys; ++k)
    if (scores_[k] > bestScore) {
      bestScore = scores_[k];
      best = k;
    }
  return best;
}

}  // namespace deckcore
