#include "effects/tempo_control.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects/dsp_float.h"

namespace deckcore {

tempoControl::tempoControl(double sampleRate) : length_(static_cast<int>(sampleRate * 940.0 / 48000.0)) {
  if (length_ < 16) length_ = 16;
  band_.left.reset(new float[length_]());
  band_.right.reset(new float[length_]());
}

tempoControl::~tempoControl() = default;

void tempoControl::setTempo(double ratio) {
  if (ratio > 0.0 && ratio <= kMaxRatio) ratio_ = ratio;
}

void tempoControl::setInterpolation(int mode) { interpolation_ = mode; }

double tempoControl::wrap(double position) const {
  while (position >= length_) position -= length_;
  while (position < 0) position += length_;
  return position;
}

float tempoControl::readRing(const float* ring, int index) const {
  index %= length_;
  if (index < 0) index += length_;
  return ring[index];
}

float tempoControl::readLinear(const float* ring, double position) const {
  const int i = static_cast<int>(position);
  const float f = static_cast<float>(position - i);
  const float a = readRing(ring, i);
  return f == 0.0f ? a : a + (readRing(ring, i + 1) - a) * f;
}

// The 6-point, 5th-order Lagrange polynomial through the samples at i - 2 .. i + 3, written in
// z = fraction - 1/2 so that its even and odd parts pair the samples symmetric about the middle.
float tempoControl::readPolynomial(const float* ring, double position) const {
  const int i = static_cast<int>(std::floor(position));
  const double z = (position - i) - 0.5;
  const double ym2 = readRing(ring, i - 2), ym1 = readRing(ring, i - 1), y0 = readRing(ring, i);
  const double y1 = readRing(ring, i + 1), y2 = readRing(ring, i + 2), y3 = readRing(ring, i + 3);
  const double e1 = y1 + y0, o1 = y1 - y0;
  const double e2 = y2 + ym1, o2 = y2 - ym1;
  const double e3 = y3 + ym2, o3 = y3 - ym2;
  const double c0 = 75.0 / 128 * e1 - 25.0 / 256 * e2 + 3.0 / 256 * e3;
  const double c1 = 75.0 / 64 * o1 - 25.0 / 384 * o2 + 3.0 / 640 * o3;
  const double c2 = -17.0 / 48 * e1 + 13.0 / 32 * e2 - 5.0 / 96 * e3;
  const double c3 = -17.0 / 24 * o1 + 13.0 / 48 * o2 - 1.0 / 48 * o3;
  const double c4 = 1.0 / 24 * e1 - 1.0 / 16 * e2 + 1.0 / 48 * e3;
  const double c5 = 1.0 / 12 * o1 - 1.0 / 24 * o2 + 1.0 / 120 * o3;
  return static_cast<float>(((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0);
}

// The offset k in from..to-1 over which the next `steps` reads (advancing by the ratio) match
// the reads k samples further on best, in least squares; the earliest wins a tie.
int tempoControl::findSplice(const Band& band, double ratio, int steps, int from, int to) const {
  int best = from;
  double bestCost = std::numeric_limits<double>::infinity();
  for (int k = from; k < to; ++k) {
    double cost = 0.0, p = band.read;
    for (int s = 0; s < steps && cost < bestCost; ++s) {
      const int i = static_cast<int>(p);
      const double dl = double(readRing(band.left.get(), i)) - readRing(band.left.get(), i + k);
      const double dr = double(readRing(band.right.get(), i)) - readRing(band.right.get(), i + k);
      cost += dl * dl + dr * dr;
      p = wrap(p + ratio);
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = k;
    }
  }
  return best;
}

void tempoControl::processBand(Band& band, float& left, float& right, double ratio, bool polynomial) {
  const int n = length_;
  band.left[band.write] = left;
  band.right[band.write] = right;
  auto read = [&](const float* ring, double position) {
    return polynomial ? readPolynomial(ring, position) : readLinear(ring, position);
  };

  // While the positions close in, the splice is chosen once and the output crossfades from the
  // read position to the far side of the coming jump, reaching it just as the jump happens.
  const int direction = ratio > 1.0 ? 1 : ratio < 1.0 ? -1 : 0;
  if (direction != band.direction) {
    band.direction = direction;
    band.splice = -1;  // an offset chosen for the other direction would jump the wrong way
  }
  double weight = 1.0;
  bool jump = false;
  if (ratio > 1.0) {
    // Reading faster: the read position gains on the newest sample and jumps back in time.
    double d = band.write - band.read;
    if (d < 0) d += n;
    const int window = n / 6;
    const int e = truncToInt((d - 2.4) / (ratio - 1.0));
    jump = d <= ratio + 2.0;
    if (e < window || jump) {
      // Only the reads behind the newest sample can be compared now: those beyond it hold
      // samples a ring old, which the coming reads will not see.
      const int known = std::clamp(static_cast<int>((d - 2.0) / ratio), 1, std::max(e, 1));
      if (band.splice < 0)
        band.splice = findSplice(band, ratio, known, static_cast<int>(d + 5), static_cast<int>(n / 2 + d));
      weight = e > 0 ? std::min(1.0, double(e) / window) : 0.0;
    }
  } else if (ratio < 1.0) {
    // Reading slower: the newest sample gains on the read position from behind, and the read
    // position jumps forward to newer samples before they are overwritten.
    double c = band.read - band.write;
    if (c < 0) c += n;
    const int window = n / 4;
    const int e = truncToInt((c - 1.9) / (1.0 - ratio));
    jump = c - ratio <= 3.0;
    if (e < window || jump) {
      if (band.splice < 0)
        band.splice = findSplice(band, ratio, e > 0 ? e : 1, static_cast<int>(n / 3 + c), static_cast<int>(n / 2 + c));
      weight = e > 0 ? std::min(1.0, double(e) / window) : 0.0;
    }
  }

  if (weight < 1.0 && band.splice >= 0) {
    const double there = wrap(band.read + band.splice);
    const float w = static_cast<float>(weight);
    left = read(band.left.get(), band.read) * w + read(band.left.get(), there) * (1.0f - w);
    right = read(band.right.get(), band.read) * w + read(band.right.get(), there) * (1.0f - w);
  } else {
    left = read(band.left.get(), band.read);
    right = read(band.right.get(), band.read);
  }

  if (++band.write >= n) band.write = 0;
  if (jump) {
    band.read = wrap(band.read + band.splice);
    band.splice = -1;
  }
  band.read += ratio;
  if (band.read >= n) band.read -= n;
}

void tempoControl::processStereo(float& left, float& right) {
  processBand(band_, left, right, ratio_, interpolation_ != 0);
}

}  // namespace deckcore
