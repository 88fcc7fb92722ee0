#pragma once
// Speech front end exports: one process-wide analyser turning a mono stream into a whitened,
// normalised log spectrum (256 values) and a spectrum of that spectrum (128 values), four
// times per 512 samples. The caller serialises the four calls.
#include "deckcore/export.h"

// Creates the analyser (destroying one that exists) and returns it; null when memory runs out.
DECKCORE_API void* speech_Init();
DECKCORE_API void speech_Destroy();
// Adds one sample: 1 when a frame completed on it (every 128 samples), else 0 (also without
// an analyser).
DECKCORE_API int speech_AddSample(float sample);
// Copies the latest spectrum (256 floats) and second spectrum (128 floats): 128, or 0 without
// an analyser. Before the first frame both hold zeros.
DECKCORE_API int speech_getFFT(float* spectrum, float* second);
