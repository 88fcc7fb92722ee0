// The sampler exports over the engine's one sampler.
#include <cmath>

#include "audio/mixer/engine_state.h"
#include "audio/player/player.h"
#include "audio/sampler/sampler.h"
#include "deckcore/sampler.h"
#include "utils/encoding.h"

namespace deckcore {
namespace {

bool isSlot(int slot) { return slot >= 0 && slot < Sampler::kSlots; }

// Runs an export body on the sampler of a valid slot; an exception leaves the engine as it
// stands and gives `failed`.
template <class T, class Fn>
T withSlot(int slot, T failed, Fn&& fn) {
  // The sampler is looked up on each call, so an export used before sampler_Init or after
  // sampler_Close just gives failed. T is deduced from failed, and the body's result is converted
  // to it.
  Sampler* s = getSampler();
  if (!s || !isSlot(slot)) return failed;
  try {
    return fn(*s);
  } catch (...) {
    return failed;
  }
}

std::string pathOf(const char16_t* path, int length) {
  // A null path or a length of zero or less becomes an empty string, so the buffer is not read in
  // that case.
  return path && length > 0 ? wideBufferToUtf8(path, length) : std::string();
}

}  // namespace
}  // namespace deckcore

using namespace deckcore;

DECKCORE_API void sampler_Init(double sampleRate) {
  try {
    // A second call keeps the existing sampler and its rate. Changing the rate this way takes a
    // sampler_Close first.
    if (getSampler()) return;
    // Built completely before it is exchanged in, so a constructor that throws publishes nothing.
    Sampler* created = new Sampler(sampleRate > 0.0 ? sampleRate : 44100.0);
    delete exchangeSampler(created);
  } catch (...) {
  }
}

DECKCORE_API void sampler_LoadSample(int slot, const char16_t* path, int pathLength) {
  withSlot(slot, 0, [&](Sampler& s) { return s.loadSample(slot, pathOf(path, pathLength)); });
}

DECKCORE_API void sampler_SetParameter(int slot, int id, double value, double extra) {
  // setParameter returns nothing, so the comma expression supplies the 0 that withSlot needs as a
  // result.
  withSlot(slot, 0, [&](Sampler& s) { return s.setParameter(slot, id, value, extra), 0; });
}

DECKCORE_API double sampler_GetParameter(int slot, int id, int index) {
  return withSlot(slot, 0.0, [&](Sampler& s) { return s.getParameter(slot, id, index); });
}

DECKCORE_API void sampler_SetBPMParameter(int slot, int id, double value) {
  withSlot(slot, 0, [&](Sampler& s) { return s.setBeatParameter(slot, id, value), 0; });
}

DECKCORE_API double sampler_GetBPMParameter(int slot, int id) {
  return withSlot(slot, 0.0, [&](Sampler& s) { return s.getBeatParameter(slot, id); });
}

DECKCORE_API void sampler_SetEQParameter(int slot, int index, double value) {
  withSlot(slot, 0, [&](Sampler& s) { return s.setEq(slot, index, value), 0; });
}

DECKCORE_API double sampler_GetEQParameter(int slot, int index) {
  return withSlot(slot, 0.0, [&](Sampler& s) { return s.getEq(slot, index); });
}

DECKCORE_API void sampler_SetVolume(int slot, int pair, double value) {
  withSlot(slot, 0, [&](Sampler& s) {
    // -1 stands for the cue volume, which setCueVolume handles without changing the slot's
    // routing. Any other valid pair also becomes the slot's output pair.
    if (pair == -1)
      s.setCueVolume(slot, value);
    else
      s.setVolume(slot, pair, value);
    return 0;
  });
}

DECKCORE_API double sampler_GetVolume(int slot, int which) {
  // Only -1 is told apart; every other value gives the slot's one main volume, whichever pair it
  // is routed to.
  return withSlot(slot, 0.0, [&](Sampler& s) { return which == -1 ? s.getCueVolume(slot) : s.getVolume(slot); });
}

DECKCORE_API void sampler_Close() {
  try {
    // Withdrawn under the mixer lock, deleted after it: a mix that holds the lock has finished
    // with the sampler before the exchange, and any later one no longer sees it.
    delete exchangeSampler(nullptr);
  } catch (...) {
  }
}

DECKCORE_API void sampler_CreateFromPlayer(int slot, int deck, double firstFrame, double endFrame) {
  withSlot(slot, 0, [&](Sampler& s) {
    // Refuses NaN, infinities and frame numbers too large for the casts below. 9e15 is under 2 to
    // the power 53, where a double still holds every whole number; fractions are then cut, so
    // 100.9 becomes 100.
    if (deck < 0 || deck > 4 || !(std::fabs(firstFrame) < 9e15) || !(std::fabs(endFrame) < 9e15)) return 0;
    Player* p = getPlayerByIndex(deck);
    if (p) s.createFromPlayer(slot, *p, static_cast<int64_t>(firstFrame), static_cast<int64_t>(endFrame));
    return 0;
  });
}

DECKCORE_API int sampler_StoreToDisk(int slot, const char16_t* path, int pathLength, int offset) {
  // 0 means the file was written and put in place. -1 covers every failure alike: no sampler, a
  // bad slot, an empty path, an exception or a failed write.
  return withSlot(slot, -1, [&](Sampler& s) { return s.storeToDisk(slot, pathOf(path, pathLength), offset) ? 0 : -1; });
}
