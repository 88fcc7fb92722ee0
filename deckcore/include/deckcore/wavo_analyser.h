#pragma once
// Song analyser exports: analyse a whole file in the background for tempo, beats, replay
// gain, peak, key and overview. The handle is the engine's analyser object, pointer-sized.
#include <cstdint>

#include "deckcore/export.h"

typedef void* WavoAnalyserHandle;

// A new analyser, or null when it cannot be created.
DECKCORE_API WavoAnalyserHandle wavoAnalyser_create();
// Closes the song and deletes the analyser; a null handle does nothing.
DECKCORE_API void wavoAnalyser_destroy(WavoAnalyserHandle analyser);
// Opens the file (UTF-16 path of `count` units) and starts analysing it on the analyser's
// thread: 0, -1 for an empty path, or the decoder's negative open result.
DECKCORE_API int32_t wavoAnalyser_loadSong(WavoAnalyserHandle analyser, const char16_t* path, int32_t count);
// Stops the analysis (waits for the block in progress) and closes the file.
DECKCORE_API void wavoAnalyser_closeSong(WavoAnalyserHandle analyser);
// 0 process a block (0, or -1 at the end), 1 tempo, 2 tempo confidence, 3 replay gain (dB,
// computed at the first read), 4 peak, 5 length (frames), 6 frames analysed, 7 rate,
// 9 overview stripe `index` (0..299) relative to the maximum, 10 key (0-11 major from C,
// 12-23 minor, -1 none), 11 overview maximum, 12 stripe count; others 0.
DECKCORE_API double wavoAnalyser_getParameter(WavoAnalyserHandle analyser, int32_t id, int32_t index);
// 12 stripe count (value > 10; 0, else the id), 13 writes the beat detector's state to the
// song's path + ".csv"; others return the id. `unused` is not read.
DECKCORE_API int32_t wavoAnalyser_setParameter(WavoAnalyserHandle analyser, int32_t id, double unused, double value);
// Analyses the next block: 0, or -1 at the end or when nothing is open.
DECKCORE_API int32_t wavoAnalyser_process(WavoAnalyserHandle analyser);
