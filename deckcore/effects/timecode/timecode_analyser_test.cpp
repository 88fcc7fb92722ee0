/*
 * Feeds synthetic timecode through the analyser block by block and compares what it reports with
 * the known position and speed of the signal. Analysis couples one generator with one analyser,
 * and its play method returns one Step per block for the tests to check. Both objects keep their
 * state between play calls, so a test can lock first and then change direction or settings. Since
 * the decoder hears delayed audio, expected positions are corrected by delayFrames.
 */
#include "effects/timecode/timecode_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "pinky_signal.h"

namespace deckcore::timecode {
namespace {

using tnv::timecode::PinkySignal;

// The first reported entry of a block beside the signal's own position, read after rendering;
// position is -1 without a lock or when no entry came back.
struct Step {
  double position, truth, speed, quality;
  int count, direction;
};

// One analyser fed by the synthetic signal of its medium, set up as the MsPinky decoder sets it up.
class Analysis {
 public:
  explicit Analysis(int mode, double rate = 44100, int block = 64) : signal(mode, rate), block_(block) {
    analyser = tcaCreate(512, rate);
    tcaSetThreshold(analyser, -37.0);
    tcaSetSlope(analyser, 2.0);
    tcaSetEnabled(analyser, true);
    // Only stored here, like the settings above: they take effect in the first tcaProcess call of
    // play.
    tcaSetMode(analyser, mode);
    signal.setPosition(1000.0);
  }
  ~Analysis() { tcaDestroy(analyser); }

  // Plays `blocks` blocks at `speed`; noise adds uniform noise of that peak level.
  std::vector<Step> play(int blocks, double speed, double noise = 0.0) {
    std::vector<Step> steps;
    std::vector<float> l(block_), r(block_);
    for (int b = 0; b < blocks; ++b) {
      signal.render(l.data(), r.data(), block_, speed);
      for (int i = 0; i < block_; ++i) {
        // The signal and the noise level are in 16-bit units, so a noise of 9000 is about 0.27 of
        // full scale after the division.
        l[i] = static_cast<float>((l[i] + noise * uniform()) / 32767);
        r[i] = static_cast<float>((r[i] + noise * uniform()) / 32767);
      }
      // tcaProcess overwrites count, so the room is set afresh for each block. It must not exceed
      // the 64 slots of the arrays below.
      int count = room;
      double speeds[64], qualities[64], positions[64];
      tcaProcess(analyser, l.data(), r.data(), block_, speeds, qualities, positions, &count);
      steps.push_back({count > 0 ? positions[0] : -1.0, signal.position(), tcaGetSpeed(analyser),
                       tcaGetQuality(analyser), count, tcaGetDirection(analyser)});
    }
    return steps;
  }

  // How far the decoded position trails the signal: the look-ahead delay, in frames.
  double delayFrames() { return static_cast<double>(tcaGetDelay(analyser)) / signal.frameLength(); }

  double uniform() {
    // A linear congruential step that wraps at 64 bits; the fixed seed repeats the same noise in
    // each run. The top 53 bits divided by 2 to the 53rd lie in 0 to just under 1, then are
    // stretched to -1 to just under 1.
    seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed_ >> 11) / 9007199254740992.0 * 2.0 - 1.0;
  }

  PinkySignal signal;
  TimecodeAnalyser* analyser;
  int room = 3;

 private:
  int block_;
  std::uint64_t seed_ = 12345;
};

// Index of the first step with a position, or -1.
int firstLock(const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i].position >= 0) return static_cast<int>(i);
  return -1;
}

