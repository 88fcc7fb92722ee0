#pragma once
// What the frame does for each deck by itself: every frame the position mirror, the return to
// the cue point at a track's end, the spectrum peaks, beat and BPM tracking, cue-sheet track
// changes, the held loop and fast-seek controls, the song part, timecode follow and its
// track-selection area, the LFO, the status server and the automatic gain; every tenth frame
// the energy-peak BPM estimate, auto cue and end point, replay gain and the timecode
// calibration and signal meter. Decks 0-3. User-interface thread only.
#include <array>

#include "deckcore/waveform_draw.h"

namespace turnova {

// Per deck: the tempo last read from the engine's beat detector, the beat shown by beat
// indicators (1-8 from the analysis, else the beat counter + 1) and the position (ms) of the
// previous frame's beat check. The detector's confidence is detectorConfidence.
inline std::array<float, 4> detectedBpm{};
inline std::array<int, 4> detectorConfidence{};
inline std::array<int, 4> beatInBar{};
inline std::array<double, 4> lastBeatCheck{};

// The per-deck spectrum records the deck windows draw from: bands from byte 128, the two
// held peaks at bytes 192 and 196, the time of the last fill (double) at byte 260.
inline std::array<DeckSpectrumRecord, 4> deckSpectrum{};
float spectrumPeak(const DeckSpectrumRecord& record, int band);
double spectrumTime(const DeckSpectrumRecord& record);

// When the timecode signal (vinylQuality and vinylExpectedRate, vinyl/vinyl_calibration.h) was
// last measured.
inline double lastSignalCheck = 0.0;
inline double lastVinylLogLine = 0.0;

// Every frame, in this order.
void runDeckFrameJobs(int deck);
// Beat and BPM tracking, the third of them.
void trackBeat(int deck);

// Every tenth frame.
void runVinylTenthFrameJobs(double startMs);
void runEnergyPeakEstimate(int deck);
// The estimate brought into 60..180 by one octave step.
double foldDetailTempo(double bpm);
void runAutoCue(int deck);
void runReplayGain(int deck);

}  // namespace turnova
