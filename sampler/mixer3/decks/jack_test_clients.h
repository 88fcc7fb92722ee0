#pragma once
// Test support: audio clients of the tests on a JACK server of their own (see
// platform/audio/testing/jack_test_server.h). Each counts the frames the server ran through it,
// so a test waits for frames of the server, never for wall time; the limit on a wait only
// catches a server that stopped.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace turnova::testing {

// The output (or input) ports of other clients whose names end in the suffix, sorted.
inline std::vector<std::string> jackPortsEndingIn(jack_client_t* self, const char* suffixPattern,
                                                  unsigned long flags) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(self, suffixPattern, JACK_DEFAULT_AUDIO_TYPE, flags);
  const std::string own = std::string(jack_get_client_name(self)) + ':';
  for (const char** p = ports; p && *p; ++p)
    if (std::string(*p).rfind(own, 0) != 0) names.emplace_back(*p);
  jack_free(ports);
  std::sort(names.begin(), names.end());
  return names;
}

// A client with a stereo pair of ports in one direction and a frame count.
class JackPairClient {
 public:
  JackPairClient(const char* name, unsigned long direction) {
    jack_status_t status{};
    client_ = jack_client_open(name, JackNoStartServer, &status);
    if (!client_) return;
    const bool out = direction == JackPortIsOutput;
    left_ = jack_port_register(client_, out ? "out_l" : "in_l", JACK_DEFAULT_AUDIO_TYPE, direction, 0);
    right_ = jack_port_register(client_, out ? "out_r" : "in_r", JACK_DEFAULT_AUDIO_TYPE, direction, 0);
    rate_ = jack_get_sample_rate(client_);
  }
  virtual ~JackPairClient() { close(); }
  JackPairClient(const JackPairClient&) = delete;
  JackPairClient& operator=(const JackPairClient&) = delete;

  bool ok() const { return client_ && left_ && right_; }
  jack_client_t* client() const { return client_; }
  std::uint32_t rate() const { return rate_; }
  std::uint64_t frames() const { return frames_.load(std::memory_order_acquire); }
  // Returns once the server ran that many more frames through the client.
  bool waitFrames(std::uint64_t count) const {
    const std::uint64_t until = frames() + count;
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (frames() < until) {
      if (std::chrono::steady_clock::now() > hang) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 protected:
  // Derived classes activate once they are complete, and close before they go.
  void activate() {
    if (!client_) return;
    jack_set_process_callback(client_, &JackPairClient::run, this);
    jack_activate(client_);
  }
  void close() {
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
  }
  virtual void process(const float* l, const float* r, float* outL, float* outR, jack_nframes_t n,
                       std::uint64_t firstFrame) = 0;
  jack_port_t* left_ = nullptr;
  jack_port_t* right_ = nullptr;

 private:
  static int run(jack_nframes_t n, void* self) {
    auto* c = static_cast<JackPairClient*>(self);
    auto* l = static_cast<float*>(jack_port_get_buffer(c->left_, n));
    auto* r = static_cast<float*>(jack_port_get_buffer(c->right_, n));
    c->process(l, r, l, r, n, jack_last_frame_time(c->client_));
    c->frames_.fetch_add(n, std::memory_order_acq_rel);
    return 0;
  }
  jack_client_t* client_ = nullptr;
  std::uint32_t rate_ = 48000;
  std::atomic<std::uint64_t> frames_{0};
};

// Plays a 1 kHz tone, sine on the left and cosine on the right, at half scale.
class JackToneClient final : public JackPairClient {
 public:
  JackToneClient() : JackPairClient("tone", JackPortIsOutput) { activate(); }
  ~JackToneClient() override { close(); }
  bool connectTo(const std::string& leftPort, const std::string& rightPort) {
    return jack_connect(client(), jack_port_name(left_), leftPort.c_str()) == 0 &&
           jack_connect(client(), jack_port_name(right_), rightPort.c_str()) == 0;
  }

 private:
  void process(const float*, const float*, float* outL, float* outR, jack_nframes_t n, std::uint64_t) override {
    for (jack_nframes_t i = 0; i < n; ++i, ++played_) {
      const double phase = 2.0 * M_PI * 1000.0 * static_cast<double>(played_) / rate();
      outL[i] = static_cast<float>(0.5 * std::sin(phase));
      outR[i] = static_cast<float>(0.5 * std::cos(phase));
    }
  }
  std::uint64_t played_ = 0;
};

// Keeps the larger magnitude of its two inputs for the last ten seconds, each frame under the
// server's absolute frame number. The server's thread writes the ring while the test reads it:
// the ring holds two seconds more than a reader is given, so that the frames a reader walks
// through are not the ones being written over, and its places are atomic.
class JackLevelCapture final : public JackPairClient {
 public:
  static constexpr float kSilence = 1e-4f;
  JackLevelCapture() : JackPairClient("capture", JackPortIsInput), ring_(kRing) { activate(); }
  ~JackLevelCapture() override { close(); }
  bool connectFrom(const std::string& leftPort, const std::string& rightPort) {
    return jack_connect(client(), leftPort.c_str(), jack_port_name(left_)) == 0 &&
           jack_connect(client(), rightPort.c_str(), jack_port_name(right_)) == 0;
  }
  // The frame after the last one captured, and the oldest one still kept.
  std::uint64_t end() const { return end_.load(std::memory_order_acquire); }
  std::uint64_t start() const {
    const std::uint64_t e = end();
    return e > kKept ? e - kKept : 0;
  }
  float level(std::uint64_t frame) const { return ring_[frame % kRing].load(std::memory_order_relaxed); }
  // The first frame from `from` on that is heard, or 0 when none is yet.
  std::uint64_t firstHeard(std::uint64_t from) const {
    for (std::uint64_t f = std::max(from, start()); f < end(); ++f)
      if (level(f) > kSilence) return f;
    return 0;
  }
  // The frame from which the output stays silent (the one after the last heard one, at least
  // `from`), or 0 while the last frame captured is heard.
  std::uint64_t silentFrom(std::uint64_t from) const {
    const std::uint64_t last = end();
    if (last == 0 || level(last - 1) > kSilence) return 0;
    const std::uint64_t first = std::max(from, start());
    for (std::uint64_t f = last; f > first; --f)
      if (level(f - 1) > kSilence) return f;
    return first;
  }

 private:
  static constexpr std::uint64_t kKept = 10 * 48000;
  static constexpr std::uint64_t kRing = kKept + 2 * 48000;
  void process(const float* l, const float* r, float*, float*, jack_nframes_t n, std::uint64_t first) override {
    for (jack_nframes_t i = 0; i < n; ++i)
      ring_[(first + i) % kRing].store(std::max(std::abs(l[i]), std::abs(r[i])), std::memory_order_relaxed);
    end_.store(first + n, std::memory_order_release);
  }
  std::vector<std::atomic<float>> ring_;
  std::atomic<std::uint64_t> end_{0};
};

}  // namespace turnova::testing
