// Loading a 5-minute MP3, FLAC and Ogg Vorbis track through the track-loading thread while
// another thread renders the deck in 512-frame buffers at real-time pace, as the mixer does.
// Reports track seconds loaded per wall second, the silent buffers the renderer got after its
// first 200 ms, and the worst render call. The paced load shares its time with the audio thread
// (half of it at the start), so the decode speed is measured apart, in the same run, against
// the codec's own tool decoding the same file to /dev/null (`mpg123 -s`, `flac -d`, `oggdec`):
// the whole track through the player with fast loading (no pacing; the analysis and waveform
// steps between the blocks included) and through the decoder alone, and the first touch of
// every page of a fresh buffer of the track's size (the decoder alone writes into one block).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/loading/track_loading.h"
#include "audio/player/player.h"
#include "utils/modules/AudioDecoder/AudioDecoder.h"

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
  std::string cmd = "lame --quiet -b 192 '" + wav + "' '" + out + "'";
  if (ext == "flac") cmd = "flac -s -f -o '" + out + "' '" + wav + "'";
  if (ext == "ogg") cmd = "oggenc -Q -q 5 -o '" + out + "' '" + wav + "'";
  return std::system(cmd.c_str()) == 0 ? out : "";
}

// The codec's own tool decoding the file to /dev/null; -1 when it failed.
double toolSeconds(const std::string& ext, const std::string& path) {
  std::string cmd = "mpg123 -q --no-gapless --no-infoframe -s '" + path + "'";
  if (ext == "flac") cmd = "flac -s -d -c --force-raw-format --endian=little --sign=signed '" + path + "'";
  if (ext == "ogg") cmd = "oggdec -Q -R -o - '" + path + "'";
  const auto t0 = Clock::now();
  if (std::system((cmd + " > /dev/null 2>&1").c_str()) != 0) return -1.0;
  return secondsSince(t0);
}

// Opens the track on the player and gives it a buffer of the track's size, not zeroed, as the
// deck export allocates it. Result: the buffer's bytes, or 0 when the open failed (run skipped).
int64_t openWithBuffer(benchmark::State& state, deckcore::Player& player, const std::string& path,
                       std::unique_ptr<int16_t[]>& buffer) {
  const int64_t bytes = player.open(path, 35, 0, 0);
  if (bytes <= 0) {
    state.SkipWithError("open failed");
    return 0;
  }
  buffer.reset(new int16_t[static_cast<size_t>(bytes / 2)]);
  player.setBuffer(buffer.get(), bytes);
  return bytes;
}

void loadWhileRendering(benchmark::State& state, const std::string& ext) {
  const std::string path = fixture(ext);
  if (path.empty()) {
    state.SkipWithError("sox, lame, flac or oggenc missing");
    return;
  }
  constexpr int kBuffer = 512;
  constexpr double kRate = 44100.0;
  for (auto _ : state) {
    deckcore::setTrackLoadingOption(true);
    std::unique_ptr<int16_t[]> buffer;  // outlives the player, whose thread may still analyse it
    deckcore::Player player;
    const auto t0 = Clock::now();
    if (openWithBuffer(state, player, path, buffer) <= 0) return;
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
    const double reference = toolSeconds(ext, path);
    state.counters["tool_s"] = reference;
    if (reference > 0) state.counters["load_over_tool"] = loadSeconds / reference;
  }
}

// The whole track decoded into the deck's buffer with fast loading and nothing rendering,
// beside the decoder alone and the tool, each once per round, the best of five rounds.
void decodeWholeTrack(benchmark::State& state, const std::string& ext) {
  const std::string path = fixture(ext);
  if (path.empty()) {
    state.SkipWithError("sox, lame, flac or oggenc missing");
    return;
  }
  double bestLoad = 1e9, bestDecoder = 1e9, bestTool = 1e9, bestTouch = 1e9;
  int64_t trackSamples = 0;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      deckcore::setTrackLoadingOption(true);
      deckcore::setFastLoading(true);
      {
        std::unique_ptr<int16_t[]> buffer;
        deckcore::Player player;
        const auto t0 = Clock::now();
        const int64_t bytes = openWithBuffer(state, player, path, buffer);
        if (bytes <= 0) return;
        trackSamples = bytes / 2;
        while (player.framesLoaded() < player.length()) std::this_thread::sleep_for(std::chrono::microseconds(500));
        bestLoad = std::min(bestLoad, secondsSince(t0));
      }
      deckcore::setFastLoading(false);

      const auto t1 = Clock::now();
      deckcore::AudioDecoder decoder;
      std::vector<uint8_t> block(deckcore::AudioDecoder::kMaxReadBytes);
      if (decoder.open(path) != 0) state.SkipWithError("decoder open failed");
      while (decoder.read(static_cast<int32_t>(block.size()), block.data()) > 0) {
      }
      bestDecoder = std::min(bestDecoder, secondsSince(t1));

      const double tool = toolSeconds(ext, path);
      if (tool > 0) bestTool = std::min(bestTool, tool);

      // The first write to each page of a fresh deck buffer, which the decoder alone (writing
      // into one small block) never pays.
      const auto t2 = Clock::now();
      {
        const size_t samples = static_cast<size_t>(trackSamples);
        std::unique_ptr<int16_t[]> fresh(new int16_t[samples]);
        for (size_t i = 0; i < samples; i += 2048) fresh[i] = 1;
        benchmark::DoNotOptimize(fresh.get());
      }
      bestTouch = std::min(bestTouch, secondsSince(t2));
    }
    state.SetIterationTime(bestLoad);
  }
  state.counters["fast_load_s"] = bestLoad;
  state.counters["decoder_s"] = bestDecoder;
  state.counters["tool_s"] = bestTool;
  state.counters["fast_load_over_tool"] = bestLoad / bestTool;
  state.counters["decoder_over_tool"] = bestDecoder / bestTool;
  state.counters["page_touch_s"] = bestTouch;
  state.counters["fast_load_over_decoder_and_touch"] = bestLoad / (bestDecoder + bestTouch);
}

}  // namespace

BENCHMARK_CAPTURE(loadWhileRendering, mp3_5min, std::string("mp3"))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(loadWhileRendering, flac_5min, std::string("flac"))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(loadWhileRendering, ogg_5min, std::string("ogg"))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(decodeWholeTrack, mp3_5min, std::string("mp3"))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(decodeWholeTrack, flac_5min, std::string("flac"))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(decodeWholeTrack, ogg_5min, std::string("ogg"))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
