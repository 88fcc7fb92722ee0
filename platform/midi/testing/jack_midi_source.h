#pragma once
// Test support: a JACK client with one MIDI output port "out" that plays what the test sends,
// in order, at the next period. Stands for a controller on JACK MIDI; closing it is the
// controller unplugged.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/race_detector.h"

namespace tnv::testing {

class JackMidiSource {
 public:
  explicit JackMidiSource(const std::string& clientName = "midisource") {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ring_ = jack_ringbuffer_create(1 << 16);
    jack_set_process_callback(client_, &JackMidiSource::process, this);
    if (jack_activate(client_) != 0) close();
  }
  ~JackMidiSource() {
    close();
    if (ring_) jack_ringbuffer_free(ring_);
  }
  JackMidiSource(const JackMidiSource&) = delete;
  JackMidiSource& operator=(const JackMidiSource&) = delete;

  bool ready() const { return client_ != nullptr; }
  // The port's full name, "client:out".
  std::string portName() const { return client_ ? jack_port_name(port_) : std::string(); }
  // The name the engine lists the port by (normalised; JACK keeps "client:port").
  std::string listedName() const { return portName(); }

  // Queues one message of 1 to 3 bytes; false when the ring is full or the client is closed.
  bool send(std::vector<std::uint8_t> bytes) {
    if (!client_ || bytes.empty() || bytes.size() > 3) return false;
    Message m{static_cast<std::uint8_t>(bytes.size()), {0, 0, 0}};
    for (std::size_t i = 0; i < bytes.size(); ++i) m.bytes[i] = bytes[i];
    tnv::platform::handOverStart(ring_);
    const bool room = jack_ringbuffer_write_space(ring_) >= sizeof m;
    if (room) jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&m), sizeof m);
    tnv::platform::handOverEnd(ring_);
    return room;
  }
  // Waits until something reads the port and the server has run two more cycles: it takes a
  // new connection into its graph from its next cycle on, and a message played before that
  // reaches nobody. False after 30 s (a hang, however slow the machine).
  bool waitConnected() const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!client_ || jack_port_connected(port_) == 0) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uint64_t connectedAt = cycles_.load(std::memory_order_acquire);
    while (cycles_.load(std::memory_order_acquire) - connectedAt < 2) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Messages not yet played.
  std::size_t pending() const { return ring_ ? jack_ringbuffer_read_space(ring_) / sizeof(Message) : 0; }

  void close() {
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
  }

 private:
  struct Message {
    std::uint8_t length;
    std::uint8_t bytes[3];
  };
  static int process(jack_nframes_t frames, void* self) {
    auto* s = static_cast<JackMidiSource*>(self);
    void* buffer = jack_port_get_buffer(s->port_, frames);
    jack_midi_clear_buffer(buffer);
    Message m{};
    jack_nframes_t at = 0;
    tnv::platform::handOverStart(s->ring_);
    while (jack_ringbuffer_read_space(s->ring_) >= sizeof m) {
      jack_ringbuffer_read(s->ring_, reinterpret_cast<char*>(&m), sizeof m);
      jack_midi_event_write(buffer, at, m.bytes, m.length);
      if (at + 1 < frames) ++at;
    }
    tnv::platform::handOverEnd(s->ring_);
    s->cycles_.fetch_add(1, std::memory_order_release);
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  jack_ringbuffer_t* ring_ = nullptr;
  std::atomic<std::uint64_t> cycles_{0};
};

}  // namespace tnv::testing
