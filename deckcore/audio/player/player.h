#pragma once
// One deck's audio source: holds a track decoded into a caller-supplied buffer of interleaved
// 16-bit PCM (filled while it already plays) and renders one output frame at a time at any
// speed, forwards or backwards, with loops, jumps with crossfades, pause and fade-in, auditions
// and key lock. Driven through numbered parameters.
//
// Threads: renderBlock (and renderFrame, a block of one), renderAt, appendFrames and
// overdubFrames run on the audio thread and only try the render lock (a busy player renders a
// silent block); they never block, allocate or log.
// Load steps run on the loading thread (or inside rendering, or from a control thread's
// decodeThrough) and only try the decode lock.
// open, close and setBuffer come from the control thread and take both locks, render lock
// first; a restart of the analysis (parameters 20 and 51) takes the decode lock alone. Parameter writes come from the control thread; play state, seeks and loop points take
// the render lock (they move several values that must agree), the rest are Relaxed values that
// the next block picks up.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/loading/track_loading.h"
#include "audio/player/resample.h"
#include "audio/player/splice_scores.h"
#include "audio/player/timecode_follow.h"
#include "audio/player/volume_ramp.h"
#include "utils/relaxed.h"

namespace deckcore {

class AudioDecoder;
class GainAnalysis;
class WaveformStore;
class fft;

// 0 stopped or paused, 1 playing, 2 audition of the 0.2 s after the position, 3 before it.
enum PlayState : int32_t { kStopped = 0, kPlaying = 1, kAuditionAfter = 2, kAuditionBefore = 3 };

// A caller's own read cursor for Player::renderAt.
struct RenderCursor {
  double position = 0.0;
  double step = -1000.0;  // -1000: take the player's step at the first call
};

class Player : public LoadingClient, public TimecodeDeck {
 public:
  static constexpr int kFadeFrames = 50;
  static constexpr float kCrossfadeLength = 128.0f;
  static constexpr double kEarliestPosition = -88200.0;
  // Every decoder read fits this many bytes (six-channel WAV and AIFF write 12288 at once).
  static constexpr int kScratchBytes = 12288;

  Player();
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  virtual double findSplicePoint();
  virtual double refineSplicePoint();
  virtual void setPosition(double x);
  virtual double mapPosition(double x);
  virtual int64_t mapFrame(int64_t frame);
  virtual int readFloat(float* buffer, int bytes);
  virtual int readPcm(int16_t* buffer, int bytes);
  virtual void updateResamplers();
  virtual void postProcess(float& left, float& right);
  virtual void renderAudition(float& left, float& right);
  // Opens a file, or the empty source for an empty path. Result: the bytes the caller must give
  // with setBuffer, or minus the decoder's error.
  virtual int64_t open(const std::string& path, int taps, int option, int flag);
  virtual void close();
  // Renders frames output frames (the driver's buffer) into left and right: one render-lock
  // try for the whole block (a busy lock gives a silent block), then every frame as the
  // player defines it, loops, jumps, fades and ramps at the same frames as frame by frame.
  virtual void renderBlock(float* left, float* right, int frames);
  void renderFrame(float& left, float& right) { renderBlock(&left, &right, 1); }
  int loadStep(int level) override;
  virtual void renderAt(RenderCursor& cursor, float* values, int count);
  void setSpeed(double x, int ramp) override;
  virtual void seek(double x);
  void jumpTo(double x) override;
  virtual void setPlayState(int state);
  virtual void setParameter(int id, double value, double extra);
  virtual double getParameter(int id, int index);
  // The beat detector of the player's own analyser.
  double getBeatParameter(int id, int index) const;
  void setBeatParameter(int id, double value);
  // frames: count frames laid out as the buffer (channels samples each).
  virtual void appendFrames(const int16_t* frames, int count);
  // frames: count stereo frames.
  virtual void overdubFrames(const int16_t* frames, int count);
  bool isStreaming() const override { return false; }
  double loadingSpeed() const override { return speed_; }
  double loadingRatio() const override {
    const double rendered = renderedFrames_;
    return rendered > 0.0 ? decodedFrames_ / rendered : 1.0;
  }
  virtual bool isActive() const { return playState_ > 0; }
  virtual int getSample(int64_t frame, int channel);
  virtual double getAnalysedFrames() const { return analysedFrames_; }
  // Whether getSample reads frames [first, end) as decoded (frames past the track's end read
  // as silence and count as held).
  virtual bool holdsFrames(int64_t first, int64_t end) const;
  // From a control thread about to copy frames [first, end): load steps until they are held,
  // the decoder stops making progress, or budgetMs has passed. True when they are held.
  // The loading thread paces itself a little ahead of the play position, so a copy of a
  // stretch ahead of it would otherwise read silence.
  bool decodeThrough(int64_t first, int64_t end, double budgetMs);

  void setBuffer(int16_t* buffer, int64_t bytes);
  void chooseResampler();
  // Once per audio buffer from the mixer: buffer length and the audio thread's load in percent.
  void tuneLoading(int frames, double cpuPercent);

