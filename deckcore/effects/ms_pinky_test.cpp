/*
 * Drives the decoder with plain numbers where block lengths, levels and captures are checked, and
 * with a generated timecode signal where speed and position are. Progress is observed through the
 * take-flags, which clear when read, so a later check sees just what has happened since the
 * previous one. The last test changes settings from a second thread while blocks are being
 * processed.
 */
#include "effects/ms_pinky.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "deckcore/timecode_ids.h"
#include "pinky_signal.h"

namespace deckcore {
namespace {

using tnv::timecode::PinkySignal;

// Pairs fed until a block ends (the pair that ended it counts), or -1 within `limit`.
int pairsToBlock(MsPinky& decoder, int limit, float value = 0.0f) {
  for (int i = 1; i <= limit; ++i) {
    decoder.processSample(value, value);
    // Relies on blocks of a constant, silence included, still giving a speed and quality, since
    // that is what raises this flag.
    if (decoder.takeBlockUpdate()) return i;
  }
  return -1;
}

// Plays `seconds` of the medium's signal from `startFrame` into the decoder.
void play(MsPinky& decoder, PinkySignal& signal, double seconds, double speed = 1.0) {
  std::vector<float> l(64), r(64);
  // Whole blocks of 64 are played and the remainder is dropped: 1 s gives 689 blocks and 0.005 s
  // gives 3. The caller sets the position beforehand, and further calls carry on from where the
  // signal stands.
  for (int n = static_cast<int>(seconds * 44100 / 64); n > 0; --n) {
    signal.render(l.data(), r.data(), 64, speed);
    for (int i = 0; i < 64; ++i) decoder.processSample(l[i], r[i]);
  }
}

TEST(MsPinky, BlocksEndAtTheirLengthAndOnlyLengthsFrom32To512AreTaken) {
  MsPinky decoder(256, 44100);
  EXPECT_EQ(decoder.getParameter(15), 64);
  EXPECT_EQ(pairsToBlock(decoder, 1000), 64);
  EXPECT_EQ(pairsToBlock(decoder, 1000), 64);
  for (double refused : {20.0, 600.0, 31.0, 513.0}) {
    decoder.setParameter(15, refused);
    EXPECT_EQ(decoder.getParameter(15), 64) << refused;
  }
  // The previous block has just ended, so nothing is collected and the new length holds for the
  // whole next block.
  decoder.setParameter(15, 512);
  EXPECT_EQ(pairsToBlock(decoder, 1000), 512);
  decoder.setParameter(15, 32);
  EXPECT_EQ(pairsToBlock(decoder, 1000), 32);
}

TEST(MsPinky, AShorterBlockThanWhatIsCollectedEndsAtOnce) {
  MsPinky decoder(256, 44100);
  decoder.setParameter(15, 512);
  EXPECT_EQ(pairsToBlock(decoder, 300), -1);
  decoder.setParameter(15, 64);
  // The next pair ends the 300 collected, and starts the new block.
  EXPECT_EQ(pairsToBlock(decoder, 1), 1);
  // The pair that flushed the 300 was itself stored as the first of the new block, which leaves 63
  // to go.
  EXPECT_EQ(pairsToBlock(decoder, 1000), 63);
}

TEST(MsPinky, SilenceSettlesTheSignalLevelOnTheFlooredPeak) {
  MsPinky decoder(256, 44100);
  // Peaks start at 0 and are lifted to the floor after this first sample. Without it the lowest
  // level seen would be 0.
  decoder.processSample(0, 0);
  double lowest = 1e9;
  for (int i = 0; i < 5000; ++i) {
    decoder.processSample(0, 0);
    lowest = std::min(lowest, decoder.getSignalLevel());
  }
  EXPECT_NEAR(decoder.getParameter(kPinkySignalLevel), 99.999, 1e-4);
  EXPECT_NEAR(lowest, 99.999, 1e-4);
  // The louder channel after the input gain.
  decoder.setParameter(kPinkyInputGain, 2.0);
  decoder.processSample(-1000, 300);
  // The gain doubles -1000 and 300, and the larger magnitude counts.
  EXPECT_EQ(decoder.getSignalLevel(), 2000);
  EXPECT_EQ(decoder.getParameter(kPinkyInputGain), 2.0);
}

TEST(MsPinky, ACaptureHoldsThe1024PairsAfterItsStartSaturated) {
  MsPinky decoder(256, 44100);
  decoder.setParameter(kPinkyCapture, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  decoder.processSample(40000.0f, -40000.0f);
  decoder.processSample(nan, 12.9f);
  // Pair i lands in entries 2i and 2i + 1, so pair 1023 fills the last two. Running on to 1500
  // shows that later pairs don't overwrite the capture.
  for (int i = 2; i < 1500; ++i) decoder.processSample(static_cast<float>(i), static_cast<float>(-i));
  EXPECT_EQ(decoder.getParameter(kPinkyCapture, 0), 32767);
  EXPECT_EQ(decoder.getParameter(kPinkyCapture, 1), -32768);
  EXPECT_EQ(decoder.getParameter(kPinkyCapture, 2), 0);
  EXPECT_EQ(decoder.getParameter(kPinkyCapture, 3), 12);
  EXPECT_EQ(decoder.getParameter(kPinkyCapture, 2046), 1023);
  EXPECT_EQ(decoder.getParameter(kPinkyCapture, 2047), -1023);
  EXPECT_EQ(decoder.getParameter(kPinkyCapture, 2048), 0);
  EXPECT_EQ(decoder.getParameter(kPinkyCapture, -1), 0);
  // A new start writes from the beginning again.
  decoder.setParameter(kPinkyCapture, 1);
  decoder.processSample(7, 8);
  EXPECT_EQ(decoder.getParameter(kPinkyCapture, 0), 7);
  // A restart rewinds the write position without clearing the buffer, so entry 4 still holds the
  // left value of pair 2 from the first capture.
  EXPECT_EQ(decoder.getParameter(kPinkyCapture, 4), 2);
}

TEST(MsPinky, OnlyTheSecondGenerationHasTheLongerCode) {
  MsPinky decoder(256, 44100);
  for (int mode = 0; mode <= 6; ++mode) {
    decoder.setParameter(kPinkyMediumMode, mode);
    // No sample is processed here: the code length follows the requested mode at once, ahead of
    // the analyser's switch.
    EXPECT_EQ(decoder.codeLength(), mode == 1 ? 1080000 : 750000) << mode;
  }
}

TEST(MsPinky, DecodedFramesBecomeDeckMilliseconds) {
  struct Case {
    // The third case starts beyond 65536, so the decoder must report 70000 as 4464 plus what was
    // played since.
    int mode;
    double startFrame, framesPerSecond, wrap;
  } cases[] = {{2, 1000, 86.1328125, 0}, {5, 1000, 172.265625, 0}, {2, 70000, 86.1328125, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MsPinky decoder(256, 44100);
    decoder.setParameter(kPinkyMediumMode, c.mode);
    PinkySignal signal(c.mode);
    signal.setPosition(c.startFrame);
    // Before the first frame is read the deck is offered no position, only speeds.
    play(decoder, signal, 0.005);
    EXPECT_TRUE(decoder.takeBlockUpdate());
    EXPECT_FALSE(decoder.takePositionUpdate());
    play(decoder, signal, 1.0);
    EXPECT_TRUE(decoder.takePositionUpdate());
    EXPECT_NEAR(decoder.getSpeed(), 1.0, 0.02);
    EXPECT_GT(decoder.getQuality(), 0.9);
    // The analyser trails the signal by its look-ahead (a quarter or half of a frame).
    const double lag = (c.mode == 5 ? 128.0 / 256 : 256.0 / 512);
    const double frames = signal.position() - lag - c.wrap;
    // The tolerance is a quarter of a frame, about 2.9 ms on vinyl and 1.45 ms on the CD.
    EXPECT_NEAR(decoder.getParameter(1), frames * 1000 / c.framesPerSecond - 2000, 0.25 * 1000 / c.framesPerSecond);
    EXPECT_NEAR(decoder.positionMs(), decoder.getDeckPositionMs() + 2000, 1e-9);
    EXPECT_LT(decoder.getParameter(4), 0.2);
  }
}

TEST(MsPinky, SpeedFactorAndOffsetScaleWhatTheDeckIsGiven) {
  MsPinky decoder(256, 44100);
  decoder.setParameter(5, 2.0);
  decoder.setParameter(7, 500.0);
  EXPECT_EQ(decoder.getParameter(5), 2.0);
  PinkySignal signal(2);
  signal.setPosition(1000);
  play(decoder, signal, 1.0);
  EXPECT_NEAR(decoder.getSpeed(), 2.0, 0.04);
  const double frames = signal.position() - 0.5;
  // The factor doubles the frames but not the offset of 500, and the quarter-frame tolerance
  // doubles along with the frames.
  EXPECT_NEAR(decoder.getDeckPositionMs(), 2 * frames * 1000 / 86.1328125 - 500, 2 * 0.25 * 1000 / 86.1328125);
}

TEST(MsPinky, ThePastEndFlagTurnsOnOnceThePositionPassesTheCode) {
  MsPinky decoder(256, 44100);
  decoder.setParameter(7, 0.0);
  PinkySignal signal(2);
  // 750000 ms is frame 64599.6.
  signal.setPosition(64590);
  play(decoder, signal, 0.05);
  bool before = false, after = false;
  for (int i = 0; i < 40; ++i) {
    play(decoder, signal, 0.02);
    if (!decoder.takePositionUpdate()) continue;
    const bool past = decoder.getParameter(kPinkyPastEnd) == 1.0;
    EXPECT_EQ(past, decoder.positionMs() > 750000);
    before = before || !past;
    after = after || past;
  }
  // Both sides of the end must have been seen; otherwise the comparison in the loop could hold
  // without the flag ever changing.
  EXPECT_TRUE(before);
  EXPECT_TRUE(after);
}

TEST(MsPinky, SettingsFromAnotherThreadMeetNoRunningBlock) {
  MsPinky decoder(256, 44100);
  PinkySignal signal(2);
  signal.setPosition(1000);
  std::atomic<bool> done{false};
  std::thread control([&] {
    for (int i = 0; !done.load(); ++i) {
      // i % 8 also yields 7, which is refused. The lengths on the next line span exactly 32 to
      // 512, so blocks keep being cut short and extended.
      decoder.setParameter(kPinkyMediumMode, i % 8);
      decoder.setParameter(15, 32 + (i * 37) % 481);
      decoder.setParameter(kPinkyCapture, 1);
      decoder.setParameter(8, -37.0);
      decoder.setParameter(9, 2.0);
      decoder.setParameter(kPinkyRelativeMode, i & 1);
      decoder.getParameter(kPinkyCapture, i % 2048);
      decoder.getParameter(1);
      decoder.getParameter(4);
      std::this_thread::yield();
    }
    // The final settings are written before the join, so the second play is sure to see them.
    decoder.setParameter(kPinkyMediumMode, 2);
    decoder.setParameter(15, 64);
  });
  play(decoder, signal, 2.0);
  done = true;
  control.join();
  // Settled on the last settings, the decoder reads the signal again.
  play(decoder, signal, 1.0);
  EXPECT_TRUE(decoder.takePositionUpdate());
  // Mode changes disturb the decoding during the first play, so the position is compared only
  // after a further second on steady settings, to within about a quarter of a frame.
  EXPECT_NEAR(decoder.getParameter(1), (signal.position() - 0.5) * 1000 / 86.1328125 - 2000, 3.0);
}

}  // namespace
}  // namespace deckcore
