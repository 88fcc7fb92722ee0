#pragma once
// What the start of the audio devices tells the user.
//
// Threads: the main thread.

namespace deckcore {

class Turnova;

// Tells the user, in one message, of each device named in the settings that did not open when
// the devices started (the program goes on without it); the default device (no name) is never
// named. Shown without waiting for an answer.
void reportMissingAudioDevices(Turnova& app);

}  // namespace deckcore
