#include "decks/deck_neighbours.h"

#include <algorithm>

namespace turnova {

int deckEffectIndex(int, int) { return -1; }
void SetEffectParameter(int, int, float, const QString&) {}
bool deckEffectEnabled(int, int) { return false; }
void SwitchEffect(int, int, int) {}
void SetEffectPFL(int) {}

void ExitLoop(int) {}

void stopVinylControl(int deck) {
  if (deck >= 0 && deck < 4) vinylActive[static_cast<size_t>(deck)] = false;
}
void startVinylControl(int deck, int, int kind) {
  if (deck < 0 || deck >= 4) return;
  vinylActive[static_cast<size_t>(deck)] = true;
  vinylKind[static_cast<size_t>(deck)] = kind;
}
void applyPitchSmoothing(int) {}
void SetVinylRelative(int, bool) {}
bool isVinylControlActive() { return std::any_of(vinylActive.begin(), vinylActive.end(), [](bool on) { return on; }); }

bool absolutePitchFadersConnected() { return false; }
void refreshVrx1TimeDisplay(int) {}

void setDeckAmplification(int, double) {}

namespace frmTagEditor {
bool Visible() { return false; }
void UpdateStuff() {}
void Unload() {}
}  // namespace frmTagEditor

}  // namespace turnova
