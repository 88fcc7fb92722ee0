#pragma once
// One deck of the second front end: the engine player that plays its source, the loaded track's
// tag, the four volume ramps the audio callback mixes it through (0 main pair, 1 headphones,
// 2 mix pair 1, 3 mix pair 2), its two effect chains (the second on mix pair 1 only), its cue
// points and loops, and its output gains and routing.
//
// Threads: every operation runs on the window thread. The audio threads read the ramps (whose
// targets are atomic), the chains (made at construction, never replaced), and the fields marked
// atomic below; nothing they read is freed while the deck lives.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace deckcore {

class CDGPlayer;
class CID3v2Tag;
class EffectGroup;
class Player;
class VideoPlayerAVCodec;
class WavoPlayer;
class TurnovaMixer;
class VolumeRamp;

// One stored cue point or loop of a deck.
struct CuePointRecord {
  double start = 0;  // ms: the cue point, or the loop's in point
  double end = 0;    // ms: the loop's out point; 0 for a cue point
  int kind = 0;      // 0 cue point, 1 loop
  std::string name;  // only from another program's cue data
  uint32_t color = 0;
  bool set = false;  // true for every entry that holds data
};

class TurnovaPlayer {
 public:
  enum Ramp { kRampMain = 0, kRampHeadphones = 1, kRampMix1 = 2, kRampMix2 = 3 };
  static constexpr double kLiveInputLengthMs = 3600000.0;

  TurnovaPlayer(TurnovaMixer* owner, int index);
  virtual ~TurnovaPlayer();
  TurnovaPlayer(const TurnovaPlayer&) = delete;
  TurnovaPlayer& operator=(const TurnovaPlayer&) = delete;

  // Sets the front (rear false) or rear volume and recomputes every ramp target.
  void setVolume(bool rear, double value);
  // Crossfader gain of the deck's side × master volume × front volume.
  double getMainGain() const;
  // A level of 0 or more is stored; a negative level toggles between off and the last level.
  void setCueLevel(double level);
  double getBalance() const { return balance; }
  void setBalance(double b);
  double getFrontRearBalance() const { return frontRearBalance; }
  void setFrontRearBalance(double s);
  void setCrossfaderSide(int side);
  void setVideoCrossfaderSide(int side);
  int getVideoCrossfaderSide() const { return videoCrossfaderSide; }
  double getReplayGainAmp() const { return replayGainAmp; }
  // The mixer's rate reaches the engine player, both chains and the four ramps.
  void setSampleRate(double rate);
  double getLengthMs();
  double getPositionMs();
  // The format with the loaded track's placeholders filled in.
  std::string formatTrackInfo(const std::string& format);

  // Puts a file into the deck; force: no question while a track plays; stream: the streaming
  // player whatever the file.
  void loadTrack(const std::string& path, bool force, bool stream);

  // Neighbours of the deck: transport, engine values and the frame's update.
  double getBpm();
  double getTrackSampleRate();
  double getEngineParameter(int id);
  void update();

  VolumeRamp* ramp(int n) const { return ramps_[n & 3].get(); }

  TurnovaMixer* const owner;
  const int index;

  // Engine objects.
  std::atomic<Player*> currentPlayer{nullptr};
  int playerKind = 0;  // 1 in memory, 2 streaming, 3 video, 4 karaoke graphics
  std::shared_ptr<CID3v2Tag> tag;  // the track or input last put in; a track is loaded while set
  EffectGroup* effects = nullptr;   // the deck's chain
  EffectGroup* effects2 = nullptr;  // applied to mix pair 1 only
  int vinylType = 0;
  std::atomic<bool> sourceLoaded{false};

  // Output gains.
  double volume = 1.0;
  double rearVolume = 0.0;
  std::atomic<double> cueLevel{0.0};  // 0: cue off
  double lastCueLevel = 1.0;
  double balance = 0.5;
  double frontRearBalance = 0.0;
  int crossfaderSide = 0;  // 0 none, 1 left, 2 right
  int videoCrossfaderSide = 0;
  double replayGainAmp = 1.0;
  bool replayGainStored = true;
  double videoEffectStrength = 1.0;

