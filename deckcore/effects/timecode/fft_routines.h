#pragma once
// In-place single-precision FFTs of 2^M interleaved complex floats (real, imaginary, ...),
// driven by a quarter-wave cosine table and a short bit-reversal table that callers build once
// and share. The forward transform is X[k] = sum x[n] e^(-2 pi i k n / N), unscaled, in natural
// order. No allocation: safe on the audio thread.
#include <cstdint>

namespace deckcore::timecode {

// Entries of the tables for a transform of 2^M points.
constexpr int cosTableSize(int M) { return (1 << M) / 4 + 1; }
constexpr int bitReverseTableSize(int M) { return M / 2 >= 1 ? 1 << (M / 2 - 1) : 0; }

// cos(2 pi i / N) for i = 0 .. N/4 (entry 0 exactly 1, entry N/4 exactly 0).
void makeCosTable(int M, float* table);
// The bit reversal of i within M/2 - 1 bits; two lookups reverse a whole index.
void makeBitReverseTable(int M, int16_t* table);

// Forward transform of `rows` consecutive rows of 2^M complex values each.
void complexFft(float* data, int M, int rows, const float* cosTable, const int16_t* bitReverseTable);

// The same transform over the cosine table of a larger transform (every `cosStride`-th entry
// is this size's table), so one table serves 2^M and 2^(M+1) points.
void complexFftStrided(float* data, int M, const float* cosTable, int cosStride, const int16_t* bitReverseTable);

}  // namespace deckcore::timecode
