#pragma once
// One opened sound endpoint of the second front end (the JACK role, a PortAudio output or a
// PortAudio input): the routing of the four decks, four input pairs and four mix pairs to its
// channels, the block buffers Turnova::processAudio fills, the input rings other devices feed,
// the load figure and the watchdog the frame tick runs.
//
// Threads:
// - The device's own audio thread runs one block at a time (runBlock): it only TRIES the
//   device lock and writes silence for a block the main thread holds or waits for, so it never
//   waits and the main thread waits at most one block; it never allocates, logs or reads files
//   (buffers grow in open, on the main thread).
// - The main thread opens, closes and restarts the device, changes routing, decks and the
//   recorder only while it holds the lock (Turnova::lockAudioDevices), and runs checkWatchdog.
// - Another device's audio thread writes this device's input rings (pushInput) and headphone
//   pair (copyHeadphones) without the lock: each ring has one producer and one consumer whose
//   positions are published with release and read with acquire; the headphone pair is a triple
//   buffer: the producer fills its own slot and swaps it with the shared one, the consumer swaps
//   its slot with the shared one when that holds a fresh block, so neither ever touches the
//   slot the other is using.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "frontend/turnova_mixer.h"
#include "platform/audio/audio_device.h"

namespace deckcore {

class Recorder;
class Turnova;
class TurnovaPlayer;
class agc_limiter;
class FinalScratch;

// A float block aligned on 16 bytes, grown and never shrunk.
struct AlignedBlock {
  float* data = nullptr;
  int size = 0;
  AlignedBlock() = default;
  AlignedBlock(const AlignedBlock&) = delete;
  AlignedBlock& operator=(const AlignedBlock&) = delete;
  ~AlignedBlock() { std::free(data); }
  void grow(int frames, bool zero);
};

class TurnovaAudioDevice : public MixerDevice {
 public:
  // name: the configured name; the kind prefix ("ASIO - ", "WASAPI - ", "WaveIn - ") is dropped.
  TurnovaAudioDevice(Turnova* owner, const std::string& name, const std::string& kindPrefix, bool input);
  ~TurnovaAudioDevice() override;
  TurnovaAudioDevice(const TurnovaAudioDevice&) = delete;
  TurnovaAudioDevice& operator=(const TurnovaAudioDevice&) = delete;

  // Interleaved writers of the output block: frames of a float pair (engine range ±32768) into
  // two channels of a buffer of outputChannels channels of the device's sample type, through the
  // clamped driver conversions. Nothing happens unless 0 <= left, right < outputChannels.
  virtual void writeOutput(void* target, int frames, const float* left, const float* right, int leftChannel,
                           int rightChannel);
  virtual void addOutput(void* target, int frames, const float* left, const float* right, int leftChannel,
                         int rightChannel);

  bool isOpen() const override { return open_.load(std::memory_order_acquire); }
  double loadFigure() const override { return load_.load(std::memory_order_relaxed); }
  bool isMainOutput() const override { return mainOutput; }
  bool servesDeck(int deck) const override { return decksOnDevice[deck & 3]; }

  // Opens the endpoint: rate, format, channels, buffers; starts the stream. Never throws: a
  // failure sets the error flag and text and leaves the device closed.
  virtual bool open() = 0;
  virtual void close() = 0;
  // 0 nothing to do, -1 not open or never ran, -2 restarted on request, -3 restarted because no
  // audio arrived for 5 s.
  virtual int checkWatchdog();
  // The frames of the stream's last block (or of the open), for any thread.
  int getBlockFrames() const { return streamFrames_.load(std::memory_order_relaxed); }
  void setBufferSize(int frames) { requestedBlockFrames = frames; }
  virtual bool matchesName(const std::string& name) const;
  std::string getName() const { return name_; }
  virtual std::string getKind() const { return {}; }

  // The device lock: held by the audio thread for a block, by the main thread for a swap. The
  // main thread first says it is waiting, and a block that starts while it waits is silence
  // without trying the lock: an audio thread that comes round again at once (a device that never
  // makes its writer wait, such as ALSA's null PCM) would otherwise take the lock back before
  // the woken main thread runs, again and again. So the main thread waits at most for the block
  // in progress, never for a device's write or sleep, which happen outside the lock.
  void lock() {
    lockWaiters_.fetch_add(1, std::memory_order_seq_cst);
    mutex_.lock();
    lockWaiters_.fetch_sub(1, std::memory_order_relaxed);
  }
  void unlock() { mutex_.unlock(); }
  bool tryLock() { return mutex_.try_lock(); }
  // Threads waiting in lock() now (tests see a waiter through it).
  int lockWaiters() const { return lockWaiters_.load(std::memory_order_seq_cst); }

  // Grows every block buffer to at least frames (main thread, or open); block frames = frames.
  void ensureBuffers(int frames);
  // Appends count frames to input ring `pair` (another device's audio thread); a block that
  // does not fit into the free part of the ring is dropped whole. Returns whether it was taken.
  bool pushInput(int pair, const float* left, const float* right, int count);
  // Reads count frames of input ring `pair` into left/right; false (nothing read) when fewer
  // are there.
  bool popInput(int pair, float* left, float* right, int count);
  int inputAvailable(int pair) const;
  // This device's headphone mix (pair 3) handed to target, which plays it in its next block.
  void copyHeadphones(int frames, TurnovaAudioDevice* target);
  // The highest channel the deck and mix outputs use, plus one (at least 1).
  int outputChannelsNeeded() const;

