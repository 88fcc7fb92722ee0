// Cost of a whole effect chain per sample pair, against the sum of its effects' kernels run
// alone over the same buffer in the same iteration (so a busy machine slows both alike), and
// the plug-in host's cost per 16-frame block against calling the test plug-in directly.
// The processing runs on a thread marked for the audio-thread guard, whose interposed heap
// and mutex functions count any allocation or blocking lock (reported as counters; both must
// stay 0).
// Counters: ns_per_pair, x_kernels (chain / sum of kernels), six_chains_48k_pct (share of one
// core for 6 chains at 48 kHz); ns_per_block, x_direct (host / direct call); for four deck
// chains with the spectrum shown, ns_per_pair and us_per_64_frame_period.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio_thread_guard.h"
#include "effects/advanced_echo.h"
#include "effects/agc_limiter.h"
#include "effects/bit_crusher.h"
#include "effects/effect_group.h"
#include "effects/filter.h"
#include "effects/flanger.h"
#include "effects/gapper.h"
#include "effects/statistical.h"
#include "effects/three_band_eq.h"
#include "effects/vst2_abi.h"
#include "effects/vst_effect.h"
#include "tests/support/build_paths.h"

namespace {

using namespace deckcore;
using Clock = std::chrono::steady_clock;
constexpr int kPairs = 4096;
constexpr double kRate = 48000;

struct Signal {
  std::vector<float> left, right;
  Signal() : left(kPairs), right(kPairs) {
    for (int i = 0; i < kPairs; ++i)
      left[i] = float(9000 * std::sin(i * 0.031)), right[i] = float(7000 * std::sin(i * 0.047));
  }
};

double elapsedNs(Clock::time_point from) { return std::chrono::duration<double, std::nano>(Clock::now() - from).count(); }

void reportGuard(benchmark::State& state) {
  const auto counts = tnv::testing::audioThreadCounts();
  state.counters["allocations"] = double(counts.allocations + counts.frees);
  state.counters["blocking_locks"] = double(counts.blockingLocks);
  if (!tnv::testing::audioThreadGuardAvailable()) state.SetLabel("guard off (sanitizer build)");
}

// The chain's settings and the same settings on lone kernels.
enum class Load { PassThrough, Settled, Gliding };

struct Kernels {
  filter lowPass{kRate}, highPass{kRate};
  BitCrusher crusher;
  AdvancedEcho echo{kRate};
  ThreeBandEQ equaliser{kRate};
  Flanger flanger{kRate};
  Gapper gapper;
  agc_limiter limiter{kRate};
  Statistical statistics;
  struct Run {
    const char* name;
    std::function<void(float&, float&)> process;
    double ns = 0;
  };
  std::vector<Run> runs;
};

void configure(EffectGroup& chain, Kernels& k, Load load) {
  k.runs.push_back({"limiter", [&k](float& l, float& r) { k.limiter.processStereo(l, r); }});
  if (load == Load::PassThrough) return;
  chain.setEffectState(kEffectStatistics, 1);
  chain.setEffectState(kEffectFilter, 1);
  chain.setParameter(kEffectFilter, 100, 0, 0.3);
  chain.setEffectState(kEffectBitCrusher, 1);
  chain.setParameter(kEffectBitCrusher, 0, 0, 8);
  chain.setParameter(kEffectEcho, 2, 0, 0.5);
  chain.setEffectState(kEffectEcho, 1);
  chain.setEffectState(kEffectEqualiser, 1);
  chain.setParameter(kEffectEqualiser, 0, 0, -0.5);
  chain.setParameter(kEffectEqualiser, 3, 0, 0.3);
  chain.setEffectState(kEffectFlanger, 1);
  chain.setParameter(kEffectFlanger, 1, 0, 1);
  chain.setEffectState(kEffectGapper, 1);
  chain.setParameter(kEffectGapper, 0, 0, 22050);
  chain.setParameter(kEffectGapper, 1, 0, 1);
  chain.setEffectState(kEffectClip, 1);
  chain.setEffectState(kEffectDcFilter, 1);
  // The kernels alone, set alike (the one-knob position 0.3 is a low-pass, the high-pass dry).
  k.lowPass.setType(4), k.lowPass.setCutoff(2000), k.lowPass.setMix(-1);
  k.crusher.setParameter(0, 8);
  k.echo.setParameter(2, 0.5);
  k.equaliser.setParameter(0, -0.5), k.equaliser.setParameter(3, 0.3);
  k.flanger.setParameter(1, 1);
  k.gapper.setParameter(0, 22050), k.gapper.setParameter(1, 1);
  k.runs.push_back({"statistics", [&k](float& l, float& r) { k.statistics.notePeak(l, r), k.statistics.update(l, r); }});
  k.runs.push_back({"filters", [&k](float& l, float& r) { k.lowPass.processStereo(l, r), k.highPass.processStereo(l, r); }});
  k.runs.push_back({"crusher", [&k](float& l, float& r) { k.crusher.processStereo(l, r); }});
  k.runs.push_back({"echo", [&k](float& l, float& r) { k.echo.processStereo(l, r); }});
  k.runs.push_back({"equaliser", [&k](float& l, float& r) { k.equaliser.processStereo(l, r); }});
  k.runs.push_back({"flanger", [&k](float& l, float& r) { k.flanger.processStereo(l, r); }});
  k.runs.push_back({"gapper", [&k](float& l, float& r) { k.gapper.processStereo(l, r); }});
}

// Every filter glides: the one knob and the equaliser move each buffer, in the chain and alone.
void glide(EffectGroup& chain, Kernels& k, long n) {
  const double knob = n % 2 ? 0.2 : 0.8;
  chain.setParameter(kEffectFilter, 100, 0, knob);
  chain.setParameter(kEffectEqualiser, 0, 0, n % 2 ? -0.9 : 0.5);
  chain.setParameter(kEffectEqualiser, 3, 0, n % 2 ? 0.6 : -0.7);
  k.lowPass.setCutoff(n % 2 ? 300 : 15000);
  k.highPass.setType(5), k.highPass.setCutoff(n % 2 ? 15000 : 300), k.highPass.setMix(n % 2 ? 0 : -1);
  k.equaliser.setParameter(0, n % 2 ? -0.9 : 0.5), k.equaliser.setParameter(3, n % 2 ? 0.6 : -0.7);
}

void BM_chain(benchmark::State& state, Load load) {
  const Signal in;
  EffectGroup chain(kRate);
  auto kernels = std::make_unique<Kernels>();
  configure(chain, *kernels, load);
  std::vector<float> l(kPairs), r(kPairs);
  double chainNs = 0, kernelNs = 0;
  long n = 0;
  tnv::testing::resetAudioThreadCounts();
  for (auto _ : state) {
    tnv::testing::AudioThreadScope audio;
    if (load == Load::Gliding) glide(chain, *kernels, n);
    ++n;
    l = in.left, r = in.right;
    auto t = Clock::now();
    for (int i = 0; i < kPairs; ++i) chain.processStereo(&l[i], &r[i]);
    const double a = elapsedNs(t);
    benchmark::DoNotOptimize(l.data());
    for (auto& run : kernels->runs) {
      l = in.left, r = in.right;
      t = Clock::now();
      for (int i = 0; i < kPairs; ++i) run.process(l[i], r[i]);
      const double k = elapsedNs(t);
      run.ns += k;
      kernelNs += k;
      benchmark::DoNotOptimize(l.data());
    }
    chainNs += a;
    state.SetIterationTime(a * 1e-9);
  }
  const double perPair = chainNs / (double(n) * kPairs);
  state.counters["ns_per_pair"] = perPair;
  state.counters["x_kernels"] = chainNs / kernelNs;
  state.counters["six_chains_48k_pct"] = perPair * 6 * 48000 / 1e9 * 100;
  for (const auto& run : kernels->runs) state.counters[std::string("ns_") + run.name] = run.ns / (double(n) * kPairs);
  reportGuard(state);
}
BENCHMARK_CAPTURE(BM_chain, pass_through, Load::PassThrough)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_chain, settled, Load::Settled)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_chain, worst_gliding, Load::Gliding)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A deck chain as the program sets it up at every load, with the spectrum shown (its default
// on any processor above 800 MHz): the limiter and the spectrum analyser, run as the mix runs
// the chains, four at a time over 64-frame blocks (the smallest buffer a card gives).
void BM_four_spectrum_chains_64(benchmark::State& state) {
  constexpr int kBlock = 64;
  const Signal in;
  std::unique_ptr<EffectGroup> chains[4];
  EffectGroup* run[4];
  for (int c = 0; c < 4; ++c) {
    chains[c] = std::make_unique<EffectGroup>(kRate);
    chains[c]->setEffectState(kEffectLimiter, 1);
    chains[c]->setEffectState(kEffectAnalyser, 1);
    run[c] = chains[c].get();
  }
  std::vector<float> l[4], r[4];
  double ns = 0;
  long blocks = 0;
  tnv::testing::resetAudioThreadCounts();
  for (auto _ : state) {
    for (int c = 0; c < 4; ++c) l[c] = in.left, r[c] = in.right;
    tnv::testing::AudioThreadScope audio;
    const auto t = Clock::now();
    for (int at = 0; at < kPairs; at += kBlock) {
      float* left[4] = {l[0].data() + at, l[1].data() + at, l[2].data() + at, l[3].data() + at};
      float* right[4] = {r[0].data() + at, r[1].data() + at, r[2].data() + at, r[3].data() + at};
      EffectGroup::processStereoBlocks(run, left, right, 4, kBlock);
      ++blocks;
    }
    const double took = elapsedNs(t);
    ns += took;
    state.SetIterationTime(took * 1e-9);
    benchmark::DoNotOptimize(l[0].data());
  }
  state.counters["ns_per_pair"] = ns / (double(blocks) * kBlock * 4);
  state.counters["us_per_64_frame_period"] = ns / double(blocks) / 1000;
  reportGuard(state);
}
BENCHMARK(BM_four_spectrum_chains_64)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- plug-in host ----

std::string testPlugin() { return std::string(TNV_BIN_DIR) + "/plugins/tnv_test_vst.so"; }

vst2::VstIntPtr quietHost(vst2::AEffect*, vst2::VstInt32 opcode, vst2::VstInt32, vst2::VstIntPtr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

void BM_plugin_host(benchmark::State& state) {
  const Signal in;
  VstEffect slot{float(kRate)};
  if (!slot.load(testPlugin())) {
    state.SkipWithError(slot.lastError().c_str());
    return;
  }
  // The same plug-in called directly, its blocks fed by hand.
  void* library = dlopen(testPlugin().c_str(), RTLD_NOW | RTLD_LOCAL);
  auto entry = library ? reinterpret_cast<vst2::PluginEntry>(dlsym(library, "VSTPluginMain")) : nullptr;
  vst2::AEffect* direct = entry ? entry(quietHost) : nullptr;
  if (!direct) {
    state.SkipWithError("the test plug-in could not be called directly");
    return;
  }
  direct->dispatcher(direct, vst2::effOpen, 0, 0, nullptr, 0);
  direct->dispatcher(direct, vst2::effSetSampleRate, 0, 0, nullptr, float(kRate));
  direct->dispatcher(direct, vst2::effSetBlockSize, 0, VstEffect::kBlock, nullptr, 0);
  direct->dispatcher(direct, vst2::effMainsChanged, 0, 1, nullptr, 0);

  std::vector<float> l(kPairs), r(kPairs), outL(kPairs), outR(kPairs);
  double hostNs = 0, directNs = 0;
  long n = 0;
  tnv::testing::resetAudioThreadCounts();
  for (auto _ : state) {
    tnv::testing::AudioThreadScope audio;
    ++n;
    l = in.left, r = in.right;
    auto t = Clock::now();
    for (int i = 0; i < kPairs; ++i) slot.processSample(l[i], r[i], 120.0, 0.0);
    const double a = elapsedNs(t);
    benchmark::DoNotOptimize(l.data());
    l = in.left, r = in.right;
    t = Clock::now();
    for (int i = 0; i < kPairs; i += VstEffect::kBlock) {
      float* ins[2] = {&l[i], &r[i]};
      float* outs[2] = {&outL[i], &outR[i]};
      direct->processReplacing(direct, ins, outs, VstEffect::kBlock);
    }
    directNs += elapsedNs(t);
    benchmark::DoNotOptimize(outL.data());
    hostNs += a;
    state.SetIterationTime(a * 1e-9);
  }
  const double blocks = double(n) * kPairs / VstEffect::kBlock;
  state.counters["ns_per_block"] = hostNs / blocks;
  state.counters["direct_ns_per_block"] = directNs / blocks;
  state.counters["x_direct"] = hostNs / directNs;
  reportGuard(state);
  direct->dispatcher(direct, vst2::effMainsChanged, 0, 0, nullptr, 0);
  direct->dispatcher(direct, vst2::effClose, 0, 0, nullptr, 0);
  dlclose(library);
}
BENCHMARK(BM_plugin_host)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
