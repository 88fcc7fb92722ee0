// The JACK role of the front end's devices. Thread rules: see the header.
#include "frontend/asio_device.h"

#include <algorithm>

#include "audio/mixer/sample_convert.h"
#include "frontend/turnova.h"

namespace deckcore {

using tnv::platform::AudioBlock;
using tnv::platform::AudioStreamConfig;
using tnv::platform::SampleType;

namespace {

constexpr int kMaxChannels = 32;

bool processBlock(const AudioBlock& block, void* self) {
  static_cast<TurnovaAudioDevice*>(self)->runBlock(block);
  return true;
}

}  // namespace

ASIODevice::ASIODevice(Turnova* ownerApp, const std::string& name, bool input)
    : TurnovaAudioDevice(ownerApp, name, "ASIO - ", input) {}

ASIODevice::~ASIODevice() { close(); }

bool ASIODevice::matchesName(const std::string& name) const {
  return name == name_ || "ASIO - " + name_ == name || "ASIO - " + name == name_;
}

void ASIODevice::writeOutput(void* target, int frames, const float* left, const float* right, int leftChannel,
                             int rightChannel) {
  auto* const* channels = static_cast<void* const*>(target);
  if (!channels || leftChannel < 0 || rightChannel < 0 || leftChannel >= outputChannelCount ||
      rightChannel >= outputChannelCount)
    return;
  writeDriverSamples(sampleType, channels[leftChannel], 0, left, frames);
  writeDriverSamples(sampleType, channels[rightChannel], 0, right, frames);
}

void ASIODevice::addOutput(void* target, int frames, const float* left, const float* right, int leftChannel,
                           int rightChannel) {
  auto* const* channels = static_cast<void* const*>(target);
  if (!channels || leftChannel < 0 || rightChannel < 0 || leftChannel >= outputChannelCount ||
      rightChannel >= outputChannelCount)
    return;
  for (int i = 0; i < frames; ++i) {
    writeDriverSample(sampleType, channels[leftChannel], i, readDriverSample(sampleType, channels[leftChannel], i) + left[i]);
    writeDriverSample(sampleType, channels[rightChannel], i,
                      readDriverSample(sampleType, channels[rightChannel], i) + right[i]);
  }
}

AudioStreamConfig ASIODevice::wantedConfig() const {
  AudioStreamConfig config;
  config.inputChannels = std::min(stream_->availableInputChannels(), kMaxChannels);
  config.outputChannels = outputDevice ? std::min(stream_->availableOutputChannels(), kMaxChannels) : 0;
  config.type = SampleType::Float32;
  return config;
}

bool ASIODevice::adoptStream() {
  const AudioStreamConfig& got = stream_->config();
  inputChannelCount = got.inputChannels;
  outputChannelCount = got.outputChannels;
  if (inputChannelCount > 0) inputDevice = true;
  sampleType = got.type;
  sampleRate = got.sampleRate > 0 && got.sampleRate <= 192000 ? got.sampleRate : 44100;
  // Room for a server that grows its period later without a reopen: blocks up to 4 periods.
  ensureBuffers(std::max(got.bufferFrames, 1) * 4);
  blockFrames = got.bufferFrames;
  streamFrames_.store(got.bufferFrames, std::memory_order_relaxed);
  return true;
}

bool ASIODevice::keepRunning() {
  // Fewer ports than the client has would be a reopen of the stream: that is the caller's.
  const AudioStreamConfig wanted = wantedConfig();
  if (wanted.inputChannels < stream_->config().inputChannels ||
      wanted.outputChannels < stream_->config().outputChannels)
    return false;
  std::string error;
  if (!stream_->open(wanted, &processBlock, static_cast<TurnovaAudioDevice*>(this), &error)) return false;
  lock();
  adoptStream();
  unlock();
  lastCheckTime.store(0);
  framesCounted.store(0);
  return true;
}

bool ASIODevice::open() {
  errorFlag = false;
  // A client on a server that still answers keeps running: it only gains the ports it lacks
  // (the inputs a deck's vinyl control asks of the output device), so the connections other
  // programs made and the master's sound go on.
  if (isOpen() && stream_ && stream_->running() && keepRunning()) return true;
  if (isOpen() || stream_) close();
  std::string error;
  stream_ = tnv::platform::openJackDeviceOnServer(name_, kClientName, &error);
  if (!stream_) {
    errorFlag = true;
    errorText = "Error finding ASIO device (" + name_ + ")";
    return false;
  }
  if (!stream_->open(wantedConfig(), &processBlock, static_cast<TurnovaAudioDevice*>(this), &error))
    return failOpen(stream_, "ASIO device not present (" + error + ")");
  const int serverFrames = stream_->config().bufferFrames;
  // The server's period rules; a requested size is advice the server cannot take from a client.
  if (requestedBlockFrames > 0 && requestedBlockFrames != serverFrames && owner)
    owner->writeLog("ASIO device " + name_ + ": the server's period of " + std::to_string(serverFrames) +
                    " frames is used, not the " + std::to_string(requestedBlockFrames) + " asked for");
  adoptStream();
  if (!startStream(stream_, "Error trying to start the ASIO driver!")) return false;
  errorText.clear();
  if (outputDevice && owner) owner->applyDeviceSampleRate(this);
  return true;
}

void ASIODevice::close() { closeStream(stream_); }

int ASIODevice::checkWatchdog() {
  if (isOpen() && stream_ && !stream_->running()) {
    restartCount.fetch_add(1);
    restart();
    return -3;
  }
  // A live server paces its clients itself: an uneven pace on a busy machine is nothing a
  // reopen could mend, and a period the server grew needs larger buffers, not new ports. The
  // client keeps its ports and connections; only a failure to adopt the server's state reopens.
  if (isOpen() && stream_ && restartRequest.load(std::memory_order_relaxed)) {
    restartRequest.store(false, std::memory_order_relaxed);
    if (!keepRunning()) restart();
    return -2;
  }
  return TurnovaAudioDevice::checkWatchdog();
}

int ASIODevice::glitches() const { return stream_ ? stream_->xruns() : 0; }

std::string asioDriverNameAt(int index) {
  const auto names = tnv::platform::jackServerNames();
  return index >= 0 && static_cast<std::size_t>(index) < names.size() ? names[static_cast<std::size_t>(index)]
                                                                     : std::string();
}

}  // namespace deckcore
