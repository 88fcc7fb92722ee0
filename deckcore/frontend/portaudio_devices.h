#pragma once
// The front end's PortAudio devices over the ALSA host API: WASAPIDevice plays (and records)
// through an endpoint of PortAudio's list ("Default Output" / "Default Input" is the host's
// default: PipeWire, PulseAudio or dmix, i.e. shared), WaveDevice captures a stereo 16-bit
// input at the mixer's rate into input ring 0 (the pairs it serves) before the mix runs.
// Endpoint names are the descriptions the devices' PCMs declare (else PortAudio's device names)
// with " #n" after the n-th repeat of a name.
//
// Threads: see TurnovaAudioDevice. A WASAPIDevice (and a WaveDevice, which is one for input)
// runs its own device thread, which moves one block at a time through a blocking stream
// (runBlock, then the write; or the read, then runBlock) and counts the stream's under- and
// overflows as discontinuities; open and close run on the main thread, and close waits for the
// device thread only so long before it aborts the stream.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontend/turnova_audio_device.h"
#include "platform/audio/blocking_stream.h"

namespace deckcore {

// The endpoints' names in PortAudio's order, repeats told apart by " #n".
std::vector<std::string> audioEndpointNames(bool input);
// The default endpoint's name as the settings dialog shows it ("Default Output"/"Default Input").
std::string defaultAudioEndpointName(bool input);
// Wave-in device n's name; empty past the last.
std::string waveInDeviceName(int index);

// Exclusive mode on Linux: the endpoint's sound card device ("hw:0,0") opened directly, so no
// other program and no converter sits between the mix and the card; formats are tried from
// max(channels needed, 6) down by 2, each as 32, 24 and 16 bits at 48000 and 44100 Hz, and the
// first the card takes is used. A device that takes none (or an endpoint that is no card's own,
// as the default) opens in shared mode and says why in its error text.
//
// The periods of the card's buffer for a requested block: p = requested time / minimum period,
// rounded, at least 1 (4 when nothing is requested); every restart adds one.
int exclusivePeriods(int requestedFrames, double rate, double minimumPeriodSeconds, int restarts);

class WASAPIDevice : public TurnovaAudioDevice {
 public:
  WASAPIDevice(Turnova* owner, const std::string& name, bool input);
  ~WASAPIDevice() override;
  bool open() override;
  void close() override;
  bool matchesName(const std::string& name) const override;
  std::string getKind() const override { return "WASAPI"; }
  // Under- and overflows of the stream since open.
  int glitches() const { return glitches_.load(std::memory_order_relaxed); }
  // The device thread runs under real-time scheduling (the system's limits allowed it).
  bool realTimeScheduling() const { return realTime_.load(std::memory_order_relaxed); }
  // Opens the device over a stream already opened and runs its thread (tests hand in theirs).
  bool runOn(std::unique_ptr<tnv::platform::BlockingAudioStream> stream);

  // How long close waits for the device thread before it aborts the stream (ms of the clock).
  static constexpr double kCloseWaitMs = 2500;
  // The rate and glitch check's interval (ms), and the glitches in one that count as a deviation.
  static constexpr double kCheckIntervalMs = 700;
  static constexpr int kGlitchesPerDeviation = 9;

  // One exclusive trial (channels, bits, rate): true when the card took it; *error why not.
  // The card's own stream unless a test sets it.
  std::function<bool(int channels, int bits, double rate, std::string* error)> exclusiveTrial;
  // The card's smallest period the buffer is counted in.
  double minimumPeriodSeconds = 0.003;
  // The buffer time asked of the card in exclusive mode (seconds), 0 in shared mode.
  double exclusiveBufferSeconds = 0;

 protected:
  WASAPIDevice(Turnova* owner, const std::string& name, const std::string& kindPrefix, bool input);
  // Opens the card's own device in the first format it takes; false leaves errorText saying why.
  bool openExclusive();
  bool openShared(int index);
  // The stream is open: the device takes over its format and starts its thread.
  bool startThread();
  void deviceThread();
  std::unique_ptr<tnv::platform::BlockingAudioStream> stream_;

 private:
  std::thread thread_;
  std::atomic<bool> stopRequest_{false};
  std::atomic<bool> threadRunning_{false};
  std::atomic<bool> realTime_{false};
  std::atomic<int> glitches_{0};
  std::vector<char> interleaved_;  // one block of the stream's frames, made in open
};

// A line input: stereo 16-bit at the mixer's rate (truncated), blocks of the requested size or
// 128 frames, a suggested latency of 16 blocks; each captured block goes into the input rings
// of the pairs it serves before the mix runs.
class WaveDevice : public WASAPIDevice {
 public:
  WaveDevice(Turnova* owner, const std::string& name);
  bool open() override;
  // Wave-in inputs are told apart by their names.
  bool matchesName(const std::string& name) const override;
  std::string getKind() const override { return {}; }

 protected:
  void readInputs(const tnv::platform::AudioBlock& block) override;
};

}  // namespace deckcore
