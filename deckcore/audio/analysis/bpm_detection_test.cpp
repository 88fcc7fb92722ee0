/*
 * Checks the tempo finder at two levels. The onset list is given exact times, so its interval
 * chains can be verified by arithmetic; the whole detector mostly runs behind the fft analyser on
 * generated click tracks. One test drives the detector directly with silent frames, which leaves
 * the comb as the only source of a tempo.
 */
#include "audio/analysis/bpm_detection.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/analysis/test_signals.h"
#include "utils/spectrum/fft.h"

namespace deckcore {
namespace {

struct OnsetCase {
  const char* name;
  std::vector<double> onsets;
  float tempo;
};

// Starting at 5000 ms keeps the list's empty zero slots out of the chain: the step from 0 to 5000
// is too long even when halved.
std::vector<double> everyMs(double step, int count, double from = 5000) {
  std::vector<double> t;
  for (int i = 0; i < count; ++i) t.push_back(from + i * step);
  return t;
}

TEST(BpmBeatlist, ChainsOfIntervalsGiveTheTempo) {
  std::vector<double> withStray = everyMs(500, 20);
  // The stray lands at 8700 ms, between the onsets at 8500 and 9000.
  withStray.insert(withStray.begin() + 8, withStray[7] + 200);
  // Default limits of 80 to 190 BPM allow intervals of about 316 to 750 ms. A gap of 1000 ms is
  // therefore halved to 500, while 1600 halves to 800 and is still refused.
  const OnsetCase cases[] = {
      {"500 ms apart", everyMs(500, 20), 120},
      {"stray onset counted as a miss", withStray, 120},
      {"1000 ms apart taken at half the interval", everyMs(1000, 20), 120},
      {"400 ms apart", everyMs(400, 30), 150},
      {"too slow even when halved", everyMs(1600, 20), 0},
  };
  for (const OnsetCase& c : cases) {
    bpm_beatlist list(0.9f);
    for (double t : c.onsets) list.pushBeat(1.0f, t);
    list.estimate();
    EXPECT_NEAR(list.tempo(), c.tempo, 1e-3) << c.name;
  }
  // The stray does not change the chain's hit count.
  bpm_beatlist plain(0.9f), stray(0.9f);
  for (double t : everyMs(500, 20)) plain.pushBeat(1.0f, t);
  for (double t : withStray) stray.pushBeat(1.0f, t);
  plain.estimate();
  stray.estimate();
  EXPECT_EQ(plain.hits(), stray.hits());
}

struct Analysis {
  float bpm = 0;
  double reported = 0, raw = 0, maxReported = 0;
  std::vector<int> counterSteps;
};

// Looks at the detector only after samples for which feed() returns 1, and records the beat
// counter when it changes, so counterSteps holds one entry per counted beat.
Analysis analyse(const std::vector<float>& samples, double rate) {
  fft analyser(rate);
  Analysis run;
  int lastCounter = 0;
  for (float s : samples) {
    if (analyser.feed(s) != 1) continue;
    bpm_detection& d = analyser.getBeatDetector();
    run.maxReported = std::max(run.maxReported, d.getParameter(1, 0));
    const int counter = static_cast<int>(d.getParameter(2, 0));
    if (counter != lastCounter) run.counterSteps.push_back(counter);
    lastCounter = counter;
  }
  run.bpm = analyser.getBpm();
  run.reported = analyser.getBeatDetector().getParameter(1, 0);
  run.raw = analyser.getBeatDetector().rawConfidence();
  return run;
}

TEST(BpmDetection, ClickTracksGiveTheTempoWithin0_1AfterThirtySeconds) {
  for (double rate : {44100.0, 48000.0})
    for (double bpm : {90.0, 120.0, 128.0, 174.0})
      for (bool stray : {false, true}) {
        const Analysis run = analyse(testsignals::clickTrack(bpm, 30, rate, 0, stray), rate);
        EXPECT_NEAR(run.bpm, bpm, 0.1) << bpm << " BPM at " << rate << (stray ? " with strays" : "");
        EXPECT_LE(run.maxReported, 99);
      }
}

// A list's score adds half the hits of agreeing lists to its own, so the raw value can pass 99;
// only getParameter() applies the limit.
TEST(BpmDetection, ConfidenceIsReportedAtMost99) {
  const Analysis run = analyse(testsignals::clickTrack(120, 60, 44100), 44100);
  EXPECT_GT(run.raw, 99);
  EXPECT_LE(run.maxReported, 99);
  EXPECT_EQ(run.reported, 99);
}

// Indexes 1 to 10 are the voting lists. Index 22 lies just past the 21 lists and must give 0.
TEST(BpmDetection, EachOnsetListReportsItsTempoAndHits) {
  fft analyser(44100);
  for (float s : testsignals::clickTrack(120, 20, 44100)) analyser.feed(s);
  const bpm_detection& d = analyser.getBeatDetector();
  int agreeing = 0;
  for (int list = 1; list <= 10; ++list)
    if (std::fabs(d.getParameter(0, list) - 120) < 0.2 && d.getParameter(1, list) > 10) ++agreeing;
  EXPECT_GE(agreeing, 2);
  EXPECT_EQ(d.getParameter(0, 22), 0);
  EXPECT_EQ(d.getParameter(1, 22), 0);
}

TEST(BpmDetection, BeatCounterCyclesOneToFour) {
  const Analysis run = analyse(testsignals::clickTrack(120, 20, 44100), 44100);
  ASSERT_GT(run.counterSteps.size(), 8u);
  EXPECT_EQ(run.counterSteps[0], 1);
  for (size_t i = 1; i < run.counterSteps.size(); ++i)
    EXPECT_EQ(run.counterSteps[i], run.counterSteps[i - 1] % 4 + 1) << i;
}

TEST(BpmDetection, CombAloneGivesItsTempoNoEarlierThanTwelveSeconds) {
  const double rate = 44100;
  // Bars of four with an accent: a plain click train fits a comb of 7 beats as well as 8.
  const std::vector<float> track = testsignals::clickTrack(100, 40, rate, 0, false, true);
  bpm_detection detector(0.9, rate);
  const float silent[512] = {};
  double firstTempoAt = -1;
  for (size_t i = 0; i < track.size(); ++i) {
    detector.feedTempo(track[i]);
    if ((i + 1) % 512 == 0) {
      const double t = (i + 1) / (rate / 1000);
      // Silence pushes no onsets, so no list can win the vote. Each vote lowers the confidence to
      // 15.88 and the comb puts it back to 16 within the same call, hence the exact comparison
      // below.
      detector.processFrame(silent, silent, t);  // the onset lists see nothing
      if (firstTempoAt < 0 && detector.getParameter(0, 0) > 0) firstTempoAt = t;
    }
  }
  EXPECT_GE(firstTempoAt, 12000);
  EXPECT_NEAR(detector.getParameter(0, 0), 100, 0.1);
  EXPECT_EQ(detector.rawConfidence(), 16);
}

TEST(BpmDetection, FrameBackInTimeResets) {
  fft analyser(44100);
  for (float s : testsignals::clickTrack(120, 20, 44100)) analyser.feed(s);
  ASSERT_GT(analyser.getBpm(), 0);
  const float zero[512] = {};
  // A time of 5 ms after 20 s of audio counts as a seek back. The next vote needs more than 500
  // ms, so nothing can refill the tempo within this call.
  analyser.getBeatDetector().processFrame(zero, zero, 5);
  EXPECT_EQ(analyser.getBpm(), 0);
  EXPECT_EQ(analyser.getBeatDetector().getParameter(2, 0), 0);
}

// The limits reach only the onset lists, so the comb has to be off. Clicks at 90 BPM lie 667 ms
// apart, above the 600 ms allowed for 100 BPM, and half of that falls below the 429 ms for 140.
TEST(BpmDetection, TempoRangeSettingsLimitTheLists) {
  fft analyser(44100);
  analyser.getBeatDetector().setParameter(7, 100);
  analyser.getBeatDetector().setParameter(8, 140);
  analyser.getBeatDetector().setParameter(5, 0);  // comb off
  EXPECT_EQ(analyser.getBeatDetector().getParameter(5, 0), 0);
  for (float s : testsignals::clickTrack(90, 20, 44100)) analyser.feed(s);
  const float bpm = analyser.getBpm();
  EXPECT_TRUE(bpm == 0 || (bpm >= 100 && bpm <= 140)) << bpm;
}

}  // namespace
}  // namespace deckcore
