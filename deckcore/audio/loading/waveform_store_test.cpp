#include "audio/loading/waveform_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using deckcore::WaveformStore;

namespace {

constexpr double kRate = 44100.0;

// Feeds frames [from, to) whose both channels carry amplitude(frame) with alternating sign.
template <class F>
void feed(WaveformStore& w, int64_t from, int64_t to, F amplitude, bool resume = false) {
  for (int64_t f = from; f < to; ++f) {
    const float a = amplitude(f);
    const float s = (f & 1) ? -a : a;
    ASSERT_TRUE(w.addPeak(f, s, a, resume));
  }
}

}  // namespace

TEST(WaveformStore, SizesFollowLengthRateAndCounts) {
  WaveformStore w(kRate, 180 * kRate, nullptr);
  EXPECT_EQ(w.getBlockCount(), 7200);
  EXPECT_EQ(w.getSlotCount(), 1441);
  EXPECT_EQ(w.getStripeCount(), 300);
  EXPECT_EQ(w.getBlocksPerSecond(), 40);
  EXPECT_EQ(w.getTempo(), 50.0);

  feed(w, 0, 50000, [](int64_t) { return 1000.0f; });
  const float before = w.getOverviewValue(0);
  ASSERT_GT(before, 0.0f);
  w.setStripeCount(300);  // same count: nothing changes
  EXPECT_EQ(w.getOverviewValue(0), before);
  w.setStripeCount(600);  // another count: everything starts again
  EXPECT_EQ(w.getStripeCount(), 600);
  EXPECT_EQ(w.getOverviewValue(0), 0.0f);
  EXPECT_EQ(w.getPeak(), 0.0f);
  w.setBlocksPerSecond(20);
  EXPECT_EQ(w.getBlockCount(), 3600);
}

TEST(WaveformStore, OverviewDetailAndPeakEqualDirectSums) {
  const double length = 10 * kRate;
  WaveformStore w(kRate, length, nullptr);
  auto amplitude = [](int64_t f) {
    return static_cast<float>(8000.0 * std::fabs(std::sin(f * 0.0007)) + 50.0 * (f % 7));
  };
  std::vector<double> stripes(300, 0.0), blocks(400, 0.0);
  double peak = 0.0;
  for (int64_t f = 0; f < static_cast<int64_t>(length); ++f) {
    const double a = amplitude(f);
    stripes[static_cast<size_t>(f * 300 / 441000)] += 2 * a;
    blocks[static_cast<size_t>(f * 400 / 441000)] += 2 * a;
    peak = std::max(peak, a);
  }
  feed(w, 0, static_cast<int64_t>(length), amplitude);
  // A frame on a boundary may fall either side of it: allow one frame's worth.
  const double slack = 2 * 8400.0;
  double overviewMax = 0.0, detailMax = 0.0;
  for (int i = 0; i < 300; ++i) {
    EXPECT_NEAR(w.getOverviewValue(i), stripes[i], slack + stripes[i] * 1e-4) << "stripe " << i;
    overviewMax = std::max(overviewMax, stripes[i]);
  }
  for (int i = 0; i < 399; ++i) {
    EXPECT_NEAR(w.getBlockLevel(i), blocks[i], slack + blocks[i] * 1e-4) << "block " << i;
    detailMax = std::max(detailMax, blocks[i]);
  }
  EXPECT_EQ(w.getBlockLevel(399), 0.0f);  // the block being filled is not shown yet
  EXPECT_NEAR(w.getOverviewMax(), overviewMax, slack + overviewMax * 1e-4);
  EXPECT_NEAR(w.getDetailMax(), detailMax, slack + detailMax * 1e-4);
  EXPECT_FLOAT_EQ(w.getPeak(), static_cast<float>(peak));
  EXPECT_EQ(w.getLastStripe(), 299);
  // Frames beyond the length are not drawn.
  EXPECT_TRUE(w.addPeak(static_cast<int64_t>(length) + 5, 30000.0f, 30000.0f, false));
  EXPECT_FLOAT_EQ(w.getPeak(), static_cast<float>(peak));
}