TEST(TimecodeAnalyser, EveryMediumDecodesPositionsForwardsAndBackwards) {
  for (int mode = 0; mode <= 6; ++mode) {
    SCOPED_TRACE(mode);
    Analysis run(mode);
    const std::vector<Step> forward = run.play(1200, 1.0);
    const int lock = firstLock(forward);
    ASSERT_GE(lock, 0);
    EXPECT_LT(lock, 100);
    // The first position comes with the third agreeing frame period.
    EXPECT_EQ(forward[lock].direction, 3);
    const double lag = run.delayFrames();
    for (size_t i = lock; i < forward.size(); ++i) {
      ASSERT_GE(forward[i].position, 0) << i;
      // The decoder's audio is older than truth by the delay: with frames of 512 samples, 256
      // samples are half a frame.
      EXPECT_NEAR(forward[i].position, forward[i].truth - lag, 0.25) << i;
      if (i > static_cast<size_t>(lock)) {
        EXPECT_GE(forward[i].position, forward[i - 1].position - 0.07) << i;
      }
    }

    const std::vector<Step> backward = run.play(1200, -1.0);
    int resets = 0;
    int previous = forward.back().direction;
    for (const Step& s : backward) {
      // Counts each time the counter gives up a sign, through 0 or straight across. The run 3, 2,
      // 0, -1 counts once, at the 0, because the step after it starts from 0.
      if (previous != 0 && (s.direction == 0 || (s.direction > 0) != (previous > 0))) ++resets;
      previous = s.direction;
    }
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(backward.back().direction, -3);
    // The first 200 blocks are left out to give the decoder time to turn round. Played backwards,
    // older audio lies at a higher position, so the lag is added.
    for (size_t i = 200; i < backward.size(); ++i) {
      EXPECT_NEAR(backward[i].position, backward[i].truth + lag, 0.25) << i;
      EXPECT_LE(backward[i].position, backward[i - 1].position + 0.07) << i;
    }
  }
}

TEST(TimecodeAnalyser, SpeedAndPositionHoldAtOtherRatesAndSpeeds) {
  struct Case {
    int mode;
    double rate, speed;
  } cases[] = {{2, 48000, 1.0}, {2, 44100, 1.3}, {0, 44100, 0.6}, {5, 48000, 1.5}, {3, 48000, 1.0}, {6, 44100, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.rate << " " << c.speed);
    Analysis run(c.mode, c.rate);
    const std::vector<Step> steps = run.play(1500, c.speed);
    const int lock = firstLock(steps);
    ASSERT_GE(lock, 0);
    for (size_t i = lock + 100; i < steps.size(); ++i) {
      EXPECT_NEAR(steps[i].speed, c.speed, 0.02 * c.speed) << i;
      // The delay is fixed in samples, so at speed 1.3 it spans 1.3 times as many frames.
      EXPECT_NEAR(steps[i].position, steps[i].truth - run.delayFrames() * c.speed, 0.3) << i;
    }
  }
}

TEST(TimecodeAnalyser, FramesFailingTheirParityAreRejected) {
  // These are the modes whose kMedia rows switch parity on; modes 0 to 2 have it off.
  for (int mode = 3; mode <= 6; ++mode) {
    SCOPED_TRACE(mode);
    Analysis run(mode);
    run.signal.setParityFault(true);
    const std::vector<Step> steps = run.play(800, 1.0);
    EXPECT_EQ(firstLock(steps), -1);
    // The words themselves decode cleanly: only the parity turns them away.
    EXPECT_EQ(steps.back().direction, 3);
    EXPECT_LT(tcaGetErrorMetric(run.analyser), 0.3);
  }
}

TEST(TimecodeAnalyser, FirstBlocksReachTheDecoderAfterTheMediumsDelay) {
  const int expected[7] = {256, 256, 256, 128, 128, 128, 128};
  for (int mode = 0; mode <= 6; ++mode) {
    Analysis run(mode);
    // One block is enough, since a mode is taken over before the block is analysed.
    run.play(1, 1.0);
    EXPECT_EQ(tcaGetDelay(run.analyser), expected[mode]) << mode;
    EXPECT_EQ(tcaGetMode(run.analyser), mode);
  }
}

TEST(TimecodeAnalyser, AModeOutsideTheMediaChangesNothing) {
  Analysis run(2);
  const std::vector<Step> before = run.play(400, 1.0);
  ASSERT_GE(firstLock(before), 0);
  tcaSetMode(run.analyser, 7);
  // This value also marks an empty request slot, so the pair tests both edges of the range.
  tcaSetMode(run.analyser, -1);
  const std::vector<Step> after = run.play(200, 1.0);
  EXPECT_EQ(tcaGetMode(run.analyser), 2);
  EXPECT_EQ(tcaGetDelay(run.analyser), 256);
  for (const Step& s : after) {
    EXPECT_EQ(s.direction, 3);
    EXPECT_NEAR(s.position, s.truth - run.delayFrames(), 0.25);
  }
}

