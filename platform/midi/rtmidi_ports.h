#pragma once
// Inside platform/midi: the RtMidi side shared by the output and the input units.
#include <rtmidi/RtMidi.h>

#include <memory>
#include <string>
#include <vector>

namespace tnv::platform {

// A port object on the MIDI system to list and open ports on; null when no system can be
// opened. Instantiated for RtMidiIn and RtMidiOut.
template <typename Port>
std::unique_ptr<Port> openSystemPort();

// The RtMidi system's port names, normalised.
std::vector<std::string> systemInputNames();
std::vector<std::string> systemOutputNames();

}  // namespace tnv::platform
