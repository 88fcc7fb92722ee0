// The PortAudio back end: ALSA devices, and PulseAudio or PipeWire through ALSA's default
// device. Streams are interleaved; a callback that returns false completes the stream.
#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/audio_device.h"
#include "platform/audio/blocking_stream.h"

namespace tnv::platform {
namespace {

// PortAudio's own count of initialisations is not safe across threads.
std::mutex& portAudioLock() {
  // Made on first use, so a hold constructed during static initialisation of another source file
  // still finds a working mutex.
  static std::mutex lock;
  return lock;
}

}  // namespace

// PortAudio counts its initialisations, so holds may overlap: the library stays up until the last
// successful one is released. A failure is kept in ok_ for the owner to test.
PortAudioHold::PortAudioHold() {
  std::lock_guard<std::mutex> hold(portAudioLock());
  ok_ = Pa_Initialize() == paNoError;
}
PortAudioHold::~PortAudioHold() {
  // A failed Pa_Initialize must not be paired with Pa_Terminate, which would take away a count
  // belonging to another hold.
  if (!ok_) return;
  std::lock_guard<std::mutex> hold(portAudioLock());
  Pa_Terminate();
}

namespace {

PaSampleFormat paFormat(SampleType type) {
  switch (type) {
    case SampleType::Int16: return paInt16;
    // PortAudio's paInt24 is packed, three bytes per sample, in agreement with bytesPerSample().
    case SampleType::Int24Packed: return paInt24;
    case SampleType::Int32: return paInt32;
    default: return paFloat32;
  }
}

// Under a hold of the caller's.
std::vector<PaDeviceIndex> deviceIndexes(bool input) {
  std::vector<PaDeviceIndex> found;
  // Negative on an error, in which case the loop does not run and the list is empty.
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && (input ? info->maxInputChannels : info->maxOutputChannels) > 0) found.push_back(i);
  }
  return found;
}

// The first line of each PCM's declared description, by the PCM's name (which is the name
// PortAudio's ALSA host gives a PCM of the configuration).
std::map<std::string, std::string> alsaPcmDescriptions() {
  std::map<std::string, std::string> found;
  void** hints = nullptr;
  // Card -1 asks for the PCMs of all cards along with those that belong to none.
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return found;
  for (void** h = hints; *h; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* description = snd_device_name_get_hint(*h, "DESC");
    if (name && description) {
      std::string line = description;
      // Without a newline find() gives npos, and substr then keeps the whole text.
      line = line.substr(0, line.find('\n'));
      // emplace keeps the first description if a name turns up twice.
      if (!line.empty()) found.emplace(name, line);
    }
    // The strings are allocated for the caller, apart from the hint list. Either may be null,
    // which free() accepts.
    std::free(name);
    std::free(description);
  }
  snd_device_name_free_hint(hints);
  return found;
}

std::vector<AudioDeviceInfo> listDevices(bool input) {
  std::vector<AudioDeviceInfo> list;
  // The device records read below belong to PortAudio and last only while it is initialised.
  const PortAudioHold hold;
  if (!hold.ok()) return list;
  const auto indexes = deviceIndexes(input);
  // ALSA's configuration is read only when there is a device to describe.
  const auto descriptions = indexes.empty() ? std::map<std::string, std::string>() : alsaPcmDescriptions();
  // Keeps the order of deviceIndexes(), so an entry's place in the result is the index with which
  // to open it.
  for (PaDeviceIndex i : indexes) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    const auto d = descriptions.find(info->name);
    list.push_back({info->name, info->maxInputChannels, info->maxOutputChannels, info->defaultSampleRate,
                    d == descriptions.end() ? std::string() : d->second});
  }
  return list;
}

