/*
 * Sums sample magnitudes into ring entries and, once the ring has wrapped (1801 entries, about 12
 * seconds), lets each finished entry update every candidate's score. best() ranks those scores and
 * leaves the sharpness that confidence() scales. Scores and ring carry over between calls until
 * reset(), which keeps the time base.
 */
#include "audio/analysis/tempo_comb.h"

#include <algorithm>
#include <cmath>

namespace deckcore {

TempoComb::TempoComb(double timeBase, double minTempo, double step, double maxTempo)
    : minTempo_(minTempo),
      step_(step),
      candidates_(static_cast<int>(std::lround((maxTempo - minTempo) / step))),
      scores_(candidates_, 0.0),
      lag16_(candidates_),
      lag8_(candidates_),
      ring_(kRing, 0.0) {
  for (int c = 0; c < candidates_; ++c) {
    const double tempo = minTempo_ + step_ * (c + 1);
    // At 80.1 BPM 16 beats are 1797 entries; the cap keeps a slower candidate's lag inside the
    // ring, so one wrap in feed() is enough.
    lag16_[c] = std::min(static_cast<int>(60.0 / tempo * 16 * 150), kRing - 1);
    lag8_[c] = static_cast<int>(60.0 / tempo * 8 * 150);
  }
  setTimeBase(timeBase);
}

void TempoComb::setTimeBase(double timeBase) {
  timeBase_ = timeBase > 0 ? timeBase : 44100;
  perEntry_ = std::max(1, static_cast<int>(timeBase_ / 150));
}

void TempoComb::reset() {
  std::fill(scores_.begin(), scores_.end(), 0.0);
  std::fill(ring_.begin(), ring_.end(), 0.0);
  pos_ = inputs_ = 0;
  full_ = false;
  total_ = 0;
  sharpness_ = 0;
}

void TempoComb::feed(float sample) {
  ring_[pos_] += std::fabs(sample);
  if (++inputs_ < perEntry_) return;
  total_ += inputs_;
  if (full_) {
    const double entry = ring_[pos_];
    for (int c = 0; c < candidates_; ++c) {
      int b16 = pos_ - lag16_[c];
      if (b16 < 0) b16 += kRing;
      int b8 = pos_ - lag8_[c];
      if (b8 < 0) b8 += kRing;
      scores_[c] = scores_[c] * 0.999984 + std::fabs(entry - ring_[b16]) + std::fabs(entry - ring_[b8]);
    }
  }
  if (++pos_ == kRing) {
    pos_ = 0;
    full_ = true;
  }
  // The next slot still holds the oldest entry and feed() adds to it, so it is emptied first.
  ring_[pos_] = 0;
  inputs_ = 0;
}

float TempoComb::best() {
  int bestIndex = 0;
  for (int c = 1; c < candidates_; ++c)
    if (scores_[c] < scores_[bestIndex]) bestIndex = c;
  const double bestTempo = minTempo_ + step_ * (bestIndex + 1);
  double runnerUp = -1;
  for (int c = 0; c < candidates_; ++c) {
    const double tempo = minTempo_ + step_ * (c + 1);
    // Tempos near the best, its double or its half are no real rivals: with 80.1 best, 160.0 is
    // skipped.
    if (std::fabs(tempo - bestTempo) > 0.4 && std::fabs(tempo / 2 - bestTempo) > 0.4 &&
        std::fabs(tempo * 2 - bestTempo) > 0.4 && (runnerUp < 0 || scores_[c] < runnerUp))
      runnerUp = scores_[c];
  }
  if (scores_[bestIndex] > 0 && runnerUp > 0) sharpness_ = 1 - scores_[bestIndex] / runnerUp;
  return static_cast<float>(bestTempo);
}

float TempoComb::confidence() {
  if (!full_) return 0;
  best();
  const double seconds = total_ / timeBase_;
  // Little input caps the figure: scores of 30 against 40 give sharpness 0.25, so 2.5 below 32
  // seconds, 10 below 120, then 25.
  const double scale = seconds < 32 ? 10 : seconds < 120 ? 40 : 100;
  return static_cast<float>(sharpness_ * scale);
}

}  // namespace deckcore
