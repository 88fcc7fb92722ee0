// The deck exports over the engine state. Objects the mix reads are built before the mixer
// lock, published or withdrawn inside it, and deleted after it, so the mix never waits for a
// construction or a delete.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "audio/loading/waveform_store.h"
#include "audio/mixer/engine_state.h"
#include "audio/output/asio_output.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "audio/player/wavo_player.h"
#include "deckcore/deck.h"
#include "deckcore/effects.h"
#include "deckcore/output.h"
#include "effects/effect_group.h"
#include "effects/riaa_correction.h"
#include "effects/timecode_decoders.h"
#include "utils/encoding.h"

namespace deckcore {
namespace {

// Every export here takes a slot number, rejects one out of range with a neutral result, and then
// works on that slot's shared DeckSlot. dsp_asio_initPlayer builds what the mix needs around a
// player (ramps, chain, filter, line-in store) and routes the slot. The two load exports then get
// a player of the right kind from playerOfKind and open the track in it. dsp_asio_closePlayer
// unroutes and closes the player, while dsp_asio_destroyPlayer removes the surroundings and leaves
// the player alone. Setters and getters forward to whichever object exists and do nothing, or give
// 0, where there is none.
bool isSlot(int n) { return n >= 0 && n < kDeckSlots; }
constexpr int kLoadingThreadOption = 34;  // the player parameter that starts or stops it
// Slots 0-3 can also own an effect chain, a RIAA filter, timecode decoders and live sources. A
// slot above them gets only ramps, a line-in store and a player.
bool isDeck(int n) { return n >= 0 && n < 4; }

// Falls back to 44100 while the driver reports no rate, so callers can divide by the result or
// multiply with it.
double outputRate() {
  const int rate = dsp_asio_getSampleRate();
  return rate >= 1 ? rate : 44100.0;
}

// Runs an export body; an exception leaves the engine as it stands and gives `failed`.
template <class T, class Fn>
T guarded(T failed, Fn&& fn) {
  // T comes from `failed`, so passing 0.0 makes the export body yield a double. Locks and owning
  // pointers inside the body are released as the exception unwinds.
  try {
    return fn();
  } catch (...) {
    return failed;
  }
}

// A maximum of 0, as in a store with no level yet, gives 0 instead of a division by zero; 3 of 12
// gives 0.25.
double ratio(double value, double max) { return max != 0 ? value / max : 0.0; }

// The store is checked before the id, so even id 4, which needs no store, reads 0 on a slot
// without line-in.
double lineInValue(const DeckSlot& d, int id, int index) {
  WaveformStore* s = d.lineInStore;
  if (!s) return 0.0;
  switch (id) {
    case 1: return static_cast<double>(d.lineInPosition.load());
    case 2: return s->getLength();
    case 4: return outputRate();
    case 10: return ratio(s->getOverviewValue(index), s->getOverviewMax());
    case 18: return ratio(s->getBlockLevel(index), s->getDetailMax());
    case 20: return s->getBlocksPerSecond();
    // -1.0 is what the caller gets if the store writes no position.
    case 38: {
      double position = -1.0;
      s->getBeatPosition(index, true, &position, nullptr, nullptr, nullptr, nullptr);
      return position;
    }
    case 40:
    case 41:
    // Ids 40-42 become bands 0-2, and the index is in thousandths: 1500 asks for 1.5.
    case 42: return ratio(s->getBlockSmoothed(id - 40, index / 1000.0), s->getDetailMax());
    default: return 0.0;
  }
}

}  // namespace
}  // namespace deckcore

using namespace deckcore;