  // Read-only views for the engine and tests.
  int channels() const { return channels_; }
  double playPosition() const override { return playPosition_; }
  double readPosition() const { return readPosition_; }
  double speed() const { return speed_; }
  double step() const override { return step_; }
  double speedGain() const { return speedGain_.getTarget(); }
  int32_t playState() const { return playState_; }
  int64_t framesLoaded() const { return framesLoaded_; }
  int64_t length() const { return length_; }
  double fileRate() const override { return fileRate_; }
  double lengthFrames() const override { return static_cast<double>(length_); }
  bool isPlaying() const override { return playState_ > 0; }
  // From the timecode follower on the audio thread: no lock (the render path reads on the same thread).
  void setPlaying(bool on) override { setPlayState(on ? kPlaying : kStopped); }
  // Once per input frame on the audio thread, before this deck renders that frame.
  void followFinalScratch(FinalScratch& fs) { follow_.followFinalScratch(fs); }
  void followMsPinky(MsPinky& mp) { follow_.followMsPinky(mp); }
  double spliceWindow() const { return spliceWindow_; }
  double nextSplice() const { return nextSplice_; }
  bool forceSplice() const { return forceSplice_; }
  int crossfadeCounter() const { return crossfadeCounter_; }
  const Resample& currentResampler() const { return *current_; }
  const Resample& resampler(int i) const { return resamplers_[i]; }
  WaveformStore& waveformStore() { return *store_; }
  // Blocks renderBlock found the render lock held by a control thread (and left silent).
  uint64_t busyRenderBlocks() const { return busyBlocks_.load(std::memory_order_relaxed); }

