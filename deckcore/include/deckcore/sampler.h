#pragma once
// Sampler exports: the engine's one sampler of 8 slots (0-7), each streaming a file or playing
// a sample captured from a deck (0-4), with numbered player parameters, a three-band
// equaliser, a main and a cue volume and an output pair. They run on the main program's
// thread. While no sampler exists every call returns at once (the reading ones 0); slot and
// deck numbers out of range, and decks without a player, make a call do nothing.
#include "deckcore/export.h"

// Creates the sampler at the output's sample rate unless one exists.
DECKCORE_API void sampler_Init(double sampleRate);
// Streams a file (UTF-16, length in units) in the slot.
DECKCORE_API void sampler_LoadSample(int slot, const char16_t* path, int pathLength);
DECKCORE_API void sampler_SetParameter(int slot, int id, double value, double extra);
DECKCORE_API double sampler_GetParameter(int slot, int id, int index);
// The slot's beat detector: 0 the tempo, 1 the confidence (at most 99).
DECKCORE_API void sampler_SetBPMParameter(int slot, int id, double value);
DECKCORE_API double sampler_GetBPMParameter(int slot, int id);
// Equaliser: 0-3 band gains, 4-7 crossover frequencies, 8 the EQ type.
DECKCORE_API void sampler_SetEQParameter(int slot, int index, double value);
DECKCORE_API double sampler_GetEQParameter(int slot, int index);
// pair -1 sets the cue volume; 0-3 puts the slot on that pair at the value, the cue pair
// keeps the cue volume, the others are silenced.
DECKCORE_API void sampler_SetVolume(int slot, int pair, double value);
// which -1: the cue volume; else the main volume.
DECKCORE_API double sampler_GetVolume(int slot, int which);
// Takes the sampler out of both mixes and deletes it; the mixes never wait for the delete.
DECKCORE_API void sampler_Close();
// Copies the deck's frames [firstFrame, endFrame) into the slot.
DECKCORE_API void sampler_CreateFromPlayer(int slot, int deck, double firstFrame, double endFrame);
// Writes the slot's sample, rotated by offset frames, as a WAV file and streams the slot from
// it: 0, or -1 when nothing was written (the slot then plays on as it was).
DECKCORE_API int sampler_StoreToDisk(int slot, const char16_t* path, int pathLength, int offset);
