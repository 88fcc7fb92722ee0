// One 256-frame buffer-switch mix with four decks playing (resampled: 48 kHz files at speed
// 1.03 into 44.1 kHz, 35 taps, with gain ramps into the master and the cue), against the same
// decks' players rendering their blocks alone: real-time factor of each (processor time) and
// the share of the mix spent beyond the decks' own rendering (chains, ramps, output).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

#include "audio/mixer/driver_mix.h"
#include "audio/mixer/engine_state.h"
#include "audio/player/offline_render.h"
#include "audio/player/player.h"
#include "deckcore/deck.h"

namespace {

using namespace deckcore;
constexpr int kFrames = 256;
constexpr double kRate = 44100;

struct FourDecks {
  std::vector<std::vector<float>> out = std::vector<std::vector<float>>(8, std::vector<float>(kFrames));
  std::vector<void*> outs;
  std::vector<const void*> ins = std::vector<const void*>(8, nullptr);
  std::string path = "/tmp/tnv_mixer_bench.wav";

  FourDecks() {
    const int frames = 48000 * 60;
    std::vector<int16_t> s(size_t(frames) * 2);
    for (int f = 0; f < frames; ++f)
      s[2 * f] = s[2 * f + 1] = int16_t(10000 * std::sin(2 * std::numbers::pi * 440 * f / 48000.0));
    writeWav16(path, s, 2, 48000);
    resetEngineState();
    const std::u16string wide(path.begin(), path.end());
    for (int n = 0; n < 4; ++n) {
      dsp_asio_initPlayer(n, n, 0, 60.0);
      const double bytes = dsp_asio_setPlayer(n, wide.data(), int(wide.size()), 35, 0, 0.0, 0);
      dsp_asio_setPlayerBuffer(n, int64_t(bytes));
      while (dsp_asio_getPlayerParameter(n, 28, 0, 0) > 0) {
      }
      dsp_asio_setPlayerParameter(n, 5, 1.03, 0, 0);
      // Repeat: the run renders many times the file's length, and an ended deck would render
      // silence frame by frame instead of playing.
      dsp_asio_setPlayerParameter(n, 8, 1.0, 0, 0);
      dsp_asio_setPlayerParameter(n, 0, 1.0, 0, 0);
      dsp_asio_setVolumes(n, 0, 0.25, 0.5f);
      dsp_asio_setVolumes(n, 1, 0.5, 0.5f);
    }
    for (auto& c : out) outs.push_back(c.data());
  }
  ~FourDecks() {
    for (int n = 0; n < 4; ++n) dsp_asio_closePlayer(n, 1);
    std::remove(path.c_str());
  }
  void mix() {
    DriverBuffers b;
    b.frames = kFrames;
    b.outputs = outs.data();
    b.outputChannels = 8;
    b.inputs = ins.data();
    b.inputChannels = 8;
    mixDriverBuffers(b);
  }
};

FourDecks& decks() {
  static FourDecks d;
  return d;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Processor time of the mix and of the four decks' own block rendering, interleaved buffer by
// buffer in the same run so the machine's load hits both alike.
void BM_Mix256AgainstFourDeckBlocks(benchmark::State& state) {
  FourDecks& d = decks();
  std::vector<float> left(kFrames), right(kFrames);
  double mixSeconds = 0, deckSeconds = 0;
  float sink = 0;
  for (auto _ : state) {
    const double a = threadSeconds();
    d.mix();
    const double b = threadSeconds();
    for (int n = 0; n < 4; ++n) {
      deckSlot(n).player.load()->renderBlock(left.data(), right.data(), kFrames);
      sink += left[0];
    }
    const double c = threadSeconds();
    mixSeconds += b - a;
    deckSeconds += c - b;
    benchmark::DoNotOptimize(sink);
    benchmark::DoNotOptimize(d.out[0].data());
  }
  const double audio = kFrames / kRate * static_cast<double>(state.iterations());
  state.counters["mix_x_realtime"] = audio / mixSeconds;
  state.counters["decks_x_realtime"] = audio / deckSeconds;
  state.counters["beyond_decks_share"] = (mixSeconds - deckSeconds) / mixSeconds;
}
BENCHMARK(BM_Mix256AgainstFourDeckBlocks)->Iterations(8000);

}  // namespace
