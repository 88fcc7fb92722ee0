#include "platform/midi/midi_system.h"

#include <atomic>

#include "platform/midi/rtmidi_ports.h"
#include "platform/system/monotonic_clock.h"

namespace tnv::platform {

bool deliverMidiBytes(const std::uint8_t* bytes, std::size_t count, MidiReceiver& receiver) {
  if (count == 0 || bytes[0] < 0x80) return false;
  // A SysEx ends at its F7, or where a status byte begins the next message (real-time bytes
  // may come between its bytes and end nothing); what follows is read as a message again.
  bool delivered = false;
  while (count > 0 && bytes[0] == 0xF0) {
    std::size_t end = 1;
    while (end < count && (bytes[end] < 0x80 || bytes[end] >= 0xF8)) ++end;
    if (end < count && bytes[end] == 0xF7) ++end;
    receiver.longMessage(bytes, end);
    delivered = true;
    bytes += end;
    count -= end;
  }
  if (count == 0 || bytes[0] < 0x80) return delivered;
  ShortMessage message = bytes[0];
  for (std::size_t i = 1; i < count && i < 3; ++i) message |= ShortMessage{bytes[i]} << (8 * i);
  receiver.shortMessage(message, monotonicMs());
  return true;
}

namespace {

class RtMidiInput final : public MidiInput {
 public:
  RtMidiInput(std::unique_ptr<RtMidiIn> port, MidiReceiver* receiver)
      : port_(std::move(port)), receiver_(receiver) {
    // System exclusive is kept for the caller; timing stays (it is queued, never
    // dispatched); active sensing is only noise.
    port_->ignoreTypes(false, false, true);
    port_->setCallback(&RtMidiInput::received, this);
  }
  ~RtMidiInput() override {
    stop();
    try {
      port_->cancelCallback();
      port_->closePort();
    } catch (const RtMidiError&) {
    }
  }
  void start() override { running_.store(true, std::memory_order_release); }
  void stop() override { running_.store(false, std::memory_order_release); }

 private:
  // RtMidi's input thread.
  static void received(double, std::vector<unsigned char>* message, void* self) {
    auto* input = static_cast<RtMidiInput*>(self);
    if (!message || !input->running_.load(std::memory_order_acquire)) return;
    deliverMidiBytes(message->data(), message->size(), *input->receiver_);
  }

  std::unique_ptr<RtMidiIn> port_;
  MidiReceiver* receiver_;
  std::atomic<bool> running_{false};
};

class RtMidiSystem final : public MidiSystem {
 public:
  std::vector<std::string> inputNames() override { return systemInputNames(); }
  std::vector<std::string> outputNames() override { return systemOutputNames(); }
  std::unique_ptr<MidiInput> openInput(int index, MidiReceiver* receiver, std::string* error) override {
    try {
      auto port = openSystemPort<RtMidiIn>();
      if (!port || index < 0 || static_cast<unsigned>(index) >= port->getPortCount()) {
        if (error) *error = "MIDI input " + std::to_string(index) + " does not exist";
        return nullptr;
      }
      if (port->getCurrentApi() == RtMidi::UNIX_JACK) {
        // RtMidi's JACK input runs a SysEx on into the events after it: every event is a
        // message of its own in ours.
        const std::string source = port->getPortName(static_cast<unsigned>(index));
        port.reset();
        return openJackMidiInFrom(source, receiver, error);
      }
      port->openPort(static_cast<unsigned>(index), "Turnova in");
      return std::make_unique<RtMidiInput>(std::move(port), receiver);
    } catch (const RtMidiError& e) {
      if (error) *error = "MIDI input " + std::to_string(index) + ": " + e.getMessage();
      return nullptr;
    }
  }
  std::unique_ptr<MidiOut> openOutput(int index, std::string* error) override {
    return openMidiOut(index, error);
  }
};

std::atomic<MidiSystem*> systemOverride{nullptr};

}  // namespace

MidiSystem& midiSystem() {
  static RtMidiSystem rtMidi;
  MidiSystem* chosen = systemOverride.load(std::memory_order_acquire);
  return chosen ? *chosen : rtMidi;
}

void setMidiSystem(MidiSystem* system) { systemOverride.store(system, std::memory_order_release); }

std::vector<std::string> midiInputNames() { return midiSystem().inputNames(); }
std::vector<std::string> midiOutputNames() { return midiSystem().outputNames(); }

}  // namespace tnv::platform