 protected:
  // One frame of the buffer at a fractional file position through a resampler; positions
  // that map to no buffer frame read as silence.
  virtual void readFrame(Resample& resampler, double position, float& left, float& right);
  // Derived players register with the loading thread at the end of their own constructor
  // (startLoading), so that the thread never steps a player whose construction has not ended.
  explicit Player(bool registerNow);
  void startLoading();
  // True on the thread that renders a block of this player, with its render lock held: load
  // steps run there when no loading thread runs. The thread's id is kept in the player (no
  // thread-local storage, whose first touch in a loaded library may allocate or lock).
  bool onRenderPath() const { return renderingThread_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  void resetForOpen();
  int32_t openSource(const std::string& path, int option, int flag, bool monoAllowed);
  void finishOpen(int taps);
  void closeSource();
  std::unique_lock<std::mutex> closeForOpen(int waitMs, int maxWaits);
  // The render lock for a control thread's write; nothing on the render path, which holds it.
  std::unique_lock<std::mutex> lockForControl();
  void pacedLoading();
  void decodeBlock();
  // One frame with every rule of the player (the render lock held).
  void renderOne(float& left, float& right);
  // The frames from here on, at most `most`, in which only the position moves; result: the
  // frames rendered (0 when the next frame needs the general way).
  int renderSteady(float* left, float* right, int most);
  static constexpr int kSteadyRun = 256;  // positions gathered at once on the stack
  int framesBeforePacing(int most) const;
  // The positions [low, high) around `position` whose frames the steady loop may read straight
  // from the buffer, frame n at buffer frame n + shift, with no mapping side effect; false when
  // there are none. The whole-file player reads every position so.
  virtual bool steadySpan(double position, const Resample& resampler, double& low, double& high,
                          int64_t& shift);
  void countPacing(int frames);
  void keyLockRead(float& left, float& right);
  // The samples the splice search compares, read straight from the buffer (or a ring).
  using SpliceSamples = deckcore::SpliceSamples;
  virtual SpliceSamples spliceSamples() const;
  void openAnalysis();
  // The analysis of the track from its first frame again, by a fresh spectrum analyser and gain
  // analysis, without the beat marks and tempo the earlier pass left; takes the decode lock.
  void restartAnalysis(bool waveformToo);
  int analyseStep(int level);
  // One frame to the beat analyser (and its bands to the store); the analyser's result.
  int feedBeat(int64_t frame, float left);
  void setKeyLock(double value);
  void setLoop(double value);
  void reanchorShadow();
  int64_t clampedLoaded(int64_t value) const;
  // How far the decoder has got in the track, in frames (grows with every decoded frame).
  virtual int64_t decodedEnd() const { return framesLoaded_; }

  // Key lock.
  Relaxed<double> storedValue_{0.1};
  Relaxed<double> spliceWindow_{500.0};
  Relaxed<double> framesSinceSplice_{-1.0};
  Relaxed<bool> forceSplice_{false};
  Relaxed<double> bestScore_{0.0};
  Relaxed<double> smoothedScore_{0.0};

  // Source and loading.
  std::unique_ptr<AudioDecoder> decoder_;
  Relaxed<bool> fileOpened_{false};
  Relaxed<int32_t> openResult_{0};
  Relaxed<bool> endReached_{false};
  Relaxed<bool> loadBusy_{false};
  std::mutex decodeLock_;
  std::mutex renderLock_;
  // Counts finished render passes (release): a writer that loads it (acquire) before
  // overwriting ring slots knows every read made by those passes is over.
  std::atomic<uint64_t> renderPasses_{0};
  std::atomic<uint64_t> busyBlocks_{0};
  std::atomic<std::thread::id> renderingThread_{};  // the thread in renderBlock, else none
  Relaxed<bool> closing_{false};
  Relaxed<bool> loaded_{false};
  Relaxed<int64_t> pendingDecoderSeek_{-1};
  Relaxed<int32_t> checkCounter_{0};
  Relaxed<double> decodeBudget_{60.0};
  Relaxed<double> loadMultiplier_{1.0};
  Relaxed<int32_t> batchCounter_{0};
  Relaxed<bool> decodedSinceCheck_{false};
  Relaxed<bool> moreToLoad_{false};
  Relaxed<int32_t> loadInterval_{256};

  Resample resamplers_[3];  // a, 3a/4 and 3a/2 taps
  Relaxed<Resample*> current_{&resamplers_[0]};
  VolumeRamp speedGain_;
  Relaxed<int32_t> playState_{kStopped};

  Relaxed<int16_t*> buffer_{nullptr};
  Relaxed<int64_t> capacity_{0};
  Relaxed<int64_t> length_{1};
  Relaxed<double> playPosition_{0.0};
  Relaxed<double> readPosition_{0.0};
  Relaxed<double> nextSplice_{0.0};
  Relaxed<double> pendingPosition_{-1.0};
  Published<int64_t> framesLoaded_{0};  // the buffer holds decoded frames below it
  Relaxed<double> step_{1.0};
  Relaxed<double> speed_{1.0};
  Relaxed<bool> loadAsMono_{false};
  int16_t scratch_[kScratchBytes / 2] = {};

  Relaxed<double> rampStart_{1.0}, rampTarget_{1.0}, rampLength_{0.0}, rampCounter_{0.0};
  Relaxed<double> keyLockRate_{0.0};
  Relaxed<double> outputRate_{44100.0};
  Relaxed<double> fileRate_{44100.0};
  Relaxed<bool> monoBuffer_{false}, monoFile_{false};
  Relaxed<int32_t> decoderOption_{0};
  Relaxed<int32_t> channels_{2};
  Relaxed<int32_t> fileChannels_{2};
  int32_t bytesPerSample_ = 2;
  Relaxed<bool> repeat_{false};
  Relaxed<int32_t> pauseFadeCounter_{0};
  Relaxed<double> pausePosition_{0.0};
  Relaxed<int32_t> fadeInCounter_{0};
  Relaxed<double> crossfadePosition_{0.0};
  Relaxed<int32_t> crossfadeCounter_{0};
  float crossfadeLength_ = kCrossfadeLength;

  // Loops.
  Relaxed<double> loopIn_{-1.0}, loopOut_{-1.0};
  Relaxed<bool> loopOn_{false};
  Relaxed<double> shadowStart_{-1.0}, shadowEnd_{-1.0};
  Relaxed<double> loopLength_{-1.0};
  Relaxed<double> shadowPosition_{0.0};

  // Analysis while loading. The counts of analysed and drawn frames are published after the
  // samples they cover were read: a thread that finds the whole track analysed (parameter 55)
  // and then writes into the track (an overdub) writes after those reads.
  Published<int64_t> analysedFrames_{0};
  // The frames of this pass the beat analyser has been fed, from the first: behind the pass
  // while the beat analysis is off, caught up once it is on. Published: a reader that finds the
  // whole track fed (parameter 55) reads the detector's final result.
  Published<int64_t> beatFrames_{0};
  Relaxed<int64_t> gainAnalysedFrames_{0};
  Relaxed<bool> beatAnalysis_{false}, gainAnalysis_{true}, gainAnalysisDone_{false};
  Published<int64_t> waveformFrames_{0};
  Relaxed<bool> waveformBuilding_{true};
  Relaxed<int32_t> directionMute_{0};
  Relaxed<bool> gainFollowsSpeed_{true};
  Relaxed<double> replayGain_{0.0};
  Relaxed<bool> replayGainCached_{false};
  Relaxed<bool> overdubAlignment_{true};
  Relaxed<double> jitterThreshold_{0.0035};
  Relaxed<int32_t> smoothingMode_{2};
  TimecodeFollow follow_{*this};
  Relaxed<double> averageCpuLoad_{35.0};
  Relaxed<double> renderedFrames_{0.0}, decodedFrames_{0.0};
  std::unique_ptr<WaveformStore> store_;
  std::unique_ptr<fft> analyser_;
  std::unique_ptr<GainAnalysis> gainAnalyser_;
  Relaxed<bool> bandWaveform1_{false}, bandWaveform2_{false};
  Relaxed<double> spliceWindowMax_{22000.0};
};

}  // namespace deckcore
