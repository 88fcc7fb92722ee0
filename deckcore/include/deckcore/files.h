#pragma once
// File exports for the main program. Paths are zero-terminated UTF-8 (legacy Windows-1252 paths
// are still found).
#include "deckcore/export.h"

// A file's length from the song analyser: for a file, its length in frames (not milliseconds,
// despite the name); for an audio CD, with trackLengths given, the track lengths in ms, their
// count in *trackCount, and 1. 0 when the file cannot be measured.
DECKCORE_API int getLengthMsFromFile(const char* path, int* trackLengths, int* trackCount);

// 1 when the engine decodes files with that extension (with or without the dot, any case: its
// own decoders, or a demuxer of the decoding library that lists the extension), else 0.
DECKCORE_API int canDecodeFileType(const char* extension);

// 1 when the file is read-only (its owner may not write it), else 0.
DECKCORE_API int getFileAttrib_ReadOnly(const char* path);
// Sets (readOnly != 0: removes every write permission) or clears (gives the owner write
// permission) the read-only state. Returns 1 on success or when it already held.
DECKCORE_API int setFileAttrib_ReadOnly(const char* path, int readOnly);

// Hands the file to another program's window as a drop from the desktop would: window is the
// X11 window's id (an XID) on the display of the environment, and the drop is XDND with the
// file's URL as text/uri-list, aimed at the middle of the window. 1 when the window (or its
// nearest ancestor that takes drops) took the drop; 0 where none takes drops, it refused or it
// did not answer within 5 s. Waits for the answer.
DECKCORE_API int dragFileToWindows(void* window, const char* path);
