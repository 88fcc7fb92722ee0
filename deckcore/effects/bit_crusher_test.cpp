/*
 * Fresh crushers are fed pair by pair through the public calls, and the outputs are compared with
 * values worked out by hand or by the same formula. The default settings change nothing, so each
 * test alters just the stage it looks at. The hold is random and seeded from an address, so it is
 * judged by its average and its extremes.
 */
#include "effects/bit_crusher.h"

#include <gtest/gtest.h>

#include <cmath>

namespace deckcore {
namespace {

TEST(BitCrusher, OverdriveClipsSoftlyAndSymmetrically) {
  BitCrusher c;
  c.setParameter(2, 8);
  float l = 5000, r = -5000;  // 40000 after the gain
  c.processStereo(l, r);
  EXPECT_NEAR(l, 30541.270703125 / 2.66, 0.01);
  EXPECT_EQ(r, -l);
  c.setParameter(2, 3);
  l = 1000, r = 0;
  c.processStereo(l, r);
  EXPECT_NEAR(l, 3000 / 2.0, 1e-3);  // below 4 the gain is undone by gain / 1.5
}

TEST(BitCrusher, BitsReduceResolutionAndSixteenLeavesSamples) {
  BitCrusher c;
  float l = 1234.5f, r = -77.25f;
  c.processStereo(l, r);
  EXPECT_EQ(l, 1234.5f);
  EXPECT_EQ(r, -77.25f);
  c.setParameter(0, 1);
  EXPECT_EQ(c.getParameter(0), 2);
  c.setParameter(0, 4);
  const float q = 8 / 32767.0f;
  // With 4 bits, 10000 * q is 2.44, which is cut to 2 and comes back as 8191.75.
  l = 10000, r = -10000;
  c.processStereo(l, r);
  EXPECT_FLOAT_EQ(l, std::trunc(10000 * q) / q);
  EXPECT_FLOAT_EQ(r, -l);
}

// The resolution follows every change of the bits at the next sample, back and forth.
TEST(BitCrusher, EachChangeOfTheBitsHoldsFromTheNextSample) {
  BitCrusher c;
  for (float bits : {4.0f, 9.5f, 4.0f, 15.0f, 2.0f}) {
    c.setParameter(0, bits);
    const float q = static_cast<float>(std::pow(2.0, bits - 1.0) / 32767.0);
    float l = 12345.6f, r = -4321.0f;
    c.processStereo(l, r);
    EXPECT_EQ(l, static_cast<float>(std::trunc(12345.6f * q)) / q) << bits;
    EXPECT_EQ(r, static_cast<float>(std::trunc(-4321.0f * q)) / q) << bits;
  }
}

TEST(BitCrusher, FractionalHoldAveragesOut) {
  BitCrusher c;
  c.setParameter(1, 2.5);
  int holds = 0, samples = 0, last = -1, longest = 0, shortest = 99, run = 0;
  for (int i = 0; holds < 10000; ++i) {
    float l = float(i), r = 0;
    c.processStereo(l, r);
    // The input is the frame number, so a changed output marks the start of a new hold.
    if (int(l) != last && last >= 0) {
      ++holds;
      samples += run;
      longest = std::max(longest, run), shortest = std::min(shortest, run);
      run = 0;
    }
    last = int(l);
    ++run;
  }
  // The spread of the mean over 10000 holds is about 0.005, far inside the tolerance.
  EXPECT_NEAR(double(samples) / holds, 2.5, 0.05);
  EXPECT_EQ(shortest, 2);
  EXPECT_EQ(longest, 3);
}

}  // namespace
}  // namespace deckcore
