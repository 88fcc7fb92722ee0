#include "effects/riaa_correction.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "effects/dsp_float.h"

namespace deckcore {
namespace {

constexpr double kT1 = 3180e-6, kT2 = 318e-6, kT3 = 75e-6;
constexpr double kGainAtZeroHz = 9.1528365;

double curve(double hz) {
  const std::complex<double> s(0.0, 2 * std::numbers::pi * hz);
  return std::abs((1.0 + s * kT2) / ((1.0 + s * kT1) * (1.0 + s * kT3)));
}

// Poles and the 318 µs zero mapped by z = exp(-1 / (T fs)); a second zero at -beta pulls the top
// of the band down to the curve, which the mapped poles alone leave too high near half the rate.
// Beta is chosen so the response relative to 1 kHz meets the curve at 10 kHz (or 0.3 fs on
// low rates); 20 Hz and 1 kHz then fall within hundredths of a dB from 32 kHz upwards.
RIAACorrection::Coefficients derive(double fs) {
  const double p1 = std::exp(-1 / (kT1 * fs)), p2 = std::exp(-1 / (kT3 * fs));
  const double z1 = std::exp(-1 / (kT2 * fs));
  auto response = [&](double beta, double hz) {
    const std::complex<double> z = std::polar(1.0, 2 * std::numbers::pi * hz / fs);
    return std::abs((z - z1) * (z + beta) / ((z - p1) * (z - p2)));
  };
  const double reference = std::min(10000.0, 0.3 * fs);
  const double wanted = curve(reference) / curve(1000.0);
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    if (response(mid, reference) / response(mid, 1000.0) > wanted)
      lo = mid;
    else
      hi = mid;
  }
  const double beta = (lo + hi) / 2;
  const double g = kGainAtZeroHz / response(beta, 0.0);
  // (z - z1)(z + beta) = z^2 + (beta - z1) z - z1 beta; the same for the poles.
  return {-(p1 + p2), p1 * p2, g, g * (beta - z1), -g * z1 * beta};
}

}  // namespace

RIAACorrection::Coefficients RIAACorrection::coefficientsFor(int sampleRate) {
  switch (sampleRate) {
    case 22050:
      return {-0.98351620925962, 3.498456553e-05, 0.54530038353046, -0.38977424899887, 0.00016478024151};
    case 44100:
      return {-0.9908725448661, 2.2383089e-07, 0.07149912427552, 0.01204338932287, 1.63959517e-06};
    case 48000:
      return {-1.16956141823802, 0.17646205935238, 0.00138842314824, 0.06135461170478, 0.00040249991051};
    default:
      return derive(sampleRate > 1000 ? sampleRate : 44100);
  }
}

RIAACorrection::RIAACorrection(int sampleRate) : c_(coefficientsFor(sampleRate)) {}
RIAACorrection::~RIAACorrection() = default;

float RIAACorrection::processChannel(float x, History& h, double gain) {
  double y = c_.b0 * x + c_.b1 * h.x1 + c_.b2 * h.x2 - c_.a1 * h.y1 - c_.a2 * h.y2;
  if (!std::isfinite(y)) y = 0.0;  // a broken input must not ring on for ever
  h.x2 = h.x1;
  h.x1 = std::isfinite(x) ? x : 0.0f;
  h.y2 = h.y1;
  h.y1 = std::fabs(y) < 1e-30 ? 0.0 : y;
  return static_cast<float>(y * gain);
}

void RIAACorrection::processSample(float* left, float* right) {
  const double gain = gain_;
  *left = processChannel(*left, left_, gain);
  *right = processChannel(*right, right_, gain);
}

}  // namespace deckcore
