/*
 * Keeps one static table of pointers and options that control threads change while the mixes read
 * it without blocking. A control thread builds an object, swaps it in under the mixer lock and, on
 * leaving, waits for the mix passes then running, after which the object it took out can be
 * deleted. Each pass keeps one of four slot counters odd while it reads, and the lock has a change
 * count of its own for readers that copy the routing. The lock is a plain mutex, so functions that
 * take it must not be called by a thread already holding it.
 */
#include "audio/mixer/engine_state.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/loading/waveform_store.h"
#include "audio/output/asio_output.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "audio/recorder/recorder.h"
#include "audio/sampler/sampler.h"
#include "effects/effect_group.h"
#include "effects/riaa_correction.h"
#include "effects/timecode_decoders.h"

namespace deckcore {
namespace {

struct EngineState {
  std::mutex mixerLock;
  DeckSlot decks[kDeckSlots];
  ChannelSlot channels[4];
  Published<EffectGroup*> outputChains[kOutputPairs] = {};
  MixOptions options;
  Published<Recorder*> recorderFeed{nullptr};
  Published<Recorder*> broadcastFeed{nullptr};
  Relaxed<bool> recorderValid{false};
  Relaxed<bool> broadcastValid{false};
  Relaxed<int> recordLeft{-1};
  Relaxed<int> recordRight{-1};
  Relaxed<int> engineRate{44100};
  Published<Sampler*> sampler{nullptr};
  bool resetDone = false;
};

// The state is built on the first call, so other static initialisers can use it whatever their
// order.
EngineState& engine() {
  static EngineState state;
  return state;
}

// Mix passes: a slot's count is odd while a pass holds it. Static storage, zero at load.
constexpr int kMixPassSlots = 4;
std::atomic<std::uint64_t> mixPassSlots[kMixPassSlots];
std::atomic<std::uint64_t> lockChanges{0};

// Leaves out the preview slot 4, which has no decoders or chain; checks against kDeckSlots let it
// in.
bool isDeck(int deck) { return deck >= 0 && deck < 4; }

// Swaps a feed under the lock; the old recorder is deleted after it.
void setFeed(Published<Recorder*>& feed, Relaxed<bool>& valid, Recorder* recorder) {
  Recorder* old = nullptr;
  {
    MixerLockHold hold;
    if (recorder) {
      old = feed.exchange(recorder);
      // Feeding the recorder that is already fed must not delete it, since it is still published.
      if (old == recorder) old = nullptr;
      valid = true;
    } else {
      old = feed.exchange(nullptr);
      valid = false;
    }
  }
  // The scope above has ended, so leaving the lock has already waited for every pass that could
  // have read the old recorder.
  delete old;
}

}  // namespace

DeckSlot& deckSlot(int n) { return engine().decks[n]; }
MixOptions& mixOptions() { return engine().options; }

void resetEngineState() {
  setLastCallbackTime(0.0);
  EngineState& e = engine();
  // The pointers below are cleared without deleting what they point to, so a second run would lose
  // live objects. Later calls therefore reset only the callback time.
  if (e.resetDone) return;
  e.resetDone = true;
  for (DeckSlot& d : e.decks) {
    d.player = nullptr;
    d.isStreaming = 0;
    d.isLoading = false;
    d.isLoaded = false;
    d.channelSlot = -1;
    for (auto& ramp : d.gainRamps) ramp = nullptr;
    d.pcmBuffer = nullptr;
    d.pcmBufferBytes = 0;
    d.lineInStore = nullptr;
    d.lineInPosition = 0;
    d.riaaFilter = nullptr;
    d.riaaOn = false;
    d.finalScratch = nullptr;
    d.msPinky = nullptr;
    d.finalScratchInput = 0;
    d.msPinkyInput = 0;
    d.timecodeHold = 0;
    d.liveAppendSource = -1;
    d.liveOverdubSource = -1;
    d.deckChain = nullptr;
  }
  // Channel k gets the pair 2k and 2k + 1 twice, so channel 1 starts as {2, 3, 2, 3}.
  for (int k = 0; k < 4; ++k) e.channels[k] = {2 * k, 2 * k + 1, 2 * k, 2 * k + 1};
  for (auto& chain : e.outputChains) chain = nullptr;
}

// The mask wraps the index into 0-3, so 5 gives channel 1 and -1 gives channel 3.
ChannelSlot& channelSlot(int k) { return engine().channels[k & 3]; }

void enterMixerLock() {
  engine().mixerLock.lock();
  lockChanges.fetch_add(1, std::memory_order_acq_rel);
}

// The count turns even before the wait, so passes starting meanwhile can already keep their
// routing copy; the mutex is released last. A thread that is inside a MixPass must not call this,
// because it would wait for itself.
void leaveMixerLock() {
  lockChanges.fetch_add(1, std::memory_order_release);
  waitForMixPasses();
  engine().mixerLock.unlock();
}

bool tryEnterMixerLock() {
  // A failed attempt leaves the count alone, which keeps it even whenever the lock is free. A
  // successful one must be paired with leaveMixerLock.
  if (!engine().mixerLock.try_lock()) return false;
  lockChanges.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

std::uint64_t mixerLockChanges() { return lockChanges.load(std::memory_order_acquire); }
std::uint64_t mixerLockChangesAfterReads() { return lockChanges.fetch_add(0, std::memory_order_acq_rel); }

MixPass::MixPass() {
  // Read-modify-writes on both sides: a pass that enters after a control thread looked at its
  // slot sees everything that thread published before looking.
  for (int k = 0; k < kMixPassSlots; ++k) {
    std::uint64_t count = mixPassSlots[k].load(std::memory_order_relaxed);
    // A slot that is odd, or lost to another pass in the exchange, is skipped and not retried, so
    // entering takes at most four steps. If all are busy, slot_ stays -1 and the destructor
    // touches nothing.
    if ((count & 1) == 0 &&
        mixPassSlots[k].compare_exchange_strong(count, count + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      slot_ = k;
      return;
    }
  }
}

MixPass::~MixPass() {
  if (slot_ >= 0) mixPassSlots[slot_].fetch_add(1, std::memory_order_release);
}

void waitForMixPasses() {
  for (auto& slot : mixPassSlots) {
    const std::uint64_t seen = slot.fetch_add(0, std::memory_order_acq_rel);
    if ((seen & 1) == 0) continue;
    // A pass lasts one buffer's mixing, well under a buffer's time.
    while (slot.load(std::memory_order_acquire) == seen) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void unrouteDecks() {
  for (int n = 0; n < 4; ++n) deckSlot(n).channelSlot = -1;
}

bool isMonoRecording() { return mixOptions().monoRecording; }
void setMonoRecordingOption(bool on) { mixOptions().monoRecording = on; }
int engineRate() { return engine().engineRate; }
void setEngineRate(int rate) { engine().engineRate = rate; }

// Covers only master and cue; pairs 2 and 3 are left as they are. An existing chain is kept and
// switched in place, so the rate applies only to new ones, which are fully set up before they are
// published.
void createOutputChains(double rate, bool forBlockDevices) {
  EngineState& e = engine();
  EffectGroup* created[2] = {};
  for (int pair = 0; pair < 2; ++pair) {
    EffectGroup* chain = e.outputChains[pair];
    if (!chain) chain = created[pair] = new EffectGroup(rate);
    if (forBlockDevices) {
      chain->setEffectState(1, 0);
      chain->setEffectState(4, 1);
      chain->setEffectState(6, 0);
      chain->setEffectState(0, pair == 0 ? 1 : 0);
    } else if (pair == 1) {
      chain->setEffectState(0, 0);
    }
    chain->setEffectState(10, 1);
  }
  // With nothing new to publish, the lock and its wait for the mix are skipped.
  if (!created[0] && !created[1]) return;
  MixerLockHold hold;
  for (int pair = 0; pair < 2; ++pair)
    if (created[pair]) e.outputChains[pair] = created[pair];
}

void deleteOutputChains() {
  // Withdrawn under the lock, deleted after it: the mix never waits for a chain's delete.
  std::unique_ptr<EffectGroup> old[kOutputPairs];
  MixerLockHold hold;
  for (int pair = 0; pair < kOutputPairs; ++pair) old[pair].reset(engine().outputChains[pair].exchange(nullptr));
  // `hold` is left before `old` deletes the chains (reverse order of construction).
}

// Indexes 0-4 are deck slots and give a player only when it is loaded and not being reloaded.
// Negative ones count sampler slots from -1, so -3 asks for slot 2.
Player* getPlayerByIndex(int i) {
  if (i >= 0 && i < kDeckSlots) {
    const DeckSlot& d = deckSlot(i);
    return d.isLoaded && !d.isLoading ? d.player.load() : nullptr;
  }
  Sampler* s = getSampler();
  if (i < 0 && s && -i <= s->getSlotCount()) return s->getPlayer(-i - 1);
  return nullptr;
}

WaveformStore* getInputWaveform(int deck) {
  return deck >= 0 && deck < kDeckSlots ? deckSlot(deck).lineInStore.load() : nullptr;
}
FinalScratch* getFinalScratchDecoder(int deck) { return isDeck(deck) ? deckSlot(deck).finalScratch.load() : nullptr; }
MsPinky* getMsPinkyDecoder(int deck) { return isDeck(deck) ? deckSlot(deck).msPinky.load() : nullptr; }

// Replaces the pointer and deletes nothing. A caller that owns the old decoder must fetch it first
// and may delete it once this returns.
void setFinalScratchDecoder(FinalScratch* decoder, int deck) {
  if (!isDeck(deck)) return;
  MixerLockHold hold;
  deckSlot(deck).finalScratch = decoder;
}

void setMsPinkyDecoder(MsPinky* decoder, int deck) {
  if (!isDeck(deck)) return;
  MixerLockHold hold;
  deckSlot(deck).msPinky = decoder;
}

VolumeRamp* getGainRamp(int pair, int deck) {
  if (pair < 0 || pair >= kOutputPairs || deck < 0 || deck >= kDeckSlots) return nullptr;
  return deckSlot(deck).gainRamps[pair];
}

Sampler* getSampler() { return engine().sampler; }

// The old pointer is taken before the hold is left, and leaving waits for the passes, so no mix
// still reads it when the caller receives it.
Sampler* exchangeSampler(Sampler* sampler) {
  MixerLockHold hold;
  return engine().sampler.exchange(sampler);
}

EffectGroup* getOutputChain(int pair) {
  return pair >= 0 && pair < kOutputPairs ? engine().outputChains[pair].load() : nullptr;
}

void setOutputChain(EffectGroup* chain, int pair) {
  if (pair < 0 || pair >= kOutputPairs) return;
  MixerLockHold hold;
  engine().outputChains[pair] = chain;
}

// The range check comes first and keeps a bad number from indexing the table.
bool hasDeckChain(int deck) { return isDeck(deck) && deckSlot(deck).deckChain; }
bool isCueAfterEffects() { return mixOptions().cueAfterEffects; }
int getMasterToHeadphonesMode() { return mixOptions().masterToHeadphonesMode; }
double getMasterToHeadphonesLevel() { return mixOptions().masterToHeadphonesLevel; }

Recorder* getRecorderFeed() { return engine().recorderValid ? engine().recorderFeed.load() : nullptr; }
Recorder* getBroadcastFeed() { return engine().broadcastValid ? engine().broadcastFeed.load() : nullptr; }
void setRecorderFeed(Recorder* recorder) { setFeed(engine().recorderFeed, engine().recorderValid, recorder); }
void setBroadcastFeed(Recorder* recorder) { setFeed(engine().broadcastFeed, engine().broadcastValid, recorder); }

void setRecordSource(int left, int right) {
  engine().recordLeft = left;
  engine().recordRight = right;
}
int recordSourceLeft() { return engine().recordLeft; }
int recordSourceRight() { return engine().recordRight; }

void processDeckChain(int deck, float* left, float* right) {
  // The pointer is loaded once, so the test and the use see the same chain even if it is swapped
  // in between. The caller's MixPass is what keeps it alive.
  EffectGroup* chain = deckSlot(deck).deckChain;
  if (!chain) return;
  if (mixOptions().monoEffects) {
    // Only the left sample enters the chain in mono; its result then overwrites the right one.
    chain->processMono(left);
    *right = *left;
  } else {
    chain->processStereo(left, right);
  }
}

}  // namespace deckcore