class PortAudioDevice final : public AudioDevice {
 public:
  // Takes over the hold under which the index was looked up. Were PortAudio shut down in between,
  // a new initialisation could number the devices differently.
  PortAudioDevice(std::unique_ptr<PortAudioHold> hold, PaDeviceIndex index, bool input)
      : hold_(std::move(hold)), index_(index) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    name_ = info->name;
    // The direction not asked for offers no channels, even on a device that has both, so open()
    // refuses a request for it.
    maxIn_ = input ? info->maxInputChannels : 0;
    maxOut_ = input ? 0 : info->maxOutputChannels;
  }
  // The stream is closed in the destructor's body, before hold_ is destroyed and may shut
  // PortAudio down.
  ~PortAudioDevice() override { close(); }

  int availableInputChannels() const override { return maxIn_; }
  int availableOutputChannels() const override { return maxOut_; }

  bool open(const AudioStreamConfig& config, AudioCallback callback, void* user,
            std::string* error) override {
    close();
    if (config.inputChannels > maxIn_ || config.outputChannels > maxOut_) {
      if (error)
        *error = "Sound device \"" + name_ + "\": asked for " +
                 std::to_string(config.inputChannels) + " in / " +
                 std::to_string(config.outputChannels) + " out, it has " +
                 std::to_string(maxIn_) + " / " + std::to_string(maxOut_);
      return false;
    }
    config_ = config;
    // Overrides what the caller asked for, because process() hands over a single buffer per
    // direction. Callers can see the layout in config().
    config_.interleaved = true;
    callback_ = callback;
    user_ = user;
    PaStreamParameters in{}, out{};
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    auto fill = [&](PaStreamParameters& p, int channels, double defaultLatency) {
      p.device = index_;
      p.channelCount = channels;
      p.sampleFormat = paFormat(config_.type);
      // Zero or less means no wish, and the device's own low-latency default is used.
      p.suggestedLatency = config.latencySeconds > 0 ? config.latencySeconds : defaultLatency;
    };
    fill(in, config.inputChannels, info->defaultLowInputLatency);
    fill(out, config.outputChannels, info->defaultLowOutputLatency);
    // A direction without channels is passed as null, since PortAudio does not accept a channel
    // count of zero. The object's address goes along for process(), so it must outlive the stream.
    const PaError err = Pa_OpenStream(&stream_, config.inputChannels > 0 ? &in : nullptr,
                                      config.outputChannels > 0 ? &out : nullptr,
                                      config.sampleRate, static_cast<unsigned long>(config.bufferFrames),
                                      paNoFlag, &PortAudioDevice::process, this);
    if (err != paNoError) {
      // start(), stop() and close() take a null stream as not open.
      stream_ = nullptr;
      if (error) *error = "Sound device \"" + name_ + "\": " + Pa_GetErrorText(err);
      return false;
    }
    if (const PaStreamInfo* s = Pa_GetStreamInfo(stream_)) {
      // PortAudio reports seconds: 0.01 at 48000 Hz becomes 480 frames.
      inLatency_ = static_cast<int>(s->inputLatency * config.sampleRate);
      outLatency_ = static_cast<int>(s->outputLatency * config.sampleRate);
    }
    return true;
  }

  bool start(std::string* error) override {
    if (!stream_) {
      if (error) *error = "Sound device \"" + name_ + "\": not open";
      return false;
    }
    const PaError err = Pa_StartStream(stream_);
    // A stream that is already started counts as success.
    if (err != paNoError && err != paStreamIsNotStopped) {
      if (error) *error = "Sound device \"" + name_ + "\": " + Pa_GetErrorText(err);
      return false;
    }
    return true;
  }

  // Tests for stopped and not for active: a stream whose callback returned false becomes inactive
  // but still has to be stopped.
  void stop() override {
    // Abort, not stop: a stalled device never drains, and stopping must come back.
    if (stream_ && Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
  }

  void close() override {
    if (!stream_) return;
    // Ends the callbacks before the stream goes away.
    stop();
    Pa_CloseStream(stream_);
    stream_ = nullptr;
  }

  // Compared with 1 because an error comes back as a negative number, which would otherwise read
  // as true.
  bool running() const override { return stream_ && Pa_IsStreamActive(stream_) == 1; }
  const AudioStreamConfig& config() const override { return config_; }
  int inputLatencyFrames() const override { return inLatency_; }
  int outputLatencyFrames() const override { return outLatency_; }
  double cpuLoad() const override { return stream_ ? Pa_GetStreamCpuLoad(stream_) : 0.0; }
  int xruns() const override { return xruns_.load(std::memory_order_relaxed); }
  std::string name() const override { return name_; }

 private:
  // PortAudio calls this on its own thread, and self is the address given to Pa_OpenStream. The
  // block and its one-entry pointer arrays live on the stack, so the callback must not keep them.
  // The buffer of an unused direction is null.
  static int process(const void* input, void* output, unsigned long frames,
                     const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* self) {
    auto* d = static_cast<PortAudioDevice*>(self);
    // One count per call, even when both flags are set.
    if (flags & (paOutputUnderflow | paInputOverflow))
      d->xruns_.fetch_add(1, std::memory_order_relaxed);
    const void* inputs[1] = {input};
    void* outputs[1] = {output};
    AudioBlock block;
    block.frames = static_cast<int>(frames);
    block.inputChannels = d->config_.inputChannels;
    block.outputChannels = d->config_.outputChannels;
    block.type = d->config_.type;
    block.interleaved = true;
    block.inputs = inputs;
    block.outputs = outputs;
    // paComplete lets the buffers already handed over play out before the stream turns inactive.
    return d->callback_(block, d->user_) ? paContinue : paComplete;
  }

  std::unique_ptr<PortAudioHold> hold_;  // first made, last gone
  PaDeviceIndex index_;
  std::string name_;
  int maxIn_ = 0, maxOut_ = 0, inLatency_ = 0, outLatency_ = 0;
  AudioStreamConfig config_;
  AudioCallback callback_ = nullptr;
  void* user_ = nullptr;
  PaStream* stream_ = nullptr;
  std::atomic<int> xruns_{0};
};

