#include "audio/player/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using deckcore::Resample;

namespace {

std::vector<int16_t> stereoSine(int frames, double hz, double amplitude, double rate = 44100) {
  std::vector<int16_t> s(frames * 2);
  for (int i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    s[2 * i + 1] = static_cast<int16_t>(-s[2 * i]);
  }
  return s;
}

}  // namespace

TEST(Resample, TapCountsAreLimitedAndKept) {
  struct Case { int asked, taps; };
  Resample r;
  EXPECT_EQ(r.getTaps(), 4);
  EXPECT_EQ(r.getTableSize(), 3 * 2048);
  for (Case c : {Case{200, 100}, Case{2, 4}, Case{0, 4}, Case{35, 35}, Case{0, 35}, Case{13, 13}}) {
    r.setTaps(c.asked);
    EXPECT_EQ(r.getTaps(), c.taps) << c.asked;
    EXPECT_EQ(r.getTableSize(), (c.taps - 1) * 2048) << c.asked;
  }
}

TEST(Resample, BesselSeriesMatchesKnownValues) {
  EXPECT_DOUBLE_EQ(deckcore::besselI0(0.0), 1.0);
  EXPECT_NEAR(deckcore::besselI0(1.0), 1.2660658777520082, 1e-15);
  EXPECT_NEAR(deckcore::besselI0(6.0), 67.23440697647798, 1e-10);
}

// The long filters are transparent at integer positions; the short ones (and the polynomial,
// which does not pass through its points) trade accuracy for time.
TEST(Resample, SineIsReproducedAtIntegerPositionsWithinOneLsb) {
  const auto s = stereoSine(4000, 1000, 16000);
  for (int taps : {35, 52, 100}) {
    Resample r;
    r.setTaps(taps);
    r.setSource(4000, 4000, s.data(), 2);
    double worst = 0;  // the sinc part of the source
    for (int f = taps + 1; f + taps < 4000; ++f)
      for (int c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(static_cast<double>(r.interpolate(f, c)) - s[2 * f + c]));
    EXPECT_LE(worst, 1.0) << "taps " << taps;
  }
}

TEST(Resample, FractionalPositionsFollowTheSine) {
  const auto s = stereoSine(4000, 1000, 16000);
  Resample r;
  r.setTaps(35);
  r.setSource(4000, 4000, s.data(), 2);
  for (double x = 100.25; x < 3800; x += 37.37)
    EXPECT_NEAR(r.interpolate(x, 0), 16000 * std::sin(2 * std::numbers::pi * 1000 * x / 44100), 3.0) << x;
}

TEST(Resample, SincInsideThePolynomialNearTheEnds) {
  // Noise shows the two filters apart at fractional positions.
  std::vector<int16_t> s(1000);
  uint32_t seed = 1;
  for (auto& v : s) v = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 17) - 16384;
  Resample r, poly;
  r.setTaps(13);
  r.setSource(1000, 800, s.data(), 1);  // available = 800
  poly.setSource(1000, 800, s.data(), 1);
  struct Case { double x; bool sinc; };
  for (Case c : {Case{13.5, false}, Case{14.5, true}, Case{500.5, true}, Case{786.5, true},
                 Case{787.5, false}, Case{2.5, false}}) {
    const float a = r.interpolate(c.x, 0), b = poly.interpolatePolynomial(c.x, 0);
    if (c.sinc)
      EXPECT_GT(std::fabs(a - b), 1.0f) << c.x;
    else
      EXPECT_EQ(a, b) << c.x;
  }
}

TEST(Resample, OutsideTheSourceReadsZero) {
  std::vector<int16_t> s(20, 1000);
  Resample r;
  r.setSource(20, 10, s.data(), 1);  // only 10 frames valid
  EXPECT_EQ(r.interpolate(-0.5, 0), 0.0f);
  EXPECT_EQ(r.interpolate(-3.0, 0), 0.0f);
  EXPECT_EQ(r.interpolate(30.0, 0), 0.0f);  // all six points beyond available
  EXPECT_LT(r.interpolate(9.0, 0), 900.0f);  // the frames past 9 read as 0
  // A source shorter than twice the taps never reaches the sinc path.
  Resample sh, p;
  sh.setTaps(13);
  sh.setSource(20, 20, s.data(), 1);
  p.setSource(20, 20, s.data(), 1);
  for (double x = 0; x < 20; x += 0.3) EXPECT_EQ(sh.interpolate(x, 0), p.interpolatePolynomial(x, 0));
}

