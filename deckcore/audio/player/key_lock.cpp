// Key lock by splicing: the read position moves at the pitch rate and is spliced back onto the
// play position at points where the material at both places matches.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/player/player.h"

namespace deckcore {

// Sets the key lock rate and produces the frames read under it, a rate below 0.01 meaning off.
// Reading drifts away from playPosition_ until that passes nextSplice_ or the gap exceeds
// spliceWindow_; then readPosition_ jumps back and the old place goes to crossfadePosition_ for
// the fade. Each such jump plans the next one with findSplicePoint, while refineSplicePoint picks
// the landing place after a large rate change.
void Player::setKeyLock(double value) {
  const double e = fileRate_ / outputRate_ * value, d = keyLockRate_;
  if (e == d) return;
  if (d >= 0.01 && e < 0.01) {
    // A new fade overwrites the position and counter of a running one, so wait for that to end,
    // but for no more than 15 sleeps of 5 ms.
    for (int i = 0; i < 15 && crossfadeCounter_ > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (playState_ > kStopped) {
      // Save the old read position before it is replaced below, or the fade would have nothing to
      // fade from.
      crossfadePosition_ = readPosition_.load();
      crossfadeCounter_ = static_cast<int32_t>(crossfadeLength_);
      keyLockRate_ = e;
      readPosition_ = playPosition_.load();
    } else {
      keyLockRate_ = e;
    }
  } else if (d < 0.01) {
    // Position and rate must both be set before the search, which starts from them.
    readPosition_ = playPosition_.load();
    keyLockRate_ = e;
    if (e >= 0.01) nextSplice_ = findSplicePoint();
  } else {
    // The planned splice was chosen for the old rate. From 1.0 to 1.2 the next jump looks for a
    // matching place; from 1.0 to 1.1 it lands on the play position.
    if (std::fabs(d - e) > 0.15) forceSplice_ = true;
    keyLockRate_ = e;
  }
}

void Player::keyLockRead(float& left, float& right) {
  framesSinceSplice_ += 1.0;
  const double p = playPosition_;
  // No splice starts during a fade. A nextSplice_ of 0 means none is planned, which leaves only
  // the gap to trigger one.
  if (crossfadeCounter_ < 1 && ((nextSplice_ > 0.0 && p > nextSplice_) ||
                                std::fabs(readPosition_ - p) > spliceWindow_)) {
    crossfadePosition_ = readPosition_.load();
    crossfadeCounter_ = static_cast<int32_t>(crossfadeLength_);
    // Refining compares against the old read position, so it runs before the assignment and before
    // findSplicePoint, which measures from the new position and can clear forceSplice_.
    readPosition_ = forceSplice_ ? refineSplicePoint() : p;
    nextSplice_ = findSplicePoint();
  }
  const double q = readPosition_;
  readFrame(*current_.load(), q, left, right);
  readPosition_ = q + keyLockRate_;
}

Player::SpliceSamples Player::spliceSamples() const {
  SpliceSamples v;
  v.buffer = buffer_;
  v.channels = channels_;
  v.capacity = capacity_;
  // While a file is still loading, framesLoaded_ keeps the comparison within the frames already
  // there.
  if (v.buffer) v.end = std::min<int64_t>({length_, framesLoaded_, v.capacity});
  return v;
}

// Scores pairs of places that play and read position reach after the same number of output frames,
// first coarsely, then finely around the best. Returns the play position of the winner, or 0 when
// there is none.
double Player::findSplicePoint() {
  const double r = keyLockRate_, s = step_, p = playPosition_, q = readPosition_;
  const double length = crossfadeLength_;
  double window = spliceWindow_;
  // The allowed gap grows with the rate difference: step 1.0 gives 1280 frames at rate 0.8 and
  // about 1475 at rate 1.2.
  if (r > 0.001 && s / r > 1.0) {
    window = s / r * 1024.0;
  } else if (s > 0.001) {
    const double k = r / s;
    window = k * 1024.0 * k;
  }
  window = std::min({window, fileRate_ * 0.5, spliceWindowMax_.load()});
  spliceWindow_ = window;
  if (r == s) return 0.0;

  double e;
  if (r > 0.0 && s / r > 1.0) {
    // Small differences wait longer before splicing: with step 1.0, rate 0.8 gives a lead of about
    // 2034 frames, and a difference near zero hits the 8192 limit. A rate of 0 makes the logarithm
    // NaN, which also becomes 8192.
    e = 9486.9 - std::log((s - r) * 100.0) * 2488.0;
  } else {
    const double m = r - s > 0.3 ? 30.0 : (r - s) * 100.0;
    e = 12913.0 - std::log(m) * 3308.0;
  }
  const double lead = std::isnan(e) ? 8192.0 : std::clamp(e, 0.0, 8192.0);
  // Spacing in output frames that changes the gap by 2 frames per candidate, subject to a minimum:
  // a difference of 0.2 gives 10, raised to 20 when reading is the slower.
  double h = 2.0 / std::fabs(r - s);
  h = std::max(h, r < s ? 20.0 : 5.0);

  const int length3 = (static_cast<int>(length) + 2) / 3;  // k = 0, 3, 6, ... while k < L
  const int coarseSecond = (static_cast<int>(length * 0.5) - 1) / 6 + 1;
  // The candidates first, then the first lowest of them.
  constexpr int kMostCandidates = 360;
  double cps[kMostCandidates], cqs[kMostCandidates];
  const SpliceSamples samples = spliceSamples();
  int tried = 0;
  for (double cp = p + (length + lead) * s, cq = q + (length + lead) * r;
       tried < kMostCandidates && std::fabs(cp - cq) < window; ++tried, cp += s * h, cq += r * h) {
    cps[tried] = cp;
    cqs[tried] = cq;
  }
  const SpliceChoice coarse = lowestSpliceScore(samples, cps, cqs, tried, {r, length3, 3.0, coarseSecond, 6.0});
  double best = coarse.score, result = tried > 0 ? cps[coarse.index] : 0.0;

  if (tried > 0) {
    // Copied out because the fine pass reuses both arrays.
    const double bestP = cps[coarse.index], bestQ = cqs[coarse.index];
    const double o = std::max(1.0, h / 15.0);
    const int fineSecond = (static_cast<int>(length) - 1) / 2 + 1;
    // With h = 20 the step is 1.33 and 38 candidates run from 23 before the coarse winner to about
    // 26 after it, past both neighbours.
    const double limit = h * 2.5 / o;  // at most 37.5
    int fine = 0;
    for (double cp = bestP - s * h * 1.15, cq = bestQ - r * h * 1.15;
         fine < kMostCandidates && fine < limit && std::fabs(cp - cq) < window; ++fine, cp += s * o, cq += r * o) {
      cps[fine] = cp;
      cqs[fine] = cq;
    }
    const SpliceChoice chosen =
        lowestSpliceScore(samples, cps, cqs, fine, {r, static_cast<int>(length), 1.0, fineSecond, 2.0});
    // If the gap already fills the window, no fine candidate exists and the coarse result stands.
    if (fine > 0) {
      result = cps[chosen.index];
      best = chosen.score;
    }
  }
  bestScore_ = best;
  // The weights are 0.002 and 0.98, so a steady score of 1000 settles at 100.
  smoothedScore_ = best * 0.1 * 0.02 + smoothedScore_ * 0.98;
  framesSinceSplice_ = 0.0;
  forceSplice_ = false;
  return result;
}

// Tries 512 neighbouring start frames and returns the one whose 64 samples, taken every second
// read step, differ least in sum from those at the read position.
double Player::refineSplicePoint() {
  const double r = keyLockRate_, s = step_, p = playPosition_, q = readPosition_;
  // Reading faster than playing searches p - 512 to p - 1, otherwise p to p + 511.
  const double start = r > s ? p - 512.0 : p;
  const SpliceSamples v = spliceSamples();
  // The reads at q are the same for every candidate.
  int atQ[64];
  bool readQ[64];
  for (int k = 0; k < 64; ++k) {
    const double x = q + 2.0 * r * k;
    readQ[k] = x >= 0.0;
    atQ[k] = readQ[k] ? v.at(static_cast<int64_t>(x), 0) : 0;
  }
  double bestA = p, best = -1.0;
  for (int i = 0; i < 512; i += 2) {
    // Two candidates side by side; whole-number sums, as in spliceScores.
    const double a = start + i, b = start + (i + 1);
    int64_t sa = 0, sb = 0;
    for (int k = 0; k < 64; ++k) {
      if (!readQ[k]) continue;
      const double ya = a + 2.0 * r * k, yb = b + 2.0 * r * k;
      if (ya >= 0.0) sa += std::abs(atQ[k] - v.at(static_cast<int64_t>(ya), 0));
      if (yb >= 0.0) sb += std::abs(atQ[k] - v.at(static_cast<int64_t>(yb), 0));
    }
    const double scoreA = static_cast<double>(sa), scoreB = static_cast<double>(sb);
    // A negative best means nothing is scored yet, as sums of absolute differences cannot be
    // negative. On a tie the earlier candidate stays.
    if (best < 0.0 || scoreA < best) {
      best = scoreA;
      bestA = a;
    }
    if (best < 0.0 || scoreB < best) {
      best = scoreB;
      bestA = b;
    }
  }
  return bestA;
}

}  // namespace deckcore
