// The program's own tempo estimate over a whole track's detail series (40 blocks a second,
// a loud block on every beat at 128 BPM with 10 ms of jitter, noise elsewhere): DetectBPM
// followed by FindBeatPositions for 10- and 60-minute tracks, beside feeding the same series
// (AddBPMPeak alone) in the same run. The estimate keeps the program alive through
// bpmDetectionYield; the longest stretch without such a frame is reported as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "decks/bpm_detection.h"

namespace {

using turnova::BPMDetectionState;
constexpr double kBlocksPerSecond = 40.0;

std::vector<double> series(double minutes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(0.0, 0.15), jitter(-10, 10);
  std::vector<double> values(static_cast<size_t>(minutes * 60 * kBlocksPerSecond) + 1);
  for (double& v : values) v = noise(random);
  for (double t = 500; t < minutes * 60000 - 100; t += 60000.0 / 128)
    values[static_cast<size_t>(std::lround((t + jitter(random)) / 1000 * kBlocksPerSecond))] = 0.9 + noise(random);
  return values;
}

void feed(BPMDetectionState& st, const std::vector<double>& values) {
  turnova::ResetBPMDetection(st);
  for (size_t i = 0; i < values.size(); ++i) turnova::AddBPMPeak(st, values[i], i / kBlocksPerSecond * 1000);
}

void BM_FeedSeries(benchmark::State& state) {
  const std::vector<double> values = series(static_cast<double>(state.range(0)));
  BPMDetectionState st;
  for (auto _ : state) {
    feed(st, values);
    benchmark::DoNotOptimize(st.threshold);
  }
}
BENCHMARK(BM_FeedSeries)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_DetectAndFindBeats(benchmark::State& state) {
  const double minutes = static_cast<double>(state.range(0));
  const std::vector<double> values = series(minutes);
  BPMDetectionState st;
  using Clock = std::chrono::steady_clock;
  Clock::time_point last;
  double longestGapMs = 0;
  turnova::bpmDetectionYield = [&] {
    const auto now = Clock::now();
    longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  };
  double bpm = 0;
  for (auto _ : state) {
    state.PauseTiming();
    feed(st, values);
    state.ResumeTiming();
    last = Clock::now();
    turnova::DetectBPM(st);
    turnova::FindBeatPositions(st, 0, minutes * 60000, st.beatPositions);
    longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(Clock::now() - last).count());
    bpm = st.bpm;
  }
  turnova::bpmDetectionYield = nullptr;
  state.counters["bpm"] = bpm;
  state.counters["longest_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_DetectAndFindBeats)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
