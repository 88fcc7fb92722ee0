// JACK MIDI input of our own. RtMidi's JACK input joins the events that follow a SysEx without
// its end byte into that SysEx until some event ends with F7, so one glitch of a controller
// (F0 7E and nothing more) would swallow every note and controller it sends after. In JACK
// every event is a whole message: here each one goes to deliverMidiBytes by itself, and an
// event that ends without F7 ends its SysEx.
//
// Threads: process on JACK's real-time thread copies each event into the ring and wakes the
// delivery thread (sem_post: no lock, no allocation); the delivery thread hands the events to
// the receiver in order, while started. start and stop from any thread. The close deactivates
// the client before the thread is stopped and the ring freed, so no process call is left.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/audio/jack_client_open.h"
#include "platform/midi/midi_system.h"
#include "platform/midi/rtmidi_ports.h"
#include "platform/system/race_detector.h"

namespace tnv::platform {
namespace {

// Room for a period's worth of a flood; an event that finds no room is dropped.
constexpr std::size_t kRingBytes = 1 << 20;

class JackMidiInput final : public MidiInput {
 public:
  explicit JackMidiInput(MidiReceiver* receiver) : receiver_(receiver) { sem_init(&wake_, 0, 0); }
  ~JackMidiInput() override {
    if (client_) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
    if (delivery_.joinable()) {
      ending_.store(true, std::memory_order_release);
      sem_post(&wake_);
      delivery_.join();
    }
    if (ring_) jack_ringbuffer_free(ring_);
    sem_destroy(&wake_);
  }

  bool open(const std::string& source, std::string* error) {
    jack_status_t status{};
    client_ = openJackClient("Turnova", nullptr, &status);
    if (!client_) {
      if (error)
        *error = "JACK MIDI: no JACK server to connect to (status " + std::to_string(static_cast<int>(status)) + ")";
      return false;
    }
    port_ = jack_port_register(client_, "Turnova in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ring_ = jack_ringbuffer_create(kRingBytes);
    if (!port_ || !ring_) {
      if (error) *error = "JACK MIDI: cannot register an input port";
      return false;
    }
    jack_ringbuffer_mlock(ring_);
    delivery_ = std::thread([this] { deliver(); });
    jack_set_process_callback(client_, &JackMidiInput::process, this);
    jack_on_shutdown(client_, [](void*) { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr); }, nullptr);
    if (jack_activate(client_) != 0) {
      if (error) *error = "JACK MIDI: cannot activate the input's client";
      return false;
    }
    const int connected = jack_connect(client_, source.c_str(), jack_port_name(port_));
    if (connected != 0 && connected != EEXIST) {
      if (error) *error = "JACK MIDI: cannot connect from " + source;
      return false;
    }
    return true;
  }

  void start() override { running_.store(true, std::memory_order_release); }
  void stop() override { running_.store(false, std::memory_order_release); }

 private:
  // JACK's process thread: no locks, no allocation. Each event: its length, then its bytes.
  static int process(jack_nframes_t frames, void* self) {
    auto* in = static_cast<JackMidiInput*>(self);
    void* buffer = jack_port_get_buffer(in->port_, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    bool wrote = false;
    handOverStart(in->ring_);
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
      const auto length = static_cast<std::uint32_t>(event.size);
      if (jack_ringbuffer_write_space(in->ring_) < sizeof length + length) continue;
      jack_ringbuffer_write(in->ring_, reinterpret_cast<const char*>(&length), sizeof length);
      jack_ringbuffer_write(in->ring_, reinterpret_cast<const char*>(event.buffer), length);
      wrote = true;
    }
    handOverEnd(in->ring_);
    if (wrote) sem_post(&in->wake_);
    return 0;
  }

  // The delivery thread: every event whole, in the order it came; dropped while stopped.
  void deliver() {
    std::vector<std::uint8_t> event;
    while (!ending_.load(std::memory_order_acquire)) {
      while (sem_wait(&wake_) != 0 && errno == EINTR) {
      }
      for (;;) {
        std::uint32_t length = 0;
        handOverStart(ring_);
        // process writes the length before the bytes: only a whole event is taken.
        const bool whole =
            jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&length), sizeof length) == sizeof length &&
            jack_ringbuffer_read_space(ring_) >= sizeof length + length;
        if (whole) {
          event.resize(length);
          jack_ringbuffer_read_advance(ring_, sizeof length);
          jack_ringbuffer_read(ring_, reinterpret_cast<char*>(event.data()), length);
        }
        handOverEnd(ring_);
        if (!whole) break;
        if (running_.load(std::memory_order_acquire)) deliverMidiBytes(event.data(), event.size(), *receiver_);
      }
    }
  }

  MidiReceiver* receiver_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  jack_ringbuffer_t* ring_ = nullptr;
  sem_t wake_;
  std::thread delivery_;
  std::atomic<bool> ending_{false};
  std::atomic<bool> running_{false};
};

// The input handed out: its close (the client's deactivation and close, requests the server
// must answer) is waited for as the outputs' is, and given up after the bound. The receiver
// hears nothing once the close has begun.
class AnsweredMidiInput final : public MidiInput {
 public:
  explicit AnsweredMidiInput(std::unique_ptr<JackMidiInput> in) : in_(in.release()) {}
  ~AnsweredMidiInput() override {
    JackMidiInput* in = in_;
    in->stop();
    runAnswered([in] { delete in; });
  }
  AnsweredMidiInput(const AnsweredMidiInput&) = delete;
  AnsweredMidiInput& operator=(const AnsweredMidiInput&) = delete;
  void start() override { in_->start(); }
  void stop() override { in_->stop(); }

 private:
  JackMidiInput* in_;
};

}  // namespace

std::unique_ptr<MidiInput> openJackMidiInFrom(const std::string& source, MidiReceiver* receiver, std::string* error) {
  auto in = std::make_unique<JackMidiInput>(receiver);
  if (!in->open(source, error)) {
    runAnswered([raw = in.release()] { delete raw; });
    return nullptr;
  }
  return std::make_unique<AnsweredMidiInput>(std::move(in));
}

}  // namespace tnv::platform