// Can be called again on a prepared slot: only missing objects are built, while the RIAA state and
// the routing are set anew.
DECKCORE_API void dsp_asio_initPlayer(int n, int channel, int riaaMode, double riaaGain) {
  guarded(0, [&] {
    if (!isSlot(n)) return 0;
    DeckSlot& d = deckSlot(n);
    const double rate = engineRate() > 0 ? engineRate() : 44100;
    createOutputChains(rate, false);
    // dsp_effect_create takes the mixer lock itself, so it runs before the hold below.
    if (isDeck(n) && !d.deckChain) dsp_effect_create(n, static_cast<float>(rate));
    std::unique_ptr<RIAACorrection> riaa;
    std::unique_ptr<VolumeRamp> ramps[kOutputPairs];
    std::unique_ptr<WaveformStore> store;
    if (isDeck(n) && riaaMode == 1 && !d.riaaFilter) riaa = std::make_unique<RIAACorrection>(static_cast<int>(rate));
    for (int k = 0; k < kOutputPairs; ++k)
      if (!d.gainRamps[k]) ramps[k] = std::make_unique<VolumeRamp>(rate);
    // A channel slot outside 0-3 would read another slot's channels: treat it as unrouted.
    const int slot = channel >= 0 && channel < 4 ? channel : -1;
    // Room for 3599 seconds: 158,715,900 frames at 44100. An unrouted slot gets no store.
    if (slot >= 0 && !d.lineInStore)
      store = std::make_unique<WaveformStore>(rate, static_cast<double>(static_cast<int>(rate)) * 3599, nullptr);
    {
      MixerLockHold hold;
      if (riaa) d.riaaFilter = riaa.release();
      for (int k = 0; k < kOutputPairs; ++k)
        if (ramps[k]) d.gainRamps[k] = ramps[k].release();
      if (store) {
        d.lineInStore = store.release();
        // Reset in the same hold that publishes the store, so the mix never pairs a new store with
        // an old position.
        d.lineInPosition = 0;
      }
    }
    // In mode 1 the filter exists by now, either from an earlier call or published just above.
    // Modes other than 0 and 1 leave the switch as it was.
    if (isDeck(n) && riaaMode == 1) {
      d.riaaFilter->setGain(riaaGain);
      d.riaaOn = true;
    } else if (isDeck(n) && riaaMode == 0) {
      d.riaaOn = false;
    }
    // Routed last, once the ramps and the filter are in place.
    d.channelSlot = slot;
    return 0;
  });
}

namespace deckcore {
namespace {

// Puts a player of the kind the load needs into slot n: the slot's own when it is of that
// kind, else a new one swapped in under the mixer lock (the old one deleted after it).
Player* playerOfKind(DeckSlot& d, bool streaming) {
  // Declared outside the locked block, so the replaced player is deleted when the function
  // returns, after the lock is gone.
  std::unique_ptr<Player> old, fresh;
  if (!d.player.load() || (d.isStreaming != 0) != streaming) {
    if (streaming)
      fresh = std::make_unique<WavoPlayer>();
    else
      fresh = std::make_unique<Player>();
  }
  if (fresh) {
    MixerLockHold hold;
    // The fresh player has no track yet, so the slot stops counting as loaded before the swap.
    d.isLoaded = false;
    old.reset(d.player.exchange(fresh.release()));
    d.isStreaming = streaming ? 1 : 0;
  }
  return d.player;
}

}  // namespace
}  // namespace deckcore

// Returns what the open gives, which is negative on failure, or -1 for a bad slot.
DECKCORE_API double dsp_asio_setPlayer(int n, const char16_t* path, int pathLength, int quality,
                                       int decoderOption, double loadAsMono, int openFlag) {
  return guarded(-1.0, [&]() -> double {
    if (!isSlot(n)) return -1.0;
    DeckSlot& d = deckSlot(n);
    // While this is set, getPlayerByIndex does not hand out the player.
    d.isLoading = true;
    Player* p = playerOfKind(d, false);
    p->setParameter(32, loadAsMono, 0);
    const std::int64_t result =
        p->open(wideBufferToUtf8(path, std::max(0, pathLength)), quality, decoderOption, openFlag);
    // Set whatever the open returned; the caller learns of a failed open from the result alone.
    d.isLoaded = true;
    d.isLoading = false;
    return static_cast<double>(result);
  });
}