// The phase-row tables must sum the same entries in the same order as the flat table walk.
TEST(Resample, SincPathMatchesTheFlatTableWalkExactly) {
  std::vector<int16_t> s(2 * 600);
  uint32_t seed = 7;
  for (auto& v : s) v = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 17) - 16384;
  for (int taps : {4, 8, 13, 35, 36, 100}) {
    const int size = (taps - 1) * 2048;
    const double cutoff = taps >= 30 ? 0.92 : (taps < 13 ? 0.9 : 0.91);
    const double beta = taps < 9 ? 6.0 : 6.0 + (taps - 9) * 2.5 / 26.0;
    std::vector<double> h(size);
    deckcore::makeKaiserSincTable(h.data(), size, cutoff * 0.5, beta);
    std::vector<float> table(size), delta(size);
    for (int i = 0; i < size; ++i) table[i] = static_cast<float>(h[i]);
    for (int i = 0; i + 1 < size; ++i) delta[i] = table[i + 1] - table[i];
    delta[size - 1] = -table[size - 1];
    Resample r;
    r.setTaps(taps);
    for (int stride : {1, 2}) {
      r.setSource(600, 600, s.data(), stride);
      for (double x : {250.0, 250.5, 250.25, 250.999999, 250.000001, 301.0 / 3.0 + 200, 251.7}) {
        const int n = static_cast<int>(x);
        const double frac = x - n;
        const int16_t* at = s.data() + n * stride + 1;
        const float want = deckcore::sincInterpolate(at + stride, table.data(), 1.0 - frac, delta.data(), size, stride) +
                           deckcore::sincInterpolate(at, table.data(), frac, delta.data(), size, -stride);
        ASSERT_LE(std::fabs(want), 80000.0f);
        EXPECT_EQ(r.interpolate(x, 1), want) << "taps " << taps << " stride " << stride << " x " << x;
        // The one-pass frame read sums the same products in another order: float rounding
        // only, far below one 16-bit step.
        float left, right;
        r.interpolateFrame(x, left, right);
        if (stride == 2) {
          EXPECT_NEAR(right, want, 0.01f) << "taps " << taps << " x " << x;
        }
        EXPECT_NEAR(left, r.interpolate(x, 0), 0.01f) << "taps " << taps << " stride " << stride << " x " << x;
      }
    }
  }
}

// Near the ends, outside the source and with an implausible sum the frame read takes the same
// polynomial path as the per-channel read, channel by channel.
TEST(Resample, FrameReadFallsBackLikeTheChannelRead) {
  std::vector<int16_t> s(2 * 400);
  uint32_t seed = 3;
  for (auto& v : s) v = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 17) - 16384;
  Resample frame, channel;
  for (Resample* r : {&frame, &channel}) {
    r->setTaps(13);
    r->setSource(400, 300, s.data(), 2);
  }
  for (double x : {-2.0, -0.5, 0.0, 3.25, 13.5, 287.5, 299.9, 350.0}) {
    float left, right;
    frame.interpolateFrame(x, left, right);
    EXPECT_EQ(left, channel.interpolate(x, 0)) << x;
    EXPECT_EQ(right, channel.interpolate(x, 1)) << x;
  }
  // A mono source gives its one channel on both sides; another source leaves this one alone.
  Resample mono;
  mono.setTaps(13);
  mono.setSource(400, 400, s.data(), 1);
  float left, right;
  mono.interpolateFrame(200.5, left, right);
  EXPECT_EQ(left, right);
  EXPECT_NEAR(left, mono.interpolate(200.5, 0), 0.01f);
  float fl, fr;
  frame.interpolateFrameFrom(s.data(), 400, 400, 2, 200.5, fl, fr);
  EXPECT_NEAR(fl, channel.interpolate(200.5, 0), 0.01f);
  EXPECT_EQ(frame.getAvailable(), 300);
}

