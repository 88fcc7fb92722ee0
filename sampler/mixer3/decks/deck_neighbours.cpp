#include "decks/deck_neighbours.h"

namespace turnova {

void ExitLoop(int) {}
bool IsLoopActive(int deck) { return deck >= 0 && deck < 4 && loopEnabled[static_cast<size_t>(deck)]; }

bool absolutePitchFadersConnected() { return false; }
void refreshVrx1TimeDisplay(int) {}

void refreshSamplerMainVolumes() {}

namespace frmTagEditor {
bool Visible() { return false; }
void UpdateStuff() {}
void Unload() {}
}  // namespace frmTagEditor

}  // namespace turnova