TEST(WaveformStore, ResumeAfterSeekDoesNotAddAStripeTwice) {
  WaveformStore w(kRate, 10 * kRate, nullptr);  // 1470 frames a stripe
  feed(w, 0, 1000, [](int64_t) { return 100.0f; });
  const float first = w.getOverviewValue(0);
  EXPECT_FLOAT_EQ(first, 200.0f * 1000);
  w.setResume();
  feed(w, 500, 1000, [](int64_t) { return 100.0f; }, true);
  EXPECT_EQ(w.getOverviewValue(0), first);
  // A new stripe in resume mode starts from zero and is then filled normally.
  feed(w, 1480, 1580, [](int64_t) { return 100.0f; }, true);
  EXPECT_FLOAT_EQ(w.getOverviewValue(1), 200.0f * 100);
}

TEST(WaveformStore, PeaksOfARingRunEqualThoseAddedFrameByFrame) {
  // Frames laid out in a ring of 1000 slots, added in runs that wrap, against the same frames
  // one by one; mono takes its one channel for both sides, stereo the first and last.
  for (int channels : {1, 2}) {
    for (bool resume : {false, true}) {
      const int64_t capacity = 1000, frames = 3 * static_cast<int64_t>(kRate);
      WaveformStore single(kRate, 10 * kRate, nullptr), runs(kRate, 10 * kRate, nullptr);
      std::vector<int16_t> ring(static_cast<size_t>(capacity * channels));
      int64_t index = 0;
      for (int64_t f = 0; f < frames;) {
        const int count = static_cast<int>(std::min<int64_t>(frames - f, 300 + f % 257));
        int64_t slot = index;
        for (int i = 0; i < count; ++i) {
          for (int c = 0; c < channels; ++c)
            ring[slot * channels + c] = static_cast<int16_t>(9000 * std::sin((f + i) * 0.01 + c) + (f + i) % 13);
          const int16_t* frame = &ring[slot * channels];
          ASSERT_TRUE(single.addPeak(f + i, frame[0], frame[channels - 1], resume));
          if (++slot == capacity) slot = 0;
        }
        ASSERT_TRUE(runs.addPeaks(f, ring.data(), capacity, index, channels, count, resume));
        index = slot;
        f += count;
      }
      for (int i = 0; i < single.getStripeCount(); ++i)
        EXPECT_EQ(runs.getOverviewValue(i), single.getOverviewValue(i)) << channels << resume << i;
      for (int i = 0; i < single.getBlockCount(); ++i) {
        EXPECT_EQ(runs.getBlockLevel(i), single.getBlockLevel(i)) << channels << resume << i;
        EXPECT_EQ(runs.getBlockSmoothedLevel(i), single.getBlockSmoothedLevel(i)) << channels << resume << i;
      }
      EXPECT_EQ(runs.getPeak(), single.getPeak());
      EXPECT_EQ(runs.getSmoothedMax(), single.getSmoothedMax());
    }
  }
}

TEST(WaveformStore, ShorterLengthSqueezesTheOverview) {
  WaveformStore w(kRate, 10 * kRate, nullptr);
  feed(w, 0, static_cast<int64_t>(5 * kRate), [](int64_t f) { return 10.0f + f / 1000; });
  std::vector<float> old(300);
  for (int i = 0; i < 300; ++i) old[i] = w.getOverviewValue(i);
  w.setLength(5 * kRate);
  EXPECT_EQ(w.getLength(), 5 * kRate);
  for (int i = 0; i < 300; ++i) ASSERT_FLOAT_EQ(w.getOverviewValue(i), old[i / 2] * 0.5f) << i;
  w.setLength(5 * kRate + 100);  // less than a stripe and a half: no change
  EXPECT_EQ(w.getLength(), 5 * kRate);
}

TEST(WaveformStore, SmoothedLevelKeepsAnEdgeSharp) {
  // 20 s quiet, then 40 s a hundred times louder.
  WaveformStore w(kRate, 60 * kRate, nullptr);
  feed(w, 0, static_cast<int64_t>(60 * kRate),
       [](int64_t f) { return f < 20 * 44100 ? 100.0f : 10000.0f; });
  const struct {
    int block;
    int kind;
  } cases[] = {{100, 1}, {780, 1}, {795, 1}, {805, 0}, {820, 0}, {1500, 0}};
  for (const auto& c : cases) EXPECT_EQ(w.classifyLevel(c.block), c.kind) << "block " << c.block;
  EXPECT_NEAR(w.getBlockSmoothedLevel(1500) / w.getSmoothedMax(), 1.0, 0.01);
  // Interpolated reads stay between the neighbouring levels on a flat stretch.
  for (int mode = 0; mode < 3; ++mode) {
    EXPECT_NEAR(w.getBlockSmoothed(mode, 1500.5), w.getBlockLevel(1500), w.getBlockLevel(1500) * 0.01);
  }
}

