#include "platform/midi/midi_out.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "platform/audio/audio_device.h"
#include "platform/midi/rtmidi_ports.h"
#include "platform/system/monotonic_clock.h"

namespace tnv::platform {

int shortMessageBytes(ShortMessage message, std::uint8_t out[3]) {
  const std::uint8_t status = message & 0xFF;
  out[0] = status;
  out[1] = (message >> 8) & 0x7F;
  out[2] = (message >> 16) & 0x7F;
  if (status < 0x80) return 0;
  if (status < 0xF0) {
    const std::uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
  }
  switch (status) {
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF0:
    case 0xF7: return 0;
    default: return 1;  // tune request and the real-time bytes
  }
}

std::string normaliseMidiPortName(const std::string& systemName) {
  std::string name = systemName;
  // ALSA appends " client:port"; JACK and ALSA prefix "client:" to the port name.
  static const std::regex trailingAddress(R"(\s+\d+:\d+\s*$)");
  name = std::regex_replace(name, trailingAddress, "");
  const auto colon = name.find(':');
  if (colon != std::string::npos) {
    const std::string client = name.substr(0, colon);
    std::string port = name.substr(colon + 1);
    // "Midi Through:Midi Through Port-0" says the client twice; keep the port alone.
    if (port.compare(0, client.size(), client) == 0 || client == "system" ||
        client == "a2j")
      name = port;
  }
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  name.erase(name.begin(), std::find_if(name.begin(), name.end(), notSpace));
  name.erase(std::find_if(name.rbegin(), name.rend(), notSpace).base(), name.end());
  if (name.size() > 31) {
    std::size_t cut = 31;  // never split a UTF-8 sequence
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

// The first compiled system (ALSA sequencer before JACK) that has ports. Without an ALSA
// sequencer RtMidi's own choice stops at ALSA's error, so each is tried here in turn.
// JACK is tried only while a server answers: RtMidi's JACK side makes its ring buffers before
// it connects and keeps them when no server is there, so every listing without one would leak.
template <typename Port>
std::unique_ptr<Port> openSystemPort() {
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  std::unique_ptr<Port> firstOpened;
  for (RtMidi::Api api : apis) {
    if (api == RtMidi::UNIX_JACK && jackServerNames().empty()) continue;
    try {
      auto port = std::make_unique<Port>(api, "Turnova");
      port->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
      if (port->getPortCount() > 0) return port;
      if (!firstOpened) firstOpened = std::move(port);
    } catch (const RtMidiError&) {
    }
  }
  return firstOpened;
}
template std::unique_ptr<RtMidiIn> openSystemPort<RtMidiIn>();
template std::unique_ptr<RtMidiOut> openSystemPort<RtMidiOut>();

namespace {

template <typename Port>
std::vector<std::string> portNames() {
  std::vector<std::string> names;
  try {
    auto port = openSystemPort<Port>();
    if (!port) return names;
    const unsigned count = port->getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(normaliseMidiPortName(port->getPortName(i)));
  } catch (const RtMidiError&) {
  }
  return names;
}

class RtMidiOutput final : public MidiOut {
 public:
  RtMidiOutput(std::unique_ptr<RtMidiOut> port, std::string name)
      : port_(std::move(port)), name_(std::move(name)) {}
  bool sendShort(ShortMessage message) override {
    std::uint8_t bytes[3];
    const int length = shortMessageBytes(message, bytes);
    if (length == 0) return false;
    std::lock_guard lock(mutex_);  // RtMidi ports are not safe across threads
    try {
      port_->sendMessage(bytes, static_cast<size_t>(length));
    } catch (const RtMidiError&) {
      return false;
    }
    return true;
  }
  bool sendLong(const std::uint8_t* bytes, std::size_t count) override {
    if (count == 0) return false;
    std::lock_guard lock(mutex_);
    try {
      port_->sendMessage(bytes, count);
    } catch (const RtMidiError&) {
      return false;
    }
    return true;
  }
  std::string name() const override { return name_; }

 private:
  std::mutex mutex_;
  std::unique_ptr<RtMidiOut> port_;
  std::string name_;
};

}  // namespace

std::vector<std::string> systemOutputNames() { return portNames<RtMidiOut>(); }
std::vector<std::string> systemInputNames() { return portNames<RtMidiIn>(); }

std::unique_ptr<MidiOut> openMidiOut(int index, std::string* error) {
  try {
    auto port = openSystemPort<RtMidiOut>();
    if (!port || index < 0 || static_cast<unsigned>(index) >= port->getPortCount()) {
      if (error) *error = "MIDI output " + std::to_string(index) + " does not exist";
      return nullptr;
    }
    const std::string systemName = port->getPortName(static_cast<unsigned>(index));
    if (port->getCurrentApi() == RtMidi::UNIX_JACK) {
      port.reset();  // only listed ports; RtMidi's JACK output is not used to send
      return openJackMidiOutTo(systemName, error);
    }
    std::string name = normaliseMidiPortName(systemName);
    port->openPort(static_cast<unsigned>(index), "Turnova out");
    return std::make_unique<RtMidiOutput>(std::move(port), std::move(name));
  } catch (const RtMidiError& e) {
    if (error) *error = "MIDI output " + std::to_string(index) + ": " + e.getMessage();
    return nullptr;
  }
}

bool RecordingMidiOut::sendShort(ShortMessage message) {
  std::uint8_t bytes[3];
  if (shortMessageBytes(message, bytes) == 0) return false;
  const double now = monotonicMs();
  std::lock_guard lock(mutex_);
  sent_.push_back({message, now});
  return true;
}

std::vector<RecordingMidiOut::Sent> RecordingMidiOut::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void RecordingMidiOut::clear() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

}  // namespace tnv::platform
