// Load to first sound on a deck of the second front end: a 10-minute 320 kbit/s MP3 and a
// 10-minute FLAC, streaming and in memory, from TurnovaPlayer::loadTrack to the first block of
// a FakeAudioDevice (256 frames at 44.1 kHz, pumped at the device's own pace) that is not
// silent, with the deck set playing as loadTrack returns. Beside it in the same run: ffmpeg
// decoding the same file whole (`ffmpeg -i x -f null -`), and the floor: the engine's player of
// the same kind alone, opened and rendered at the same pace. Reported: the medians of 5 loads
// (first sound, loadTrack's own time, the floor) and the first sound's share of the reference.
// Goal: streaming first sound under 100 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/player/player.h"
#include "audio/player/wavo_player.h"
#include "deckcore/player_parameters.h"
#include "frontend/fake_audio_device.h"
#include "frontend/turnova.h"
#include "frontend/turnova_player.h"

namespace {

using namespace deckcore;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The 10-minute fixtures, made once per run in /tmp; "" when a tool is missing.
std::string fixture(const std::string& ext) {
  const std::string stem = "/tmp/tnv_first_sound_" + std::to_string(::getpid());
  static const bool wavMade =
      std::system(("sox -q -n -r 44100 -c 2 -b 16 '" + stem + ".wav' synth 600 pinknoise sine 220 vol 0.4 2>/dev/null").c_str()) == 0;
  if (!wavMade) return "";
  const std::string out = stem + "." + ext;
  std::string cmd = ext == "mp3" ? "lame --quiet -b 320 '" + stem + ".wav' '" + out + "'"
                                 : "flac -s -f -o '" + out + "' '" + stem + ".wav'";
  return std::system(cmd.c_str()) == 0 ? out : "";
}

struct Cleanup {
  ~Cleanup() {
    const std::string stem = "/tmp/tnv_first_sound_" + std::to_string(::getpid());
    for (const char* ext : {".wav", ".mp3", ".flac"}) std::remove((stem + ext).c_str());
  }
} cleanup;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The floor: the engine's player of the same kind alone, opened into a buffer of its own and
// set playing, rendered block by block at the same pace until a sample is not 0.
double engineFloor(const std::string& path, bool stream) {
  const auto t0 = Clock::now();
  std::unique_ptr<int16_t[]> buffer;  // outlives the player that reads it
  std::unique_ptr<Player> player;
  if (stream) {
    auto wavo = std::make_unique<WavoPlayer>();
    buffer.reset(new int16_t[52428800]);
    if (wavo->open(buffer.get(), 52428800 / 2, 13, path, 0, 0) < 0) return -1;
    player = std::move(wavo);
  } else {
    player = std::make_unique<Player>();
    const int64_t bytes = player->open(path, 13, 0, 0);
    if (bytes <= 0) return -1;
    buffer.reset(new int16_t[static_cast<std::size_t>(bytes / 2)]);
    player->setBuffer(buffer.get(), bytes);
  }
  player->setParameter(kPlayerOutputRate, 44100, 0);
  player->setParameter(kPlayerPlayState, 1, 0);
  const double blockMs = 1000.0 * 256 / 44100;
  float left[256], right[256];
  for (int block = 0; msSince(t0) < 10000; ++block) {
    player->renderBlock(left, right, 256);
    for (int f = 0; f < 256; ++f)
      if (left[f] != 0.0f || right[f] != 0.0f) return msSince(t0);
    const double wait = (block + 1) * blockMs - msSince(t0);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(wait * 1000)));
  }
  return -1;
}

// One load: ms from loadTrack to the first block with a sample that is not 0; `returned` gets
// the ms loadTrack took.
double firstSound(const std::string& path, bool stream, double* returned) {
  Turnova app;
  TurnovaPlayer* deck = app.players[0];
  deck->physicalMemoryMb = [] { return 16000.0; };  // in memory means in memory
  FakeAudioDevice device(&app, "bench");
  device.rate = 44100;
  device.frames = 256;
  device.mixes = true;
  device.mainOutput = true;
  for (bool& on : device.decksOnDevice) on = true;
  device.mixOutputChannels[0][0] = 0;
  device.mixOutputChannels[0][1] = 1;
  device.open();
  const double blockMs = 1000.0 * device.frames / device.rate;
  const auto t0 = Clock::now();
  deck->loadTrack(path, true, stream);
  *returned = msSince(t0);
  if (Player* p = deck->currentPlayer) p->setParameter(kPlayerPlayState, 1, 0);
  for (int block = 0; msSince(t0) < 10000; ++block) {
    device.pump();
    for (int f = 0; f < device.frames; ++f)
      if (device.out(f, 0) != 0.0f || device.out(f, 1) != 0.0f) {
        const double ms = msSince(t0);
        device.close();
        return ms;
      }
    // The device's pace: the next block is due one block period after this one.
    const double due = (block + 1) * blockMs;
    const double wait = due - msSince(t0);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(wait * 1000)));
  }
  device.close();
  return -1;
}

double ffmpegMs(const std::string& path) {
  const auto t0 = Clock::now();
  const int rc = std::system(("ffmpeg -v quiet -i '" + path + "' -f null - 2>/dev/null").c_str());
  return rc == 0 ? msSince(t0) : -1;
}

void loadToFirstSound(benchmark::State& state, const std::string& ext, bool stream) {
  const std::string path = fixture(ext);
  if (path.empty()) {
    state.SkipWithError("sox, lame or flac missing");
    return;
  }
  std::vector<double> loads, returns, floors, references;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      double returned = 0;
      const double ms = firstSound(path, stream, &returned);
      const double floor = engineFloor(path, stream);
      if (ms < 0 || floor < 0) {
        state.SkipWithError("no sound within 10 s");
        return;
      }
      loads.push_back(ms);
      returns.push_back(returned);
      floors.push_back(floor);
      references.push_back(ffmpegMs(path));
    }
  }
  const double load = median(loads), reference = median(references);
  state.counters["first_sound_ms"] = load;
  state.counters["load_return_ms"] = median(returns);
  state.counters["engine_floor_ms"] = median(floors);
  state.counters["ffmpeg_decode_ms"] = reference;
  state.counters["share_of_ffmpeg"] = reference > 0 ? load / reference : 0.0;
  state.counters["goal_100ms_met"] = load < 100.0 ? 1 : 0;
}

BENCHMARK_CAPTURE(loadToFirstSound, mp3_320k_streaming, std::string("mp3"), true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadToFirstSound, mp3_320k_in_memory, std::string("mp3"), false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadToFirstSound, flac_streaming, std::string("flac"), true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadToFirstSound, flac_in_memory, std::string("flac"), false)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
