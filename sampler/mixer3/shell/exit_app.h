#pragma once
// ExitApp: the ordered shutdown. Asks before silencing a deck that is still heard, then
// hides the windows, writes the settings and the MIDI action map, closes the decks,
// disconnects the controllers, writes the playlists, the pending tags and the played-track
// logs, closes the sound engine and the tag cache, and ends the process. Each step is guarded
// on its own: a failing step is logged with its name (and told once) and the next one runs,
// so nothing later is lost and the sound engine is always closed. User-interface thread only.

namespace turnova {

// Ends the process with a status; tests replace it (it must not return into the shutdown
// only when it really ends the process).
inline void (*endProcess)(int status) = nullptr;

// Set once the shutdown has run; a second call (the main loop after an exit command) does
// nothing.
inline bool shutdownRan = false;

void ExitApp();

// Whether a deck (0 to 3) has a file, is not paused and is heard (its main gain above 0).
bool anyDeckAudible();

}  // namespace turnova
