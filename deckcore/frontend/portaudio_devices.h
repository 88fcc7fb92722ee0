#pragma once
// The front end's PortAudio devices over the ALSA host API: WASAPIDevice plays (and records)
// through an endpoint of PortAudio's list ("Default Output" / "Default Input" is the host's
// default: PipeWire, PulseAudio or dmix, i.e. shared), WaveDevice captures a stereo 16-bit
// input at the mixer's rate into input ring 0 (the pairs it serves) before the mix runs.
// Endpoint names are PortAudio's device names with " #n" after the n-th repeat of a name.
//
// Threads: see TurnovaAudioDevice; PortAudio's callback thread runs runBlock.
#include <memory>
#include <string>
#include <vector>

#include "frontend/turnova_audio_device.h"

namespace deckcore {

// The endpoints' names in PortAudio's order, repeats told apart by " #n".
std::vector<std::string> audioEndpointNames(bool input);
// The default endpoint's name as the settings dialog shows it ("Default Output"/"Default Input").
std::string defaultAudioEndpointName(bool input);
// Wave-in device n's name; empty past the last.
std::string waveInDeviceName(int index);

class WASAPIDevice : public TurnovaAudioDevice {
 public:
  WASAPIDevice(Turnova* owner, const std::string& name, bool input);
  ~WASAPIDevice() override;
  bool open() override;
  void close() override;
  bool matchesName(const std::string& name) const override;
  std::string getKind() const override { return "WASAPI"; }
  int glitches() const;

 protected:
  std::unique_ptr<tnv::platform::AudioDevice> stream_;
};

class WaveDevice : public TurnovaAudioDevice {
 public:
  WaveDevice(Turnova* owner, const std::string& name);
  ~WaveDevice() override;
  bool open() override;
  void close() override;
  // Wave-in inputs are told apart by their names.
  bool matchesName(const std::string& name) const override;

 protected:
  void readInputs(const tnv::platform::AudioBlock& block) override;

 private:
  std::unique_ptr<tnv::platform::AudioDevice> stream_;
};

}  // namespace deckcore
