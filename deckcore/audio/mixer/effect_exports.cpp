// The effect-chain exports: they pick a chain by number and forward to it, add the fixed
// equaliser and echo layouts and the deck chain's default effects, and set the mix options.
// Chains are created before the mixer lock, published inside it and deleted after it.
#include "audio/mixer/effect_exports.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "audio/mixer/engine_state.h"
#include "deckcore/effects.h"
#include "effects/effect_group.h"
#include "utils/encoding.h"
#include "utils/graphics/guarded.h"
#include "utils/spectrum/fft.h"

namespace deckcore {
namespace {

// Each call turns a chain number into an EffectGroup pointer, read from a deck slot or from the
// output chains, and forwards to it. A number without a chain gives null, which the callers answer
// with 0, -1, an empty name or no action. dsp_effect_create publishes a deck's chain and
// dsp_effect_destroy withdraws it, so deck calls have an effect only between the two. Texts go
// back through caller-owned buffers, and the plug-in editor calls go one step further, to the
// plug-in in a slot of the chain. The mix options are plain settings apart from the chains.
EffectGroup* deckChain(int deck) { return deck >= 0 && deck < 4 ? deckSlot(deck).deckChain.load() : nullptr; }

// Negative: the master chain; 0-3: the deck's; 4 or more: none.
EffectGroup* chainOf(int chain) { return chain < 0 ? getOutputChain(0) : deckChain(chain); }

// As chainOf, but a negative number takes the first output chain that exists among pairs 0-2.
EffectGroup* presetChainOf(int chain) {
  if (chain >= 0) return deckChain(chain);
  // Pair 0 comes first, so the result differs from chainOf only while the master chain is missing.
  for (int pair = 0; pair < 3; ++pair)
    if (EffectGroup* c = getOutputChain(pair)) return c;
  return nullptr;
}

// A name of the chain's into the caller's buffer: at most capacity - 1 bytes, cut at a
// character boundary, always terminated.
template <class Fill>
void copyName(char* buffer, int capacity, Fill fill) {
  if (!buffer || capacity <= 0) return;
  // Zeroed, so a callback that writes nothing, as when there is no chain, leaves the caller an
  // empty name. The chain's name calls are given no capacity, hence the separate 256-byte buffer.
  char name[256] = {};
  fill(name);
  name[sizeof name - 1] = '\0';
  // A UTF-8 continuation byte has 10 as its top bits, so the cut moves back until it no longer
  // falls on one. For the bytes 61 C3 A9 and capacity 3, n starts at 2, A9 is a continuation byte,
  // n drops to 1 and the copy is the single letter.
  std::size_t n = std::min(std::strlen(name), static_cast<std::size_t>(capacity - 1));
  while (n > 0 && n < std::strlen(name) && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, name, n);
  buffer[n] = '\0';
}

}  // namespace

// `out` must hold 512 floats; a deck without a chain gives a flat response of zeros.
void equalizerResponse(int deck, float* out, int option) {
  if (EffectGroup* chain = deckChain(deck))
    chain->getFrequencyResponse(out, option);
  else
    std::fill(out, out + 512, 0.0f);
}

}  // namespace deckcore

using namespace deckcore;

// The sample rate counts only when the chain is built; a call on an existing chain ignores it.
DECKCORE_API int dsp_effect_create(int deck, float sampleRate) {
  return guarded(-1, [&] {
    if (deck < 0 || deck > 3) return -1;
    DeckSlot& d = deckSlot(deck);
    if (!d.deckChain) {
      auto chain = std::make_unique<EffectGroup>(sampleRate);
      // Taken after the construction and held only to the end of this block, so the default states
      // below are set outside it.
      MixerLockHold hold;
      d.deckChain = chain.release();
    }
    // Also on an existing chain: a deck starts from the same effects every time.
    static constexpr std::pair<int, int> kDefaults[] = {{9, 0}, {7, 0}, {1, 0}, {6, 1},
                                                        {4, 1}, {10, 1}, {8, 1}, {0, 1}};
    // Each pair is an effect and its state: 9, 7 and 1 get state 0, while 6, 4, 10, 8 and 0 get
    // state 1. Calling this on an existing chain overwrites the states set since.
    for (const auto& [effect, state] : kDefaults) d.deckChain->setEffectState(effect, state);
    return 0;
  });
}

// Gives -1 when there is nothing to destroy. dsp_asio_initPlayer creates the chain again when it
// finds none.
DECKCORE_API int dsp_effect_destroy(int deck) {
  return guarded(-1, [&] {
    if (deck < 0 || deck > 3 || !deckSlot(deck).deckChain) return -1;
    // Outlives the locked block, so the chain is deleted only after the mix can go on.
    std::unique_ptr<EffectGroup> old;
    {
      MixerLockHold hold;
      old.reset(deckSlot(deck).deckChain.exchange(nullptr));
    }
    return 0;
  });
}

DECKCORE_API int dsp_setmonoeffects(int flag) {
  // Only 1 switches the option on; any other value, 2 included, switches it off.
  mixOptions().monoEffects = flag == 1;
  return 1;
}

