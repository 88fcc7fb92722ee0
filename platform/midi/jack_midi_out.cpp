// JACK MIDI output with frame-accurate placement. RtMidi's JACK port writes every message
// at the start of the next period, which puts up to a whole period of jitter on a clock;
// here each message keeps the frame time of its send and lands one period later.
//
// Every output on JACK goes through this class, also the controller ports chosen by index:
// RtMidi's own JACK output frees its ring before it closes its client, so its process
// callback can read freed memory while a port closes.
//
// Threads: sendShort and sendLong from any thread (serialised by the mutex); process on
// JACK's real-time thread, which only reads the ring and counts its cycles. The client is
// deactivated before the ring is freed. The close runs on a thread of its own (AnsweredMidiOut).
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/audio/jack_client_open.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/rtmidi_ports.h"
#include "platform/system/race_detector.h"

namespace tnv::platform {
namespace {

// A message in the ring: this header, then `length` bytes.
struct StampedHeader {
  jack_nframes_t frame;
  std::uint32_t length;
};

constexpr std::size_t kRingBytes = 1 << 16;

class JackMidiOutput final : public MidiOut {
 public:
  ~JackMidiOutput() override {
    if (client_) {
      drain();
      jack_deactivate(client_);
      jack_client_close(client_);
    }
    if (ring_) jack_ringbuffer_free(ring_);
  }

  bool open(const std::string& clientName, const std::string& portName, std::string* error) {
    jack_status_t status{};
    client_ = openJackClient(clientName, nullptr, &status);
    if (!client_) {
      if (error) *error = "JACK MIDI: no JACK server to connect to (status " +
                          std::to_string(static_cast<int>(status)) + ")";
      return false;
    }
    port_ = jack_port_register(client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                               JackPortIsOutput, 0);
    ring_ = jack_ringbuffer_create(kRingBytes);
    if (!port_ || !ring_) {
      if (error) *error = "JACK MIDI: cannot register port " + portName;
      return false;
    }
    jack_ringbuffer_mlock(ring_);
    jack_set_process_callback(client_, &JackMidiOutput::process, this);
    // As for the audio device: the thread that reports the server's end must not be cancelled
    // while it leaves holding libjack's lock.
    jack_on_shutdown(client_, [](void*) { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr); }, nullptr);
    if (jack_activate(client_) != 0) {
      if (error) *error = "JACK MIDI: cannot activate client " + clientName;
      return false;
    }
    name_ = std::string(jack_get_client_name(client_)) + ":" + portName;
    return true;
  }

  bool connectTo(const std::string& target, std::string* error) {
    const int result = jack_connect(client_, jack_port_name(port_), target.c_str());
    if (result != 0 && result != EEXIST) {
      if (error) *error = "JACK MIDI: cannot connect to " + target;
      return false;
    }
    // The server applies a new connection from its next cycle on; a cycle already running
    // writes into a port nobody reads yet. A controller's first messages (its LEDs darkened
    // on connecting) follow at once, so the connect returns only once the graph holds it.
    const std::uint32_t connectedAt = cycles_.load(std::memory_order_acquire);
    waitWhileCycling([&](std::uint32_t now) { return now - connectedAt >= 2; });
    return true;
  }
  void setShownName(std::string name) { name_ = std::move(name); }

  bool sendShort(ShortMessage message) override {
    std::uint8_t bytes[3];
    const int length = shortMessageBytes(message, bytes);
    return length > 0 && queue(bytes, static_cast<std::size_t>(length));
  }
  bool sendLong(const std::uint8_t* bytes, std::size_t count) override {
    return bytes && count > 0 && queue(bytes, count);
  }

  std::string name() const override { return name_; }

 private:
  // What was sent before the close still leaves: a controller's last messages (its LEDs
  // darkened at exit) are written in the cycles after their send, and a client deactivated
  // first would drop them. Waits until the ring is empty and two more cycles have passed the
  // port's buffer on: the one that may have been running then, and the one after it.
  void drain() {
    if (!ring_ || !port_) return;
    bool emptied = false;
    std::uint32_t emptiedAt = 0;
    waitWhileCycling([&](std::uint32_t now) {
      if (!emptied && jack_ringbuffer_read_space(ring_) == 0) {
        emptied = true;
        emptiedAt = now;
      }
      return emptied && now - emptiedAt >= 2;
    });
  }

