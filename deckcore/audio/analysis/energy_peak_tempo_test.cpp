// The energy-peak tempo estimate through its exports, as both front ends call it.
#include "deckcore/energy_peak_tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "audio/player/player.h"
#include "audio/player/player_test_support.h"
#include "deckcore/player_parameters.h"

namespace {

constexpr double kBlocksPerSecond = 40.0;

struct Peaks {
  std::vector<double> times, strengths;
  int count() const { return static_cast<int>(times.size()); }
};

// A detail series at 40 blocks a second, collected into peaks: a loud block at every beat (the
// first beat of a bar louder when `barAccent`, each moved by up to jitterMs), noise below it
// elsewhere, as the engine's detail waveform of a beat track. `beats` gets the true beat times.
Peaks beatSeries(double bpm, double seconds, double jitterMs, bool barAccent, unsigned seed,
                 std::vector<double>* beats = nullptr) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(0.0, 0.15), jitter(-jitterMs, jitterMs);
  std::vector<double> values(static_cast<size_t>(seconds * kBlocksPerSecond) + 1);
  for (double& v : values) v = noise(random);
  int beat = 0;
  for (double t = 500; t < seconds * 1000 - 100; t += 60000.0 / bpm, ++beat) {
    const double at = t + jitter(random);
    if (beats) beats->push_back(at);
    values[static_cast<size_t>(std::lround(at / 1000 * kBlocksPerSecond))] =
        (barAccent && beat % 4 != 0 ? 0.6 : 0.9) + noise(random);
  }
  Peaks p;
  double threshold = 0, last = 0, strength = 0;
  for (size_t i = 0; i < values.size(); ++i)
    if (energyPeak_offerValue(values[i], &threshold, &last, &strength)) {
      p.times.push_back(static_cast<double>(i) / kBlocksPerSecond * 1000);
      p.strengths.push_back(strength);
    }
  return p;
}

Peaks givenPeaks(const std::vector<std::pair<double, double>>& peaks) {
  Peaks p;
  for (auto [t, s] : peaks) p.times.push_back(t), p.strengths.push_back(s);
  return p;
}

double estimate(const Peaks& p, std::string* error = nullptr, bool* beatsAlike = nullptr) {
  char text[200] = "untouched";
  int32_t alike = -1;
  const double bpm = energyPeak_estimateTempo(p.times.data(), p.strengths.data(), p.count(), nullptr, nullptr, text,
                                              sizeof text, &alike);
  if (error) *error = text;
  if (beatsAlike) *beatsAlike = alike == 1;
  EXPECT_TRUE(alike == 0 || alike == 1);
  return bpm;
}

// Beat series of every kind the decks meet, folded as the decks take them: within 0.1 BPM of
// the truth; beats that all look alike give their own tempo, not 8/5 or 8/20 of it.
TEST(EnergyPeakTempo, BeatSeriesGiveTheirTempo) {
  struct Case {
    double bpm;
    double jitterMs;
    bool barAccent;
  };
  const Case cases[] = {{128, 10, true}, {120, 0, false}, {126, 0, false}, {126, 5, false},
                        {90, 0, false},  {174, 5, false}, {140, 0, true},  {100, 5, true}};
  for (const Case& c : cases) {
    bool alike = false;
    const double folded = energyPeak_foldTempo(estimate(beatSeries(c.bpm, 120, c.jitterMs, c.barAccent, 7), nullptr, &alike));
    std::printf("[figure] %.0f BPM, jitter %.0f ms, %s: %.3f BPM\n", c.bpm, c.jitterMs,
                c.barAccent ? "accented bars" : "beats alike", folded);
    EXPECT_NEAR(folded, c.bpm, 0.1) << c.bpm << " BPM, jitter " << c.jitterMs << (c.barAccent ? ", accented" : "");
    if (!c.barAccent) {
      EXPECT_TRUE(alike) << c.bpm << " BPM: not told as beats alike";
    }
  }
}

