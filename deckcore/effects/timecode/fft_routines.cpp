#include "effects/timecode/fft_routines.h"

#include <cmath>
#include <utility>

namespace deckcore::timecode {

namespace {

// The analysis library's tables all take 2 pi as this value.
constexpr double kTwoPi = 6.28318530717958;

// Reverses the low `bits` bits of x through the table of (bits - 1)-bit reversals.
inline int reverseHalf(int x, int bits, const int16_t* table) {
  if (bits == 0) return 0;
  return ((x & 1) << (bits - 1)) | table[x >> 1];
}

void bitReversePermute(float* x, int M, const int16_t* table) {
  const int N = 1 << M;
  const int q = M / 2;
  const bool odd = (M & 1) != 0;
  const int lowMask = (1 << q) - 1;
  for (int i = 0; i < N; ++i) {
    int r;
    if (!odd) {
      r = (reverseHalf(i & lowMask, q, table) << q) | reverseHalf(i >> q, q, table);
    } else {
      const int middle = (i >> q) & 1;
      r = (reverseHalf(i & lowMask, q, table) << (q + 1)) | (middle << q) | reverseHalf(i >> (q + 1), q, table);
    }
    if (r > i) {
      std::swap(x[2 * i], x[2 * r]);
      std::swap(x[2 * i + 1], x[2 * r + 1]);
    }
  }
}

// cos and sin of 2 pi t / N for 0 <= t <= N/2, from the quarter-wave table (entries spaced
// `stride` apart, quarter = N/4 in this transform's own steps).
inline void twiddle(int t, int quarter, const float* table, int stride, float& c, float& s) {
  if (t <= quarter) {
    c = table[t * stride];
    s = table[(quarter - t) * stride];
  } else {
    c = -table[(2 * quarter - t) * stride];
    s = table[(t - quarter) * stride];
  }
}

// Two radix-2 decimation-in-time stages at once (half sizes h and 2h) on bit-reversed input,
// which needs two twiddles per butterfly instead of three and no digit-reversed order.
void radix4Stage(float* x, int N, int h, const float* table, int stride) {
  const int quarter = N / 4;
  const int step = N / (4 * h);
  const int span = 4 * h;
  for (int j = 0; j < h; ++j) {
    float c1, s1, c2, s2;
    twiddle(j * step, quarter, table, stride, c1, s1);
    twiddle(2 * j * step, quarter, table, stride, c2, s2);
    for (int base = j; base < N; base += span) {
      float* p0 = x + 2 * base;
      float* p1 = p0 + 2 * h;
      float* p2 = p1 + 2 * h;
      float* p3 = p2 + 2 * h;
      // (c - i s) times each odd input of the first stage.
      const float t1r = c2 * p1[0] + s2 * p1[1], t1i = c2 * p1[1] - s2 * p1[0];
      const float t3r = c2 * p3[0] + s2 * p3[1], t3i = c2 * p3[1] - s2 * p3[0];
      const float a0r = p0[0] + t1r, a0i = p0[1] + t1i;
      const float a1r = p0[0] - t1r, a1i = p0[1] - t1i;
      const float a2r = p2[0] + t3r, a2i = p2[1] + t3i;
      const float a3r = p2[0] - t3r, a3i = p2[1] - t3i;
      const float u2r = c1 * a2r + s1 * a2i, u2i = c1 * a2i - s1 * a2r;
      const float u3r = c1 * a3r + s1 * a3i, u3i = c1 * a3i - s1 * a3r;
      p0[0] = a0r + u2r;
      p0[1] = a0i + u2i;
      p2[0] = a0r - u2r;
      p2[1] = a0i - u2i;
      // The second pair's twiddle carries an extra factor -i.
      p1[0] = a1r + u3i;
      p1[1] = a1i - u3r;
      p3[0] = a1r - u3i;
      p3[1] = a1i + u3r;
    }
  }
}

void transform(float* x, int M, const float* table, int stride, const int16_t* bitReverseTable) {
  if (M <= 0) return;
  const int N = 1 << M;
  bitReversePermute(x, M, bitReverseTable);
  int h = 1;
  if (M & 1) {
    for (int i = 0; i < N; i += 2) {
      float* p = x + 2 * i;
      const float r = p[2], im = p[3];
      p[2] = p[0] - r;
      p[3] = p[1] - im;
      p[0] += r;
      p[1] += im;
    }
    h = 2;
  }
  for (; h < N; h *= 4) radix4Stage(x, N, h, table, stride);
}

}  // namespace

void makeCosTable(int M, float* table) {
  const int N = 1 << M;
  table[0] = 1.0f;
  if (N < 4) return;
  for (int i = 1; i < N / 4; ++i) table[i] = static_cast<float>(std::cos(kTwoPi * i / N));
  table[N / 4] = 0.0f;
}

void makeBitReverseTable(int M, int16_t* table) {
  const int bits = M / 2 - 1;
  const int size = bitReverseTableSize(M);
  for (int i = 0; i < size; ++i) {
    int r = 0;
    for (int b = 1; b <= bits; ++b)
      if (i & (1 << (b - 1))) r += (1 << bits) >> b;
    table[i] = static_cast<int16_t>(r);
  }
}

void complexFft(float* data, int M, int rows, const float* cosTable, const int16_t* bitReverseTable) {
  for (int r = 0; r < rows; ++r) transform(data + r * (2 << M), M, cosTable, 1, bitReverseTable);
}

void complexFftStrided(float* data, int M, const float* cosTable, int cosStride, const int16_t* bitReverseTable) {
  transform(data, M, cosTable, cosStride, bitReverseTable);
}

}  // namespace deckcore::timecode
