/*
 * Feeds constant pairs to the gapper, so that output divided by input is the gain at each
 * position. The cases cover both shapes, the channel offset, the length of the cycle and the
 * handling of short periods.
 */
#include "effects/gapper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace deckcore {
namespace {

TEST(Gapper, LinearShapeFadesGapsAndReturns) {
  Gapper g;
  g.setParameter(0, 1000);
  g.setParameter(1, 1);
  g.setParameter(4, 500);
  // The position is advanced before use, so a request of -1 makes index i of the arrays equal to
  // position i.
  g.setParameter(2, -1);  // the next sample is position 0
  const std::pair<int, float> expected[] = {{0, 1}, {50, 0.5f}, {100, 0}, {499, 0}, {550, 0.5f}, {600, 1}, {1000, 1}};
  float gains[1001], right[1001];
  for (int i = 0; i <= 1000; ++i) {
    float l = 1000, r = 1000;
    g.processStereo(l, r);
    gains[i] = l / 1000, right[i] = r / 1000;
  }
  for (auto [at, gain] : expected) EXPECT_NEAR(gains[at], gain, 1e-6) << at;
  EXPECT_NEAR(right[0], 0, 1e-6);  // 500 samples ahead: in the gap
  EXPECT_EQ(g.getParameter(2), 1000);
  float l = 1000, r = 1000;
  g.processStereo(l, r);  // a cycle is P + 1 samples
  EXPECT_EQ(g.getParameter(2), 0);
}

TEST(Gapper, ShortPeriodsAndShallowDepthsScale) {
  // Periods up to 5 leave the signal untouched.
  for (int period : {5, 0, -100}) {
    Gapper g;
    g.setParameter(0, period);
    g.setParameter(1, 1);
    for (int i = 0; i < 20; ++i) {
      float l = 1000, r = 1000;
      g.processStereo(l, r);
      ASSERT_EQ(l, 1000.0f) << period;
    }
  }
  Gapper g;
  g.setParameter(0, 105);
  g.setParameter(1, 1);
  float gap = 0;
  for (int i = 0; i < 40; ++i) {
    float l = 1000, r = 1000;
    g.processStereo(l, r);
    // Sample 30 is at position 31, inside the flat part of the gap, which runs from 10 to 51 for a
    // period of 105.
    if (i == 30) gap = l / 1000;
  }
  EXPECT_NEAR(gap, 0.5, 1e-6);  // effective depth (105 - 5) / 200

  Gapper sine;
  sine.setParameter(0, 1000);
  sine.setParameter(1, 1);
  sine.setParameter(3, 1);
  for (int i = 0; i < 1000; ++i) {
    float l = 1000, r = 1000;
    sine.processStereo(l, r);
    // The first sample is at position 1. The integer division comes before the one by 1024.0 to
    // pick the same table entry as the code, ending at entry 1023 for position 1000.
    ASSERT_NEAR(l / 1000, std::sin((i + 1) * 1023 / 1000 / 1024.0 * 3.1415927), 1e-5) << i;
  }
}

}  // namespace
}  // namespace deckcore
