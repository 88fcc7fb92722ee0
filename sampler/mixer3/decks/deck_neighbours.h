#pragma once
// What loading and unloading a deck call of subsystems whose issues have not landed yet: the
// controller models, the deck windows and the tag editor. Each is declared here
// under its own name with a body that does nothing (or answers "none"); the subsystem's issue
// moves it to its own unit.
// User-interface thread only.
#include <QString>

#include <array>
#include <string>

#include "decks/bpm_detection.h"
#include "decks/deck_frame_jobs.h"
#include "vinyl/vinyl_control.h"

namespace turnova {

// Controller models: a connected model reports absolute pitch-fader positions; the VRX1's time
// display of a deck.
bool absolutePitchFadersConnected();
void refreshVrx1TimeDisplay(int deck);

// Tags: the 8-byte "RGAD" frame text of a peak and the track and album gains (dB); empty until
// the tag object's issue lands.
void encodeRGAD(std::string& data, float peak, float trackGain, float albumGain);

// Sampler slots re-apply their main volume (which includes the master volume).
void refreshSamplerMainVolumes();

// The tag editor window.
namespace frmTagEditor {
bool Visible();
void UpdateStuff();
void Unload();
}  // namespace frmTagEditor

}  // namespace turnova