DECKCORE_API int dsp_asio_setPlayer2(int n, int ringFrames, int quality, const char16_t* path,
                                     int pathLength, int decoderOption, int openFlag) {
  return guarded(-1, [&] {
    if (!isSlot(n)) return -1;
    DeckSlot& d = deckSlot(n);
    d.isLoading = true;
    // The cast holds because playerOfKind(d, true) always leaves a WavoPlayer in the slot.
    auto* p = static_cast<WavoPlayer*>(playerOfKind(d, true));
    // Rings up to 62500 frames use the slot's memory as it is; larger ones are asked for,
    // halving the request while it cannot be had.
    std::int64_t frames = std::int64_t{ringFrames} * 4 < 250000 ? 62500 : ringFrames;
    // A frame takes 4 bytes (two 16-bit samples). 62500 frames are exactly 250000 bytes, so the
    // loop is skipped; 200000 frames ask for 800000 bytes, then 400000, and at 50000 frames the
    // loop ends.
    while (frames * 4 > 250000) {
      if (dsp_asio_setPlayerBuffer(n, frames * 4) == 0) break;
      frames /= 2;
    }
    // The ring is as large as the memory the slot holds, not the request: with 400000 bytes kept,
    // a request for 50000 frames opens with 100000.
    const int result = p->open(d.pcmBuffer, d.pcmBufferBytes / 4, quality,
                               wideBufferToUtf8(path, std::max(0, pathLength)), decoderOption, openFlag);
    d.isLoaded = true;
    d.isLoading = false;
    return result;
  });
}

DECKCORE_API int dsp_asio_setPlayerBuffer(int n, std::int64_t bytes) {
  return guarded(-1, [&] {
    if (!isSlot(n) || bytes < 0) return -1;
    DeckSlot& d = deckSlot(n);
    Player* p = d.player;
    // Memory is kept while it is large enough and at most 10111222 bytes too large. With 20400000
    // bytes held, a request for 400000 leaves 20000000 spare and so gets a new block.
    if (bytes == 0 || bytes > d.pcmBufferBytes || d.pcmBufferBytes - bytes > 10111222) {
      // Player::setBuffer takes the player's own locks, so the old memory is out of use after it.
      if (p) p->setBuffer(nullptr, 0);
      delete[] d.pcmBuffer;
      // Pointer and size are cleared before the allocation, so a failed one leaves the slot
      // consistently empty. The old block goes first and its contents are not carried over.
      d.pcmBuffer = nullptr;
      d.pcmBufferBytes = 0;
      if (bytes == 0) return 0;
      // An odd byte count is rounded up to a whole sample: 5 bytes take 3.
      auto* memory = new (std::nothrow) std::int16_t[static_cast<std::size_t>((bytes + 1) / 2)];
      if (!memory) return -1;
      d.pcmBuffer = memory;
      d.pcmBufferBytes = bytes;
    }
    // The player is told the held size, which may exceed the request.
    if (p) p->setBuffer(d.pcmBuffer, d.pcmBufferBytes);
    return 0;
  });
}

DECKCORE_API void dsp_asio_closePlayer(int n, int deleteFlag) {
  guarded(0, [&] {
    if (!isSlot(n)) return 0;
    DeckSlot& d = deckSlot(n);
    {
      MixerLockHold hold;
      d.isLoaded = false;
      d.channelSlot = -1;
    }
    // Closed outside the lock, after the slot was unrouted, so the mix does not wait for it.
    if (Player* p = d.player) p->close();
    if (deleteFlag == 1) {
      // With deleteFlag 1 the player is withdrawn too and deleted at the end of this block.
      // Otherwise it stays for the next load to reuse.
      std::unique_ptr<Player> old;
      {
        MixerLockHold hold;
        old.reset(d.player.exchange(nullptr));
      }
    }
    return 0;
  });
}

