#pragma once
// Program-wide state the controls read and move besides the settings and the deck records: the
// active deck, the headphone split, the crossfader glide speed, the master meters, the smoothed
// processor load and a few run-time switches. None of it is stored in the settings file.
// User-interface thread only.
#include <array>

namespace turnova {

// The deck that keys, controllers and skin objects with player -1 address (0..3).
inline int activeDeck = 0;
// Headphone output: 0 the cue mix in stereo, 1 and 2 the master on one side of the headphones.
inline int splitCueMode = 0;
// Seconds the crossfader takes to glide to its target (0.05..30).
inline double crossfaderSpeed = 0.05;
// The master output's two channel levels, refreshed every frame.
inline std::array<double, 2> masterLevels{};
// Processor load of the mix in percent, smoothed once a frame (updateCpuLoadSmoothed).
inline double cpuLoadSmoothed = 0.0;
// Loop lengths follow the beat when changed.
inline bool synchronizedLoops = false;
// The two-deck waveform view's zoom, pixels a second.
inline double bothWaveformZoom = 40.0;

}  // namespace turnova
