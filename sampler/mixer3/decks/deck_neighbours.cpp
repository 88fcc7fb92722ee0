#include "decks/deck_neighbours.h"

namespace turnova {

int deckEffectIndex(int, int) { return -1; }
void SetEffectParameter(int, int, float, const QString&) {}
bool deckEffectEnabled(int, int) { return false; }
void SwitchEffect(int, int, int) {}
void SetEffectPFL(int) {}

void ExitLoop(int) {}
bool IsLoopActive(int deck) { return deck >= 0 && deck < 4 && loopEnabled[static_cast<size_t>(deck)]; }

bool absolutePitchFadersConnected() { return false; }
void refreshVrx1TimeDisplay(int) {}

namespace {
std::array<double, 5> amplification{1, 1, 1, 1, 1};
std::array<bool, 4> tempoControl{};
}  // namespace
void setDeckAmplification(int deck, double gain) {
  if (deck >= 0 && deck < 5) amplification[static_cast<size_t>(deck)] = gain;
}
double deckAmplification(int deck) { return deck >= 0 && deck < 5 ? amplification[static_cast<size_t>(deck)] : 1.0; }
bool tempoControlOn(int deck) { return deck >= 0 && deck < 4 && tempoControl[static_cast<size_t>(deck)]; }
void pressTempoControl(int deck) {
  if (deck >= 0 && deck < 4) tempoControl[static_cast<size_t>(deck)] = !tempoControl[static_cast<size_t>(deck)];
}
void setTempoControlTempo(int, double) {}
void refreshSamplerMainVolumes() {}

namespace frmTagEditor {
bool Visible() { return false; }
void UpdateStuff() {}
void Unload() {}
}  // namespace frmTagEditor

}  // namespace turnova
