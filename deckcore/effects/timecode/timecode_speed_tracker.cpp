/*
 * Measures carrier speed and signal quality by passing stereo blocks through decimation, high-pass
 * filters and a sliding spectrum whose peak gives the speed. The filters, the estimator and the
 * smoother carry their state from call to call, so blocks of different lengths form one stream.
 * reset, configure and the load methods change that state under a Pause. The filter coefficient
 * depends on the stage count, so setHighpassCutoff belongs after configure.
 */
#include "effects/timecode/timecode_speed_tracker.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <stdexcept>

namespace deckcore::timecode {

// The destructor switches processing on whatever the state was before, so two must not be nested:
// the inner one would end the pause early. loadState therefore calls restoreDecimator, not
// loadDecimatorState.
class TimecodeSpeedTracker::Pause {
 public:
  explicit Pause(std::atomic<bool>& enabled) : enabled_(enabled) { enabled_.store(false, std::memory_order_release); }
  ~Pause() { enabled_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool>& enabled_;
};

TimecodeSpeedTracker::TimecodeSpeedTracker(double referenceRate, int hop, int maxStages, bool warmup,
                                           double speedFactor)
    : decimator_(maxStages),
      hop_(hop),
      stages_(maxStages),
      speedFactor_(speedFactor),
      referenceRate_(referenceRate),
      maxStages_(maxStages) {
  // The decimator state arrays of State hold up to 12 stages.
  if (maxStages < 0 || maxStages > 12 || hop <= 0) throw std::invalid_argument("timecode speed tracker layout");
  // Also turns processing on: enabled_ starts false, and the Pause inside reset sets it on
  // leaving.
  reset();
  if (!warmup) estimator_.setWarmup(7);
}

void TimecodeSpeedTracker::process(float* left, float* right, int n, double* speeds, double* qualities,
                                   double* spreads, int& entries, double sampleRate) {
  entries = 0;
  const double ratio = sampleRate / referenceRate_;
  if (!enabled_.load(std::memory_order_acquire)) return;
  int m = 0;
  decimator_.process(left, right, left, right, n, m);
  highpassL_.process(left, left, m);
  highpassR_.process(right, right, m);

  int pos = 0;
  while (pos < m) {
    // Goes in as the samples left and comes back as the samples taken, which then move pos on.
    // Samples that complete no spectrum yield no entry.
    int remaining = m - pos;
    int ready = CarrierPeakEstimator::kBins;
    double speed = 0.0, power = 0.0, peakPower = 0.0, spread = 0.0;
    estimator_.estimate(left + pos, right + pos, remaining, ready, hop_, speed, power, peakPower, true, lastPeakBin_,
                        spread);
    pos += remaining;
    if (ready < CarrierPeakEstimator::kBins) continue;
    const int e = entries;
    speeds[e] = speed;
    qualities[e] = power;
    spreads[e] = spread;
    qualitySmoother_->process(qualities + e, qualities + e, nullptr, 1);
    // The floor of -160 dB keeps the logarithm finite on silence.
    qualities[e] = std::max(qualities[e], 1e-16);
    double x = 10.0 * std::log10(qualities[e]) - thresholdDb_;
    // Makes the curve steeper above the threshold than below. At slope 2, a power 1 dB over it
    // gives a quality of about 0.98, 1 dB under about 0.15, and exactly on it 0.5.
    if (x > 0) x *= 10.0;
    qualities[e] = std::min(arctan_.arctan(x * slope_) * invPi_ + 0.5, 1.0);
    // At slope 2 this is reached about 32 dB under the threshold.
    if (qualities[e] < 0.005) speeds[e] = 0.0;
    // The same tone sits lower in a spectrum taken at 48000 Hz than at 44100 Hz; the ratio of
    // about 1.088 makes up for it.
    speeds[e] = ratio * speedFactor_ * speeds[e];
    ++entries;
  }
}

void TimecodeSpeedTracker::setFilterMix(double mix) {
  highpassL_.setMix(mix);
  highpassR_.setMix(mix);
}

void TimecodeSpeedTracker::setHighpassCutoff(double hz) {
  highpassL_.setCutoff(hz, referenceRate_ / (1 << stages_));
  // Copying the coefficient keeps both channels filtered alike.
  highpassR_.setCoefficient(highpassL_.getCoefficient());
}

void TimecodeSpeedTracker::reset() {
  Pause pause(enabled_);
  lastPeakBin_ = 0;
  estimator_.reset();
  qualitySmoother_->reset();
  decimator_.reset();
  highpassL_.setState(0.0f);
  highpassR_.setState(0.0f);
}

void TimecodeSpeedTracker::configure(int stages, int hop, int smootherKind, bool useMedian) {
  // A refused stage count leaves the hop and the smoothers untouched too.
  if (stages < 0 || stages > maxStages_) return;
  Pause pause(enabled_);
  stages_ = stages;
  decimator_.setStages(stages);
  hop_ = hop;
  estimator_.setBinSmoother(smootherKind);
  estimator_.setUseMedian(useMedian);
  if (smootherKind == 3 || smootherKind == 5) {
    qualitySmoother_ = smootherKind == 3 ? static_cast<Smoother<double>*>(&quality3_) : &quality5_;
    qualitySmoother_->reset();
  }
}

// The save and restore loops step by 5, so the two coefficient counts must add up to 4. Twelve
// stages then take 61 doubles, which fit the 64 in State.
int TimecodeSpeedTracker::decimatorStateSize() const {
  return (HalfbandDecimator::coefficientCountA() + HalfbandDecimator::coefficientCountB() + 1) * maxStages_ + 1;
}

void TimecodeSpeedTracker::saveDecimatorState(double* a, double* b) const {
  double* channels[2] = {a, b};
  int k = 0;
  for (int stage = 0; stage < maxStages_; ++stage) {
    double sa[2][2], sb[2][2];
    decimator_.getStateA(stage, sa[0], sa[1]);
    decimator_.getStateB(stage, sb[0], sb[1]);
    const double held[2] = {decimator_.getHeldA(stage), decimator_.getHeldB(stage)};
    for (int ch = 0; ch < 2; ++ch) {
      double* out = channels[ch] + k;
      out[0] = sa[ch][0], out[1] = sa[ch][1], out[2] = sb[ch][0], out[3] = sb[ch][1], out[4] = held[ch];
    }
    k += 5;
  }
  // The last entry: the stage count in the first array, the phase counter in the second.
  a[k] = decimator_.getStages();
  b[k] = decimator_.getPhase();
}

void TimecodeSpeedTracker::loadDecimatorState(const double* a, const double* b) {
  Pause pause(enabled_);
  restoreDecimator(a, b);
}

void TimecodeSpeedTracker::restoreDecimator(const double* a, const double* b) {
  int k = 0;
  for (int stage = 0; stage < maxStages_; ++stage) {
    decimator_.setStateA(stage, a + k, b + k);
    decimator_.setStateB(stage, a + k + 2, b + k + 2);
    decimator_.setHeld(stage, a[k + 4], b[k + 4]);
    k += 5;
  }
  // stages_ has to follow the decimator, because maxEntries and the cutoff are worked out from it.
  if (decimator_.setStages(static_cast<int>(a[k]))) stages_ = decimator_.getStages();
  decimator_.setPhase(static_cast<int>(b[k]));
}

// Hop, threshold, slope, speed factor and filter coefficients are not saved, so the tracker that
// loads the state must be configured alike, with the same smoother kind.
void TimecodeSpeedTracker::saveState(State& state) const {
  const SlidingSpectrum& spectrum = estimator_.slidingSpectrum();
  spectrum.readRing(state.ringA, state.ringB);
  state.count = spectrum.getCount();
  state.warmup = estimator_.warmup();
  estimator_.getHistory(false, state.previousRe, state.previousIm);
  estimator_.getHistory(true, state.olderRe, state.olderIm);
  // Cleared first, so that slots a smaller median does not fill hold zero.
  std::fill(std::begin(state.binSmoother), std::end(state.binSmoother), 0);
  std::fill(std::begin(state.qualitySmoother), std::end(state.qualitySmoother), 0.0);
  estimator_.getBinSmootherState(state.binSmoother);
  qualitySmoother_->getState(state.qualitySmoother);
  state.highpassL = highpassL_.getState();
  state.highpassR = highpassR_.getState();
  saveDecimatorState(state.decimatorL, state.decimatorR);
}

void TimecodeSpeedTracker::loadState(const State& state) {
  Pause pause(enabled_);
  SlidingSpectrum& spectrum = estimator_.slidingSpectrum();
  spectrum.loadRing(state.ringA, state.ringB);
  spectrum.setCount(state.count);
  estimator_.setHistory(false, state.previousRe, state.previousIm);
  estimator_.setHistory(true, state.olderRe, state.olderIm);
  estimator_.setBinSmootherState(state.binSmoother);
  qualitySmoother_->setState(state.qualitySmoother);
  highpassL_.setState(state.highpassL);
  highpassR_.setState(state.highpassR);
  estimator_.setWarmup(state.warmup);
  restoreDecimator(state.decimatorL, state.decimatorR);
}

}  // namespace deckcore::timecode
