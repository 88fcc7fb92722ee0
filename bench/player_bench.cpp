// Render cost of one deck player on a 5-minute file, in one run: the block path (256-frame
// blocks) at speed 1.0, at a resampled speed (1.03, 35 taps) and with key lock at 1.03; the
// per-frame path (renderFrame) at 1.03; and sox's high-quality rate conversion of the same
// file (`speed 1.03 rate -h`, processor time of the child). Each is reported as a multiple of
// real time on one core (processor time), and the last line gives the ratios. The resampler is
// also timed alone, for the program's filters and the bench's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/loading/track_loading.h"
#include "bench_file.h"
#include "audio/player/offline_render.h"
#include "audio/player/player.h"
#include "audio/player/resample.h"

extern char** environ;

namespace {

constexpr int64_t kFileFrames = 44100LL * 300;

const std::string& benchFile() {
  static const std::string path = [] {
    std::vector<int16_t> s(kFileFrames * 2);
    uint32_t seed = 5;
    for (int64_t f = 0; f < kFileFrames; ++f)
      for (int c = 0; c < 2; ++c) {
        seed = seed * 1664525u + 1013904223u;
        s[2 * f + c] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * f / 44100.0 + c) +
                                            3000 * std::sin(2 * std::numbers::pi * 5000 * f / 44100.0) +
                                            static_cast<int>(seed >> 21) - 1024);
      }
    const std::string p = tnv::bench::scratchWavPath("tnv_player_bench");
    deckcore::writeWav16(p, s, 2, 44100);
    return p;
  }();
  return path;
}


double processSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Multiples of real time by name, for the closing ratios.
std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

void report(benchmark::State& state, const std::string& name, double audioSeconds, double cpuSeconds) {
  const double x = cpuSeconds > 0 ? audioSeconds / cpuSeconds : 0.0;
  state.counters["x_realtime"] = x;
  state.counters["ns_per_frame"] = audioSeconds > 0 ? cpuSeconds * 1e9 / (audioSeconds * 44100.0) : 0.0;
  results()[name] = x;
}

void deck(benchmark::State& state, const char* name, double speed, bool keyLock, int block) {
  deckcore::setTrackLoadingOption(false);
  deckcore::Player player;
  const int64_t bytes = player.open(benchFile(), 35, 0, 0);
  std::vector<int16_t> buffer(static_cast<size_t>(bytes / 2));
  player.setBuffer(buffer.data(), bytes);
  while (player.getParameter(28, 0) > 0) {
  }
  player.setParameter(5, speed, 0);
  if (keyLock) player.setParameter(44, 1.0, 0);
  std::vector<float> left(block), right(block);
  double cpu = 0, audio = 0;
  float sink = 0;
  for (auto _ : state) {
    player.setParameter(1, 0.0, 0);
    player.setParameter(0, 1.0, 0);
    // The whole file at this speed, as the deck would play it.
    const int64_t frames = static_cast<int64_t>(kFileFrames / std::fabs(speed)) - 44100;
    const double before = processSeconds(RUSAGE_THREAD);
    for (int64_t done = 0; done < frames; done += block) {
      player.renderBlock(left.data(), right.data(), block);
      sink += left[0];
    }
    cpu += processSeconds(RUSAGE_THREAD) - before;
    audio += static_cast<double>(frames) / 44100.0;
    benchmark::DoNotOptimize(sink);
  }
  report(state, name, audio, cpu);
}

// The resampler alone at 1.03 over a stereo source, in the block renderer's form (256 frames
// a call), for the program's own filter (32 taps) and the two it turns to under load (24) and
// far from speed 1 (48), beside the bench's 35.
void resampler(benchmark::State& state, int taps) {
  constexpr int kSourceFrames = 441000, kBlock = 256;
  std::vector<int16_t> source(2 * kSourceFrames);
  uint32_t seed = 11;
  for (auto& v : source) v = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 18) - 8192;
  deckcore::Resample r;
  r.setTaps(taps);
  r.setSource(kSourceFrames, kSourceFrames, source.data(), 2);
  std::vector<double> at(kBlock);
  std::vector<float> left(kBlock), right(kBlock);
  double cpu = 0, audio = 0;
  float sink = 0;
  for (auto _ : state) {
    const double before = processSeconds(RUSAGE_THREAD);
    int64_t frames = 0;
    for (double x = 100.0; x + 1.03 * kBlock < kSourceFrames - 100; frames += kBlock) {
      for (int i = 0; i < kBlock; ++i, x += 1.03) at[i] = x;
      r.interpolateFrames(at.data(), kBlock, left.data(), right.data());
      sink += left[0];
    }
    cpu += processSeconds(RUSAGE_THREAD) - before;
    audio += static_cast<double>(frames) / 44100.0;
    benchmark::DoNotOptimize(sink);
  }
  report(state, "resampler_" + std::to_string(taps), audio, cpu);
}

void soxRate(benchmark::State& state) {
  double cpu = 0, audio = 0;
  for (auto _ : state) {
    const double before = processSeconds(RUSAGE_CHILDREN);
    const std::string file = benchFile();
    const char* argv[] = {"sox", "-q", file.c_str(), "-t", "raw", "/dev/null", "speed", "1.03", "rate", "-h", nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      state.SkipWithError("sox cannot be started");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    cpu += processSeconds(RUSAGE_CHILDREN) - before;
    audio += (kFileFrames / 1.03) / 44100.0;
  }
  report(state, "sox", audio, cpu);
}

void ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& r = results();
  if (r["sox"] > 0) state.counters["deck_1_03_over_sox"] = r["speed_1_03"] / r["sox"];
  if (r["per_frame_1_03"] > 0) state.counters["block_over_per_frame"] = r["speed_1_03"] / r["per_frame_1_03"];
  if (r["sox"] > 0) state.counters["key_lock_over_sox"] = r["key_lock_1_03"] / r["sox"];
}

}  // namespace

BENCHMARK_CAPTURE(resampler, taps_24, 24)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resampler, taps_32, 32)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resampler, taps_35, 35)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resampler, taps_48, 48)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deck, speed_1_00, "speed_1_00", 1.0, false, 256)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deck, speed_1_03, "speed_1_03", 1.03, false, 256)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deck, key_lock_1_03, "key_lock_1_03", 1.03, true, 256)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deck, per_frame_1_03, "per_frame_1_03", 1.03, false, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(soxRate)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ratios)->Iterations(1);
