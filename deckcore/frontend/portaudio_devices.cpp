// The front end's PortAudio devices. Thread rules: see the header.
#include "frontend/portaudio_devices.h"

#include <algorithm>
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

bool runDeviceBlock(const AudioBlock& block, void* self) {
  static_cast<TurnovaAudioDevice*>(self)->runBlock(block);
  return true;
}

// Position of an endpoint name in PortAudio's list; the default's for the default's name; -1.
int endpointIndex(const std::string& name, bool input) {
  if (name.empty() || name == (input ? kDefaultInput : kDefaultOutput))
    return input ? tnv::platform::portAudioDefaultInputIndex() : tnv::platform::portAudioDefaultOutputIndex();
  const auto names = audioEndpointNames(input);
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

}  // namespace

std::vector<std::string> audioEndpointNames(bool input) {
  std::vector<std::string> names;
  const auto devices = input ? tnv::platform::portAudioInputDevices() : tnv::platform::portAudioOutputDevices();
  // A device is shown by the description its PCM declares, as the desktop shows it, else by
  // its name; the n-th repeat of a shown name gets " #n".
  std::vector<std::string> shown;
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
  return index < 0 ? std::string() : std::string(input ? kDefaultInput : kDefaultOutput);
}

std::string waveInDeviceName(int index) {
  const auto names = audioEndpointNames(true);
  return index >= 0 && static_cast<std::size_t>(index) < names.size() ? names[static_cast<std::size_t>(index)]
                                                                     : std::string();
}

// ---- WASAPIDevice ----

WASAPIDevice::WASAPIDevice(Turnova* ownerApp, const std::string& name, bool input)
    : TurnovaAudioDevice(ownerApp, name, "WASAPI - ", input) {}

WASAPIDevice::~WASAPIDevice() { close(); }

bool WASAPIDevice::matchesName(const std::string& name) const {
  return name == name_ || "WASAPI - " + name_ == name || "WASAPI - " + name == name_;
}

int exclusivePeriods(int requestedFrames, double rate, double minimumPeriodSeconds, int restarts) {
  int periods = 4;
  if (requestedFrames > 0 && rate > 0 && minimumPeriodSeconds > 0)
    periods = std::max(1, static_cast<int>(requestedFrames / rate / minimumPeriodSeconds + 0.5));
  return periods + std::max(restarts, 0);
}

bool WASAPIDevice::openExclusive() {
  const auto type = [](int bits) {
    return bits == 32 ? SampleType::Int32 : bits == 24 ? SampleType::Int24Packed : SampleType::Int16;
  };
  // The card behind the endpoint's name; the default and the sound servers' devices have none.
  const auto outputs = tnv::platform::portAudioOutputDevices();
  const auto names = audioEndpointNames(false);
  std::string card;
  for (std::size_t i = 0; i < names.size() && i < outputs.size(); ++i)
    if (names[i] == name_) card = tnv::platform::alsaHardwareName(outputs[i].name);
  std::string error;
  if (!exclusiveTrial && card.empty()) {
    errorText = "no sound card of its own behind \"" + name_ + "\"";
    return false;
  }
  const int periods = exclusivePeriods(requestedBlockFrames, 48000, minimumPeriodSeconds, restartCount.load());
  exclusiveBufferSeconds = periods * minimumPeriodSeconds;
  auto trial = exclusiveTrial;
  if (!trial) {
    trial = [&](int channels, int bits, double rate, std::string* why) {
      stream_ = tnv::platform::openPortAudioOutputByName(card, why);
      if (!stream_) return false;
      AudioStreamConfig config;
      config.outputChannels = channels;
      config.inputChannels = 0;
      config.type = type(bits);
      config.interleaved = true;
      config.sampleRate = rate;
      config.bufferFrames = requestedBlockFrames > 0 ? requestedBlockFrames : 512;
      config.latencySeconds = exclusiveBufferSeconds;
      if (stream_->open(config, &runDeviceBlock, static_cast<TurnovaAudioDevice*>(this), why)) return true;
      stream_.reset();
      return false;
    };
  }
  for (int n = std::max(outputChannelsNeeded(), 6); n > 1; n -= 2)
    for (const int bits : {32, 24, 16})
      for (const double rate : {48000.0, 44100.0}) {
        if (!trial(n, bits, rate, &error)) continue;
        if (stream_) {
          const AudioStreamConfig& got = stream_->config();
          outputChannelCount = got.outputChannels;
          sampleType = got.type;
          sampleRate = got.sampleRate;
          ensureBuffers(got.bufferFrames);
        } else {
          outputChannelCount = n;
          sampleType = type(bits);
          sampleRate = rate;
        }
        errorText.clear();
        return true;
      }
  errorText = error;
  return false;
}

