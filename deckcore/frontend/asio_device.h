#pragma once
// The front end's low-latency device: a JACK client on the server the configured name names
// ("ASIO - <server>"). The reachable servers are the drivers; the server's rate and period
// rule; up to 32 ports each way are connected to the physical ports in order; JACK's process
// callback is the buffer switch; xruns are counted as glitches; a server that shuts down is
// restarted by the watchdog once it answers again. While the server answers the client is never
// made anew: ports it lacks are added to it running, so other programs' connections stay.
//
// Threads: see TurnovaAudioDevice. The process callback runs runBlock on JACK's thread.
#include <memory>
#include <string>

#include "frontend/turnova_audio_device.h"

namespace deckcore {

class ASIODevice : public TurnovaAudioDevice {
 public:
  ASIODevice(Turnova* owner, const std::string& name, bool input);
  ~ASIODevice() override;

  // One channel buffer a channel: target is the block's array of channel buffers.
  void writeOutput(void* target, int frames, const float* left, const float* right, int leftChannel,
                   int rightChannel) override;
  void addOutput(void* target, int frames, const float* left, const float* right, int leftChannel,
                 int rightChannel) override;
  bool open() override;
  void close() override;
  // A server that shut down under the device counts as audio that stopped arriving: -3.
  int checkWatchdog() override;
  bool matchesName(const std::string& name) const override;
  std::string getKind() const override { return "ASIO"; }
  int glitches() const;

  // The JACK client's name on the server.
  static constexpr const char* kClientName = "Turnova";

 private:
  // The configuration asked of the stream: every physical input, and the outputs when the
  // device plays.
  tnv::platform::AudioStreamConfig wantedConfig() const;
  // Takes the stream's channels, rate and period, growing the buffers (under the lock when the
  // stream runs).
  bool adoptStream();
  // Asks the running stream for the wanted ports without reopening it; false when it cannot.
  bool keepRunning();

  std::unique_ptr<tnv::platform::AudioDevice> stream_;
};

// The name of reachable JACK server number index; empty past the last.
std::string asioDriverNameAt(int index);

}  // namespace deckcore
