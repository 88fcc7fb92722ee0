#include "effects/timecode/fft256.h"

#include "effects/timecode/fft_routines.h"
#include "effects/timecode/process_shared.h"

namespace deckcore::timecode {

namespace {
constexpr int kM = 8;
}

struct Fft256::Tables {
  float cosTable[cosTableSize(kM)];
  int16_t bitReverse8[bitReverseTableSize(kM)];
  int16_t bitReverse7[bitReverseTableSize(kM - 1)];  // the half-size transform inside realForward
  Tables() {
    makeCosTable(kM, cosTable);
    makeBitReverseTable(kM, bitReverse8);
    makeBitReverseTable(kM - 1, bitReverse7);
  }
};

Fft256::Fft256() : tables_(acquireProcessShared<Tables>()) {}

void Fft256::forward(float* data) const { complexFft(data, kM, 1, tables_->cosTable, tables_->bitReverse8); }

void Fft256::inverse(float* data) const {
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

void Fft256::splitTwoReal(float* z, float* X, float* Y) const {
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
