#pragma once
// The second front end's application, as the engine's sampler reads it: its four decks and
// whether each deck plays on an output pair of its own (the mixer state it is built on).
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"

namespace deckcore {

class Turnova : public TurnovaMixer {
 public:
};

}  // namespace deckcore
