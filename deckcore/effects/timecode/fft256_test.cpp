/*
 * Works up from the table builders through the general 2^M routines to the fixed 256-point class.
 * Random inputs are compared with a direct double-precision sum that shares no tables or
 * butterflies with the code under test, while impulses and single tones are held against spectra
 * known in closed form. Fixed seeds make each run see the same data.
 */
#include "effects/timecode/fft256.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "effects/timecode/fft_routines.h"

namespace deckcore::timecode {
namespace {

using cd = std::complex<double>;

// Evaluates the defining sum at quadratic cost, with the same negative exponent and lack of
// scaling as the forward transforms, so results compare bin by bin without adjustment.
std::vector<cd> naiveDft(const std::vector<float>& interleaved) {
  const int n = static_cast<int>(interleaved.size() / 2);
  std::vector<cd> out(n);
  for (int k = 0; k < n; ++k) {
    cd sum = 0;
    for (int j = 0; j < n; ++j)
      sum += cd(interleaved[2 * j], interleaved[2 * j + 1]) * std::polar(1.0, -2 * M_PI * double(k) * j / n);
    out[k] = sum;
  }
  return out;
}

std::vector<float> randomSignal(int floats, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(floats);
  for (float& x : v) x = dist(rng);
  return v;
}

// Largest deviation from the reference relative to the reference's largest magnitude.
double relativeError(const float* interleaved, const std::vector<cd>& reference) {
  double worst = 0, scale = 0;
  for (size_t k = 0; k < reference.size(); ++k) {
    worst = std::max(worst, std::abs(cd(interleaved[2 * k], interleaved[2 * k + 1]) - reference[k]));
    scale = std::max(scale, std::abs(reference[k]));
  }
  // Dividing by the largest bin lets one tolerance serve every size, since unscaled spectra grow
  // with the transform length. The reference must not be all zero.
  return worst / scale;
}

TEST(FftTables, CosineAndBitReversalTablesFor256Points) {
  float cosTable[cosTableSize(8)];
  int16_t bitReverse[bitReverseTableSize(8)];
  makeCosTable(8, cosTable);
  makeBitReverseTable(8, bitReverse);
  EXPECT_EQ(cosTableSize(8), 65);
  EXPECT_EQ(cosTable[0], 1.0f);
  EXPECT_EQ(cosTable[64], 0.0f);
  EXPECT_NEAR(cosTable[32], std::sqrt(0.5), 1e-7);
  ASSERT_EQ(bitReverseTableSize(8), 8);
  // For M = 8 the table reverses 8/2 - 1 = 3 bits: index 1 is 001 and gives 100 = 4, index 3 is
  // 011 and gives 110 = 6.
  const int16_t expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bitReverse[i], expected[i]) << i;
  EXPECT_EQ(bitReverseTableSize(7), 4);
}

// Covers both paths: an odd M starts with a lone radix-2 stage, an even M uses radix-4 stages
// only.
TEST(FftRoutines, EverySizeMatchesTheDirectTransform) {
  for (int M = 1; M <= 11; ++M) {
    std::vector<float> cosTable(cosTableSize(M));
    // The table size is 0 for M = 1, so the extra entry keeps the vector from being empty; the
    // transform never reads it.
    std::vector<int16_t> bitReverse(bitReverseTableSize(M) + 1);
    makeCosTable(M, cosTable.data());
    makeBitReverseTable(M, bitReverse.data());
    // 2 << M counts floats, two for each of the 2^M complex values.
    std::vector<float> data = randomSignal(2 << M, M);
    const std::vector<cd> reference = naiveDft(data);
    complexFft(data.data(), M, 1, cosTable.data(), bitReverse.data());
    EXPECT_LT(relativeError(data.data(), reference), 1e-5) << "M = " << M;
  }
}

TEST(FftRoutines, FourPointKernel) {
  float cosTable[2];
  int16_t bitReverse[1];
  makeCosTable(2, cosTable);
  makeBitReverseTable(2, bitReverse);
  float impulse[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  complexFft(impulse, 2, 1, cosTable, bitReverse);
  const float ones[8] = {1, 0, 1, 0, 1, 0, 1, 0};
  float delayed[8] = {0, 0, 1, 0, 0, 0, 0, 0};
  // An impulse delayed by one sample turns bin k by e^(-2 pi i k / 4), which pins the sign of the
  // exponent; the undelayed impulse would look the same with either sign.
  complexFft(delayed, 2, 1, cosTable, bitReverse);
  const float rotating[8] = {1, 0, 0, -1, -1, 0, 0, 1};  // 1, -i, -1, i
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(impulse[i], ones[i]) << i;
    EXPECT_NEAR(delayed[i], rotating[i], 1e-7) << i;
  }
}

TEST(Fft256, ImpulseGivesAllOnes) {
  Fft256 fft;
  std::vector<float> data(512, 0.0f);
  data[0] = 1.0f;
  fft.forward(data.data());
  for (int k = 0; k < 256; ++k) {
    EXPECT_FLOAT_EQ(data[2 * k], 1.0f) << k;
    EXPECT_FLOAT_EQ(data[2 * k + 1], 0.0f) << k;
  }
}

TEST(Fft256, PhasorPeaksAtItsBinAndItsConjugateAtTheMirrorBin) {
  Fft256 fft;
  // The conjugate phasor turns at -8 cycles per block, which lands in bin 256 - 8 = 248. Eight
  // whole cycles fit the block, so no other bin should hold energy, and the unscaled peak equals
  // the 256 samples summed in phase.
  for (const int sign : {1, -1}) {
    std::vector<float> data(512);
    for (int n = 0; n < 256; ++n) {
      data[2 * n] = static_cast<float>(std::cos(2 * M_PI * n * 8 / 256));
      data[2 * n + 1] = static_cast<float>(sign * std::sin(2 * M_PI * n * 8 / 256));
    }
    fft.forward(data.data());
    const int peak = sign > 0 ? 8 : 248;
    EXPECT_NEAR(data[2 * peak], 256.0f, 1e-3);
    EXPECT_NEAR(data[2 * peak + 1], 0.0f, 1e-3);
    for (int k = 0; k < 256; ++k) {
      if (k == peak) continue;
      EXPECT_LT(std::hypot(data[2 * k], data[2 * k + 1]), 1e-3) << "bin " << k;
    }
  }
}

TEST(Fft256, RandomInputMatchesTheDirectTransformAndInverts) {
  Fft256 fft;
  const std::vector<float> input = randomSignal(512, 7);
  std::vector<float> data = input;
  fft.forward(data.data());
  EXPECT_LT(relativeError(data.data(), naiveDft(input)), 1e-5);
  // Runs on the output of forward, so this also checks that the 1/256 scaling is applied exactly
  // once in the round trip.
  fft.inverse(data.data());
  for (int i = 0; i < 512; ++i) EXPECT_NEAR(data[i], input[i], 1e-6) << i;
}

TEST(Fft256, RealTransformPacksTheHalfSpectrum) {
  Fft256 fft;
  const std::vector<float> real = randomSignal(256, 3);
  std::vector<float> asComplex(512, 0.0f);
  for (int n = 0; n < 256; ++n) asComplex[2 * n] = real[n];
  const std::vector<cd> reference = naiveDft(asComplex);
  std::vector<float> data = real;
  fft.realForward(data.data());
  // The added 16 keeps the tolerance from collapsing when the random samples happen to sum to
  // nearly zero in bin 0; it never drops below 1.6e-4.
  const double scale = std::abs(reference[0]) + 16;
  EXPECT_NEAR(data[0], reference[0].real(), 1e-5 * scale);
  // Bin 128 of a real signal has no imaginary part, so its real part can take the slot beside
  // X[0].
  EXPECT_NEAR(data[1], reference[128].real(), 1e-5 * scale);
  for (int k = 1; k < 128; ++k) {
    EXPECT_NEAR(data[2 * k], reference[k].real(), 1e-5 * scale) << k;
    EXPECT_NEAR(data[2 * k + 1], reference[k].imag(), 1e-5 * scale) << k;
  }
}

TEST(Fft256, SplitTwoRealGivesEachSignalsSpectrum) {
  Fft256 fft;
  const std::vector<float> x = randomSignal(256, 11), y = randomSignal(256, 12);
  std::vector<float> z(512), xc(512, 0.0f), yc(512, 0.0f);
  for (int n = 0; n < 256; ++n) {
    // z carries x and y together, while xc and yc hold each alone with zero imaginary parts for
    // the reference. Comparing all 256 bins also covers the upper half, which is filled in by
    // conjugate symmetry.
    z[2 * n] = xc[2 * n] = x[n];
    z[2 * n + 1] = y[n];
    yc[2 * n] = y[n];
  }
  std::vector<float> X(512), Y(512);
  fft.splitTwoReal(z.data(), X.data(), Y.data());
  EXPECT_LT(relativeError(X.data(), naiveDft(xc)), 1e-5);
  EXPECT_LT(relativeError(Y.data(), naiveDft(yc)), 1e-5);
}

}  // namespace
}  // namespace deckcore::timecode
