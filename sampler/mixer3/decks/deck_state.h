#pragma once
// The per-player records: decks 1 to 4 (index 0 to 3) and the library's preview player
// (index 4). They live for the whole run and are only cleared and refilled; the engine owns
// the audio players, a record holds what the program knows or decided about its deck.
//
// Units: positions, lengths and times of a track in milliseconds from the start of the file;
// a 0 in a cue, loop or beat-grid slot means empty. Clock times are exactTimeMs() readings.
// Flags are plain bools here (the settings file and scripts see -1 for true).
// User-interface thread only: the engine never reads or writes these records.
#include <QDateTime>
#include <QString>

#include <array>
#include <memory>
#include <string>

#include "tags/cue_sheet.h"

namespace turnova {

class CID3v2Tag;
class CPicture;

enum DeckSourceKind : int {
  kSourceWholeFile = 0,  // decoded whole into memory by the engine
  kSourceStreamed = 1,   // streamed by the engine
  kSourceLineInput = 2,  // a live input pair routed to the deck, no file
};

// loadedMarker while the engine player holds a loaded track or a routed input.
inline constexpr int kLoadedMarker = 666;

struct StoredLoop {
  double startMs = 0.0;
  double endMs = 0.0;  // 0: the slot is empty
};

struct DeckState {
  int sourceKind = kSourceWholeFile;
  // The path of the loaded file. A cue-sheet track is first "<sheet>.cue/<n>.cue" and becomes the
  // sheet's audio file while it loads; an audio-CD track is "cd::<drive>:<n>" or ".../TrackNN.cda";
  // a line input is "input.ogg" or "input<digit>.ogg".
  QString fileName;
  bool isCueTrack = false;
  CueSheet cueSheet;
  int cueTrackIndex = 0;
  std::shared_ptr<CID3v2Tag> tag;
  int bufferSize = 0;                       // bytes of sample memory asked of the engine
  std::array<int, 6> recentBufferSizes{};   // decoded sizes of the last six whole-file loads, newest at 5
  float crossfaderGain = 0.0f;
  float volume = 0.0f;                      // channel volume 0..1
  float cueLevel = 0.0f;                    // headphone level 0..1, 0 = cue off
  float mainGain = 0.0f;                    // the gain last sent to the engine for the main output
  float lastCueLevel = 1.0f;
  int crossfaderSide = 0;                   // 0 none, 1 left, 2 right
  float pitch = 0.0f;                       // per cent, 0 = the file's own speed
  double fileSampleRate = 44100.0;
  float pitchTarget = 0.0f;
  int jogMode = 0;
  float pitchRange = 0.0f;
  float controllerPitch = 0.0f;             // -1..1
  double dumpStartMs = 0.0;
  double pan = 0.0;                         // -1..1
  double frontRear = 0.5;
  bool paused = true;
  double positionMs = 0.0;
  double pointerPositionMs = 0.0;
  double lengthMs = 0.0;
  double cuePointMs = 0.0;
  std::array<double, 101> hotCues{};
  bool cueRecordMode = false;
  bool cueDeleteMode = false;
  int selectedHotCue = -1;
  bool repeat = false;
  std::array<StoredLoop, 101> storedLoops{};
  bool loopStoreMode = false;
  std::array<double, 101> beatGridMarks{};
  float loopBeats = 0.0f;
  double loopMoveSpeed = 0.0;
  double loopMoveSince = 0.0;
  double loopLengthMoveSpeed = 0.0;
  int loadedMarker = 0;                     // kLoadedMarker loaded, 0 not
  float bpm = 0.0f;                         // at pitch 0; never below 2
  float currentBpm = 0.0f;
  bool bpmFromTag = false;
  bool bpmConfirmed = false;
  int bpmConfidence = 0;
  std::array<double, 51> tapTimes{};        // newest at 50
  int syncMaster = -1;
  double nextBeatMs = 0.0;
  int beatLedOffMs = 0;
  int beatCounter = 0;
  bool autoCueDone = false;
  double autoCueCheckTime = 0.0;
  double audioStartMs = 0.0;
  bool audioEndFound = false;
  double audioEndMs = 0.0;
  double audioEndCheckTime = 0.0;
  bool cueHeld = false;
  double seekFwdSince = 0.0;
  double seekBackSince = 0.0;
  double seekStartMs = 0.0;
  double seekMultiplier = 1.0;              // beats a held fast-seek step jumps; grows while held
  int lastCodeCount = 0;                    // the timecode decoder's running code count at the last check
  bool replayGainApplied = false;
  double gainFactor = 1.0;
  QString sectionText;
  bool startedSinceStop = false;
  bool playedSinceLoad = false;
  QDateTime loadTime;
  double loadClockMs = 0.0;                 // exactTimeMs() at the load, for the played-track rule
  QString trackInfo;
  QString trackInfoArtist;
  QString trackInfoTitle;
  float vuLeft = 0.0f;
  float vuRight = 0.0f;
  // Jog state (see the jog modes).
  float jogValue = 0.0f;
  float jogStartValue = 0.0f;
  double jogEventTime = 0.0;
  float savedPitch = 0.0f;
  float modeStartPitch = 0.0f;
  float jogTargetPitch = 0.0f;
  int jogFlag = 0;
  double jogModeStartTime = 0.0;
  double jogAnchorMs = 0.0;
  bool tempoControlSuspended = false;
  bool tempoControlForced = false;
  int bitrateKbps = 0;
  bool hasXingHeader = false;
  bool autoGainControl = false;
  double autoGainLevel = 0.0;
  double browseAccumulator = 0.0;
  double jogStepAccum = 0.0;                // controller jog ticks towards the next list row or beat
  int mouseX = 0;
  int mouseY = 0;
  double waveformPeak = 0.0;
  std::shared_ptr<CPicture> backBuffer;
  int discMode = 0;                         // 0 bend, 1 scratch, 2 browse, 3 search
  bool pitchSliderRelative = false;
  bool loopInSetByUser = false;

  // The hot cues, stored loops and beat-grid marks as read from the tag at the load, so that an
  // unload writes them back only when they changed (a deck that shares its track's tag with
  // another deck then never overwrites the other's edits with stale data).
  std::string loadedTrackEvents;
};

inline std::array<DeckState, 5> players;

// Per deck: a line input replaced the deck's vinyl control, which the next file load restores.
inline std::array<bool, 4> lineInReplacedVinyl{};
inline std::array<int, 4> savedVinylKind{};

// Filter length of the engine's resamplers, chosen from the mixer quality when the engine starts.
inline int resamplerTaps = 32;

}  // namespace turnova
