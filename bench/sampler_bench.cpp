// The sampler's block render with all eight slots playing (four streamed from a file, four
// captured in memory), against eight block renders of one deck player over the same block,
// timed side by side in the same run. Reported as the ratio sampler / 8 players.
//
// Two configurations:
// - samplerBlock: as the program runs, with the track-loading thread on (the engine's default,
//   and every deck the program loads asks for it), so the streamed slots' decoding, analysis
//   and waveform peaks happen on that thread while the render thread is timed;
// - samplerBlockDecodingInsideRender: the loading thread off, so each streamed slot decodes,
//   analyses and builds its peaks inside its own block render.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/loading/track_loading.h"
#include "bench_file.h"
#include "audio/player/offline_render.h"
#include "audio/player/player.h"
#include "audio/sampler/sampler.h"

namespace {

constexpr int kBlock = 256;

const std::string& benchFile() {
  static const std::string path = [] {
    const int64_t frames = 44100 * 20;
    std::vector<int16_t> s(frames * 2);
    for (int64_t f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c)
        s[2 * f + c] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * f / 44100.0 + c) +
                                            3000 * std::sin(2 * std::numbers::pi * 5000 * f / 44100.0));
    const std::string p = tnv::bench::scratchWavPath("tnv_sampler_bench");
    deckcore::writeWav16(p, s, 2, 44100);
    return p;
  }();
  return path;
}

// Load steps from here until the player has nothing left to load or analyse. A player held
// whole also gives 0 while the loading thread holds its decode lock, so it goes on until every
// frame is in memory.
void loadAll(deckcore::Player& p) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    for (int i = 0; i < 1000000 && p.getParameter(28, 0) > 0; ++i) {
    }
    if (p.isStreaming() || p.getParameter(7, 0) >= p.getParameter(2, 0) ||
        std::chrono::steady_clock::now() > until)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void renderSampler(benchmark::State& state, bool loadingThread) {
  deckcore::setTrackLoadingOption(loadingThread);
  deckcore::Sampler sampler(44100.0);
  deckcore::Player reference;
  const int64_t bytes = reference.open(benchFile(), 13, 0, 0);
  std::vector<int16_t> buffer(static_cast<size_t>(bytes / 2));
  reference.setBuffer(buffer.data(), bytes);
  loadAll(reference);
  for (int n = 0; n < 8; ++n) {
    if (n < 4) {
      sampler.loadSample(n, benchFile());
    } else {
      sampler.createFromPlayer(n, reference, 0, 44100 * 10);
    }
    loadAll(*sampler.getPlayer(n));
    sampler.setVolume(n, 0, 0.5);
    sampler.setCueVolume(n, 0.25);
    sampler.setParameter(n, 8, 1.0, 0);  // repeat, so no slot stops
    sampler.setParameter(n, 0, 1.0, 0);
  }
  reference.setParameter(8, 1.0, 0);
  reference.setParameter(0, 1.0, 0);
  std::vector<float> mainL(kBlock), mainR(kBlock), cueL(kBlock), cueR(kBlock), refL(kBlock), refR(kBlock);
  double samplerNs = 0, referenceNs = 0;
  float sink = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto a = Clock::now();
    sampler.renderBlock(mainL.data(), mainR.data(), cueL.data(), cueR.data(), kBlock);
    const auto b = Clock::now();
    for (int k = 0; k < 8; ++k) {
      reference.renderBlock(refL.data(), refR.data(), kBlock);
      sink += refL[0];
    }
    const auto c = Clock::now();
    samplerNs += std::chrono::duration<double, std::nano>(b - a).count();
    referenceNs += std::chrono::duration<double, std::nano>(c - b).count();
    benchmark::DoNotOptimize(sink);
    benchmark::DoNotOptimize(mainL.data());
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["sampler_us_per_block"] = samplerNs / blocks / 1000.0;
  state.counters["8_players_us_per_block"] = referenceNs / blocks / 1000.0;
  state.counters["ratio"] = referenceNs > 0 ? samplerNs / referenceNs : 0.0;
}

void samplerBlock(benchmark::State& state) { renderSampler(state, true); }
void samplerBlockDecodingInsideRender(benchmark::State& state) { renderSampler(state, false); }

}  // namespace

BENCHMARK(samplerBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(samplerBlockDecodingInsideRender)->Unit(benchmark::kMicrosecond);
