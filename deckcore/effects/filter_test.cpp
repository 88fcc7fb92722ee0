/*
 * Checks the filter against outside references and against itself. The settled responses are
 * compared with sox running coefficients computed here in double precision, so sox has to be on
 * the path; glides are checked by counting samples until a value arrives. The rest covers
 * clamping, non-finite input, pass-through at mix 0 and bit equality between block and
 * single-sample calls. Several tests first run silence through the filter, which moves the glides
 * on while the histories stay at zero.
 */
#include "effects/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "effects/effects_test_support.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

// Not normalised: a0 is kept because sox's biquad effect takes all six numbers and divides by a0
// itself.
struct Raw {
  double b0, b1, b2, a0, a1, a2;
};

// Cookbook coefficients of a processing type, written out independently of the filter.
Raw cookbook(int type, double hz, double q, double gainDb, double rate) {
  const double A = std::pow(10.0, std::fabs(gainDb) / 40), w = 2 * std::numbers::pi * hz / rate;
  const double cs = std::cos(w), sn = std::sin(w);
  const double alpha = sn * std::sinh(std::log(2.0) / 2 * q * w / sn);
  // The radicand reduces to 2A, so it is positive for any gain.
  const double K = std::sqrt((A * A + 1) - (A - 1) * (A - 1));  // slope 1
  switch (type) {
    case 0:
      return {A * ((A + 1) - (A - 1) * cs + K * sn), 2 * A * ((A - 1) - (A + 1) * cs),
              A * ((A + 1) - (A - 1) * cs - K * sn), (A + 1) + (A - 1) * cs + K * sn,
              -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - K * sn};
    case 1:
      return {A * ((A + 1) + (A - 1) * cs + K * sn), -2 * A * ((A - 1) + (A + 1) * cs),
              A * ((A + 1) + (A - 1) * cs - K * sn), (A + 1) - (A - 1) * cs + K * sn,
              2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - K * sn};
    case 2: return {1, -2 * cs, 1, 1 + alpha, -2 * cs, 1 - alpha};
    case 3: return {1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A};
    case 4: return {(1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha};
    case 5: return {(1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha};
    default: return {alpha, 0, -alpha, 1 + alpha, -2 * cs, 1 - alpha};
  }
}

TEST(Filter, SettledResponsesEqualSoxBiquadForEveryTypeAndMix) {
  constexpr int kRate = 44100;
  constexpr double kHz = 1000, kQ = 1.0;
  const auto noise = whiteNoise(kRate, 8000.0f);
  for (int type = 0; type <= 6; ++type) {
    // -1 is the fully filtered end of a blended response and a 1 dB cut for a shelf. At 6 or -6 a
    // blended response extrapolates: 1 - 6 = -5 parts dry plus 6 parts wet.
    for (double mix : {-1.0, 6.0, -6.0}) {
      // What the sign of the mix turns the response into, and how the output is formed.
      int processing = type;
      if (mix > 0) processing = type == 4 ? 1 : type == 5 ? 0 : type;
      if (mix < 0) processing = type == 0 ? 1 : type == 1 ? 0 : type == 3 ? 2 : type;
      const bool blended = processing == 2 || processing == 4 || processing == 5;
      const double scale = !blended && mix < 0 ? std::pow(2.0, mix / 6) : 1.0;
      const Raw c = cookbook(processing, kHz, kQ, mix, kRate);
      char effect[400];
      std::snprintf(effect, sizeof effect, "biquad %.17g %.17g %.17g %.17g %.17g %.17g", c.b0, c.b1, c.b2,
                    c.a0, c.a1, c.a2);
      const auto y = soxRun(noise, kRate, effect);
      ASSERT_EQ(y.size(), noise.size());

      filter f(kRate);
      f.setType(type);
      f.setCutoff(kHz);
      f.setQ(kQ);
      f.setMix(mix);
      // The first sample takes type and cutoff at once because the mix is still 0. Q then needs
      // 3.5 / 0.02 = 175 samples and a mix of 6 needs 300, so 20000 is ample.
      for (int i = 0; i < 20000; ++i) {  // glide to the settings on silence: histories stay 0
        float s = 0;
        f.processMono(s);
      }
      double worst = 0;
      for (size_t i = 0; i < noise.size(); ++i) {
        float s = noise[i];
        f.processMono(s);
        const double blend = std::fabs(mix);
        const double expected = blended ? (1 - blend) * noise[i] + blend * y[i] : scale * y[i];
        worst = std::max(worst, std::fabs(s - expected));
      }
      // Samples are on the 16-bit scale, so this allows half an integer step against noise of
      // 8000.
      EXPECT_LE(worst, 0.5) << "type " << type << " mix " << mix;
    }
  }
}

TEST(Filter, CutoffGlidesAtSevenHertzAbove600AndFourTenthsBelow) {
  filter f(44100);
  f.setMix(-1);
  f.setType(4);
  f.setCutoff(17500);
  float s = 0;
  // A new filter's first type change happens at mix 0 and jumps the cutoff straight to 17500, so
  // the glide under test starts from a settled filter.
  for (int i = 0; i < 20000; ++i) f.processMono(s);
  ASSERT_EQ(f.currentCutoff(), 17500.0f);

  int expected = 0;
  // Replays the glide in float with the filter's own steps and snap, which makes the count exact
  // enough to test the very sample of arrival below.
  for (float c = 17500.0f; c != 5.0f; ++expected) {
    const float step = c < 600.0f ? 0.4f : 7.0f;
    c = std::fabs(c - 5.0f) < step ? 5.0f : c - step;
  }
  EXPECT_NEAR(expected, 2415 + 1475, 2);  // (17500 - 600) / 7, then (595 - 5) / 0.4
  f.setCutoff(2);
  EXPECT_EQ(f.targetCutoff(), 5.0f);
  for (int i = 1; i < expected; ++i) f.processMono(s);
  EXPECT_GT(f.currentCutoff(), 5.0f);
  f.processMono(s);
  EXPECT_EQ(f.currentCutoff(), 5.0f);
}

TEST(Filter, TypeChangeFadesOutSwitchesAndGlidesBack) {
  filter f(44100);
  f.setType(4);
  f.setCutoff(1000);
  f.setMix(-1);
  float s = 0;
  for (int i = 0; i < 1000; ++i) f.processMono(s);
  ASSERT_EQ(f.getParameter(6), -1.0);
  f.setType(5);
  f.setCutoff(3000);
  int toZero = 0;
  while (f.currentType() != 5 && toZero < 1000) {
    f.processMono(s);
    ++toZero;
  }
  // A mix of 1 at 0.02 a sample gives 50; float rounding and the switching sample itself need the
  // tolerance.
  EXPECT_NEAR(toZero, 50, 3);
  EXPECT_EQ(f.getParameter(6), 0.0);
  EXPECT_EQ(f.currentCutoff(), 3000.0f);  // jumps once the filter is faded out
  for (int i = 0; i < 60; ++i) f.processMono(s);
  EXPECT_EQ(f.getParameter(6), -1.0);
}

TEST(Filter, SettersClampAndReadBack) {
  filter f(44100);
  struct Case {
    int n;
    double set, read;
  };
  // 0.2f and not 0.2, because the stored float widens to a double that differs from 0.2. 30000 Hz
  // comes back as 44100 / 2 - 100 = 21950.
  const Case cases[] = {{0, 2, 5}, {0, 30000, 21950}, {3, 0.1, 0.2f}, {3, 50, 20}, {5, -0.5, -0.5}};
  for (const Case& c : cases) {
    f.setParameter(c.n, c.set);
    EXPECT_EQ(f.getParameter(c.n), c.read) << c.n << " " << c.set;
  }
  f.setParameter(4, 3.9);
  f.setParameter(1, 48000);
  for (int n : {1, 2, 4, 7}) EXPECT_EQ(f.getParameter(n), 0.0) << n;
}

TEST(Filter, OutOfRangeShelfSlopeAndNonFiniteInputsNeverLeaveNaN) {
  // At mix -24 A is 3.98, so an unclamped slope of 50 would put 16.85 / 50 - 8.89 = -8.55 under
  // the root.
  for (double slope : {50.0, 1e9, 0.0, -3.0, std::nan("")}) {
    filter f(44100);
    f.setType(0);
    f.setMix(-24);
    f.setCutoff(300);
    f.setGain(slope);
    const auto noise = whiteNoise(4000, 10000.0f);
    bool finite = true;
    for (size_t i = 0; i < noise.size(); ++i) {
      // Only the right channel meets the infinity. From sample 111 on both outputs must be finite,
      // which fails if it stayed in the feedback.
      float l = noise[i], r = i == 100 ? std::numeric_limits<float>::infinity() : noise[i];
      f.processStereo(l, r);
      if (i > 110) finite = finite && std::isfinite(l) && std::isfinite(r);
    }
    EXPECT_TRUE(finite) << slope;
  }
}

TEST(Filter, SettledAtMixZeroPassesSamplesAndKeepsHistories) {
  filter f(44100);
  f.setType(4);
  f.setCutoff(500);
  float s = 0;
  // The mix keeps its default of 0; these samples let type and cutoff settle, after which output
  // must equal input exactly.
  for (int i = 0; i < 100; ++i) f.processMono(s);
  const auto noise = whiteNoise(256, 5000.0f);
  for (float x : noise) {
    float y = x;
    f.processMono(y);
    EXPECT_EQ(y, x);
  }
}

// The block forms against the per-sample calls, bit for bit, for every processing form (blend,
// scaled, wet only, dry/wet): a glide into the first block, settled blocks after, a non-finite
// sample that resets one channel's history, and the two channels apart.
TEST(Filter, BlockFormsGiveThePerSampleBitsForEveryForm) {
  struct Case {
    int type;
    double mix;
  };
  // The sign of the mix remaps some of these: {4, 0.3} runs as a high shelf and {3, -0.8} as a
  // notch.
  const Case cases[] = {{0, 1.0}, {1, 0.5}, {2, 1.0}, {3, -0.8}, {4, 0.3}, {5, -1.0}, {1, 1.0}};
  const auto noise = whiteNoise(1500, 20000.0f);
  for (const Case& c : cases)
    for (int form = 0; form < 2; ++form) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " mix " << c.mix << (form ? " stereo" : " pair"));
      filter block(44100), each(44100);
      for (filter* f : {&block, &each}) {
        f->setType(c.type);
        f->setQ(1.5);
        f->setCutoff(900);
        f->setMix(c.mix);
      }
      // Right is the noise reversed, so exchanged channels would show.
      std::vector<float> left(noise), right(noise.rbegin(), noise.rend());
      // Q glides longest, 3.0 / 0.02 = 150 steps, so sample 700 falls in a settled block.
      left[700] = std::numeric_limits<float>::infinity();
      std::vector<float> el = left, er = right;
      for (std::size_t first = 0; first < left.size(); first += 250) {
        const int n = static_cast<int>(std::min<std::size_t>(250, left.size() - first));
        if (form)
          block.processStereoBlock(&left[first], &right[first], n);
        else
          block.processChannelPairBlock(&left[first], &right[first], n);
        for (std::size_t i = first; i < first + n; ++i)
          if (form) {
            each.processStereo(el[i], er[i]);
          } else {
            each.processChannel(el[i], 0);
            each.processChannel(er[i], 1);
          }
      }
      // Bytes are compared, so even 0 and -0 count as different.
      EXPECT_EQ(0, std::memcmp(left.data(), el.data(), sizeof(float) * left.size()));
      EXPECT_EQ(0, std::memcmp(right.data(), er.data(), sizeof(float) * right.size()));
    }
}

}  // namespace
}  // namespace deckcore
