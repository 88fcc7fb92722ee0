#pragma once
// The deck operations: every request that concerns a deck ends here and reaches the engine
// through deckEngine(). Decks are numbered 0-3, 4 is the library's preview player.
// User-interface thread only.
#include <QString>

#include <memory>

namespace turnova {

class CID3v2Tag;

// ---- loading and unloading ----
// Loads the file name held in the deck's record into the deck (decks 0-3; others do nothing).
// stream asks for the streaming player; without noFocus the deck's window gets the focus.
void LoadSong(int deck, int stream = 0, int noFocus = 0);
// Unloads the deck, giving the track's data back to its tag; destroy also deletes the engine's
// player and slot (decks 0-3).
void Player_Close(int deck, bool destroy);
// Writes the deck's length, hot cues, beat-grid marks and stored loops into its tag and queues
// the tag for writing when that changed it.
void StoreTags(int deck);
// Whether the loaded-songs playlist holds the file (exact path).
bool IsLoadedSong(const QString& path);
// Puts the tag's file into the loaded-songs playlist, or takes it out, and sets the row icons.
void SetLoadedSong(const std::shared_ptr<CID3v2Tag>& tag, bool remove);
// The loaded-songs playlist and the wait list, and their keys in the tag cache.
QString loadedSongsPlaylist();
QString waitlistPlaylist();
QString playlistKey(const QString& playlistPath);

// ---- transport ----
// Position and length in ms; size in bytes.
double GetSongPosition(int deck);
double GetSongLength(int deck);
int GetSongSize(int deck);
// Seeks when -1200 <= ms < the length.
void SetSongPosition(int deck, double ms);
// Non-zero when the deck does not play.
int IsStopped(int deck);
// Pauses the engine player of a file deck without touching the deck's flags.
void PausePlayer(int deck);
// mode -1 toggles, 0 plays, 1 pauses, 2 pauses without moving the cue point.
void SetPause(int deck, int mode);
// Pauses (mode 2) and seeks to the cue point.
void GotoCue(int deck);
// Whether an MP3 file's first audio frame carries a Xing header.
bool HasXingHeader(const QString& path);

// ---- volumes, pitch and jog (filled by the transport and tempo work) ----
void ApplyVolumes(int deck);
void SetRepeat(int deck, int mode);
void SetGain(int deck, double gainDb, double peak);
// mode 0 re-applies, 1 matches the source deck (below 0: chosen automatically), 2 resets, 3 sets value.
void SetPitch(int deck, int mode, bool glide = false, int ramp = 0, double value = 0.0, int source = -1);
void SendBeatGrid(int deck);
void SetJogMode(int deck, int mode, double value = 0.0, int flag = 0);

// Initialises a deck's LFO record.
void InitLFO(int deck);
// Sets the equaliser band frequencies of decks 0 to 3 from the equaliser type and re-applies them.
void SetEqualizerFrequencies();

}  // namespace turnova
