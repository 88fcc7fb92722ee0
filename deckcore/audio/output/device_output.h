#pragma once
// The device path: the mix played through one or two sound devices (PortAudio, or the null
// device where the system has none), and line inputs recorded to feed timecode decoders.
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_device.h"

namespace deckcore {

// Output and recording devices in the order the exports number them. In exclusive mode the
// outputs are the cards' own devices by their ALSA names ("hw:0,0"), opened directly.
std::vector<std::string> outputDeviceNames(bool exclusive = false);
std::vector<std::string> recordDeviceNames();

using DeviceOpener = std::unique_ptr<tnv::platform::AudioDevice> (*)(int index, std::string* error);
// Replaces how recording devices are opened (tests use a stalled null device); null
// restores the default.
void setRecordDeviceOpener(DeviceOpener opener);

// How long WavoRecording_Stop waits for the capture thread to acknowledge before it
// closes the device regardless.
constexpr double kRecordStopTimeoutMs = 500.0;
// How many stops gave up on a capture thread that never acknowledged (a stalled or unplugged
// device) since the process started.
int unacknowledgedRecordStops();

}  // namespace deckcore
