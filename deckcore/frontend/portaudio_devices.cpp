// The front end's PortAudio devices. Thread rules: see the header.
#include "frontend/portaudio_devices.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/mixer/sample_convert.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/turnova.h"

namespace deckcore {

using tnv::platform::AudioBlock;
using tnv::platform::AudioStreamConfig;
using tnv::platform::SampleType;

namespace {

const char* const kDefaultOutput = "Default Output";
const char* const kDefaultInput = "Default Input";


// Position of an endpoint name in PortAudio's list; the default's for the default's name; -1.
int endpointIndex(const std::string& name, bool input) {
  // An empty stored name is treated like the default's label, so both are looked up again on each
  // open and follow the system's current default. Without a default device the result is
  // presumably negative, which open() reports as not found.
  if (name.empty() || name == (input ? kDefaultInput : kDefaultOutput))
    return input ? tnv::platform::portAudioDefaultInputIndex() : tnv::platform::portAudioDefaultOutputIndex();
  const auto names = audioEndpointNames(input);
  // audioEndpointNames() gives one name per device in PortAudio's order, so a position among the
  // names is also the device index that the open calls take.
  const auto it = std::find(names.begin(), names.end(), name);
  if (it != names.end()) return static_cast<int>(it - names.begin());
  // A name stored before devices were shown by their descriptions: the device's own name.
  const auto devices = input ? tnv::platform::portAudioInputDevices() : tnv::platform::portAudioOutputDevices();
  // Tried only after the shown names, so a description that equals some other device's own name
  // wins.
  const auto own = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.name == name; });
  return own == devices.end() ? -1 : static_cast<int>(own - devices.begin());
}

}  // namespace

std::vector<std::string> audioEndpointNames(bool input) {
  std::vector<std::string> names;
  const auto devices = input ? tnv::platform::portAudioInputDevices() : tnv::platform::portAudioOutputDevices();
  // A device is shown by the description its PCM declares, as the desktop shows it, else by
  // its name; the n-th repeat of a shown name gets " #n".
  std::vector<std::string> shown;
  // Repeats are counted on the plain names in shown, not on the suffixed ones in names. Three
  // devices shown as "HDA" become "HDA", "HDA #1" and "HDA #2"; counting in names would find one
  // plain "HDA" for the third as well and give "#1" twice.
  for (const auto& d : devices) {
    const std::string& name = d.description.empty() ? d.name : d.description;
    const auto repeats = std::count(shown.begin(), shown.end(), name);
    shown.push_back(name);
    names.push_back(repeats == 0 ? name : name + " #" + std::to_string(repeats));
  }
  return names;
}

std::string defaultAudioEndpointName(bool input) {
  const int index =
      input ? tnv::platform::portAudioDefaultInputIndex() : tnv::platform::portAudioDefaultOutputIndex();
  // The fixed label is returned rather than the device's own name, because endpointIndex() maps
  // that label back to whatever is the default at the time. An empty string means there is no
  // default.
  return index < 0 ? std::string() : std::string(input ? kDefaultInput : kDefaultOutput);
}

std::string waveInDeviceName(int index) {
  const auto names = audioEndpointNames(true);
  // An index outside the list, negative ones included, gives an empty string.
  return index >= 0 && static_cast<std::size_t>(index) < names.size() ? names[static_cast<std::size_t>(index)]
                                                                     : std::string();
}

// ---- WASAPIDevice ----

WASAPIDevice::WASAPIDevice(Turnova* ownerApp, const std::string& name, bool input)
    : TurnovaAudioDevice(ownerApp, name, "WASAPI - ", input) {}

// Lets a derived device put its own kind in front of the name, as WaveDevice does.
WASAPIDevice::WASAPIDevice(Turnova* ownerApp, const std::string& name, const std::string& kindPrefix, bool input)
    : TurnovaAudioDevice(ownerApp, name, kindPrefix, input) {}

// The thread must be joined before the stream and buffers it works on go away; destroying a
// std::thread that is still joinable ends the program.
WASAPIDevice::~WASAPIDevice() { close(); }

// The prefix may be on either side: with name_ "Speakers", both "Speakers" and "WASAPI - Speakers"
// match, and a name_ that already carries the prefix also matches the bare name.
bool WASAPIDevice::matchesName(const std::string& name) const {
  return name == name_ || "WASAPI - " + name_ == name || "WASAPI - " + name == name_;
}

// The requested block is rounded to the nearest whole number of minimum periods, at least one, and
// each restart adds one more. For 512 frames at 48000 and a 0.003 s period, 512 / 48000 / 0.003 is
// 3.56, so 4 periods; after two restarts, 6. When a size, rate or period is not positive, the base
// stays 4.
int exclusivePeriods(int requestedFrames, double rate, double minimumPeriodSeconds, int restarts) {
  int periods = 4;
  if (requestedFrames > 0 && rate > 0 && minimumPeriodSeconds > 0)
    periods = std::max(1, static_cast<int>(requestedFrames / rate / minimumPeriodSeconds + 0.5));
  return periods + std::max(restarts, 0);
}

