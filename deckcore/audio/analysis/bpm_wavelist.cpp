/*
 * Finds the lag at which a level best repeats itself and publishes it as a tempo. feed() fills 12
 * ms slots, and write() adds each slot's differences to two sets of sums. The end of a cycle
 * replaces the result; mid-cycle does so only with a lower score.
 */
#include "audio/analysis/bpm_wavelist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace deckcore {

bpm_wavelist::bpm_wavelist(double) { reset(); }

void bpm_wavelist::reset() {
  samples_.fill(0);
  pos_ = -1;
  sums1_.fill(0);
  sums2_.fill(0);
  mean1_ = mean2_ = 0;
  tempo_ = 0;
  score_ = -1;
}

int bpm_wavelist::bestLag(const std::array<double, kLags>& sums) const {
  int best = 0;
  for (int i = 1; i < kLags; ++i)
    if (sums[i] < sums[best]) best = i;
  return best;
}

void bpm_wavelist::write(int pos, int16_t s) {
  samples_[pos] = s;
  mean1_ += s / 2500.0;
  mean2_ += s / 2500.0;
  if (pos >= kMaxLag + 1)
    for (int l = kMinLag; l <= kMaxLag; ++l) sums1_[l - kMinLag] += std::abs(s - samples_[pos - l]);
  // Starting at 1473 keeps even the longest lag, 222, behind the last mid-cycle result: 1473 - 222
  // = 1251.
  if (pos <= 1250 || pos > 1472) {
    for (int l = kMinLag; l <= kMaxLag; ++l) {
      int back = pos - l;
      if (back < 0) back += kSamples - 1;
      sums2_[l - kMinLag] += std::abs(s - samples_[back]);
    }
  }
  if (pos == 1250) {
    const int lag = bestLag(sums2_);
    const int sc = static_cast<int>(mean2_ / 256.0 * sums2_[lag]);
    if (score_ < 0 || sc < score_) {
      tempo_ = lagTempo(lag + kMinLag);
      score_ = sc;
    }
    sums2_.fill(0);
    mean2_ = 0;
  }
  if (pos == kSamples - 1) {
    const int lag = bestLag(sums1_);
    tempo_ = lagTempo(lag + kMinLag);
    score_ = static_cast<int>(mean1_ / 256.0 * sums1_[lag]);
    pos_ = -1;
  }
}

void bpm_wavelist::feed(double t, float value) {
  const int16_t s = static_cast<int16_t>(std::clamp(value * 256.0f, -32768.0f, 32767.0f));
  if (pos_ < 0) {
    start_ = t;
    pos_ = 0;
    sums1_.fill(0);
    mean1_ = 0;
    write(0, s);
    return;
  }
  const int target = std::min(static_cast<int>((t - start_) / 12.0), kSamples - 1);
  // A late frame fills the slots it skipped with its own value; write() ends the loop by setting
  // pos_ to -1.
  while (pos_ >= 0 && pos_ < target) {
    ++pos_;
    const int p = pos_;
    write(p, s);
  }
}

}  // namespace deckcore
