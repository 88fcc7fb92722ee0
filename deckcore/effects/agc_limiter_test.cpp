/*
 * Checks the limiter's gains against values worked out from its thresholds and step sizes, then
 * checks its block path against its single-pair path. A limiter carries its gain, peak and sample
 * count from call to call, so an expected value depends on the samples already fed, and each
 * independent scenario starts a fresh object. The last two tests feed peak statistics in groups of
 * 768 updates and read the results by number.
 */
#include "effects/agc_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "effects/statistical.h"

namespace deckcore {
namespace {

TEST(AgcLimiter, FastDropScalesTheFirstSampleOverAndTheTargetWaitsForAFullCleanCount) {
  agc_limiter lim(48000);
  std::vector<double> gains;
  for (int i = 0; i < 1100; ++i) {
    float l = i == 100 ? 33000.0f : 32000.0f, r = 1000.0f;
    const float in = l;
    lim.processStereo(l, r);
    if (i == 100) {
      // The level halfway from the previous 32000 to 32767 is 32383.5, and over 33000 it gives
      // about 0.9813. The gain drops there at once, then takes one fall step of 1/1024 in the same
      // sample because the target, 0.97 times lower, is still below it.
      const double immediate = (32000 + 32767) * 0.5 / 33000;
      EXPECT_NEAR(l / in, immediate - 1 / 1024.0, 1e-5);
      EXPECT_LT(l, 32767.0f);
    }
    gains.push_back(lim.getParameter(10));
  }
  // The first count ends with the target at 0.97 x threshold / peak; it holds through the next
  // clean 512 samples and only then returns to 1, the gain following at the rise step.
  EXPECT_NEAR(gains[700], 32767.0 / 33000 * 0.97, 1e-5);
  // Counts close at indexes 511 and 1023, so 1022 is the last sample at the held gain.
  EXPECT_EQ(gains[1022], gains[700]);
  EXPECT_NEAR(gains[1023] - gains[1022], 1 / 4410.0, 1e-6);
  EXPECT_NEAR(gains[1099] - gains[1023], 76 / 4410.0, 1e-5);
}

TEST(AgcLimiter, PanCompressorAndSwitches) {
  agc_limiter lim(44100);
  // The left gain becomes 1 - (-1) = 2 and the right 1 + (-1) = 0.
  lim.setParameter(1, -1);
  float l = 1000, r = 1000;
  lim.processStereo(l, r);
  EXPECT_EQ(l, 2000.0f);
  EXPECT_EQ(r, 0.0f);

  agc_limiter comp(44100);
  // Only a threshold below 32767 switches this stage on.
  comp.setParameter(4, 16000);
  comp.setParameter(5, 2);
  comp.setParameter(6, 720);
  for (int i = 0; i < 10; ++i) {
    float a = 1000, b = -1000;
    comp.processStereo(a, b);
    EXPECT_EQ(a, 2000.0f);
    EXPECT_EQ(b, -2000.0f);
  }
  for (int i = 0; i < 500; ++i) {
    float a = 10000, b = 10000;
    comp.processStereo(a, b);
    // The ratio doubles 10000 to 20000 before the threshold test, so the gain loses 1/720 from the
    // first pair and stops at 1 / ratio = 0.5 after 360.
    const double stage = std::max(1 - (i + 1) / 720.0, 0.5);
    ASSERT_NEAR(a, 20000 * stage, 0.5) << i;
  }

  agc_limiter off(44100);
  for (int i = 0; i < 50; ++i) {
    float a = 60000, b = 0;
    off.processStereo(a, b);
  }
  // The first 60000 follows silence, so the gain drops to 16383.5 / 60000, about 0.273, and
  // settles near 0.265. Switching the limiter off bypasses this gain but leaves it stored.
  const double reduced = off.getParameter(10);
  EXPECT_LT(reduced, 0.6);
  off.setParameter(9, 0);
  float a = 60000, b = 0;
  off.processStereo(a, b);
  EXPECT_EQ(a, 60000.0f);
  EXPECT_EQ(off.getParameter(10), reduced);
}

// Blocks of any length against frame by frame, bit for bit: quiet stretches that take the
// plain loops, loud ones that limit, input gain and pan, the compressor, the limiter off, and
// signed zeros, denormals and NaN among the samples.
TEST(AgcLimiter, BlocksGiveTheFrameByFrameBits) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> settings;
  };
  const Case cases[] = {
      {"defaults", {}},
      {"input gain and pan", {{0, 1.7}, {1, 0.3}}},
      {"gain below one", {{0, 0.37}}},
      {"no fast drop", {{8, 0}, {0, 1.3}}},
      {"compressor", {{4, 12000}, {5, 2}, {6, 300}, {7, 900}, {0, 1.2}}},
      {"limiter off", {{9, 0}, {0, 2.5}, {1, -0.4}}},
  };
  std::vector<float> left(5000), right(5000);
  for (int i = 0; i < 5000; ++i) {
    // Quiet, then loud bursts past the threshold, then quiet again.
    const float level = (i / 700) % 2 ? 45000.0f : 9000.0f;
    left[i] = level * static_cast<float>(std::sin(i * 0.031));
    right[i] = level * static_cast<float>(std::cos(i * 0.017));
  }
  left[10] = -0.0f, right[11] = 1e-41f, left[1500] = std::numeric_limits<float>::quiet_NaN();
  // A plain stretch stops before the 512th frame of a count, so these sizes end inside, just
  // before and beyond that boundary.
  for (const Case& c : cases)
    for (int block : {1, 7, 256, 511, 1024}) {
      SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
      agc_limiter blocks(44100), frames(44100);
      for (const auto& [n, v] : c.settings) {
        blocks.setParameter(n, v);
        frames.setParameter(n, v);
      }
      std::vector<float> bl = left, br = right, fl = left, fr = right;
      for (int first = 0; first < 5000; first += block)
        blocks.processBlock(&bl[first], &br[first], std::min(block, 5000 - first));
      for (int i = 0; i < 5000; ++i) frames.processStereo(fl[i], fr[i]);
      // Bytes are compared because == would take -0 for +0 and fail on equal NaNs.
      EXPECT_EQ(0, std::memcmp(bl.data(), fl.data(), sizeof(float) * bl.size()));
      EXPECT_EQ(0, std::memcmp(br.data(), fr.data(), sizeof(float) * br.size()));
    }
}

