/*
 * Runs a second-order recursive section per channel whose settings slide towards targets. Setters
 * clamp a value, store it as a target and bump a change count. prepare compares that count with
 * the last settled one and calls update, which moves the current values a step, picks the
 * effective response from the sign of the mix and recomputes the coefficients. settledStep does
 * the arithmetic for single samples and block loops alike; once nothing glides, the block calls
 * fetch the constants once and loop over the rest.
 */
#include "effects/filter.h"

#include <cmath>

#include "effects/dsp_float.h"

namespace deckcore {
namespace {

// Moves value toward target by step, landing on it when closer than a step.
inline void glide(float& value, float target, float step) {
  // Landing exactly matters: update compares with == to decide that the filter has settled, and
  // without the snap a value would keep hopping around its target. With step 0.02, 0.99 goes to
  // 1.0 and not to 1.01.
  if (value == target) return;
  if (std::fabs(target - value) < step)
    value = target;
  else
    value = value < target ? value + step : value - step;
}

}  // namespace

filter::filter(double sampleRate) {
  rate_ = static_cast<float>(sampleRate);
  // Step of mix, wet and Q per update, scaled so a glide lasts equally long at other rates: 0.02
  // at 44100 Hz and 0.01 at 88200 Hz take a mix from 0 to 1 in about 50 and 100 samples.
  mixStep_ = static_cast<float>(44100.0 / sampleRate * 0.02);
}

void filter::setCutoff(double hz) {
  double c = hz > 5.0 ? hz : 5.0;  // NaN lands on 5 as well
  const double top = rate_.load() * 0.5 - 100.0;
  if (c > top) c = top;
  const float v = static_cast<float>(c);
  if (v == cutoffTarget_.load()) return;
  cutoffTarget_ = v;
  changed();
}

void filter::setSampleRate(double rate) {
  if (!(rate > 0.0)) return;
  const float r = static_cast<float>(rate);
  if (r == rate_.load()) return;
  rate_ = r;
  mixStep_ = static_cast<float>(44100.0 / rate * 0.02);
  changed();
}

// Beyond S = 1 the shelf term can take the root of a negative number, and the NaN would stay
// in the histories for good; S <= 0 divides by zero.
void filter::setGain(double slope) {
  double s = slope;
  if (!(s > 1e-4)) s = 1e-4;
  if (s > 1.0) s = 1.0;
  const float v = static_cast<float>(s);
  if (v == slopeTarget_.load()) return;
  slopeTarget_ = v;
  changed();
}

void filter::setQ(double q) {
  float v = static_cast<float>(q);
  if (!(v >= 0.2f)) v = 0.2f;
  if (v > 20.0f) v = 20.0f;
  if (v == qTarget_.load()) return;
  qTarget_ = v;
  changed();
}

void filter::setType(int type) {
  if (type == typeTarget_.load()) return;
  typeTarget_ = type;
  changed();
}

void filter::setMix(double mix) {
  // A NaN target would never compare equal to itself, so update could not settle; 0 leaves the
  // signal dry.
  const float v = std::isfinite(mix) ? static_cast<float>(mix) : 0.0f;
  if (v == mixTarget_.load()) return;
  mixTarget_ = v;
  changed();
}

void filter::setParameter(int n, double value) {
  switch (n) {
    case 0: setCutoff(value); break;
    case 1: setSampleRate(value); break;
    case 2: setGain(value); break;
    case 3: setQ(value); break;
    case 4: setType(truncToInt(value)); break;
    case 5: setMix(value); break;
    default: break;
  }
}

double filter::getParameter(int n) const {
  switch (n) {
    case 0: return cutoffTarget_;
    case 3: return qTarget_;
    case 5: return mixTarget_;
    case 6: return mixNow_;
    default: return 0.0;
  }
}

bool filter::prepare() {
  // The count is read before update reads the targets, and this same value is stored as settled. A
  // setter that strikes in between leaves the count ahead, so the next sample updates again.
  const unsigned generation = changes_.load(std::memory_order_acquire);
  if (generation != settled_) {
    update(generation);
    return true;
  }
  return mix_ != 0.0f;
}

void filter::update(unsigned generation) {
  const float cutoffTarget = cutoffTarget_, qTarget = qTarget_, mixTarget = mixTarget_;
  const float slopeTarget = slopeTarget_, rate = rate_;
  const int typeTarget = typeTarget_;
  // Settling takes a pass of its own that finds the values already on target, so the last glide
  // step still gets its coefficients.
  if (cutoff_ == cutoffTarget && mix_ == mixTarget && q_ == qTarget && type_ == typeTarget &&
      slope_ == slopeTarget && wet_ == wetTarget_ && coefficientRate_ == rate) {
    settled_ = generation;
    return;
  }
  const float step = mixStep_;

  // mix_ and wet_ must both fall to 0 before type and cutoff jump together, or the change of
  // response would be heard. From a mix of -1 at 44100 Hz this takes about 50 samples.
  if (typeTarget != type_) {
    wetTarget_ = 0.0f;
    if (mix_ > step) {
      mix_ -= step;
    } else if (mix_ < -step) {
      mix_ += step;
    } else if (wet_ == 0.0f) {
      mix_ = 0.0f;
      type_ = typeTarget;
      cutoff_ = cutoffTarget;
    }
  } else {
    // Cutoff steps do not scale with the rate. Below 600 Hz they are smaller, since the same step
    // in hertz is a larger musical interval there.
    glide(cutoff_, cutoffTarget, cutoff_ < 600.0f ? 0.4f : 7.0f);
    glide(mix_, mixTarget, step);
    wetTarget_ = mix_ == 0.0f ? 0.0f : 1.0f;
  }
  blend_ = std::fabs(mix_);
  glide(wet_, wetTarget_, step);
  glide(q_, qTarget, step);

  // While the mix is exactly 0 its target tells which side it is heading for, so the right
  // response is ready for the first audible step. With both at 0 the last response stays, and wet_
  // can fade out on it.
  const float sign = mix_ != 0.0f ? mix_ : mixTarget;
  if (sign > 0.0f) {
    processingType_ = type_ == 4 ? 1 : type_ == 5 ? 0 : type_;
  } else if (sign < 0.0f) {
    processingType_ = type_ == 0 ? 1 : type_ == 1 ? 0 : type_ == 3 ? 2 : type_;
  } else if (processingType_ == -1) {
    processingType_ = type_;
  }
  slope_ = slopeTarget;
  coefficientRate_ = rate;
  computeCoefficients();
  mixNow_ = mix_;
}

// Reads only other's atomics, not its gliding values, which belong to other's processing thread.
// This filter's own current values are written, so it must not be processing meanwhile; its
// histories stay as they are.
void filter::copySettled(const filter& other) {
  rate_ = other.rate_.load();
  mixStep_ = other.mixStep_.load();
  cutoffTarget_ = other.cutoffTarget_.load();
  slopeTarget_ = other.slopeTarget_.load();
  qTarget_ = other.qTarget_.load();
  typeTarget_ = other.typeTarget_.load();
  mixTarget_ = other.mixTarget_.load();
  cutoff_ = cutoffTarget_;
  slope_ = slopeTarget_;
  q_ = qTarget_;
  mix_ = mixTarget_;
  type_ = typeTarget_;
  wet_ = wetTarget_ = mix_ == 0.0f ? 0.0f : 1.0f;
  processingType_ = -1;
  settled_ = changes_.load(std::memory_order_acquire) - 1;  // the next sample settles the rest
  update(settled_ + 1);
}

void filter::computeCoefficients() {
  const int t = processingType_;
  if (t < 0 || t > 6) return;
  const float rate = coefficientRate_;
  // Negative mixes are built from a boost too: a low shelf at -6 dB runs as a high shelf with A =
  // 10^(6/40) = 1.41, and outputGain_ = 2^(-6/6) = 0.5 brings it down, which leaves the highs near
  // unity and the lows halved.
  if (t == 0 || t == 1 || t == 3) amplitude_ = std::pow(10.0f, std::fabs(mix_) / 40.0f);
  const float A = amplitude_;
  const float w0 = cutoff_ * 6.2831854820251465f / rate;
  const float sn = std::sin(w0), cs = std::cos(w0);
  float alpha = 0.0f, K = 0.0f;
  if (t >= 2) alpha = sn * std::sinh(0.3465735912322998f * q_ * w0 / sn);
  // With a slope of at most 1 the radicand is at least (A*A + 1) - (A - 1)^2 = 2A, so the root is
  // real.
  if (t <= 1) K = std::sqrt((A * A + 1.0f) / slope_ - (A - 1.0f) * (A - 1.0f));

  float b0, b1, b2, a0, a1, a2;
  switch (t) {
    case 0:
      b0 = A * ((A + 1) - (A - 1) * cs + K * sn);
      b1 = 2 * A * ((A - 1) - (A + 1) * cs);
      b2 = A * ((A + 1) - (A - 1) * cs - K * sn);
      a0 = (A + 1) + (A - 1) * cs + K * sn;
      a1 = -2 * ((A - 1) + (A + 1) * cs);
      a2 = (A + 1) + (A - 1) * cs - K * sn;
      break;
    case 1:
      b0 = A * ((A + 1) + (A - 1) * cs + K * sn);
      b1 = -2 * A * ((A - 1) + (A + 1) * cs);
      b2 = A * ((A + 1) + (A - 1) * cs - K * sn);
      a0 = (A + 1) - (A - 1) * cs + K * sn;
      a1 = 2 * ((A - 1) - (A + 1) * cs);
      a2 = (A + 1) - (A - 1) * cs - K * sn;
      break;
    case 2:
      b0 = 1, b1 = -2 * cs, b2 = 1, a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      break;
    case 3:
      b0 = 1 + alpha * A, b1 = -2 * cs, b2 = 1 - alpha * A;
      a0 = 1 + alpha / A, a1 = -2 * cs, a2 = 1 - alpha / A;
      break;
    case 4:
      b0 = (1 - cs) / 2, b1 = 1 - cs, b2 = (1 - cs) / 2, a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      break;
    case 5:
      b0 = (1 + cs) / 2, b1 = -(1 + cs), b2 = (1 + cs) / 2, a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      break;
    default:
      b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      break;
  }
  // a1 and a2 are stored negated, so settledStep can add all five products.
  const Coefficients k{b0 / a0, b1 / a0, b2 / a0, -a1 / a0, -a2 / a0};
  // A degenerate setting keeps the last usable response rather than poisoning the histories.
  if (std::isfinite(k.b0) && std::isfinite(k.b1) && std::isfinite(k.b2) && std::isfinite(k.a1) &&
      std::isfinite(k.a2))
    k_ = k;
  if (mix_ < 0.0f) outputGain_ = 1.0f / std::pow(2.0f, -mix_ / 6.0f);
}

// A filter's constants for a block: the coefficients and the output form held in registers.
struct filter::Settled {
  double b0, b1, b2, a1, a2;
  int form;  // 0 blend, 1 scaled, 2 wet only, 3 dry/wet
  float blend, gain, wet;
};

namespace {

// One sample of one channel with the given constants (a gliding filter takes them afresh for
// each sample, a settled one once a block).
template <class Settled, class History>
inline __attribute__((always_inline)) float settledStep(const Settled& k, float x, History& h) {
  const double acc = k.b1 * h.x1 + k.b0 * x + k.b2 * h.x2 + k.a1 * h.y1 + k.a2 * h.y2;
  const float y = flushDenormal(static_cast<float>(acc));
  if (!std::isfinite(y)) {
    // An infinite or NaN input would stay in the feedback for good: start clean instead.
    h = History{};
    return 0.0f;
  }
  h.x2 = h.x1;
  h.x1 = x;
  h.y2 = h.y1;
  h.y1 = y;
  switch (k.form) {
    case 0: return (1.0f - k.blend) * x + k.blend * y;
    case 1: return k.gain * y;
    case 2: return y;
    default: return (1.0f - k.wet) * x + k.wet * y;
  }
}

}  // namespace

filter::Settled filter::settledConstants() const {
  const int t = processingType_;
  const float wet = wet_;
  // Notch, low-pass and high-pass blend by |mix_|. The others are scaled for a negative mix; for a
  // positive one wet_ fades them in, and the dry part drops out once it reaches 1. A mix that has
  // come back to 0 takes form 3 as well, fading to dry.
  const int form = (t == 2 || t == 4 || t == 5) ? 0 : mix_ < 0.0f ? 1 : wet >= 1.0f ? 2 : 3;
  return {k_.b0, k_.b1, k_.b2, k_.a1, k_.a2, form, blend_, outputGain_, wet};
}

float filter::filterSample(float x, History& h) const { return settledStep(settledConstants(), x, h); }

void filter::runSettled(float* samples, int count, History& history) const {
  const Settled k = settledConstants();
  // The loop works on a local copy, which cannot alias samples; it has to be written back so the
  // next block continues from it.
  History h = history;
  for (int i = 0; i < count; ++i) samples[i] = settledStep(k, samples[i], h);
  history = h;
}

// Both channels in one loop: their recurrences are independent, so each one's latency hides
// the other's.
void filter::runSettledPair(float* left, float* right, int count, History& leftHistory,
                            History& rightHistory) const {
  const Settled k = settledConstants();
  History l = leftHistory, r = rightHistory;
  for (int i = 0; i < count; ++i) {
    left[i] = settledStep(k, left[i], l);
    right[i] = settledStep(k, right[i], r);
  }
  leftHistory = l;
  rightHistory = r;
}

void filter::processStereoBlock(float* left, float* right, int count) {
  int i = 0;
  for (; i < count && !settled(); ++i) processStereo(left[i], right[i]);
  if (i == count || mix_ == 0.0f) return;
  runSettledPair(left + i, right + i, count - i, channels_[0], channels_[1]);
}

void filter::processChannelPairBlock(float* left, float* right, int count) {
  int i = 0;
  for (; i < count && !settled(); ++i) {
    // prepare runs in both calls, so a glide moves two steps per frame here but one in
    // processStereoBlock. The two forms are not interchangeable while something glides.
    processChannel(left[i], 0);
    processChannel(right[i], 1);
  }
  if (i == count || mix_ == 0.0f) return;
  runSettledPair(left + i, right + i, count - i, channels_[0], channels_[1]);
}

void filter::processChannelBlock(float* samples, int count, int channel) {
  if (channel < 0 || channel > 2) return;
  int i = 0;
  for (; i < count && !settled(); ++i) processChannel(samples[i], channel);
  if (i == count || mix_ == 0.0f) return;
  runSettled(samples + i, count - i, channels_[channel]);
}

void filter::processStereo(float& left, float& right) {
  if (!prepare()) return;
  left = filterSample(left, channels_[0]);
  right = filterSample(right, channels_[1]);
}

void filter::processChannel(float& sample, int channel) {
  if (channel < 0 || channel > 2) return;
  if (!prepare()) return;
  sample = filterSample(sample, channels_[channel]);
}

}  // namespace deckcore