DECKCORE_API int dsp_setheadphones(int flag) {
  mixOptions().cueAfterEffects = flag == 1;
  return 1;
}

DECKCORE_API int dsp_setMasterToHeadphones(int mode) {
  // Stored as given, without a range check; the level below is treated the same way.
  mixOptions().masterToHeadphonesMode = mode;
  return 1;
}

DECKCORE_API int dsp_setMasterToHeadphonesVolume(double level) {
  mixOptions().masterToHeadphonesLevel = level;
  return 1;
}

DECKCORE_API int dsp_setEffectState(int chain, int effect, int state) {
  return guarded(0, [&] {
    EffectGroup* c = chainOf(chain);
    return c ? c->setEffectState(effect, state) : 0;
  });
}

DECKCORE_API int dsp_getEffectState(int chain, int effect) {
  return guarded(0, [&] {
    EffectGroup* c = chainOf(chain);
    return c ? c->getEffectState(effect) : 0;
  });
}

DECKCORE_API void dsp_setParameter(int chain, int effect, int parameter, double value, int extra) {
  guardedVoid([&] {
    // The chain takes the extra argument before the value, the reverse of this export's order.
    if (EffectGroup* c = chainOf(chain)) c->setParameter(effect, parameter, extra, value);
  });
}

DECKCORE_API double dsp_getParameter(int chain, int effect, int parameter, int extra) {
  return guarded(0.0, [&] {
    EffectGroup* c = chainOf(chain);
    return c ? c->getParameter(effect, parameter, extra) : 0.0;
  });
}

// Works on deck chains only: a negative number is an error here and does not mean the master
// chain.
DECKCORE_API int dsp_SetEqualizerParams(int deck, float f1, float f2, float f3, float f4, float f5, float f6,
                                        int type) {
  return guarded(-1, [&] {
    EffectGroup* c = deckChain(deck);
    if (!c) return -1;
    // The type goes to parameter 8 of effect 6 before the six values go to effect 18.
    c->setParameter(6, 8, 0, type);
    // In argument order, f1 to f6 land on parameters 0, 1, 3, 4, 6 and 7.
    const std::pair<int, float> bands[] = {{1, f2}, {4, f4}, {7, f6}, {0, f1}, {6, f5}, {3, f3}};
    for (const auto& [parameter, value] : bands) c->setParameter(18, parameter, 0, value);
    return 0;
  });
}

// Gives -1 only for a bad deck number; a deck without a chain still gives 0, with nothing set.
DECKCORE_API int dsp_SetEchoParams(int deck, int i1, float f2, float f3, float f4, float f5, int i6, int i7) {
  return guarded(-1, [&] {
    if (deck < 0 || deck > 3) return -1;
    if (EffectGroup* c = deckChain(deck)) {
      // The delays come in samples at 44.1 kHz, so an echo repeats as often at any output rate.
      const double perSample = c->sampleRate() / 44100.0;
      // At 48000 a delay of 22050 samples becomes 24000, half a second in both cases. Rounding
      // keeps the counts whole.
      const double delay = std::round(i1 * perSample), leftExtra = std::round(i6 * perSample);
      // Each pair is a parameter of effect 8 and its value. i1 and i6 are sample counts and were
      // scaled above; i7 is passed as it came.
      const std::pair<int, double> settings[] = {{1, delay}, {2, f2}, {3, f3}, {5, f4}, {4, f5}, {7, leftExtra}, {6, i7}};
      for (const auto& [parameter, value] : settings) c->setParameter(8, parameter, 0, value);
    }
    return 0;
  });
}

DECKCORE_API double dsp_GetFFT_Data(int deck, float* bands, float* bands2, double delayMs, int bandCount) {
  return guarded(-1.0, [&] {
    EffectGroup* c = deckChain(deck);
    // From 48 bands up the second buffer is required as well; below that it may be null.
    if (!c || !bands || (bandCount >= 48 && !bands2)) return -1.0;
    // A delay of 200 ms or more is replaced by 100 rather than cut to the limit: 250 becomes 100,
    // while 199 stays.
    return c->getSpectrum()->getBandsAt(bands, bandCount, delayMs >= 200.0 ? 100.0 : delayMs, bands2);
  });
}

// A null path is passed on as an empty string, and a negative length is treated as 0.
DECKCORE_API void dsp_loadVSTEffect(int chain, int slot, const char16_t* path, int pathLength) {
  guardedVoid([&] {
    if (EffectGroup* c = chainOf(chain))
      c->loadPlugin(slot, path ? wideBufferToUtf8(path, std::max(0, pathLength)) : std::string());
  });
}

DECKCORE_API void dsp_getVSTLoadError(int chain, int slot, char* buffer, int capacity) {
  guardedVoid([&] {
    EffectGroup* c = chainOf(chain);
    const std::string error = c ? c->lastPluginError(slot) : std::string();
    if (!buffer || capacity <= 0) return;
    // Keeps one byte for the terminator, so a capacity of 1 gives an empty text. The error is a
    // string of its own and is not bound by the 256 bytes of copyName.
    const std::size_t n = std::min(error.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, error.data(), n);
    buffer[n] = 0;
  });
}