// On success either stream_ holds an opened but not yet started stream, or an injected
// exclusiveTrial accepted a format and stream_ stays null. On failure errorText holds the reason,
// which open() puts into its fallback message.
bool WASAPIDevice::openExclusive() {
  const auto type = [](int bits) {
    return bits == 32 ? SampleType::Int32 : bits == 24 ? SampleType::Int24Packed : SampleType::Int16;
  };
  // The card behind the endpoint's name; the default and the sound servers' devices have none.
  const auto outputs = tnv::platform::portAudioOutputDevices();
  const auto names = audioEndpointNames(false);
  std::string card;
  // Names and devices come from two separate listings, so the loop is bounded by both lengths.
  for (std::size_t i = 0; i < names.size() && i < outputs.size(); ++i)
    if (names[i] == name_) card = tnv::platform::alsaHardwareName(outputs[i].name);
  std::string error;
  // An injected trial does not open a card, so it may go on without one.
  if (!exclusiveTrial && card.empty()) {
    errorText = "no sound card of its own behind \"" + name_ + "\"";
    return false;
  }
  // The buffer length is settled once, at 48000, before the formats are tried; all attempts below
  // share it.
  const int periods = exclusivePeriods(requestedBlockFrames, 48000, minimumPeriodSeconds, restartCount.load());
  exclusiveBufferSeconds = periods * minimumPeriodSeconds;
  auto trial = exclusiveTrial;
  if (!trial) {
    trial = [&](int channels, int bits, double rate, std::string* why) {
      AudioStreamConfig config;
      config.outputChannels = channels;
      config.inputChannels = 0;
      config.type = type(bits);
      config.interleaved = true;
      config.sampleRate = rate;
      config.bufferFrames = requestedBlockFrames > 0 ? requestedBlockFrames : 512;
      config.latencySeconds = exclusiveBufferSeconds;
      stream_ = tnv::platform::openPortAudioBlockingOutputByName(card, config, why);
      return stream_ != nullptr;
    };
  }
  // Channel count weighs most, then sample depth, then rate. With up to 6 channels needed the
  // counts tried are 6, 4 and 2, each with 32, 24 and 16 bits, and each of those at 48000 before
  // 44100. The first format accepted ends the search.
  for (int n = std::max(outputChannelsNeeded(), 6); n > 1; n -= 2)
    for (const int bits : {32, 24, 16})
      for (const double rate : {48000.0, 44100.0}) {
        if (!trial(n, bits, rate, &error)) continue;
        // Without a real stream startThread() never runs, so the accepted format is recorded here;
        // otherwise startThread() takes it from the stream's own configuration.
        if (!stream_) {
          outputChannelCount = n;
          sampleType = type(bits);
          sampleRate = rate;
        }
        errorText.clear();
        return true;
      }
  // Only the last attempt's error survives, as each failure may overwrite the one before.
  errorText = error;
  return false;
}

// Exclusive mode is tried first, for output-only devices, and shared mode follows if no exclusive
// format opens. An exclusive stream that opens but does not start fails the whole call instead.
bool WASAPIDevice::open() {
  errorFlag = false;
  if (isOpen() || stream_) close();
  exclusiveBufferSeconds = 0;
  // A device flagged as both input and output is looked up among the outputs.
  const int index = endpointIndex(name_, inputDevice && !outputDevice);
  if (index < 0) {
    errorFlag = true;
    errorText = "Unable to find audio device (" + name_ + ")";
    return false;
  }
  std::string fallback;
  if (exclusive && outputDevice && !inputDevice) {
    if (openExclusive()) {
      if (!stream_) return true;  // a test's trial: nothing to start
      if (!startThread()) return false;
      if (owner) owner->applyDeviceSampleRate(this);
      return true;
    }
    // The message is built before openShared() runs, since that overwrites errorText.
    fallback = "Unable to open device in exclusive mode, opening device in shared mode. (Error message was: " +
               errorText + ")";
    // Cleared before the shared thread starts, because deviceThread() reads it to decide on
    // real-time scheduling. It stays cleared, so later opens go straight to shared mode until it
    // is set again.
    exclusive = false;
    exclusiveBufferSeconds = 0;
  }
  if (!openShared(index)) return false;
  // The shared device runs; the reason it is not exclusive stays readable.
  errorText = fallback;
  return true;
}

