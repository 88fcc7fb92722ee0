#include "utils/spectrum/rdft.h"

#include <cmath>
#include <utility>

namespace deckcore {
namespace {

// ip[0] = n, ip[2 .. 2 + n/2) = bit reversal of the n/2-point complex transform.
// w[2k], w[2k+1] = cos and sin of 2πk/n for k < n/2.
void buildTables(int n, int* ip, double* w) {
  const int half = n / 2;
  for (int k = 0; k < half; ++k) {
    const double angle = 2.0 * M_PI * k / n;
    w[2 * k] = std::cos(angle);
    w[2 * k + 1] = std::sin(angle);
  }
  int bits = 0;
  while ((1 << bits) < half) ++bits;
  int* rev = ip + 2;
  for (int i = 0; i < half; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    rev[i] = r;
  }
  ip[0] = n;
}

// Forward complex transform (e^{-i}) of m points held as interleaved re/im in a; the twiddle
// of m points at index j is the n-point one at index j·(n/m).
void complexForward(int m, double* a, const int* rev, const double* w, int n) {
  for (int i = 0; i < m; ++i) {
    const int r = rev[i];
    if (r > i) {
      std::swap(a[2 * i], a[2 * r]);
      std::swap(a[2 * i + 1], a[2 * r + 1]);
    }
  }
  for (int len = 2; len <= m; len <<= 1) {
    const int halfLen = len / 2;
    const int stride = n / len;  // twiddle step in the n-point table
    for (int start = 0; start < m; start += len) {
      for (int j = 0; j < halfLen; ++j) {
        const double c = w[2 * j * stride];
        const double s = -w[2 * j * stride + 1];
        double* u = a + 2 * (start + j);
        double* v = a + 2 * (start + j + halfLen);
        const double tr = v[0] * c - v[1] * s;
        const double ti = v[0] * s + v[1] * c;
        v[0] = u[0] - tr;
        v[1] = u[1] - ti;
        u[0] += tr;
        u[1] += ti;
      }
    }
  }
}

}  // namespace

void rdft(int n, double* a, int* ip, double* w) {
  if (ip[0] != n) buildTables(n, ip, w);
  const int m = n / 2;
  // Even samples as the real parts, odd ones as the imaginary parts of m complex points.
  complexForward(m, a, ip + 2, w, n);
  const double z0r = a[0], z0i = a[1];
  a[0] = z0r + z0i;
  a[1] = z0r - z0i;
  // Split Z[k] and Z[m-k] into the spectra of the even and odd samples, then combine:
  // X[k] = E[k] + e^{-2πik/n}·O[k]. Stored as Re X and −Im X (the +sin convention).
  for (int k = 1; k <= m / 2; ++k) {
    const int j = m - k;
    const double zkr = a[2 * k], zki = a[2 * k + 1];
    const double zjr = a[2 * j], zji = a[2 * j + 1];
    const double er = 0.5 * (zkr + zjr), ei = 0.5 * (zki - zji);
    const double or_ = 0.5 * (zki + zji), oi = -0.5 * (zkr - zjr);
    const double c = w[2 * k], s = w[2 * k + 1];
    // t = e^{-2πik/n}·O[k]
    const double tr = or_ * c + oi * s;
    const double ti = oi * c - or_ * s;
    const double xkr = er + tr, xki = ei + ti;
    // X[m-k] = conj(E[k]) − conj(e^{-2πik/n}·O[k]) by the symmetry of real input.
    const double xjr = er - tr, xji = -ei + ti;
    a[2 * k] = xkr;
    a[2 * k + 1] = -xki;
    a[2 * j] = xjr;
    a[2 * j + 1] = -xji;
  }
}

}  // namespace deckcore
