/*
 * Exercises the equaliser through its public setters and checks both the settings it derives for
 * its filters and the audio it produces. The isolator is rebuilt by hand from single filters, so
 * that dividing the two levels leaves the fade alone to be measured. Derived values are read back
 * through filterA and filterB, and flat bands must pass noise bit for bit. Exact comparisons start
 * some way into the signal, because the filters are smoothed and need time to settle.
 */
#include "effects/three_band_eq.h"

#include <gtest/gtest.h>

#include "effects/effects_test_support.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

constexpr double kRate = 44100;

std::vector<float> run(ThreeBandEQ& eq, std::vector<float> v) {
  for (float& x : v) {
    // x goes in by reference as the left channel and is overwritten; r is a copy that serves as
    // the right channel, and its output is dropped.
    float r = x;
    eq.processStereo(x, r);
  }
  return v;
}

TEST(ThreeBandEQ, IsolatorFadesTheWholeSignalWhenEveryBandIsCutDeep) {
  const auto in = tone(44100, 1000, 8000, kRate);
  // The same filters as the isolator at -0.8 on every band, composed by hand, without the fade.
  filter a0(kRate), b0(kRate), a3(kRate), b3(kRate), a1(kRate), a2(kRate);
  a0.setType(5), a0.setQ(1.5), a0.setCutoff(200), a0.setMix(-0.8);
  b0.setCutoff(200);
  a3.setType(4), a3.setQ(1.5), a3.setCutoff(7000), a3.setMix(-0.8);
  b3.setType(1), b3.setCutoff(7000), b3.setMix(-0.8);
  a1.setType(4), a1.setQ(1.5), a1.setCutoff(100), a1.setMix(-1);
  a2.setType(5), a2.setQ(1.5), a2.setCutoff(11200), a2.setMix(-1);
  std::vector<float> reference = in;
  for (float& x : reference) {
    for (int pass = 0; pass < 2; ++pass) {  // the equaliser runs each filter on both channels
      float s = x;
      b0.processChannel(s, pass), a0.processChannel(s, pass), b3.processChannel(s, pass);
      a3.processChannel(s, pass);
      float low = s, high = s;
      a1.processChannel(low, pass), a2.processChannel(high, pass);
      // The mid gain of -0.8 sets the blend: 80 % of the split signal plus 20 % of the straight
      // one. Pass 1 runs the second channel, and its result is discarded.
      if (pass == 0) x = (low + high) * 0.8f + s * 0.2f;
    }
  }

  ThreeBandEQ eq(kRate);
  eq.setParameter(8, 2);
  for (int n : {0, 1, 3}) eq.setParameter(n, -0.8);
  const auto out = run(eq, in);
  const double ratio = levelAt(out, 22050, 1000, kRate) / levelAt(reference, 22050, 1000, kRate);
  // The reference lacks the fade, so the ratio is the fade's own gain with the three bands at
  // -0.8.
  EXPECT_NEAR(ratio, 0.5, 0.005);

  eq.setParameter(2, 1.0);  // band 2 does not keep the fade off
  for (int n : {0, 1, 3}) eq.setParameter(n, -1);
  const auto silent = run(eq, in);
  // The equaliser still carries state from the first run, so the first 100 samples are left for
  // the change to full cut to settle.
  for (size_t i = 100; i < silent.size(); ++i) ASSERT_EQ(silent[i], 0.0f) << i;
}

TEST(ThreeBandEQ, GainsAndFrequenciesReachTheirFiltersByType) {
  ThreeBandEQ eq(kRate);
  eq.setParameter(0, -0.5);
  EXPECT_EQ(eq.filterA(0).getParameter(5), -8.0);  // type 0: -32 x gain squared dB
  EXPECT_EQ(eq.filterB(0).getParameter(5), 0.0);
  eq.setParameter(3, 0.5);
  // Half of the 12 dB boost, 0.5 x 12 = 6, where the cut above goes by the square of the gain.
  EXPECT_EQ(eq.filterA(3).getParameter(5), 6.0);

  eq.setParameter(8, 1.9);
  // 1.9 is cut to 1; rounding would have selected the isolator.
  EXPECT_EQ(eq.getParameter(8), 1);
  eq.setParameter(0, -0.5);
  EXPECT_EQ(eq.filterA(0).getParameter(5), -0.5);  // the kill fades toward a full high-pass

  eq.setParameter(8, 2);
  EXPECT_EQ(eq.filterA(1).getParameter(0), 100.0);   // half the low crossover
  EXPECT_EQ(eq.filterA(2).getParameter(0), 11200.0);  // 1.6 x the high crossover
  eq.setParameter(5, 1500);
  EXPECT_EQ(eq.filterB(1).getParameter(0), 1500.0);
  // The mid frequency must leave this filter alone: it follows the low crossover, so 300 Hz below
  // moves it to 150.
  EXPECT_EQ(eq.filterA(1).getParameter(0), 100.0);
  eq.setParameter(4, 300);
  EXPECT_EQ(eq.filterA(1).getParameter(0), 150.0);
  EXPECT_EQ(eq.getParameter(4), 300.0);
  EXPECT_EQ(eq.getParameter(9), 0.0);
}

TEST(ThreeBandEQ, FlatBandsPassTheSignalUntouched) {
  ThreeBandEQ eq(kRate);
  const auto in = whiteNoise(20000, 8000);
  const auto out = run(eq, in);
  for (size_t i = 2000; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
}

}  // namespace
}  // namespace deckcore