TEST(WaveformStore, BandsAreNormalisedAndStripesFallBackToCachedValues) {
  WaveformStore w(kRate, 10 * kRate, nullptr);
  ASSERT_TRUE(w.setBands(0, 2.0f, 4.0f, 8.0f));
  ASSERT_TRUE(w.setBands(44100, 1.0f, 1.0f, 2.0f));
  float low = -1, mid = -1, high = -1;
  ASSERT_TRUE(w.getBlockBands(40, &low, &mid, &high));
  EXPECT_FLOAT_EQ(low, 0.5f);
  EXPECT_FLOAT_EQ(mid, 0.25f);
  EXPECT_FLOAT_EQ(high, 0.25f);
  // Two values in one stripe add up; stripe 30 has none and shows the cached value.
  ASSERT_TRUE(w.setBands(44110, 1.0f, 1.0f, 2.0f));
  w.setStripeBands(100, 0.3f, 0.6f, 0.9f);
  ASSERT_TRUE(w.getStripeBands(30, &low, &mid, &high));
  EXPECT_FLOAT_EQ(low, 1.0f);
  EXPECT_FLOAT_EQ(high, 0.5f);
  ASSERT_TRUE(w.getStripeBands(100, &low, &mid, &high));
  EXPECT_FLOAT_EQ(mid, 0.6f);
  EXPECT_FALSE(w.getStripeBands(300, &low, &mid, &high));
}

TEST(WaveformStore, GridFromTwoManualMarksFitsWholeBeats) {
  WaveformStore w(kRate, 180 * kRate, nullptr);
  w.addBeatMark(44100, 0.0f, 0.0f, true, 118.0f);
  w.addBeatMark(132300, 0.0f, 0.0f, true, 118.0f);
  EXPECT_EQ(w.getManualMarkCount(), 2);
  double position = 0, tempo = 0;
  int number = 0;
  const double r = w.getBeatPosition(2.0 * kRate - 300, true, &position, nullptr, nullptr, &tempo, &number);
  EXPECT_DOUBLE_EQ(tempo, 120.0);  // exactly four beats between the marks
  EXPECT_EQ(position, 1.0 * kRate);
  EXPECT_EQ(number, 3);
  EXPECT_DOUBLE_EQ(r, 2.0 * kRate + 0.3);
  // Nearer the second mark the grid counts from it (manual marks are all beat 1).
  EXPECT_DOUBLE_EQ(w.getBeatPosition(2.0 * kRate + 300, true, nullptr, nullptr, nullptr, nullptr, nullptr),
                   2.0 * kRate + 0.7);
  w.clearManualMarks();
  EXPECT_EQ(w.getManualMarkCount(), 0);
  EXPECT_EQ(w.getBeatPosition(2.0 * kRate, true, nullptr, nullptr, nullptr, nullptr, nullptr), -1.0);
}

TEST(WaveformStore, BeatNumberWrapsFromEightToOne) {
  WaveformStore w(kRate, 180 * kRate, nullptr);
  w.addBeatMark(44100, 0.0f, 0.0f, true, 120.0f);
  const double beat8 = kRate + 7 * 22050.0;
  const struct {
    double frame;
    double expected;
  } cases[] = {
      {beat8 + 11024, beat8 + 0.8},        // just under half a beat after beat 8
      {beat8 + 11026, beat8 + 22050 + 0.1},  // just over: the next beat, number 1
      {kRate - 22050 * 3, kRate - 22050 * 3 + 0.6},  // before the mark counts backwards
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(w.getBeatPosition(c.frame, true, nullptr, nullptr, nullptr, nullptr, nullptr), c.expected)
        << c.frame;
  }
}