// The index is a position among the devices of that direction, not PortAudio's number. The hold is
// made before the lookup and moved into the device, so PortAudio stays initialised from one to the
// other; on failure it is released on return.
std::unique_ptr<AudioDevice> openPortAudio(int index, bool input, std::string* error) {
  auto hold = std::make_unique<PortAudioHold>();
  if (!hold->ok()) {
    if (error) *error = "PortAudio cannot be initialised";
    return nullptr;
  }
  const auto indexes = deviceIndexes(input);
  // The sign is tested first, as a negative index cast to size_t would be huge.
  if (index < 0 || static_cast<std::size_t>(index) >= indexes.size()) {
    if (error)
      *error = std::string(input ? "Recording" : "Output") + " device " + std::to_string(index) +
               " does not exist (" + std::to_string(indexes.size()) + " found)";
    return nullptr;
  }
  return std::make_unique<PortAudioDevice>(std::move(hold), indexes[index], input);
}

}  // namespace

std::vector<AudioDeviceInfo> portAudioOutputDevices() { return listDevices(false); }
std::vector<AudioDeviceInfo> portAudioInputDevices() { return listDevices(true); }

namespace {
// The reverse of the lookup in openPortAudio(): with outputs {0, 2}, device 2 is at position 1.
// The caller must have a hold.
int positionOf(PaDeviceIndex device, bool input) {
  if (device == paNoDevice) return -1;
  const auto indexes = deviceIndexes(input);
  for (std::size_t i = 0; i < indexes.size(); ++i)
    if (indexes[i] == device) return static_cast<int>(i);
  return -1;
}
}  // namespace

// Returns -1 both when there is no default device and when PortAudio fails to initialise.
int portAudioDefaultOutputIndex() {
  const PortAudioHold hold;
  return hold.ok() ? positionOf(Pa_GetDefaultOutputDevice(), false) : -1;
}
int portAudioDefaultInputIndex() {
  const PortAudioHold hold;
  return hold.ok() ? positionOf(Pa_GetDefaultInputDevice(), true) : -1;
}

std::unique_ptr<AudioDevice> openPortAudioOutput(int index, std::string* error) {
  return openPortAudio(index, false, error);
}
std::unique_ptr<AudioDevice> openPortAudioInput(int index, std::string* error) {
  return openPortAudio(index, true, error);
}

// Gives the ALSA name inside the closing parentheses, or an empty string if the name has another
// form. "Card: PCM (hw:1,0)" gives "hw:1,0", while "default" gives nothing.
std::string alsaHardwareName(const std::string& portAudioName) {
  // PortAudio's ALSA host names a card's device "<card>: <device> (hw:<card>,<device>)".
  if (portAudioName.empty() || portAudioName.back() != ')') return {};
  // The last match, since the card's own name may contain parentheses.
  const std::size_t open = portAudioName.rfind("(hw:");
  if (open == std::string::npos) return {};
  // Skips the opening parenthesis and drops the closing one: with 18 characters and the
  // parenthesis at 10, it takes 6 characters from 11.
  std::string name = portAudioName.substr(open + 1, portAudioName.size() - open - 2);
  const std::size_t comma = name.find(',');
  // Position 3 is the first after "hw:", so a comma there means no card number, as in "hw:,0". A
  // comma at the end means no device number.
  if (comma == std::string::npos || comma == 3 || comma + 1 == name.size()) return {};
  // Only the first comma is exempt, so "hw:1,0,2" is refused, as are cards given by name.
  for (std::size_t i = 3; i < name.size(); ++i)
    if (i != comma && (name[i] < '0' || name[i] > '9')) return {};
  return name;
}

