#pragma once
// Finds, once every N values, where in the last period the largest value fell: the phase of a
// periodic peak as a fraction of the period. Single-threaded; only the constructor allocates.
#include <memory>

namespace deckcore::timecode {

class PeakPhaseTracker {
 public:
  explicit PeakPhaseTracker(int count);

  // Stores x; when a period is complete, shifts entry 0 of each pair into entry 1, reports the
  // period's largest value (the earliest of equal ones), its index and fraction
  // (N - 1 - index) / N in entry 0, and returns true.
  bool push(double x, int peakIndex[2], double peakValue[2], double fraction[2]);
  void setState(const double* values, int position);
  void getState(double* values, int& position) const;
  void reset();

 private:
  int count_;
  int position_ = 0;
  double inverseCount_;
  std::unique_ptr<double[]> history_;
};

}  // namespace deckcore::timecode
