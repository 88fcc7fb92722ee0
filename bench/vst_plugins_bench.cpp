// Cost of a plug-in slot per 256-frame buffer with a VST 2 plug-in Debian ships, against the
// same plug-in's own processReplacing called directly on the same buffers in the same
// iteration (so a busy machine slows both alike): a small one (3 Band EQ) and a large one
// (MVerb, a reverb). The direct calls are made in the slot's 16-frame blocks, and once more as
// a single 256-frame call.
// Counters: slot_ns_per_buffer, direct_ns_per_buffer, x_direct (slot / direct in 16-frame
// blocks), x_direct_256 (slot / one 256-frame call).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "effects/vst2_abi.h"
#include "effects/vst_effect.h"

namespace {

using namespace deckcore;
using Clock = std::chrono::steady_clock;
constexpr int kFrames = 256;
constexpr float kRate = 44100;

double elapsedNs(Clock::time_point from) { return std::chrono::duration<double, std::nano>(Clock::now() - from).count(); }

struct Direct {
  void* library = nullptr;
  vst2::AEffect* effect = nullptr;
  explicit Direct(const std::string& path) {
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = library ? dlsym(library, "VSTPluginMain") : nullptr;
    if (!entry && library) entry = dlsym(library, "main");
    effect = entry ? reinterpret_cast<vst2::PluginEntry>(entry)(vstHostCallback) : nullptr;
    if (!effect) return;
    effect->dispatcher(effect, vst2::effOpen, 0, 0, nullptr, 0);
    effect->dispatcher(effect, vst2::effSetSampleRate, 0, 0, nullptr, kRate);
    effect->dispatcher(effect, vst2::effSetBlockSize, 0, kFrames, nullptr, 0);
    effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0);
  }
  ~Direct() {
    if (effect) {
      effect->dispatcher(effect, vst2::effMainsChanged, 0, 0, nullptr, 0);
      effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0);
    }
    if (library) dlclose(library);
  }
};

void BM_slot_against_direct(benchmark::State& state, const char* path) {
  VstEffect slot(kRate);
  if (!slot.load(path)) {
    state.SkipWithError(slot.lastError().c_str());
    return;
  }
  Direct direct(path);
  if (!direct.effect || direct.effect->numInputs != 2 || direct.effect->numOutputs != 2) {
    state.SkipWithError(direct.effect ? "the plug-in is no stereo effect" : "the plug-in could not be called directly");
    return;
  }
  std::vector<float> inL(kFrames), inR(kFrames), l(kFrames), r(kFrames), outL(kFrames), outR(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    inL[i] = float(9000 * std::sin(i * 0.031));
    inR[i] = float(7000 * std::sin(i * 0.047));
  }
  double slotNs = 0, directNs = 0, wholeNs = 0;
  long n = 0;
  for (auto _ : state) {
    ++n;
    l = inL, r = inR;
    auto t = Clock::now();
    for (int i = 0; i < kFrames; ++i) slot.processSample(l[i], r[i], 120.0, 0.0);
    const double a = elapsedNs(t);
    benchmark::DoNotOptimize(l.data());
    // The same buffer scaled as the slot hands it over, through the plug-in alone.
    for (int i = 0; i < kFrames; ++i) l[i] = inL[i] / 32767.0f, r[i] = inR[i] / 32767.0f;
    t = Clock::now();
    for (int i = 0; i < kFrames; i += VstEffect::kBlock) {
      float* ins[2] = {&l[i], &r[i]};
      float* outs[2] = {&outL[i], &outR[i]};
      direct.effect->processReplacing(direct.effect, ins, outs, VstEffect::kBlock);
    }
    directNs += elapsedNs(t);
    benchmark::DoNotOptimize(outL.data());
    t = Clock::now();
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {outL.data(), outR.data()};
    direct.effect->processReplacing(direct.effect, ins, outs, kFrames);
    wholeNs += elapsedNs(t);
    benchmark::DoNotOptimize(outL.data());
    slotNs += a;
    state.SetIterationTime(a * 1e-9);
  }
  state.counters["slot_ns_per_buffer"] = slotNs / double(n);
  state.counters["direct_ns_per_buffer"] = directNs / double(n);
  state.counters["x_direct"] = slotNs / directNs;
  state.counters["x_direct_256"] = slotNs / wholeNs;
}
BENCHMARK_CAPTURE(BM_slot_against_direct, small_3BandEQ, "/usr/lib/vst/3BandEQ-vst.so")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_slot_against_direct, large_MVerb, "/usr/lib/vst/MVerb-vst.so")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