// Accepts either the short "hw:1,0" form or PortAudio's full name, and takes the first output that
// fits. A failed initialisation yields an empty list and so ends in the same error as an unknown
// name.
std::unique_ptr<AudioDevice> openPortAudioOutputByName(const std::string& name, std::string* error) {
  auto hold = std::make_unique<PortAudioHold>();
  for (PaDeviceIndex i : hold->ok() ? deviceIndexes(false) : std::vector<PaDeviceIndex>()) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    // The empty name is excluded because alsaHardwareName() returns an empty string for devices
    // such as "default", which would then match it.
    if (!name.empty() && (alsaHardwareName(info->name) == name || name == info->name))
      return std::make_unique<PortAudioDevice>(std::move(hold), i, false);
  }
  if (error) *error = "Sound device \"" + name + "\" is not offered by the system";
  return nullptr;
}

namespace {

// A PortAudio stream without a callback. Writes and reads go in pieces the device has room
// for, so the owner's thread never sits inside PortAudio where abort() could not reach it.
class PortAudioBlockingStream final : public BlockingAudioStream {
 public:
  // Keeps the channel counts of both directions, unlike PortAudioDevice, so one stream can record
  // and play.
  PortAudioBlockingStream(std::unique_ptr<PortAudioHold> hold, PaDeviceIndex index) : hold_(std::move(hold)), index_(index) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    name_ = info->name;
    maxIn_ = info->maxInputChannels;
    maxOut_ = info->maxOutputChannels;
  }
  ~PortAudioBlockingStream() override {
    if (!stream_) return;
    // Aborting drops what is still queued, so destruction does not wait for a device that has
    // stopped playing.
    if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }

  // Not part of the interface: openBlocking() calls it once, before anyone else has the stream. It
  // does not close an earlier stream, so it must not be called again after a success.
  bool open(const AudioStreamConfig& config, std::string* error) {
    if (config.inputChannels > maxIn_ || config.outputChannels > maxOut_ ||
        (config.inputChannels <= 0 && config.outputChannels <= 0)) {
      if (error)
        *error = "Sound device \"" + name_ + "\": asked for " + std::to_string(config.inputChannels) + " in / " +
                 std::to_string(config.outputChannels) + " out, it has " + std::to_string(maxIn_) + " / " +
                 std::to_string(maxOut_);
      return false;
    }
    config_ = config;
    config_.interleaved = true;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    PaStreamParameters in{}, out{};
    auto fill = [&](PaStreamParameters& p, int channels, double defaultLatency) {
      p.device = index_;
      p.channelCount = channels;
      p.sampleFormat = paFormat(config.type);
      p.suggestedLatency = config.latencySeconds > 0 ? config.latencySeconds : defaultLatency;
    };
    fill(in, config.inputChannels, info->defaultLowInputLatency);
    fill(out, config.outputChannels, info->defaultLowOutputLatency);
    // The null callback is what puts the stream in blocking mode, where Pa_ReadStream and
    // Pa_WriteStream may be used.
    const PaError err = Pa_OpenStream(&stream_, config.inputChannels > 0 ? &in : nullptr,
                                      config.outputChannels > 0 ? &out : nullptr, config.sampleRate,
                                      static_cast<unsigned long>(config.bufferFrames), paNoFlag, nullptr, nullptr);
    if (err != paNoError) {
      stream_ = nullptr;
      if (error) *error = "Sound device \"" + name_ + "\": " + Pa_GetErrorText(err);
      return false;
    }
    if (const PaStreamInfo* s = Pa_GetStreamInfo(stream_))
      outLatency_ = static_cast<int>(s->outputLatency * config.sampleRate);
    return true;
  }

  const AudioStreamConfig& config() const override { return config_; }
  int availableOutputChannels() const override { return maxOut_; }
  int availableInputChannels() const override { return maxIn_; }
  bool start(std::string* error) override {
    // Without an open stream, the bad-pointer code supplies the error text.
    const PaError err = stream_ ? Pa_StartStream(stream_) : paBadStreamPtr;
    if (err == paNoError || err == paStreamIsNotStopped) return true;
    if (error) *error = "Sound device \"" + name_ + "\": " + Pa_GetErrorText(err);
    return false;
  }
  // Counts frames that can be written if the stream has outputs, and frames waiting to be read
  // only if it has none. A negative result means aborted or failed.
  long available() const override { return room(config_.outputChannels <= 0); }
  bool write(const void* interleaved, int frames, bool* xrun) override {
    // The cast only lets both directions share move(); with input false the data goes to
    // Pa_WriteStream, which just reads it.
    return move(const_cast<void*>(interleaved), frames, false, xrun);
  }
  bool read(void* interleaved, int frames, bool* xrun) override { return move(interleaved, frames, true, xrun); }
  // Only sets a flag, without touching PortAudio, so another thread can call it during a transfer.
  // Nothing clears the flag: later reads and writes return false too.
  void abort() override { aborted_.store(true, std::memory_order_release); }
  int outputLatencyFrames() const override { return outLatency_; }

