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
// The working playlist (current.m3u): what the playlist list shows at the start and after it
// was cleared.
QString workingPlaylist();
QString playlistKey(const QString& playlistPath);

// ---- transport ----
// Position and length in ms; size in bytes.
double deckGetSongPosition(int deck);
double GetSongLength(int deck);
int GetSongSize(int deck);
// Seeks when -1200 <= ms < the length.
void deckSetSongPosition(int deck, double ms);
// Non-zero when the deck does not play.
int deckIsStopped(int deck);
// Pauses the engine player of a file deck without touching the deck's flags.
void PausePlayer(int deck);
// mode -1 toggles, 0 plays, 1 pauses, 2 pauses without moving the cue point.
void deckSetPause(int deck, int mode);
// Pauses (mode 2) and seeks to the cue point.
void GotoCue(int deck);
// Whether an MP3 file's first audio frame carries a Xing header.
bool HasXingHeader(const QString& path);
// The cue (stop) button: pressed for the user's controls, false for remote and shutdown stops.
void StopSong(int deck, bool pressed);
// The cue button let go.
void deckCueRelease(int deck);
void PlaySong(int deck);
// Loads the song after the other deck's in the auto-play list (other below 0: deck 1 for deck 0,
// else deck 0); false when there is none.
bool LoadNextSong(int deck, int otherDeck);
// Loads the file into deck 0 or 1, whichever is empty, else paused.
void LoadSongToFreeDeck(const QString& file);
// Loads the song offset places from the deck's in its folder.
void LoadNeighbourSong(int deck, int offset);
// Ends a line input on the deck.
void CloseLineInput(int deck);

// ---- volumes, crossfader and gain ----
// Computes the deck's gains into the output pairs by the output mode and sends them.
void ApplyVolumes(int deck);
// Moves the crossfader (positions outside 0..1 only re-apply); keepTarget leaves the glide target.
void SetCrossfader(float position, bool keepTarget);
// A side's gain at a position by the curve (-1: the setting's), times steepness x 10 + 1.
float GetCrossfaderGain(bool rightSide, float position, int curve);
void SetMasterVolume(double volume, bool now);
void SetCueMasterVolume(double level);
// level 0 or more sets the deck's headphone level; a negative level toggles it.
void SetCueVolume(int deck, float level);
void SetCueVolumeAll(double level);
// -2 re-sends the stored pan.
void SetPan(int deck, float pan);
// The deck's limiter input gain (its amplification, or the automatic gain's level), its pan kept.
void SetDeckInputGain(int deck, double gain);
void SetRepeat(int deck, int flag);
// The deck's gain from a ReplayGain value in dB and its peak (0..1).
void SetGain(int deck, double gainDb, double peak);

// ---- pitch, BPM and beat sync ----
// mode 0 re-applies, 1 matches the source deck (below 0: chosen automatically), 2 resets, 3 sets
// value; glide changes only the target; ramp is the engine's ramp length in frames.
void deckSetPitch(int deck, int mode, bool glide, int ramp, double value, int source);
// The deck another deck follows when none is named: the lowest-numbered other deck that plays.
int automaticMaster(int deck);
// The deck's BPM (at least 6): beat-grid marks, detector, tag.
float deckGetBPM(int deck, bool useDetector, bool withPitch);
void deckBeatSync(int deck);
void SendBeatGrid(int deck);
// flags: 1 fine step, 2 double or halve.
void AdjustBPM(int deck, bool up, int flags, double step);
void deckTapBPM(int deck, bool beatOnly);
void deckCyclePitchRange(int deck, bool down);

