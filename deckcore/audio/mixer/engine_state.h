#pragma once
// The engine-wide state the mix reads: five deck slots (0-3 the decks, 4 the library's
// preview player), four channel slots, the output chains of the four output pairs, the mix
// options, the recorder and broadcast feeds and the sampler.
//
// Threads: the exports change the tables on the main program's thread (and other control
// threads); the mixes read them on the output's real-time thread and never wait. Objects the
// mix reads (players, ramps, chains, filters, decoders, stores, feeds) are built before the
// mixer lock, published or withdrawn inside it (release stores the mix loads with acquire), and
// deleted after it: leaving the lock waits until every mix pass that began while an object was
// still published has ended, so nothing is freed under a reader. The mixer lock is taken by
// control threads only (it orders them among themselves); the mix runs beside it, so a control
// action never silences the master. Single values (flags, routing, options) are Relaxed and
// written without the lock.
#include <array>
#include <cstdint>

#include "audio/mixer/mix_entry.h"
#include "utils/relaxed.h"

namespace deckcore {

class Player;
class VolumeRamp;
class WaveformStore;
class EffectGroup;
class RIAACorrection;
class FinalScratch;
class MsPinky;
class Recorder;
class Sampler;

constexpr int kDeckSlots = 5;    // 0-3 decks, 4 the preview
constexpr int kPreviewSlot = 4;
constexpr int kOutputPairs = 4;  // 0 master, 1 cue, 2 and 3 extra outputs

// Owning pointers are published: swapped under the mixer lock and deleted after it.
struct DeckSlot {
  Published<Player*> player{nullptr};
  Relaxed<int> isStreaming{0};
  Relaxed<bool> isLoading{false};
  Relaxed<bool> isLoaded{false};
  Relaxed<int> channelSlot{-1};
  std::array<Published<VolumeRamp*>, kOutputPairs> gainRamps{};
  std::int16_t* pcmBuffer = nullptr;
  std::int64_t pcmBufferBytes = 0;
  Published<WaveformStore*> lineInStore{nullptr};
  Relaxed<std::int64_t> lineInPosition{0};
  // Decks 0-3 only.
  Published<RIAACorrection*> riaaFilter{nullptr};
  Relaxed<bool> riaaOn{false};
  Published<FinalScratch*> finalScratch{nullptr};
  Published<MsPinky*> msPinky{nullptr};
  Relaxed<int> finalScratchInput{0};
  Relaxed<int> msPinkyInput{0};
  Relaxed<int> timecodeHold{0};
  Relaxed<int> liveAppendSource{-1};
  Relaxed<int> liveOverdubSource{-1};
  Published<EffectGroup*> deckChain{nullptr};
};

struct MixOptions {
  Relaxed<bool> monoEffects{false};
  Relaxed<bool> cueAfterEffects{false};
  Relaxed<int> masterToHeadphonesMode{0};
  Relaxed<double> masterToHeadphonesLevel{0.0};
  Relaxed<bool> monoRecording{false};
};

// Deck slot n, 0-4 (the caller keeps n in range).
DeckSlot& deckSlot(int n);
MixOptions& mixOptions();

// A control thread that is in no mixer lock hold takes the lock and gives it back at once;
// false when another control thread holds it (the mix never takes it).
bool tryEnterMixerLock();

// One mix pass over a buffer, on the output's thread: what it reads of the tables stays alive
// until it ends. Entering never waits; it fails (the buffer stays silent) only when more mixes
// run at once than there are pass slots, which no output does.
class MixPass {
 public:
  MixPass();
  ~MixPass();
  bool entered() const { return slot_ >= 0; }
  MixPass(const MixPass&) = delete;
  MixPass& operator=(const MixPass&) = delete;

 private:
  int slot_ = -1;
};
// Control threads: waits until every mix pass in progress now has ended (returns at once when
// none is); what was withdrawn before may then be deleted.
void waitForMixPasses();
// Counts changes under the mixer lock (odd while one is in progress): the mix copies the routing
// and keeps the copy only when this was even and the same before and after it.
std::uint64_t mixerLockChanges();
// The same, read after every read before it (a read-modify-write that changes nothing).
std::uint64_t mixerLockChangesAfterReads();

Player* getPlayerByIndex(int i);
WaveformStore* getInputWaveform(int deck);
FinalScratch* getFinalScratchDecoder(int deck);
void setFinalScratchDecoder(FinalScratch* decoder, int deck);
MsPinky* getMsPinkyDecoder(int deck);
void setMsPinkyDecoder(MsPinky* decoder, int deck);
VolumeRamp* getGainRamp(int pair, int deck);
Sampler* getSampler();
// Publishes a sampler (or none) under the mixer lock; returns the old one for the caller to
// delete after the lock.
Sampler* exchangeSampler(Sampler* sampler);
EffectGroup* getOutputChain(int pair);
void setOutputChain(EffectGroup* chain, int pair);
bool hasDeckChain(int deck);
bool isCueAfterEffects();
int getMasterToHeadphonesMode();
double getMasterToHeadphonesLevel();

Recorder* getRecorderFeed();
Recorder* getBroadcastFeed();
// Passing none deletes the fed recorder (after the lock); passing one feeds it from the next
// frame on.
void setRecorderFeed(Recorder* recorder);
void setBroadcastFeed(Recorder* recorder);
// Driver input channels the recorder feed records; a negative left channel records the master.
void setRecordSource(int left, int right);
int recordSourceLeft();
int recordSourceRight();

// One frame through deck n's chain (mono processing with the mono-effects option).
void processDeckChain(int deck, float* left, float* right);

// Holds the mixer lock for a scope (control threads only: it waits, and leaving it waits for
// the mix passes that may still read what the scope withdrew).
struct MixerLockHold {
  MixerLockHold() { enterMixerLock(); }
  ~MixerLockHold() { leaveMixerLock(); }
  MixerLockHold(const MixerLockHold&) = delete;
  MixerLockHold& operator=(const MixerLockHold&) = delete;
};

}  // namespace deckcore
