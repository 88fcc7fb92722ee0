/*
 * Checks the three trellis codecs by encoding words and decoding the symbols, with and without
 * noise, and pins down table entries, final metrics and tie handling. A shared layout table gives
 * the word and symbol sizes, so the round-trip and noise tests run the same steps on each codec.
 * Encoding starts from state 0 because the decoders assume that start.
 */
#include "effects/timecode/tcm_codecs.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace deckcore::timecode {
namespace {

struct Layout {
  const char* name;
  std::unique_ptr<TrellisCodec> (*make)();
  int bits;
  int tail;
  // Data symbols plus tail: 14 / 2 + 3 = 10, 18 / 2 + 2 = 11 and 18 / 3 + 2 = 8 for the layouts
  // below. It must agree with what encode writes.
  int symbols;
};

const Layout kLayouts[] = {
    {"8-PSK, 8 states", [] { return std::unique_ptr<TrellisCodec>(new Tcm8Psk(3)); }, 17, 3, 10},
    {"8-PSK, 16 states", [] { return std::unique_ptr<TrellisCodec>(new Tcm8Psk(4)); }, 18, 2, 11},
    {"16-QAM, 16 states", [] { return std::unique_ptr<TrellisCodec>(new Tcm16Qam(4)); }, 20, 2, 8},
};

// Encodes v, decodes the noiseless symbols and checks the round trip; false on the first fault.
bool roundTrips(TrellisCodec& codec, const Layout& layout, unsigned v) {
  double I[16], Q[16], metrics[16];
  int survivors[16];
  int state = 0;
  codec.encode(v, I, Q, state, layout.bits, layout.tail);
  const unsigned decoded = codec.decode(I, Q, layout.symbols, layout.tail, metrics, survivors);
  // The metric can be compared with exactly 0 because encoder and decoder read the same point
  // tables, so every difference on the right path cancels.
  if (decoded == v && state == 0 && metrics[0] == 0.0) return true;
  ADD_FAILURE() << layout.name << ": value " << v << " decoded " << decoded << ", end state " << state
                << ", metric " << metrics[0];
  return false;
}

TEST(TrellisCodecs, EveryCodeWordRoundTripsWithZeroMetricEndingInStateZero) {
  for (const Layout& layout : kLayouts) {
    std::unique_ptr<TrellisCodec> codec = layout.make();
    ASSERT_TRUE(codec->isValid()) << layout.name;
    // Up to 18 bits, at most 262144 words, all are tried; the 20-bit layout uses 100000 draws from
    // a fixed seed.
    if (layout.bits <= 18) {
      for (unsigned v = 0; v < (1u << layout.bits); ++v)
        if (!roundTrips(*codec, layout, v)) break;
    } else {
      std::mt19937 rng(38);
      for (int k = 0; k < 100000; ++k)
        if (!roundTrips(*codec, layout, rng() & ((1u << layout.bits) - 1))) break;
    }
  }
}

TEST(TrellisCodecs, TrellisTablesAndStateCounts) {
  Tcm8Psk psk8(3), psk16(4);
  Tcm16Qam qam(4);
  const int psk8Points[8] = {0, 1, 6, 7, 6, 7, 0, 1};
  const int psk16Points[8] = {0, 2, 4, 6, 4, 6, 0, 2};
  const int qamPoints[8] = {2, 3, 6, 7, 0, 1, 4, 5};
  const int qamNext[8] = {4, 4, 5, 5, 6, 6, 7, 7};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(psk8.pointOf(i), psk8Points[i]) << i;
    EXPECT_EQ(psk16.pointOf(i), psk16Points[i]) << i;
    // The offset of 8 selects the branches of state 1, as this codec has 8 per state.
    EXPECT_EQ(qam.pointOf(8 + i), qamPoints[i]) << i;
    EXPECT_EQ(qam.nextState(8 + i), qamNext[i]) << i;
  }
  EXPECT_EQ(psk8.stateCount(), 8);
  EXPECT_EQ(psk16.stateCount(), 16);
  EXPECT_EQ(qam.stateCount(), 16);
  for (int type : {0, 2, 5}) {
    EXPECT_FALSE(Tcm8Psk(type).isValid()) << type;
    EXPECT_FALSE(Tcm16Qam(type).isValid()) << type;
  }
}

TEST(TrellisCodecs, ZeroWordIsTenSymbolsOfPointZero) {
  Tcm8Psk codec(3);
  double I[10], Q[10], metrics[8];
  int survivors[8];
  int state = 0;
  codec.encode(0, I, Q, state, 17, 3);
  for (int m = 0; m < 10; ++m) {
    EXPECT_EQ(I[m], 1.0) << m;
    EXPECT_EQ(Q[m], 0.0) << m;
  }
  EXPECT_EQ(codec.decode(I, Q, 10, 3, metrics, survivors), 0u);
  EXPECT_EQ(metrics[0], 0.0);
  // With a full tail only state 0 ends on a path.
  for (int s = 1; s < 8; ++s) EXPECT_EQ(metrics[s], 1e20) << s;
}

TEST(TrellisCodecs, NoisySymbolsStillDecode) {
  std::mt19937 rng(5);
  // The closest 16-QAM points are 2/3 apart, so a deviation of 0.08 per axis is about a quarter of
  // the way to the midpoint.
  std::normal_distribution<double> noise(0.0, 0.08);
  for (const Layout& layout : kLayouts) {
    std::unique_ptr<TrellisCodec> codec = layout.make();
    for (int k = 0; k < 200; ++k) {
      const unsigned v = rng() & ((1u << layout.bits) - 1);
      double I[16], Q[16], metrics[16];
      int survivors[16], state = 0;
      codec->encode(v, I, Q, state, layout.bits, layout.tail);
      for (int m = 0; m < layout.symbols; ++m) {
        I[m] += noise(rng);
        Q[m] += noise(rng);
      }
      EXPECT_EQ(codec->decode(I, Q, layout.symbols, layout.tail, metrics, survivors), v) << layout.name;
      EXPECT_GT(metrics[0], 0.0);
    }
  }
}

TEST(TrellisCodecs, SymbolsEquidistantFromSeveralBranchesTakeTheFirstVisited) {
  // One data symbol from state 0 of 8-PSK/8 at the origin: inputs 0 and 1 (points 0 and 1)
  // both lead to state 0, inputs 2 and 3 (points 6 and 7) to state 1, all four equally far.
  Tcm8Psk codec(3);
  const double I[1] = {0.0}, Q[1] = {0.0};
  double metrics[8];
  int survivors[8];
  // Points 0, 1, 6 and 7 lie on the axes, so all four costs are exactly 1. Input 0 beats 1 and
  // input 2 beats 3 by being visited first, and state 0 wins the final tie, giving 0.
  EXPECT_EQ(codec.decode(I, Q, 1, 0, metrics, survivors), 0u);
  EXPECT_EQ(survivors[0], 0);
  EXPECT_EQ(survivors[1], 2);
  EXPECT_EQ(metrics[0], metrics[1]);
}

}  // namespace
}  // namespace deckcore::timecode
