#pragma once
// The engine's side of the iTunes library reader (the exports are in deckcore/itunes.h).
#include <string>
#include <string_view>

namespace deckcore {

// True once a reading has ended (completed, stopped or the file missing); never false again.
bool isITunesReadDone();
bool isITunesReaderRunning();
// File position after the last line read, as a part of the file size.
double getITunesReadProgress();

// Called by the reader after every line with the number of playlists begun so far (tests slow
// the reader with it). Null by default.
using ITunesLineHook = void (*)(int playlistsBegun);
void setITunesLineHook(ITunesLineHook hook);

// A location of the library file as a local path: a "file://localhost/" or "file:///" URL has
// its XML numeric character references written as UTF-8, then its percent escapes (either
// case of hexadecimal digits) decoded, and names the path from its third "/" on. Other texts
// are returned unchanged.
std::string iTunesLocationToPath(std::string_view location);

}  // namespace deckcore
