/*
 * Runs the position decoder on a synthesised signal and checks how word metrics, speeds and
 * sub-block limits turn into a position. The fixture builds a decoder and feeds it 64-sample
 * blocks; tests that need a known position first feed until one appears. Signal and decoder are
 * carried from feed to feed, so the order of calls inside a test matters, while each test starts
 * from a fresh fixture. The bit helpers are checked on their own, and the last test moves filter
 * states into a second decoder.
 */
#include "effects/timecode/position_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/timecode/hann_window.h"
#include "pinky_signal.h"

namespace deckcore::timecode {
namespace {

using tnv::timecode::PinkySignal;

constexpr int32_t kGen1Bins[] = {17, 20, 23, 26, 29, 32, 35, 38, 41, 44};

// A decoder as the analyser builds it, which is the first generation's layout, fed the first
// generation's signal with speeds given by the test instead of a speed tracker.
class Decoding : public ::testing::Test {
 protected:
  Decoding() : signal(0) {
    HannWindow256 hann256;
    HannWindow128 hann128;
    float cosKernel[128], sinKernel[128];
    for (int j = 0; j < 128; ++j) {
      // The step per sample equals 2π·17/128, so both kernels hold 17 whole cycles across their
      // 128 windowed samples.
      cosKernel[j] = static_cast<float>(std::cos(j * 0.834485548609788) * hann128.table()[j] / 128);
      sinKernel[j] = static_cast<float>(std::sin(j * 0.834485548609788) * hann128.table()[j] / 128);
    }
    decoder = std::make_unique<PositionDecoder>(512, hann256.table(), cosKernel, sinKernel, 768, 0.25, 2.5, 8, 3, 3,
                                                17, 8, 10, kGen1Bins, 44100.0);
    // Lower metrics are better matches. Index 0 is the limit for taking a word directly, index 1
    // the looser limit for words that count only through the median.
    decoder->setThreshold(0.2, 0);
    decoder->setThreshold(0.6, 1);
    signal.setPosition(500.0);
  }

  // Holds up to 4 sub-blocks, but 64 samples in sub-blocks of 32 fill two, so index 1 is the state
  // at the end of the block.
  struct Block {
    int result, frames, subBlocks;
    int32_t codes[4];
    double metrics[4], positions[4];
  };

  // One block of 64 samples in two sub-blocks at `speed`; silence when `quiet`.
  Block feed(double speed, bool quiet = false, int spread = 0) {
    float l[64], r[64];
    signal.render(l, r, 64, speed);
    for (int i = 0; i < 64; ++i) {
      l[i] = quiet ? 0.0f : l[i] / 32767;
      r[i] = quiet ? 0.0f : r[i] / 32767;
    }
    const double speeds[3] = {speed, speed, speed};
    const int32_t spreads[3] = {spread, spread, spread};
    Block b{};
    b.result = decoder->processBlock(l, r, 64, speeds, spreads, 3, 32, 32, 4, symbolsI, symbolsQ, b.frames, b.codes,
                                     b.metrics, b.positions, b.subBlocks, 44100.0);
    return b;
  }

  // Feeds until a position is known; the number of blocks it took, or -1.
  int lock(int limit = 200) {
    // A negative position means none is known yet. The result is a zero-based index, so a lock in
    // the very first block gives 0 and callers test for >= 0.
    for (int i = 0; i < limit; ++i)
      if (feed(1.0).positions[1] >= 0) return i;
    return -1;
  }

