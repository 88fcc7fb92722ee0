#pragma once
// Finds the timecode carrier in the sliding spectrum of left + i right: the strongest bin as a
// signed bin number with its fractional offset, the signal power, and the spread of the recent
// peak bins. Single-threaded; allocates only in the constructor.
#include <cstdint>

#include "effects/timecode/bin_interpolator.h"
#include "effects/timecode/sliding_spectrum.h"
#include "effects/timecode/smoothers.h"

namespace deckcore::timecode {

class CarrierPeakEstimator {
 public:
  static constexpr int kBins = SlidingSpectrum::kLength;

  CarrierPeakEstimator();

  // Feeds samples until the next spectrum completes. remaining: samples available in, consumed
  // out; ready: room for bins in, bins delivered out (256 when a spectrum completed). Then
  // speedOut is the carrier's signed bin with fraction, powerOut the mean power, peakOut the
  // peak bin's power, peakBin the peak bin (0 .. 255) and spreadOut the spread of the recent
  // peak bins; all zero while the first five spectra after a reset are discarded.
  void estimate(const float* left, const float* right, int& remaining, int& ready, int hop, double& speedOut,
                double& powerOut, double& peakOut, bool compute, int& peakBin, double& spreadOut);
  void reset();
  void resetBinSmoother() { binSmoother_->reset(); }
  // 3: median of 3 peak bins, 5: median of 5 (each starts afresh); anything else: no change.
  void setBinSmoother(int kind);
  int binSmootherLength() const { return binSmoother_->length(); }
  void setWarmup(int warmup) { warmup_ = warmup; }
  int warmup() const { return warmup_; }
  void setUseMedian(bool useMedian) { useMedian_ = useMedian; }

  SlidingSpectrum& slidingSpectrum() { return spectrum_; }
  const SlidingSpectrum& slidingSpectrum() const { return spectrum_; }
  // The spectrum one result back, or two back when `older` is set (256 floats each).
  void getHistory(bool older, float* re, float* im) const;
  void setHistory(bool older, const float* re, const float* im);
  void setBinSmootherState(const int32_t* values) { binSmoother_->setState(values); }
  void getBinSmootherState(int32_t* values) const { binSmoother_->getState(values); }

 private:
  SlidingSpectrum spectrum_;
  BinInterpolator interpolator_;
  Median3Int median3_;
  Median5Int median5_;
  Smoother<int32_t>* binSmoother_ = &median5_;
  float binPower_[kBins] = {};
  float currentRe_[kBins] = {};
  float currentIm_[kBins] = {};
  float previousRe_[kBins] = {};
  float previousIm_[kBins] = {};
  float olderRe_[kBins] = {};
  float olderIm_[kBins] = {};
  float powerScale_ = 1.0f / (kBins * kBins);
  int warmup_ = 0;
  bool useMedian_ = true;

  void advanceHistory();
};

}  // namespace deckcore::timecode
