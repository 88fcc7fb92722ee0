/*
 * Samples run through a fixed series of effects, from level and tempo analysis through filters,
 * echo and plug-ins to the DC filter, limiter and clip. Control threads steer this through atomic
 * switches and settings, and rarely used effects are created on demand, with the pointer published
 * before the switch goes on. The pair, block and mono paths repeat the same series, so a change of
 * order in one belongs in the others too. The stereo block is split at the DC filter, which lets
 * several chains share one vector pass there.
 */
#include "effects/effect_group.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "audio/analysis/bpm_detection.h"
#include "effects/advanced_echo.h"
#include "effects/agc_limiter.h"
#include "effects/bit_crusher.h"
#include "effects/dc_filter.h"
#include "effects/dsp_float.h"
#include "effects/filter.h"
#include "effects/flanger.h"
#include "effects/gapper.h"
#include "effects/statistical.h"
#include "effects/stereo_effects.h"
#include "effects/tempo_control.h"
#include "effects/three_band_eq.h"
#include "effects/timecode_decoders.h"
#include "effects/vst_effect.h"
#include "utils/spectrum/fft.h"

#include "utils/spectrum/fft.h"
#include "utils/vector_forms.h"

namespace deckcore {
namespace {

// The stereo paths take a new tempo from the analyser after this many samples, about 3.4 seconds
// at 44100.
constexpr double kRefreshSamples = 150000.0;
constexpr double kKnobTopHz = 17500.0;

// A NaN fails both comparisons and passes through unchanged.
float clip16(float v) { return v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v; }

// Forced inline so that the loop is compiled again inside each wrapper, under that wrapper's own
// target.
inline __attribute__((always_inline)) void clipBody(float* left, float* right, int n) {
  for (int i = 0; i < n; ++i) {
    left[i] = clip16(left[i]);
    right[i] = clip16(right[i]);
  }
}
void clipBaseline(float* left, float* right, int n) { clipBody(left, right, n); }
#ifdef TNV_EFFECTS_AVX2
__attribute__((target("avx2,fma"))) void clipAvx2(float* left, float* right, int n) { clipBody(left, right, n); }
// Decided once at start-up; until this initialiser has run the value is false, which picks the
// baseline.
const bool useAvx2 = vectorFormsRun();
// A block of pairs clipped to the 16-bit range, in the processor's widest build.
void clipBlock(float* left, float* right, int n) { (useAvx2 ? clipAvx2 : clipBaseline)(left, right, n); }
#else
constexpr auto clipBlock = clipBaseline;
#endif

std::string trimmed(const char* text) {
  std::string s(text);
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Copies text into out (at most size bytes with the terminator); returns the copied length.
int copyText(const char* text, char* out, std::size_t size) {
  // Without a buffer nothing is written. Otherwise one byte is kept for the terminator, so a size
  // of 65 takes at most 64 characters.
  if (!out || size == 0) return 0;
  const std::size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

// Members that exist from construction. The three-band view and the one-knob filter write
// only through the members' own atomic setters.
struct EffectGroup::Members {
  explicit Members(double rate)
      : equaliser(rate), lowPass(rate), highPass(rate), limiter(rate), flanger(rate) {}
  Statistical statistics;
  ThreeBandEQ equaliser;
  filter lowPass, highPass;
  agc_limiter limiter;
  Flanger flanger;
  StereoEffects stereo;
  Gapper gapper;
  // The mono block's scratch: the effects' right channel and whole-number levels.
  static constexpr int kMonoBlock = 512;
  // Allocated with the chain so that the mono path needs no allocation on the audio thread.
  std::unique_ptr<float[]> monoCopy{new float[kMonoBlock]};
  std::unique_ptr<float[]> monoWhole{new float[kMonoBlock]};
  // Guards both the creation of the response analyser and its use, since a rate change and a
  // response request may come from different threads.
  std::mutex responseLock;
  std::unique_ptr<fft> response;  // the response analyser, control threads only
};

EffectGroup::EffectGroup(double sampleRate)
    : sampleRate_(sampleRate), m_(std::make_unique<Members>(sampleRate)) {
  m_->lowPass.setType(4);
  m_->highPass.setType(5);
  for (filter* f : {&m_->lowPass, &m_->highPass}) {
    f->setCutoff(0);
    f->setMix(0);
    f->setQ(1.0);
  }
  setFlag(kEffectStatistics, true);
  setFlag(kEffectLimiter, true);
  // This switch has an effect only while the clip switch is on too: the paths test both before
  // they run the DC filter.
  setFlag(kEffectDcFilter, true);
}

EffectGroup::~EffectGroup() {
  // Later slots first: each slot's block runs through the ones linked after it.
  for (int i = kPluginSlots - 1; i >= 0; --i) delete slots_[i].get();
  // Effects that were not asked for are still null, which delete accepts.
  delete crusher_.get();
  delete echo_.get();
  delete tempo_.get();
  delete decoder_.get();
  delete analyser_.get();
}

bool EffectGroup::flag(int effectId) const {
  return effectId >= 0 && effectId < kFlags && flags_[effectId].load(std::memory_order_acquire);
}

// The release store pairs with the acquire load in flag: an audio thread that sees the switch on
// also sees the effect that was created before it.
void EffectGroup::setFlag(int effectId, bool on) {
  if (effectId >= 0 && effectId < kFlags) flags_[effectId].store(on, std::memory_order_release);
}

// Creates an effect at its first use. The first look takes no lock, and the second, under the
// lock, catches another thread that created it in between. The release store publishes a fully
// built object. The pointer is not replaced afterwards, so the audio thread can use it without
// locking.
template <class T, class Make>
T* EffectGroup::ensure(Lazy<T>& lazy, Make make) {
  if (T* p = lazy.get()) return p;
  std::lock_guard<std::mutex> hold(createLock_);
  if (T* p = lazy.get()) return p;
  T* p = make();
  lazy.pointer.store(p, std::memory_order_release);
  return p;
}

fft* EffectGroup::ensureAnalyser() {
  return ensure(analyser_, [&] { return new fft(sampleRate_); });
}
// The decoder runs at the chain's rate, and follows it when it changes.
FinalScratch* EffectGroup::ensureDecoder() {
  return ensure(decoder_, [&] { return createFinalScratch(sampleRate_); });
}
tempoControl* EffectGroup::ensureTempo() {
  return ensure(tempo_, [&] { return new tempoControl(sampleRate_); });
}
AdvancedEcho* EffectGroup::ensureEcho() {
  return ensure(echo_, [&] { return new AdvancedEcho(sampleRate_); });
}
BitCrusher* EffectGroup::ensureCrusher() {
  return ensure(crusher_, [&] { return new BitCrusher; });
}

// Null stands for an id outside the plug-in range as well as for a slot that has not been created
// yet, so callers need one test for both.
VstEffect* EffectGroup::slotAt(int slot) const {
  if (slot < kEffectPluginFirst || slot > kEffectPluginLast) return nullptr;
  return slots_[slot - kEffectPluginFirst].get();
}

void EffectGroup::setSampleRate(double rate) {
  // Written as a negation so that a NaN is refused together with zero and negative rates.
  if (!(rate > 0.0)) return;
  const double r = static_cast<float>(rate);
  sampleRate_ = r;
  m_->equaliser.setSampleRate(r);
  // The analyser takes the value first and the parameter number second, the reverse of most
  // effects here.
  if (fft* a = analyser_.get()) a->setParameter(r, 3);
  {
    std::lock_guard<std::mutex> hold(m_->responseLock);
    if (m_->response) m_->response->setParameter(r, 3);
  }
  m_->limiter.setSampleRate(r);
  m_->flanger.setSampleRate(r);
  if (AdvancedEcho* e = echo_.get()) e->setSampleRate(r);
  if (FinalScratch* d = decoder_.get()) d->setSampleRate(r);
  m_->lowPass.setSampleRate(r);
  m_->highPass.setSampleRate(r);
}

// ---- audio thread -------------------------------------------------------------------------

void EffectGroup::runPlugins(float& left, float& right, double tempo, double beat) {
  // The first slot passes the pair on through the linked ones. loadPlugin fills the slots from the
  // front, so if a later slot exists the first does too.
  if (VstEffect* first = slots_[0].get()) first->processSample(left, right, tempo, beat);
}

// The pair is worked on in locals and written back at the end. A switch that matters at two
// places, such as the statistics or the clip, is read once so that both places agree.
void EffectGroup::processStereo(float* leftPtr, float* rightPtr) {
  Members& m = *m_;
  float left = *leftPtr, right = *rightPtr;
  double refresh = refresh_;
  // The counter stops at its limit while the analyser is off. When the analyser is switched on,
  // the first sample therefore takes its tempo at once instead of waiting for another full
  // interval.
  if (refresh < kRefreshSamples) refresh_ = refresh = refresh + 1.0;

  const bool statistics = flag(kEffectStatistics);
  // The peak is taken from the input here, before any effect, while the update at the end sees the
  // finished output.
  if (statistics) m.statistics.notePeak(left, right);
  if (flag(kEffectAnalyser)) {
    if (fft* a = analyser_.get()) {
      a->feed((left + right) * 0.5f);
      if (refresh >= kRefreshSamples) {
        pluginTempo_ = a->getBpm();
        pluginBeat_ = a->getBeatPosition();
        refresh_ = 0.0;
      }
    }
  }
  if (flag(kEffectTimecode))
    if (FinalScratch* d = decoder_.get()) d->processSample(left, right);
  if (flag(kEffectFilter)) {
    m.lowPass.processStereo(left, right);
    m.highPass.processStereo(left, right);
  }
  if (flag(kEffectBitCrusher))
    if (BitCrusher* c = crusher_.get()) c->processStereo(left, right);
  if (flag(kEffectEcho))
    if (AdvancedEcho* e = echo_.get()) e->processStereo(left, right);
  if (flag(kEffectEqualiser)) m.equaliser.processStereo(left, right);
  if (flag(kEffectStereo)) m.stereo.processStereo(left, right);
  if (flag(kEffectFlanger)) m.flanger.processStereo(left, right);
  if (flag(kEffectTempo))
    if (tempoControl* t = tempo_.get()) t->processStereo(left, right);
  if (flag(kEffectGapper)) m.gapper.processStereo(left, right);
  if (anySlot_.load(std::memory_order_acquire)) runPlugins(left, right, pluginTempo_, pluginBeat_);
  const bool clip = flag(kEffectClip);
  if (clip && flag(kEffectDcFilter)) {
    // The DC filter comes before the limiter, so an offset does not use up the limiter's headroom.
    dcFilterStep(left, dcLeft_);
    dcFilterStep(right, dcRight_);
  }
  if (flag(kEffectLimiter)) m.limiter.processStereo(left, right);
  if (clip) {
    left = clip16(left);
    right = clip16(right);
  }
  if (statistics) m.statistics.update(left, right);
  *leftPtr = left;
  *rightPtr = right;
}

void EffectGroup::processStereoBlock(float* left, float* right, int n) {
  const BlockRun run = runBlockUntilDc(left, right, n);
  // The block has already gone through the whole pair-by-pair path, limiter and clip included;
  // going on would process it twice.
  if (run.whole) return;
  if (run.dc) {
    float stateLeft = dcLeft_, stateRight = dcRight_;
    for (int i = 0; i < n; ++i) {
      dcFilterStep(left[i], stateLeft);
      dcFilterStep(right[i], stateRight);
    }
    dcLeft_ = stateLeft;
    dcRight_ = stateRight;
  }
  runBlockFromDc(left, right, n, run);
}

// Runs the chains in groups: first each chain up to its DC filter, then the DC filters of the
// group in one vector, then each chain from its limiter on. A list A, B, A is split before the
// second A, so that its second block starts from the state the first one left.
void EffectGroup::processStereoBlocks(EffectGroup* const* chains, float* const* left, float* const* right,
                                      int chainCount, int n) {
  for (int first = 0, count = 0; first < chainCount; first += count) {
    // A group of distinct chains: a chain twice in one group would run its filter from a
    // stale state.
    count = 0;
    // The search over an empty range returns its end, so the first chain of a group is always
    // accepted and the outer loop moves on.
    while (first + count < chainCount && count < kSideBySide &&
           std::find(chains + first, chains + first + count, chains[first + count]) == chains + first + count)
      ++count;
    BlockRun runs[kSideBySide];
    int lane[kSideBySide];  // the chain's first DC filter lane, or -1
    EffectGroup* filtered[kSideBySide];
    float* lanes[kDcFilterLanes];
    float states[kDcFilterLanes];
    int used = 0;
    for (int c = 0; c < count; ++c) {
      EffectGroup* chain = chains[first + c];
      lane[c] = -1;
      float* l = left[first + c];
      float* r = right[first + c];
      // A derived chain (a test's double) gets its own block call.
      if (typeid(*chain) != typeid(EffectGroup)) {
        chain->processStereoBlock(l, r, n);
        runs[c].whole = true;
        continue;
      }
      runs[c] = chain->runBlockUntilDc(l, r, n);
      if (runs[c].whole || !runs[c].dc) continue;
      // A chain takes two neighbouring lanes, left then right: the third one to be filtered, with
      // used at 2, gets lanes 4 and 5. Chains that skip the filter leave no gap.
      lanes[2 * used] = l;
      lanes[2 * used + 1] = r;
      states[2 * used] = chain->dcLeft_;
      states[2 * used + 1] = chain->dcRight_;
      lane[c] = 2 * used;
      filtered[used++] = chain;
    }
    DcLargest largest;
    // With no chain to filter the lane count is 0, and the call clears largest and returns before
    // it reads the unfilled lanes and states.
    dcFilterLanes(lanes, states, 2 * used, n, &largest);
    // The states were copied into one array for the vector, so they have to go back before the
    // chains' next block.
    for (int k = 0; k < used; ++k) {
      filtered[k]->dcLeft_ = states[2 * k];
      filtered[k]->dcRight_ = states[2 * k + 1];
    }
    for (int c = 0; c < count; ++c) {
      if (runs[c].whole) continue;
      const int k = lane[c];
      // The magnitudes come from the filter's output, which is the limiter's input. A chain that
      // skipped the filter has none, so null is passed below in place of these zeros.
      const KnownLargest known[2] = {{k >= 0 ? largest.butLast[k] : 0, k >= 0 ? largest.all[k] : 0},
                                     {k >= 0 ? largest.butLast[k + 1] : 0, k >= 0 ? largest.all[k + 1] : 0}};
      chains[first + c]->runBlockFromDc(left[first + c], right[first + c], n, runs[c], k >= 0 ? known : nullptr);
    }
  }
}

// The block up to the DC filter; the switches read here hold for the rest of the block.
EffectGroup::BlockRun EffectGroup::runBlockUntilDc(float* left, float* right, int n) {
  Members& m = *m_;
  BlockRun run;
  // Null means either switched off or not created, so the code below needs a single test.
  fft* analyser = flag(kEffectAnalyser) ? analyser_.get() : nullptr;
  const bool plugins = anySlot_.load(std::memory_order_acquire);
  // The plug-ins read the tempo the analyser finds at the frame it finds it: pair by pair.
  if (analyser && plugins) {
    for (int i = 0; i < n; ++i) processStereo(&left[i], &right[i]);
    run.whole = true;
    return run;
  }
  run.statistics = flag(kEffectStatistics);
  if (run.statistics) m.statistics.notePeakBlock(left, right, n);
  double refresh = refresh_;
  if (analyser) {
    // Fed in runs up to each refresh of the plug-ins' tempo, each under one try of its lock.
    for (int i = 0; i < n;) {
      // Stops the run exactly at the refresh. With 149900 counted and 256 frames to feed, the
      // first run is 100 frames, the tempo is read and the count restarts, and the second run is
      // the other 156. A count already at the limit feeds one frame before reading, as
      // processStereo does. The name hides the BlockRun until the loop body ends.
      const int run = refresh < kRefreshSamples ? std::min(n - i, static_cast<int>(kRefreshSamples - refresh)) : 1;
      if (refresh < kRefreshSamples) refresh = refresh + run;
      analyser->feedMidBlock(left + i, right + i, run);
      i += run;
      if (refresh >= kRefreshSamples) {
        pluginTempo_ = analyser->getBpm();
        pluginBeat_ = analyser->getBeatPosition();
        refresh = 0.0;
      }
    }
  } else if (refresh < kRefreshSamples) {
    // Whole numbers counted one a frame up to the limit, as the pair-by-pair path counts them.
    refresh = std::min(refresh + n, kRefreshSamples);
  }
  refresh_ = refresh;
  if (flag(kEffectTimecode))
    if (FinalScratch* d = decoder_.get())
      for (int i = 0; i < n; ++i) d->processSample(left[i], right[i]);
  if (flag(kEffectFilter)) {
    m.lowPass.processStereoBlock(left, right, n);
    m.highPass.processStereoBlock(left, right, n);
  }
  // One effect finishes the whole block before the next begins, which is possible because the
  // samples only move forward through the chain. A null effect is skipped.
  auto each = [&](auto* effect) {
    if (effect)
      for (int i = 0; i < n; ++i) effect->processStereo(left[i], right[i]);
  };
  if (flag(kEffectBitCrusher)) each(crusher_.get());
  if (flag(kEffectEcho))
    if (AdvancedEcho* e = echo_.get()) e->processBlock(left, right, n);
  if (flag(kEffectEqualiser)) m.equaliser.processStereoBlock(left, right, n);
  if (flag(kEffectStereo)) each(&m.stereo);
  if (flag(kEffectFlanger)) each(&m.flanger);
  if (flag(kEffectTempo)) each(tempo_.get());
  if (flag(kEffectGapper)) each(&m.gapper);
  // The tempo is constant over this loop as far as the analyser goes, because a block with both
  // analyser and plug-ins has already taken the pair path.
  if (plugins)
    for (int i = 0; i < n; ++i) runPlugins(left[i], right[i], pluginTempo_, pluginBeat_);
  // Kept in run because the clip comes after the DC filter in another method: a switch changed in
  // between must not separate the two halves of the decision.
  run.clip = flag(kEffectClip);
  run.dc = run.clip && flag(kEffectDcFilter);
  return run;
}

// The block from the limiter on, after its DC filter ran.
void EffectGroup::runBlockFromDc(float* left, float* right, int n, const BlockRun& run, const KnownLargest* largest) {
  Members& m = *m_;
  LimitedBlock limited;
  if (flag(kEffectLimiter)) limited = m.limiter.processBlock(left, right, n, largest);
  // Samples the limiter left inside the 16-bit range are their own clips, and their largest
  // magnitudes are known.
  if (run.clip && !limited.bounded) clipBlock(left, right, n);
  // The limiter's magnitudes are handed on only when no clip was needed, since clipping would
  // change the samples they describe.
  if (run.statistics) m.statistics.updateBlock(left, right, n, limited.bounded ? limited.largestBits : nullptr);
}

// The effects that need a pair get the sample and a copy as left and right; just the left one is
// returned. No refresh counter is used here: beat and tempo are read from the analyser at each
// sample.
void EffectGroup::processMono(float* samplePtr) {
  Members& m = *m_;
  float s = *samplePtr, copy = s;
  const bool statistics = flag(kEffectStatistics);
  if (statistics) {
    // The statistics see whole numbers cut toward zero, so 12.7 counts as 12 and -3.9 as -3.
    const float whole = static_cast<float>(truncToInt(s));
    m.statistics.notePeak(whole, whole);
  }
  // Kept local, so the mono paths leave pluginTempo_ alone and a tempo fed in by a control thread
  // does not reach the plug-ins from here.
  double detectedTempo = 0.0;
  if (flag(kEffectAnalyser)) {
    if (fft* a = analyser_.get()) {
      a->feed(s);
      pluginBeat_ = a->getBeatPosition();
      detectedTempo = a->getBpm();
    }
  }
  if (flag(kEffectFilter)) {
    m.lowPass.processChannel(s, 0);
    m.highPass.processChannel(s, 0);
  }
  copy = s;
  if (flag(kEffectBitCrusher))
    if (BitCrusher* c = crusher_.get()) c->processStereo(s, copy);
  if (flag(kEffectEcho))
    if (AdvancedEcho* e = echo_.get()) e->processStereo(s, copy);
  // The equaliser, and the DC filter and clip further down, change s and leave copy as it is.
  if (flag(kEffectEqualiser)) m.equaliser.processChannel(s, 0);
  if (flag(kEffectFlanger)) m.flanger.processStereo(s, copy);
  if (flag(kEffectTempo))
    if (tempoControl* t = tempo_.get()) t->processStereo(s, copy);
  if (flag(kEffectGapper)) m.gapper.processStereo(s, copy);
  // Plug-ins: the linked slots run once from the first slot, as in stereo, so no slot runs
  // twice a sample; the tempo is the detector's (0 without the analyser).
  if (anySlot_.load(std::memory_order_acquire)) runPlugins(s, copy, detectedTempo, pluginBeat_);
  const bool clip = flag(kEffectClip);
  // The mono paths share the left channel's state with the stereo ones.
  if (clip && flag(kEffectDcFilter)) dcFilterStep(s, dcLeft_);
  if (flag(kEffectLimiter)) m.limiter.processStereo(s, copy);
  if (clip) s = clip16(s);
  if (statistics) {
    m.statistics.update(static_cast<float>(truncToInt(s)), static_cast<float>(truncToInt(copy)));
  }
  *samplePtr = s;
}

void EffectGroup::processMonoBlock(float* samples, int n) {
  fft* analyser = flag(kEffectAnalyser) ? analyser_.get() : nullptr;
  const bool plugins = anySlot_.load(std::memory_order_acquire);
  // The plug-ins read the tempo the analyser finds at each sample: sample by sample.
  if (analyser && plugins) {
    for (int i = 0; i < n; ++i) processMono(&samples[i]);
    return;
  }
  for (int done = 0; done < n;) {
    // The scratch buffers hold kMonoBlock samples, so longer blocks are cut: 1200 samples run as
    // 512, 512 and 176. The analyser and the plug-in switch were read before the loop and stay the
    // same for all pieces.
    const int count = std::min(n - done, Members::kMonoBlock);
    processMonoRun(samples + done, count, analyser, plugins);
    done += count;
  }
}

// processMono over a run: the effects' right channel is a copy of the sample taken after the
// filters, kept through the chain for the level statistics.
void EffectGroup::processMonoRun(float* s, int n, fft* analyser, bool plugins) {
  // n may not exceed kMonoBlock, the size of both scratch buffers.
  Members& m = *m_;
  float* copy = m.monoCopy.get();
  float* whole = m.monoWhole.get();
  const bool statistics = flag(kEffectStatistics);
  auto wholeOf = [](const float* from, float* to, int count) {
    for (int i = 0; i < count; ++i) to[i] = static_cast<float>(truncToInt(from[i]));
  };
  if (statistics) {
    // Rounded into a separate buffer because the effects still need the fractions in s.
    wholeOf(s, whole, n);
    m.statistics.notePeakBlock(whole, whole, n);
  }
  if (analyser) {
    analyser->feedBlock(s, n);
    // One reading after the run is enough, as no plug-in runs alongside the analyser here.
    pluginBeat_ = analyser->getBeatPosition();
  }
  if (flag(kEffectFilter)) {
    m.lowPass.processChannelBlock(s, n, 0);
    m.highPass.processChannelBlock(s, n, 0);
  }
  std::copy(s, s + n, copy);
  auto each = [&](auto* effect) {
    if (effect)
      for (int i = 0; i < n; ++i) effect->processStereo(s[i], copy[i]);
  };
  if (flag(kEffectBitCrusher)) each(crusher_.get());
  if (flag(kEffectEcho))
    if (AdvancedEcho* e = echo_.get()) e->processBlock(s, copy, n);
  if (flag(kEffectEqualiser)) m.equaliser.processChannelBlock(s, n, 0);
  if (flag(kEffectFlanger)) each(&m.flanger);
  if (flag(kEffectTempo)) each(tempo_.get());
  if (flag(kEffectGapper)) each(&m.gapper);
  // Without the analyser the plug-ins see no detected tempo.
  if (plugins)
    for (int i = 0; i < n; ++i) runPlugins(s[i], copy[i], 0.0, pluginBeat_);
  const bool clip = flag(kEffectClip);
  if (clip && flag(kEffectDcFilter)) {
    float state = dcLeft_;
    for (int i = 0; i < n; ++i) dcFilterStep(s[i], state);
    dcLeft_ = state;
  }
  if (flag(kEffectLimiter)) m.limiter.processBlock(s, copy, n);
  if (clip)
    for (int i = 0; i < n; ++i) s[i] = clip16(s[i]);
  if (statistics) {
    wholeOf(s, whole, n);
    // Rounded in place, since nothing reads the copy's fractions after this.
    wholeOf(copy, copy, n);
    m.statistics.updateBlock(whole, copy, n);
  }
}

// ---- control threads ----------------------------------------------------------------------

int EffectGroup::setEffectState(int effectId, int state) {
  // Any value other than 1 switches the effect off, 2 included.
  const bool on = state == 1;
  switch (effectId) {
    case kEffectStatistics:
    case kEffectLimiter:
    case kEffectEqualiser:
    case kEffectFlanger:
    case kEffectClip:
    case kEffectStereo:
    case kEffectGapper:
    case kEffectDcFilter:
    case kEffectFilter:
      setFlag(effectId, on);
      break;
    case kEffectAnalyser:
    case kEffectTimecode:
    case kEffectTempo:
    case kEffectEcho:
    case kEffectBitCrusher:
      // The effect is created before its switch goes on, so the audio thread finds it there.
      // Switching off keeps the object and its settings for the next time.
      if (on) {
        if (effectId == kEffectAnalyser) ensureAnalyser();
        if (effectId == kEffectTimecode) ensureDecoder();
        if (effectId == kEffectTempo) ensureTempo();
        if (effectId == kEffectEcho) ensureEcho();
        if (effectId == kEffectBitCrusher) ensureCrusher();
      }
      setFlag(effectId, on);
      break;
    default:
      // A slot that has not been created ignores the request, and the state returned below is then
      // 0.
      if (VstEffect* s = slotAt(effectId)) {
        slotOn_[effectId - kEffectPluginFirst].store(on, std::memory_order_release);
        s->setEnabled(on);
        updateAnySlot();
      }
      break;
  }
  // Returns the state that resulted, which can differ from the one requested, for instance for an
  // unknown id.
  return getEffectState(effectId);
}

int EffectGroup::getEffectState(int effectId) {
  if (effectId >= kEffectPluginFirst && effectId <= kEffectPluginLast)
    return slotOn_[effectId - kEffectPluginFirst].load(std::memory_order_acquire) ? 1 : 0;
  switch (effectId) {
    // These ids address parameters of other members and have no switch of their own.
    case kEffectBeatDetector:
    case kEffectReverb:
    case kEffectThreeBand:
      return 0;
    default:
      return flag(effectId) ? 1 : 0;
  }
}

// One combined switch lets the audio thread skip the plug-ins with a single read instead of going
// through the slots.
void EffectGroup::updateAnySlot() {
  bool any = false;
  for (auto& on : slotOn_) any = any || on.load(std::memory_order_acquire);
  anySlot_.store(any, std::memory_order_release);
}

// The lower part of the knob moves the low-pass, the upper part the high-pass, and from 0.45 to
// 0.55 both are mixed out. The position is cubed, which gives low frequencies more travel: k at
// 0.225 makes t 0.5 and the low-pass cutoff 0.125 * 17500 = 2187.5 Hz, and k at 0.775 gives the
// high-pass the same. The filter not in use is set to mix 0.
void EffectGroup::setOneKnob(double k) {
  knob_ = k;
  Members& m = *m_;
  if (k <= 0.45) {
    const double t = k / 0.45;
    m.lowPass.setMix(-1);
    m.lowPass.setCutoff(t * t * t * kKnobTopHz);
    m.highPass.setMix(0);
  } else if (k >= 0.55) {
    const double t = (k - 0.55) / 0.45;
    m.highPass.setMix(-1);
    m.highPass.setCutoff(t * t * t * kKnobTopHz);
    m.lowPass.setMix(0);
  } else {
    m.lowPass.setMix(0);
    m.highPass.setMix(0);
  }
}

// Equaliser bands 0, 1 and 3 carry the view's low, mid and high.
void EffectGroup::applyBand(int band) {
  static constexpr int kEqualiserBand[3] = {0, 1, 3};
  // A killed band gets -1, the lowest gain the view accepts, while bandGain_ keeps its value, so
  // ending the kill brings the old gain back.
  m_->equaliser.setParameter(kEqualiserBand[band], bandKill_[band] ? -1.0 : bandGain_[band].load());
}

// Settings for the analyser, decoder, echo and crusher create the effect if needed, so they can be
// made before it is switched on. That may allocate and take a lock, which keeps this call off the
// audio thread.
void EffectGroup::setParameter(int effectId, int n, int, double value) {
  Members& m = *m_;
  switch (effectId) {
    case kEffectStatistics: m.statistics.setParameter(n, value); break;
    case kEffectLimiter: m.limiter.setParameter(n, value); break;
    case kEffectEqualiser: m.equaliser.setParameter(n, value); break;
    case kEffectFlanger: m.flanger.setParameter(n, value); break;
    // The stereo effects and the analyser take the value before the parameter number.
    case kEffectStereo: m.stereo.setParameter(value, n); break;
    case kEffectGapper: m.gapper.setParameter(n, value); break;
    case kEffectAnalyser: ensureAnalyser()->setParameter(value, n); break;
    case kEffectBeatDetector:
      // The detector belongs to the analyser; until that exists the setting is dropped rather than
      // creating it.
      if (fft* a = analyser_.get()) a->getBeatDetector().setParameter(n, value);
      break;
    case kEffectTimecode: ensureDecoder()->setParameter(n, value); break;
    case kEffectEcho: ensureEcho()->setParameter(n, value); break;
    case kEffectBitCrusher: ensureCrusher()->setParameter(n, value); break;
    case kEffectFilter:
      // Number 100 is the one-knob control, while other numbers go to both filters alike.
      if (n == 100) {
        setOneKnob(value);
      } else {
        m.lowPass.setParameter(n, value);
        m.highPass.setParameter(n, value);
      }
      break;
    case kEffectThreeBand: {
      // Three parameters a band: gain, a value passed to the equaliser, and kill. n at 7 is band 2
      // with remainder 1. Negative numbers are tested separately because -1 / 3 is 0 and would
      // pass as the first band.
      const int band = n / 3;
      if (n < 0 || band > 2) break;
      switch (n % 3) {
        case 0:
          // Checked before the clamp, which would let a NaN through.
          bandGain_[band] = std::clamp(std::isfinite(value) ? value : 0.0, -1.0, 1.0);
          applyBand(band);
          break;
        // The equaliser's numbers here are its band plus 4, so bands 0, 1 and 3 give 4, 5 and 7.
        case 1: m.equaliser.setParameter(band == 0 ? 4 : band == 1 ? 5 : 7, value); break;
        default:
          bandKill_[band] = value > 0.5;
          applyBand(band);
          break;
      }
      break;
    }
    case kEffectTempoFeed:
      // The count restarts along with the new tempo, so a running analyser does not replace it on
      // the stereo paths for another full interval.
      pluginTempo_ = value;
      refresh_ = 0.0;
      break;
    default:
      if (VstEffect* s = slotAt(effectId))
        if (n < s->getParameterCount()) s->setParameter(n, static_cast<float>(value));
      break;
  }
}

// Reading can also create the analyser, decoder or echo, so it belongs on a control thread. The
// crusher and the beat detector are not created for a reading and give 0 while absent.
double EffectGroup::getParameter(int effectId, int n, int extra) {
  Members& m = *m_;
  switch (effectId) {
    case kEffectStatistics: return m.statistics.getParameter(n);
    case kEffectLimiter: return m.limiter.getParameter(n);
    case kEffectEqualiser: return m.equaliser.getParameter(n);
    case kEffectFlanger: return m.flanger.getParameter(n);
    case kEffectStereo: return m.stereo.getParameter(n);
    case kEffectGapper: return m.gapper.getParameter(n);
    case kEffectAnalyser: return ensureAnalyser()->getParameter(n);
    case kEffectBeatDetector:
      if (fft* a = analyser_.get()) return a->getBeatDetector().getParameter(n, 0);
      return 0.0;
    case kEffectTimecode: return ensureDecoder()->getParameter(n, extra);
    case kEffectEcho: return ensureEcho()->getParameter(n);
    case kEffectBitCrusher:
      if (BitCrusher* c = crusher_.get()) return c->getParameter(n);
      return 0.0;
    case kEffectFilter:
      if (n == 100) return knob_;
      // Answers from the filter the knob last favoured; the middle position counts as the
      // high-pass side.
      return knob_ <= 0.45 ? m.lowPass.getParameter(n) : m.highPass.getParameter(n);
    case kEffectThreeBand: {
      const int band = n / 3;
      if (n < 0 || band > 2) return 0.0;
      switch (n % 3) {
        case 0: return bandGain_[band];
        case 1: return m.equaliser.getParameter(band == 0 ? 4 : band == 1 ? 5 : 7);
        default: return bandKill_[band] ? 1.0 : 0.0;
      }
    }
    case kEffectTempoFeed: return pluginTempo_;
    default:
      if (VstEffect* s = slotAt(effectId))
        if (n < s->getParameterCount()) return s->getParameter(n);
      return 0.0;
  }
}

// The chain keeps ownership, so the pointer is good for as long as the chain lives.
fft* EffectGroup::getSpectrum() { return ensureAnalyser(); }

void EffectGroup::getFrequencyResponse(float* out, int which) {
  if (!out) return;
  Members& m = *m_;
  const double rate = sampleRate_;
  // Settled copies of the live filters, built from their published settings alone.
  ThreeBandEQ equaliser(rate);
  filter lowPass(rate), highPass(rate);
  // A negative which includes both the equaliser and the filters, and a specific id picks one.
  // Either takes part only while it is switched on in the live chain.
  const bool useEq = flag(kEffectEqualiser) && (which < 0 || which == kEffectEqualiser);
  const bool useFilters = flag(kEffectFilter) && (which < 0 || which == kEffectFilter);
  if (useEq) equaliser.copySettled(m.equaliser);
  if (useFilters) {
    highPass.copySettled(m.highPass);
    lowPass.copySettled(m.lowPass);
  }
  // Held until the spectrum is copied out, so that two callers cannot mix their samples in the
  // shared analyser.
  std::lock_guard<std::mutex> hold(m.responseLock);
  if (!m.response) m.response = std::make_unique<fft>(rate);
  // A single full-scale sample in the middle of silence has a flat spectrum, so whatever shape
  // comes out is that of the filters it went through. Working on copies leaves the live filters'
  // running state undisturbed.
  for (int i = 0; i < 2 * kResponsePoints; ++i) {
    float x = i == kResponsePoints ? 32767.0f : 0.0f;
    if (useEq) equaliser.processChannel(x, 2);
    if (useFilters) {
      highPass.processChannel(x, 2);
      lowPass.processChannel(x, 2);
    }
    m.response->feed(x);
  }
  m.response->copySpectrum(out);
}

// ---- plug-in slots ------------------------------------------------------------------------

void EffectGroup::loadPlugin(int slot, const std::string& path) {
  if (slot < kEffectPluginFirst || slot > kEffectPluginLast) return;
  std::lock_guard<std::mutex> hold(pluginLock_);
  const int index = slot - kEffectPluginFirst;
  // Remembered so that a new plug-in loaded into an active slot continues switched on.
  const bool wasOn = slotOn_[index].load(std::memory_order_acquire);
  // Creates the missing slots up to the requested one and links each to its predecessor. Asking
  // for the third slot first makes all three, because the audio thread enters at the first and
  // reaches the others through the links.
  for (int i = 0; i <= index; ++i) {
    if (!slots_[i].get()) {
      auto* s = new VstEffect(static_cast<float>(sampleRate_.load()));
      slots_[i].pointer.store(s, std::memory_order_release);
      if (i > 0) slots_[i - 1].get()->setNext(s);
    }
  }
  VstEffect* s = slots_[index].get();
  if (path.empty()) {
    // The slot stays off; the slot itself withdraws the plug-in and retires it safely.
    slotOn_[index].store(false, std::memory_order_release);
    s->setEnabled(false);
    s->unload();
    return;
  }
  // The slot is enabled again after the load, from the state noted above, not from the outcome of
  // the load.
  s->load(path);
  s->setEnabled(wasOn);
  slotOn_[index].store(wasOn, std::memory_order_release);
}

std::string EffectGroup::lastPluginError(int slot) {
  VstEffect* s = slotAt(slot);
  return s ? s->lastError() : std::string();
}

VstEffect* EffectGroup::getPluginSlot(int slot) { return slotAt(slot); }

int EffectGroup::getPresetCount(int slot) {
  VstEffect* s = slotAt(slot);
  return s ? s->getPresetCount() : 0;
}

int EffectGroup::getCurrentPreset(int slot) {
  VstEffect* s = slotAt(slot);
  return s ? s->getCurrentPreset() : 0;
}

void EffectGroup::setPreset(int slot, int preset) {
  if (VstEffect* s = slotAt(slot)) s->setPreset(preset);
}

int EffectGroup::getParameterCount(int slot) {
  VstEffect* s = slotAt(slot);
  return s ? s->getParameterCount() : 0;
}

// out needs room for kNameBytes. It is left untouched when the slot is missing or empty or the
// preset is out of range, so the caller has to prepare it beforehand.
void EffectGroup::getPresetName(int slot, int preset, char* out) {
  VstEffect* s = slotAt(slot);
  if (!s || !s->isLoaded() || preset < 0 || preset >= s->getPresetCount()) return;
  copyText(s->getPresetName(preset).c_str(), out, kNameBytes);
}

void EffectGroup::getParameterName(int slot, int parameter, char* out) {
  VstEffect* s = slotAt(slot);
  if (!s || parameter >= s->getParameterCount()) return;
  // The slot writes into a buffer of its own text size, and the copy then cuts the text to
  // kNameBytes, so a long name is shortened instead of running over the caller's buffer.
  char text[VstEffect::kTextBytes];
  s->getParameterName(parameter, text, sizeof text);
  copyText(text, out, kNameBytes);
}

void EffectGroup::getParameterLabel(int slot, int parameter, char* out) {
  VstEffect* s = slotAt(slot);
  if (!s || parameter >= s->getParameterCount()) return;
  char text[VstEffect::kTextBytes];
  s->getParameterLabel(parameter, text, sizeof text);
  copyText(text, out, kNameBytes);
}

void EffectGroup::getParameterDisplay(int slot, int parameter, char* out) {
  VstEffect* s = slotAt(slot);
  if (!s || parameter >= s->getParameterCount()) return;
  char text[VstEffect::kTextBytes];
  s->getParameterDisplay(parameter, text, sizeof text);
  copyText(text, out, kNameBytes);
}

void EffectGroup::getEffectName(int slot, char* out) {
  VstEffect* s = slotAt(slot);
  if (!s) return;
  char text[VstEffect::kTextBytes];
  s->getPluginName(text, sizeof text);
  copyText(text, out, kNameBytes);
}

std::string EffectGroup::getPresetNameString(int slot, int preset) {
  // Zeroed because getPresetName may return without writing, which then gives an empty string. The
  // 65 bytes must be at least kNameBytes; the string forms below rest on the same two points.
  char text[65] = {};
  getPresetName(slot, preset, text);
  return trimmed(text);
}
std::string EffectGroup::getParameterNameString(int slot, int parameter) {
  char text[65] = {};
  getParameterName(slot, parameter, text);
  return trimmed(text);
}
std::string EffectGroup::getParameterLabelString(int slot, int parameter) {
  char text[65] = {};
  getParameterLabel(slot, parameter, text);
  return trimmed(text);
}
std::string EffectGroup::getParameterDisplayString(int slot, int parameter) {
  char text[65] = {};
  getParameterDisplay(slot, parameter, text);
  return trimmed(text);
}
std::string EffectGroup::getEffectNameString(int slot) {
  char text[65] = {};
  getEffectName(slot, text);
  return trimmed(text);
}

}  // namespace deckcore