  PinkySignal signal;
  std::unique_ptr<PositionDecoder> decoder;
  double symbolsI[4 * PositionDecoder::kMaxBins], symbolsQ[4 * PositionDecoder::kMaxBins];
};

// Deinterleaving packs the even-numbered bits into the low end and the odd ones above them: with n
// = 5, bits 0, 2, 4 go to 0, 1, 2 and bits 1, 3 go to 3, 4, so 0b00110 becomes 0b01010. The case
// with high bits set has 27 extra ones, an odd count that would flip the parity to 1 if they were
// not dropped.
TEST(PositionDecoderWords, BitTransformsMoveBitsAsTheCodeDefines) {
  struct Case {
    uint32_t in;
    int n;
    uint32_t deinterleaved, reversed, parity;
  } cases[] = {
      {0b1, 5, 0b1, 0b10000, 1},
      {0b10, 5, 0b1000, 0b01000, 1},
      {0b100, 5, 0b10, 0b00100, 1},
      {0b11111, 5, 0b11111, 0b11111, 1},
      {0b1010, 4, 0b1100, 0b0101, 0},
      {0xffffffe0u | 0b00110, 5, 0b01010, 0b01100, 0},  // bits above n are dropped
      {0x1ffff, 17, 0x1ffff, 0x1ffff, 1},
  };
  for (const Case& c : cases) {
    uint32_t out = 0;
    PositionDecoder::deinterleaveBits(&c.in, &out, 1, c.n);
    EXPECT_EQ(out, c.deinterleaved) << c.in;
    PositionDecoder::reverseBitOrder(&c.in, &out, 1, c.n);
    EXPECT_EQ(out, c.reversed) << c.in;
    PositionDecoder::parityOf(&c.in, &out, 1, c.n);
    EXPECT_EQ(out, c.parity) << c.in;
  }
}

TEST_F(Decoding, AcceptedWordsSetThePositionAndTheSpeedMovesItOn) {
  ASSERT_GE(lock(), 0);
  EXPECT_EQ(decoder->getDirection(), 3);
  // Frames come every eight sub-blocks; the others carry the speed forward by 32 / 512.
  int decoded = 0;
  // Taken before the loop so that the first sub-block without a word is compared with the position
  // the lock left behind.
  double last = decoder->getPosition();
  for (int i = 0; i < 64; ++i) {
    const Block b = feed(1.0);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(b.subBlocks, 2);
    for (int s = 0; s < 2; ++s) {
      if (b.codes[s] != -32767) {
        ++decoded;
        EXPECT_LE(b.metrics[s], 0.2);
        // The word's number, plus one, plus the phase in the frame in eighths.
        const double eighths = (b.positions[s] - b.codes[s] - 1) * 8;
        EXPECT_NEAR(eighths, std::round(eighths), 1e-9);
        EXPECT_GE(eighths, 0);
        EXPECT_LT(eighths, 8);
      } else {
        EXPECT_EQ(b.metrics[s], 10000.0);
        EXPECT_NEAR(b.positions[s], last + 32.0 / 512, 1e-9);
      }
      last = b.positions[s];
    }
  }
  // 64 blocks of 64 samples are 4096 samples, which at speed 1 span 8 frames of 512, hence 8
  // words.
  EXPECT_EQ(decoded, 8);
}

// The cases are above the maximum of 2.5, below the minimum, beyond the maximum backwards, and a
// valid speed whose spread is too large. The input is silent, so the movement can come only from
// the speed: 3.0 adds 2 * 3 * 32 / 512 = 0.375 and -2.6 takes away 0.325.
TEST_F(Decoding, SubBlocksOutsideTheSpeedRangeOrUnsteadyAreSkippedWhileThePositionMoves) {
  ASSERT_GE(lock(), 0);
  struct Case {
    double speed;
    int spread;
  } cases[] = {{3.0, 0}, {0.2, 0}, {-2.6, 0}, {1.0, 3}};
  for (const Case& c : cases) {
    // Read anew for each case, because every skipped block has already moved the position on.
    const double before = decoder->getPosition();
    const Block b = feed(c.speed, true, c.spread);
    EXPECT_EQ(decoder->getDirection(), 0);
    EXPECT_EQ(b.frames, 0);
    EXPECT_EQ(b.codes[0], -32767);
    EXPECT_EQ(b.metrics[1], 10000.0);
    EXPECT_NEAR(b.positions[1], before + 2 * c.speed * 32 / 512, 1e-9) << c.speed;
  }
}

TEST_F(Decoding, WordsBetweenTheThresholdsCountOnlyThroughTheMedianOfThree) {
  decoder->setThreshold(-1.0, 0);  // nothing is accepted directly
  int reads = 0;
  for (int i = 0; i < 400 && decoder->getPosition() < 0; ++i) reads += feed(1.0).frames;
  ASSERT_GE(decoder->getPosition(), 0);
  // The first two words only fill the median; the third gives it three values and so a position.
  EXPECT_EQ(reads, 3);
  // The median of three running numbers is the middle one: a frame behind the direct reading.
  const double viaMedian = decoder->getPosition();
  double direct = -1;
  // The first pass keeps direct acceptance off, the second turns it back on. Together they feed 32
  // blocks, 2048 samples or 4 frames, and leaving the median gains one more, so the expected gap
  // is 5. The tolerance 0.13 is just over one eighth of a frame, the step of the phase.
  for (const double edge : {-1.0, 0.2}) {
    decoder->setThreshold(edge, 0);
    for (int i = 0; i < 16; ++i) feed(1.0);
    if (edge > 0) direct = decoder->getPosition();
  }
  EXPECT_NEAR(direct - viaMedian, 1.0 + 32 * 64.0 / 512, 0.13);
  // Indexes other than 0 and 1 change nothing.
  decoder->setThreshold(-5.0, 2);
  decoder->setThreshold(-5.0, -1);
  // If either stray index had lowered threshold 0, the position would drop back to the median and
  // miss the expected 2 frames by about one.
  for (int i = 0; i < 16; ++i) feed(1.0);
  EXPECT_NEAR(decoder->getPosition() - direct, 16 * 64.0 / 512, 0.13);
}

TEST_F(Decoding, EmptyAndUncoveredBlocks) {
  double speeds[2] = {1.0, 1.0};
  int32_t spreads[2] = {0, 0}, codes[2];
  double metrics[2], positions[2];
  float samples[1024] = {};
  // Preset to -1 so that the zeros expected below prove the call wrote both counts even for an
  // empty block.
  int frames = -1, handled = -1;
  EXPECT_EQ(decoder->processBlock(samples, samples, 0, speeds, spreads, 2, 32, 32, 4, symbolsI, symbolsQ, frames,
                                  codes, metrics, positions, handled, 44100.0),
            0);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(handled, 0);
  // Two sub-blocks of 32 cannot cover 65 samples; longer sub-blocks are cut to 768.
  EXPECT_EQ(decoder->processBlock(samples, samples, 65, speeds, spreads, 2, 32, 32, 4, symbolsI, symbolsQ, frames,
                                  codes, metrics, positions, handled, 44100.0),
            -1);
  EXPECT_EQ(decoder->processBlock(samples, samples, 1024, speeds, spreads, 1, 1024, 32, 4, symbolsI, symbolsQ,
                                  frames, codes, metrics, positions, handled, 44100.0),
            -1);
  EXPECT_EQ(decoder->getDirection(), 0);
}

TEST_F(Decoding, AMaximumSpeedBeyondTheBuffersIsHeldToThem) {
  // The minimum is taken as given, while the maximum stays at the 2.5 the decoder was constructed
  // with.
  decoder->setSpeedRange(0.1, 10.0);
  EXPECT_EQ(decoder->getMinSpeed(), 0.1);
  EXPECT_EQ(decoder->getMaxSpeed(), 2.5);
  // The longest sub-block at the fastest speed the buffers take fills them exactly.
  std::vector<float> samples(768 * 2, 0.25f);
  double speeds[2] = {2.5, 2.5};
  int32_t spreads[2] = {0, 0}, codes[2];
  double metrics[2], positions[2];
  int frames = 0, handled = 0;
  EXPECT_EQ(decoder->processBlock(samples.data(), samples.data(), 1536, speeds, spreads, 2, 768, 32, 4, symbolsI,
                                  symbolsQ, frames, codes, metrics, positions, handled, 44100.0),
            0);
  EXPECT_EQ(handled, 2);
  EXPECT_GT(decoder->getDirection(), 0);
}

TEST_F(Decoding, FilterStatesCarryOverToAnotherDecoder) {
  ASSERT_GE(lock(), 0);
  feed(1.0);  // ends part-way through a tracker period
  HannWindow256 hann256;
  float kernel[128] = {};
  // This decoder has processed nothing and has all-zero kernels, so any state it shares with the
  // first one must have come through the setters.
  PositionDecoder copy(512, hann256.table(), kernel, kernel, 768, 0.25, 2.5, 8, 3, 3, 17, 8, 10, kGen1Bins, 44100.0);

  float pair[2], copied[2];
  for (const bool left : {true, false}) {
    ASSERT_EQ(left ? decoder->getResamplerStateL(pair, 2) : decoder->getResamplerStateR(pair, 2), 2);
    EXPECT_EQ(left ? copy.setResamplerStateL(pair, 2) : copy.setResamplerStateR(pair, 2), 2);
    ASSERT_EQ(left ? copy.getResamplerStateL(copied, 2) : copy.getResamplerStateR(copied, 2), 2);
    EXPECT_EQ(copied[0], pair[0]);
    EXPECT_EQ(copied[1], pair[1]);
    EXPECT_EQ(decoder->getResamplerStateL(pair, 1), -1);
  }
  EXPECT_NE(pair[0] + pair[1], 0.0f);  // the signal left something in them

  ASSERT_EQ(decoder->decimatorStateSize(), 11);
  // Entry 10 is the stage count. The -7 fill exposes any entry the save does not write, and
  // setting the copy to 0 stages beforehand means the load itself has to bring the count back to
  // 1.
  std::vector<double> state(11), back(11, -7.0);
  decoder->saveDecimatorState(state.data());
  EXPECT_EQ(state[10], 1.0);
  EXPECT_NE(state[0], 0.0);
  copy.setDecimatorStages(0);
  copy.loadDecimatorState(state.data());
  copy.saveDecimatorState(back.data());
  EXPECT_EQ(back, state);
  // A stage count the decimator cannot have leaves the one in use.
  state[10] = 5;
  copy.loadDecimatorState(state.data());
  copy.saveDecimatorState(back.data());
  EXPECT_EQ(back[10], 1.0);

  double history[8], copiedHistory[8];
  int place = -1, copiedPlace = -1;
  decoder->getTrackerState(history, place);
  EXPECT_GT(place, 0);
  copy.setTrackerState(history, place);
  copy.getTrackerState(copiedHistory, copiedPlace);
  EXPECT_EQ(copiedPlace, place);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(copiedHistory[i], history[i]);
}

}  // namespace
}  // namespace deckcore::timecode
