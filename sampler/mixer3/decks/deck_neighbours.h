#pragma once
// What loading and unloading a deck call of subsystems whose issues have not landed yet: BPM
// detection, the controller models, the deck windows and the tag editor. Each is declared here
// under its own name with a body that does nothing (or answers "none"); the subsystem's issue
// moves it to its own unit.
// User-interface thread only.
#include <QString>

#include <array>

#include "vinyl/vinyl_control.h"

namespace turnova {

// BPM detection: the beat detector's estimate and the energy-peak analysis of the loaded track.
inline std::array<float, 4> detectedBpm{};
inline std::array<int, 4> detectorConfidence{};
inline std::array<bool, 4> energyPeakAnalysisDone{};

// Controller models: a connected model reports absolute pitch-fader positions; the VRX1's time
// display of a deck.
bool absolutePitchFadersConnected();
void refreshVrx1TimeDisplay(int deck);

// Sampler slots re-apply their main volume (which includes the master volume).
void refreshSamplerMainVolumes();

// The tag editor window.
namespace frmTagEditor {
bool Visible();
void UpdateStuff();
void Unload();
}  // namespace frmTagEditor

}  // namespace turnova
