#pragma once
// The buffer-switch mix over plain buffers: one pointer per driver channel (indexed by the
// channel number, none for a channel without a buffer), all outputs of one sample type and
// all inputs of one. asioMix hands it the driver's current buffer half; tests and offline
// renders hand it their own buffers.
#include "platform/audio/audio_device.h"

namespace deckcore {

struct DriverBuffers {
  tnv::platform::SampleType outputType = tnv::platform::SampleType::Float32;
  tnv::platform::SampleType inputType = tnv::platform::SampleType::Float32;
  int frames = 0;
  void* const* outputs = nullptr;
  int outputChannels = 0;
  const void* const* inputs = nullptr;
  int inputChannels = 0;
};

// Zeroes every output buffer, then mixes frames frames into the routed output pairs, unless
// the mixer lock is busy (then the buffers stay silent).
void mixDriverBuffers(const DriverBuffers& buffers);

}  // namespace deckcore
