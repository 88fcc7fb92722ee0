#pragma once
// Inside platform/midi: the RtMidi side shared by the output and the input units.
#include <rtmidi/RtMidi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_out.h"

namespace tnv::platform {

// A port object on the MIDI system to list and open ports on; null when no system can be
// opened. Instantiated for RtMidiIn and RtMidiOut.
template <typename Port>
std::unique_ptr<Port> openSystemPort();

// The RtMidi system's port names, normalised.
std::vector<std::string> systemInputNames();
std::vector<std::string> systemOutputNames();

// Our own JACK MIDI output (jack_midi_out.cpp) connected to the JACK port `target` (its full
// "client:port" name), named as the port lists show it. Null with *error set on failure.
std::unique_ptr<MidiOut> openJackMidiOutTo(const std::string& target, std::string* error);

// Our own JACK MIDI input (jack_midi_in.cpp) connected from the JACK port `source`, delivering
// each event as one message. Null with *error set on failure.
class MidiReceiver;
class MidiInput;
std::unique_ptr<MidiInput> openJackMidiInFrom(const std::string& source, MidiReceiver* receiver, std::string* error);

}  // namespace tnv::platform