bool WASAPIDevice::openShared(int index) {
  const bool input = inputDevice && !outputDevice;
  const auto infos = input ? tnv::platform::portAudioInputDevices() : tnv::platform::portAudioOutputDevices();
  if (index < 0 || static_cast<std::size_t>(index) >= infos.size()) {
    errorFlag = true;
    errorText = "Unable to find audio device (" + name_ + ")";
    return false;
  }
  const auto& info = infos[static_cast<std::size_t>(index)];
  AudioStreamConfig config;
  config.type = SampleType::Float32;
  config.interleaved = true;
  // At least two channels are asked for, but no more than the device has: a need of 6 on a stereo
  // device gives 2, and a mono device gets 1.
  config.outputChannels = input ? 0 : std::min(std::max(outputChannelsNeeded(), 2), std::max(info.outputChannels, 1));
  config.inputChannels = input ? std::min(2, info.inputChannels) : 0;
  config.sampleRate = info.defaultRate > 0 ? info.defaultRate : 48000.0;
  config.bufferFrames = requestedBlockFrames > 0 ? requestedBlockFrames : 512;
  std::string error;
  stream_ = tnv::platform::openPortAudioBlocking(index, input, config, &error);
  if (!stream_) {
    errorFlag = true;
    errorText = error.empty() ? "Unable to find audio device (" + name_ + ")" : error;
    return false;
  }
  if (!startThread()) return false;
  errorText.clear();
  // Has to follow startThread(), which sets sampleRate from the opened stream. Capture devices do
  // not pass their rate on.
  if (outputDevice && owner) owner->applyDeviceSampleRate(this);
  return true;
}

// Takes ownership of a ready-made stream. The previous one is closed first, since its thread may
// still be using stream_; a null stream leaves the device closed and returns false.
bool WASAPIDevice::runOn(std::unique_ptr<tnv::platform::BlockingAudioStream> stream) {
  errorFlag = false;
  if (isOpen() || stream_) close();
  stream_ = std::move(stream);
  return stream_ && startThread();
}

// Needs a non-null stream_ and no joinable thread_, as assigning over a joinable std::thread ends
// the program. The callers ensure this by closing first.
bool WASAPIDevice::startThread() {
  const AudioStreamConfig& got = stream_->config();
  outputChannelCount = got.outputChannels;
  inputChannelCount = got.inputChannels;
  sampleType = got.type;
  sampleRate = got.sampleRate;
  ensureBuffers(got.bufferFrames);
  const int channels = std::max(got.outputChannels, got.inputChannels);
  // A stream runs in one direction, so the larger channel count sizes the buffer: 512 frames of 2
  // Float32 channels take 512 * 2 * 4 = 4096 bytes. It is allocated before the thread starts,
  // because the thread keeps pointers into it.
  interleaved_.assign(static_cast<std::size_t>(got.bufferFrames) * static_cast<std::size_t>(channels) *
                          static_cast<std::size_t>(tnv::platform::bytesPerSample(got.type)),
                      0);
  glitches_.store(0);
  lastCheckTime.store(0);
  framesCounted.store(0);
  std::string error;
  if (!stream_->start(&error)) {
    stream_.reset();
    errorFlag = true;
    errorText = error;
    return false;
  }
  // Both flags are set before the thread exists. A stop request left from the last close() would
  // end the loop at once, and a close() right after this must already see a running thread to wait
  // for or abort.
  stopRequest_.store(false);
  threadRunning_.store(true, std::memory_order_release);
  setOpen(true);
  thread_ = std::thread([this] { deviceThread(); });
  return true;
}

