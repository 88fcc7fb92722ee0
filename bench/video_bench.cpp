// Video and karaoke pictures. Video: a 1280x720, 25 fps file played at speed 1, timing only the
// catch-up decoding and pixel conversion inside drawFrame, per shown frame, against the
// reference tool decoding the same file to nothing (one thread each), per frame; the ratio of
// the two per-frame times is the figure. Karaoke: the time one draw takes to rebuild the
// CD+G screen after a seek into minute 5 of a stream.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/player/offline_render.h"
#include "audio/video/cdg_player.h"
#include "audio/video/video_player_avcodec.h"

namespace {

// Sets the length of the generated film and both frame counts. A new value takes effect once the
// old hd.mp4 is deleted, because corpus() keeps a file that is already there.
constexpr int kSeconds = 20;

// Runs the script on the first call and returns the same folder afterwards. The folder outlives
// the process, so a later run skips the encoding; a failing script aborts, as there would be
// nothing to measure.
const std::string& corpus() {
  static const std::string dir = [] {
    const std::string d = std::filesystem::temp_directory_path() / "turnova-video-bench";
    std::filesystem::create_directories(d);
    const std::string script =
        "cd '" + d + "' && [ -f hd.mp4 ] || ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=" +
        std::to_string(kSeconds) + " -f lavfi -i sine=frequency=440:duration=" + std::to_string(kSeconds) +
        " -c:v mpeg4 -q:v 3 -g 25 -c:a aac -ac 2 hd.mp4";
    if (std::system(script.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

void drawAtSpeedOne(benchmark::State& state) {
  const std::string path = corpus() + "/hd.mp4";
  for (auto _ : state) {
    // Two samples for each of the 1 << 20 frames passed to open(). Declared before the player, so
    // the memory outlives it.
    std::vector<int16_t> ring(2 << 20);
    deckcore::VideoPlayerAVCodec player;
    player.setParameter(34, 0.0, 0);
    player.open(ring.data(), 1 << 20, 35, std::string(), 0, 0);
    if (player.openVideo(path) != 0) state.SkipWithError("open failed");
    deckcore::Picture target;
    target.allocate(1280, 720);
    player.setParameter(0, 1, 0);
    double drawing = 0;
    // 20 * 25 - 5 = 495 pictures, which stops 0.2 s short of the end of the file.
    const int frames = kSeconds * 25 - 5;
    for (int k = 0; k < frames; ++k) {
      // Rendering sound moves the player on by one picture, and it stays outside the clock.
      deckcore::renderFrames(player, 1764);  // 1/25 s of sound
      const auto t0 = std::chrono::steady_clock::now();
      player.drawFrame(&target, 0, 0, 1280, 720, 0, nullptr, 0);
      drawing += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Reports the summed drawFrame time alone; opening the file and rendering sound are left out.
    state.SetIterationTime(drawing);
    state.counters["ms_per_frame"] = drawing * 1000 / frames;
  }
}

void decodeWithTool(benchmark::State& state) {
  const std::string command = "ffmpeg -v error -threads 1 -i '" + corpus() + "/hd.mp4' -an -f null -";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("tool failed");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    // Divides by all 500 frames, so the tool's process start is spread over them too.
    state.counters["ms_per_frame"] = s * 1000 / (kSeconds * 25);
  }
}

void rebuildKaraokeScreen(benchmark::State& state) {
  const std::string dir = corpus();
  const std::string cdg = dir + "/long.cdg";
  constexpr int kRate = 8000, kMinutes = 6;
  if (!std::filesystem::exists(cdg)) {
    std::mt19937 random(5);
    std::string stream;
    // CD+G carries 75 * 4 = 300 packets a second, so six minutes make 108000 packets of 24 bytes.
    for (int i = 0; i < kMinutes * 60 * 75 * 4; ++i) {
      // Every fifth packet is an XOR tile, whose result depends on what was drawn before it.
      char p[24] = {9, static_cast<char>(i % 5 == 0 ? 38 : 6)};
      for (int j = 4; j < 20; ++j) p[j] = static_cast<char>(random());
      // Keeps the tile on the 18 x 50 grid after the random fill above.
      p[6] = static_cast<char>(random() % 18);
      p[7] = static_cast<char>(random() % 50);
      stream.append(p, sizeof p);
    }
    std::ofstream(cdg, std::ios::binary) << stream;
    deckcore::writeWav16(dir + "/long.wav", std::vector<int16_t>(kMinutes * 60 * kRate), 1, kRate);
  }
  std::vector<int16_t> ring(2 << 16);
  deckcore::CDGPlayer player;
  player.setParameter(34, 0.0, 0);
  if (player.open(ring.data(), 1 << 16, 35, cdg, 0, 0) != 0) state.SkipWithError("open failed");
  deckcore::Picture target;
  target.allocate(300, 216);
  for (auto _ : state) {
    // 300 s * 8000 = 2400000 frames, with 90000 packets before that point. The seek is timed
    // together with the draw.
    player.seek(5 * 60.0 * kRate);
    player.drawFrame(&target, 0, 0, 300, 216, 0, nullptr, 0);
  }
}

}  // namespace

BENCHMARK(drawAtSpeedOne)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(decodeWithTool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(rebuildKaraokeScreen)->Unit(benchmark::kMillisecond)->Iterations(5);
