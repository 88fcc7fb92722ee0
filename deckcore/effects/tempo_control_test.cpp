#include "effects/tempo_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "effects/effects_test_support.h"

namespace deckcore {
namespace {

TEST(TempoControl, DelaysByFiveSamplesAcrossItsWrap) {
  for (double rate : {44100.0, 48000.0}) {
    tempoControl t(rate);
    for (int i = 0; i < 3000; ++i) {
      float l = float(i + 1), r = -float(i + 1);
      t.processStereo(l, r);
      ASSERT_EQ(l, i < 5 ? 0.0f : float(i + 1 - 5)) << i;
      ASSERT_EQ(r, -l);
    }
  }
}

TEST(TempoControl, RatiosOutsideTheRangeKeepTheDelay) {
  for (double bad : {0.0, -1.0, 4.5, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    tempoControl t(44100);
    t.setTempo(bad);
    for (int i = 0; i < 1000; ++i) {
      float l = float(i + 1), r = l;
      t.processStereo(l, r);
      ASSERT_EQ(l, i < 5 ? 0.0f : float(i + 1 - 5)) << bad << " at " << i;
    }
  }
}

// A tone read at ratio r comes out at r times its frequency, and the splices, chosen where the
// waveform matches, leave no step larger than the shifted tone itself takes between samples.
TEST(TempoControl, ShiftsThePitchBySplicingWhereTheWaveMatches) {
  constexpr double rate = 44100, hz = 441, amplitude = 10000;
  const auto in = test::tone(2 * 44100, hz, amplitude, rate);
  for (double ratio : {1.25, 0.8, 1.5, 0.6, 1.02}) {
    for (int mode : {0, 1}) {
      tempoControl t(rate);
      t.setTempo(ratio);
      t.setInterpolation(mode);
      std::vector<float> left(in.size()), right(in.size());
      for (size_t i = 0; i < in.size(); ++i) {
        left[i] = in[i];
        right[i] = -in[i];
        t.processStereo(left[i], right[i]);
        ASSERT_FLOAT_EQ(right[i], -left[i]);
      }
      const size_t from = 22050;
      EXPECT_GT(test::levelAt(left, from, hz * ratio, rate), 0.9 * amplitude) << ratio << " mode " << mode;
      EXPECT_LT(test::levelAt(left, from, hz, rate), 0.05 * amplitude) << ratio << " mode " << mode;
      float step = 0;
      for (size_t i = from; i < left.size(); ++i) step = std::max(step, std::fabs(left[i] - left[i - 1]));
      EXPECT_LT(step, 1.2 * amplitude * 2 * std::numbers::pi * hz * ratio / rate) << ratio << " mode " << mode;
    }
  }
}

// Before the first splice the output at step m is the input at time m r - 5: linear reads give
// a ramp exactly, the polynomial a cubic.
TEST(TempoControl, InterpolatesBetweenStoredSamples) {
  auto cubic = [](double t) { return 50 * std::pow(t / 100, 3) - 300 * std::pow(t / 100, 2) + t; };
  auto ramp = [](double t) { return 3 * t - 100; };
  for (int mode : {0, 1}) {
    tempoControl t(44100);
    t.setTempo(0.5);
    t.setInterpolation(mode);
    for (int m = 0; m < 1200; ++m) {
      float l = float(mode ? cubic(m) : ramp(m)), r = 0;
      t.processStereo(l, r);
      const double when = m * 0.5 - 5;
      if (when >= 3) {
        ASSERT_NEAR(l, mode ? cubic(when) : ramp(when), 0.02) << "mode " << mode << " step " << m;
      }
    }
  }
}

}  // namespace
}  // namespace deckcore
