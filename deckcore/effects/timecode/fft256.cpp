#include "effects/timecode/fft256.h"

#include <cstring>

#include "effects/timecode/fft_routines.h"
#include "effects/timecode/process_shared.h"

namespace deckcore::timecode {

namespace {

constexpr int kM = 8;
constexpr int kN = Fft256::kSize;

// Four floats in one SSE register; GCC's vector extensions keep the code portable.
using v4 = float __attribute__((vector_size(16)));
using v4i = int __attribute__((vector_size(16)));

inline v4 load(const float* p) {
  v4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }
inline v4 splat(float x) { return v4{x, x, x, x}; }
// Lanes of a and b (b's numbered 4-7) picked by constant indices, in either compiler's spelling.
#if defined(__clang__)
#define TNV_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
#define TNV_SHUFFLE(a, b, i, j, k, l) __builtin_shuffle(a, b, v4i{i, j, k, l})
#endif

// cos and sin of 2 pi t / 256 for any t in 0 .. 255, from the quarter-wave table.
void fullCircle(const float* table, int t, float& c, float& s) {
  const int q = kN / 4;
  if (t <= q) {
    c = table[t], s = table[q - t];
  } else if (t <= 2 * q) {
    c = -table[2 * q - t], s = table[t - q];
  } else if (t <= 3 * q) {
    c = -table[t - 2 * q], s = -table[3 * q - t];
  } else {
    c = table[kN - t], s = -table[t - 3 * q];
  }
}

// One radix-4 butterfly on four lanes: the 4-point DFT of a, b, c, d, outputs 1 to 3 turned by
// w^p, w^2p and w^3p (each given as cos, sin of e^(-i angle)).
struct Lanes {
  v4 re, im;
};
inline Lanes turn(Lanes z, v4 c, v4 s) { return {c * z.re + s * z.im, c * z.im - s * z.re}; }

inline void butterfly(Lanes a, Lanes b, Lanes c, Lanes d, const v4* w, Lanes out[4]) {
  const Lanes apc{a.re + c.re, a.im + c.im}, amc{a.re - c.re, a.im - c.im};
  const Lanes bpd{b.re + d.re, b.im + d.im}, bmd{b.re - d.re, b.im - d.im};
  out[0] = {apc.re + bpd.re, apc.im + bpd.im};
  const Lanes u1{amc.re + bmd.im, amc.im - bmd.re};  // (a - c) - i (b - d)
  const Lanes u2{apc.re - bpd.re, apc.im - bpd.im};
  const Lanes u3{amc.re - bmd.im, amc.im + bmd.re};  // (a - c) + i (b - d)
  if (w) {
    out[1] = turn(u1, w[0], w[1]);
    out[2] = turn(u2, w[2], w[3]);
    out[3] = turn(u3, w[4], w[5]);
  } else {
    out[1] = u1, out[2] = u2, out[3] = u3;
  }
}

}  // namespace

struct Fft256::Tables {
  float cosTable[cosTableSize(kM)];
  int16_t bitReverse8[bitReverseTableSize(kM)];
  int16_t bitReverse7[bitReverseTableSize(kM - 1)];  // the half-size transform inside realForward
  // Twiddles of the three radix-4 passes that turn (lengths 256, 64, 16): for p below a
  // quarter of the length, cos and sin of p, 2p and 3p steps of 2 pi / length.
  alignas(16) float twiddle[3][6][kN / 4];
  Tables() {
    makeCosTable(kM, cosTable);
    makeBitReverseTable(kM, bitReverse8);
    makeBitReverseTable(kM - 1, bitReverse7);
    for (int pass = 0, n = kN; pass < 3; ++pass, n /= 4) {
      for (int p = 0; p < n / 4; ++p) {
        for (int k = 1; k <= 3; ++k) {
          const int t = (k * p * (kN / n)) % kN;
          fullCircle(cosTable, t, twiddle[pass][2 * (k - 1)][p], twiddle[pass][2 * (k - 1) + 1][p]);
        }
      }
    }
  }
};

Fft256::Fft256() : tables_(acquireProcessShared<Tables>()) {}

// Radix-4 Stockham passes: each reads one buffer and writes the next in an order that needs no
// bit reversal, so every load and store is contiguous and four lanes run side by side. The first
// pass reads the interleaved data, the last writes it back; the two between use the split work
// areas.
void Fft256::forward(float* data) {
  const Tables& tables = *tables_;
  float* reA = workRe_[0];
  float* imA = workIm_[0];
  float* reB = workRe_[1];
  float* imB = workIm_[1];

  // Pass 1, length 256, stride 1: lanes are p .. p+3; the four outputs of each p are adjacent,
  // so the 4 x 4 block is transposed before it is stored.
  {
    const auto& tw = tables.twiddle[0];
    constexpr int q = kN / 4;
    for (int p = 0; p < q; p += 4) {
      Lanes in[4];
      for (int k = 0; k < 4; ++k) {
        const v4 lo = load(data + 2 * (p + k * q)), hi = load(data + 2 * (p + k * q) + 4);
        in[k] = {TNV_SHUFFLE(lo, hi, 0, 2, 4, 6), TNV_SHUFFLE(lo, hi, 1, 3, 5, 7)};
      }
      const v4 w[6] = {load(tw[0] + p), load(tw[1] + p), load(tw[2] + p),
                       load(tw[3] + p), load(tw[4] + p), load(tw[5] + p)};
      Lanes out[4];
      butterfly(in[0], in[1], in[2], in[3], w, out);
      auto transposeStore = [&](float* dst, v4 a, v4 b, v4 c, v4 d) {
        const v4 t0 = TNV_SHUFFLE(a, b, 0, 4, 1, 5), t1 = TNV_SHUFFLE(a, b, 2, 6, 3, 7);
        const v4 t2 = TNV_SHUFFLE(c, d, 0, 4, 1, 5), t3 = TNV_SHUFFLE(c, d, 2, 6, 3, 7);
        store(dst, TNV_SHUFFLE(t0, t2, 0, 1, 4, 5));
        store(dst + 4, TNV_SHUFFLE(t0, t2, 2, 3, 6, 7));
        store(dst + 8, TNV_SHUFFLE(t1, t3, 0, 1, 4, 5));
        store(dst + 12, TNV_SHUFFLE(t1, t3, 2, 3, 6, 7));
      };
      transposeStore(reA + 4 * p, out[0].re, out[1].re, out[2].re, out[3].re);
      transposeStore(imA + 4 * p, out[0].im, out[1].im, out[2].im, out[3].im);
    }
  }

  // Passes 2 and 3 (lengths 64 and 16, strides 4 and 16): lanes are q .. q+3.
  auto middlePass = [&](int pass, int n, const float* xr, const float* xi, float* yr, float* yi) {
    const int s = kN / n, q4 = n / 4;
    const auto& tw = tables.twiddle[pass];
    for (int p = 0; p < q4; ++p) {
      const v4 w[6] = {splat(tw[0][p]), splat(tw[1][p]), splat(tw[2][p]),
                       splat(tw[3][p]), splat(tw[4][p]), splat(tw[5][p])};
      for (int q = 0; q < s; q += 4) {
        Lanes in[4], out[4];
        for (int k = 0; k < 4; ++k) {
          const int at = q + s * (p + k * q4);
          in[k] = {load(xr + at), load(xi + at)};
        }
        butterfly(in[0], in[1], in[2], in[3], w, out);
        for (int k = 0; k < 4; ++k) {
          const int at = q + s * (4 * p + k);
          store(yr + at, out[k].re);
          store(yi + at, out[k].im);
        }
      }
    }
  };
  middlePass(1, 64, reA, imA, reB, imB);
  middlePass(2, 16, reB, imB, reA, imA);

  // Pass 4, length 4, stride 64: no twiddles; results go back interleaved.
  constexpr int s = kN / 4;
  for (int q = 0; q < s; q += 4) {
    Lanes in[4], out[4];
    for (int k = 0; k < 4; ++k) in[k] = {load(reA + q + k * s), load(imA + q + k * s)};
    butterfly(in[0], in[1], in[2], in[3], nullptr, out);
    for (int k = 0; k < 4; ++k) {
      float* dst = data + 2 * (q + k * s);
      store(dst, TNV_SHUFFLE(out[k].re, out[k].im, 0, 4, 1, 5));
      store(dst + 4, TNV_SHUFFLE(out[k].re, out[k].im, 2, 6, 3, 7));
    }
  }
}

void Fft256::inverse(float* data) {
  for (int i = 1; i < 2 * kSize; i += 2) data[i] = -data[i];
  forward(data);
  const float scale = 1.0f / kSize;
  for (int i = 0; i < 2 * kSize; i += 2) {
    data[i] *= scale;
    data[i + 1] *= -scale;
  }
}

void Fft256::realForward(float* data) const {
  // The 256 reals as 128 complex values, then the even and odd halves pulled apart.
  constexpr int half = kSize / 2;
  constexpr int quarter = kSize / 4;
  const float* table = tables_->cosTable;
  complexFftStrided(data, kM - 1, table, 2, tables_->bitReverse7);
  const float z0r = data[0], z0i = data[1];
  data[0] = z0r + z0i;
  data[1] = z0r - z0i;
  for (int k = 1; k <= quarter; ++k) {
    float* zk = data + 2 * k;
    float* zm = data + 2 * (half - k);
    // E = (Z[k] + conj Z[128-k]) / 2, O = (Z[k] - conj Z[128-k]) / 2i.
    const float er = 0.5f * (zk[0] + zm[0]), ei = 0.5f * (zk[1] - zm[1]);
    const float orr = 0.5f * (zk[1] + zm[1]), oi = -0.5f * (zk[0] - zm[0]);
    // W = e^(-2 pi i k / 256) = c - i s.
    const float c = table[k], s = table[quarter - k];
    const float wr = c * orr + s * oi, wi = c * oi - s * orr;
    // X[k] = E + W O and X[128-k] = conj(E - W O).
    zk[0] = er + wr;
    zk[1] = ei + wi;
    zm[0] = er - wr;
    zm[1] = -(ei - wi);
  }
}

void Fft256::splitTwoReal(float* z, float* X, float* Y) {
  forward(z);
  for (int k = 0; k <= kSize / 2; ++k) {
    const int m = (kSize - k) & (kSize - 1);
    const float ar = z[2 * k], ai = z[2 * k + 1];
    const float br = z[2 * m], bi = -z[2 * m + 1];  // conj Z[256 - k]
    X[2 * k] = 0.5f * (ar + br);
    X[2 * k + 1] = 0.5f * (ai + bi);
    // (a - b) / 2i = -i (a - b) / 2.
    Y[2 * k] = 0.5f * (ai - bi);
    Y[2 * k + 1] = -0.5f * (ar - br);
  }
  for (int k = kSize / 2 + 1; k < kSize; ++k) {
    const int m = kSize - k;
    X[2 * k] = X[2 * m];
    X[2 * k + 1] = -X[2 * m + 1];
    Y[2 * k] = Y[2 * m];
    Y[2 * k + 1] = -Y[2 * m + 1];
  }
}

}  // namespace deckcore::timecode
