#pragma once
// Test support: a private JACK dummy server under a name the test chooses, that the test can
// kill and start again under the same name (a server that went away and came back), and a
// client that records what reaches its input ports.
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/testing/jack_server_launch.h"
#include "platform/audio/testing/jack_client_name.h"

namespace tnv::testing {

// True when a server of that name answers now.
inline bool jackServerAnswers(const std::string& name) {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open(ownJackClientName("probe").c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                          &status, name.c_str());
  if (!probe) return false;
  jack_client_close(probe);
  return true;
}

class NamedJackServer {
 public:
  // realTimePriority > 0: the server's thread (and its clients' process threads, a few steps
  // below) run under SCHED_FIFO at that priority, as on a DJ's system; 0 leaves jackd's default.
  explicit NamedJackServer(std::string name, int period = 256, int rate = 48000, int realTimePriority = 0)
      : name_(std::move(name)), period_(period), rate_(rate), realTimePriority_(realTimePriority) {
    start();
  }
  ~NamedJackServer() { kill(); }
  NamedJackServer(const NamedJackServer&) = delete;
  NamedJackServer& operator=(const NamedJackServer&) = delete;

  // Starts the server and waits (up to 60 s) until it answers. JACK's registry holds only a few
  // servers for the whole machine: a server that ends at once (the registry full while other
  // checks run theirs) is started again until a place frees, for up to two minutes.
  bool start() {
    const auto lastTry = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const std::string p = std::to_string(period_), r = std::to_string(rate_);
    const JackServerLaunch server =
        realTimePriority_ > 0
            ? JackServerLaunch{"-R", "-P", std::to_string(realTimePriority_), "-n", name_, "-d", "dummy", "-r", r, "-p", p}
            : JackServerLaunch{"-n", name_, "-d", "dummy", "-r", r, "-p", p};
    for (int attempt = 0; attempt < 3 || std::chrono::steady_clock::now() < lastTry; ++attempt) {
      std::fflush(nullptr);
      pid_ = fork();
      if (pid_ == 0) {
        // SIGTERM, never SIGKILL: only a server that ends by itself gives back its place in JACK's
        // registry, which holds a few servers for the whole machine.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        server.exec();
      }
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < giveUp) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;  // ended at once: try again
        if (jackServerAnswers(name_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      kill();
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
  }
  // Ends the server under its clients (they are told it shut down).
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }
  // Whether the server's process still runs; one that ended is reaped here.
  bool alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  // Waits (up to 5 s a try) until the server answers a client; one that ended after its first
  // answer (with many checks starting servers, JACK's machine-wide registry can turn a new one
  // away a moment later) is started again, twice at most.
  bool answers() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      for (int i = 0; i < 50; ++i) {
        if (jackServerAnswers(name_)) return true;
        if (!alive()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      kill();
      if (!start()) return false;
    }
    return false;
  }

 private:
  JackServerSlot slot_;  // taken before the server first starts, kept across its restarts
  std::string name_;
  int period_, rate_, realTimePriority_;
  pid_t pid_ = -1;
};

// Records what reaches its input ports "in_1".. from the moment it is connected, up to a
// capacity fixed at construction (the process callback only copies).
class JackRecorder {
 public:
  JackRecorder(const std::string& server, int channels, std::size_t framesCapacity) : data_(channels) {
    jack_status_t status{};
    client_ = jack_client_open(ownJackClientName("tnvrecorder").c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                               server.c_str());
    if (!client_) return;
    for (int c = 0; c < channels; ++c) {
      data_[static_cast<std::size_t>(c)].assign(framesCapacity, 0.0f);
      ports_.push_back(jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsInput, 0));
    }
    jack_set_process_callback(client_, &JackRecorder::process, this);
    jack_activate(client_);
  }
  ~JackRecorder() {
    if (client_) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  bool valid() const { return client_ != nullptr; }
  // The full name of its input port for `channel`, 0 first.
  std::string inputPort(int channel = 0) const {
    return std::string(jack_get_client_name(client_)) + ":in_" + std::to_string(channel + 1);
  }
  bool connect(const std::string& source, int channel) {
    const std::string to = std::string(jack_get_client_name(client_)) + ":in_" + std::to_string(channel + 1);
    return jack_connect(client_, source.c_str(), to.c_str()) == 0;
  }
  void record(bool on) { recording_.store(on); }
  std::size_t frames() const { return written_.load(); }
  const std::vector<float>& channel(int c) const { return data_[static_cast<std::size_t>(c)]; }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* r = static_cast<JackRecorder*>(self);
    if (!r->recording_.load()) return 0;
    const std::size_t at = r->written_.load();
    const std::size_t n = std::min<std::size_t>(frames, r->data_[0].size() - at);
    for (std::size_t c = 0; c < r->ports_.size(); ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(r->ports_[c], frames));
      for (std::size_t i = 0; i < n; ++i) r->data_[c][at + i] = in[i];
    }
    r->written_.store(at + n);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> ports_;
  std::vector<std::vector<float>> data_;
  std::atomic<bool> recording_{false};
  std::atomic<std::size_t> written_{0};
};

}  // namespace tnv::testing