// Tracks without a kick as the engine's detail waveform shows them: steady tones of 70 Hz, 1 kHz
// and 12 kHz, and a 20 ms burst of 3 kHz on every beat, quiet beside the tones.
TEST(EnergyPeakTempo, TheDetailWaveformOfATrackWithoutAKickGivesItsTempo) {
  for (int rate : {44100, 48000})
    for (double bpm : {120.0, 126.0}) {
      const double beat = 60.0 / bpm;
      const auto samples = deckcore::test::synth(static_cast<int64_t>(rate) * 60, 2, [&](int64_t f, int) {
        const double t = static_cast<double>(f) / rate, into = std::fmod(t, beat);
        const double tones =
            (std::sin(2 * M_PI * 70 * t) + std::sin(2 * M_PI * 1000 * t) + std::sin(2 * M_PI * 12000 * t)) / 15;
        return 32767 * (tones + (into < 0.02 ? 0.05 * std::sin(2 * M_PI * 3000 * into) : 0.0));
      });
      deckcore::test::LoadedPlayer track(
          deckcore::test::wavFile("kickless_" + std::to_string(rate) + "_" + std::to_string(bpm) + ".wav", samples, 2, rate));
      const double blocksPerSecond = track->getParameter(deckcore::kPlayerDetailBlocks, 0);
      ASSERT_GT(blocksPerSecond, 0);
      Peaks p;
      double threshold = 0, last = 0, strength = 0;
      for (int i = 0; i <= static_cast<int>(blocksPerSecond * 60); ++i)
        if (energyPeak_offerValue(track->getParameter(deckcore::kPlayerDetailLevel, i), &threshold, &last, &strength)) {
          p.times.push_back(i / blocksPerSecond * 1000);
          p.strengths.push_back(strength);
        }
      bool alike = false;
      const double found = energyPeak_foldTempo(estimate(p, nullptr, &alike));
      std::printf("[figure] %.0f BPM without a kick at %d Hz: %.3f BPM from %d peaks%s\n", bpm, rate, found, p.count(),
                  alike ? ", beats alike" : "");
      EXPECT_NEAR(found, bpm, 0.1) << bpm << " BPM at " << rate << " Hz";
    }
}

