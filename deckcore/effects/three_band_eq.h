#pragma once
// The deck equaliser: eight smoothed filters in series (row A cuts, row B carries the crossover
// frequencies and the boosts) with three characters chosen by the EQ type: 0 shelves and a peak
// (boost 12 dB, cut 32 dB), 1 the same boosts with cuts that fade to a full high-pass or
// low-pass (kills), 2 an isolator whose mid cut splits the signal and which fades everything
// out when all bands are cut deep. Band gains run from -1 (full cut) through 0 to +1; bands 0
// (low), 1 (mid) and 3 (high) are the three the chain shows, band 2 is reachable only here.
//
// Threads: setParameter may be called from any thread (every value it touches is atomic);
// processing runs on one audio thread and never blocks or allocates.
#include <array>

#include "effects/filter.h"
#include "utils/relaxed.h"

namespace deckcore {

class ThreeBandEQ {
 public:
  explicit ThreeBandEQ(double sampleRate);

  // 0..3 band gains, 4 low crossover, 5 mid, 6 band 2 frequency, 7 high crossover (Hz),
  // 8 EQ type (cut to an integer).
  void setParameter(int n, double value);
  double getParameter(int n) const;

  void processStereo(float& left, float& right);
  void processChannel(float& sample, int channel);
  // Block forms, frame for frame as processStereo and processChannel: filter by filter over
  // the block (each filter sees the same samples in the same order). The isolator, whose
  // stages mix on the band gains, goes frame by frame. A type read at the block's start holds
  // for the block.
  void processStereoBlock(float* left, float* right, int count);
  void processChannelBlock(float* samples, int count, int channel);
  void setSampleRate(double rate);

  // Takes other's settings, every filter jumped to its target (see filter::copySettled).
  void copySettled(const ThreeBandEQ& other);

  const filter& filterA(int band) const { return a_[band]; }
  const filter& filterB(int band) const { return b_[band]; }

 private:
  void configure(int type);

  std::array<filter, 4> a_, b_;
  std::array<Relaxed<double>, 4> gains_{};
  Relaxed<int> type_{0};
};

}  // namespace deckcore
