#include "decks/deck_operations.h"

namespace turnova {

void LoadSong(int, int, int) {}
void InitLFO(int) {}
void SetEqualizerFrequencies() {}

}  // namespace turnova
