#pragma once
// Test support: a private JACK server on the dummy back end (no sound card, no realtime
// rights needed), named per process so tests running in parallel never share one, and a
// client that captures MIDI events with their frame times.
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/testing/jack_server_launch.h"
#include "platform/audio/testing/jack_client_name.h"

namespace tnv::testing {

class JackTestServer {
 public:
  // Synchronous: the server waits for every client's cycle before the next, so a client that
  // runs late on a loaded machine delays the graph instead of losing or repeating a buffer
  // between clients; for tests that count what one client hands another.
  enum class Mode { Asynchronous, Synchronous };
  // playbackPorts: the dummy card's outputs (0 keeps the back end's stereo default).
  explicit JackTestServer(int periodFrames = 256, int rate = 48000, Mode mode = Mode::Asynchronous,
                          int playbackPorts = 0) {
    name_ = "tnvtest" + std::to_string(getpid()) + "_" + std::to_string(counter()++);
    std::error_code noTemp;
    logPath_ = (std::filesystem::temp_directory_path(noTemp) / (name_ + ".jackd.log")).string();
    const std::string period = std::to_string(periodFrames), sampleRate = std::to_string(rate);
    const std::string playback = std::to_string(playbackPorts > 0 ? playbackPorts : 2);
    const JackServerLaunch server =
        mode == Mode::Synchronous
            ? JackServerLaunch{"-S", "-n", name_, "-d", "dummy", "-r", sampleRate, "-p", period, "-P", playback}
            : JackServerLaunch{"-n", name_, "-d", "dummy", "-r", sampleRate, "-p", period, "-P", playback};
    const auto launch = [&] {
      std::fflush(nullptr);  // the child's streams would write the parent's pending output again
      pid_ = fork();
      if (pid_ != 0) return;
      // The server ends with the test that started it, even when the test is killed: a server
      // left behind holds one of the few places JACK gives servers on a machine.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // Its output goes to a file of its own: the banner is noise in test logs, but what the
      // server says about its clients explains a check that heard nothing (logTail()).
      if (const int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600); log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
      }
      server.exec();
    };
    launch();
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    // Generous: on a machine busy with other tests the server can take long to come up, and
    // one that ends at once (JACK takes only a few servers on a machine) is started again
    // once another test's server may have ended.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < give_up) {
      if (int ended = 0; waitpid(pid_, &ended, WNOHANG) == pid_) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        launch();
        continue;
      }
      jack_status_t status{};
      if (jack_client_t* probe = jack_client_open(ownJackClientName("probe").c_str(), JackNoStartServer, &status)) {
        jack_client_close(probe);
        running_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~JackTestServer() {
    if (pid_ > 0) {
      int status = 0;
      // A server that ended under its test explains the test's failure.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        std::fprintf(stderr, "[the test's JACK server %s had ended by itself: %s %d]\n", name_.c_str(),
                     WIFSIGNALED(status) ? "signal" : "exit code", WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
      } else {
        kill(pid_, SIGTERM);
        waitpid(pid_, &status, 0);
      }
    }
    std::error_code gone;
    std::filesystem::remove(logPath_, gone);
  }
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  bool running() const { return running_; }
  const std::string& name() const { return name_; }
  // For tests that freeze the server (SIGSTOP) as a hung driver would stop its clients.
  pid_t pid() const { return pid_; }
  // The last `bytes` of what the server wrote (its XRuns, clients it could not wake or remove).
  std::string logTail(std::size_t bytes = 6000) const {
    std::ifstream in(logPath_, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.size() > bytes ? all.substr(all.size() - bytes) : all;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  JackServerSlot slot_;  // taken before the server starts, given back after it ended
  std::string name_;
  std::string logPath_;
  pid_t pid_ = -1;
  bool running_ = false;
};

// Receives MIDI on port "in" and keeps (absolute frame, first three bytes) of each event.
class JackMidiCapture {
 public:
  struct Event {
    std::uint64_t frame;
    std::uint8_t bytes[3];
    int length;
  };
  explicit JackMidiCapture(std::size_t capacity = 1 << 16) : events_(capacity) {
    jack_status_t status{};
    client_ = jack_client_open(ownJackClientName("midicapture").c_str(), JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &JackMidiCapture::process, this);
    jack_activate(client_);
  }
  ~JackMidiCapture() {
    if (client_) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  bool connectFrom(const std::string& sourcePort) {
    return client_ && jack_connect(client_, sourcePort.c_str(), jack_port_name(port_)) == 0;
  }
  double rate() const { return client_ ? jack_get_sample_rate(client_) : 0.0; }
  // The full name of its input port.
  std::string portName() const { return client_ ? jack_port_name(port_) : ""; }
  std::vector<Event> events() const {
    const std::size_t n = count_.load(std::memory_order_acquire);
    return {events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n)};
  }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* c = static_cast<JackMidiCapture*>(self);
    void* buffer = jack_port_get_buffer(c->port_, frames);
    const jack_nframes_t start = jack_last_frame_time(c->client_);
    const std::uint32_t n = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < n; ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, buffer, i) != 0) continue;
      std::size_t at = c->count_.load(std::memory_order_relaxed);
      if (at >= c->events_.size()) return 0;
      Event& out = c->events_[at];
      out.frame = static_cast<std::uint64_t>(start) + e.time;
      out.length = static_cast<int>(e.size);
      for (int b = 0; b < 3; ++b) out.bytes[b] = b < static_cast<int>(e.size) ? e.buffer[b] : 0;
      c->count_.store(at + 1, std::memory_order_release);
    }
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::vector<Event> events_;
  std::atomic<std::size_t> count_{0};
};

}  // namespace tnv::testing
