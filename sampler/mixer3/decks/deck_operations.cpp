// Deck operations whose work comes with the tempo, mixer, jog and effect issues: they do nothing
// until then.
#include "decks/deck_operations.h"

namespace turnova {

void ApplyVolumes(int) {}
void SetRepeat(int, int) {}
void SetGain(int, double, double) {}
void SetPitch(int, int, bool, int, double, int) {}
void SendBeatGrid(int) {}
void SetJogMode(int, int, double, int) {}
void InitLFO(int) {}
void SetEqualizerFrequencies() {}

}  // namespace turnova
