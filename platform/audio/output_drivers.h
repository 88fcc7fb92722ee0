#pragma once
// The output-driver names the settings store, and which back end serves each. The three
// desktop driver names are played through PortAudio devices, each with the driver kind the
// engine's device path is told; names that begin with "ASIO" go to the JACK back end (the
// low-latency role). Relied on by the main program's sound-engine start.
//
// The stored names stay as older settings files have them; the DJ reads the name of what is
// really used on Linux instead (shownDriverName).
#include <string>
#include <string_view>

namespace tnv::platform {

enum class OutputBackend { None, PortAudio, Jack };

struct OutputDriverEntry {
  std::string_view name;  // as stored, compared with its case
  int driverKind;         // the number the engine's device path receives
  std::string_view shown;  // what the options dialog and the start's line call it
};

// The desktop drivers: "waveOut" 1, "DirectSound" 0, "Windows Audio Session" 2.
inline constexpr OutputDriverEntry kDeviceOutputDrivers[] = {
    {"waveOut", 1, "PortAudio/ALSA device (small buffer)"},
    {"DirectSound", 0, "PortAudio/ALSA device (large buffer)"},
    {"Windows Audio Session", 2, "PortAudio/ALSA device"},
};

// The desktop driver of that exact name, or null.
const OutputDriverEntry* deviceOutputDriver(std::string_view name);
// PortAudio for a desktop driver name, JACK for one that begins with "ASIO" in any case,
// None otherwise.
OutputBackend outputBackendFor(std::string_view driverName);

// The name shown for a stored driver name: a desktop driver's shown name, "ASIO - X" as X
// ("JACK (default)", "Null output"); anything else unchanged.
std::string shownDriverName(std::string_view stored);

}  // namespace tnv::platform
