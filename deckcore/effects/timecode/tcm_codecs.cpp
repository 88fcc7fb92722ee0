/*
 * Encodes code words as constellation points and decodes them by a shortest-path search over the
 * same tables. Constructors fill the branch tables; encode walks them from a given state, and each
 * decode extends the cheapest path into every state symbol by symbol. Two sets of metrics and
 * survivor words swap roles after each symbol, so the newest set is the one handed to finish.
 * Decoding overwrites these member buffers, so one codec object cannot run two decodes at once.
 */
#include "effects/timecode/tcm_codecs.h"

#include <algorithm>
#include <iterator>

namespace deckcore::timecode {

namespace {

// Far above any path cost from normal symbols, so the first real candidate replaces it, and
// finish, which starts its search here, passes over states no path ended in.
constexpr double kUnreached = 1e20;
constexpr double kC = 0.7071068;
constexpr double kThird = 0.3333333333333333;

inline int bit(int i, int k) { return (i >> k) & 1; }

// The 3- or 4-bit reversal of j: the order the 8-PSK decoder visits a tail symbol's states in.
inline int reversed(int j, int bits) {
  // For 3 bits, 1 becomes 4 and 3 becomes 6.
  int r = 0;
  for (int b = 0; b < bits; ++b) r |= bit(j, b) << (bits - 1 - b);
  return r;
}

}  // namespace

void TrellisCodec::reset() {
  std::fill(std::begin(metricsA_), std::end(metricsA_), 0.0);
  std::fill(std::begin(metricsB_), std::end(metricsB_), 0.0);
  std::fill(std::begin(survivorsA_), std::end(survivorsA_), 0u);
  std::fill(std::begin(survivorsB_), std::end(survivorsB_), 0u);
  std::fill(std::begin(reachedA_), std::end(reachedA_), false);
  std::fill(std::begin(reachedB_), std::end(reachedB_), false);
}

void TrellisCodec::encode(unsigned bits, double* I, double* Q, int& state, int bitCount, int tailCount) const {
  if (!valid_) return;
  const int perSymbol = bitsPerSymbol();
  // Rounds up to whole symbols. For 17 bits with 3 tail symbols that carry a bit, 14 data bits
  // make 7 data symbols, 10 in all.
  const int dataSymbols = (dataBitsOf(bitCount, tailCount) + perSymbol - 1) / perSymbol;
  int out = 0;
  auto emit = [&](int x) {
    // The state forms the high part of the branch index and the input the low part; decode indexes
    // the tables in the same way.
    const int i = state * branches_ + x;
    I[out] = pointI_[pointOf_[i]];
    Q[out] = pointQ_[pointOf_[i]];
    ++out;
    state = nextState_[i];
  };
  for (int m = 0; m < dataSymbols; ++m) {
    emit(static_cast<int>(bits & ((1u << perSymbol) - 1)));
    bits >>= perSymbol;
  }
  // Tail symbols: coded input bits 0, which walks the state back to 0.
  for (int t = 0; t < tailCount; ++t) {
    int x = 0;
    if (tailCarriesBit()) {
      x = static_cast<int>(bits & 1);
      bits >>= 1;
    }
    emit(x);
  }
}

void TrellisCodec::branchMetrics(double I, double Q, double* d) const {
  for (int p = 0; p < points_; ++p) {
    const double di = I - pointI_[p], dq = Q - pointQ_[p];
    d[p] = di * di + dq * dq;
  }
}

unsigned TrellisCodec::finish(const double* metrics, const uint32_t* survivors, int dataSymbols, int tailCount,
                              double* metricsOut, int* survivorsOut) const {
  double best = kUnreached;
  uint32_t word = 0;
  for (int s = 0; s < states_; ++s) {
    // The strict comparison keeps the lowest-numbered state when final metrics tie.
    if (metrics[s] < best) {
      best = metrics[s];
      word = survivors[s];
    }
    if (metricsOut) metricsOut[s] = metrics[s];
    if (survivorsOut) survivorsOut[s] = static_cast<int>(survivors[s]);
  }
  // The survivor holds the first symbol highest; the result holds it lowest, tail bits after
  // the data bits.
  const int perSymbol = bitsPerSymbol();
  const int tailBits = tailSurvivorBits();
  unsigned result = 0;
  // The last symbol sits in the lowest bits, so symbols are peeled off from the end. With 7 data
  // symbols of 2 bits, tail bit t lands at bit 14 + t. A tail symbol without a data bit still has
  // its survivor bits shifted out, or the data below would be misaligned.
  for (int t = tailCount - 1; t >= 0; --t) {
    const unsigned x = word & ((1u << tailBits) - 1);
    word >>= tailBits;
    if (tailCarriesBit()) result |= x << (perSymbol * dataSymbols + t);
  }
  for (int m = dataSymbols - 1; m >= 0; --m) {
    result |= (word & ((1u << perSymbol) - 1)) << (perSymbol * m);
    word >>= perSymbol;
  }
  return result;
}

// A branch index holds the input in bits 0 and 1 and the state above them. With 8 states the next
// state drops bit 0, so inputs 0 and 1 run in parallel to the same state; with 16 states, four
// inputs lead to four different states.
Tcm8Psk::Tcm8Psk(int type) {
  if (type != 3 && type != 4) return;
  type_ = type;
  states_ = 1 << type;
  branches_ = 4;
  points_ = 8;
  for (int i = 0; i < states_ * branches_; ++i) {
    if (type == 3) {
      pointOf_[i] = 4 * (bit(i, 1) ^ bit(i, 2) ^ bit(i, 4)) + 2 * (bit(i, 1) ^ bit(i, 2) ^ bit(i, 3) ^ bit(i, 4)) +
                    bit(i, 0);
      nextState_[i] = (i / 2) & 7;
    } else {
      pointOf_[i] = 4 * (bit(i, 1) ^ bit(i, 2) ^ bit(i, 4)) + 2 * (bit(i, 0) ^ bit(i, 5)) + bit(i, 3);
      nextState_[i] = i & 15;
    }
  }
  // Points 2k and 2k + 1 are opposite each other. Parallel branches differ only in that lowest
  // bit, so the choice between them, which rests on a single symbol, gets the largest distance on
  // the circle.
  static constexpr double kEightStates[8][2] = {{1, 0},   {-1, 0},   {kC, kC}, {-kC, -kC},
                                                {-kC, kC}, {kC, -kC}, {0, 1},   {0, -1}};
  static constexpr double kSixteenStates[8][2] = {{1, 0},  {kC, kC},   {0, 1},  {-kC, kC},
                                                  {-1, 0}, {-kC, -kC}, {0, -1}, {kC, -kC}};
  const auto& points = type == 3 ? kEightStates : kSixteenStates;
  for (int p = 0; p < 8; ++p) {
    pointI_[p] = points[p][0];
    pointQ_[p] = points[p][1];
  }
  valid_ = true;
}

unsigned Tcm8Psk::decode(const double* I, const double* Q, int symbolCount, int tailCount, double* metricsOut,
                         int* survivorsOut) {
  if (!valid_) return 0;
  reset();
  std::fill(std::begin(metricsA_), std::end(metricsA_), kUnreached);
  std::fill(std::begin(metricsB_), std::end(metricsB_), kUnreached);
  // Paths may start in state 0 alone, matching an encoder started from state 0.
  metricsA_[0] = metricsB_[0] = 0.0;
  const int dataSymbols = symbolCount - tailCount;
  // Reached states are the lowest-numbered ones and multiply with each data symbol: 1, 2, 4, 8 for
  // type 3 and 1, 4, 16 for type 4. Once all are reached, tail symbols divide them again.
  const int growth = type_ == 3 ? 2 : 4;
  const int stateBits = type_;
  double* prevMetric = metricsA_;
  double* curMetric = metricsB_;
  uint32_t* prevSurvivor = survivorsA_;
  uint32_t* curSurvivor = survivorsB_;
  int reached = 1;
  double d[kMaxPoints];
  for (int m = 0; m < symbolCount; ++m) {
    std::fill(curMetric, curMetric + states_, kUnreached);
    branchMetrics(I[m], Q[m], d);
    const bool tail = m >= dataSymbols;
    const int inputs = tail ? (type_ == 3 ? 2 : 1) : branches_;
    for (int j = 0; j < reached; ++j) {
      // After one tail symbol from all 8 states the live ones are 0, 2, 4 and 6, which are the
      // 3-bit reversals of 0 to 3. Counting j through the reversal visits exactly these.
      const int s = tail ? reversed(j, stateBits) : j;
      for (int x = 0; x < inputs; ++x) {
        const int i = s * branches_ + x;
        const int n = nextState_[i];
        const double candidate = prevMetric[s] + d[pointOf_[i]];
        // On equal cost the first visited branch stays, so the visiting order decides ties.
        if (candidate < curMetric[n]) {
          curMetric[n] = candidate;
          // The factor makes room for exactly as many bits as finish later removes for this kind
          // of symbol; the two must change together.
          curSurvivor[n] = tail ? prevSurvivor[s] * (type_ == 3 ? 2u : 4u) + x : prevSurvivor[s] * 4u + x;
        }
      }
    }
    reached = tail ? std::max(1, reached / growth) : std::min(states_, reached * growth);
    std::swap(prevMetric, curMetric);
    std::swap(prevSurvivor, curSurvivor);
  }
  return finish(prevMetric, prevSurvivor, dataSymbols, tailCount, metricsOut, survivorsOut);
}

Tcm16Qam::Tcm16Qam(int type) {
  if (type != 4) return;
  type_ = type;
  states_ = 16;
  branches_ = 8;
  points_ = 16;
  for (int i = 0; i < states_ * branches_; ++i) {
    // Bits 0 to 2 of the index are the input, the rest the state. Branch 9, state 1 with input 1,
    // gives point 2 + 1 = 3 and next state 4.
    pointOf_[i] = 8 * bit(i, 4) + 4 * (bit(i, 1) ^ bit(i, 6)) + 2 * (bit(i, 2) ^ bit(i, 3) ^ bit(i, 5)) + bit(i, 0);
    nextState_[i] = (i / 2) & 15;
  }
  // Each pair 2k and 2k + 1, the two points of parallel branches, lies 4 grid units apart on both
  // axes. Scaling by a third puts the outer levels at ±1.
  static constexpr int kGrid[16][2] = {{1, -1}, {-3, 3},  {-3, -1}, {1, 3},  {3, -3},  {-1, 1},
                                       {-1, -3}, {3, 1},  {-1, -1}, {3, 3},  {3, -1},  {-1, 3},
                                       {-3, -3}, {1, 1},  {1, -3},  {-3, 1}};
  for (int p = 0; p < 16; ++p) {
    pointI_[p] = kGrid[p][0] * kThird;
    pointQ_[p] = kGrid[p][1] * kThird;
  }
  valid_ = true;
}

unsigned Tcm16Qam::decode(const double* I, const double* Q, int symbolCount, int tailCount, double* metricsOut,
                          int* survivorsOut) {
  if (!valid_) return 0;
  reset();
  reachedA_[0] = true;
  const int dataSymbols = symbolCount - tailCount;
  double* prevMetric = metricsA_;
  double* curMetric = metricsB_;
  uint32_t* prevSurvivor = survivorsA_;
  uint32_t* curSurvivor = survivorsB_;
  bool* prevReached = reachedA_;
  bool* curReached = reachedB_;
  double d[kMaxPoints];
  for (int m = 0; m < symbolCount; ++m) {
    std::fill(curMetric, curMetric + states_, kUnreached);
    std::fill(curReached, curReached + states_, false);
    branchMetrics(I[m], Q[m], d);
    const bool tail = m >= dataSymbols;
    const int inputs = tail ? 2 : branches_;
    for (int s = 0; s < states_; ++s) {
      // reset left all metrics at 0, so without the flag every state would look like a free
      // starting point on the first symbol.
      if (!prevReached[s]) continue;
      for (int x = 0; x < inputs; ++x) {
        const int i = s * branches_ + x;
        const int n = nextState_[i];
        const double candidate = prevMetric[s] + d[pointOf_[i]];
        if (candidate < curMetric[n]) {
          curMetric[n] = candidate;
          curSurvivor[n] = prevSurvivor[s] * (tail ? 2u : 8u) + x;
        }
        curReached[n] = true;
      }
    }
    std::swap(prevMetric, curMetric);
    std::swap(prevSurvivor, curSurvivor);
    std::swap(prevReached, curReached);
  }
  return finish(prevMetric, prevSurvivor, dataSymbols, tailCount, metricsOut, survivorsOut);
}

}  // namespace deckcore::timecode
