/*
 * Collects values into a fixed array and scans it each time it fills, so a peak is reported once
 * per period and not while one is under way.
 */
#include "effects/timecode/peak_phase_tracker.h"

#include <algorithm>

namespace deckcore::timecode {

PeakPhaseTracker::PeakPhaseTracker(int count)
    : count_(count), inverseCount_(1.0 / count), history_(new double[count]()) {}

bool PeakPhaseTracker::push(double x, int peakIndex[2], double peakValue[2], double fraction[2]) {
  history_[position_] = x;
  if (++position_ < count_) return false;
  position_ = 0;
  peakIndex[1] = peakIndex[0];
  peakValue[1] = peakValue[0];
  int best = 0;
  for (int i = 1; i < count_; ++i)
    if (history_[i] > history_[best]) best = i;
  peakIndex[0] = best;
  peakValue[0] = history_[best];
  fraction[1] = fraction[0];
  // The fraction is the peak's age at the period's end: with 4 values and the peak at index 1 it
  // is (4 - 1 - 1) / 4 = 0.5.
  fraction[0] = (count_ - 1 - best) * inverseCount_;
  return true;
}

void PeakPhaseTracker::setState(const double* values, int position) {
  std::copy(values, values + count_, history_.get());
  // Must lie in 0 .. count_ - 1, because push writes there before it tests the range.
  position_ = position;
}

void PeakPhaseTracker::getState(double* values, int& position) const {
  std::copy(history_.get(), history_.get() + count_, values);
  position = position_;
}

void PeakPhaseTracker::reset() {
  std::fill(history_.get(), history_.get() + count_, 0.0);
  position_ = 0;
}

}  // namespace deckcore::timecode
