#include "effects/agc_limiter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "effects/dsp_float.h"
#include "utils/vector_forms.h"

namespace deckcore {
namespace {

constexpr int kWindow = 512;  // frames a peak is held before the target follows it

// Magnitudes compare as their bits (a NaN's lie above every number's).
inline std::int32_t magnitudeBits(float v) {
  return static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v) & 0x7fffffffu);
}

inline __attribute__((always_inline)) void scaleBody(float* samples, int count, float gain) {
  for (int k = 0; k < count; ++k) samples[k] *= gain;
}

// The input gain and the peak search in one pass.
inline __attribute__((always_inline)) std::int32_t scaleLargestBitsBody(float* samples, int count, float gain) {
  std::int32_t largest = 0;
  for (int k = 0; k < count; ++k) {
    samples[k] *= gain;
    largest = std::max(largest, magnitudeBits(samples[k]));
  }
  return largest;
}

// The peak search alone (NaNs lie above every number).
inline __attribute__((always_inline)) std::int32_t largestBitsBody(const float* samples, int count) {
  std::int32_t largest = 0;
  for (int k = 0; k < count; ++k) largest = std::max(largest, magnitudeBits(samples[k]));
  return largest;
}

std::int32_t largestBitsBaseline(const float* samples, int count) { return largestBitsBody(samples, count); }
std::int32_t scaleLargestBitsBaseline(float* samples, int count, float gain) {
  return scaleLargestBitsBody(samples, count, gain);
}
void scaleBaseline(float* samples, int count, float gain) { scaleBody(samples, count, gain); }

#ifdef TNV_EFFECTS_AVX2
__attribute__((target("avx2,fma"))) void scaleAvx2(float* samples, int count, float gain) {
  scaleBody(samples, count, gain);
}
__attribute__((target("avx2,fma"))) std::int32_t scaleLargestBitsAvx2(float* samples, int count, float gain) {
  return scaleLargestBitsBody(samples, count, gain);
}
__attribute__((target("avx2,fma"))) std::int32_t largestBitsAvx2(const float* samples, int count) {
  return largestBitsBody(samples, count);
}
const bool useAvx2 = vectorFormsRun();
std::int32_t largestBits(const float* samples, int count) {
  return (useAvx2 ? largestBitsAvx2 : largestBitsBaseline)(samples, count);
}
std::int32_t scaleLargestBits(float* samples, int count, float gain) {
  return (useAvx2 ? scaleLargestBitsAvx2 : scaleLargestBitsBaseline)(samples, count, gain);
}
void scale(float* samples, int count, float gain) { (useAvx2 ? scaleAvx2 : scaleBaseline)(samples, count, gain); }
#else
constexpr auto largestBits = largestBitsBaseline;
constexpr auto scaleLargestBits = scaleLargestBitsBaseline;
constexpr auto scale = scaleBaseline;
#endif

}  // namespace

agc_limiter::agc_limiter(double sampleRate) { setSampleRate(sampleRate); }

void agc_limiter::setSampleRate(double rate) {
  if (!(rate > 0.0)) return;
  fallStep_ = static_cast<float>(1.0 / (rate * 1024.0 / 48000.0));
  riseStep_ = static_cast<float>(1.0 / (rate * 4410.0 / 48000.0));
}

void agc_limiter::recomputeChannelGains() {
  const float g = inputGain_, p = pan_;
  leftGain_ = (1 - p) * g;
  rightGain_ = (1 + p) * g;
}

void agc_limiter::setParameter(int n, double value) {
  const float v = static_cast<float>(value);
  switch (n) {
    case 0: inputGain_ = v, recomputeChannelGains(); break;
    case 1: pan_ = v, recomputeChannelGains(); break;
    case 2: leftGain_ = inputGain_ * v; break;
    case 3: rightGain_ = inputGain_ * v; break;
    case 4: compThreshold_ = v; break;
    case 5: ratio_ = v; break;
    case 6: attack_ = v; break;
    case 7: release_ = v; break;
    case 8: fastDrop_ = value > 0.5; break;
    case 9: limiterOn_ = value > 0.5; break;
    default: break;
  }
}

double agc_limiter::getParameter(int n) const {
  switch (n) {
    case 0: return inputGain_;
    case 8: return fastDrop_ ? 1.0 : 0.0;
    case 10: return std::min(left_.gain.load(), right_.gain.load());
    default: return 0.0;
  }
}

void agc_limiter::compress(float& left, float& right) {
  const float ratio = ratio_;
  if (ratio != 1.0f) left *= ratio, right *= ratio;
  compPeak_ *= 0.998f;
  if (++compCount_ > 128) {
    compPeak_ *= 0.92f;
    compCount_ = 0;
  }
  if (std::fabs(right) > compPeak_) compPeak_ = std::fabs(right), compCount_ = 0;
  if (std::fabs(left) > compPeak_) compPeak_ = std::fabs(left), compCount_ = 0;
  if (compPeak_ > compThreshold_) {
    compGain_ = std::max(compGain_ - 1.0f / attack_, 1.0f / ratio);
  } else if (compGain_ < 1.0f) {
    compGain_ = std::min(compGain_ + 1.0f / release_, 1.0f);
  }
  if (compGain_ != 1.0f) left *= compGain_, right *= compGain_;
}

