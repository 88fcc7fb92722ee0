/*
 * Moves a gain towards a target sample by sample and multiplies left and right audio by it, in
 * place or added to a destination. The per-sample methods call step() first, which takes in a
 * newly set balance, moves the gain and refreshes the two channel gains used for the product. The
 * block methods do the same while the gain is still moving, then finish the block with fixed
 * gains. processBlock and addMonoPairs hand that remainder to plain or AVX2 loops, which must give
 * the same bits.
 */
#include "audio/player/volume_ramp.h"
#include "utils/vector_forms.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TNV_RAMP_AVX2 1
#endif

namespace deckcore {

namespace {

// The arrived ramp's block loops. A float sample times a float gain is exact in double, so the
// baseline's product rounded once to float is the float product: the AVX2 form multiplies eight
// floats at a time with the same bits (and no FMA, so the sum stays a separate rounding).
void scaleBaseline(float* samples, int count, double gain) {
  for (int i = 0; i < count; ++i) samples[i] = static_cast<float>(samples[i] * gain);
}

// The product is rounded to float before the sum, as processMono returns it, so a block adds the
// same values as per-sample calls.
void addScaledBaseline(const float* samples, float* dest, int count, double gain) {
  for (int i = 0; i < count; ++i) dest[i] += static_cast<float>(static_cast<double>(samples[i]) * gain);
}

#ifdef TNV_RAMP_AVX2
__attribute__((target("avx2"))) void scaleAvx2(float* samples, int count, double gain) {
  const float g = static_cast<float>(gain);
  const __m256 g8 = _mm256_set1_ps(g);
  int i = 0;
  // Unaligned access, because a block starts at whichever sample the ramp ended on. A count of 37
  // makes four passes here and leaves 5 samples to the loop below.
  for (; i + 8 <= count; i += 8) _mm256_storeu_ps(samples + i, _mm256_mul_ps(_mm256_loadu_ps(samples + i), g8));
  for (; i < count; ++i) samples[i] = static_cast<float>(samples[i] * gain);
}

__attribute__((target("avx2"))) void addScaledAvx2(const float* samples, float* dest, int count, double gain) {
  const __m256 g8 = _mm256_set1_ps(static_cast<float>(gain));
  int i = 0;
  for (; i + 8 <= count; i += 8)
    _mm256_storeu_ps(dest + i,
                     _mm256_add_ps(_mm256_loadu_ps(dest + i), _mm256_mul_ps(_mm256_loadu_ps(samples + i), g8)));
  for (; i < count; ++i) dest[i] += static_cast<float>(static_cast<double>(samples[i]) * gain);
}

// Read once at static initialisation; until then it is false, which picks the plain loops.
const bool useAvx2 = vectorFormsRun();
#endif

// gain is a float's value (a channel gain), which the float forms rely on.
void scaleBlock(float* samples, int count, double gain) {
#ifdef TNV_RAMP_AVX2
  if (useAvx2) return scaleAvx2(samples, count, gain);
#endif
  scaleBaseline(samples, count, gain);
}

void addScaledBlock(const float* samples, float* dest, int count, double gain) {
#ifdef TNV_RAMP_AVX2
  if (useAvx2) return addScaledAvx2(samples, dest, count, gain);
#endif
  addScaledBaseline(samples, dest, count, gain);
}

}  // namespace

VolumeRamp::VolumeRamp(double rate) {
  // A rate of 0 would make both steps 0, and the gain could then never leave its start value.
  if (rate < 1.0) rate = 44100.0;
  sampleRate_ = rate;
  fastStep_ = 0.002 * rate / 44100.0;
  slowStep_ = 0.0004 * rate / 44100.0;
}

VolumeRamp::~VolumeRamp() = default;

void VolumeRamp::setSampleRate(double rate) {
  const double old = sampleRate_;
  if (old > 0.0) {
    fastStep_ = fastStep_ * (rate / old);
    slowStep_ = slowStep_ * (rate / old);
  }
  sampleRate_ = rate;
}

// Each side keeps the full gain up to the centre and fades only beyond it: gain 0.8 at balance
// 0.25 gives left 0.8 and right 0.8 * 0.5 = 0.4.
void VolumeRamp::updateChannelGains() {
  const double g = gain_, b = balance_;
  leftGain_ = static_cast<float>(g * std::min(1.0, (1.0 - b) * 2.0));
  rightGain_ = static_cast<float>(g * std::min(1.0, b * 2.0));
}

void VolumeRamp::setBalance(double balance) {
  balance_ = balance;
  updateChannelGains();
  // Raised after balance_ is stored, so a thread that takes the flag also sees the new balance.
  balanceChanged_.store(true, std::memory_order_release);
}

void VolumeRamp::takeBalanceChange() {
  // The plain load spares the costlier exchange on samples with no change. The flag is cleared
  // before the gains are computed, so a balance set meanwhile raises it again for the next pass.
  if (balanceChanged_.load(std::memory_order_relaxed) && balanceChanged_.exchange(false, std::memory_order_acquire))
    updateChannelGains();
}

void VolumeRamp::step() {
  takeBalanceChange();
  const double g = gain_, t = target_;
  if (g == t) return;
  const double d = std::fabs(g - t), fast = fastStep_, slow = slowStep_;
  double next;
  // At 44100 the fast step of 0.002 runs while at least 0.004 remains, so it cannot pass the
  // target. Then come slow steps of 0.0004, and a remainder below one slow step is closed by
  // taking the target itself, which makes the exact gain == target tests work.
  if (d >= 2.0 * fast)
    next = g < t ? g + fast : g - fast;
  else if (d >= slow)
    next = g < t ? g + slow : g - slow;
  else
    next = t;
  // Stored first, since updateChannelGains reads gain_.
  gain_ = next;
  updateChannelGains();
}

// Mono uses the left gain, so a balance above 0.5 lowers it too.
float VolumeRamp::processMono(float sample) {
  step();
  return static_cast<float>(static_cast<double>(sample) * leftGain_.load());
}

void VolumeRamp::processStereo(float& left, float& right) {
  step();
  left = static_cast<float>(static_cast<double>(left) * leftGain_.load());
  right = static_cast<float>(static_cast<double>(right) * rightGain_.load());
}

void VolumeRamp::processCrossfade(float& left, float& right) {
  step();
  const double b = balance_;
  // Near an end the far side is cut to zero; at balance 0.05 its channel gain would still let a
  // tenth of the gain through.
  if (b < 0.1) {
    left = static_cast<float>(static_cast<double>(left) * leftGain_.load());
    right = 0.0f;
  } else if (b > 0.9) {
    left = 0.0f;
    right = static_cast<float>(static_cast<double>(right) * rightGain_.load());
  } else {
    left = static_cast<float>(static_cast<double>(left) * leftGain_.load());
    right = static_cast<float>(static_cast<double>(right) * rightGain_.load());
  }
}

// Once the ramp has arrived every sample is scaled, including a count that is not a multiple
// of four.
void VolumeRamp::processBlock(float* left, int count, float* right) {
  // An arrived ramp takes no step below, so a changed balance has to be picked up here.
  takeBalanceChange();
  int i = 0;
  for (; i < count && gain_.load() != target_.load(); ++i) processStereo(left[i], right[i]);
  scaleBlock(left + i, count - i, leftGain_.load());
  scaleBlock(right + i, count - i, rightGain_.load());
}

void VolumeRamp::mixInto(const float* sourceLeft, const float* sourceRight, float* destLeft,
                         float* destRight, int count) {
  takeBalanceChange();
  int i = 0;
  for (; i < count && gain_.load() != target_.load(); ++i) {
    step();
    // Product and sum stay in double and are rounded once, unlike in the add...Pairs methods, so
    // the last bit can differ from theirs.
    destLeft[i] = static_cast<float>(destLeft[i] + sourceLeft[i] * static_cast<double>(leftGain_));
    destRight[i] =
        static_cast<float>(destRight[i] + sourceRight[i] * static_cast<double>(rightGain_));
  }
  const double l = leftGain_, r = rightGain_;
  if (l > 0.0)
    for (int k = i; k < count; ++k) destLeft[k] = static_cast<float>(destLeft[k] + sourceLeft[k] * l);
  if (r > 0.0)
    for (int k = i; k < count; ++k)
      destRight[k] = static_cast<float>(destRight[k] + sourceRight[k] * r);
}

// Once the ramp has arrived no step changes the gains: the rest of the block runs with them.
void VolumeRamp::addMonoPairs(const float* left, const float* right, float* destLeft, float* destRight,
                              int count) {
  takeBalanceChange();
  int i = 0;
  // Tested once a frame although a frame takes two steps: if the left sample completes the ramp,
  // the right one's step changes nothing.
  for (; i < count && gain_.load() != target_.load(); ++i) {
    destLeft[i] += processMono(left[i]);
    destRight[i] += processMono(right[i]);
  }
  const double g = leftGain_.load();
  addScaledBlock(left + i, destLeft + i, count - i, g);
  addScaledBlock(right + i, destRight + i, count - i, g);
}

void VolumeRamp::addStereoPairs(const float* left, const float* right, float* destLeft, float* destRight,
                                int count) {
  takeBalanceChange();
  int i = 0;
  for (; i < count && gain_.load() != target_.load(); ++i) {
    // Copies, because processStereo overwrites its arguments and the sources are const.
    float a = left[i], b = right[i];
    processStereo(a, b);
    destLeft[i] = static_cast<float>(static_cast<double>(destLeft[i]) + a);
    destRight[i] = static_cast<float>(static_cast<double>(destRight[i]) + b);
  }
  const double l = leftGain_.load(), r = rightGain_.load();
  for (; i < count; ++i) {
    const auto a = static_cast<float>(static_cast<double>(left[i]) * l);
    const auto b = static_cast<float>(static_cast<double>(right[i]) * r);
    destLeft[i] = static_cast<float>(static_cast<double>(destLeft[i]) + a);
    destRight[i] = static_cast<float>(static_cast<double>(destRight[i]) + b);
  }
}

}  // namespace deckcore
