#include "utils/spectrum/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "utils/spectrum/rdft.h"

namespace deckcore {
namespace {

TEST(Rdft, EqualsNaiveDftOnRandomInput) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int n : {4, 16, 1024, 2048}) {
    std::vector<double> x(n), a(n), w(rdftTableDoubles(n));
    std::vector<int> ip(rdftWorkInts(n), 0);
    for (double& v : x) v = dist(rng);
    a = x;
    rdft(n, a.data(), ip.data(), w.data());
    // Naive sums in long double; scale of the error is the largest term.
    double maxErr = 0, scale = 0;
    for (int k = 0; k <= n / 2; ++k) {
      long double c = 0, s = 0;
      for (int j = 0; j < n; ++j) {
        const long double angle = 2.0L * M_PIl * ((static_cast<long long>(j) * k) % n) / n;
        c += x[j] * std::cos(angle);
        s += x[j] * std::sin(angle);
      }
      double gotC, gotS = 0, wantS = 0;
      if (k == 0) gotC = a[0];
      else if (k == n / 2) gotC = a[1];
      else {
        gotC = a[2 * k];
        gotS = a[2 * k + 1];
        wantS = static_cast<double>(s);
      }
      maxErr = std::max({maxErr, std::fabs(gotC - static_cast<double>(c)), std::fabs(gotS - wantS)});
      scale = std::max({scale, std::fabs(static_cast<double>(c)), std::fabs(wantS)});
    }
    EXPECT_LT(maxErr / scale, 1e-9) << "n=" << n;
    // A second call reuses the tables built by the first.
    a = x;
    std::vector<double> again = x;
    rdft(n, again.data(), ip.data(), w.data());
    std::vector<int> ip2(rdftWorkInts(n), 0);
    std::vector<double> w2(rdftTableDoubles(n));
    rdft(n, a.data(), ip2.data(), w2.data());
    EXPECT_EQ(a, again);
  }
}

TEST(Fft, FirstFramesComeWithThe512thAnd1024thSample) {
  for (double rate : {44100.0, 48000.0}) {
    fft analyser(rate);
    std::vector<int> frameSamples;
    for (int i = 1; i <= 2048; ++i)
      if (analyser.feed(1000.0f * std::sin(i * 0.1f)) == 1) frameSamples.push_back(i);
    EXPECT_EQ(frameSamples, (std::vector<int>{512, 1024, 1536, 2048}));
    float bands[16];
    EXPECT_DOUBLE_EQ(analyser.getBandsAt(bands, 16, 0, nullptr), 2048 / (rate / 1000.0));
  }
}

// A block fed under one try of the lock makes the frames, bands and spectrum its samples make
// fed one by one, whatever the blocks' lengths; the mid form feeds (left + right) / 2.
TEST(Fft, BlocksFeedWhatTheirSamplesFeedOneByOne) {
  std::vector<float> left(5000), right(5000), mid(5000);
  for (int i = 0; i < 5000; ++i) {
    left[i] = 3000.0f * std::sin(i * 0.07f);
    right[i] = 1000.0f * std::sin(i * 0.31f);
    mid[i] = (left[i] + right[i]) * 0.5f;
  }
  fft single(44100);
  single.setParameter(3, 1);
  std::vector<int> singleFrames;
  for (int i = 0; i < 5000; ++i)
    if (single.feed(mid[i]) == 1) singleFrames.push_back(i / 64);
  float a16[16], a32[32], aSpectrum[512];  // a frame is handed out once: read here
  ASSERT_GE(single.getBandsAt(a16, 48, 0, a32), 0);
  single.copySpectrum(aSpectrum);
  for (bool midForm : {false, true})
    for (int block : {1, 64, 300, 512}) {
      SCOPED_TRACE(testing::Message() << "block " << block << (midForm ? " mid" : ""));
      fft blocks(44100);
      blocks.setParameter(3, 1);
      std::vector<int> blockFrames;
      for (int i = 0; i < 5000; i += block) {
        const int n = std::min(block, 5000 - i);
        const int made = midForm ? blocks.feedMidBlock(&left[i], &right[i], n) : blocks.feedBlock(&mid[i], n);
        ASSERT_GE(made, 0);
        if (made == 1 && block == 64) blockFrames.push_back(i / 64);
      }
      if (block == 64) {  // blocks of 64 name the block of every frame
        std::vector<int> distinct = singleFrames;
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_EQ(blockFrames, distinct);
      }
      float b16[16], b32[32], bSpectrum[512];
      ASSERT_GE(blocks.getBandsAt(b16, 48, 0, b32), 0);
      blocks.copySpectrum(bSpectrum);
      EXPECT_TRUE(std::equal(a16, a16 + 16, b16));
      EXPECT_TRUE(std::equal(a32, a32 + 32, b32));
      EXPECT_TRUE(std::equal(aSpectrum, aSpectrum + 512, bSpectrum));
    }
}

TEST(Fft, ThreeWindowsMakeAFrameEveryThirdOfTheSize) {
  fft analyser(44100);
  analyser.setParameter(3, 1);
  EXPECT_EQ(analyser.getParameter(1), 3);
  std::vector<int> frameSamples;
  for (int i = 1; i <= 1024; ++i)
    if (analyser.feed(1.0f) == 1) frameSamples.push_back(i);
  EXPECT_EQ(frameSamples, (std::vector<int>{342, 683, 1024}));
}

