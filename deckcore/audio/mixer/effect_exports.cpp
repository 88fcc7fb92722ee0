// The effect-chain exports: they pick a chain by number and forward to it.
#include "audio/mixer/effect_exports.h"

#include <algorithm>

#include "audio/mixer/engine_state.h"
#include "effects/effect_group.h"

namespace deckcore {

void equalizerResponse(int deck, float* out, int option) {
  EffectGroup* chain = deck >= 0 && deck < 4 ? deckSlot(deck).deckChain : nullptr;
  if (chain)
    chain->getFrequencyResponse(out, option);
  else
    std::fill(out, out + 512, 0.0f);
}

}  // namespace deckcore
