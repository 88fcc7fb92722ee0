// JACK MIDI output with frame-accurate placement. RtMidi's JACK port writes every message
// at the start of the next period, which puts up to a whole period of jitter on a clock;
// here each message keeps the frame time of its send and lands one period later.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include "platform/midi/midi_out.h"

namespace tnv::platform {
namespace {

struct StampedMessage {
  jack_nframes_t frame;
  std::uint8_t length;
  std::uint8_t bytes[3];
};

class JackMidiOutput final : public MidiOut {
 public:
  ~JackMidiOutput() override {
    if (client_) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
    if (ring_) jack_ringbuffer_free(ring_);
  }

  bool open(const std::string& clientName, const std::string& portName, std::string* error) {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!client_) {
      if (error) *error = "JACK MIDI: no JACK server to connect to (status " +
                          std::to_string(static_cast<int>(status)) + ")";
      return false;
    }
    port_ = jack_port_register(client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                               JackPortIsOutput, 0);
    ring_ = jack_ringbuffer_create(4096 * sizeof(StampedMessage));
    if (!port_ || !ring_) {
      if (error) *error = "JACK MIDI: cannot register port " + portName;
      return false;
    }
    jack_ringbuffer_mlock(ring_);
    jack_set_process_callback(client_, &JackMidiOutput::process, this);
    if (jack_activate(client_) != 0) {
      if (error) *error = "JACK MIDI: cannot activate client " + clientName;
      return false;
    }
    name_ = std::string(jack_get_client_name(client_)) + ":" + portName;
    return true;
  }

  bool sendShort(ShortMessage message) override {
    StampedMessage stamped{};
    const int length = shortMessageBytes(message, stamped.bytes);
    if (length == 0) return false;
    stamped.length = static_cast<std::uint8_t>(length);
    std::lock_guard lock(mutex_);  // one writer at a time on the ring
    stamped.frame = jack_frame_time(client_);
    if (jack_ringbuffer_write_space(ring_) < sizeof stamped) return false;
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&stamped), sizeof stamped);
    return true;
  }

  std::string name() const override { return name_; }

 private:
  // JACK's process thread: no locks, no allocation.
  static int process(jack_nframes_t frames, void* self) {
    auto* out = static_cast<JackMidiOutput*>(self);
    void* buffer = jack_port_get_buffer(out->port_, frames);
    jack_midi_clear_buffer(buffer);
    const jack_nframes_t cycleStart = jack_last_frame_time(out->client_);
    jack_nframes_t lastOffset = 0;
    StampedMessage stamped{};
    while (jack_ringbuffer_peek(out->ring_, reinterpret_cast<char*>(&stamped), sizeof stamped) ==
           sizeof stamped) {
      // Frame arithmetic wraps; the signed difference says how far into this cycle it falls.
      const auto offset = static_cast<std::int32_t>(stamped.frame + frames - cycleStart);
      if (offset >= static_cast<std::int32_t>(frames)) break;  // belongs to a later cycle
      jack_nframes_t at = offset < 0 ? 0 : static_cast<jack_nframes_t>(offset);
      if (at < lastOffset) at = lastOffset;  // events must not go back in time
      jack_midi_event_write(buffer, at, stamped.bytes, stamped.length);
      lastOffset = at;
      jack_ringbuffer_read_advance(out->ring_, sizeof stamped);
    }
    return 0;
  }

  std::mutex mutex_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  jack_ringbuffer_t* ring_ = nullptr;
  std::string name_;
};

}  // namespace

std::unique_ptr<MidiOut> openJackMidiOut(const std::string& clientName,
                                         const std::string& portName, std::string* error) {
  auto out = std::make_unique<JackMidiOutput>();
  if (!out->open(clientName, portName, error)) return nullptr;
  return out;
}

}  // namespace tnv::platform