// Takes down what dsp_asio_initPlayer built and the decoders, but neither the player nor its
// memory. A later dsp_asio_initPlayer builds the missing parts again.
DECKCORE_API void dsp_asio_destroyPlayer(int n) {
  guarded(0, [&] {
    if (!isDeck(n)) return 0;
    DeckSlot& d = deckSlot(n);
    std::unique_ptr<VolumeRamp> ramps[kOutputPairs];
    std::unique_ptr<RIAACorrection> riaa;
    std::unique_ptr<EffectGroup> chain;
    std::unique_ptr<FinalScratch> fs;
    std::unique_ptr<MsPinky> pinky;
    std::unique_ptr<WaveformStore> store;
    {
      MixerLockHold hold;
      d.channelSlot = -1;
      for (int k = 0; k < kOutputPairs; ++k) ramps[k].reset(d.gainRamps[k].exchange(nullptr));
      riaa.reset(d.riaaFilter.exchange(nullptr));
      d.riaaOn = false;
      chain.reset(d.deckChain.exchange(nullptr));
      fs.reset(d.finalScratch.exchange(nullptr));
      pinky.reset(d.msPinky.exchange(nullptr));
      store.reset(d.lineInStore.exchange(nullptr));
    }
    return 0;
  });
}

DECKCORE_API void dsp_asio_setVolumes(int n, int pair, double gain, float balance) {
  if (!isSlot(n) || pair < 0 || pair >= kOutputPairs) return;
  if (VolumeRamp* ramp = deckSlot(n).gainRamps[pair]) {
    ramp->setTarget(gain);
    ramp->setBalance(balance);
  }
}

// `kind` picks the receiver: 0 the player, 1 its beat parameters, 2 and 3 the timecode decoders.
DECKCORE_API void dsp_asio_setPlayerParameter(int n, int id, double value, int kind, int extra) {
  guarded(0, [&] {
    if (!isSlot(n)) return 0;
    DeckSlot& d = deckSlot(n);
    Player* p = d.player;
    switch (kind) {
      case 0:
        if (id == kLoadingThreadOption && value <= 0.5) {
          // Without the loading thread the audio thread would decode files itself: the decks
          // play on a real-time output, so the thread stays on (offline rendering keeps the
          // option through the player itself).
          static std::once_flag noted;
          std::call_once(noted, [] {
            std::fprintf(stderr, "Decks: the track loading thread stays on for real-time output\n");
          });
          value = 1.0;
        }
        if (p) p->setParameter(id, value, extra);
        break;
      case 1:
        if (p) p->setBeatParameter(id, value);
        break;
      case 2:
        if (isDeck(n) && d.finalScratch) d.finalScratch->setParameter(id, value);
        break;
      case 3:
        if (isDeck(n) && d.msPinky) d.msPinky->setParameter(id, value);
        break;
      default: break;
    }
    return 0;
  });
}

DECKCORE_API double dsp_asio_getPlayerParameter(int n, int id, int kind, int index) {
  return guarded(0.0, [&] {
    if (!isSlot(n)) return 0.0;
    DeckSlot& d = deckSlot(n);
    Player* p = d.player;
    // Kinds 0-3 need a player, even those that read a decoder; kind 4 reads the line-in store and
    // works without one.
    if (!p && kind >= 0 && kind <= 3) return 0.0;
    switch (kind) {
      case 0: return p->getParameter(id, index);
      case 1: return p->getBeatParameter(id, index);
      case 2: return isDeck(n) && d.finalScratch ? d.finalScratch->getParameter(id, index) : 0.0;
      case 3: return isDeck(n) && d.msPinky ? d.msPinky->getParameter(id, index) : 0.0;
      case 4: return lineInValue(d, id, index);
      default: return 0.0;
    }
  });
}

