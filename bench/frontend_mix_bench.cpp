// The second front end's mixer (Turnova::processAudio through a fake device at 48 kHz): four
// decks playing a 48 kHz file from memory with their default chains, two sampler slots
// streaming, a master chain and a WAV recorder, in blocks of 64, 128, 256 and 512, against a
// loop that only sums four sine tables with gains in the same run. Reported: ns per frame of
// each and the share of one core the mix takes at 48 kHz (goal: under 5 %).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/player/offline_render.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "audio/recorder/recorder.h"
#include "audio/sampler/sampler.h"
#include "effects/effect_group.h"
#include "frontend/fake_audio_device.h"
#include "frontend/turnova.h"
#include "frontend/turnova_player.h"

namespace {

using namespace deckcore;

// Pumps a fake device back to back, with no wait for real time, and sets the mixer's cost against
// a plain summing loop. Each run writes a tone file, builds a Mix rig that lends its players,
// sampler and master chain to the app as raw pointers, and pumps 100 untimed blocks before the
// timed ones. Both costs come from the CPU clock of the calling thread, so work on other threads
// stays out of the figures.
const std::string kTrack = "/tmp/tnv_frontend_mix_bench.wav";
const std::string kRecording = "/tmp/tnv_frontend_mix_bench_rec.wav";

// Members are destroyed in reverse order: the device goes first, the players before the buffers
// they were given, and the app last.
struct Mix {
  Turnova app;
  std::vector<int16_t> buffers[4];
  std::unique_ptr<Player> players[4];
  std::unique_ptr<Sampler> sampler;
  std::unique_ptr<EffectGroup> master;
  std::unique_ptr<Recorder> recorder;
  std::unique_ptr<FakeAudioDevice> device;

  explicit Mix(int frames) {
    for (int n = 0; n < 4; ++n) {
      players[n] = std::make_unique<Player>();
      const int64_t bytes = players[n]->open(kTrack, 35, 0, 0);
      // open() gives bytes, so half of that is the count of 16-bit samples. The vector is sized
      // before setBuffer takes its pointer, since a later resize could move the data.
      buffers[n].assign(static_cast<std::size_t>(bytes / 2), 0);
      players[n]->setBuffer(buffers[n].data(), bytes);
      while (players[n]->getParameter(55, 0) == 0) players[n]->getParameter(28, 0);
      players[n]->setParameter(8, 1.0, 0);  // repeat
      players[n]->setParameter(0, 1.0, 0);  // play
      app.players[n]->currentPlayer = players[n].get();
      app.players[n]->sourceLoaded = true;
      app.players[n]->ramp(0)->setTarget(0.25);
      app.players[n]->ramp(1)->setTarget(0.5);
    }
    sampler = std::make_unique<Sampler>(48000);
    for (int s = 0; s < 2; ++s) {
      sampler->loadSample(s, kTrack);
      sampler->setParameter(s, 8, 1.0, 0);
      sampler->setParameter(s, 0, 1.0, 0);
    }
    app.sampler = sampler.get();
    master = std::make_unique<EffectGroup>(48000);
    app.masterEffects = master.get();
    recorder = std::make_unique<Recorder>(1, 48000, kRecording, 2, 0.0f);
    device = std::make_unique<FakeAudioDevice>(&app, "bench");
    device->frames = frames;
    device->mixes = true;
    device->mainOutput = true;
    for (bool& on : device->decksOnDevice) on = true;
    device->mixOutputChannels[0][0] = 0;
    device->mixOutputChannels[0][1] = 1;
    // Row 3 goes to outputs 2 and 3, beside row 0 on 0 and 1, hence the four channels below.
    device->mixOutputChannels[3][0] = 2;
    device->mixOutputChannels[3][1] = 3;
    device->channels = 4;
    device->open();
    // A recorder that failed is left off, and the mix then runs without the cost of recording.
    device->recorder = recorder->failed() ? nullptr : recorder.get();
  }
  // The device closes first; then the app's raw pointers are cleared, because the app outlives the
  // sampler and the effect group.
  ~Mix() {
    device->close();
    app.sampler = nullptr;
    app.masterEffects = nullptr;
  }
};

void writeTrack() {
  const int frames = 48000 * 30;
  std::vector<int16_t> s(static_cast<std::size_t>(frames) * 2);
  // 440 Hz over 30 s makes 13,200 whole cycles, so a repeat joins end to start without a jump.
  for (int f = 0; f < frames; ++f)
    s[2 * static_cast<std::size_t>(f)] = s[2 * static_cast<std::size_t>(f) + 1] =
        static_cast<int16_t>(10000 * std::sin(2 * std::numbers::pi * 440 * f / 48000.0));
  writeWav16(kTrack, s, 2, 48000);
}

double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// ns per frame of the reference: four sine tables summed with gains into a stereo pair.
double referenceNsPerFrame(int frames, int blocks) {
  std::vector<float> tables[4];
  for (int n = 0; n < 4; ++n) {
    // One second each of 110, 220, 330 and 440 Hz: whole cycles, so the wrap at 48000 is smooth.
    // The tables are filled before the clock starts.
    tables[n].resize(48000);
    for (int i = 0; i < 48000; ++i) tables[n][static_cast<std::size_t>(i)] = static_cast<float>(10000 * std::sin(2 * std::numbers::pi * (n + 1) * 110 * i / 48000.0));
  }
  std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
  const float gains[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  int at = 0;
  const double start = cpuNow();
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < frames; ++i) {
      const int k = (at + i) % 48000;
      float s = 0;
      for (int n = 0; n < 4; ++n) s += gains[n] * tables[n][static_cast<std::size_t>(k)];
      left[static_cast<std::size_t>(i)] = s;
      right[static_cast<std::size_t>(i)] = -s;
    }
    at = (at + frames) % 48000;
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  return (cpuNow() - start) / (static_cast<double>(frames) * blocks);
}

void BM_FrontEndMix(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  writeTrack();
  Mix mix(frames);
  for (int b = 0; b < 100; ++b) mix.device->pump();  // ramps settle, loading done
  // Whole blocks only: 64 frames give 7500 blocks, 512 give 937 and not 937.5. The cost is divided
  // by the frames really pumped, so the rounding does not skew it.
  const int blocks = 48000 * 10 / frames;  // ten seconds of audio a round
  double mixNs = 0, refNs = 0;
  for (auto _ : state) {
    const double start = cpuNow();
    for (int b = 0; b < blocks; ++b) mix.device->pump();
    mixNs = (cpuNow() - start) / (static_cast<double>(frames) * blocks);
    refNs = referenceNsPerFrame(frames, blocks);
  }
  state.counters["mix_ns_per_frame"] = mixNs;
  state.counters["reference_ns_per_frame"] = refNs;
  state.counters["ratio"] = mixNs / refNs;
  // Nanoseconds of work per second of audio, as a share of one second: 1000 ns a frame is 48 ms,
  // or 4.8 %.
  state.counters["core_share_pct"] = mixNs * 48000 / 1e9 * 100;
  std::printf("blocks of %d: mix %.1f ns/frame, reference %.2f ns/frame, ratio %.1f, %.2f %% of a core at 48 kHz\n",
              frames, mixNs, refNs, mixNs / refNs, mixNs * 48000 / 1e9 * 100);
  std::remove(kRecording.c_str());
  std::remove(kTrack.c_str());
}
BENCHMARK(BM_FrontEndMix)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
