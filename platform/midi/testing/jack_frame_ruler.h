#pragma once
// Test support: how many frames a JACK server counted per second of the machine's clock while
// a test measured. A dummy server on a loaded machine runs its cycles late, so its frame count
// falls behind the wall clock that MIDI senders pace themselves by; spacings measured in frames
// are turned back into milliseconds of the wall clock with the rate seen over the same span.
#include <jack/jack.h>

#include <chrono>
#include <cstdint>

namespace tnv::testing {

class JackFrameRuler {
 public:
  JackFrameRuler() {
    jack_status_t status{};
    client_ = jack_client_open("ruler", JackNoStartServer, &status);
    if (client_) jack_activate(client_);
  }
  ~JackFrameRuler() {
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  JackFrameRuler(const JackFrameRuler&) = delete;
  JackFrameRuler& operator=(const JackFrameRuler&) = delete;
  bool ok() const { return client_ != nullptr; }
  // Starts a span now.
  void start() { from_ = sample(); }
  // Milliseconds of the wall clock that `frames` stood for over the span from start() to now.
  double wallMs(double frames) const {
    const Sample to = sample();
    const double framesRun = static_cast<double>(to.frames - from_.frames);
    const double wall = std::chrono::duration<double, std::milli>(to.wall - from_.wall).count();
    return framesRun > 0 ? frames * wall / framesRun : 0;
  }

 private:
  struct Sample {
    std::uint64_t frames = 0;
    std::chrono::steady_clock::time_point wall;
  };
  Sample sample() const { return {client_ ? jack_frame_time(client_) : 0u, std::chrono::steady_clock::now()}; }
  jack_client_t* client_ = nullptr;
  Sample from_;
};

}  // namespace tnv::testing
