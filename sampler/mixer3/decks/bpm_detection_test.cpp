#include "decks/bpm_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "decks/deck_frame_jobs.h"
#include "decks/deck_test_support.h"

namespace turnova::testing {
namespace {

constexpr double kBlocksPerSecond = 40.0;

// A detail series of a track at that tempo: a loud block at every beat (moved by up to
// jitterMs), noise below it elsewhere. Returns the true beat times.
std::vector<double> feedBeats(BPMDetectionState& st, double bpm, double seconds, double jitterMs, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(0.0, 0.15);
  std::uniform_real_distribution<double> jitter(-jitterMs, jitterMs);
  const int blocks = static_cast<int>(seconds * kBlocksPerSecond);
  std::vector<double> values(static_cast<size_t>(blocks) + 1);
  for (double& v : values) v = noise(random);
  std::vector<double> truth;
  for (double t = 500; t < seconds * 1000 - 100; t += 60000.0 / bpm) {
    const double at = t + jitter(random);
    truth.push_back(at);
    values[static_cast<size_t>(std::lround(at / 1000 * kBlocksPerSecond))] = 0.9 + noise(random);
  }
  ResetBPMDetection(st);
  for (int i = 0; i <= blocks; ++i) AddBPMPeak(st, values[static_cast<size_t>(i)], i / kBlocksPerSecond * 1000);
  return truth;
}

double distanceToNearest(const std::vector<double>& truth, double t) {
  double best = 1e300;
  for (double b : truth) best = std::min(best, std::fabs(b - t));
  return best;
}

TEST(StripedBPMDetection, BeatsEvery468MsGive128WithBeatPositionsOnTheBeats) {
  for (unsigned seed : {1u, 2u, 3u}) {
    BPMDetectionState st;
    const std::vector<double> truth = feedBeats(st, 128, 180, 10, seed);
    DetectBPM(st);
    EXPECT_NEAR(st.bpm, 128, 0.5) << "seed " << seed;
    EXPECT_EQ(st.confidence, 20);
    FindBeatPositions(st, 0, 180000, st.beatPositions);
    ASSERT_GT(st.beatPositions.size(), 100u);
    // Noise before the first beat passes the fresh threshold; from the first beat on every
    // position is a beat.
    int onBeats = 0;
    for (size_t i = 1; i < st.beatPositions.size(); ++i) {
      if (st.beatPositions[i] < truth.front() - 25) continue;
      EXPECT_LE(distanceToNearest(truth, st.beatPositions[i]), 25.0) << "beat " << i << " seed " << seed;
      ++onBeats;
    }
    EXPECT_GT(onBeats, 100);
  }
}

// Beats that all look alike (no bar stands out): peaks five, six, seven ... beats apart repeat
// as well as those eight apart, and the strongest distance is no bar. The tempo shown after the
// caller's folding is the beats' own, not 8/5 or 8/20 of it.
TEST(StripedBPMDetection, BeatsAllAlikeGiveTheirOwnTempo) {
  for (double bpm : {120.0, 126.0, 90.0, 174.0})
    for (double jitterMs : {0.0, 5.0}) {
      BPMDetectionState st;
      feedBeats(st, bpm, 120, jitterMs, 7);
      DetectBPM(st);
      std::printf("[figure] beats alike at %.0f BPM, jitter %.0f ms: %.3f BPM\n", bpm, jitterMs, foldDetailTempo(st.bpm));
      EXPECT_NEAR(foldDetailTempo(st.bpm), bpm, 0.5) << bpm << " BPM, jitter " << jitterMs;
    }
}

TEST(StripedBPMDetection, ThresholdDecaysThreePerCentAValueAndPeaksScoreTheirRise) {
  BPMDetectionState st;
  AddBPMPeak(st, 100, 0);
  EXPECT_DOUBLE_EQ(st.threshold, 97);
  for (int i = 1; i <= 10; ++i) AddBPMPeak(st, 0, i * 25.0);
  EXPECT_NEAR(st.threshold, 71.5, 0.05);

  ResetBPMDetection(st);
  AddBPMPeak(st, 10, 0);
  AddBPMPeak(st, 80, 25);
  ASSERT_EQ(st.peakStrengths.size(), 3u);
  EXPECT_DOUBLE_EQ(st.peakStrengths[2], 150);
}

TEST(StripedBPMDetection, AChainOfTwelveBarPairsOver48SecondsIs120) {
  BPMDetectionState st;
  ResetBPMDetection(st);
  // Thirteen peaks 4000 ms apart, a few loose ones between them, and one after the end.
  std::vector<std::pair<double, double>> peaks;
  for (int i = 0; i <= 12; ++i) peaks.push_back({i * 4000.0, 10});
  for (double t : {1300.0, 17700.0, 30100.0, 41900.0}) peaks.push_back({t, 1});
  peaks.push_back({60000.0, 1});
  std::sort(peaks.begin(), peaks.end());
  for (auto [t, s] : peaks) {
    st.peakTimes.push_back(t);
    st.peakStrengths.push_back(s);
  }
  DetectBPM(st);
  EXPECT_NEAR(st.bpm, 120, 1e-9);
}

class StripedBPMDetectionLog : public DeckTest {};

TEST_F(StripedBPMDetectionLog, PeaksOnly4000MsApartFailWithALogLineAndNoBox) {
  BPMDetectionState st;
  ResetBPMDetection(st);
  for (int i = 0; i <= 20; ++i) {
    st.peakTimes.push_back(i * 4000.0);
    st.peakStrengths.push_back(1);
  }
  DetectBPM(st);  // a modal box would hang here: the test prompter is not scripted
  EXPECT_EQ(st.bpm, 0);
  EXPECT_FALSE(st.busy);
  ASSERT_FALSE(logTexts().filter("Error detecting bpm:").isEmpty());
}

TEST(StripedBPMDetection, BeatPositionsNeedAnEstimateOf50OrMore) {
  BPMDetectionState st;
  feedBeats(st, 128, 30, 0, 4);
  st.bpm = 45;
  st.confidence = 20;
  std::vector<double> positions{0.0, 1.0, 2.0};
  FindBeatPositions(st, 0, 30000, positions);
  EXPECT_EQ(positions, (std::vector<double>{0.0, 1.0, 2.0}));
}

TEST(StripedBPMDetection, NothingChangesWhileAnEstimateIsBusy) {
  BPMDetectionState st;
  feedBeats(st, 128, 10, 0, 5);
  const auto before = st.peakTimes;
  st.busy = true;
  AddBPMPeak(st, 1000, 99999);
  ResetBPMDetection(st);
  DetectBPM(st);
  EXPECT_EQ(st.peakTimes, before);
  EXPECT_TRUE(st.busy);
}

TEST(StripedBPMDetection, ALongEstimateRunsFramesOnTheWay) {
  SimulatedExactClock clock(0.0, 6.0);  // every reading moves time on, as the work does
  ScopedExactClock scoped(clock);
  int frames = 0;
  bool busyInFrame = true;
  BPMDetectionState st;
  bpmDetectionYield = [&] {
    ++frames;
    busyInFrame = busyInFrame && st.busy;
  };
  feedBeats(st, 128, 600, 10, 6);
  DetectBPM(st);
  bpmDetectionYield = nullptr;
  EXPECT_NEAR(st.bpm, 128, 0.5);
  EXPECT_GT(frames, 0);
  EXPECT_TRUE(busyInFrame);
}

// The beat search yields as the estimate does, and a frame's analysis job started on the way
// must find the state busy: it used to start the whole analysis again a level deeper at every
// yield, so a long track never settled and the program never got back to its main loop to exit.
TEST(StripedBPMDetection, ALongBeatSearchRunsFramesThatLeaveItsStateAlone) {
  BPMDetectionState st;
  feedBeats(st, 128, 600, 10, 6);
  DetectBPM(st);
  ASSERT_NEAR(st.bpm, 128, 0.5);
  SimulatedExactClock clock(0.0, 6.0);
  ScopedExactClock scoped(clock);
  int frames = 0, depth = 0, deepest = 0;
  bool busyInFrame = true;
  bpmDetectionYield = [&] {
    ++frames;
    busyInFrame = busyInFrame && st.busy;
    // What the frame's analysis job does with the deck's state.
    deepest = std::max(deepest, ++depth);
    ResetBPMDetection(st);
    DetectBPM(st);
    FindBeatPositions(st, 0, 600000, st.beatPositions);
    --depth;
  };
  FindBeatPositions(st, 0, 600000, st.beatPositions);
  bpmDetectionYield = nullptr;
  EXPECT_GT(frames, 0);
  EXPECT_TRUE(busyInFrame);
  EXPECT_EQ(deepest, 1);
  EXPECT_FALSE(st.busy);
  EXPECT_GT(st.beatPositions.size(), 500u);
}

}  // namespace
}  // namespace turnova::testing