// The block form reads every frame as the single-frame read does, bit for bit, whether its
// neighbours in a pass are plain sinc reads or fall back near the ends, and whether the run's
// windows fit its staged source frames at once or (at 4.5 times the speed and more) in pieces.
TEST(Resample, FrameRunsEqualSingleFrameReads) {
  std::vector<int16_t> s(2 * 3000);
  uint32_t seed = 11;
  for (auto& v : s) v = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 17) - 16384;
  struct Case { int taps; double start, step; int count; };
  for (Case c : {Case{35, 100.25, 1.03, 256}, Case{35, 2900.0, -0.97, 255}, Case{13, -3.5, 1.5, 101},
                 Case{64, 2850.125, 0.5, 255}, Case{100, 40.0, 7.0, 255}, Case{35, 1500.0, 0.0, 7},
                 Case{35, 60.0, 4.5, 256}, Case{35, 2960.5, -4.5, 253}, Case{26, 1000.75, 1.0, 3},
                 Case{26, 500.5, 0.97, 256}, Case{52, 2700.3, 1.2, 254}}) {
    Resample r;
    r.setTaps(c.taps);
    r.setSource(3000, 2990, s.data(), 2);
    std::vector<double> x(c.count);
    for (int i = 0; i < c.count; ++i) x[i] = c.start + c.step * i;
    std::vector<float> left(c.count), right(c.count);
    for (int64_t shift : {0, 3}) {
      r.interpolateFrames(x.data(), c.count, left.data(), right.data(), shift);
      for (int i = 0; i < c.count; ++i) {
        float l = 0.0f, rr = 0.0f;
        if (x[i] >= 0.0) {
          const auto whole = static_cast<int64_t>(x[i]);
          r.interpolateFrameAt(whole + shift, x[i] - static_cast<double>(whole), l, rr);
        }
        EXPECT_EQ(left[i], l) << c.taps << " " << x[i] << " " << shift;
        EXPECT_EQ(right[i], rr) << c.taps << " " << x[i] << " " << shift;
      }
    }
  }
}

// Positions the run finds four at a time take the single-frame read's arithmetic too: a
// negative zero, and positions beyond the range where doubles hold every frame sum exactly,
// read through a shift into the source or past it.
TEST(Resample, FrameRunsEqualSingleFrameReadsAtExtremePositions) {
  std::vector<int16_t> s(2 * 3000);
  uint32_t seed = 13;
  for (auto& v : s) v = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 17) - 16384;
  const double far = 2199023255552.0;  // 2^41
  struct Case { std::vector<double> x; int64_t shift; };
  const Case cases[] = {
      {{-0.0, 0.0, 1000.5, -0.0, 1200.25, -0.0, 1300.75}, 1000},
      {{far + 0.25, far + 1.28, far + 2.31, far + 3.34, far + 4.37, far + 5.4}, -2199023254552},
      {{1000.5, far + 0.5, 1001.5, 1002.5, 1099511627775.5, 1003.5, 1004.5, 1005.5}, 0},
  };
  Resample r;
  r.setTaps(35);
  r.setSource(3000, 3000, s.data(), 2);
  for (const Case& c : cases) {
    const int count = static_cast<int>(c.x.size());
    std::vector<float> left(count), right(count);
    r.interpolateFrames(c.x.data(), count, left.data(), right.data(), c.shift);
    for (int i = 0; i < count; ++i) {
      float l = 0.0f, rr = 0.0f;
      const auto whole = static_cast<int64_t>(c.x[i]);
      r.interpolateFrameAt(whole + c.shift, c.x[i] - static_cast<double>(whole), l, rr);
      EXPECT_EQ(left[i], l) << c.x[i] << " " << c.shift;
      EXPECT_EQ(right[i], rr) << c.x[i] << " " << c.shift;
    }
  }
}
