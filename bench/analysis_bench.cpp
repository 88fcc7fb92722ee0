// Analysis speed: the real FFT, and whole-track analysis (decode, spectrum, beats, key, gain,
// overview) of a 5-minute 44.1 kHz stereo WAV, reported as track seconds per wall second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include "audio/analysis/WavoAnalyser.h"
#include "audio/analysis/test_signals.h"
#include "utils/spectrum/rdft.h"

namespace {

void BM_Rdft1024(benchmark::State& state) {
  const int n = 1024;
  std::vector<double> input(n), a(n), w(deckcore::rdftTableDoubles(n));
  std::vector<int> ip(deckcore::rdftWorkInts(n), 0);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> dist(-1, 1);
  for (double& v : input) v = dist(rng);
  for (auto _ : state) {
    a = input;
    deckcore::rdft(n, a.data(), ip.data(), w.data());
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_Rdft1024);

void BM_WholeTrackAnalysis(benchmark::State& state) {
  namespace ts = deckcore::testsignals;
  const int rate = 44100;
  const double seconds = 300;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tnv_bench_track_" + std::to_string(getpid()) + ".wav")).string();
  {
    std::vector<float> left = ts::clickTrack(126, seconds, rate, 0.1, true, true);
    std::vector<float> right = ts::pinkNoise(seconds, rate, 1500);
    for (size_t i = 0; i < left.size(); ++i) right[i] += left[i];
    ts::writeWav(path, left, right, rate);
  }
  deckcore::WavoAnalyser analyser;
  for (auto _ : state) {
    analyser.closeSong();
    // The analyser's own thread does the work; wait for it as a caller would.
    analyser.loadSong(path);
    while (analyser.threadRunning()) usleep(1000);
  }
  state.counters["track_s_per_wall_s"] =
      benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bpm"] = analyser.getParameter(1, 0);
  std::filesystem::remove(path);
}
BENCHMARK(BM_WholeTrackAnalysis)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
