// One 256-frame buffer-switch mix with four decks playing (resampled: 48 kHz files at speed
// 1.03 into 44.1 kHz, 35 taps, with gain ramps into the master and the cue), against the same
// decks' players rendering their blocks alone: real-time factor of each (processor time) and
// the share of the mix spent beyond the decks' own rendering (chains, ramps, output). A second
// case times the mix's stages one by one through the engine's own players, chains and ramps.
// TNV_MIXER_BENCH_ITERATIONS sets the buffers each case runs (fewer under callgrind).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/driver_mix.h"
#include "audio/mixer/engine_state.h"
#include "audio/mixer/sample_convert.h"
#include "audio/player/offline_render.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "deckcore/deck.h"
#include "effects/effect_group.h"

namespace {

using namespace deckcore;
constexpr int kFrames = 256;
constexpr double kRate = 44100;

int iterations() {
  const char* v = std::getenv("TNV_MIXER_BENCH_ITERATIONS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 8000;
}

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
      // Every frame loaded before the first buffer: frames read near the loaded edge take the
      // one-frame path, which would make the figures (and the output) depend on the loading's pace.
      while (dsp_asio_getPlayerParameter(n, 27, 0, 0) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

// The median of a stage's times per buffer: a buffer the machine's load preempted (the steady
// clock counts the time away) lies at the top and moves the median little.
double medianMicroseconds(std::vector<double>& seconds) {
  if (seconds.empty()) return 0;
  auto middle = seconds.begin() + seconds.size() / 2;
  std::nth_element(seconds.begin(), middle, seconds.end());
  return *middle * 1e6;
}

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What reading the thread's processor clock adds to each interval it bounds: under a hypervisor
// the read is a system call of a microsecond or two, a tenth of the mix.
double threadClockSeconds() {
  constexpr int kReads = 2000;
  double total = 0;
  for (int i = 0; i < kReads; ++i) {
    const double a = threadSeconds();
    total += threadSeconds() - a;
  }
  return total / kReads;
}

// Processor time of the mix and of the four decks' own block rendering, interleaved buffer by
// buffer in the same run so the machine's load hits both alike; the clock's own cost is taken
// out of both (us_thread_clock shows it).
void BM_Mix256AgainstFourDeckBlocks(benchmark::State& state) {
  FourDecks& d = decks();
  std::vector<float> left(kFrames), right(kFrames);
  const double clock = threadClockSeconds();
  double mixSeconds = 0, deckSeconds = 0;
  float sink = 0;
  // FNV-1a over the mix's output bits: builds that mix the same bits print the same hash.
  std::uint32_t hash = 2166136261u;
  for (auto _ : state) {
    const double a = threadSeconds();
    d.mix();
    const double b = threadSeconds();
    for (int n = 0; n < 4; ++n) {
      deckSlot(n).player.load()->renderBlock(left.data(), right.data(), kFrames);
      sink += left[0];
    }
    const double c = threadSeconds();
    mixSeconds += b - a - clock;
    deckSeconds += c - b - clock;
    for (const auto& channel : d.out)
      for (float v : channel) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 16777619u;
      }
    benchmark::DoNotOptimize(sink);
    benchmark::DoNotOptimize(d.out[0].data());
  }
  const double audio = kFrames / kRate * static_cast<double>(state.iterations());
  state.counters["mix_x_realtime"] = audio / mixSeconds;
  state.counters["decks_x_realtime"] = audio / deckSeconds;
  state.counters["beyond_decks_share"] = (mixSeconds - deckSeconds) / mixSeconds;
  state.counters["us_thread_clock"] = clock * 1e6;
  char label[32];
  std::snprintf(label, sizeof label, "output %08x", hash);
  state.SetLabel(label);
}
BENCHMARK(BM_Mix256AgainstFourDeckBlocks)->Iterations(iterations());

// The mix's stages one after another, each through the objects the mix runs (so their state
// moves on as in a second mix): the decks' blocks, the decks' chains, the gain ramps into the
// master and cue, the output chains, and the conversion of the two pairs into the driver's
// float channels (in this unit's build, not the mix's). Each stage's time per buffer
// (microseconds, by the steady clock: the thread's processor clock is a system call that would
// weigh on the small stages; the median over the buffers), beside the whole mix's and the rest
// (mix minus stages: routing, silencing, clamping, the published state, calls).
void BM_MixStages(benchmark::State& state) {
  FourDecks& d = decks();
  static float deckL[4][kFrames], deckR[4][kFrames], pairL[2][kFrames], pairR[2][kFrames];
  enum { kMix, kDecks, kDeckChains, kRamps, kOutputChains, kConvert, kStages };
  std::vector<double> seconds[kStages + 1];  // the last: the rest
  for (auto& s : seconds) s.reserve(state.max_iterations);
  for (auto _ : state) {
    double t[kStages + 1];
    t[0] = steadySeconds();
    d.mix();
    t[1] = steadySeconds();
    for (int n = 0; n < 4; ++n) deckSlot(n).player.load()->renderBlock(deckL[n], deckR[n], kFrames);
    t[2] = steadySeconds();
    EffectGroup* chains[4];
    float* l[4];
    float* r[4];
    int count = 0;
    for (int n = 0; n < 4; ++n)
      if (EffectGroup* c = deckSlot(n).deckChain) {
        chains[count] = c;
        l[count] = deckL[n];
        r[count++] = deckR[n];
      }
    EffectGroup::processStereoBlocks(chains, l, r, count, kFrames);
    t[3] = steadySeconds();
    for (int k = 0; k < 2; ++k) {
      std::fill(pairL[k], pairL[k] + kFrames, 0.0f);
      std::fill(pairR[k], pairR[k] + kFrames, 0.0f);
    }
    for (int n = 0; n < 4; ++n)
      for (int k = 0; k < 2; ++k)
        if (VolumeRamp* ramp = deckSlot(n).gainRamps[k]) ramp->addMonoPairs(deckL[n], deckR[n], pairL[k], pairR[k], kFrames);
    t[4] = steadySeconds();
    count = 0;
    for (int k = 0; k < 2; ++k)
      if (EffectGroup* c = getOutputChain(k)) {
        chains[count] = c;
        l[count] = pairL[k];
        r[count++] = pairR[k];
      }
    EffectGroup::processStereoBlocks(chains, l, r, count, kFrames);
    t[5] = steadySeconds();
    for (int k = 0; k < 2; ++k) {
      writeDriverSamples(SampleType::Float32, d.out[2 * k].data(), 0, pairL[k], kFrames);
      writeDriverSamples(SampleType::Float32, d.out[2 * k + 1].data(), 0, pairR[k], kFrames);
    }
    t[6] = steadySeconds();
    for (int s = 0; s < kStages; ++s) seconds[s].push_back(t[s + 1] - t[s]);
    seconds[kStages].push_back((t[1] - t[0]) - (t[kStages] - t[1]));
    benchmark::DoNotOptimize(d.out[0].data());
  }
  const char* names[kStages + 1] = {"us_mix",           "us_decks",   "us_deck_chains", "us_ramps",
                                    "us_output_chains", "us_convert", "us_rest"};
  for (int s = 0; s <= kStages; ++s) state.counters[names[s]] = medianMicroseconds(seconds[s]);
}
BENCHMARK(BM_MixStages)->Iterations(iterations());

// The floor of the mix on this machine: beside the mix and the decks' own blocks, in the same
// run, the DC filter's recurrence written minimal (no flush check, no transposes, the frames
// already lane by lane): eight lanes (the four decks' chains) and four (the two output pairs),
// 256 steps each, every step waiting on the one before as the filter must (subtract, multiply,
// subtract in this order, for the same bits). Those two chains cannot overlap each other (the
// output pairs are the decks' sum) and wait on every sample, so the mix takes at least the decks
// plus both: us_floor, with floor_x_realtime the best the mix could reach if every other stage
// were free (medians over the buffers, as BM_MixStages).
using FloorFloats8 = float __attribute__((vector_size(32)));
using FloorFloats4 = float __attribute__((vector_size(16)));

template <class V>
__attribute__((target("avx2"), noinline)) void bareDcFilter(V* frames, V* states) {
  V state = *states;
  for (int t = 0; t < kFrames; ++t) {
    const V in = frames[t];
    frames[t] = in - state;
    state = state - (state - in) * 0.001f;
  }
  *states = state;
}

void BM_MixFloor(benchmark::State& state) {
  FourDecks& d = decks();
  static float deckL[4][kFrames], deckR[4][kFrames];
  alignas(32) static FloorFloats8 eight[kFrames];
  alignas(16) static FloorFloats4 four[kFrames];
  FloorFloats8 stateEight = {};
  FloorFloats4 stateFour = {};
  enum { kMix, kDecks, kEight, kFour, kFloor, kCount };
  std::vector<double> seconds[kCount];
  for (auto& s : seconds) s.reserve(state.max_iterations);
  for (auto _ : state) {
    const double a = steadySeconds();
    d.mix();
    const double b = steadySeconds();
    for (int n = 0; n < 4; ++n) deckSlot(n).player.load()->renderBlock(deckL[n], deckR[n], kFrames);
    const double c = steadySeconds();
    for (int t = 0; t < kFrames; ++t) {
      for (int n = 0; n < 4; ++n) {
        eight[t][2 * n] = deckL[n][t];
        eight[t][2 * n + 1] = deckR[n][t];
      }
      for (int k = 0; k < 4; ++k) four[t][k] = d.out[k][t];
    }
    const double e = steadySeconds();
    bareDcFilter(eight, &stateEight);
    const double f = steadySeconds();
    bareDcFilter(four, &stateFour);
    const double g = steadySeconds();
    seconds[kMix].push_back(b - a);
    seconds[kDecks].push_back(c - b);
    seconds[kEight].push_back(f - e);
    seconds[kFour].push_back(g - f);
    seconds[kFloor].push_back((c - b) + (g - e));
    benchmark::DoNotOptimize(eight);
    benchmark::DoNotOptimize(four);
  }
  state.counters["us_mix"] = medianMicroseconds(seconds[kMix]);
  const double decksAlone = medianMicroseconds(seconds[kDecks]);
  state.counters["us_decks"] = decksAlone;
  state.counters["us_dc8_bare"] = medianMicroseconds(seconds[kEight]);
  state.counters["us_dc4_bare"] = medianMicroseconds(seconds[kFour]);
  const double floor = medianMicroseconds(seconds[kFloor]);
  state.counters["us_floor"] = floor;
  state.counters["floor_x_realtime"] = kFrames / kRate / (floor * 1e-6);
  state.counters["floor_beyond_share"] = (floor - decksAlone) / floor;
}
BENCHMARK(BM_MixFloor)->Iterations(iterations());

}  // namespace
