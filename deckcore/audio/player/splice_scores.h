#pragma once
// The key-lock splice search's scoring: how far the material at two read positions differs,
// summed over runs of samples, for a list of candidate position pairs, and the first of them
// that differs least.
// Threads: any (the audio thread inside rendering, the control thread when key lock switches
// on); no allocation, no lock, reads the buffer only.
#include <cstdint>

namespace deckcore {

// The samples the splice search compares, read straight from a player's buffer: frames
// [first, end) at buffer frame frame + offset, wrapped into a ring of capacity frames; every
// other frame reads as 0, as Player::getSample.
struct SpliceSamples {
  const int16_t* buffer = nullptr;
  int channels = 2;
  int64_t first = 0, end = 0, offset = 0, capacity = 0;
  int at(int64_t frame, int channel) const {
    if (frame < first || frame >= end) return 0;
    int64_t i = frame + offset;
    if (i < 0) i += capacity;
    return buffer[i * channels + (channels == 1 ? 0 : (channel & 1))];
  }
};

// What a candidate (p, q) compares: firstRuns samples, then secondRuns more, channels
// alternating from the left; before each the positions have moved firstStep x r (then
// secondStep x r) per sample. A comparison where p or q is negative counts nothing.
struct SpliceRuns {
  double r = 1.0;
  int firstRuns = 0;
  double firstStep = 1.0;
  int secondRuns = 0;
  double secondStep = 1.0;
};

// The first candidate with the lowest score (its sum of absolute differences); index -1 and
// score -1 when there are no candidates.
struct SpliceChoice {
  int index = -1;
  double score = -1.0;
};

// Baseline: scalar code on any processor. Avx2: eight candidates at once, where the processor
// has AVX2 and FMA (elsewhere, and for samples it does not take, it runs the baseline). Both give
// every candidate the same whole-number score, so the same choice.
enum class SpliceScorer { kBaseline, kAvx2 };

// With the form chosen when the library loads (utils/vector_forms.h).
SpliceChoice lowestSpliceScore(const SpliceSamples& samples, const double* p, const double* q, int count,
                               const SpliceRuns& runs);
SpliceChoice lowestSpliceScore(SpliceScorer scorer, const SpliceSamples& samples, const double* p,
                               const double* q, int count, const SpliceRuns& runs);
bool spliceScorerRuns(SpliceScorer scorer);  // false: that form runs the baseline here

}  // namespace deckcore
