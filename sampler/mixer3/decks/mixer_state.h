#pragma once
// The mixer's levels beyond the decks' own: the crossfader with its glide target and the
// headphones' share of the master. The master volume and its fade target are masterVolume and
// masterVolumeTarget of the settings record. User-interface thread only.
namespace turnova {

inline double crossfaderPos = 0.5;
inline double crossfaderTarget = 0.5;
inline double crossfaderSteepness = 0.0;  // every curve is multiplied by steepness x 10 + 1
inline double cueMasterVolume = 0.0;

}  // namespace turnova