// Presets are counted, read and set through presetChainOf, so these calls agree on the chain a
// negative number means.
DECKCORE_API int dsp_getNbPresets(int chain, int slot) {
  return guarded(0, [&] {
    EffectGroup* c = presetChainOf(chain);
    return c ? c->getPresetCount(slot) : 0;
  });
}

DECKCORE_API int dsp_getCurrentPreset(int chain, int slot) {
  return guarded(0, [&] {
    EffectGroup* c = presetChainOf(chain);
    return c ? c->getCurrentPreset(slot) : 0;
  });
}

DECKCORE_API void dsp_getPresetName(int chain, int slot, int preset, char* buffer, int capacity) {
  guardedVoid([&] {
    EffectGroup* c = presetChainOf(chain);
    // Called even without a chain, so the caller's buffer is still terminated.
    copyName(buffer, capacity, [&](char* name) {
      if (c) c->getPresetName(slot, preset, name);
    });
  });
}

DECKCORE_API void dsp_setPreset(int chain, int slot, int preset) {
  guardedVoid([&] {
    if (EffectGroup* c = presetChainOf(chain)) c->setPreset(slot, preset);
  });
}

DECKCORE_API int dsp_getNbParameters(int chain, int slot) {
  return guarded(0, [&] {
    EffectGroup* c = presetChainOf(chain);
    return c ? c->getParameterCount(slot) : 0;
  });
}

DECKCORE_API void dsp_getParamName(int chain, int slot, int parameter, char* buffer, int capacity) {
  guardedVoid([&] {
    EffectGroup* c = chainOf(chain);
    copyName(buffer, capacity, [&](char* name) {
      if (c) c->getParameterName(slot, parameter, name);
    });
  });
}

DECKCORE_API void dsp_getEffectName(int chain, int slot, char* buffer, int capacity) {
  guardedVoid([&] {
    EffectGroup* c = chainOf(chain);
    copyName(buffer, capacity, [&](char* name) {
      if (c) c->getEffectName(slot, name);
    });
  });
}

DECKCORE_API void dsp_getParamLabel(int chain, int slot, int parameter, char* buffer, int capacity) {
  guardedVoid([&] {
    EffectGroup* c = chainOf(chain);
    copyName(buffer, capacity, [&](char* name) {
      if (c) c->getParameterLabel(slot, parameter, name);
    });
  });
}

DECKCORE_API void dsp_getParamDisplay(int chain, int slot, int parameter, char* buffer, int capacity) {
  guardedVoid([&] {
    EffectGroup* c = chainOf(chain);
    copyName(buffer, capacity, [&](char* name) {
      if (c) c->getParameterDisplay(slot, parameter, name);
    });
  });
}

namespace deckcore {
namespace {

// Null both for a missing chain and for a slot with no plug-in, so the editor calls need a single
// check.
VstEffect* pluginOf(int chain, int slot) {
  EffectGroup* c = chainOf(chain);
  return c ? c->getPluginSlot(slot) : nullptr;
}

}  // namespace
}  // namespace deckcore

DECKCORE_API void dsp_VSTopenGUI(int chain, int slot, std::intptr_t parent) {
  guardedVoid([&] {
    // The parent window handle travels as an integer and becomes a pointer again here.
    if (VstEffect* plugin = pluginOf(chain, slot)) plugin->openEditor(reinterpret_cast<void*>(parent));
  });
}

DECKCORE_API void dsp_VSTcloseGUI(int chain, int slot) {
  guardedVoid([&] {
    if (VstEffect* plugin = pluginOf(chain, slot)) plugin->closeEditor();
  });
}

DECKCORE_API void dsp_VSTgetGUIRect(int chain, int slot, std::int32_t* rect) {
  guardedVoid([&] {
    EffectGroup* c = chainOf(chain);
    if (!c || !rect) return;
    VstEffect* plugin = c->getPluginSlot(slot);
    if (!plugin) {
      // An empty slot zeroes only the right and bottom entries and leaves the first two as they
      // were. Without a chain nothing is written at all.
      rect[2] = rect[3] = 0;
      return;
    }
    const std::int16_t* r = plugin->getEditorRect();  // top, left, bottom, right
    // Reorders to left, top, right, bottom and widens to 32 bits: 10, 20, 310, 420 becomes 20, 10,
    // 420, 310.
    rect[0] = r[1];
    rect[1] = r[0];
    rect[2] = r[3];
    rect[3] = r[2];
  });
}

// Plug-in editors do periodic work such as redrawing in this call, so the host repeats it while
// the editor is open.
DECKCORE_API void dsp_VSTGUIidle(int chain, int slot) {
  guardedVoid([&] {
    if (VstEffect* plugin = pluginOf(chain, slot)) plugin->editorIdle();
  });
}
