#pragma once
// The playlists of the user's iTunes library file ("iTunes Music Library.xml"), read on an
// engine thread. Names and locations are handed out byte for byte as the file holds them
// (locations in their file-URL form). A playlist is counted only once it is read whole, so
// while the reader runs the playlist it fills is left out. Texts handed out stay valid and
// unchanged until the process ends.
#include <cstdint>

#include "deckcore/export.h"

// Reads `path` (UTF-8; null: the path of the last call, else the XDG music folder's
// "iTunes/iTunes Music Library.xml") and appends its playlists to those read before. A reading
// still running is stopped first. Returns a non-zero handle of the reader (owned by the engine).
DECKCORE_API intptr_t initItunesPlaylists(const char* path);
// Stops a running reader and returns when it has ended.
DECKCORE_API void stopinitItunesPlaylists();
DECKCORE_API int32_t iTunesGetNbPlaylists();
// Files of playlist i; 0 for an index out of range.
DECKCORE_API int32_t iTunesGetNbFilesInPlaylist(int32_t i);
// The engine-held name of playlist i and its length in bytes; null (length 0) out of range.
DECKCORE_API const char* iTunesGetPlaylistName(int32_t i, int32_t* length);
// The engine-held location of file j of playlist i and its length in bytes.
DECKCORE_API const char* iTunesGetFilename(int32_t i, int32_t j, int32_t* length);
