#pragma once
// A sound stream its owner moves itself, one block at a time from a thread of its own, instead
// of a callback: it asks how many frames fit without waiting, writes (or reads) interleaved
// frames and learns whether the device ran dry (or over) since the last call.
//
// Threads: the owner's thread calls write/read/available; any thread may call abort(), which
// ends a write or read that waits (the owner's way out of a device that hangs). Everything
// else is called from one control thread while the owner's thread is not running.
#include <memory>
#include <string>

#include "platform/audio/audio_device.h"

namespace tnv::platform {

class BlockingAudioStream {
 public:
  virtual ~BlockingAudioStream() = default;
  virtual const AudioStreamConfig& config() const = 0;
  virtual int availableOutputChannels() const = 0;
  virtual int availableInputChannels() const = 0;
  virtual bool start(std::string* error) = 0;
  // Frames that can be written (read, for a stream without outputs) without waiting;
  // negative once aborted or failed.
  virtual long available() const = 0;
  // Waits until all frames are written (read). *xrun: the device ran dry (over) before them.
  // False once the stream is aborted or failed.
  virtual bool write(const void* interleaved, int frames, bool* xrun) = 0;
  virtual bool read(void* interleaved, int frames, bool* xrun) = 0;
  // Stops at once, dropping what is queued; a write or read that waits returns.
  virtual void abort() = 0;
  virtual int outputLatencyFrames() const = 0;
};

// PortAudio device `index` of portAudioOutputDevices() (or portAudioInputDevices()), or the
// output device whose ALSA hardware name or whole name is `name`, opened for blocking use with
// the configuration's inputs, outputs or both. Null with *error naming the device when it does
// not exist or refuses the configuration.
std::unique_ptr<BlockingAudioStream> openPortAudioBlocking(int index, bool input, const AudioStreamConfig& config,
                                                           std::string* error);
std::unique_ptr<BlockingAudioStream> openPortAudioBlockingOutputByName(const std::string& name,
                                                                       const AudioStreamConfig& config,
                                                                       std::string* error);

}  // namespace tnv::platform
