/*
 * Drives the phono filter with constants, noise and tones and checks its gain at 0 Hz, its
 * frequency response and its place in a deck's input path. Response checks divide by the level at
 * 1 kHz, so they judge the shape of the curve and not its absolute gain. The last test plays two
 * tones through the engine and compares the mix, sample by sample, with a filter of its own fed
 * the same input.
 */
#include "effects/riaa_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "audio/mixer/mixer_test_support.h"
#include "audio/mixer/sample_convert.h"
#include "effects/effects_test_support.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

double dB(double ratio) { return 20 * std::log10(ratio); }

// Steady-state level of a tone through the filter at rate (gain 1).
double filteredLevel(int rate, double hz) {
  RIAACorrection riaa(rate);
  riaa.setGain(1.0);
  auto v = tone(size_t(rate) * 2, hz, 100, rate);
  for (float& x : v) {
    // The filter takes both channels at once; the right one gets a copy and its result is dropped.
    float r = x;
    riaa.processSample(&x, &r);
  }
  return levelAt(v, size_t(rate), hz, rate);
}

// Magnitude of the analogue curve, 1 at 0 Hz. At 1000 Hz the factors are about 2.23 / (20.0 *
// 1.11), or 0.10, some 20 dB down.
double curve(double hz) {
  const std::complex<double> s(0.0, 2 * std::numbers::pi * hz);
  return std::abs((1.0 + s * 318e-6) / ((1.0 + s * 3180e-6) * (1.0 + s * 75e-6)));
}

TEST(RIAACorrection, ConstantInputSettlesAtTheGainAtZeroHertzTimesTheOutputGain) {
  for (int rate : {44100, 32000, 96000}) {
    RIAACorrection riaa(rate);
    float l = 0, r = 0;
    for (int i = 0; i < rate; ++i) {
      l = r = 100;
      riaa.processSample(&l, &r);
    }
    // 100 * 9.1528365 * 60 = 54917.02, the 60 being the gain a new filter starts with. 44100 uses
    // a fixed coefficient set, the other two rates derived ones.
    EXPECT_NEAR(l, 54917, rate == 44100 ? 1 : 3) << rate;
    EXPECT_EQ(l, r);
  }
}

TEST(RIAACorrection, GainZeroSilencesWhileTheHistoriesRun) {
  RIAACorrection a(44100), b(44100);
  const auto v = whiteNoise(2000, 3000);
  for (size_t i = 0; i < v.size(); ++i) {
    a.setGain(i < 1000 ? 0.0 : 60.0);
    float al = v[i], ar = v[i], bl = v[i], br = v[i];
    a.processSample(&al, &ar);
    b.processSample(&bl, &br);
    if (i < 1000) {
      EXPECT_EQ(al, 0.0f);
    } else {
      // Exact equality holds because the gain is applied after the histories are stored: a's muted
      // samples left it in the same state as b.
      EXPECT_EQ(al, bl);
    }
  }
}

TEST(RIAACorrection, HighRatesFollowSoxRiaaRelativeTo1kHz) {
  for (int rate : {88200, 96000}) {
    auto level = [&](double hz, bool sox) {
      auto v = tone(size_t(rate) * 2, hz, 1000, rate);
      if (sox) return levelAt(soxRun(v, rate, "riaa"), size_t(rate), hz, rate);
      RIAACorrection riaa(rate);
      riaa.setGain(1.0);
      for (float& x : v) {
        float r = x;
        riaa.processSample(&x, &r);
      }
      return levelAt(v, size_t(rate), hz, rate);
    };
    const double ours1k = level(1000, false), sox1k = level(1000, true);
    for (double hz : {20.0, 10000.0})
      EXPECT_NEAR(dB(level(hz, false) / ours1k), dB(level(hz, true) / sox1k), 0.5) << rate << " " << hz;
  }
}

TEST(RIAACorrection, OtherRatesFollowTheCurveOfTheTimeConstants) {
  // At 32000 the derived set is fitted at 0.3 * 32000 = 9600 Hz, so 10 kHz lies just past the
  // fitted point; at 192000 it is the fitted point itself.
  for (int rate : {32000, 192000})
    for (double hz : {20.0, 10000.0})
      EXPECT_NEAR(dB(filteredLevel(rate, hz) / filteredLevel(rate, 1000)), dB(curve(hz) / curve(1000)), 0.5)
          << rate << " " << hz;
}

TEST(RIAACorrection, UnloadedPhonoDeckPlaysItsInputCorrected) {
  cleanEngine();
  DriverMemory mem{tnv::platform::SampleType::Float32, 512, 8, 8};
  dsp_asio_initPlayer(0, 0, 1, 60.0);
  outputChainsWithoutDcFilter();
  dsp_asio_setVolumes(0, 0, 1.0, 0.5f);
  RIAACorrection alone(44100);
  alone.setGain(60.0);
  double worst = 0, level100 = 0, level1k = 0;
  int64_t frame = 0;
  for (int block = 0; block < 40; ++block) {
    std::vector<float> expectLeft(mem.frames), expectRight(mem.frames);
    for (int f = 0; f < mem.frames; ++f, ++frame) {
      float l = float(20 * std::sin(2 * std::numbers::pi * 100 * frame / 44100.0));
      float r = float(200 * std::sin(2 * std::numbers::pi * 1000 * frame / 44100.0));
      // The input must be written before the filter call below, which overwrites l and r.
      writeDriverSample(mem.type, mem.in[0].data(), f, l);
      writeDriverSample(mem.type, mem.in[1].data(), f, r);
      alone.processSample(&l, &r);
      expectLeft[f] = l, expectRight[f] = r;
    }
    mem.mix();
    // The lone filter has already run on these blocks too, so its histories stay in step with the
    // deck's.
    if (block < 4) continue;  // the deck's gain ramp opens first
    for (int f = 0; f < mem.frames; ++f) {
      const float l = readDriverSample(mem.type, mem.out[0].data(), f);
      const float r = readDriverSample(mem.type, mem.out[1].data(), f);
      worst = std::max({worst, double(std::fabs(l - expectLeft[f])), double(std::fabs(r - expectRight[f]))});
      level100 = std::max(level100, double(std::fabs(l)));
      level1k = std::max(level1k, double(std::fabs(r)));
    }
  }
  EXPECT_LE(worst, 0.05);
  // These bounds, 2400 and 8400, also catch a fault shared by both filters, which the sample
  // comparison would miss.
  EXPECT_GT(level100, 20 * 60 * 2);   // lifted well above its input
  EXPECT_LT(level1k, 200 * 60 * 0.7);  // lowered against the 100 Hz tone
  cleanEngine();
}

}  // namespace
}  // namespace deckcore
