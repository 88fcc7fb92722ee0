/*
 * Checks the flanger from outside, through its parameters and sample pairs: the settled mix, the
 * sweep speed read back as a phase, and reads with extreme channel offsets. Constant or silent
 * input makes the expected numbers exact enough to work out by hand.
 */
#include "effects/flanger.h"

#include <gtest/gtest.h>

#include <cmath>

namespace deckcore {
namespace {

TEST(Flanger, FullMixSettlesToNineTenthsDelayedAndEightTenthsDry) {
  Flanger f(44100);
  f.setParameter(1, 1.0);
  for (int i = 0; i < 5000; ++i) {
    float l = 1000, r = -500;
    f.processStereo(l, r);
    // By now the mix ramp has settled and the lines hold the constant, so the sweeping delay no
    // longer matters.
    if (i > 2000) {
      ASSERT_NEAR(l, 0.9 * 1000 + 0.8 * 1000, 0.05) << i;
      ASSERT_NEAR(r, 0.9 * -500 + 0.8 * -500, 0.05) << i;
    }
  }
  Flanger dry(44100);  // a new flanger passes the dry signal while its lines record
  float l = 123, r = 456;
  dry.processStereo(l, r);
  EXPECT_EQ(l, 123.0f);
  EXPECT_EQ(r, 456.0f);
}

TEST(Flanger, SecondVoiceAtOneSweepsTenTimesFaster) {
  auto phaseAfter = [](double voice) {
    Flanger f(44100);
    f.setParameter(3, 1000);
    f.setParameter(7, voice);
    for (int i = 0; i < 100; ++i) {
      float l = 0, r = 0;
      f.processStereo(l, r);
    }
    return f.getParameter(0);
  };
  // A sweep lasts 4 * 1000 samples, so 100 steps cover 0.025 of it; at voice 1 it lasts 400.
  EXPECT_NEAR(phaseAfter(0.0), 100 / 4000.0, 1e-9);
  EXPECT_NEAR(phaseAfter(1.0), 100 / 400.0, 1e-6);

  Flanger f(44100);
  f.setParameter(0, 1);
  f.setParameter(2, 0);
  f.setParameter(3, 0.5);
  float l = 0, r = 0;
  f.processStereo(l, r);
  EXPECT_DOUBLE_EQ(f.getParameter(0), 0.5);
  EXPECT_EQ(f.getParameter(3), 1.0);
}

TEST(Flanger, AnyRightOffsetReadsInsideTheLines) {
  for (double offset : {1e9, -1e9, -5.0, 879.0, std::nan("")}) {
    Flanger f(44100);
    f.setParameter(1, 1);
    f.setParameter(4, offset);
    // Feedback at 1 returns about 0.55 * (0.9 + 0.7 * 2/3) = 0.75 of the delayed signal, so the
    // output stays bounded.
    f.setParameter(5, 1);
    f.setParameter(7, 0.5);
    for (int i = 0; i < 3000; ++i) {
      float l = 1000 * std::sin(i * 0.1f), r = l;
      f.processStereo(l, r);
      ASSERT_TRUE(std::isfinite(r)) << offset;
    }
  }
}

}  // namespace
}  // namespace deckcore
