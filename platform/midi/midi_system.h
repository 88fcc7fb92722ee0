#pragma once
// MIDI inputs and outputs as the controller layer opens them: one system (the ALSA sequencer,
// else JACK MIDI, through RtMidi) listing ports by index and opening them, and an in-process
// fake with scripted ports for tests. The engine's raw MIDI layer and the device-name exports
// go through the current system, so a test that installs the fake sees it everywhere.
//
// Threads: an input delivers on its back end's MIDI thread (the fake: on the thread that
// feeds it). Listing and opening are safe from any thread; the current system is switched
// only while no port is open.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_out.h"

namespace tnv::platform {

// Receives what an open input delivers, on the back end's MIDI thread.
class MidiReceiver {
 public:
  virtual ~MidiReceiver() = default;
  // A short message packed as the controller layer keeps it, stamped with monotonicMs().
  virtual void shortMessage(ShortMessage message, double timeMs) = 0;
  // A system-exclusive message as it came (F0 first; an end byte F7 is not assured).
  virtual void longMessage(const std::uint8_t* bytes, std::size_t count) = 0;
};

// Turns one message as a back end delivers it into a short or a long message for the
// receiver: F0 starts a long message, a status below F0 or a system byte packs into the short
// form; data bytes without a status are dropped. A long message ends at its F7, at the end of
// the bytes, or before a status byte that is not a real-time one (F8-FF), which begins the
// next message: a SysEx cut short never swallows what follows it. Returns false when nothing
// was delivered.
bool deliverMidiBytes(const std::uint8_t* bytes, std::size_t count, MidiReceiver& receiver);

class MidiInput {
 public:
  virtual ~MidiInput() = default;
  // Delivery to the receiver happens only between start and stop.
  virtual void start() = 0;
  virtual void stop() = 0;
};

class MidiSystem {
 public:
  virtual ~MidiSystem() = default;
  // Port names, normalised (normaliseMidiPortName), in index order.
  virtual std::vector<std::string> inputNames() = 0;
  virtual std::vector<std::string> outputNames() = 0;
  // Null with *error set when the port is missing or cannot be opened. The receiver must
  // outlive the input.
  virtual std::unique_ptr<MidiInput> openInput(int index, MidiReceiver* receiver, std::string* error) = 0;
  virtual std::unique_ptr<MidiOut> openOutput(int index, std::string* error) = 0;
};

// The system in use: the RtMidi one unless a test set another (null: back to RtMidi).
MidiSystem& midiSystem();
void setMidiSystem(MidiSystem* system);

}  // namespace tnv::platform
