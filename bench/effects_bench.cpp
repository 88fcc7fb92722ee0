// Cost of each built-in effect per sample pair, settled and while its settings glide, as a
// multiple of a plain direct-form biquad run over the same buffer in the same iteration (the
// two alternate, so a busy machine slows both alike). Counters: ns_per_pair and x_biquad.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "effects/advanced_echo.h"
#include "effects/agc_limiter.h"
#include "effects/bit_crusher.h"
#include "effects/filter.h"
#include "effects/flanger.h"
#include "effects/gapper.h"
#include "effects/riaa_correction.h"
#include "effects/statistical.h"
#include "effects/stereo_effects.h"
#include "effects/tempo_control.h"
#include "effects/three_band_eq.h"

namespace {

using namespace deckcore;
// One buffer is 4096 pairs, about 93 ms of sound at kRate, and it is also the span between two
// setting changes in a gliding run.
constexpr int kPairs = 4096;
constexpr double kRate = 44100;

// The reference: one stereo low-pass biquad, direct form I in double, no glides, no checks.
struct PlainBiquad {
  // The feedback terms are added in run(), so a1 and a2 carry the opposite sign to the usual
  // textbook form. Gain at DC is 0.27 / (1 - 1.143 + 0.413) = 1.
  double b0 = 0.0675, b1 = 0.135, b2 = 0.0675, a1 = 1.143, a2 = -0.413;
  // History is kept per channel, indexed by run()'s c: 0 for left, 1 for right.
  double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
  float run(float x, int c) {
    const double y = b0 * x + b1 * x1[c] + b2 * x2[c] + a1 * y1[c] + a2 * y2[c];
    // The older sample must be overwritten first; moving x into x1 before x2 has taken it would
    // lose one step of delay.
    x2[c] = x1[c], x1[c] = x, y2[c] = y1[c], y1[c] = y;
    return static_cast<float>(y);
  }
};

// Both closures share ownership of one effect object, which lives until the last of them is
// destroyed. process works in place on a pair.
struct Effect {
  std::function<void(float&, float&)> process;
  std::function<void(long)> move;  // called once a buffer while gliding
};

// Times the effect and the reference back to back in each iteration and sums both. Setting changes
// and buffer copies stay outside the clock readings.
void measure(benchmark::State& state, Effect e, bool gliding) {
  std::vector<float> left(kPairs), right(kPairs);
  // The channels get different tones, about 218 Hz and 330 Hz at kRate, so left and right carry
  // different data.
  for (int i = 0; i < kPairs; ++i) left[i] = float(9000 * std::sin(i * 0.031)), right[i] = float(7000 * std::sin(i * 0.047));
  std::vector<float> l(kPairs), r(kPairs);
  PlainBiquad reference;
  double effectNs = 0, referenceNs = 0;
  long iteration = 0;
  for (int i = 0; i < 200; ++i) {  // settle
    float a = left[i], b = right[i];
    e.process(a, b);
  }
  for (auto _ : state) {
    // The iteration number's parity picks the target, so a gliding run gets a new one before each
    // buffer, starting with the even one.
    if (gliding) e.move(iteration);
    ++iteration;
    // process overwrites its input, so without a fresh copy the effect would be fed its own output
    // on the next pass.
    l = left, r = right;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kPairs; ++i) e.process(l[i], r[i]);
    const auto t1 = std::chrono::steady_clock::now();
    // Reads the untouched input, so the reference filters the same signal whatever the effect did
    // to l and r.
    for (int i = 0; i < kPairs; ++i) l[i] = reference.run(left[i], 0), r[i] = reference.run(right[i], 1);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    const double a = std::chrono::duration<double, std::nano>(t1 - t0).count();
    effectNs += a;
    referenceNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    // Only the effect's share is reported, in seconds; the registration's UseManualTime makes the
    // library use it.
    state.SetIterationTime(a * 1e-9);
  }
  state.counters["ns_per_pair"] = effectNs / (double(iteration) * kPairs);
  // A ratio of sums over the whole run: 300 us against 100 us gives 3.
  state.counters["x_biquad"] = effectNs / referenceNs;
  state.SetItemsProcessed(int64_t(iteration) * kPairs);
}

// Takes ownership of p. Shared rather than unique, because std::function needs a copyable
// callable.
template <class T>
std::shared_ptr<T> keep(T* p) {
  return std::shared_ptr<T>(p);
}