void WASAPIDevice::deviceThread() {
  // In exclusive mode the thread asks for real-time scheduling (where the system's limits allow
  // it; otherwise it runs as it is). Shared devices, which may be plug-ins that never make the
  // thread wait, stay at the ordinary priority.
  realTime_.store(false, std::memory_order_relaxed);
  // On Linux the highest FIFO priority is 99, so 89 is asked for. realTime_ records whether the
  // system granted it.
  if (exclusive) {
    sched_param priority{};
    priority.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) - 10);
    realTime_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0, std::memory_order_relaxed);
  }

  // The reference stays valid for the whole loop because close() resets stream_ only after the
  // join.
  const AudioStreamConfig& config = stream_->config();
  const bool output = config.outputChannels > 0;
  void* inputs[1] = {output ? nullptr : interleaved_.data()};
  void* outputs[1] = {output ? interleaved_.data() : nullptr};
  AudioBlock block;
  block.frames = config.bufferFrames;
  block.inputChannels = config.inputChannels;
  block.outputChannels = config.outputChannels;
  block.type = config.type;
  block.interleaved = true;
  block.inputs = inputs;
  block.outputs = outputs;
  double lastCheck = now();
  int glitchesAtCheck = 0;
  while (!stopRequest_.load(std::memory_order_acquire)) {
    bool xrun = false;
    bool moved = false;
    // Output produces a block and then hands it to the write; input has to read first, and a
    // failed read is not processed.
    if (output) {
      runBlock(block);
      moved = stream_->write(interleaved_.data(), block.frames, &xrun);
    } else {
      moved = stream_->read(interleaved_.data(), block.frames, &xrun);
      if (moved) runBlock(block);
    }
    if (!moved) {
      // An aborted or failed stream: the watchdog reopens the device.
      if (!stopRequest_.load(std::memory_order_acquire)) restartRequest.store(true, std::memory_order_relaxed);
      // Leaves the device marked open with the thread ended but joinable, so the next open() still
      // goes through close() and joins it. restartCount is not raised here, so such a reopening
      // does not lengthen the exclusive buffer.
      break;
    }
    if (xrun) glitches_.fetch_add(1, std::memory_order_relaxed);
    // Discontinuities: nine within a check count as a deviation of the rate, every fourth of
    // which asks for a restart (the rate itself is checked by runBlock).
    const double at = now();
    if (at - lastCheck > kCheckIntervalMs) {
      const int glitches = glitches_.load(std::memory_order_relaxed);
      // The tests run in order, so deviationCount rises only for a check with enough glitches and
      // no restart pending. fetch_add returns the old value: 3 means this is the fourth deviation,
      // 7 the eighth. startThread() does not reset the count.
      if (glitches - glitchesAtCheck >= kGlitchesPerDeviation && !restartRequest.load(std::memory_order_relaxed) &&
          deviationCount.fetch_add(1, std::memory_order_relaxed) % 4 == 3) {
        // The next exclusive open reads this through exclusivePeriods() and gets a buffer one
        // minimum period longer.
        restartCount.fetch_add(1, std::memory_order_relaxed);
        restartRequest.store(true, std::memory_order_relaxed);
      }
      glitchesAtCheck = glitches;
      lastCheck = at;
    }
  }
  threadRunning_.store(false, std::memory_order_release);
}

// May be called repeatedly, and on a device that never started. It must not run on the device
// thread, which cannot join itself.
void WASAPIDevice::close() {
  if (thread_.joinable()) {
    // The thread ends after its block; one stuck in the device is cut loose by aborting the
    // stream once the wait is over.
    stopRequest_.store(true, std::memory_order_release);
    const double start = now();
    while (threadRunning_.load(std::memory_order_acquire) && now() - start < kCloseWaitMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The join has no time limit, so a blocked read or write has to be broken off before it.
    if (threadRunning_.load(std::memory_order_acquire) && stream_) stream_->abort();
    thread_.join();
  }
  lock();
  setOpen(false);
  unlock();
  stream_.reset();
}

// ---- WaveDevice ----

WaveDevice::WaveDevice(Turnova* ownerApp, const std::string& name) : WASAPIDevice(ownerApp, name, "WaveIn - ", true) {}

// Unlike the base version, a name_ that itself carries a prefix does not match the bare name.
bool WaveDevice::matchesName(const std::string& name) const { return name == name_ || "WaveIn - " + name_ == name; }

// Capture follows the owner's sample rate instead of setting it, and the device's default rate is
// not consulted.
bool WaveDevice::open() {
  errorFlag = false;
  if (isOpen() || stream_) close();
  const int index = endpointIndex(name_, true);
  if (index < 0) {
    errorFlag = true;
    errorText = "Wave-in device not found (" + name_ + ")";
    return false;
  }
  const int frames = requestedBlockFrames > 0 ? requestedBlockFrames : 128;
  AudioStreamConfig config;
  config.inputChannels = 2;
  config.outputChannels = 0;
  config.type = SampleType::Int16;
  config.interleaved = true;
  // Fractions are dropped, so 44100.5 becomes 44100.
  config.sampleRate = owner ? std::trunc(owner->getSampleRate()) : 44100.0;
  config.bufferFrames = frames;
  // Sixteen blocks of latency: 16 * 128 / 44100 is about 46 ms.
  config.latencySeconds = 16.0 * frames / config.sampleRate;
  std::string error;
  stream_ = tnv::platform::openPortAudioBlocking(index, true, config, &error);
  if (!stream_) {
    errorFlag = true;
    errorText = error;
    return false;
  }
  if (!startThread()) return false;
  errorText.clear();
  return true;
}

// The stored channel numbers only tell whether a pair is served: a negative first channel skips
// it, and any other value still reads channels 0 and 1.
void WaveDevice::readInputs(const AudioBlock& block) {
  // A stereo capture: every pair this device serves takes its channels 0 and 1.
  for (int p = 0; p < 4; ++p)
    if (inputChannels[p][0] >= 0) readInputPair(block, p, 0, 1);
}

}  // namespace deckcore
