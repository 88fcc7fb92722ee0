/*
 * Checks the ramp's path to its target, the balance split, the block forms and a balance set from
 * a second thread. Many tests first call step() 1000 times, enough to finish any ramp they start
 * at 44100, so that they then see fixed gains. Others start from a fresh ramp at gain 0 to watch
 * the steps themselves. The last test treats the per-sample methods as the reference and compares
 * the block forms with them byte for byte.
 */
#include "audio/player/volume_ramp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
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
  // 0.8 takes some 400 steps, so the fall starts from an arrived gain.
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
    // No step follows, so this also shows that setBalance refreshes the channel gains by itself.
    r.setBalance(c.balance);
    EXPECT_FLOAT_EQ(r.getLeftGain(), c.left) << c.balance;
    EXPECT_FLOAT_EQ(r.getRightGain(), c.right) << c.balance;
  }
}

// The mixer sets target and balance together from a control thread while the audio thread
// ramps: once the ramp has arrived, the channel gains are the arrived gain's, never the
// half-way gain the control thread saw when it set the balance.
TEST(VolumeRamp, ChannelGainsFollowTheArrivedGainWhenTheBalanceIsSetWhileRamping) {
  VolumeRamp r(44100);
  r.setBalance(0.5);
  std::vector<float> in(64, 1.0f), outL(64), outR(64);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    while (!done.load()) r.addMonoPairs(in.data(), in.data(), outL.data(), outR.data(), 64);
  });
  int stale = 0;
  for (int i = 1; i <= 300; ++i) {
    // Alternates so that every round has a real ramp to run, the first one starting from 0.
    const double target = i % 2 ? 1.0 : 0.25;
    r.setTarget(target);
    while (r.getGain() != target) r.setBalance(0.5);  // the mixer's every-frame set, racing the ramp
    const auto arrived = static_cast<float>(target);
    // The gain is stored before the channel gains, and a raised balance flag is only taken at the
    // next pass, so the audio thread gets time to catch up. The limit turns a gain that stays
    // wrong into a counted failure instead of a hang.
    for (int wait = 0; wait < 100000 && r.getLeftGain() != arrived; ++wait) std::this_thread::yield();
    if (r.getLeftGain() != arrived) ++stale;
  }
  // Has to come before the join, as the audio thread loops until it sees it.
  done = true;
  audio.join();
  EXPECT_EQ(stale, 0) << "rounds whose channel gains stayed at a half-way gain";
}

TEST(VolumeRamp, CrossfadeSilencesTheFarSideAtTheEnds) {
  struct Case { double balance; float left, right; };
  // At 0.95 the left channel gain is 0.1, not 0, so the expected silence comes from
  // processCrossfade's cut-off and not from the balance split.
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
  // The left gain stays 0.5, so each left sum is 1 + 2 * 0.5 = 2.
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
  // One step comes before each frame is mixed, so even the first frame is heard, at 0.002, and the
  // third at 0.006. Both sides match at centre balance.
  EXPECT_NEAR(dl[0], 0.002, 1e-7);
  EXPECT_NEAR(dl[2], 0.006, 1e-7);
  EXPECT_NEAR(dr[1], 0.004, 1e-7);
}

// The block forms against the per-sample calls, bit for bit, while ramping and once arrived:
// samples whose products round into the denormals or overflow, signed zeros, NaN and odd
// gains, over counts that leave a tail beyond the vector width.
TEST(VolumeRamp, BlockFormsGiveThePerSampleBits) {
  const float extremes[] = {0.0f, -0.0f, 1e-39f, -3e-42f, 1.1754942e-38f, 3.4e38f, -3.4e38f, 7.3e-30f,
                            32767.0f, -32768.0f, 0.1f, std::numeric_limits<float>::quiet_NaN()};
  struct Case {
    double target, balance;
    int settle;  // steps before the block: 0 ramps through it
  };
  // In the second case the ramp to 0.7 needs about 354 steps. A block of 256 stereo frames
  // therefore ends while still ramping, whereas the mono pairs, at two steps a frame, arrive near
  // frame 177 and cross into the fixed-gain loop. The target 3e-39 lies below one slow step, so
  // the first step lands on it and the gain itself is denormal.
  const Case cases[] = {{0.7, 0.5, 1000}, {0.7, 0.5, 0}, {1.9, 0.3, 5000}, {3e-39, 0.5, 5000},
                        {0.123456789, 0.8, 5000}};
  for (const Case& c : cases)
    for (int count : {1, 9, 37, 256}) {
      SCOPED_TRACE(testing::Message() << "target " << c.target << ", " << count << " frames");
      std::vector<float> left(count), right(count), destLeft(count), destRight(count);
      for (int i = 0; i < count; ++i) {
        // The factor 1.5 takes 3.4e38 past the largest float, so the input also holds an infinity.
        left[i] = extremes[i % std::size(extremes)] * (i % 3 == 0 ? 1.0f : 1.5f);
        // A stride of 5 shares no factor with the 12 values, so the right side meets them all, in
        // another order than the left.
        right[i] = extremes[(i * 5 + 3) % std::size(extremes)];
        destLeft[i] = 0.25f * static_cast<float>(i);
        destRight[i] = -1e-40f * static_cast<float>(i);
      }
      // Both ramps get identical calls, so they enter the block in the same state.
      auto make = [&](VolumeRamp& r) {
        r.setBalance(c.balance);
        r.setTarget(c.target);
        for (int i = 0; i < c.settle; ++i) r.step();
      };
      auto same = [&](const std::vector<float>& a, const std::vector<float>& b) {
        // Bytes are compared because NaN is unequal to itself and 0.0 equals -0.0 under ==.
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * a.size()));
      };
      {
        VolumeRamp block(44100), each(44100);
        make(block);
        make(each);
        std::vector<float> bl = left, br = right, el = left, er = right;
        block.processBlock(bl.data(), count, br.data());
        for (int i = 0; i < count; ++i) each.processStereo(el[i], er[i]);
        same(bl, el);
        same(br, er);
      }
      {
        VolumeRamp block(44100), each(44100);
        make(block);
        make(each);
        std::vector<float> bl = destLeft, br = destRight, el = destLeft, er = destRight;
        block.addMonoPairs(left.data(), right.data(), bl.data(), br.data(), count);
        for (int i = 0; i < count; ++i) {
          el[i] += each.processMono(left[i]);
          er[i] += each.processMono(right[i]);
        }
        same(bl, el);
        same(br, er);
      }
    }
}
