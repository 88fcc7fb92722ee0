#include "audio/player/volume_ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using deckcore::VolumeRamp;

TEST(VolumeRamp, NewRampIsSilentAtCentreBalance) {
  VolumeRamp r(0.0);  // below 1: 44100
  EXPECT_EQ(r.getGain(), 0.0);
  EXPECT_EQ(r.getTarget(), 0.0);
  EXPECT_EQ(r.getBalance(), 0.5);
  EXPECT_DOUBLE_EQ(r.getFastStep(), 0.002);
  EXPECT_DOUBLE_EQ(r.getSlowStep(), 0.0004);
  EXPECT_EQ(r.processMono(1.0f), 0.0f);
}

TEST(VolumeRamp, RisesInFastThenSlowStepsAndLandsExactlyWithoutOvershoot) {
  VolumeRamp r(44100);
  r.setTarget(1.0);
  double before = 0.0;
  int fast = 0, slow = 0, landed = 0;
  for (int i = 0; i < 600; ++i) {
    const float out = r.processMono(1.0f);
    const double g = r.getGain();
    EXPECT_EQ(out, static_cast<float>(g));
    EXPECT_LE(out, 1.0f);
    if (before == 1.0) {
      ++landed;
      EXPECT_EQ(g, 1.0);
    } else if (1.0 - before >= 0.004) {
      ++fast;
      EXPECT_NEAR(g - before, 0.002, 1e-12) << i;
    } else if (g != 1.0) {
      ++slow;
      EXPECT_NEAR(g - before, 0.0004, 1e-12) << i;
    }
    before = g;
  }
  EXPECT_GE(fast, 498);
  EXPECT_LE(slow, 10);
  EXPECT_GT(landed, 80);
}

TEST(VolumeRamp, FallsTowardsLowerTargetWithoutUndershoot) {
  VolumeRamp r(44100);
  r.setTarget(0.8);
  for (int i = 0; i < 1000; ++i) r.step();
  r.setTarget(0.3);
  double last = r.getGain();
  for (int i = 0; i < 1000; ++i) {
    r.step();
    EXPECT_LE(r.getGain(), last);
    EXPECT_GE(r.getGain(), 0.3);
    last = r.getGain();
  }
  EXPECT_EQ(r.getGain(), 0.3);
}

TEST(VolumeRamp, BalanceSplitsTheGain) {
  struct Case { double balance, left, right; };
  for (Case c : {Case{0.0, 1.0, 0.0}, Case{0.25, 1.0, 0.5}, Case{0.5, 1.0, 1.0}, Case{0.75, 0.5, 1.0},
                 Case{1.0, 0.0, 1.0}}) {
    VolumeRamp r(44100);
    r.setTarget(1.0);
    for (int i = 0; i < 1000; ++i) r.step();
    r.setBalance(c.balance);
    EXPECT_FLOAT_EQ(r.getLeftGain(), c.left) << c.balance;
    EXPECT_FLOAT_EQ(r.getRightGain(), c.right) << c.balance;
  }
}

TEST(VolumeRamp, CrossfadeSilencesTheFarSideAtTheEnds) {
  struct Case { double balance; float left, right; };
  for (Case c : {Case{0.95, 0.0f, 1.0f}, Case{0.05, 1.0f, 0.0f}, Case{0.5, 1.0f, 1.0f}}) {
    VolumeRamp r(44100);
    r.setTarget(1.0);
    for (int i = 0; i < 1000; ++i) r.step();
    r.setBalance(c.balance);
    float l = 1.0f, rr = 1.0f;
    r.processCrossfade(l, rr);
    EXPECT_EQ(l, c.left) << c.balance;
    EXPECT_EQ(rr, c.right) << c.balance;
  }
}

TEST(VolumeRamp, SampleRateScalesTheSteps) {
  VolumeRamp r(44100);
  r.setSampleRate(88200);
  EXPECT_DOUBLE_EQ(r.getFastStep(), 0.004);
  EXPECT_DOUBLE_EQ(r.getSlowStep(), 0.0008);
}

TEST(VolumeRamp, BlockAndMixScaleEverySampleOnceArrived) {
  VolumeRamp r(44100);
  r.setTarget(0.5);
  for (int i = 0; i < 1000; ++i) r.step();
  std::vector<float> l(7, 2.0f), rr(7, 4.0f);
  r.processBlock(l.data(), 7, rr.data());  // 7 is not a multiple of four: all seven scaled
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(l[i], 1.0f);
    EXPECT_EQ(rr[i], 2.0f);
  }
  std::vector<float> dl(5, 1.0f), dr(5, 1.0f), sl(5, 2.0f), sr(5, 4.0f);
  r.setBalance(0.0);  // right gain 0: the right destination is left alone
  r.mixInto(sl.data(), sr.data(), dl.data(), dr.data(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(dl[i], 2.0f);
    EXPECT_EQ(dr[i], 1.0f);
  }
}

TEST(VolumeRamp, MixIntoStepsPerSampleWhileRamping) {
  VolumeRamp r(44100);
  r.setTarget(1.0);
  std::vector<float> s(3, 1.0f), dl(3, 0.0f), dr(3, 0.0f);
  r.mixInto(s.data(), s.data(), dl.data(), dr.data(), 3);
  EXPECT_NEAR(dl[0], 0.002, 1e-7);
  EXPECT_NEAR(dl[2], 0.006, 1e-7);
  EXPECT_NEAR(dr[1], 0.004, 1e-7);
}