DECKCORE_API double dsp_asio_getLineInWaveForm(int n, int index, int mode) {
  return guarded(0.0, [&] {
    if (!isSlot(n)) return 0.0;
    const DeckSlot& d = deckSlot(n);
    WaveformStore* s = d.lineInStore;
    if (!s) return 0.0;
    if (mode != 1) return ratio(s->getOverviewValue(index), s->getOverviewMax());
    // The block rate is held to at least 1 to keep the division defined. At 44100 and 150 blocks
    // per second a block is 294 frames.
    const double framesPerBlock = outputRate() / std::max(1, s->getBlocksPerSecond());
    const auto writing = static_cast<std::int64_t>(d.lineInPosition.load() / framesPerBlock);
    // Counts back from the block being written: with block 500 in progress, index 0 reads 399 and
    // index -101 reads 500 itself.
    const std::int64_t block = writing - (static_cast<std::int64_t>(index) + 101);
    if (block < 0 || block > INT32_MAX) return 0.0;
    return ratio(s->getBlockLevel(static_cast<int>(block)), s->getDetailMax());
  });
}

DECKCORE_API void dsp_asio_setFinalScratchInput(int enable, int n, int decoderType, int hold) {
  guarded(0, [&] {
    if (!isDeck(n)) return 0;
    DeckSlot& d = deckSlot(n);
    // Stored before the early return, so a call with both enable and decoderType negative changes
    // the hold alone.
    d.timecodeHold = hold;
    if (enable < 0 && decoderType < 0) return 0;
    const double rate = outputRate();
    if (decoderType == 0) {
      if (FinalScratch* fs = d.finalScratch)
        fs->setSampleRate(rate);
      else if (enable > 0)
        setFinalScratchDecoder(createFinalScratch(rate), n);
      // Turning one decoder on turns the other's input off; turning it off leaves the other as it
      // is. The decoder object is kept either way.
      d.finalScratchInput = enable;
      if (enable > 0) d.msPinkyInput = 0;
    } else {
      if (MsPinky* pinky = d.msPinky)
        pinky->setSampleRate(rate);
      else if (enable > 0)
        setMsPinkyDecoder(new MsPinky(std::max(1, asioDriver().preferredBufferSize.load()), rate), n);
      d.msPinkyInput = enable;
      if (enable > 0) d.finalScratchInput = 0;
    }
    return 0;
  });
}

// Reads the decoder directly, so unlike kind 2 of dsp_asio_getPlayerParameter it needs no player.
DECKCORE_API double dsp_asio_getFinalScratchParameter(int n, int id) {
  return guarded(0.0, [&] {
    FinalScratch* fs = getFinalScratchDecoder(n);
    return fs ? fs->getParameter(id, 0) : 0.0;
  });
}

DECKCORE_API int dsp_fs_initCodes(int kind, int count) {
  return guarded(0, [&] { return initCodeTable(kind, count) ? 1 : 0; });
}

DECKCORE_API int dsp_fs_addCode(int kind, int index, int first, int second, int third) {
  // addCode takes its arguments in another order: index, second, third, first, kind.
  return guarded(0, [&] { return addCode(index, second, third, first, kind); });
}

// At most one of the two sources is set after a call, and a source outside 0-3 clears both.
DECKCORE_API void dsp_asio_setLiveRecording(int n, int sourceDeck, int mode) {
  if (!isDeck(n)) return;
  DeckSlot& d = deckSlot(n);
  const int source = isDeck(sourceDeck) ? sourceDeck : -1;
  if (mode == 1) {
    d.liveOverdubSource = source;
    d.liveAppendSource = -1;
  } else {
    d.liveAppendSource = source;
    d.liveOverdubSource = -1;
  }
}

// `mode` may be null, and is left untouched when no source is set.
DECKCORE_API int dsp_asio_getLiveRecording(int n, int* mode) {
  if (!isDeck(n)) return -1;
  const DeckSlot& d = deckSlot(n);
  if (d.liveOverdubSource >= 0) {
    if (mode) *mode = 1;
    return d.liveOverdubSource;
  }
  if (d.liveAppendSource >= 0) {
    if (mode) *mode = 0;
    return d.liveAppendSource;
  }
  return -1;
}