// One channel's limiter over a block, its state in registers until the block ends. While the
// gain rests on its target and no sample rises above the threshold before the window closes,
// a stretch only raises the peak and scales by the resting gain: it runs as plain loops.
// Each sample first takes the input gain, in the same pass as the peak search where there is
// one (1 for samples that already took it: a product by 1 keeps the bits of any product).
std::int32_t agc_limiter::limitBlock(float* samples, int count, Channel& c, float inputGain,
                                     const KnownLargest* known) {
  const float threshold = threshold_, fall = fallStep_, rise = riseStep_;
  const bool fastDrop = fastDrop_;
  const std::int32_t thresholdBits = magnitudeBits(threshold);
  float peak = c.peak, previous = c.previous, gain = c.gain, target = c.target;
  int seen = c.count;
  int scaled = 0;  // samples before this one have taken the input gain
  const std::int32_t boundBits = magnitudeBits(32767.0f);
  std::int32_t outLargest = 0;  // -1 once an output is out of bounds
  for (int i = 0; i < count;) {
    // Frames before the one that closes the window.
    const int run = std::min(count - i, kWindow - 1 - seen);
    if (run > 0 && gain == target && peak <= threshold && fall >= 0.0f && rise >= 0.0f) {
      // A product by 1 keeps a number's bits: a unit gain needs no store, unless a NaN is among
      // the samples, and then the frames below scale them one by one.
      const bool unit = inputGain == 1.0f;
      // A stretch from the block's start to its end, or to the frame before, may be known.
      const bool whole = unit && known && i == 0 && run == count;
      const bool butLast = unit && known && i == 0 && run == count - 1;
      const std::int32_t largest = whole     ? known->all
                                   : butLast ? known->butLast
                                   : unit    ? largestBits(samples + i, run)
                                             : scaleLargestBits(samples + i, run, inputGain);
      if (!unit) scaled = i + run;
      if (largest <= thresholdBits) {
        peak = std::max(peak, std::bit_cast<float>(largest));
        previous = std::fabs(samples[i + run - 1]);
        std::int32_t out = largest;
        if (gain != 1.0f && gain > 0.0f) {
          scale(samples + i, run, gain);
          // A product by a positive gain rounds monotonically: the largest stays the largest.
          out = magnitudeBits(std::bit_cast<float>(largest) * gain);
        }
        if (outLargest >= 0) outLargest = out > boundBits ? -1 : std::max(outLargest, out);
        seen += run;
        i += run;
        continue;
      }
    }
    for (const int end = i + std::max(run, 1); i < end; ++i) {
      float s = samples[i];
      if (i >= scaled) s *= inputGain;
      const float a = std::fabs(s);
      if (a > peak) peak = a;
      ++seen;
      if (seen >= kWindow || peak > threshold) {
        float t = 1.0f;
        if (a > threshold) {
          const float n = previous < threshold ? (previous + threshold) * 0.5f : threshold;
          t = n / peak;
          if (gain > t && fastDrop) {
            if (threshold >= 32766.0f)
              gain = t;
            else if (32767.0f / peak < gain)
              gain = 32767.0f / peak;
          }
        } else if (peak > 1.0f) {
          t = threshold / peak;
        }
        if (t > 1.0f)
          t = 1.0f;
        else if (t < 1.0f)
          t = t * 0.97f;
        if (seen >= kWindow) {
          target = t;
          peak = 0;
          seen = 0;
        } else if (t < target) {
          target = t;
        }
      }
      if (gain - fall > target)
        gain -= fall;
      else if (gain + rise < target)
        gain += rise;
      else
        gain = target;
      if (gain != 1.0f && gain > 0.0f) s *= gain;
      samples[i] = s;
      previous = a;
      const std::int32_t out = magnitudeBits(s);
      if (outLargest >= 0) outLargest = out > boundBits ? -1 : std::max(outLargest, out);
    }
  }
  c.peak = peak;
  c.previous = previous;
  c.gain = gain;
  c.target = target;
  c.count = seen;
  return outLargest;
}

void agc_limiter::processStereo(float& left, float& right) { processBlock(&left, &right, 1); }

LimitedBlock agc_limiter::processBlock(float* left, float* right, int count) {
  return processBlock(left, right, count, nullptr);
}

LimitedBlock agc_limiter::processBlock(float* left, float* right, int count, const KnownLargest* largest) {
  const float leftGain = leftGain_, rightGain = rightGain_;
  LimitedBlock out;
  std::int32_t l = -1, r = -1;
  if (compThreshold_ < 32767.0f) {
    scale(left, count, leftGain);
    scale(right, count, rightGain);
    for (int i = 0; i < count; ++i) compress(left[i], right[i]);
    if (limiterOn_) {
      l = limitBlock(left, count, left_, 1.0f);
      r = limitBlock(right, count, right_, 1.0f);
    }
  } else if (limiterOn_) {
    l = limitBlock(left, count, left_, leftGain, largest);
    r = limitBlock(right, count, right_, rightGain, largest ? largest + 1 : nullptr);
  } else {
    scale(left, count, leftGain);
    scale(right, count, rightGain);
  }
  out.bounded = l >= 0 && r >= 0;
  out.largestBits[0] = l;
  out.largestBits[1] = r;
  return out;
}

}  // namespace deckcore
