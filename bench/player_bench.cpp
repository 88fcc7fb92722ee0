// Render cost of one deck player: speed 1.0, a resampled speed (1.03) and key lock.
// Reported per output frame and as a multiple of real time at 44.1 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/player/offline_render.h"
#include "audio/player/player.h"

namespace {

const std::string& benchFile() {
  static const std::string path = [] {
    const int64_t frames = 44100 * 30;
    std::vector<int16_t> s(frames * 2);
    for (int64_t f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c)
        s[2 * f + c] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * f / 44100.0 + c) +
                                            3000 * std::sin(2 * std::numbers::pi * 5000 * f / 44100.0));
    const std::string p = "/tmp/tnv_player_bench_" + std::to_string(::getpid()) + ".wav";
    deckcore::writeWav16(p, s, 2, 44100);
    return p;
  }();
  return path;
}

void renderCost(benchmark::State& state, double speed, bool keyLock, int block) {
  deckcore::Player player;
  const int64_t bytes = player.open(benchFile(), 35, 0, 0);
  std::vector<int16_t> buffer(static_cast<size_t>(bytes / 2));
  player.setBuffer(buffer.data(), bytes);
  while (player.getParameter(28, 0) > 0) {
  }
  player.setParameter(5, speed, 0);
  if (keyLock) player.setParameter(44, 1.0, 0);
  player.setParameter(8, 1.0, 0);  // repeat, so the deck never stops
  player.setParameter(0, 1.0, 0);
  constexpr int kFrames = 4096;
  float sink = 0;
  std::vector<float> left(block), right(block);
  for (auto _ : state) {
    for (int i = 0; i < kFrames; i += block) {
      player.renderBlock(left.data(), right.data(), block);
      sink += left[0];
    }
    benchmark::DoNotOptimize(sink);
  }
  const double frames = static_cast<double>(state.iterations()) * kFrames;
  // Inverted rates: (frames / 1e9 per second)^-1 is nanoseconds per frame.
  state.counters["ns_per_frame"] =
      benchmark::Counter(frames / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(renderCost, speed_1_00, 1.0, false, 256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderCost, speed_1_03, 1.03, false, 256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderCost, key_lock_1_03, 1.03, true, 256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderCost, speed_1_03_per_frame, 1.03, false, 1)->Unit(benchmark::kMillisecond);
