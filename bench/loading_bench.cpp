// Loading a 5-minute MP3 and FLAC through the track-loading thread while another thread renders
// the deck in 512-frame buffers at real-time pace, as the mixer does. Reports track seconds
// loaded per wall second, the MP3 load time against `mpg123 -t` decoding the same file, the
// silent buffers the renderer got after its first 200 ms, and the worst render call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/loading/track_loading.h"
#include "audio/player/player.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Builds the 5-minute fixtures once per run in the build folder; "" when a tool is missing.
std::string fixture(const std::string& ext) {
  const std::string dir = TNV_BUILD_DIR;
  const std::string wav = dir + "/loading_bench_5min.wav";
  const std::string out = dir + "/loading_bench_5min." + ext;
  static const bool wavMade =
      std::system(("sox -q -n -r 44100 -c 2 -b 16 '" + wav +
                   "' synth 300 pinknoise sine 220 vol 0.4 2>/dev/null").c_str()) == 0;
  if (!wavMade) return "";
  const std::string cmd = ext == "mp3"
                              ? "lame --quiet -b 192 '" + wav + "' '" + out + "'"
                              : "flac -s -f -o '" + out + "' '" + wav + "'";
  return std::system(cmd.c_str()) == 0 ? out : "";
}

double mpg123Seconds(const std::string& path) {
  const auto t0 = Clock::now();
  if (std::system(("mpg123 -q -t '" + path + "' 2>/dev/null").c_str()) != 0) return -1.0;
  return secondsSince(t0);
}

void loadWhileRendering(benchmark::State& state, const std::string& ext) {
  const std::string path = fixture(ext);
  if (path.empty()) {
    state.SkipWithError("sox, lame or flac missing");
    return;
  }
  constexpr int kBuffer = 512;
  constexpr double kRate = 44100.0;
  for (auto _ : state) {
    deckcore::setTrackLoadingOption(true);
    std::vector<int16_t> buffer;  // outlives the player, whose thread may still analyse it
    deckcore::Player player;
    const auto t0 = Clock::now();
    const int64_t bytes = player.open(path, 35, 0, 0);
    if (bytes <= 0) {
      state.SkipWithError("open failed");
      return;
    }
    buffer.resize(static_cast<size_t>(bytes / 2));
    player.setBuffer(buffer.data(), bytes);
    player.setParameter(0, 1.0, 0);  // play at once, as a DJ does

    std::atomic<bool> stop{false};
    int silentBuffers = 0;
    double worstCall = 0.0;
    std::thread renderer([&] {
      const auto period = std::chrono::duration<double>(kBuffer / kRate);
      auto next = Clock::now();
      int64_t rendered = 0;
      float out[kBuffer * 2];
      while (!stop.load()) {
        const auto c0 = Clock::now();
        bool silent = true;
        for (int i = 0; i < kBuffer; ++i) {
          player.renderFrame(out[2 * i], out[2 * i + 1]);
          silent = silent && out[2 * i] == 0.0f && out[2 * i + 1] == 0.0f;
        }
        const double call = secondsSince(c0);
        player.tuneLoading(kBuffer, 100.0 * call / period.count());
        rendered += kBuffer;
        if (rendered > kRate * 0.2) {
          if (silent) ++silentBuffers;
          worstCall = std::max(worstCall, call);
        }
        next += std::chrono::duration_cast<Clock::duration>(period);
        std::this_thread::sleep_until(next);
      }
    });
    while (player.framesLoaded() < player.length()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double loadSeconds = secondsSince(t0);
    stop = true;
    renderer.join();

    const double trackSeconds = static_cast<double>(player.length()) / player.fileRate();
    state.SetIterationTime(loadSeconds);
    state.counters["track_s"] = trackSeconds;
    state.counters["load_s"] = loadSeconds;
    state.counters["track_s_per_wall_s"] = trackSeconds / loadSeconds;
    state.counters["silent_buffers_after_200ms"] = silentBuffers;
    state.counters["worst_render_call_ms"] = worstCall * 1000.0;
    if (ext == "mp3") {
      const double reference = mpg123Seconds(path);
      state.counters["mpg123_t_s"] = reference;
      if (reference > 0) state.counters["load_over_mpg123"] = loadSeconds / reference;
    }
  }
}

}  // namespace

BENCHMARK_CAPTURE(loadWhileRendering, mp3_5min, std::string("mp3"))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(loadWhileRendering, flac_5min, std::string("flac"))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