  // Polls `done` with the count of process cycles until it holds. A server that stopped
  // cycling (gone, or stalled) is given up on after kStalledMs, and the whole wait is bounded
  // by kWaitMs.
  template <class Done>
  void waitWhileCycling(Done done) {
    constexpr auto kStalledMs = std::chrono::milliseconds(250), kWaitMs = std::chrono::milliseconds(2000);
    const auto start = std::chrono::steady_clock::now();
    auto progressed = start;
    std::uint32_t seen = cycles_.load(std::memory_order_acquire);
    for (;;) {
      const std::uint32_t now = cycles_.load(std::memory_order_acquire);
      const auto time = std::chrono::steady_clock::now();
      if (now != seen) {
        seen = now;
        progressed = time;
      }
      if (done(now)) return;
      if (time - progressed > kStalledMs || time - start > kWaitMs) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bool queue(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);  // one writer at a time on the ring
    handOverStart(ring_);
    const bool queued = queueLocked(bytes, count);
    handOverEnd(ring_);
    return queued;
  }
  // One message into the ring; the caller holds the mutex.
  bool queueLocked(const std::uint8_t* bytes, std::size_t count) {
    if (jack_ringbuffer_write_space(ring_) < sizeof(StampedHeader) + count) return false;
    // The frame clock is an estimate between cycles and can step back when the server catches
    // up; a later send never gets an earlier frame.
    jack_nframes_t frame = jack_frame_time(client_);
    if (static_cast<std::int32_t>(frame - lastStamp_) < 0) frame = lastStamp_;
    lastStamp_ = frame;
    const StampedHeader header{frame, static_cast<std::uint32_t>(count)};
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&header), sizeof header);
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(bytes), count);
    return true;
  }

  // JACK's process thread: no locks, no allocation.
  static int process(jack_nframes_t frames, void* self) {
    auto* out = static_cast<JackMidiOutput*>(self);
    void* buffer = jack_port_get_buffer(out->port_, frames);
    jack_midi_clear_buffer(buffer);
    const jack_nframes_t cycleStart = jack_last_frame_time(out->client_);
    jack_nframes_t lastOffset = 0;
    bool wroteAny = false;
    StampedHeader header{};
    handOverStart(out->ring_);
    while (jack_ringbuffer_peek(out->ring_, reinterpret_cast<char*>(&header), sizeof header) ==
           sizeof header) {
      // The writer puts the header before the bytes: wait for the whole message.
      if (jack_ringbuffer_read_space(out->ring_) < sizeof header + header.length) break;
      // Frame arithmetic wraps; the signed difference says how far into this cycle it falls.
      const auto offset = static_cast<std::int32_t>(header.frame + frames - cycleStart);
      if (offset >= static_cast<std::int32_t>(frames)) break;  // belongs to a later cycle
      jack_nframes_t at = offset < 0 ? 0 : static_cast<jack_nframes_t>(offset);
      if (at < lastOffset) at = lastOffset;  // events must not go back in time
      jack_midi_data_t* space = jack_midi_event_reserve(buffer, at, header.length);
      if (!space && wroteAny) break;  // the port's buffer is full: the rest waits a cycle
      jack_ringbuffer_read_advance(out->ring_, sizeof header);
      if (space) {
        jack_ringbuffer_read(out->ring_, reinterpret_cast<char*>(space), header.length);
        lastOffset = at;
        wroteAny = true;
      } else {
        jack_ringbuffer_read_advance(out->ring_, header.length);  // larger than any cycle holds
      }
    }
    handOverEnd(out->ring_);
    out->cycles_.fetch_add(1, std::memory_order_release);
    return 0;
  }

  std::mutex mutex_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  jack_ringbuffer_t* ring_ = nullptr;
  jack_nframes_t lastStamp_ = 0;  // under mutex_
  std::atomic<std::uint32_t> cycles_{0};  // process calls, for the close's drain
  std::string name_;
};

// The output handed out: its close (the drain, then the client's deactivation and close, each
// a request the server must answer) is waited for as the audio device's is, and given up after
// the bound; the thread that waits for the server destroys the output whenever it answers.
class AnsweredMidiOut final : public MidiOut {
 public:
  explicit AnsweredMidiOut(std::unique_ptr<JackMidiOutput> out) : out_(out.release()) {}
  ~AnsweredMidiOut() override {
    JackMidiOutput* out = out_;
    runAnswered([out] { delete out; });
  }
  AnsweredMidiOut(const AnsweredMidiOut&) = delete;
  AnsweredMidiOut& operator=(const AnsweredMidiOut&) = delete;
  bool sendShort(ShortMessage message) override { return out_->sendShort(message); }
  bool sendLong(const std::uint8_t* bytes, std::size_t count) override { return out_->sendLong(bytes, count); }
  std::string name() const override { return out_->name(); }

 private:
  JackMidiOutput* out_;
};

}  // namespace

std::unique_ptr<MidiOut> openJackMidiOut(const std::string& clientName,
                                         const std::string& portName, std::string* error) {
  auto out = std::make_unique<JackMidiOutput>();
  if (!out->open(clientName, portName, error)) return nullptr;
  return std::make_unique<AnsweredMidiOut>(std::move(out));
}

std::unique_ptr<MidiOut> openJackMidiOutTo(const std::string& target, std::string* error) {
  auto out = std::make_unique<JackMidiOutput>();
  if (!out->open("Turnova", "Turnova out", error) || !out->connectTo(target, error)) return nullptr;
  out->setShownName(normaliseMidiPortName(target));
  return std::make_unique<AnsweredMidiOut>(std::move(out));
}

}  // namespace tnv::platform
