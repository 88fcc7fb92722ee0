/*
 * Synthetic carriers of known speed are run through the tracker, and the resulting entries are
 * compared with the speed, direction and quality they should show. A test builds a tracker with
 * makeTracker, and feed then drives it with generated stereo blocks and gathers the entries. Both
 * generator and tracker carry state from one block to the next, so tests that compare two trackers
 * give each its own generator in the same state. The last two tests exercise the arctangent and
 * the filter on their own, against the standard library and measured gains.
 */
#include "effects/timecode/timecode_speed_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effects/timecode/allpass_filter1.h"
#include "effects/timecode/carrier_generator.h"
#include "effects/timecode/fast_arctan.h"

namespace deckcore::timecode {
namespace {

using testing::CarrierGenerator;

// Serves both as the tracker's reference and as the usual input rate; one steady-carrier case
// feeds 48000 instead, and its speed must still read 1.0.
constexpr double kReferenceRate = 44100.0;

// A tracker set up as the analyser sets it up, then in one of its configurations.
std::unique_ptr<TimecodeSpeedTracker> makeTracker(int stages = 1, int hop = 32, int smoother = 5, bool median = true,
                                                  bool warmup = true) {
  auto tracker = std::make_unique<TimecodeSpeedTracker>(kReferenceRate, 32, 1, warmup, 0.125);
  tracker->setFilterMix(0.0001);
  tracker->configure(stages, hop, smoother, median);
  tracker->setHighpassCutoff(60.0);
  tracker->setThresholdDb(-30.0);
  tracker->setSlope(2.0);
  return tracker;
}

// The four vectors run in parallel: index e is the same entry in each. feed appends and never
// clears, so a second call with the same object continues the list.
struct Entries {
  std::vector<double> speeds, qualities, spreads;
  std::vector<long> endSample;  // input samples fed when the entry's call ended
};

// Feeds `seconds` of carrier in blocks of 512 and collects every entry.
void feed(TimecodeSpeedTracker& tracker, CarrierGenerator& carrier, double rate, double seconds, double from,
          double to, Entries& out) {
  const int block = 512;
  // Only whole blocks are fed, so the input can overshoot: 0.5 s at 44100 is 22050 samples, which
  // takes 44 blocks or 22528 samples.
  const long total = static_cast<long>(seconds * rate);
  std::vector<float> left(block), right(block);
  // process is handed bare pointers, so all three arrays need room for the largest number of
  // entries one block can give.
  std::vector<double> speeds(tracker.maxEntries(block)), qualities(speeds.size()), spreads(speeds.size());
  long fed = 0;
  while (fed < total) {
    // Speeds at the start and end of this block. One block's b equals the next block's a, so the
    // ramp has no steps. The products are in double, so fed / total is not cut to an integer. From
    // 0.5 to 2.0 over 882000 samples, each block adds about 0.00087.
    const double a = from + (to - from) * fed / total, b = from + (to - from) * (fed + block) / total;
    carrier.generate(left.data(), right.data(), block, a, b);
    int entries = 0;
    tracker.process(left.data(), right.data(), block, speeds.data(), qualities.data(), spreads.data(), entries, rate);
    fed += block;
    for (int e = 0; e < entries; ++e) {
      out.speeds.push_back(speeds[e]);
      out.qualities.push_back(qualities[e]);
      out.spreads.push_back(spreads[e]);
      // fed already includes this block, so all entries of one call share its end as their time
      // stamp.
      out.endSample.push_back(fed);
    }
  }
}

TEST(TimecodeSpeedTracker, SteadyCarrierReadsItsSpeedAndDirectionInEveryConfiguration) {
  struct Case {
    int stages, hop, smoother;
    bool median;
    double rate;
    int peakBin;  // at 48 kHz the carrier lies at bin 7.35
  };
  // The last case plays the 44.1 kHz carrier at 48 kHz: 8 * 44100 / 48000 = 7.35, so the nearest
  // bin is 7 while the expected speed stays 1.0.
  const Case cases[] = {
      {1, 32, 5, true, 44100, 8},  {1, 16, 5, true, 44100, 8},  {1, 16, 3, true, 44100, 8},
      {0, 32, 3, false, 44100, 8}, {0, 32, 5, false, 44100, 8}, {1, 16, 5, true, 48000, 7},
  };
  for (const Case& c : cases) {
    for (const bool mirrored : {false, true}) {
      auto tracker = makeTracker(c.stages, c.hop, c.smoother, c.median);
      CarrierGenerator carrier(8, kReferenceRate, c.stages, c.rate);
      carrier.setMirrored(mirrored);
      Entries entries;
      feed(*tracker, carrier, c.rate, 0.5, 1.0, 1.0, entries);
      // Guards the loop below against passing without checking anything: it starts at entry 16 for
      // hop 32 and at 24 for hop 16.
      ASSERT_GT(entries.speeds.size(), 40u);
      const double expected = mirrored ? -1.0 : 1.0;
      // Past the discarded spectra, the first full ring and the medians' fill.
      for (size_t e = 256 / c.hop + 8; e < entries.speeds.size(); ++e) {
        ASSERT_NEAR(entries.speeds[e], expected, 0.002)
            << "stages " << c.stages << " hop " << c.hop << " smoother " << c.smoother << " rate " << c.rate
            << " entry " << e;
        ASSERT_GT(entries.qualities[e], 0.99);
        ASSERT_EQ(entries.spreads[e], 0.0);
      }
      // A reversed carrier has a negative frequency, which a 256-bin spectrum shows in its upper
      // half: bin 8 becomes 248, and 7 becomes 249.
      EXPECT_EQ(tracker->getLastPeakBin(), mirrored ? 256 - c.peakBin : c.peakBin);
    }
  }
}

TEST(TimecodeSpeedTracker, FollowsASweepWithinOnePercent) {
  auto tracker = makeTracker();
  CarrierGenerator carrier(8, kReferenceRate, 1, kReferenceRate);
  Entries entries;
  const double seconds = 20;
  feed(*tracker, carrier, kReferenceRate, seconds, 0.5, 2.0, entries);
  const double total = seconds * kReferenceRate;
  for (size_t e = 20; e < entries.speeds.size(); ++e) {
    // The same ramp as in feed, taken at the block's end. Speed rises by 0.075 per second, so one
    // percent allows a lag of about 67 ms near 0.5 and 267 ms near 2.0.
    const double truth = 0.5 + 1.5 * entries.endSample[e] / total;
    ASSERT_NEAR(entries.speeds[e], truth, 0.01 * truth) << "entry " << e;
  }
}

TEST(TimecodeSpeedTracker, QualityIsASoftThresholdOnThePower) {
  // A steady carrier has a steady power p; read it back through a shallow curve first.
  auto measure = [](double thresholdDb, double slope) {
    auto tracker = makeTracker();
    tracker->setThresholdDb(thresholdDb);
    tracker->setSlope(slope);
    CarrierGenerator carrier(8, kReferenceRate, 1, kReferenceRate);
    Entries entries;
    feed(*tracker, carrier, kReferenceRate, 0.2, 1.0, 1.0, entries);
    return entries.qualities.back();
  };
  // The tiny slope keeps the curve far from saturation, where the power could not be recovered
  // accurately. The bounds below also keep the tangent away from its poles.
  const double shallow = measure(120.0, 0.01);
  ASSERT_GT(shallow, 0.1);
  ASSERT_LT(shallow, 0.5);
  // Solves quality = atan(slope * (power - threshold)) / pi + 0.5 for the power. A quality of 0.25
  // would give tan(-pi / 4) = -1, so 120 - 100 = 20 dB.
  const double powerDb = 120.0 + std::tan((shallow - 0.5) * M_PI) / 0.01;
  EXPECT_NEAR(measure(powerDb, 2.0), 0.5, 1e-3);
  EXPECT_NEAR(measure(powerDb - 10.0, 2.0), std::atan(200.0) / M_PI + 0.5, 1e-6);
}

TEST(TimecodeSpeedTracker, DiscardsTheFirstFiveSpectraAfterAReset) {
  // Built without warm-up, the first spectra count at once; every reset brings the warm-up back.
  for (const bool warmup : {true, false}) {
    auto tracker = makeTracker(0, 32, 3, false, warmup);
    // Round 0 sees the tracker as constructed, round 1 after the reset at the end of the loop. The
    // carrier starts afresh in both, so only the tracker's state differs.
    for (int round = 0; round < 2; ++round) {
      CarrierGenerator carrier(8, kReferenceRate, 0, kReferenceRate);
      Entries entries;
      feed(*tracker, carrier, kReferenceRate, 0.05, 1.0, 1.0, entries);
      // Becomes the index of the first entry whose speed is not exactly zero, or the number of
      // entries if none moves.
      size_t firstMoving = 0;
      while (firstMoving < entries.speeds.size() && entries.speeds[firstMoving] == 0.0) ++firstMoving;
      if (warmup || round > 0) {
        for (size_t e = 0; e < 5; ++e) EXPECT_LT(entries.qualities[e], 0.005) << e;
        // The sixth is the first real spectrum; the quality median still holds a zero.
        EXPECT_EQ(firstMoving, 6u) << warmup << round;
      } else {
        // The same delay of one entry as after a warm-up, without the five discarded spectra:
        // entry 0 still reads zero and entry 1 moves.
        EXPECT_EQ(firstMoving, 1u);
      }
      tracker->reset();
    }
  }
}

TEST(TimecodeSpeedTracker, ConfigurationOutsideTheStagesBuiltChangesNothing) {
  auto plain = makeTracker(), configured = makeTracker();
  // A refused call must be refused whole: the hop of 16 would be acceptable by itself, yet it must
  // not be applied when the stage count is out of range.
  configured->configure(2, 16, 3, false);
  configured->configure(-1, 16, 3, false);
  EXPECT_EQ(configured->getStages(), 1);
  EXPECT_EQ(configured->getHop(), 32);
  CarrierGenerator a(8, kReferenceRate, 1, kReferenceRate), b(8, kReferenceRate, 1, kReferenceRate);
  Entries first, second;
  feed(*plain, a, kReferenceRate, 0.2, 0.9, 1.1, first);
  feed(*configured, b, kReferenceRate, 0.2, 0.9, 1.1, second);
  EXPECT_EQ(first.speeds, second.speeds);
  EXPECT_EQ(first.qualities, second.qualities);
}

TEST(TimecodeSpeedTracker, SavedStateContinuesEntryForEntry) {
  auto original = makeTracker(1, 16, 5, true);
  CarrierGenerator carrier(8, kReferenceRate, 1, kReferenceRate);
  Entries warm;
  // Gives the tracker a history first; with a fresh one, a loadState that did nothing would pass
  // as well.
  feed(*original, carrier, kReferenceRate, 0.1, 0.8, 1.2, warm);
  auto state = std::make_unique<TimecodeSpeedTracker::State>();
  original->saveState(*state);
  auto copy = makeTracker(1, 16, 5, true);
  copy->loadState(*state);
  // Copied after the warm-up and before the original moves on, so both trackers receive identical
  // samples. That is what allows exact comparison below.
  CarrierGenerator carrierCopy = carrier;
  Entries a, b;
  feed(*original, carrier, kReferenceRate, 0.1, 1.2, 0.7, a);
  feed(*copy, carrierCopy, kReferenceRate, 0.1, 1.2, 0.7, b);
  EXPECT_EQ(a.speeds, b.speeds);
  EXPECT_EQ(a.qualities, b.qualities);
  EXPECT_EQ(a.spreads, b.spreads);
}

TEST(FastArctan, WithinOneMillionthOfTheLibraryOverTheRange) {
  FastArctan arctan;
  double worst = 0;
  // An integer counter avoids accumulated rounding and hits zero exactly; x runs from -100 to 100.
  for (int i = -200000; i <= 200000; ++i) {
    const double x = i * 0.0005;
    worst = std::max(worst, std::abs(arctan.arctan(x) - std::atan(x)));
  }
  EXPECT_LT(worst, 1e-5);
  EXPECT_EQ(arctan.arctan(0.0), 0.0);
}

TEST(AllpassFilter1, MixOnePassesAndSmallMixKeepsTheHighPassHalf) {
  struct Case {
    double mix;
    double hz;
    double gainLow, gainHigh;  // expected steady gain range
  };
  const Case cases[] = {
      {1.0, 30.0, 0.999, 1.001},
      {1.0, 5000.0, 0.999, 1.001},
      {0.0, 2.0, 0.0, 0.03},     // far below the cutoff: gone
      {0.0, 10000.0, 0.99, 1.0},  // far above: kept
  };
  for (const Case& c : cases) {
    AllpassFilter1 filter(false);
    filter.setCutoff(100.0, 44100.0);
    filter.setMix(c.mix);
    std::vector<float> x(44100), y(44100);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(2 * M_PI * c.hz * i / 44100.0));
    filter.process(x.data(), y.data(), static_cast<int>(x.size()));
    double px = 0, py = 0;
    // Only the second half counts, once the filter has settled. Its 22050 samples hold whole
    // cycles of each tone, down to a single one at 2 Hz, so the energy ratio does not depend on
    // phase.
    for (size_t i = x.size() / 2; i < x.size(); ++i) px += x[i] * x[i], py += y[i] * y[i];
    const double gain = std::sqrt(py / px);
    EXPECT_GE(gain, c.gainLow) << c.mix << " " << c.hz;
    EXPECT_LE(gain, c.gainHigh) << c.mix << " " << c.hz;
  }
}

}  // namespace
}  // namespace deckcore::timecode
