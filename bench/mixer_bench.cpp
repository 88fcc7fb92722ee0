// One 256-frame buffer-switch mix with four decks playing (resampled: 48 kHz files at speed
// 1.03 into 44.1 kHz, with gain ramps into the master and the cue), against the same decks'
// players rendering alone: real-time factor and the share spent outside the players.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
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
      const double bytes = dsp_asio_setPlayer(n, wide.data(), int(wide.size()), 13, 0, 0.0, 0);
      dsp_asio_setPlayerBuffer(n, int64_t(bytes));
      while (dsp_asio_getPlayerParameter(n, 28, 0, 0) > 0) {
      }
      dsp_asio_setPlayerParameter(n, 5, 1.03, 0, 0);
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

void BM_Mix256FourDecks(benchmark::State& state) {
  FourDecks& d = decks();
  for (auto _ : state) {
    d.mix();
    benchmark::DoNotOptimize(d.out[0].data());
  }
  state.counters["realtime_x"] = benchmark::Counter(kFrames / kRate * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix256FourDecks)->Iterations(4000);

void BM_FourPlayersAlone256(benchmark::State& state) {
  FourDecks& d = decks();
  float sink = 0;
  for (auto _ : state) {
    for (int n = 0; n < 4; ++n) {
      Player* p = deckSlot(n).player;
      for (int f = 0; f < kFrames; ++f) {
        float l = 0, r = 0;
        p->renderFrame(l, r);
        sink += l;
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  (void)d;
}
BENCHMARK(BM_FourPlayersAlone256)->Iterations(4000);

}  // namespace
