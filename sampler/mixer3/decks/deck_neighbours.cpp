/*
 * Gives callers inert bodies: queries answer false, updates do nothing, and the weak encodeRGAD
 * yields to a strong definition.
 */
#include "decks/deck_neighbours.h"

namespace turnova {

bool absolutePitchFadersConnected() { return false; }
void refreshVrx1TimeDisplay(int) {}

[[gnu::weak]] void encodeRGAD(std::string& data, float, float, float) { data.clear(); }

namespace frmTagEditor {
bool Visible() { return false; }
void UpdateStuff() {}
void Unload() {}
}  // namespace frmTagEditor

}  // namespace turnova