// Peaks given one by one: what the estimate makes of them exactly, and where it gives up.
TEST(EnergyPeakTempo, GivenPeaksGiveTheirTempoOrNone) {
  // Thirteen strong peaks 4000 ms apart with a few loose ones between them: a chain of twelve
  // bar pairs over 48 s.
  std::vector<std::pair<double, double>> chain;
  for (int i = 0; i <= 12; ++i) chain.push_back({i * 4000.0, 10});
  for (double t : {1300.0, 17700.0, 30100.0, 41900.0}) chain.push_back({t, 1});
  chain.push_back({60000.0, 1});
  std::sort(chain.begin(), chain.end());
  std::vector<std::pair<double, double>> onlyBars;
  for (int i = 0; i <= 20; ++i) onlyBars.push_back({i * 4000.0, 1});
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> peaks;
    double bpm;
    const char* error;
  };
  const Case cases[] = {
      {"a chain of twelve bar pairs over 48 s", chain, 120, ""},
      {"peaks only 4000 ms apart: two candidate distances", onlyBars, -1, "only 2 candidate distances"},
      {"no two peaks eight beats apart", {{0, 1}, {1000, 1}, {2000, 1}}, 0, ""},
      {"a single peak", {{500, 1}}, 0, ""},
      {"no peaks", {}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_NEAR(estimate(givenPeaks(c.peaks), &error), c.bpm, 1e-9) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(EnergyPeakTempo, ThresholdFallsThreePerCentAValueAndAPeakScoresItsRise) {
  double threshold = 0, last = 0, strength = 0;
  EXPECT_EQ(energyPeak_offerValue(100, &threshold, &last, &strength), 1);
  EXPECT_DOUBLE_EQ(threshold, 97);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(energyPeak_offerValue(0, &threshold, &last, &strength), 0);
  EXPECT_NEAR(threshold, 71.5, 0.05);
  threshold = 0, last = 0;
  energyPeak_offerValue(10, &threshold, &last, &strength);
  ASSERT_EQ(energyPeak_offerValue(80, &threshold, &last, &strength), 1);
  EXPECT_DOUBLE_EQ(strength, 150);
}

TEST(EnergyPeakTempo, BeatsLieOnTheBeatsOfTheTempoFound) {
  std::vector<double> truth;
  const Peaks p = beatSeries(128, 180, 10, true, 1, &truth);
  const double bpm = estimate(p);
  ASSERT_NEAR(bpm, 128, 0.5);
  std::vector<double> positions(static_cast<size_t>(p.count()));
  const int found = energyPeak_findBeats(p.times.data(), p.strengths.data(), p.count(), bpm, 0, 180000,
                                         positions.data(), p.count(), nullptr, nullptr);
  ASSERT_GT(found, 100);
  ASSERT_LE(found, p.count());
  // Noise before the first beat passes the fresh threshold; from the first beat on every
  // position is a beat.
  for (int i = 0; i < found; ++i) {
    if (positions[static_cast<size_t>(i)] < truth.front() - 25) continue;
    double nearest = 1e300;
    for (double b : truth) nearest = std::min(nearest, std::fabs(b - positions[static_cast<size_t>(i)]));
    EXPECT_LE(nearest, 25.0) << "beat " << i;
  }
  // Below 50 BPM there are no beats to place.
  EXPECT_EQ(energyPeak_findBeats(p.times.data(), p.strengths.data(), p.count(), 45, 0, 180000, positions.data(),
                                 p.count(), nullptr, nullptr),
            0);
}

// The caller's yield runs on the way; one that throws (a cancelled job) ends the estimate as a
// failed one, with nothing let through.
TEST(EnergyPeakTempo, TheYieldRunsOnTheWayAndCanEndTheEstimate) {
  const Peaks p = beatSeries(128, 600, 10, true, 6);
  int calls = 0;
  const double bpm = energyPeak_estimateTempo(p.times.data(), p.strengths.data(), p.count(),
                                              [](void* n) { ++*static_cast<int*>(n); }, &calls, nullptr, 0, nullptr);
  EXPECT_NEAR(bpm, 128, 0.5);
  EXPECT_GT(calls, 10);
  char error[64];
  EXPECT_EQ(energyPeak_estimateTempo(p.times.data(), p.strengths.data(), p.count(), [](void*) { throw 1; }, nullptr,
                                     error, sizeof error, nullptr),
            -1);
  EXPECT_STRNE(error, "");
}

// Which of the engine's analysis and the estimate a deck takes, as both front ends decide it.
TEST(EnergyPeakTempo, TheEstimateReplacesAnAnalysisUnsureOrOffTheBeatOfBeatsAlike) {
  struct Case {
    const char* name;
    double analysed, confidence, estimate;
    int32_t alike;
    int32_t prefers;
  };
  const Case cases[] = {
      {"unsure analysis", 126, 20, 120, 0, 1},
      {"sure analysis, accented bars", 84, 99, 126, 0, 0},
      {"sure of 2/3 of beats alike", 84.03, 99, 126, 1, 1},
      {"sure of 5/4 of beats alike", 150, 60, 120, 1, 1},
      {"sure of half of beats alike", 63.02, 99, 126, 1, 0},
      {"sure of twice beats alike", 240, 99, 120, 1, 0},
      {"sure of beats alike, no analysed tempo", 0, 99, 120, 1, 1},
      {"no estimate", 84, 10, 0, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(energyPeak_prefersEstimate(c.analysed, c.confidence, c.estimate, c.alike), c.prefers) << c.name;
}

TEST(EnergyPeakTempo, FoldingBringsTheEstimateTowardSixtyToOneHundredEighty) {
  const std::pair<double, double> cases[] = {{190, 95}, {55, 110}, {150, 150}, {180, 180}, {60, 60}, {0, 0}};
  for (auto [bpm, folded] : cases) EXPECT_EQ(energyPeak_foldTempo(bpm), folded) << bpm;
}

}  // namespace
