// Deck operations whose work comes with the effect issue: they do nothing until then.
#include "decks/deck_operations.h"

namespace turnova {

void InitLFO(int) {}
void SetEqualizerFrequencies() {}

}  // namespace turnova
