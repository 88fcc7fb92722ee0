/*
 * Checks the full side signal, for equal and unequal channels, and that other parameter numbers
 * are ignored.
 */
#include "effects/stereo_effects.h"

#include <gtest/gtest.h>


namespace deckcore {
namespace {

TEST(StereoEffects, AmountBlendsTowardTheSideSignal) {
  StereoEffects s;
  s.setParameter(1.0, 0);
  float l = 1234, r = 1234;
  s.processStereo(l, r);
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(r, 0.0f);
  l = 300, r = 100;
  s.processStereo(l, r);
  // 300 - 100 on the left, 100 - 300 on the right.
  EXPECT_EQ(l, 200.0f);
  EXPECT_EQ(r, -200.0f);
  s.setParameter(0.7, 1);
  EXPECT_EQ(s.getParameter(1), 0.0);
  EXPECT_EQ(s.getParameter(0), 1.0);
}

}  // namespace
}  // namespace deckcore
