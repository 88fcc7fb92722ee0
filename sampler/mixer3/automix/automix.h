#pragma once
// The automix ("AutoAdvance"): plays the auto-play list unattended on decks 1 and 2 (records 0
// and 1). While one deck plays, the other is loaded with the next track, matched in tempo, cued
// on a beat and started at the right moment, and the crossfader target is sent to its side;
// the frame's crossfader glide does the fade. One step a frame while settings.automixActive.
// User-interface thread only; the step guards itself against re-entry through nested frames.
#include <QString>

#include <array>

namespace turnova {

// Per deck: "" (not started), "playing", "detecting", "waitformix", "waitforquickmix",
// "mixing", "quickmixing".
inline std::array<QString, 2> autoAdvanceState;
// The playing deck's position (ms) at which an armed beat-matched mix starts; -1 or 0 none.
inline double mixStartMs = 0.0;
// With a negative crossfade time (a pause between tracks): the clock time after which the
// quick mix starts. It moves on every frame while the playing deck plays.
inline double gapDeadline = 0.0;
inline bool automixBusy = false;
inline double tempoDriftTime = 0.0;

void doAutoAdvance();

}  // namespace turnova
