// Every effect's processing counted against the heap: the audio thread must never allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>

#include "effects/advanced_echo.h"
#include "effects/agc_limiter.h"
#include "effects/bit_crusher.h"
#include "effects/effect_group.h"
#include "effects/filter.h"
#include "effects/flanger.h"
#include "effects/gapper.h"
#include "effects/riaa_correction.h"
#include "effects/speech_reco.h"
#include "effects/statistical.h"
#include "effects/stereo_effects.h"
#include "effects/tempo_control.h"
#include "effects/three_band_eq.h"
#include "tests/support/build_paths.h"

namespace {
// Gate for the hooks below. It is constant-initialised to false, so allocations made before main,
// by the test framework or while a test sets up its objects pass through uncounted.
std::atomic<bool> counting{false};
std::atomic<long> heapCalls{0};
// Runs inside the allocation functions themselves, so it must never allocate. Relaxed order is
// enough because the count is only a tally and no other data is published through it.
void note() {
  if (counting.load(std::memory_order_relaxed)) heapCalls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// Replaces the program-wide operator new. A request for 0 bytes becomes 1, because new must return
// a usable non-null pointer while malloc(0) may return null. Where malloc is replaced as well, one
// new is noted twice, here and in malloc, so the tally tells zero from non-zero, not an exact
// number of allocations.
void* operator new(std::size_t n) {
  note();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  // Deleting null is legal and releases nothing, so it is not counted.
  if (p) note();
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The compiler may pick the sized forms, so they forward too; otherwise those frees would miss the
// count.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

// The sanitizers own malloc and free (clang names them only through TNV_SANITIZED).
#if !defined(TNV_SANITIZED) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* __libc_malloc(std::size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
// Catches C-style allocations that bypass operator new. It forwards to the C library's internal
// entry point, since calling malloc here would recurse without end.
extern "C" void* malloc(std::size_t n) {
  note();
  return __libc_malloc(n);
}
extern "C" void free(void* p) {
  if (p) note();
  __libc_free(p);
}
// Counted whether the block grows, shrinks or stays put, since any of these enters the allocator.
extern "C" void* realloc(void* p, std::size_t n) {
  note();
  return __libc_realloc(p, n);
}
extern "C" void* calloc(std::size_t a, std::size_t b) {
  note();
  return __libc_calloc(a, b);
}
#endif

namespace deckcore {
namespace {

// Runs a million pairs of a changing signal through `process` with the heap counted, while
// `change` moves settings every few thousand pairs (as the control thread would).
long heapCallsWhile(const std::function<void(float&, float&)>& process, const std::function<void(int)>& change) {
  // Cleared before the gate opens, so each case starts from zero.
  heapCalls = 0;
  counting = true;
  for (int i = 0; i < 1000000; ++i) {
    // The index passed runs from 0 to 244 (999999 / 4096). The call at i = 0 puts the first
    // settings in place before any pair, and the setters run with counting on, so they must not
    // touch the heap either.
    if (i % 4096 == 0) change(i / 4096);
    float l = float(12000 * std::sin(i * 0.01)), r = float(9000 * std::sin(i * 0.013));
    if (i % 100000 == 7) l = 60000;  // past full scale now and then
    process(l, r);
  }
  counting = false;
  return heapCalls;
}

TEST(EffectsRealtime, NoProcessingAllocatesOrFrees) {
  constexpr double kRate = 44100;
  filter f(kRate);
  ThreeBandEQ eq(kRate);
  RIAACorrection riaa(96000);
  AdvancedEcho echo(kRate);
  agc_limiter limiter(kRate);
  Statistical stats;
  Flanger flanger(kRate);
  Gapper gapper;
  BitCrusher crusher;
  StereoEffects stereo;
  tempoControl tempo(kRate);
  SpeechReco speech;
  // A chain with every effect on and a plug-in in its first slot (built before counting).
  EffectGroup chain(kRate);
  for (int id : {1, 6, 7, 8, 9, 10, 11, 12, 15, 17}) chain.setEffectState(id, 1);
  chain.setParameter(kEffectEcho, 2, 0, 0.5);
  // The load comes before the switch, because a plug-in slot that does not exist yet stays off.
  chain.loadPlugin(100, std::string(TNV_BIN_DIR) + "/plugins/tnv_test_vst.so");
  chain.setEffectState(100, 1);

  // Building a std::function may allocate, so both are made here and later passed by const
  // reference, without a copy while counting.
  struct Case {
    const char* name;
    std::function<void(float&, float&)> process;
    std::function<void(int)> change;
  };
  // Settings cycle with unequal periods to meet in many combinations. The equaliser's k / 40 % 3,
  // for example, holds each value for 40 changes while its other settings move on every change.
  const Case cases[] = {
      {"filter", [&](float& l, float& r) { f.processStereo(l, r); },
       [&](int k) { f.setType(k % 7), f.setCutoff(100 + 37 * k), f.setMix(k % 3 - 1.0), f.setQ(1 + k % 5); }},
      {"equaliser", [&](float& l, float& r) { eq.processStereo(l, r); },
       [&](int k) { eq.setParameter(8, k / 40 % 3), eq.setParameter(k % 4, (k % 9 - 4) / 4.0); }},
      {"riaa", [&](float& l, float& r) { riaa.processSample(&l, &r); }, [&](int k) { riaa.setGain(k % 60); }},
      {"echo", [&](float& l, float& r) { echo.processStereo(l, r); },
       [&](int k) {
         // Parameter 1, the delay, climbs from 1000 to 24668 at k = 244. At k = 10 the echo is
         // both frozen (parameter 6) and played backwards (parameter 0 at -0.7).
         echo.setParameter(2, 0.6), echo.setParameter(1, 1000 + 97 * k), echo.setParameter(6, k % 5 == 0);
         echo.setParameter(0, k % 7 == 3 ? -0.7 : 1.0), echo.setParameter(4, 3000 + k), echo.setParameter(9, k % 2);
       }},
      {"limiter", [&](float& l, float& r) { limiter.processStereo(l, r); },
       [&](int k) { limiter.setParameter(4, 16000), limiter.setParameter(5, 1 + k % 3), limiter.setParameter(1, (k % 5 - 2) / 2.0); }},
      {"statistics", [&](float& l, float& r) { stats.notePeak(l, r), stats.update(l, r); },
       [&](int k) { if (k % 10 == 0) stats.setParameter(6, 0); }},
      {"flanger", [&](float& l, float& r) { flanger.processStereo(l, r); },
       [&](int k) { flanger.setParameter(1, 1), flanger.setParameter(7, (k % 5) / 4.0), flanger.setParameter(5, 0.5), flanger.setParameter(6, 200), flanger.setParameter(4, k); }},
      {"gapper", [&](float& l, float& r) { gapper.processStereo(l, r); },
       [&](int k) { gapper.setParameter(0, 500 + k), gapper.setParameter(1, 1), gapper.setParameter(3, k % 2); }},
      {"crusher", [&](float& l, float& r) { crusher.processStereo(l, r); },
       [&](int k) { crusher.setParameter(0, 2 + k % 15), crusher.setParameter(1, 1 + (k % 7) * 0.3), crusher.setParameter(2, k % 10); }},
      {"stereo", [&](float& l, float& r) { stereo.processStereo(l, r); }, [&](int k) { stereo.setParameter((k % 5) / 4.0, 0); }},
      {"tempo", [&](float& l, float& r) { tempo.processStereo(l, r); },
       [&](int k) { tempo.setTempo(k % 3 == 0 ? 1.0 : k % 3 == 1 ? 1.3 : 0.7), tempo.setInterpolation(k % 2); }},
      {"speech", [&](float& l, float&) { speech.addSample(l); }, [](int) {}},
      {"chain", [&](float& l, float& r) { chain.processStereo(&l, &r); },
       [&](int k) { chain.setParameter(kEffectFilter, 100, 0, (k % 10) / 9.0), chain.setParameter(kEffectThreeBand, 0, 0, (k % 5 - 2) / 2.0); }},
      {"chain mono", [&](float& l, float&) { chain.processMono(&l); }, [](int) {}},
  };
  // EXPECT rather than ASSERT lets the remaining effects run after one fails. Order matters for
  // the last case, which changes nothing and runs on the settings the stereo chain case left.
  for (const Case& c : cases) EXPECT_EQ(heapCallsWhile(c.process, c.change), 0) << c.name;

  // The counter itself works.
  counting = true;
  // The volatile pointer keeps the compiler from removing the new and delete as a pair, which it
  // is otherwise allowed to do.
  int* volatile probe = new int(3);
  delete probe;
  counting = false;
  // At least 2, not exactly: the pair gives 2 through new and delete alone, and 4 where malloc and
  // free are counted too.
  EXPECT_GE(heapCalls, 2);
}

}  // namespace
}  // namespace deckcore
