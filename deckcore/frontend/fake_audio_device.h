#pragma once
// Test support: a front-end audio device whose rate, channels, sample type and block size the
// test sets, and whose blocks the test pumps by hand (or from a thread of its own). Interleaved
// like a PortAudio endpoint; the output of the last block is kept.
//
// Threads: pump runs the device's block on the calling thread (the test's "audio thread").
#include <algorithm>
#include <string>
#include <vector>

#include "audio/mixer/sample_convert.h"
#include "frontend/turnova.h"
#include "frontend/turnova_audio_device.h"

namespace deckcore {

class FakeAudioDevice : public TurnovaAudioDevice {
 public:
  FakeAudioDevice(Turnova* owner, const std::string& name, bool input = false)
      : TurnovaAudioDevice(owner, name, "", input), configuredName(name) {}
  ~FakeAudioDevice() override { close(); }

  bool open() override {
    ++opens;
    errorFlag = false;
    if (failOpen) {
      errorFlag = true;
      errorText = "Fake device refused (" + name_ + ")";
      return false;
    }
    sampleRate = rate;
    sampleType = type;
    outputChannelCount = outputDevice ? std::max(channels, outputChannelsNeeded()) : 0;
    inputChannelCount = inputChannelsOffered;
    ensureBuffers(frames);
    output.assign(static_cast<std::size_t>(frames) * static_cast<std::size_t>(std::max(outputChannelCount, 1)) * 4, 0);
    input.assign(static_cast<std::size_t>(frames) * static_cast<std::size_t>(std::max(inputChannelCount, 1)) * 4, 0);
    setOpen(true);
    if (outputDevice && owner) owner->applyDeviceSampleRate(this);
    return true;
  }
  void close() override {
    if (!isOpen()) return;
    lock();
    setOpen(false);
    unlock();
    ++closes;
  }
  bool matchesName(const std::string& name) const override { return name == configuredName; }

  // One block: `input` (interleaved, the device's sample type) in, `output` out.
  void pump() {
    const void* in[1] = {input.data()};
    void* out[1] = {output.data()};
    tnv::platform::AudioBlock block;
    block.frames = frames;
    block.inputChannels = inputChannelCount;
    block.outputChannels = outputChannelCount;
    block.type = sampleType;
    block.interleaved = true;
    block.inputs = in;
    block.outputs = out;
    runBlock(block);
  }
  // Output sample of a frame and channel, in the engine's range.
  float out(int frame, int channel) const {
    return readDriverSampleAt(output.data(), frame * outputChannelCount + channel);
  }
  void setIn(int frame, int channel, float value) {
    writeDriverSample(sampleType, input.data(), frame * inputChannelCount + channel, value);
  }

  std::string configuredName;
  double rate = 48000;
  int frames = 256;
  int channels = 2;
  int inputChannelsOffered = 2;
  tnv::platform::SampleType type = tnv::platform::SampleType::Float32;
  bool failOpen = false;
  int opens = 0, closes = 0;
  std::vector<unsigned char> output, input;

 private:
  float readDriverSampleAt(const unsigned char* p, int index) const { return readDriverSample(sampleType, p, index); }
};

}  // namespace deckcore
