#include "decks/deck_neighbours.h"

namespace turnova {

bool absolutePitchFadersConnected() { return false; }
void refreshVrx1TimeDisplay(int) {}

void refreshSamplerMainVolumes() {}

namespace frmTagEditor {
bool Visible() { return false; }
void UpdateStuff() {}
void Unload() {}
}  // namespace frmTagEditor

}  // namespace turnova