TEST(WaveformStore, AutomaticMarksAreNumberedFromTheAnchor) {
  WaveformStore w(kRate, 60 * kRate, nullptr);
  const double beat = 22050.0;  // 120 BPM
  for (int i = 0; i < 40; ++i) w.addBeatMark(i * 22050, 50.0f, 1.0f, false, 120.0f);
  EXPECT_EQ(w.getStrongMarkCount(), 40);
  EXPECT_EQ(w.getTempo(), 120.0);
  w.setBeatAnchor(static_cast<int64_t>(3 * beat));
  const struct {
    int beat;
    double expected;
  } cases[] = {{3, 1}, {10, 8}, {11, 1}, {20, 2}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(w.getBeatPosition(c.beat * beat + 500, true, nullptr, nullptr, nullptr, nullptr, nullptr),
                     c.beat * beat + c.expected / 10)
        << "beat " << c.beat;
  }
  // Without grid: the first mark at or after the frame.
  EXPECT_EQ(w.getBeatPosition(5 * beat + 1, false, nullptr, nullptr, nullptr, nullptr, nullptr), 6 * beat);
  EXPECT_EQ(w.getBeatPosition(45 * beat, false, nullptr, nullptr, nullptr, nullptr, nullptr), -1.0);
}

TEST(WaveformStore, SkipListFindsTheRepeatedSection) {
  WaveformStore shortTrack(kRate, 10 * kRate, nullptr);
  shortTrack.buildSkipList(60000);
  EXPECT_TRUE(shortTrack.skipListBuilt());
  EXPECT_EQ(shortTrack.getSkipCount(), 0);

  // 60 s at 120 BPM: 16 beats are 320 blocks. Noise everywhere except blocks 800-1759, where
  // one 320-block pattern plays three times.
  std::vector<float> level(2400);
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return 100.0f + (seed >> 8) % 10000;
  };
  for (auto& v : level) v = noise();
  for (int i = 800 + 320; i < 1760; ++i) level[i] = level[i - 320];
  WaveformStore w(kRate, 60 * kRate, nullptr);
  w.offerTempo(120.0f, 1.0f);
  feed(w, 0, static_cast<int64_t>(60 * kRate),
       [&](int64_t f) { return level[static_cast<size_t>(f * 2400 / 2646000)]; });
  w.buildSkipList(52000);  // one 8-second skip
  ASSERT_EQ(w.getSkipCount(), 1);
  EXPECT_GE(w.getSkipFrom(0), 800 * 25.0);
  EXPECT_LE(w.getSkipFrom(0), 1120 * 25.0);
  EXPECT_DOUBLE_EQ(w.getSkipTo(0), w.getSkipFrom(0) + 8000);

  w.buildSkipList(30000);
  ASSERT_GE(w.getSkipCount(), 2);
  for (int i = 1; i < w.getSkipCount(); ++i) EXPECT_LT(w.getSkipFrom(i - 1), w.getSkipFrom(i));
  EXPECT_EQ(w.getSkipFrom(w.getSkipCount()), -1.0);
}

// Lock-free getters run while another thread resets and regrows the store: under the sanitizer
// builds a getter reading a freed or resized array is reported, and every retired array is
// freed once the getters have left.
TEST(WaveformStore, GettersStaySafeWhileTheStoreRegrows) {
  WaveformStore w(kRate, kRate, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::thread reader([&] {
    float sink = 0.0f;
    while (!stop.load()) {
      const int blocks = w.getBlockCount(), stripes = w.getStripeCount();
      for (int i = 0; i < blocks; i += 97) sink += w.getBlockLevel(i) + w.getBlockSmoothedLevel(i);
      for (int i = 0; i < stripes; i += 7) sink += w.getOverviewValue(i);
      float low = 0, mid = 0, high = 0;
      w.getBlockBands(blocks - 1, &low, &mid, &high);
      w.getStripeBands(stripes - 1, &low, &mid, &high);
      sink += w.getPeak() + w.getBlockSmoothed(2, blocks / 2.0) + low + mid + high;
      reads.fetch_add(1);
    }
    EXPECT_TRUE(std::isfinite(sink));
  });
  for (int i = 1; i <= 1000; ++i) {
    w.reset(kRate, kRate * (i % 50 + 1) * (1 + i / 100));
    if (i % 100 == 0) w.setStripeCount(300 + i);
    for (int64_t f = 0; f < 4096; f += 64) w.addPeak(f, 1000.0f, -1000.0f, false);
  }
  while (reads.load() < 100) std::this_thread::yield();
  stop = true;
  reader.join();
  w.reset(kRate, kRate);  // no getter left: every retired generation goes
  EXPECT_EQ(w.retiredGenerations(), 0);
  EXPECT_EQ(w.getStripeCount(), 1300);
}
