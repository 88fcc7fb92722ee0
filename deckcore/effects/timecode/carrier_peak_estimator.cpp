/*
 * Treats the two channels as one complex signal, finds the strongest bin of each new spectrum and
 * refines it to a signed, fractional bin number, which is negative when the tone turns backwards.
 * A spectrum passes through the warm-up, the peak search, the bin smoother and the interpolator in
 * turn. With the median on, the two spectra before the current one are kept as well, so that the
 * interpolation can use the spectrum the delayed bin came from.
 */
#include "effects/timecode/carrier_peak_estimator.h"

#include <algorithm>
#include <iterator>

namespace deckcore::timecode {

CarrierPeakEstimator::CarrierPeakEstimator() = default;

void CarrierPeakEstimator::estimate(const float* left, const float* right, int& remaining, int& ready, int hop,
                                    double& speedOut, double& powerOut, double& peakOut, bool compute,
                                    int& peakBin, double& spreadOut) {
  spectrum_.push(left, right, currentRe_, currentIm_, remaining, ready, hop, compute);
  // Until a full spectrum is ready, the speed, power, peak and spread outputs keep their earlier
  // values.
  if (ready < kBins) return;

  // The first spectra after a reset still hold the silence the rings started with.
  if (warmup_ <= 4) {
    ++warmup_;
    peakBin = 0;
    speedOut = powerOut = peakOut = spreadOut = 0.0;
    if (useMedian_) advanceHistory();
    return;
  }

  double total = 0.0;
  int peak = 0;
  for (int i = 0; i < kBins; ++i) {
    binPower_[i] = currentRe_[i] * currentRe_[i] + currentIm_[i] * currentIm_[i];
    total += binPower_[i];
    if (binPower_[i] > binPower_[peak]) peak = i;
  }
  powerOut = powerScale_ * total;
  peakOut = powerScale_ * binPower_[peak];

  // Bins above the middle are negative frequencies: of 256, bin 250 becomes -6. Without this, a
  // tone wavering around zero would jump between 1 and 255 and upset the median and the spread.
  int32_t signedBin = peak > kBins / 2 ? peak - kBins : peak;
  int32_t median = 0, spread = 0;
  // Runs even when the median is not used, because the spread comes from it.
  binSmoother_->process(&signedBin, &median, &spread, 1);
  spreadOut = spread;
  int bin = useMedian_ ? median : signedBin;
  if (bin < 0) bin += kBins;

  // The median lags by one or two spectra; interpolate in the spectrum it refers to.
  const float* re = currentRe_;
  const float* im = currentIm_;
  if (useMedian_) {
    const bool three = binSmoother_->length() == 3;
    re = three ? previousRe_ : olderRe_;
    im = three ? previousIm_ : olderIm_;
  }
  // The mask wraps the neighbours around the ends, so bin 0 has the last bin below it; this relies
  // on kBins being a power of two.
  const int lower = (bin + kBins - 1) & (kBins - 1);
  const int upper = (bin + 1) & (kBins - 1);
  double d = 0.0;
  interpolator_.estimateC(re[bin], im[bin], re[lower], im[lower], re[upper], im[upper], d);
  d = std::clamp(d, -0.5, 0.5);
  // Goes back to a signed value: with 256 bins, bin 250 and d = 0.2 give 0.2 - 6 = -5.8.
  speedOut = bin <= kBins / 2 ? bin + d : d - (kBins - bin);
  peakBin = bin;

  // Has to come last, since re and im may point into the history it overwrites.
  if (useMedian_) advanceHistory();
}

// The previous spectrum must move to older before the current one replaces it.
void CarrierPeakEstimator::advanceHistory() {
  std::copy(std::begin(previousRe_), std::end(previousRe_), olderRe_);
  std::copy(std::begin(previousIm_), std::end(previousIm_), olderIm_);
  std::copy(std::begin(currentRe_), std::end(currentRe_), previousRe_);
  std::copy(std::begin(currentIm_), std::end(currentIm_), previousIm_);
}

void CarrierPeakEstimator::reset() {
  for (float* a : {currentRe_, currentIm_, previousRe_, previousIm_, olderRe_, olderIm_}) std::fill(a, a + kBins, 0.0f);
  spectrum_.reset();
  if (useMedian_) binSmoother_->reset();
  warmup_ = 0;
}

// Kinds other than 3 and 5 are ignored. The chosen smoother is reset, so it does not start from
// bins it saw when last in use.
void CarrierPeakEstimator::setBinSmoother(int kind) {
  if (kind != 3 && kind != 5) return;
  binSmoother_ = kind == 3 ? static_cast<Smoother<int32_t>*>(&median3_) : &median5_;
  binSmoother_->reset();
}

void CarrierPeakEstimator::getHistory(bool older, float* re, float* im) const {
  std::copy(older ? olderRe_ : previousRe_, (older ? olderRe_ : previousRe_) + kBins, re);
  std::copy(older ? olderIm_ : previousIm_, (older ? olderIm_ : previousIm_) + kBins, im);
}

void CarrierPeakEstimator::setHistory(bool older, const float* re, const float* im) {
  std::copy(re, re + kBins, older ? olderRe_ : previousRe_);
  std::copy(im, im + kBins, older ? olderIm_ : previousIm_);
}

}  // namespace deckcore::timecode
