#pragma once
// A MIDI controller made of two JACK MIDI clients of the test: one plays the unit's buttons into
// the program (an output port), the other captures what the program sends to its LEDs (an input
// port). Both ports carry the same name, so the engine lists them by that name alone.
#include <QString>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/system/race_detector.h"

namespace turnova::testing {

class JackMidiUnit {
 public:
  struct Received {
    std::uint64_t frame;
    // JACK's clock (microseconds) at the capturing cycle: beside the frames, how fast the
    // server kept time.
    std::uint64_t wallUs;
    std::uint8_t bytes[3];  // the first three
    std::size_t size;
    // As "B0 64 7F".
    QString text() const {
      return QStringLiteral("%1 %2 %3")
          .arg(bytes[0], 2, 16, QLatin1Char('0'))
          .arg(bytes[1], 2, 16, QLatin1Char('0'))
          .arg(bytes[2], 2, 16, QLatin1Char('0'))
          .toUpper();
    }
  };
  JackMidiUnit(const char* buttonsClient, const char* ledsClient, const char* portName) : received_(4096) {
    jack_status_t status{};
    buttons_ = jack_client_open(buttonsClient, JackNoStartServer, &status);
    leds_ = jack_client_open(ledsClient, JackNoStartServer, &status);
    if (!buttons_ || !leds_) return;
    out_ = jack_port_register(buttons_, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    in_ = jack_port_register(leds_, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ring_ = jack_ringbuffer_create(1 << 12);
    jack_set_process_callback(buttons_, &JackMidiUnit::play, this);
    jack_set_process_callback(leds_, &JackMidiUnit::capture, this);
    ready_ = out_ && in_ && jack_activate(buttons_) == 0 && jack_activate(leds_) == 0;
  }
  ~JackMidiUnit() {
    unplug();
    if (ring_) jack_ringbuffer_free(ring_);
  }
  bool ready() const { return ready_; }
  void send(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const std::uint8_t m[3] = {a, b, c};
    tnv::platform::handOverStart(ring_);
    if (jack_ringbuffer_write_space(ring_) >= 3) jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(m), 3);
    tnv::platform::handOverEnd(ring_);
  }
  std::vector<Received> received() const {
    const std::size_t n = count_.load(std::memory_order_acquire);
    return {received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n)};
  }
  // Whether a message of that text arrived at the capture from the from-th message on.
  bool receivedFrom(std::size_t from, const QString& text) const {
    const auto all = received();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].text() == text) return true;
    return false;
  }
  // Only the unit's buttons go: its LED capture keeps listening.
  void unplugButtons() {
    if (!buttons_) return;
    jack_deactivate(buttons_);
    jack_client_close(buttons_);
    buttons_ = nullptr;
  }
  std::uint64_t now() const {
    jack_client_t* c = buttons_ ? buttons_ : leds_;
    return c ? jack_frame_time(c) : 0;
  }
  // The unit unplugged mid-set.
  void unplug() {
    unplugButtons();
    if (!leds_) return;
    jack_deactivate(leds_);
    jack_client_close(leds_);
    leds_ = nullptr;
  }

 private:
  static int play(jack_nframes_t frames, void* self) {
    auto* u = static_cast<JackMidiUnit*>(self);
    void* buffer = jack_port_get_buffer(u->out_, frames);
    jack_midi_clear_buffer(buffer);
    std::uint8_t m[3];
    jack_nframes_t at = 0;
    tnv::platform::handOverStart(u->ring_);
    while (jack_ringbuffer_read_space(u->ring_) >= 3) {
      jack_ringbuffer_read(u->ring_, reinterpret_cast<char*>(m), 3);
      jack_midi_event_write(buffer, at, m, 3);
      if (at + 1 < frames) ++at;
    }
    tnv::platform::handOverEnd(u->ring_);
    return 0;
  }
  static int capture(jack_nframes_t frames, void* self) {
    auto* u = static_cast<JackMidiUnit*>(self);
    void* buffer = jack_port_get_buffer(u->in_, frames);
    const jack_nframes_t start = jack_last_frame_time(u->leds_);
    const jack_time_t wall = jack_get_time();
    const std::uint32_t n = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < n; ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, buffer, i) != 0) continue;
      const std::size_t at = u->count_.load(std::memory_order_relaxed);
      if (at >= u->received_.size()) return 0;
      Received& r = u->received_[at];
      r.frame = static_cast<std::uint64_t>(start) + e.time;
      r.wallUs = wall;
      for (int b = 0; b < 3; ++b) r.bytes[b] = b < static_cast<int>(e.size) ? e.buffer[b] : 0;
      r.size = e.size;
      u->count_.store(at + 1, std::memory_order_release);
    }
    return 0;
  }
  jack_client_t* buttons_ = nullptr;
  jack_client_t* leds_ = nullptr;
  jack_port_t* out_ = nullptr;
  jack_port_t* in_ = nullptr;
  jack_ringbuffer_t* ring_ = nullptr;
  std::vector<Received> received_;
  std::atomic<std::size_t> count_{0};
  bool ready_ = false;
};

}  // namespace turnova::testing