TEST(Statistical, ClipsArePeaksHeldFlatAndResetKeepsWindowPeaks) {
  Statistical s;
  for (int i = 0; i < 768; ++i) s.update(i == 10 ? 20000.0f : 0.0f, 0.0f);
  EXPECT_EQ(s.getParameter(1), 20000);
  EXPECT_EQ(s.getParameter(3), 20000);
  for (int i = 0; i < 768; ++i) {
    const float v = i >= 1 && i <= 100 ? 20000.0f : 0.0f;
    s.update(v, -v);
  }
  // Of 100 equal samples, 99 repeat the one before.
  EXPECT_FLOAT_EQ(s.getParameter(0), 99.0f / 768);
  EXPECT_EQ(s.getParameter(4), 20000);
  s.notePeak(-300, 50);
  EXPECT_EQ(s.getParameter(2), 300);
  s.setParameter(6, 0);
  EXPECT_EQ(s.getParameter(1), 0);
  EXPECT_EQ(s.getParameter(2), 0);
  EXPECT_EQ(s.getParameter(3), 20000);
  EXPECT_EQ(s.getParameter(7), 0);
}

TEST(Statistical, NonFiniteAndHugeSamplesSaturate) {
  Statistical s;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float v : {nan, 1e9f, -1e9f, 1e12f, -inf}) s.notePeak(v, v);
  EXPECT_EQ(s.getParameter(2), std::numeric_limits<int>::max());
  // The left side ends on a NaN, which must not displace the saturated peak; 1e9 still fits an int
  // and stays exact.
  for (int i = 0; i < 768; ++i) s.update(i % 2 ? nan : -1e12f, 1e9f);
  EXPECT_EQ(s.getParameter(3), std::numeric_limits<int>::max());
  EXPECT_EQ(s.getParameter(4), 1e9);
}

}  // namespace
}  // namespace deckcore