// ---- cue points, hot cues and loops ----
// Hot cues 0-99 can be set (a deck holding the very same file gets the same hot cue), 0-100
// gone to; other indexes change nothing. Without jump and play the hot cue only becomes the
// cue point; align lands on it in the deck's present beat phase.
void SetHotCue(int deck, int n, double ms);
void GotoHotCue(int deck, int n, bool jump, bool align, bool play);
// The place (from 0) of the cue-point event at exactly that time in the loaded tag; when none
// matches, -1 with noLast, else the last one's place.
int GetCuePointIndex(int deck, int timeMs, bool noLast);
// Remove the n-th event of the type, or the n-th stored loop, from the loaded tag at once.
void DeleteETCOEvent(int deck, int n, int type);
void DeleteStoredLoop(int deck, int n);
// Loops, decks 0-3. Amounts above 0 are beats, 0 or below minus milliseconds.
bool IsLoopActive(int deck);
float GetLoopBeats(int deck);
float GetLoopLength(int deck);   // ms
double GetLoopStart(int deck);   // ms; 0 without a loop
void SetLoopIn(int deck, bool keep, bool notWhileLooping);
void SetLoopOut(int deck, bool snap, bool mayExit, bool fromMark);
// tempoDeck below 0: this deck; another deck's tempo gives beats of it as heard now.
void SetLoopBeats(int deck, float beats, int tempoDeck);
void SetLoopLength(int deck, float ms);
void deckMoveLoop(int deck, float amount, bool backward);
void deckChangeLoopLength(int deck, float amount, bool shorter);
void MultiplyLoopLength(int deck, float factor);
void StoreLoop(int deck, int n);
void RetrieveLoop(int deck, int n);
void Reloop(int deck, bool exit);
void StartLoop(int deck, bool stopVinyl);
void ExitLoop(int deck);

// ---- jog and scratch modes ----
void deckSetJogMode(int deck, int mode, double value, int flag);
// One frame's step of the deck's jog mode; elapsed ms since the last.
void UpdateJog(int deck, double elapsed);

// ---- the deck operations the skin's actions use, as the rest of the program reaches them ----
// The operations above named deck<Operation> are the decks' own; the program calls them under
// their plain names through the installed access, which answers with the decks' own unless a
// test puts one of its own in place, overriding what it fakes.
class DeckActions {
 public:
  virtual ~DeckActions() = default;
  virtual double GetSongPosition(int deck) { return deckGetSongPosition(deck); }
  virtual void SetSongPosition(int deck, double ms) { return deckSetSongPosition(deck, ms); }
  virtual int IsStopped(int deck) { return deckIsStopped(deck); }
  virtual void SetPause(int deck, int mode) { return deckSetPause(deck, mode); }
  virtual void CueRelease(int deck) { return deckCueRelease(deck); }
  virtual void SetPitch(int deck, int mode, bool glide, int ramp, double value, int source) { return deckSetPitch(deck, mode, glide, ramp, value, source); }
  virtual float GetBPM(int deck, bool useDetector, bool withPitch) { return deckGetBPM(deck, useDetector, withPitch); }
  virtual void BeatSync(int deck) { return deckBeatSync(deck); }
  virtual void TapBPM(int deck, bool beatOnly) { return deckTapBPM(deck, beatOnly); }
  virtual void CyclePitchRange(int deck, bool down) { return deckCyclePitchRange(deck, down); }
  virtual void MoveLoop(int deck, float amount, bool backward) { return deckMoveLoop(deck, amount, backward); }
  virtual void ChangeLoopLength(int deck, float amount, bool shorter) { return deckChangeLoopLength(deck, amount, shorter); }
  virtual void SetJogMode(int deck, int mode, double value, int flag) { return deckSetJogMode(deck, mode, value, flag); }
};
DeckActions& deckActions();
void setDeckActions(DeckActions* actions);  // null: the decks' own again

inline double GetSongPosition(int deck) { return deckActions().GetSongPosition(deck); }
inline void SetSongPosition(int deck, double ms) { return deckActions().SetSongPosition(deck, ms); }
inline int IsStopped(int deck) { return deckActions().IsStopped(deck); }
inline void SetPause(int deck, int mode) { return deckActions().SetPause(deck, mode); }
inline void CueRelease(int deck) { return deckActions().CueRelease(deck); }
inline void SetPitch(int deck, int mode, bool glide = false, int ramp = 0, double value = 0.0, int source = -1) { return deckActions().SetPitch(deck, mode, glide, ramp, value, source); }
inline float GetBPM(int deck, bool useDetector, bool withPitch) { return deckActions().GetBPM(deck, useDetector, withPitch); }
inline void BeatSync(int deck) { return deckActions().BeatSync(deck); }
inline void TapBPM(int deck, bool beatOnly) { return deckActions().TapBPM(deck, beatOnly); }
inline void CyclePitchRange(int deck, bool down) { return deckActions().CyclePitchRange(deck, down); }
inline void MoveLoop(int deck, float amount, bool backward) { return deckActions().MoveLoop(deck, amount, backward); }
inline void ChangeLoopLength(int deck, float amount, bool shorter) { return deckActions().ChangeLoopLength(deck, amount, shorter); }
inline void SetJogMode(int deck, int mode, double value = 0.0, int flag = 0) { return deckActions().SetJogMode(deck, mode, value, flag); }

}  // namespace turnova
