#pragma once
// Forward real discrete Fourier transform in place, in the packed layout the spectrum code
// reads: a[0] = sum of a[j], a[1] = the half-rate term, and for 0 < k < n/2
// a[2k] = sum a[j]·cos(2πjk/n), a[2k+1] = sum a[j]·sin(2πjk/n).
//
// Work areas belong to the caller so that each analyser keeps its own tables (analysers of
// different sizes never share one): `ip` holds n/2 + 2 ints, `w` holds n doubles. ip[0] is the
// size the tables were built for; 0 makes the next call rebuild them. n is a power of 2, >= 4.
// No allocation, no lock: safe on the audio thread.

namespace deckcore {

void rdft(int n, double* a, int* ip, double* w);

// Sizes of the work areas rdft needs for n points.
constexpr int rdftWorkInts(int n) { return n / 2 + 2; }
constexpr int rdftTableDoubles(int n) { return n; }

}  // namespace deckcore