TEST(TimecodeAnalyser, WithDecodingOffEveryPositionReadsMinusOneWhileSpeedsFlow) {
  Analysis run(2);
  tcaSetEnabled(run.analyser, false);
  run.room = 17;
  const std::vector<Step> steps = run.play(600, 1.0);
  EXPECT_EQ(firstLock(steps), -1);
  EXPECT_NEAR(steps.back().speed, 1.0, 0.01);
  EXPECT_GT(steps.back().quality, 0.9);
  EXPECT_EQ(tcaGetErrorMetric(run.analyser), -1.0);
  EXPECT_EQ(tcaGetPosition(run.analyser), -1.0);

  tcaSetEnabled(run.analyser, true);
  EXPECT_GE(firstLock(run.play(200, 1.0)), 0);
  EXPECT_GE(tcaGetPosition(run.analyser), 0.0);
}

TEST(TimecodeAnalyser, TheCdsErrorMetricIsHeldBelowTheCap) {
  // Noise strong enough to garble the symbols while the carrier still gives the speed.
  double cd = 0.0, gen4 = 0.0;
  // Mode 3 has no cap and serves as the control: its metric passing 2.49 shows that the noise is
  // strong enough for the cap to matter.
  for (int mode : {5, 3}) {
    Analysis run(mode);
    double highest = -1.0;
    for (int i = 0; i < 40; ++i) {
      run.play(20, 1.0, 9000.0);
      highest = std::max(highest, tcaGetErrorMetric(run.analyser));
    }
    (mode == 5 ? cd : gen4) = highest;
  }
  EXPECT_LE(cd, 2.49);
  EXPECT_GT(gen4, 2.49);
}

TEST(TimecodeAnalyser, BlocksReportAsManyEntriesAsTheyHaveRoomFor) {
  Analysis run(2);
  std::vector<Step> steps = run.play(100, 1.0);
  for (const Step& s : steps) {
    EXPECT_GE(s.count, 1);
    EXPECT_LE(s.count, 3);
  }
  Analysis wide(2, 44100, 512);
  wide.room = 17;
  for (const Step& s : wide.play(20, 1.0)) {
    // 512 samples at 32 per entry make 16, and maxEntries allows 512 / 32 + 1 = 17.
    EXPECT_GE(s.count, 15);
    EXPECT_LE(s.count, 17);
  }
  // A block beyond the capacity is refused whole.
  std::vector<float> big(4096, 0.0f);
  double speeds[64], qualities[64], positions[64];
  int count = 3;
  // Analysis asks for a capacity of 512, but at least 2048 is kept, so the block has to be longer
  // than that.
  tcaProcess(run.analyser, big.data(), big.data(), 4096, speeds, qualities, positions, &count);
  EXPECT_EQ(count, 0);
}

TEST(TimecodeAnalyser, SettingsFromAnotherThreadAreTakenOverBetweenBlocks) {
  Analysis run(2);
  std::atomic<bool> done{false};
  std::thread control([&] {
    int i = 0;
    while (!done.load()) {
      tcaSetMode(run.analyser, i % 7);
      tcaSetThreshold(run.analyser, -30.0 - i % 10);
      tcaSetSlope(run.analyser, 1.0 + i % 3);
      tcaSetEnabled(run.analyser, i % 5 != 0);
      tcaSetSampleRate(run.analyser, 44100);
      ++i;
      std::this_thread::yield();
    }
    // Stored after the loop has ended, these replace whatever it requested last. The block played
    // after join is certain to see them.
    tcaSetEnabled(run.analyser, true);
    tcaSetMode(run.analyser, 4);
  });
  run.play(3000, 1.0);
  done = true;
  control.join();
  run.play(1, 1.0);
  EXPECT_EQ(tcaGetMode(run.analyser), 4);
  EXPECT_EQ(tcaGetDelay(run.analyser), 128);
}

}  // namespace
}  // namespace deckcore::timecode
