#pragma once
// MIDI output: one interface over the ALSA sequencer and JACK MIDI, plus a recording fake.
// Relied on by the engine's MIDI clock and time code threads and by the controller layer,
// which send from several threads at once: every back end serialises its sends.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tnv::platform {

// A packed short message as the controller layer and the clock keep it: status in the low
// byte, first data byte next, second data byte above.
using ShortMessage = std::uint32_t;

// Writes the bytes the status of a short message calls for (1 to 3) into out; 0 for a
// status that does not start a short message (system exclusive, or a data byte).
int shortMessageBytes(ShortMessage message, std::uint8_t out[3]);

class MidiOut {
 public:
  virtual ~MidiOut() = default;
  // Sends one short message; false when the message is not a short message or the port
  // has gone. Safe from any thread.
  virtual bool sendShort(ShortMessage message) = 0;
  // Sends one system-exclusive message as given; false where the port cannot or has gone.
  virtual bool sendLong(const std::uint8_t* bytes, std::size_t count) {
    (void)bytes;
    (void)count;
    return false;
  }
  virtual std::string name() const = 0;
};

// Device names as the user sees them: the system's decoration (ALSA "client:port"
// numbers, the client prefix repeated in the port name) removed, and at most 31 characters.
std::string normaliseMidiPortName(const std::string& systemName);

// Ports of the MIDI system in use (midi_system.h: the ALSA sequencer, or JACK MIDI when that
// is the only system present), normalised; empty when there is no MIDI system.
std::vector<std::string> midiOutputNames();
std::vector<std::string> midiInputNames();

// Opens the output port at index (in midiOutputNames order). Null with *error set when the
// port or the MIDI system is missing.
std::unique_ptr<MidiOut> openMidiOut(int index, std::string* error);

// A JACK MIDI output port "<portName>" on its own client. Messages are stamped with the JACK
// frame time at the send and written one period later at that offset, so their spacing
// survives the period quantisation. Null with *error set when no JACK server runs.
std::unique_ptr<MidiOut> openJackMidiOut(const std::string& clientName,
                                         const std::string& portName, std::string* error);

// Records every send with the engine clock's time of the call; for tests without MIDI.
class RecordingMidiOut final : public MidiOut {
 public:
  struct Sent {
    ShortMessage message;
    double timeMs;
  };
  bool sendShort(ShortMessage message) override;
  std::string name() const override { return "Recording MIDI out"; }
  std::vector<Sent> sent() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
};

}  // namespace tnv::platform
