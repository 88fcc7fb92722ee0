/*
 * Turns a changing level, or onsets handed in directly, into a tempo. track() compares the level
 * with a moving threshold and passes finished peaks to pushBeat(), which shifts them into a fixed
 * list with the newest last. estimate() then walks that list for the longest run of near-equal
 * intervals. It does nothing until another onset has come in, so its results hold between onsets.
 */
#include "audio/analysis/bpm_beatlist.h"

#include <cmath>

namespace deckcore {

bpm_beatlist::bpm_beatlist(float threshold) : threshold_(threshold), initialThreshold_(threshold) {}

void bpm_beatlist::reset() {
  tempo_ = 0;
  referenceTime_ = 0;
  changed_ = false;
  peakLevel_ = 0;
  lastDecayTime_ = lastAboveTime_ = 0;
  hold_ = 0;
  strength_ = 0;
  threshold_ = initialThreshold_;
  enabled_ = true;
  thresholdWeight_ = 0.6f;
  smoothed_ = envelope_ = 0;
  hits_ = 0;
  onsets_.fill(0.0);
  candidateTime_ = 0;
  candidateStrength_ = 0;
}

void bpm_beatlist::setMinTempo(float bpm) {
  if (bpm <= 0) return;
  minTempo_ = bpm;
  maxInterval_ = 60000.0 / bpm;
}

void bpm_beatlist::setMaxTempo(float bpm) {
  if (bpm <= 0) return;
  maxTempo_ = bpm;
  minInterval_ = 60000.0 / bpm;
}

void bpm_beatlist::track(float v, double dt, double c, double d, double t, double b1) {
  smoothed_ = static_cast<float>((1 - b1) * v + b1 * smoothed_);
  if (v > envelope_) {
    if (v > 2 * envelope_ && thresholdWeight_ < 0.6f) thresholdWeight_ = 0.6f;
    envelope_ = static_cast<float>((1 - c) * v + c * envelope_);
  }
  envelope_ = static_cast<float>(envelope_ * d);
  if (v > peakLevel_) peakLevel_ = v;
  // The threshold lies between the smoothed level and the envelope: at weight 0.6, levels of 1 and
  // 3 give 0.4 + 1.8 = 2.2. After more than a second without a level above it the weight shrinks,
  // so that weaker onsets get through.
  if (t - lastDecayTime_ > 100 && enabled_) {
    peakLevel_ *= 0.97;
    threshold_ = (1 - thresholdWeight_) * smoothed_ + thresholdWeight_ * envelope_;
    if (t - lastAboveTime_ > 1000) thresholdWeight_ *= 0.95f;
    else if (t - lastAboveTime_ < 100) thresholdWeight_ *= 1.002f;
    else thresholdWeight_ *= 1.0006f;
    lastDecayTime_ = t;
  }
  // An onset is pushed only when the level is back at the threshold and the hold has run out, so
  // it carries the time of the peak and not of the crossing.
  if (v <= threshold_ && hold_ <= 0) {
    if (candidateStrength_ > threshold_) {
      pushBeat(candidateStrength_, candidateTime_);
      candidateStrength_ = 0;
      candidateTime_ = 0;
    }
    return;
  }
  if (v > threshold_) lastAboveTime_ = t;
  --hold_;
  if (v >= candidateStrength_) {
    candidateStrength_ = v;
    candidateTime_ = t;
    hold_ = static_cast<int>(12.2 / dt);
  }
}

void bpm_beatlist::pushBeat(float strength, double time) {
  strength_ = strength_ == 0 ? strength : 0.9f * strength_ + 0.1f * strength;
  for (int i = 0; i + 1 < kOnsets; ++i) onsets_[i] = onsets_[i + 1];
  onsets_[kOnsets - 1] = time;
  changed_ = true;
}

// tempo_ stays as it was until a new onset lets estimate() run again.
void bpm_beatlist::forget() {
  onsets_.fill(0.0);
  hits_ = 0;
}

void bpm_beatlist::estimate() {
  if (!changed_) return;
  changed_ = false;
  const auto& t = onsets_;
  const int last = kOnsets - 1;  // 105
  int bestHits = 0;
  float bestTempo = 0;
  double bestReference = referenceTime_;
  for (int i = 0; i < kOnsets - 5; ++i) {
    double e = t[i + 1] - t[i];
    int misses = 0;
    if (e > maxInterval_) {
      e /= 2;  // one missed onset in between counts as a hit
      misses = -1;
    }
    if (!(e > minInterval_ && e < maxInterval_)) continue;
    int g = i + 1;
    while (g < last) {
      const int stepStart = g;
      double l = t[g + 1] - t[g];
      int step = 0;
      if (l > maxInterval_) {
        l /= 2;
        step = -1;
      }
      double m = l - e;
      if (m > 19) break;
      if (m < -19) {
        // An onset came too early: look further for the one that continues the chain.
        int examined = 0;
        bool halved = false, endWalk = false, found = false;
        double dm = 0;
        for (int k = g + 2; k < last; ++k) {
          double d = t[k] - t[g];
          if (halved) d /= 2;
          if (d > maxInterval_) {
            if (halved) { endWalk = true; break; }
            halved = true;
            step = 0;
            d /= 2;
          }
          dm = d - e;
          if (dm > 10) { endWalk = true; break; }
          ++examined;
          if (!(dm < -19)) { found = true; break; }
        }
        if (endWalk || !found) break;
        // With e = 500 and onsets at 8500, 8700 and 9000 ms, the 200 ms step is too short but 9000
        // fits: g moves two places with one miss, which makes one hit. A halved distance spans a
        // beat without an onset, so it costs one miss fewer.
        const int counted = examined - (halved ? 1 : 0);
        misses += counted;
        g += examined;
        m = dm;
      }
      if (m < 0) {
        // Skip doubled onsets closer than one interval to where this step began.
        while (g + 2 <= last && t[g + 2] - t[stepStart] < e) {
          ++misses;
          ++g;
        }
      }
      misses += step;
      g += 1;
    }
    // Halved gaps carry a miss of -1 and so count twice: nineteen gaps of 1000 ms give h = 38 over
    // 19 s, which is 120 BPM.
    const int h = g - misses - i;
    if (h > bestHits && h > 0 && e > 0 && g < kOnsets) {
      const double span = t[g] - t[i];
      if (span > 0) {
        const double bpm = 60.0 / (span / 1000.0) * h;
        if (minTempo_ <= bpm && bpm <= maxTempo_ && std::fabs(60000.0 / e - bpm) < 10) {
          bestHits = h;
          bestTempo = static_cast<float>(bpm);
          bestReference = t[g];
        }
      }
    }
  }
  // Without a chain the tempo and hits fall to 0, but the last reference time is kept.
  tempo_ = bestTempo;
  hits_ = bestHits;
  if (bestHits > 0) referenceTime_ = bestReference;
}

}  // namespace deckcore
