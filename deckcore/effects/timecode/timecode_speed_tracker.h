#pragma once
// First stage of the timecode analysis: for every hop of a sliding spectrum of the decimated,
// high-passed signal left + i right, the carrier's signed speed (its sign is the playing
// direction), a quality in 0..1 (the median power through a soft threshold) and the spread of
// the recent peak bins.
//
// Threads: process runs on the caller's (audio) thread and allocates nothing; it never waits.
// Reconfiguration clears `enabled` while it runs, so a process call that starts meanwhile
// returns no entries; configure only switches between smoothers built by the constructor, so
// it frees nothing a running process call may still use.
#include <atomic>
#include <cstdint>

#include "effects/timecode/allpass_filter1.h"
#include "effects/timecode/carrier_peak_estimator.h"
#include "effects/timecode/fast_arctan.h"
#include "effects/timecode/halfband_decimator.h"
#include "effects/timecode/smoothers.h"

namespace deckcore::timecode {

class TimecodeSpeedTracker {
 public:
  // referenceRate: the rate at which speed 1 is defined; hop: spectrum hop in decimated
  // samples; warmup false: no spectra are discarded after a reset.
  TimecodeSpeedTracker(double referenceRate, int hop, int maxStages, bool warmup, double speedFactor);
  TimecodeSpeedTracker(const TimecodeSpeedTracker&) = delete;
  TimecodeSpeedTracker& operator=(const TimecodeSpeedTracker&) = delete;

  // Decimates and filters left and right in place (n samples at sampleRate), then writes one
  // entry per completed spectrum to speeds, qualities and spreads; each array needs room for
  // maxEntries(n). entries receives the count (0 while disabled, inputs then untouched).
  void process(float* left, float* right, int n, double* speeds, double* qualities, double* spreads, int& entries,
               double sampleRate);
  int maxEntries(int n) const { return n / (hop_ << stages_) + 1; }

  void setSlope(double slope) { slope_ = slope; }
  void setThresholdDb(double thresholdDb) { thresholdDb_ = thresholdDb; }
  void setFilterMix(double mix);
  // The high-pass cutoff at the decimated rate.
  void setHighpassCutoff(double hz);
  void reset();
  int getHop() const { return hop_; }
  void setHop(int hop) { hop_ = hop; }
  int getStages() const { return stages_; }
  // Ignored unless 0 <= stages <= maxStages. smootherKind 3 or 5 picks medians of 3 or 5 for
  // both the peak bin and the quality; useMedian interpolates at the median bin.
  void configure(int stages, int hop, int smootherKind, bool useMedian);
  int getLastPeakBin() const { return lastPeakBin_; }
  void setLastPeakBin(int bin) { lastPeakBin_ = bin; }
  double getSpeedFactor() const { return speedFactor_; }
  void setSpeedFactor(double factor) { speedFactor_ = factor; }

  // Everything process carries from one call to the next, for handing a stream over.
  struct State {
    float ringA[SlidingSpectrum::kLength], ringB[SlidingSpectrum::kLength];
    int count;
    int warmup;
    float previousRe[CarrierPeakEstimator::kBins], previousIm[CarrierPeakEstimator::kBins];
    float olderRe[CarrierPeakEstimator::kBins], olderIm[CarrierPeakEstimator::kBins];
    int32_t binSmoother[5];
    double qualitySmoother[5];
    float highpassL, highpassR;
    double decimatorL[64], decimatorR[64];
  };
  void saveState(State& state) const;
  void loadState(const State& state);
  // Doubles per channel that the decimator's state takes: (a + b + 1) per stage, and one more.
  int decimatorStateSize() const;
  void saveDecimatorState(double* a, double* b) const;
  void loadDecimatorState(const double* a, const double* b);

 private:
  // Guards a reconfiguration: processing is off while it lives.
  class Pause;
  void restoreDecimator(const double* a, const double* b);

  HalfbandDecimator decimator_;
  CarrierPeakEstimator estimator_;
  Median3 quality3_;
  Median5 quality5_;
  Smoother<double>* qualitySmoother_ = &quality5_;
  AllpassFilter1 highpassL_{false};
  AllpassFilter1 highpassR_{false};
  FastArctan arctan_;
  int hop_;
  int lastPeakBin_ = 0;
  int stages_;
  double thresholdDb_ = 0.0;
  double invPi_ = 0.318309886183791;
  double speedFactor_;
  double slope_ = 10.0;
  std::atomic<bool> enabled_{false};
  double referenceRate_;
  int maxStages_;
};

}  // namespace deckcore::timecode
