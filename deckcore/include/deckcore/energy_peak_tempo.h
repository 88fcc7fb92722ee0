#pragma once
// Tempo estimate from the energy peaks of a track's detail waveform, for both front ends: peaks
// collected under a decaying threshold, peak pairs eight beats apart (two bars) between 50 and
// 200 BPM, the five best such distances chained through the track, a vote that allows double
// and half tempo, and beat positions on the strongest peaks that go on a bar apart.
//
// Plain computation on the caller's arrays; no state of its own, so any thread but the audio
// thread may call it (a long track takes a while). `yield`, when given, is called every so often
// with `context` so a caller on a window thread can keep its frames going.
#include <cstdint>

#include "deckcore/export.h"

typedef void (*EnergyPeakYield)(void* context);

// Offers the next value of the series. The caller keeps the threshold and the value before this
// one (both 0 for a new series). Returns 1, with the peak's strength (its value plus its rise
// over the value before), when the value is a peak; else 0. The threshold falls by 3 % with
// every value offered.
DECKCORE_API int32_t energyPeak_offerValue(double value, double* threshold, double* lastValue, double* strength);

// The tempo in BPM of `count` peaks (times in ms, increasing, with their strengths). 0 when no
// two peaks lie eight beats apart; -1 when they give only one to four candidate distances, which
// is too few to choose from: `error` (of `errorBytes`, may be null) then says why. `beatsAlike`
// (may be null) becomes 1 when the tempo is that of a beat every strong distance is a whole
// number of, with no bar standing out (a track without a kick), else 0.
DECKCORE_API double energyPeak_estimateTempo(const double* times, const double* strengths, int32_t count,
                                             EnergyPeakYield yield, void* context, char* error, int32_t errorBytes,
                                             int32_t* beatsAlike);

// Beat times (ms) strictly between from and to, for a tempo of at least 50 BPM, into
// `positions` (at most `capacity`; `count` is always enough). Returns how many there are; 0 for
// a tempo below 50.
DECKCORE_API int32_t energyPeak_findBeats(const double* times, const double* strengths, int32_t count, double bpm,
                                          double fromMs, double toMs, double* positions, int32_t capacity,
                                          EnergyPeakYield yield, void* context);

// The confidence the estimate carries as a deck's tempo.
#define ENERGY_PEAK_CONFIDENCE 20

// 1 when the estimate (BPM, > 0) is to be a deck's tempo rather than the engine's analysis of the
// whole track (`analysed` BPM at `confidence`, 0-99; `beatsAlike` as the estimate gave it): where
// the analysis is no surer than the estimate, and where the beats all look alike and the analysis
// gives no octave of their beat. On such a track the analysis locks onto beats the steady sound
// brings out every few beats (2/3 or 5/4 of the tempo) and may even be sure of them. Else 0.
DECKCORE_API int32_t energyPeak_prefersEstimate(double analysed, double confidence, double estimate, int32_t beatsAlike);

// An estimate brought toward 60-180 BPM the way the decks take it: doubled below 60, halved above
// 180.
DECKCORE_API double energyPeak_foldTempo(double bpm);