  // Transport and tempo.
  double speed = 1.0, speedTarget = 1.0;
  double bpm = 50.0;
  int bpmConfidence = 0;
  double cuePoint = 0;
  bool hasPlayed = false;
  int64_t firstPlayTime = 0, loadTime = 0;
  bool playPressed = false, cueHeld = false;
  double lastSeekTime = 0;
  double startupTime = 0, defaultStartupTime = 0, brakeTime = 0, defaultBrakeTime = 0;
  TurnovaPlayer* syncMaster = nullptr;
  double reverseStartPosition = -1.0;
  double pitchRange = 8.0;
  bool tempoControl = false;  // key lock: the tempo changes without the pitch

  // Track data.
  std::vector<CuePointRecord> cuePoints;
  std::vector<CuePointRecord> storedLoops;
  std::vector<double> beatMarks;
  double startOfSound = 0, endOfSound = 0;
  bool startOfSoundFound = true, endOfSoundFound = true;
  double lastSilenceCheck = 0;

  // Sources.
  std::atomic<int> inputIndex{-1};
  std::atomic<bool> liveInput{false};
  std::atomic<bool> recordSource{false};
  bool vinylControlOn = false;
  bool relativeMode = false;
  double liveStoreSampleRate = 0;  // the live waveform store's rate; 0 while there is no store
  std::atomic<uint32_t> capturedFrames{0};

  // Other state, initial values only.
  double lastUpdateTime = 0;
  double loopPreset = 4.0;
  double loopInMark = -1.0;
  double beatInBar = 1.0;
  double lfoMinimum = 0.0, lfoMaximum = 1.0, lfoPeriod = 4.0;
  int lfoValueId = 59;
  std::string deckText;

 private:
  // Ramp targets from the deck's gains and the mixer's state.
  void applyGains();
  double crossfaderGain() const;

  std::unique_ptr<VolumeRamp> ramps_[4];
  std::unique_ptr<EffectGroup> effectsOwned_, effects2Owned_;

  // Loading and unloading.
 public:
  // Closes the loaded track: changed cue points, loops and beat marks into the tag, the play
  // into the history once it lasted over 40 s, the overview into the tag cache, the length
  // frame when the file told it, the engine player closed. Nothing happens without a track.
  void unloadTrack();
  // The track's replay gain (dB, plus REPLAYGAIN_PREAMP) as the limiter's amplification, held
  // to at most 1.5 at the track's peak.
  void applyReplayGain(double gainDb, double peak);
  // The transport's operations loading calls.
  void syncToDeck(TurnovaPlayer* master, bool targetOnly, bool alignPhase, int beatsPerBar);
  void updateBeatMarks();

  // Why the last load failed (also shown in the deck text); empty after a good one.
  std::string loadError;
  // Machine facts loading reads: physical memory in MB and the calendar time in seconds (the
  // machine's unless a test sets them).
  std::function<double()> physicalMemoryMb;
  std::function<int64_t()> calendarClock;

 private:
  double machineMemoryMb() const;
  int64_t calendarNow() const;
  void setParam(int id, double value, double extra);
  void loadLog(const std::string& text);
  Player* playerOfKind(int kind);
  // Detaches the PCM buffer from every player of the deck, frees it and allocates `samples`
  // 16-bit samples; false (and no buffer) when that fails.
  bool allocatePcm(int64_t samples);
  void detachPcmBuffer();
  void readTrackTag(const std::string& path);
  void resetSpeed();

  std::unique_ptr<Player> memoryPlayer_;
  std::unique_ptr<WavoPlayer> streamingPlayer_;
  std::unique_ptr<VideoPlayerAVCodec> videoPlayer_;
  std::unique_ptr<CDGPlayer> karaokePlayer_;
  std::unique_ptr<int16_t[]> pcm_;
  int64_t pcmCapacity_ = 0;  // in 16-bit samples
  bool trackOpen_ = false;   // the current player holds the loaded track
  double loadPhaseStart_ = 0;
};

}  // namespace deckcore
