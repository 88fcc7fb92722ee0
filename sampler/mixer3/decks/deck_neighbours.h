#pragma once
// What loading and unloading a deck call of subsystems whose issues have not landed yet: the
// deck effect table and its LFO, loops, BPM detection, the controller models,
// the deck windows and the tag editor. Each is declared here under its own name with a body
// that does nothing (or answers "none"); the subsystem's issue moves it to its own unit.
// User-interface thread only.
#include <QString>

#include <array>

#include "vinyl/vinyl_control.h"

namespace turnova {

// Deck effect table: the record of a deck's effect by engine effect id (-1 none), re-applied with
// an empty name; its enabled flag; switching; the headphone tap point (-2 re-sends it).
int deckEffectIndex(int deck, int effectId);
void SetEffectParameter(int deck, int effectIndex, float position, const QString& name);
bool deckEffectEnabled(int deck, int effectIndex);
void SwitchEffect(int deck, int effectIndex, int mode);
void SetEffectPFL(int mode);
// The statistics record of a deck's effect table: parameters 1, 2 and 6.
struct DeckStatistics {
  double parameter1 = 0.0;
  double parameter2 = 0.0;
  double parameter6 = 0.0;
};
inline std::array<DeckStatistics, 4> deckStatistics{};

// Loops: the loop record's "loop_enabled" per deck.
void ExitLoop(int deck);
inline std::array<bool, 4> loopEnabled{};
bool IsLoopActive(int deck);
inline bool loopMadeRelative = false;

// BPM detection: the beat detector's estimate and the energy-peak analysis of the loaded track.
inline std::array<float, 4> detectedBpm{};
inline std::array<int, 4> detectorConfidence{};
inline std::array<bool, 4> energyPeakAnalysisDone{};

// Controller models: a connected model reports absolute pitch-fader positions; the VRX1's time
// display of a deck.
bool absolutePitchFadersConnected();
void refreshVrx1TimeDisplay(int deck);

// The value engine's deck amplifier gain (value "effect" with the specifier "amp_set", 1 neutral).
void setDeckAmplification(int deck, double gain);
double deckAmplification(int deck);
// The deck's tempo control (value "effectonoff" with "tempocontrol"): its state, a press of its
// button (which toggles it), and its tempo ("effect" with "tempo_tempo").
bool tempoControlOn(int deck);
void pressTempoControl(int deck);
void setTempoControlTempo(int deck, double ratio);
// Sampler slots re-apply their main volume (which includes the master volume).
void refreshSamplerMainVolumes();

// The tag editor window.
namespace frmTagEditor {
bool Visible();
void UpdateStuff();
void Unload();
}  // namespace frmTagEditor

}  // namespace turnova
