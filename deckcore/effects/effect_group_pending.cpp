// Chain calls the engine's exports make before the effect chain answers them itself: a chain
// that passes audio through unchanged has a flat response.
#include <algorithm>

#include "effects/effect_group.h"

namespace deckcore {

void EffectGroup::getFrequencyResponse(float* out, int) {
  if (out) std::fill(out, out + 512, 1.0f);
}

}  // namespace deckcore
