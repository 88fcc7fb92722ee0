/*
 * Turns the speed and position a timecode decoder reports into play, speed and jump commands for
 * the deck. Two followers, one per decoder type, judge whether the signal can be followed and pass
 * usable readings to applyTimecodeMotion, which smooths them and steers. The averages, still_ and
 * the pending jump carry over from call to call. Smoothing is counted in calls, not time, so it
 * runs per frame for FinalScratch but per decoder block for MsPinky.
 */
#include "audio/player/timecode_follow.h"

#include <algorithm>
#include <cmath>

#include "deckcore/timecode_ids.h"
#include "effects/ms_pinky.h"
#include "effects/timecode_decoder.h"

namespace deckcore {

// Assigning a fresh object also sets jumpAllowed_ again; a setting that must survive has to be
// saved before the assignment and restored after it.
void TimecodeFollow::reset() {
  // The deck's settings outlive an open; the statistics start again (off).
  const int mode = smoothingMode_;
  const double threshold = jitterThreshold_;
  *this = TimecodeFollow(*deck_);
  smoothingMode_ = mode;
  jitterThreshold_ = threshold;
}

void TimecodeFollow::setJitterStatistics(bool on) {
  jitterOn_ = on;
  if (!on) return;
  // Starting from the last applied speed keeps an old gap between the two averages out of the
  // first window.
  smoothedSpeed_ = lastApplied_;
  jitterSum_ = jitterMax_ = 0.0;
  jitterWindows_ = jitterCalls_ = 0;
}

double TimecodeFollow::jitterAverage() const {
  return jitterWindows_ > 0 ? jitterSum_ / jitterWindows_ : 0.0035;
}

void TimecodeFollow::followFinalScratch(FinalScratch& fs) {
  if (!fs.takeSpeedUpdate()) {
    noSignal_ += 1;
    lost_ += 1;
    if (noSignal_ > 5500 && !pastEnd_) deck_->setPlaying(false);
    const double speed = std::fabs(fs.getSpeed());
    // Fewer frames than three codes last at this speed: no conclusion yet.
    if (speed == 0.0 || 3.0 * fs.getSamplesPerPeak() / speed > noSignal_) return;
  } else {
    noSignal_ = 0;
  }
  // Without a code this frame, the speed is at most one code per silent stretch: with 2 samples
  // per peak, frames 1 to 5 at speed 1 return above, and frame 6 gives 2 / 6 = 0.33.
  const double v = noSignal_ < 1 ? fs.getSpeed() : fs.getSamplesPerPeak() / noSignal_;
  timecodePosition_ = fs.getPositionMs();
  const bool newPosition = fs.takePositionUpdate();
  // A frame without a speed update has already been added to lost_ above, hence the noSignal_
  // test.
  if (newPosition)
    lost_ = 0;
  else if (noSignal_ == 0)
    lost_ += 1;

  const double e = deck_->lengthFrames() / (deck_->fileRate() / 1000.0);
  if (timecodePosition_ > e) {
    // Short tracks repeat along the record: on a 50 s track, position 130 s becomes 10 s.
    const double wrap = e <= 1810 ? 1800 : e <= 60000 ? 60000 : e <= 300000 ? 300000 : 0;
    if (wrap > 0) timecodePosition_ -= std::floor(timecodePosition_ / wrap) * wrap;
  }
  const int mode = fs.getMode();
  bool follow;
  if ((timecodePosition_ < -2000 || timecodePosition_ > e) && mode != 1) {
    if (newPosition && !pastEnd_) deck_->setPlaying(false);
    follow = false;
  } else {
    follow = fs.getParameter(kFsSignalLevel) != 0.0;
  }
  // Set after the checks above, so they still see the previous position's state. While it holds,
  // this method leaves play, speed and position alone.
  if (newPosition) pastEnd_ = fs.positionMs() > fs.codeLength();

  double r = fs.getSamplesPerPeak() / std::fabs(v);
  // The negated test also catches NaN; slow speeds get a fixed ramp of 100 times the samples per
  // peak.
  if (!(std::fabs(v) > 0.1)) r = fs.getSamplesPerPeak() / 0.1 * 10.0;
  if (r < 2) r = 0;
  if (r > 22000) r = 22000;
  const int ramp = static_cast<int>(r);

  if (follow) {
    applyTimecodeMotion(mode, newPosition, ramp, timecodePosition_, v);
    if (fs.takePitchUpdate() && !jitterOn_) {
      const double p = fs.getPitch();
      if (std::fabs(p - smoothedSpeed_) > 0.05) smoothedSpeed_ = p;
      if (std::fabs(p - v) > 0.08 && !pastEnd_) deck_->setSpeed(p, ramp);
    }
    if (std::fabs(v) < 0.002) {
      still_ += 1;
    } else {
      if (!pastEnd_ && (lost_ < 4800 || mode == 1 || v < -0.1) && !deck_->isPlaying()) {
        deck_->setPlaying(true);
        // The next new position is then taken by a jump, even when the offset is below 75 ms.
        jumpAllowed_ = true;
      }
      still_ = 0;
    }
  } else {
    still_ += 1;
    if (still_ < 100 && !pastEnd_) deck_->setSpeed(v, ramp);
  }
  if (still_ > 150) {
    if (!pastEnd_) deck_->setPlaying(false);
    still_ = 0;
  }
}

void TimecodeFollow::followMsPinky(MsPinky& mp) {
  // Every frame the deck plays counts towards the extrapolation, also those between the
  // decoder's blocks.
  if (deck_->isPlaying()) pinkySteps_ += deck_->step();
  if (!mp.takeBlockUpdate()) return;
  const double s = mp.getSpeed();
  if (mp.takePositionUpdate()) {
    timecodePosition_ = pinkyPosition_ = std::trunc(mp.getDeckPositionMs());
    pinkySteps_ = 0.0;
    pinkyHasPosition_ = true;
  }
  // The last decoded position moved on by what the deck played since, in file milliseconds.
  double g = pinkySteps_ * 1000.0 / deck_->fileRate() + pinkyPosition_;
  const double e = deck_->lengthFrames() / (deck_->fileRate() / 1000.0);
  if (g > e && e <= 1810) g -= std::floor(g / 1800) * 1800;
  timecodePosition_ = std::trunc(g);

  // Until the first position since open, an absolute deck has nothing to steer to.
  const bool relative = mp.isRelativeMode();
  // still_ counts decoder blocks here: the first nine bad ones still pass the speed on, the
  // eleventh stops the deck.
  if ((!relative && (!pinkyHasPosition_ || g < 0 || g > e)) || mp.getSignalLevel() < 300 || mp.getQuality() < 0.002) {
    still_ += 1;
    if (still_ < 10) deck_->setSpeed(s, 0);
  } else {
    if (std::fabs(s) < 0.001) {
      still_ += 1;
    } else {
      if (!deck_->isPlaying()) deck_->setPlaying(true);
      still_ = 0;
    }
    applyTimecodeMotion(relative ? 1 : 0, true, 64, g, s);
  }
  if (still_ > 10) {
    deck_->setPlaying(false);
    still_ = 0;
  }
}

void TimecodeFollow::applyTimecodeMotion(int m, bool n, int r, double c, double d) {
  const double rateMs = deck_->fileRate() / 1000.0;
  // In milliseconds; positive when the deck is behind the record.
  const double f = c - deck_->playPosition() / rateMs;
  lastOffset_ = f;
  double& e = smoothedOffset_;
  e = (e * 18 + f) / 19;

  // Each band pulls the correction towards its own limit: a smoothed offset of 12 ms heads for
  // 0.005, or 0.5 % faster, over some 9000 calls. Within 0.4 ms it decays to 0.
  double& k = speedCorrection_;
  if (m != 0) {
    k = 0;
  } else if (e > 10) {
    k = (k * 8999 + 0.005) / 9000;
  } else if (e < -10) {
    k = (k * 9999 - 0.005) / 10000;
  } else if (e > 4) {
    k = (k * 7999 + 0.002) / 8000;
  } else if (e < -4) {
    k = (k * 7999 - 0.002) / 8000;
  } else if (e > 1) {
    k = (k * 2999 + 0.0004) / 3000;
  } else if (e < -1) {
    k = (k * 2999 - 0.0004) / 3000;
  } else if (e > 0.4) {
    k = (k * 1599 + 0.0002) / 1600;
  } else if (e < -0.4) {
    k = (k * 1599 - 0.0002) / 1600;
  } else {
    k = k * 800 / 801;
  }

  double& q = smoothedSpeed_;
  if (smoothingMode_ < 1) {
    q = d;
  } else {
    const double t = std::fabs(d - q);
    q = t > 0.051 ? (q * 2999 + d) / 3000
        : t > 0.011 ? (q * 8999 + d) / 9000
        : t > 0.002 ? (q * 15999 + d) / 16000
                    : (q * 59999 + d) / 60000;
  }
  const double j = jitterThreshold_;
  // The slow average would need thousands of calls to reach a new steady speed. Five samples, 50
  // calls apart and within 0.01 of their mean, move it there at once if it is more than 2 * j
  // away.
  if (smoothingMode_ == 2 && ++calls50_ % 50 == 0) {
    five_[fiveCount_++] = d;
    if (fiveCount_ == 5) {
      double mean = 0;
      for (double x : five_) mean += x / 5;
      bool close = true;
      for (double x : five_) close = close && std::fabs(x - mean) <= 0.01;
      if (close && std::fabs(q - mean) > 2 * j) q = mean;
      fiveCount_ = 0;
    }
  }
  // The average above took the raw speed; from here d is smoothed. Small changes count as jitter,
  // large ones pass quickly: from 1.0, a reading of 1.2 gives 1.1.
  if (smoothingMode_ > 0) {
    const double o = speed2_, t = std::fabs(o - d);
    if (m == 1) {
      d = t < 0.01 ? (o * 109 + d) / 110 : t < 0.03 ? (o * 9 + d) / 10 : (o + d) / 2;
    } else {
      d = t < 0.001  ? (o * 2009 + d) / 2010
          : t < 0.002 ? (o * 909 + d) / 910
          : t < 0.005 ? (o * 709 + d) / 710
          : t < 0.01  ? (o * 309 + d) / 310
          : t < 0.03  ? (o * 159 + d) / 160
          : t < 0.06  ? (o * 19 + d) / 20
                      : (o + d) / 2;
    }
    speed2_ = d;
  }
  if (jitterOn_) {
    jitterMax_ = std::max(jitterMax_, std::fabs(q - d));
    // A window whose maximum is still 0 stays open.
    if (++jitterCalls_ > 500 && jitterMax_ > 0.0) {
      jitterWindows_ += 1;
      jitterCalls_ = 0;
      jitterSum_ += jitterMax_;
      jitterMax_ = 0.0;
    }
  }
  if (smoothingMode_ == 2 && ++calls60_ % 60 == 0) {
    ring_[ringIndex_] = d;
    double sum = d;
    int count = 1;
    // Walks back from the newest sample until one differs too much, so a speed change cuts off
    // older history. Slots not yet written hold 0 and end the walk at normal speeds.
    for (int back = 1; back <= 298; ++back) {
      const double x = ring_[(ringIndex_ - back + 300) % 300];
      if (std::fabs(x - d) >= (back < 100 ? 1.9 : 1.3) * j) break;
      sum += x;
      ++count;
    }
    const double a = sum / count;
    ringIndex_ = (ringIndex_ + 1) % 300;
    const double u = std::fabs(d - a);
    if (u <= j) {
      d = a;
    } else if (u <= 3 * j) {
      // Blends between average and reading: with j = 0.0035, a distance of 0.007 gives w = 0.5.
      const double w = (u - j) / (2 * j);
      d = (1 - w) * a + w * d;
    }
  }
  lastApplied_ = d;
  // The averages stay current past the end, but the deck is not steered.
  if (pastEnd_) return;
  if (m == 1) {
    deck_->setSpeed(smoothingMode_ == 1 && std::fabs(q - d) < 1.5 * j ? q : d, r);
    // Relative mode ignores offsets except before the track's start, where the deck is placed on
    // the record's position.
    if (c < 0 && std::fabs(f) > 75) deck_->jumpTo(rateMs * c);
  } else {
    const bool smooth = smoothingMode_ == 1 && std::fabs(q - d) < 1.5 * j && std::fabs(e) < 5;
    deck_->setSpeed(smooth ? k / 3 + q : k + d, r);
    if (n && (std::fabs(f) > 75 || jumpAllowed_)) {
      deck_->jumpTo(rateMs * c);
      // The correction was built up for the offset the jump has just removed.
      k = 0;
      jumpAllowed_ = false;
    }
  }
}

}  // namespace deckcore