// Feeds a sine at the centre of bin 10 (band 7 of the 32: bins 10-11) and returns the band's
// level at every frame.
std::vector<float> bandSevenLevels(fft& analyser, float amplitude, int frames) {
  std::vector<float> levels;
  static long long n = 0;
  const double freq = 10.0 * 44100.0 / 1024.0;
  while (static_cast<int>(levels.size()) < frames) {
    const float s = amplitude * static_cast<float>(std::sin(2 * M_PI * freq * n++ / 44100.0));
    if (analyser.feed(s) == 1) {
      float b16[16], b32[32];
      analyser.getBandsAt(b16, 48, 0, b32);
      levels.push_back(b32[7]);
    }
  }
  return levels;
}

TEST(Fft, BandLevelFollowsItsDecayingPeak) {
  fft analyser(44100);
  std::vector<float> steady = bandSevenLevels(analyser, 10000, 40);
  for (size_t f = 4; f < steady.size(); ++f) EXPECT_FLOAT_EQ(steady[f], 1.0f) << f;
  // Half the amplitude: m halves, so the level is 0.5 / 0.9995^f once both windows hold only
  // the quieter signal (from the third frame after the change on).
  std::vector<float> half = bandSevenLevels(analyser, 5000, 40);
  for (int f = 3; f < 40; ++f)
    EXPECT_NEAR(half[f], 0.5 / std::pow(0.9995, f + 1), 1e-4) << f;
}

TEST(Fft, NewestFrameIsHandedOutOnce) {
  fft analyser(44100);
  float bands[16];
  EXPECT_EQ(analyser.getBandsAt(bands, 16, 6, nullptr), -1);  // no frame yet: time 0
  for (int i = 0; i < 1024; ++i) analyser.feed(100.0f * (i % 7));
  const double t = analyser.getBandsAt(bands, 16, 6, nullptr);
  EXPECT_DOUBLE_EQ(t, 1024 / 44.1);
  EXPECT_EQ(analyser.getBandsAt(bands, 16, 6, nullptr), -1);
}

TEST(Fft, CountSelectsTheBandSets) {
  struct Case { int count; int filled; int filled2; };
  for (Case c : {Case{16, 16, 0}, Case{20, 16, 0}, Case{32, 32, 0}, Case{40, 32, 0}, Case{48, 16, 32}}) {
    fft copy(44100);
    for (int i = 0; i < 512; ++i) copy.feed(3000.0f * std::sin(i * 0.3f));
    std::vector<float> dest(64, -5.0f), dest2(64, -5.0f);
    ASSERT_GT(copy.getBandsAt(dest.data(), c.count, 0, dest2.data()), 0);
    int filled = 0, filled2 = 0;
    for (float v : dest) filled += v != -5.0f;
    for (float v : dest2) filled2 += v != -5.0f;
    EXPECT_EQ(filled, c.filled) << c.count;
    EXPECT_EQ(filled2, c.filled2) << c.count;
  }
}

// The lookup steps back from the oldest frame through the newest to older ones and takes the
// first whose time reaches now − latency. Frame times and the target must use the same rate:
// at 10 minutes into a track a small latency gives the newest frame and a large one the oldest.
TEST(Fft, LatencyLookupUsesTheAnalysersRate) {
  for (double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
    struct Case { double latency; int framesBack; };
    for (Case c : {Case{30, 0}, Case{1000, 15}}) {
      fft analyser(rate);
      int32_t pos = static_cast<int32_t>(600 * rate);
      for (int i = 0; i < 16 * 512; ++i) analyser.feedWithTime(++pos, 100.0f * (i % 5));
      float bands[16];
      const double newest = pos / (rate / 1000.0);
      const double want = newest - c.framesBack * 512 / (rate / 1000.0);
      EXPECT_NEAR(analyser.getBandsAt(bands, 16, c.latency, nullptr), want, 1e-6)
          << rate << " " << c.latency;
    }
  }
}

TEST(Fft, ResetRestartsCounterAndWindows) {
  fft analyser(44100);
  for (int i = 0; i < 700; ++i) analyser.feed(1.0f);
  analyser.reset();
  int first = 0;
  for (int i = 1; i <= 600 && !first; ++i)
    if (analyser.feed(1.0f) == 1) first = i;
  EXPECT_EQ(first, 512);
}

TEST(Fft, ParametersReconfigure) {
  fft analyser(44100);
  EXPECT_EQ(analyser.getParameter(0), 1024);
  EXPECT_EQ(analyser.getParameter(1), 2);
  EXPECT_EQ(analyser.getParameter(2), 1);
  analyser.setParameter(2048, 0);
  analyser.setParameter(1000, 0);  // not a power of 2: kept
  analyser.setParameter(512, 0);   // too small for the band tables: kept
  EXPECT_EQ(analyser.getParameter(0), 2048);
  analyser.setParameter(48000, 3);
  EXPECT_EQ(analyser.getParameter(3), 48000);
  int first = 0;
  for (int i = 1; i <= 2048 && !first; ++i)
    if (analyser.feed(1.0f) == 1) first = i;
  EXPECT_EQ(first, 1024);
}

}  // namespace
}  // namespace deckcore
