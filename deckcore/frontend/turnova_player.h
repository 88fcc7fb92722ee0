#pragma once
// One deck of the second front end: the engine player that plays its source, the loaded track's
// tag, the four volume ramps the audio callback mixes it through (0 main pair, 1 headphones,
// 2 mix pair 1, 3 mix pair 2), its two effect chains (the second on mix pair 1 only), its cue
// points and loops, and its output gains and routing.
//
// Threads: every operation runs on the window thread. The audio threads read the ramps (whose
// targets are atomic), the chains (made at construction, never replaced), and the fields marked
// atomic below; nothing they read is freed while the deck lives.
#include <array>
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
class EnergyTempoJob;
class FinalScratch;
class WaveformStore;
class Picture;
class Player;
class VideoPlayerAVCodec;
class WavoPlayer;
class TurnovaMixer;
class VinylControl;
class VolumeRamp;
struct FrontEndSettings;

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
  // The deck's tempo, at least 10: live detector, beat marks, stored or analysed tempo; times the
  // speed (speedValue, or the engine's when 0) with timesSpeed.
  double getBpm(bool timesSpeed = false, bool force = false, double speedValue = 0, bool useLive = true);
  // The file's rate; 44100 while no track gives one.
  double getTrackSampleRate();
  // The engine player's value (index: the element of an array value); 0 without a player.
  double getEngineParameter(int id, int index = 0);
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
  // The energy-peak estimate of the track: asked once the engine has analysed the whole track
  // and is unsure of its tempo; once taken it is the deck's tempo instead of the engine's.
  bool energyTempoAsked = false, energyTempoTaken = false;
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

  // Transport, jog, sync and loops.
  // Everything here runs on the window thread; times are ms of the mixer's clock. The engine
  // player hears of it only through its parameters.
  void togglePlay();
  void pressCue();
  void releaseCue();
  // snap: onto the beat (an onset search when paused, whole 2- or 4-beat steps when playing).
  void setPositionMs(bool snap, double positionMs);
  void setBpm(double value, bool writeTag);
  // The beat marks into the waveform store as its hand-set marks.
  void updateBeatMarks();
  // The beat within the store's cycle of eight, with the part of the beat that has passed.
  double getBeatCounter();
  // n counts from 1.
  void jumpToCuePoint(int n, bool keepPhase);
  void storeLoop(int n);
  void recallLoop(int n);
  // held: the speed a running jog action will restore.
  double getSpeed(bool held);
  void setSpeed(double s, bool setTarget);
  void applySpeed(double s, double rampMs);
  void setSpeedTarget(double s);
  void applyTempoControl();
  // Jog actions: 0 none, 1 timed bend, 2 growing bend, 3 scratch, 4 platter follow, 5 brake,
  // 6 start-up, 7 reverse, 8 backspin.
  void setJogState(int state, double a, double b, double c);
  void updateJog(double stepMs);
  void setJogTouch(bool release);
  double estimateJogVelocity(double movement);
  void addPlatterMovement(double movement, double unitsPerSecond, double timeMs);
  double measurePlatterSpeed();
  // 0 bend, 1 scratch, 2 browse, 3 search: the controllers' tab of that name.
  void setJogMode(int mode);
  void syncToDeck(TurnovaPlayer* master, bool targetOnly, bool alignPhase, int beatsPerBar);
  void alignBeatPhase(TurnovaPlayer* master, int beatsPerBar);
  void adjustBpm(bool halveOrDouble, double delta);
  void tapTempo();
  // The nearest beat of the grid at a time (negative: the play position) and its number 1-8;
  // 0 without a grid.
  double getBeatPositionMs(int& beat, double timeMs);
  void cyclePitchRange(const std::string& presets, bool down);
  void setEngineParameter(int id, double value, double extra);
  // The timecode decoder, fed by an input of inputRate frames a second (it runs at that rate).
  void setTimecodeDecoder(VinylControl* decoder, double inputRate);
  double getTimecodeParameter(int id);
  void setTimecodeParameter(int id, double value);
  void setTimecodeSensitivity(double value);
  void setPitchSmoothing(double value);
  void setVinylSpeedMultiplier(double value);
  void startCalibration();
  // A video or karaoke-graphics deck draws its current picture fitted and centred in the box
  // (extra is handed on unused); other decks draw nothing. In karaoke mode a paused deck 0 draws
  // the karaoke queue instead.
  void drawVideoFrame(Picture* target, float x, float y, float width, float height, float extra, double aspect);
  struct Spectrum {
    std::array<float, 16> bands{};
    float peak = 0.00001f;
    double peakTime = 0;
  };
  // The chain analyser's bands nearest the playback, with the auto-scaling peak.
  const Spectrum& updateSpectrum();
  // Loops: the engine's own, or the echo of the chain on live input and absolute vinyl.
  bool isLoopActive();
  double getLoopLengthBeats();
  double getLoopLengthMs();
  double getLoopInMs();
  void setLoopLengthBeats(double beats);
  void multiplyLoopLength(double factor);
  void startLoop();
  void exitLoop();
  void moveLoop(bool inBeats, double amount);
  void moveLoopOut(bool inBeats, double amount);
  void setLoopSlide(double rate, bool on);
  void reloop(bool exitIfActive);
  void setLoopIn(bool keepPending, bool keepWhileLooping);
  void setLoopOut(bool quantize, bool exitIfActive, bool onlyWithMark);

  double heldSpeed = 1.0;
  int jogState = 0, jogMode = 0;
  double jogCallTime = 0, jogStateStart = 0, jogA = 0, jogB = 0, jogC = 0, jogStartA = 0;
  double scratchOffset = 0, jogStartPosition = 0;
  bool scratchStartedPlayback = false, platterTouched = false;
  bool restoreTempoControl = false, tempoControlOffAfterBend = false;
  double tempoMix = 1.0, referenceSpeed = 1.0;
  struct PlatterEntry {
    double time = 0, arrival = 0, movement = 0;
  };
  std::array<PlatterEntry, 400> platterRing{};
  int platterWrite = 0;
  double smoothedJogRate = 0, platterUnits = 1000.0, followPosition = 0;
  bool platterNewData = false, platterDataPending = false;
  double jogGestureStart = 0, motorizedPlatterPosition = 0, turnOffset = 0;
  double speedTolerance = 0.02, referencePlatterSpeed = 0;
  std::vector<double> tapTimes;
  double lastTapTime = 0;
  VinylControl* timecodeDecoder = nullptr;
  double timecodeInputRate = 0;
  double timecodeSensitivity = 0, pitchSmoothing = 0, vinylSpeedMultiplier = 1.0;
  bool calibrating = false;
  double calibrationStart = 0, signalStrength = 0, measuredJitter = 0;
  Spectrum spectrum;
  double loopSlideRate = 0, loopSlideStart = 0;
  // The touchpad's two bindings: the values its x and y axes show.
  int touchpadXValue = 0, touchpadYValue = 0;
  std::string touchpadXSpecifier, touchpadYSpecifier;

 private:
  const FrontEndSettings& settings() const;
  bool isPlaying() { return getEngineParameter(0) > 0.5; }
  bool isChainLoopDeck(bool exact);
  void prepareVinylForLoop();
  void realignFollowers(bool targetOnly);
  double syncRatio(double masterBpm, double ownBpm) const;
  double onsetScore(int block, int n, double window);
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

 public:
  // A track is loaded or the deck plays its line input: a tempo is the deck's to show.
  bool hasTempoToShow() const { return tag || trackOpen_ || liveInput.load(std::memory_order_relaxed); }

 private:
  // ---- Per-frame update, sources and vinyl-control set-up ----
  // Window thread, but for the atomics the audio callback reads.
 public:
  // The deck's input as a 15-minute in-memory recording, played like a track.
  void setRecordInput(int input);
  // The input passed through live; the same input again switches live input off.
  void setLineInput(int input);
  // Vinyl control on or off, listening to that input.
  void setVinylControl(bool on, int input);
  // The rate of the device feeding the decoder changed (the input assignment does this).
  void setTimecodeInputRate(double rate);
  // The decoder the vinyl set-up made (null before the first switch-on); kept for the deck's life.
  FinalScratch* ownTimecodeDecoder() const { return decoderOwned_.get(); }
  // Where the auto cue looks and what it found is in the track-data fields above.
  double searchStep = 0, nextSearchTime = 0;
  int searchMode = 0;  // 1: the step is in seconds, else in beats
  bool automaticGainControl = false;
  double inputGain = 10000.0;
  bool browsing = false;
  double browseTime = 0, browseAccumulator = 0;
  bool adoptMultiplier = false;  // vc: take the record's speed as the multiplier on switch-on
  double adoptDueTime = 0;
  float codesPerSecond = 0, lastCodeCount = 0, expectedCodesPerSecond = 150.0f;
  double lastCodeTime = 0;
  bool lfoEnabled = false;
  int lfoShape = 0;
  std::string lfoValueSpecifier;
  double lfoPhase = 0, lastLfoTime = 0;
  // Read by the audio callback before the engine player follows the decoder: while set, the
  // player keeps its speed (the multiplier is being adopted).
  std::atomic<bool> timecodeFollowHold{false};
  // The live input's waveform (one hour), made by the first live input and kept.
  std::unique_ptr<WaveformStore> liveWaveformStore;
  // Samples the machine lets a record buffer have (0: no limit beyond the allocator's).
  int64_t recordBufferCeiling = 0;
  // The calibration report's file, once written.
  std::string calibrationReportPath;
  // The report's warnings, joined.
  std::string calibrationWarnings;

 private:
  void updateAutoCue(double now);
  void updateEnergyTempo();
  void updateVinylControl(double now);
  void finishCalibration();
  void updateLfo(double now);
  // Makes the in-memory player current (under the audio devices' locks when it exists).
  void useMemoryPlayer();
  std::unique_ptr<FinalScratch> decoderOwned_;
  std::unique_ptr<EnergyTempoJob> energyTempoJob_;
  // ---- end of per-frame update, sources and vinyl-control set-up ----
  // ---- Skin values (the skin interface's numbers and states) ----
 public:
  // The speed a controller's pitch display was last told; 0 before the first report.
  double lastReportedSpeed = 0;
  // The motorized platter's remembered state and when it last changed (ms of the clock).
  bool motorRunning = false;
  double motorChangeTime = 0;
  // ---- end of skin values ----
  // ---- Deck state of the skin's actions (the action dispatcher sets it) ----
 public:
  // The next cue point or loop slot press stores, or deletes; never both.
  bool cueStoreMode = false, cueDeleteMode = false;
  bool timeRemaining = false;  // the time texts show the remaining time
  // A held seek: speed 0 when none runs; start time on the mixer's clock.
  double seekSpeed = 0, seekStartTime = 0;
  int seekMode = 0;
  // Jog input: the movement summed over the gesture (jogGestureStart), the last absolute platter
  // position (negative: unknown) and the motorised platter's previous position.
  double jogAccumulator = 0, lastPlatterPosition = -1.0, motorizedPreviousPosition = 0;
  // The video effect file drawn over the deck's picture (empty: none).
  std::string videoEffect;
  double volumeBeforeCut = 1.0;  // the front volume a held volume cut gives back
  // ---- end of the skin's actions' deck state ----
};

}  // namespace deckcore