bool WASAPIDevice::open() {
  errorFlag = false;
  if (isOpen() || stream_) close();
  exclusiveBufferSeconds = 0;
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
      if (!startStream(stream_, std::string())) return false;
      if (owner) owner->applyDeviceSampleRate(this);
      return true;
    }
    fallback = "Unable to open device in exclusive mode, opening device in shared mode. (Error message was: " +
               errorText + ")";
    exclusive = false;
    exclusiveBufferSeconds = 0;
  }
  if (!openShared(index)) return false;
  // The shared device runs; the reason it is not exclusive stays readable.
  errorText = fallback;
  return true;
}

bool WASAPIDevice::openShared(int index) {
  std::string error;
  stream_ = inputDevice && !outputDevice ? tnv::platform::openPortAudioInput(index, &error)
                                         : tnv::platform::openPortAudioOutput(index, &error);
  if (!stream_) {
    errorFlag = true;
    errorText = "Unable to find audio device (" + name_ + ")";
    return false;
  }
  AudioStreamConfig config;
  config.type = SampleType::Float32;
  config.interleaved = true;
  const int available = outputDevice ? stream_->availableOutputChannels() : 0;
  config.outputChannels = outputDevice ? std::min(std::max(outputChannelsNeeded(), 2), std::max(available, 1)) : 0;
  config.inputChannels = inputDevice ? std::min(2, stream_->availableInputChannels()) : 0;
  const auto infos = outputDevice ? tnv::platform::portAudioOutputDevices() : tnv::platform::portAudioInputDevices();
  const double rate = static_cast<std::size_t>(index) < infos.size() && infos[static_cast<std::size_t>(index)].defaultRate > 0
                          ? infos[static_cast<std::size_t>(index)].defaultRate
                          : 48000.0;
  config.sampleRate = rate;
  config.bufferFrames = requestedBlockFrames > 0 ? requestedBlockFrames : 512;
  if (!stream_->open(config, &runDeviceBlock, static_cast<TurnovaAudioDevice*>(this), &error))
    return failOpen(stream_, error);
  const AudioStreamConfig& got = stream_->config();
  outputChannelCount = got.outputChannels;
  inputChannelCount = got.inputChannels;
  sampleType = got.type;
  sampleRate = got.sampleRate;
  ensureBuffers(got.bufferFrames);
  if (!startStream(stream_, std::string())) return false;
  errorText.clear();
  if (outputDevice && owner) owner->applyDeviceSampleRate(this);
  return true;
}

void WASAPIDevice::close() { closeStream(stream_); }

int WASAPIDevice::glitches() const { return stream_ ? stream_->xruns() : 0; }

// ---- WaveDevice ----

WaveDevice::WaveDevice(Turnova* ownerApp, const std::string& name) : TurnovaAudioDevice(ownerApp, name, "WaveIn - ", true) {}

WaveDevice::~WaveDevice() { close(); }

bool WaveDevice::matchesName(const std::string& name) const { return name == name_ || "WaveIn - " + name_ == name; }

bool WaveDevice::open() {
  errorFlag = false;
  if (isOpen() || stream_) close();
  const int index = endpointIndex(name_, true);
  std::string error;
  if (index >= 0) stream_ = tnv::platform::openPortAudioInput(index, &error);
  if (!stream_) {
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
  config.sampleRate = owner ? std::trunc(owner->getSampleRate()) : 44100.0;
  config.bufferFrames = frames;
  config.latencySeconds = 16.0 * frames / config.sampleRate;
  if (!stream_->open(config, &runDeviceBlock, static_cast<TurnovaAudioDevice*>(this), &error))
    return failOpen(stream_, error);
  sampleType = SampleType::Int16;
  sampleRate = config.sampleRate;
  inputChannelCount = 2;
  ensureBuffers(frames);
  if (!startStream(stream_, std::string())) return false;
  errorText.clear();
  return true;
}

void WaveDevice::close() { closeStream(stream_); }

void WaveDevice::readInputs(const AudioBlock& block) {
  // A stereo capture: every pair this device serves takes its channels 0 and 1.
  for (int p = 0; p < 4; ++p)
    if (inputChannels[p][0] >= 0) readInputPair(block, p, 0, 1);
}

}  // namespace deckcore
