/*
 * Checks the parts of the timecode analysis one at a time on small signals whose results can be
 * worked out by hand. Ramps give each sample a value that tells its position, so delays, wraps and
 * windows can be compared exactly; pure tones test the correlator, the decimator and the
 * interpolator. Several calls take a count by reference as the amount offered and return in it the
 * amount used, which is why the tests set n and bins again between calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "effects/timecode/bin_interpolator.h"
#include "effects/timecode/dual_ring_buffer.h"
#include "effects/timecode/halfband_decimator.h"
#include "effects/timecode/hann_window.h"
#include "effects/timecode/peak_phase_tracker.h"
#include "effects/timecode/sliding_spectrum.h"
#include "effects/timecode/smoothers.h"
#include "effects/timecode/tone_correlator.h"

namespace deckcore::timecode {
namespace {

// Whole numbers of this size are exact in float, so the tests can compare ramps for equality.
std::vector<float> ramp(int n, float start) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = start + i;
  return v;
}

TEST(HannWindow, PeriodicTablesSharedAcrossHandles) {
  HannWindow256 a, b;
  HannWindow128 c;
  // Compares the pointers, not the contents: two handles of one length must use the same table.
  EXPECT_EQ(a.table(), b.table());
  EXPECT_EQ(a.length(), 256);
  EXPECT_EQ(c.length(), 128);
  EXPECT_EQ(a.table()[0], 0.0f);
  // In a periodic window of 256 the peak falls exactly on index 128; a symmetric one would have it
  // between 127 and 128.
  EXPECT_FLOAT_EQ(a.table()[128], 1.0f);
  EXPECT_FLOAT_EQ(a.table()[64], 0.5f);
  EXPECT_FLOAT_EQ(c.table()[32], 0.5f);
}

TEST(DualRingBuffer, ExchangeDelaysByTheLength) {
  DualRingBuffer ring(128);
  const std::vector<float> a = ramp(300, 1), b = ramp(300, -1000);
  std::vector<float> outA(300), outB(300);
  // Two calls of uneven size, as a caller's blocks would come.
  ring.exchange(a.data(), b.data(), outA.data(), outB.data(), 100);
  ring.exchange(a.data() + 100, b.data() + 100, outA.data() + 100, outB.data() + 100, 200);
  for (int i = 0; i < 300; ++i) {
    // The first 128 outputs are the zeros the ring began with; output 128 is then a[0], and the
    // 100/200 split must leave no seam.
    EXPECT_EQ(outA[i], i < 128 ? 0.0f : a[i - 128]) << i;
    EXPECT_EQ(outB[i], i < 128 ? 0.0f : b[i - 128]) << i;
  }
  EXPECT_EQ(ring.position(), 300 % 128);
}

TEST(DualRingBuffer, LoadOfTheWrongLengthChangesNothingAndReadWraps) {
  const std::vector<float> a = ramp(128, 0), b = ramp(128, 500);
  DualRingBuffer ring(128, a.data(), b.data());
  ring.setPosition(5);
  const std::vector<float> shortA(100, 9.0f);
  EXPECT_EQ(ring.load(shortA.data(), shortA.data(), 100), -1);
  EXPECT_EQ(ring.position(), 5);
  std::vector<float> outA(200), outB(200);
  // The offset counts from the position and wraps: (5 + 130) % 128 = 7, so reading starts at a[7].
  EXPECT_EQ(ring.read(outA.data(), outB.data(), 200, 130), 128);  // limited to the length
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(outA[i], a[(7 + i) % 128]) << i;
    EXPECT_EQ(outB[i], b[(7 + i) % 128]) << i;
  }
  // The channels are loaded swapped, so channel A now holds b; a successful load also returns the
  // position to 0.
  EXPECT_EQ(ring.load(b.data(), a.data(), 128), 0);
  EXPECT_EQ(ring.position(), 0);
  EXPECT_EQ(ring.write(a.data(), b.data(), 3), 3);
  ring.read(outA.data(), outB.data(), 1, 0);
  // Three samples were written over places 0 to 2, so offset 0 now points at place 3, the oldest
  // sample, with value 503.
  EXPECT_EQ(outA[0], b[3]);
  ring.clear();
  ring.read(outA.data(), outB.data(), 128, 0);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(outA[i] + outB[i], 0.0f);
}

TEST(SlidingSpectrum, DeliversTheSpectrumOfTheLast256SamplesEveryHop) {
  SlidingSpectrum spectrum;
  Fft256 fft;
  const std::vector<float> a = ramp(400, 0), b = ramp(400, 1000);
  std::vector<float> re(256), im(256);
  // On entry n is the samples offered and bins the room for output; on return they hold what was
  // consumed and delivered.
  int n = 400, bins = 256;
  // 300 samples fill the first hop of 300; the spectrum covers samples 44 .. 299.
  EXPECT_EQ(spectrum.push(a.data(), b.data(), re.data(), im.data(), n, bins, 300, true), 256);
  EXPECT_EQ(n, 300);
  EXPECT_EQ(bins, 256);
  std::vector<float> expected(512);
  for (int i = 0; i < 256; ++i) {
    // The two channels form one complex signal, a + ib, stored interleaved. The hop ended at
    // sample 300, so the last 256 samples begin at 44.
    expected[2 * i] = a[44 + i];
    expected[2 * i + 1] = b[44 + i];
  }
  fft.forward(expected.data());
  for (int k = 0; k < 256; ++k) {
    EXPECT_FLOAT_EQ(re[k], expected[2 * k]) << k;
    EXPECT_FLOAT_EQ(im[k], expected[2 * k + 1]) << k;
  }
  // The rest does not complete another hop: everything consumed, no bins.
  n = 100;
  bins = 256;
  EXPECT_EQ(spectrum.push(a.data() + 300, b.data() + 300, re.data(), im.data(), n, bins, 300, true), 0);
  EXPECT_EQ(n, 100);
  EXPECT_EQ(spectrum.getCount(), 100);
  // A short output takes only what fits.
  n = 400;
  bins = 10;
  // 100 samples are still pending from the call before, so a hop of 200 is complete after 100
  // more, and the other 300 are left to the caller. The spectrum is cut to the 10 bins that fit.
  EXPECT_EQ(spectrum.push(a.data(), b.data(), re.data(), im.data(), n, bins, 200, true), 10);
  EXPECT_EQ(n, 100);
}

TEST(ToneCorrelator, ReportsEachHopAndCorrelatesTheLast128Samples) {
  std::vector<float> cosK(128), sinK(128), in(40);
  for (int j = 0; j < 128; ++j) {
    // Four whole cycles in 128 samples, so the sine and cosine kernels are orthogonal over the
    // ring.
    cosK[j] = static_cast<float>(std::cos(2 * M_PI * 4 * j / 128));
    sinK[j] = static_cast<float>(std::sin(2 * M_PI * 4 * j / 128));
  }
  ToneCorrelator correlator(cosK.data(), sinK.data());
  for (int i = 0; i < 40; ++i) in[i] = 1.0f;
  int n = 40;
  // push stops at the first completed hop, so the 40 samples go in as 16, 16 and 8, and the last 8
  // stay counted towards the next hop.
  EXPECT_TRUE(correlator.push(in.data(), n, 16));
  EXPECT_EQ(n, 16);
  n = 24;
  EXPECT_TRUE(correlator.push(in.data() + 16, n, 16));
  EXPECT_EQ(n, 16);
  n = 8;
  EXPECT_FALSE(correlator.push(in.data() + 32, n, 16));
  EXPECT_EQ(n, 8);
  EXPECT_EQ(correlator.getCount(), 8);

  // A full ring of the kernel's own tone correlates to 64 in phase, 0 in quadrature.
  correlator.reset();
  std::vector<float> tone(cosK);
  n = 128;
  EXPECT_TRUE(correlator.push(tone.data(), n, 128));
  EXPECT_NEAR(correlator.i(), 64.0f, 1e-3);
  EXPECT_NEAR(correlator.q(), 0.0f, 1e-3);
  // Power is the sum of the squares of both parts: 64 x 64 + 0 = 4096.
  EXPECT_NEAR(correlator.power(), 4096.0f, 0.5);
  std::vector<float> ring(128);
  correlator.readRing(ring.data());
  // Exactly 128 samples went in, so the ring reads back oldest first as the whole tone.
  EXPECT_EQ(ring, tone);
}

TEST(PeakPhaseTracker, ReportsTheEarliestLargestEntryOncePerPeriod) {
  // The fraction is the distance from the peak to the period's last entry, in periods: a peak at
  // index 5 of 8 gives (7 - 5) / 8 = 0.25.
  struct Case {
    std::vector<double> period;
    int index;
    double fraction;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 9, 1, 0}, 5, 0.25},
      {{0, 7, 2, 7, 4, 1, 1, 0}, 1, 0.75},  // equal maxima: the earlier one
      {{3, 3, 3, 3, 3, 3, 3, 3}, 0, 0.875},
  };
  for (const Case& c : cases) {
    PeakPhaseTracker tracker(8);
    int index[2] = {-1, -1};
    double value[2] = {-1, -1}, fraction[2] = {-1, -1};
    // Just the eighth push completes the period and reports.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tracker.push(c.period[i], index, value, fraction), i == 7);
    EXPECT_EQ(index[0], c.index);
    EXPECT_EQ(value[0], c.period[c.index]);
    EXPECT_DOUBLE_EQ(fraction[0], c.fraction);
    EXPECT_EQ(index[1], -1);  // the previous report moved one place on
  }
}

TEST(Smoothers, RunningMediansAndSpreadsStartFromZeros) {
  Median3Int m3;
  const int32_t in[3] = {5, 1, 9};
  int32_t out[3], spread[3];
  m3.process(in, out, spread, 3);
  // The windows are {0, 0, 5}, {0, 5, 1} and {5, 1, 9}, with medians 0, 1 and 5. The spread is
  // largest minus smallest, so the last one is 9 - 1 = 8.
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{0, 1, 5}));
  EXPECT_EQ(std::vector<int32_t>(spread, spread + 3), (std::vector<int32_t>{5, 5, 8}));
  EXPECT_EQ(m3.maximum(), 9);
  EXPECT_EQ(m3.seenCount(), 3);

  Median3 d3;
  const double din[3] = {1, 5, 3};
  double dout[3], dspread[3];
  d3.process(din, dout, dspread, 3);
  EXPECT_EQ(std::vector<double>(dout, dout + 3), (std::vector<double>{0, 1, 3}));
  EXPECT_EQ(std::vector<double>(dspread, dspread + 3), (std::vector<double>{1, 5, 4}));

  Median5 d5;
  const double five[6] = {10, 20, 30, 40, 50, -60};
  double out5[6];
  // The spread output may be null when it is not wanted.
  d5.process(five, out5, nullptr, 6);
  // The two zeros at the front last until three real values are in the window. The final window
  // {20, 30, 40, 50, -60} still has median 30, so one outlier does not move it.
  EXPECT_EQ(std::vector<double>(out5, out5 + 6), (std::vector<double>{0, 0, 10, 20, 30, 30}));
  double state[5];
  d5.getState(state);
  EXPECT_EQ(state[0], -60);  // newest first
  Median5Int i5;
  const int32_t held[5] = {1, 2, 3, 4, 5};
  // The state is given newest first, so the next value pushes out the 5 at the end.
  i5.setState(held);
  int32_t one = 100, median;
  i5.process(&one, &median, nullptr, 1);
  EXPECT_EQ(median, 3);  // of 100, 1, 2, 3, 4
  i5.reset();
  EXPECT_EQ(i5.maximum(), 0);
  EXPECT_EQ(i5.seenCount(), 0);
}

// Gain of one decimator stage for a sine at `hz` (44.1 kHz in), in dB, from the steady part.
double decimatorGainDb(double hz) {
  HalfbandDecimator decimator(1);
  const int n = 16384;
  std::vector<float> a(n), b(n, 0.0f);
  for (int i = 0; i < n; ++i) a[i] = static_cast<float>(std::sin(2 * M_PI * hz * i / 44100.0));
  std::vector<float> outA(n), outB(n);
  int out = 0;
  decimator.process(a.data(), b.data(), outA.data(), outB.data(), n, out);
  double power = 0;
  // The first half of the output is skipped, as it holds the filter's start-up. Power is measured
  // whatever the frequency, because a tone above the new band folds down: 20000 Hz appears at 2050
  // Hz at the halved rate.
  for (int i = out / 2; i < out; ++i) power += double(outA[i]) * outA[i];
  power /= (out - out / 2);
  // A full-scale sine has mean power 0.5, so 0 dB means unchanged.
  return 10 * std::log10(power / 0.5);
}

TEST(HalfbandDecimator, HalvesTheRateWithAFlatPassbandAndAStopband) {
  HalfbandDecimator decimator(2);
  const std::vector<float> a = ramp(64, 0), b = ramp(64, 100);
  std::vector<float> outA(64), outB(64);
  int out = 0;
  ASSERT_TRUE(decimator.setStages(1));
  decimator.process(a.data(), b.data(), outA.data(), outB.data(), 64, out);
  EXPECT_EQ(out, 32);
  decimator.reset();
  ASSERT_TRUE(decimator.setStages(2));
  decimator.process(a.data(), b.data(), outA.data(), outB.data(), 64, out);
  EXPECT_EQ(out, 16);
  ASSERT_TRUE(decimator.setStages(0));
  // The decimator was built for two stages, so three are refused and the setting of 0 stays in
  // force, as the unchanged copy of 64 samples below shows.
  EXPECT_FALSE(decimator.setStages(3));
  decimator.process(a.data(), b.data(), outA.data(), outB.data(), 64, out);
  EXPECT_EQ(out, 64);
  EXPECT_EQ(outA, a);
  EXPECT_EQ(outB, b);

  for (double hz : {100.0, 500.0, 1000.0, 1500.0, 2000.0}) EXPECT_LT(std::abs(decimatorGainDb(hz)), 0.1) << hz;
  // The two four-coefficient branches leave a stopband floor of about 33 dB (35.5 dB at 20 kHz).
  for (double hz : {15000.0, 18000.0, 20000.0, 21500.0}) EXPECT_LT(decimatorGainDb(hz), -33.0) << hz;
}

TEST(HalfbandDecimator, ChannelsAreIndependentAndStateRoundTrips) {
  HalfbandDecimator first(1), second(1);
  std::vector<float> a(100), b(100, 0.0f), outA(100), outB(100), againA(100), againB(100);
  for (int i = 0; i < 100; ++i) a[i] = static_cast<float>(std::sin(i * 0.3) * 1000);
  int out = 0;
  // An odd count leaves one sample of a pair waiting, so the held samples and the phase have to be
  // carried over along with the filter states.
  first.process(a.data(), b.data(), outA.data(), outB.data(), 51, out);
  // Carry the whole state over to a second decimator mid-stream.
  double s0[2], s1[2];
  first.getStateA(0, s0, s1);
  second.setStateA(0, s0, s1);
  first.getStateB(0, s0, s1);
  second.setStateB(0, s0, s1);
  second.setHeld(0, first.getHeldA(0), first.getHeldB(0));
  second.setPhase(first.getPhase());
  // Overwrites the earlier output, so the comparison covers just the 49 samples after the
  // hand-over.
  first.process(a.data() + 51, b.data() + 51, outA.data(), outB.data(), 49, out);
  int out2 = 0;
  second.process(a.data() + 51, b.data() + 51, againA.data(), againB.data(), 49, out2);
  ASSERT_EQ(out, out2);
  for (int i = 0; i < out; ++i) {
    EXPECT_EQ(outA[i], againA[i]);
    EXPECT_LT(std::abs(outB[i]), 1e-12f);  // silence stays silent beside a loud channel
  }
}

TEST(BinInterpolator, QuinnEstimatesOfAFractionalBin) {
  // A tone at bin 8.3 without a window, as the speed tracker's spectra are taken.
  std::vector<std::complex<double>> x(256);
  for (int n = 0; n < 256; ++n) x[n] = std::polar(1.0, 2 * M_PI * 8.3 * n / 256);
  // Computes one bin directly from the definition of the DFT, which keeps the test independent of
  // Fft256.
  auto bin = [&](int k) {
    std::complex<double> s = 0;
    for (int n = 0; n < 256; ++n) s += x[n] * std::polar(1.0, -2 * M_PI * k * n / 256);
    return s;
  };
  const auto p = bin(8), lo = bin(7), hi = bin(9);
  BinInterpolator interpolator;
  double offset = 0;
  interpolator.estimateC(p.real(), p.imag(), lo.real(), lo.imag(), hi.real(), hi.imag(), offset);
  EXPECT_NEAR(offset, 0.3, 1e-3);
  interpolator.estimateA(p.real(), p.imag(), lo.real(), lo.imag(), hi.real(), hi.imag(), offset);
  EXPECT_NEAR(offset, 0.3, 1e-3);
  // With both neighbours at zero the ratios are zero, and so are both one-sided estimates.
  interpolator.estimateB(1, 0, 0, 0, 0, 0, offset);
  EXPECT_EQ(offset, 0.0);
  double re, im;
  interpolator.complexDivide(1, 2, 3, 4, re, im);  // (1 + 2i) / (3 + 4i) = 0.44 + 0.08i
  EXPECT_NEAR(re, 0.44, 1e-12);
  EXPECT_NEAR(im, 0.08, 1e-12);
}

}  // namespace
}  // namespace deckcore::timecode