 private:
  long room(bool input) const {
    if (aborted_.load(std::memory_order_acquire)) return -1;
    return input ? Pa_GetStreamReadAvailable(stream_) : Pa_GetStreamWriteAvailable(stream_);
  }
  // Moves all the frames or returns false, in which case part of them may already have been moved.
  // With 1000 frames and room for 256, 512 and 256 in turn, the pieces are 256, 512 and 232.
  bool move(void* data, int frames, bool input, bool* xrun) {
    if (xrun) *xrun = false;
    const int channels = input ? config_.inputChannels : config_.outputChannels;
    if (channels <= 0) return false;
    const int frameBytes = bytesPerSample(config_.type) * channels;
    auto* at = static_cast<char*>(data);
    while (frames > 0) {
      const long free = room(input);
      // Covers the abort flag and PortAudio's negative error codes alike. It is looked at before
      // each piece and after each sleep.
      if (free < 0) return false;
      if (free == 0) {
        // A fraction of any period: the device makes room within one.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        continue;
      }
      // Never more than the device has room for, so the PortAudio call need not wait.
      const long n = std::min<long>(free, frames);
      const PaError err = input ? Pa_ReadStream(stream_, at, static_cast<unsigned long>(n))
                                : Pa_WriteStream(stream_, at, static_cast<unsigned long>(n));
      // An underflow or overflow is reported but does not end the transfer: the piece counts as
      // moved, and the flag stays set for the rest of the call.
      if (err == paOutputUnderflowed || err == paInputOverflowed) {
        if (xrun) *xrun = true;
      } else if (err != paNoError) {
        return false;
      }
      // Frames to bytes: stereo Int16 has 4 bytes per frame, so 256 frames advance the pointer by
      // 1024.
      at += n * frameBytes;
      frames -= static_cast<int>(n);
    }
    return true;
  }

  std::unique_ptr<PortAudioHold> hold_;  // first made, last gone
  PaDeviceIndex index_;
  std::string name_;
  int maxIn_ = 0, maxOut_ = 0, outLatency_ = 0;
  AudioStreamConfig config_;
  PaStream* stream_ = nullptr;
  std::atomic<bool> aborted_{false};
};

// Takes the hold under which the device was found.
std::unique_ptr<BlockingAudioStream> openBlocking(std::unique_ptr<PortAudioHold> hold, PaDeviceIndex device,
                                                  const AudioStreamConfig& config, std::string* error) {
  auto stream = std::make_unique<PortAudioBlockingStream>(std::move(hold), device);
  // On failure the stream is destroyed here, and its hold is released with it.
  if (!stream->open(config, error)) return nullptr;
  return stream;
}

}  // namespace

// The input flag only chooses which list the index refers to; the directions opened follow from
// the channel counts in the configuration.
std::unique_ptr<BlockingAudioStream> openPortAudioBlocking(int index, bool input, const AudioStreamConfig& config,
                                                           std::string* error) {
  auto hold = std::make_unique<PortAudioHold>();
  // If PortAudio fails to initialise, the list is empty and the error reads "0 found".
  const auto indexes = hold->ok() ? deviceIndexes(input) : std::vector<PaDeviceIndex>();
  if (index < 0 || static_cast<std::size_t>(index) >= indexes.size()) {
    if (error)
      *error = std::string(input ? "Recording" : "Output") + " device " + std::to_string(index) + " does not exist (" +
               std::to_string(indexes.size()) + " found)";
    return nullptr;
  }
  return openBlocking(std::move(hold), indexes[static_cast<std::size_t>(index)], config, error);
}

// Follows the same name rules as openPortAudioOutputByName(). The first match settles it: if that
// device cannot be opened, its error is returned and no other is tried.
std::unique_ptr<BlockingAudioStream> openPortAudioBlockingOutputByName(const std::string& name,
                                                                       const AudioStreamConfig& config,
                                                                       std::string* error) {
  auto hold = std::make_unique<PortAudioHold>();
  for (PaDeviceIndex i : hold->ok() ? deviceIndexes(false) : std::vector<PaDeviceIndex>()) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!name.empty() && (alsaHardwareName(info->name) == name || name == info->name))
      return openBlocking(std::move(hold), i, config, error);
  }
  if (error) *error = "Sound device \"" + name + "\" is not offered by the system";
  return nullptr;
}

}  // namespace tnv::platform