  // One block of the device's stream: tries the lock (silence when the main thread holds it),
  // reads the inputs, runs the mix, writes the outputs, counts frames and load.
  void runBlock(const tnv::platform::AudioBlock& block);

  // The clock (ms) of the watchdog and the load figure; tests inject one.
  std::function<double()> clock;

  Turnova* const owner;
  int requestedBlockFrames = 0;

  // Block buffers (blockFrames valid, allocatedFrames long).
  AlignedBlock deckLeft[4], deckRight[4];
  AlignedBlock mixLeft[4], mixRight[4];  // 0 main, 1 and 2 further, 3 headphones
  int blockFrames = 0;
  int allocatedFrames = 0;
  int ringLength = 0;

  // Routing (main thread under the lock; the audio thread reads).
  bool mainOutput = false;
  bool mixes = false;
  bool decksOnDevice[4] = {};
  int deckOutputChannels[4][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  int inputChannels[4][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  int mixOutputChannels[4][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  TurnovaAudioDevice* headphoneDevice = nullptr;
  TurnovaAudioDevice* inputForwardDevice[4] = {};
  TurnovaPlayer* inputRecordingDeck[4] = {};
  // A pair that carries a deck's timecode record: the deck and its decoder (the application's).
  TurnovaPlayer* inputTimecodeDeck[4] = {};
  FinalScratch* inputTimecodeDecoder[4] = {};
  Recorder* recorder = nullptr;
  int recorderInputPair = -1;
  std::unique_ptr<agc_limiter> deckLimiters[4];
  // Forwarding between devices of different rates: a resampler per pair with its phase and
  // last frames kept between blocks, on buffers made in open.
  struct ForwardResampler {
    std::int64_t position = 0;  // the next output's place, in 1/(target rate) of an input frame
    float historyLeft[3] = {}, historyRight[3] = {};
  } forwardResampler[4];
  AlignedBlock resampleLeft, resampleRight;
  AlignedBlock scratchLeft, scratchRight;  // one input block on its way out of its ring

  // Live-input jitter buffer of the callback.
  int liveFillTarget = 0;
  bool liveBuffering = false;

  // Endpoint facts (set by open).
  double sampleRate = 44100;
  tnv::platform::SampleType sampleType = tnv::platform::SampleType::Float32;
  int outputChannelCount = 0;
  int inputChannelCount = 0;
  bool inputDevice = false;
  bool outputDevice = false;
  bool exclusive = false;
  std::string errorText;
  bool errorFlag = false;

  // Watchdog state, kept by the audio thread.
  std::atomic<double> lastCheckTime{0};
  std::atomic<int> framesCounted{0};
  std::atomic<int> deviationCount{0};
  std::atomic<int> restartCount{0};
  std::atomic<bool> restartRequest{false};
  std::atomic<int> silentBlocks{0};  // blocks the main thread's lock turned to silence

 protected:
  // Reads the device's inputs into the input rings (the block's input channels).
  virtual void readInputs(const tnv::platform::AudioBlock& block);
  // One input pair of the block (its channels lc and rc) into ring p.
  void readInputPair(const tnv::platform::AudioBlock& block, int p, int lc, int rc);
  // Writes the mix and the decks' own outputs into the block.
  virtual void writeOutputs(const tnv::platform::AudioBlock& block);
  void writeSilence(const tnv::platform::AudioBlock& block);
  double now() const;
  void setOpen(bool open) { open_.store(open, std::memory_order_release); }
  // The ends of an open shared by the device kinds over a platform stream: a failure drops the
  // stream and records its text (false for the caller to return); the start marks the device
  // open before the stream runs and undoes that when it does not; the close takes the stream
  // away under the device's lock first, so no block is written into a closing stream.
  bool failOpen(std::unique_ptr<tnv::platform::AudioDevice>& stream, std::string text);
  bool startStream(std::unique_ptr<tnv::platform::AudioDevice>& stream, const std::string& failureText);
  void closeStream(std::unique_ptr<tnv::platform::AudioDevice>& stream);
  // Reopens after a watchdog finding.
  void restart();

  std::string name_;
  std::atomic<bool> open_{false};
  std::atomic<double> load_{0};
  std::atomic<int> streamFrames_{0};  // blockFrames as other threads may read it
  bool retryOpen_ = false;  // a watchdog restart could not open the endpoint yet
  double lastRetry_ = 0;

 private:
  friend class Turnova;
  std::recursive_mutex mutex_;
  std::atomic<int> lockWaiters_{0};
  AlignedBlock ringLeft_[4], ringRight_[4];
  std::atomic<int> ringWrite_[4] = {}, ringRead_[4] = {};
  static constexpr int kFreshBlock = 4;
  AlignedBlock headphoneLeft_[3], headphoneRight_[3];
  int headphoneBack_ = 0;                 // the producer's slot (the other device's thread only)
  std::atomic<int> headphoneShared_{1};   // the slot between them, | kFreshBlock when it is new
  int headphoneFront_ = 2;                // the consumer's slot (this device's thread only)
  int headphoneFrames_[3] = {};
};

// One block of a forwarded input pair from fromRate to toRate (see audio_callback.cpp); the
// frames written, at most capacity.
int resampleBlock(TurnovaAudioDevice::ForwardResampler& state, const float* inLeft, const float* inRight, int frames,
                  double fromRate, double toRate, float* outLeft, float* outRight, int capacity);

// Reads the kind word of a configured name: "ASIO", "WASAPI" (an empty name too), "WaveIn"
// (inputs only), or empty for a name of no known kind.
std::string audioDeviceKind(const std::string& name, bool input);

}  // namespace deckcore