Effect filterEffect() {
  auto f = keep(new filter(kRate));
  f->setType(4), f->setCutoff(800), f->setMix(-1), f->setQ(1);
  return {[f](float& l, float& r) { f->processStereo(l, r); },
          [f](long k) { f->setCutoff(k % 2 ? 15000 : 300), f->setMix(k % 2 ? -1 : -0.5); }};
}
Effect eqEffect() {
  auto e = keep(new ThreeBandEQ(kRate));
  e->setParameter(0, -0.5), e->setParameter(1, 0.3), e->setParameter(3, -0.2);
  return {[e](float& l, float& r) { e->processStereo(l, r); },
          [e](long k) { e->setParameter(0, k % 2 ? -0.9 : 0.5), e->setParameter(3, k % 2 ? 0.6 : -0.7); }};
}
// processSample takes pointers, so the lambda adapts it to the reference signature.
Effect riaaEffect() {
  auto f = keep(new RIAACorrection(int(kRate)));
  return {[f](float& l, float& r) { f->processSample(&l, &r); }, [f](long k) { f->setGain(k % 2 ? 60 : 30); }};
}
Effect echoEffect() {
  auto e = keep(new AdvancedEcho(kRate));
  e->setParameter(2, 0.5), e->setParameter(4, 8000), e->setParameter(5, 200);
  return {[e](float& l, float& r) { e->processStereo(l, r); },
          [e](long k) { e->setParameter(2, k % 2 ? 0.2 : 0.8), e->setParameter(4, k % 2 ? 3000 : 12000); }};
}
// Parameter 0 moves only when gliding; the settled run keeps the constructor's value.
Effect limiterEffect() {
  auto e = keep(new agc_limiter(kRate));
  e->setParameter(4, 16000), e->setParameter(5, 2);
  return {[e](float& l, float& r) { e->processStereo(l, r); }, [e](long k) { e->setParameter(0, k % 2 ? 4.0 : 0.5); }};
}
// There is no setting to move, so the gliding run does the same work as the settled one.
Effect statisticsEffect() {
  auto s = keep(new Statistical);
  return {[s](float& l, float& r) { s->notePeak(l, r), s->update(l, r); }, [](long) {}};
}
Effect flangerEffect() {
  auto f = keep(new Flanger(kRate));
  f->setParameter(1, 1), f->setParameter(5, 0.5), f->setParameter(7, 0.5), f->setParameter(3, 2000);
  return {[f](float& l, float& r) { f->processStereo(l, r); },
          [f](long k) { f->setParameter(1, k % 2 ? 0.3 : 1.0), f->setParameter(6, k % 2 ? 100 : 400); }};
}
Effect gapperEffect() {
  auto g = keep(new Gapper);
  g->setParameter(0, 22050), g->setParameter(1, 1), g->setParameter(3, 1);
  return {[g](float& l, float& r) { g->processStereo(l, r); }, [g](long k) { g->setParameter(1, k % 2 ? 0.5 : 1); }};
}
Effect crusherEffect() {
  auto c = keep(new BitCrusher);
  c->setParameter(0, 8), c->setParameter(1, 2.5), c->setParameter(2, 6);
  return {[c](float& l, float& r) { c->processStereo(l, r); }, [c](long k) { c->setParameter(1, k % 2 ? 1.5 : 3.5); }};
}
// The moving value is the first argument here, whereas the other effects pass the parameter number
// first.
Effect stereoEffect() {
  auto s = keep(new StereoEffects);
  s->setParameter(0.5, 0);
  return {[s](float& l, float& r) { s->processStereo(l, r); }, [s](long k) { s->setParameter(k % 2 ? 0.2 : 0.8, 0); }};
}
Effect tempoEffect() {
  auto t = keep(new tempoControl(kRate));
  // Settled is the engine's ratio 1; gliding alternates splicing ratios either side of it.
  return {[t](float& l, float& r) { t->processStereo(l, r); }, [t](long k) { t->setTempo(k % 2 ? 1.25 : 0.8); }};
}

// make is called inside the benchmark body, so every run starts from a newly built effect. The
// last line has no semicolon; the one at the point of use closes it.
#define EFFECT_BENCH(name, make)                                                     \
  void BM_##name##_settled(benchmark::State& s) { measure(s, make(), false); }       \
  void BM_##name##_gliding(benchmark::State& s) { measure(s, make(), true); }        \
  BENCHMARK(BM_##name##_settled)->UseManualTime()->Unit(benchmark::kMicrosecond);   \
  BENCHMARK(BM_##name##_gliding)->UseManualTime()->Unit(benchmark::kMicrosecond)

// The first argument is only pasted into function names, so it does not clash with the class
// filter.
EFFECT_BENCH(filter, filterEffect);
EFFECT_BENCH(equaliser, eqEffect);
EFFECT_BENCH(riaa, riaaEffect);
EFFECT_BENCH(echo, echoEffect);
EFFECT_BENCH(limiter, limiterEffect);
EFFECT_BENCH(statistics, statisticsEffect);
EFFECT_BENCH(flanger, flangerEffect);
EFFECT_BENCH(gapper, gapperEffect);
EFFECT_BENCH(crusher, crusherEffect);
EFFECT_BENCH(stereo, stereoEffect);
EFFECT_BENCH(tempo, tempoEffect);

}  // namespace
