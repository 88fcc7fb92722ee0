/*
 * Halves the rate of a channel pair once per active stage, averaging two allpass branches fed with
 * the later and the earlier sample of each input pair. The bits of phase_ tell each stage whether
 * to hold its input or to filter, so the stages form a binary counter. Phase and filter states
 * persist between calls, so blocks may have any length.
 */
#include "effects/timecode/halfband_decimator.h"

#include <cmath>

namespace deckcore::timecode {

namespace {

constexpr double kBranchA[2] = {0.216940906255, 0.918076321803};
constexpr double kBranchB[2] = {0.620488245554, 0.992832812075};

// Second-order allpass in lattice form; the tiny offset keeps the recursion clear of
// subnormal numbers when the input falls silent.
inline double allpass(const double c[2], double s[2], double x) {
  const double y = c[0] * x + s[0];
  double u = x - c[0] * y;
  // Order matters: this needs s[1] from the previous call, and the next line needs the s[0] just
  // computed.
  s[0] = c[1] * u + s[1];
  u = u - c[1] * s[0] + 1e-16;
  s[1] = u;
  return y;
}

inline float flushed(double v) {
  const float f = static_cast<float>(v);
  // Classified after the cast, because a value such as 1e-40 is normal as a double but subnormal
  // as a float.
  return std::fpclassify(f) == FP_SUBNORMAL ? 0.0f : f;
}

}  // namespace

HalfbandDecimator::HalfbandDecimator(int maxStages)
    : maxStages_(maxStages),
      stageCount_(maxStages),
      mask_((1 << maxStages) - 1),
      stages_(new Stage[maxStages > 0 ? maxStages : 1]) {}

void HalfbandDecimator::process(const float* inA, const float* inB, float* outA, float* outB, int n,
                                int& outCount) {
  outCount = 0;
  if (stageCount_ == 0) {
    for (int i = 0; i < n; ++i) {
      outA[i] = inA[i];
      outB[i] = inB[i];
    }
    outCount = n;
    return;
  }
  for (int i = 0; i < n; ++i) {
    double pair[2] = {inA[i], inB[i]};
    bool reachedOutput = true;
    for (int k = 0; k < stageCount_; ++k) {
      Stage& stage = stages_[k];
      // With two stages, phases 0 and 2 stop at stage 0, phase 1 passes it and is held at stage 1,
      // and phase 3 passes both: one output per four inputs.
      if (((phase_ >> k) & 1) == 0) {
        stage.held[0] = pair[0];
        stage.held[1] = pair[1];
        reachedOutput = false;
        break;
      }
      for (int ch = 0; ch < 2; ++ch) {
        const double yA = allpass(kBranchA, stage.a[ch], pair[ch]);
        const double yB = allpass(kBranchB, stage.b[ch], stage.held[ch]);
        pair[ch] = (yA + yB) * 0.5;
      }
    }
    if (reachedOutput) {
      outA[outCount] = flushed(pair[0]);
      outB[outCount] = flushed(pair[1]);
      ++outCount;
    }
    phase_ = (phase_ + 1) & mask_;
  }
}

void HalfbandDecimator::setStateA(int stage, const double ch0[2], const double ch1[2]) {
  Stage& s = stages_[stage];
  s.a[0][0] = ch0[0], s.a[0][1] = ch0[1], s.a[1][0] = ch1[0], s.a[1][1] = ch1[1];
}

void HalfbandDecimator::setStateB(int stage, const double ch0[2], const double ch1[2]) {
  Stage& s = stages_[stage];
  s.b[0][0] = ch0[0], s.b[0][1] = ch0[1], s.b[1][0] = ch1[0], s.b[1][1] = ch1[1];
}

void HalfbandDecimator::getStateA(int stage, double ch0[2], double ch1[2]) const {
  const Stage& s = stages_[stage];
  ch0[0] = s.a[0][0], ch0[1] = s.a[0][1], ch1[0] = s.a[1][0], ch1[1] = s.a[1][1];
}

void HalfbandDecimator::getStateB(int stage, double ch0[2], double ch1[2]) const {
  const Stage& s = stages_[stage];
  ch0[0] = s.b[0][0], ch0[1] = s.b[0][1], ch1[0] = s.b[1][0], ch1[1] = s.b[1][1];
}

void HalfbandDecimator::setHeld(int stage, double a, double b) {
  if (stage < 0 || stage >= maxStages_) return;
  stages_[stage].held[0] = a;
  stages_[stage].held[1] = b;
}

// Clears the inactive stages too and keeps the stage count; restarting the phase makes the next
// output wait for a full 2^stageCount_ inputs.
void HalfbandDecimator::reset() {
  for (int k = 0; k < maxStages_; ++k) stages_[k] = Stage{};
  phase_ = 0;
}

bool HalfbandDecimator::setStages(int n) {
  if (n < 0 || n > maxStages_) return false;
  stageCount_ = n;
  // phase_ is left alone: bits above a smaller mask are ignored by process and dropped at its next
  // increment.
  mask_ = (1 << n) - 1;
  return true;
}

}  // namespace deckcore::timecode
