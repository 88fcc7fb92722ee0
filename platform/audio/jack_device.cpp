// The JACK back end: float ports, the server's rate and buffer size, our ports connected to
// the physical ports in order on start.
//
// Threads: the control thread opens, starts, stops and closes; JACK's process thread runs the
// callback. Ports added to a running client are published to the process thread by their
// counts (release/acquire); ports are unregistered only while the client is inactive. A
// client's opening and its teardown (stop, close, destruction) run on a thread of their own,
// which the control thread waits for a bounded time (below): one at a time per device. A device
// given up (released) writes silence from then on and never calls its callback again; the flag
// and the process thread's mark of a callback under way are sequentially consistent.
#include <jack/jack.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/jack_client_open.h"

namespace tnv::platform {
namespace {

int countPhysical(jack_client_t* client, unsigned long flags) {
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                      JackPortIsPhysical | flags);
  int n = 0;
  if (ports) {
    while (ports[n]) ++n;
    jack_free(ports);
  }
  return n;
}

// A client whose server has gone is never closed. libjack ends a client's threads with an
// asynchronous cancel, and its threads are ending on their own once the server is gone: a
// cancel that lands in a thread's exit can leave the loader's lock (or one of libjack's own)
// held by a thread that no longer exists, and the next thread start or close then waits
// forever. The handle stays reachable here; it costs a few kilobytes a lost server.
void abandonDeadClient(jack_client_t* client) {
  static std::mutex lock;
  static auto* abandoned = new std::vector<jack_client_t*>;
  std::lock_guard<std::mutex> hold(lock);
  abandoned->push_back(client);
}

// Every request to a server waits for its answer, and a server that has stopped (a hung driver,
// a frozen or starved server) may never give one: libjack's requests have no time limit. An open
// or a teardown that would hold the control thread (the program's exit, an output restart, the
// frames) runs on a thread of its own and is waited for a bounded time. Past it the caller goes
// on as without a server, and the thread finishes the request whenever the server answers, or
// never. A teardown is given up sooner than an open: what it leaves is the server's to clean up
// (and the program's exit waits for it), while a server on a machine loaded far beyond its
// processors has taken more than ten seconds to let a client in.
std::atomic<long long> answerWaitMs[2] = {{3000}, {60000}};

// Requests given up whose work has not come back, by server name. Never destroyed: the threads
// left waiting for a server may use them while the process ends.
std::mutex& unansweredLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<std::string, int>& unansweredByServer() {
  static auto* counts = new std::map<std::string, int>;
  return *counts;
}

}  // namespace

std::string defaultJackServerName() {
  const char* named = std::getenv("JACK_DEFAULT_SERVER");
  return named && *named ? named : "default";
}

int jackRequestsUnanswered() {
  std::lock_guard<std::mutex> hold(unansweredLock());
  int n = 0;
  for (const auto& [server, count] : unansweredByServer()) n += count;
  return n;
}

int jackRequestsUnanswered(const std::string& server) {
  std::lock_guard<std::mutex> hold(unansweredLock());
  const auto found = unansweredByServer().find(server);
  return found == unansweredByServer().end() ? 0 : found->second;
}

std::chrono::steady_clock::time_point jackTeardownDeadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(answerWaitMs[0].load());
}

std::pair<std::chrono::milliseconds, std::chrono::milliseconds> setJackAnswerWaits(std::chrono::milliseconds teardown,
                                                                                  std::chrono::milliseconds open) {
  return {std::chrono::milliseconds(answerWaitMs[0].exchange(teardown.count())),
          std::chrono::milliseconds(answerWaitMs[1].exchange(open.count()))};
}

bool runAnswered(std::function<void()> work, JackRequest request) {
  const auto wait = std::chrono::milliseconds(answerWaitMs[request == JackRequest::Open ? 1 : 0].load());
  return runAnsweredUntil(std::move(work), std::chrono::steady_clock::now() + wait);
}

// Without a thread to spare, the work runs here.
bool runAnsweredUntil(std::function<void()> work, std::chrono::steady_clock::time_point until,
                      const std::string& server) {
  struct Done {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false, givenUp = false;
  };
  auto done = std::make_shared<Done>();
  try {
    std::thread([done, work, server]() mutable {
      work();
      work = nullptr;  // what it held goes before the caller learns of the end
      std::lock_guard<std::mutex> hold(done->lock);
      done->done = true;
      done->finished.notify_all();
      if (done->givenUp) {
        std::lock_guard<std::mutex> counts(unansweredLock());
        --unansweredByServer()[server];
      }
    }).detach();
  } catch (const std::system_error&) {
    work();
    return true;
  }
  std::unique_lock<std::mutex> hold(done->lock);
  if (done->finished.wait_until(hold, until, [&] { return done->done; })) return true;
  done->givenUp = true;
  std::lock_guard<std::mutex> counts(unansweredLock());
  ++unansweredByServer()[server];
  return false;
}

namespace {

class JackDevice final : public AudioDevice {
 public:
  explicit JackDevice(jack_client_t* client) : client_(client) {
    // Physical capture ports are sources in the graph; playback ports are sinks.
    physicalInputs_ = countPhysical(client_, JackPortIsOutput);
    physicalOutputs_ = countPhysical(client_, JackPortIsInput);
    jack_set_process_callback(client_, &JackDevice::process, this);
    jack_set_xrun_callback(client_, &JackDevice::onXrun, this);
    jack_on_shutdown(client_, &JackDevice::onShutdown, this);
  }
  ~JackDevice() override {
    if (serverGone_.load()) {
      abandonDeadClient(client_);
      return;
    }
    stop();
    jack_client_close(client_);
  }

  int availableInputChannels() const override { return physicalInputs_; }
  // A client's ports need no playback port to exist: two pairs at least, so the headphones
  // have theirs on a server of two playback ports too (the DJ may route them elsewhere).
  int availableOutputChannels() const override { return std::max(physicalOutputs_, kMinOutputPorts); }
  int connectedOutputChannels() const override { return physicalOutputs_; }

  bool open(const AudioStreamConfig& config, AudioCallback callback, void* user,
            std::string* error) override {
    if (config.inputChannels > physicalInputs_ || config.outputChannels > availableOutputChannels()) {
      if (error)
        *error = "JACK: asked for " + std::to_string(config.inputChannels) + " in / " +
                 std::to_string(config.outputChannels) + " out, the server has " +
                 std::to_string(physicalInputs_) + " / " + std::to_string(physicalOutputs_);
      return false;
    }
    if (config.inputChannels > kMaxPorts || config.outputChannels > kMaxPorts) {
      if (error) *error = "JACK: at most " + std::to_string(kMaxPorts) + " ports each way";
      return false;
    }
    // A running client that only needs more ports keeps its ports, their connections and its
    // sound: the new ones are registered beside them and handed to the process callback once
    // they exist. Anything else (a stream its callback ended too) is a reopen.
    if (running() && !finished_.load() && callback == callback_.load() && user == user_ &&
        config.inputChannels >= inputCount_.load() && config.outputChannels >= outputCount_.load())
      return growPorts(config, error);
    if (running()) stop();
    unregisterPorts();
    config_ = config;
    config_.type = SampleType::Float32;
    config_.interleaved = false;
    config_.sampleRate = jack_get_sample_rate(client_);
    config_.bufferFrames = static_cast<int>(jack_get_buffer_size(client_));
    if (!registerPorts(inputs_, inputCount_, config.inputChannels, "in_", JackPortIsInput, error) ||
        !registerPorts(outputs_, outputCount_, config.outputChannels, "out_", JackPortIsOutput, error)) {
      unregisterPorts();
      return false;
    }
    callback_.store(callback);
    user_ = user;
    return true;
  }

  bool start(std::string* error) override {
    if (!callback_.load()) {
      if (error) *error = "JACK: not open";
      return false;
    }
    if (running()) return true;
    finished_.store(false);
    if (jack_activate(client_) != 0) {
      if (error) *error = "JACK: cannot activate client " + name();
      return false;
    }
    active_.store(true);
    connectPhysical();
    return true;
  }

  void stop() override {
    if (!active_.exchange(false) || serverGone_.load()) return;
    jack_deactivate(client_);  // the process callback has returned and will not run again
  }

  void close() override {
    stop();
    unregisterPorts();
    callback_.store(nullptr);
  }

  // The owner gives the device up and will free what its callback uses: from here on the
  // process thread writes silence and never calls the callback again. Returns once a callback
  // under way has returned (it is the engine's own work, a period long).
  void release() {
    released_.store(true);
    for (int i = 0; i < 2000 && inCallback_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  bool running() const override { return active_.load() && !serverGone_.load(); }
  const AudioStreamConfig& config() const override { return config_; }
  int inputLatencyFrames() const override { return latency(inputs_, inputCount_, JackCaptureLatency); }
  int outputLatencyFrames() const override { return latency(outputs_, outputCount_, JackPlaybackLatency); }
  double cpuLoad() const override { return jack_cpu_load(client_) / 100.0; }
  int xruns() const override { return xruns_.load(std::memory_order_relaxed); }
  std::string name() const override { return jack_get_client_name(client_); }

 private:
  static constexpr int kMaxPorts = 64;
  static constexpr int kMinOutputPorts = 4;
  using Ports = std::array<jack_port_t*, kMaxPorts>;

  // Registers ports up to `wanted` after those there, each published to the process callback
  // (count stored with release) once it exists.
  bool registerPorts(Ports& ports, std::atomic<int>& count, int wanted, const char* prefix,
                     unsigned long flags, std::string* error) {
    for (int i = count.load(std::memory_order_relaxed); i < wanted; ++i) {
      const std::string portName = prefix + std::to_string(i + 1);
      jack_port_t* p = jack_port_register(client_, portName.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
      if (!p) {
        if (error) *error = "JACK: cannot register port " + portName;
        return false;
      }
      ports[static_cast<std::size_t>(i)] = p;
      count.store(i + 1, std::memory_order_release);
    }
    return true;
  }

  // The running client's added ports, connected to the physical ports as the first ones were.
  // A port that could not be made leaves the ones made before it in place.
  bool growPorts(const AudioStreamConfig& config, std::string* error) {
    const int oldInputs = inputCount_.load(), oldOutputs = outputCount_.load();
    const bool made =
        registerPorts(inputs_, inputCount_, config.inputChannels, "in_", JackPortIsInput, error) &&
        registerPorts(outputs_, outputCount_, config.outputChannels, "out_", JackPortIsOutput, error);
    config_.inputChannels = inputCount_.load();
    config_.outputChannels = outputCount_.load();
    config_.bufferFrames = static_cast<int>(jack_get_buffer_size(client_));
    connectPhysical(oldInputs, oldOutputs);
    return made;
  }

  // Only while the process callback cannot run (client inactive) or the server is gone.
  void unregisterPorts() {
    const int inputs = inputCount_.exchange(0), outputs = outputCount_.exchange(0);
    if (serverGone_.load()) return;
    for (int i = 0; i < inputs; ++i) jack_port_unregister(client_, inputs_[static_cast<std::size_t>(i)]);
    for (int i = 0; i < outputs; ++i) jack_port_unregister(client_, outputs_[static_cast<std::size_t>(i)]);
  }

  // Our ports from firstInput / firstOutput on, each to the physical port of its place.
  void connectPhysical(int firstInput = 0, int firstOutput = 0) {
    const int inputs = inputCount_.load(), outputs = outputCount_.load();
    if (const char** sinks = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsPhysical | JackPortIsInput)) {
      for (int i = 0; i < outputs && sinks[i]; ++i)
        if (i >= firstOutput)
          jack_connect(client_, jack_port_name(outputs_[static_cast<std::size_t>(i)]), sinks[i]);
      jack_free(sinks);
    }
    if (const char** sources = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                              JackPortIsPhysical | JackPortIsOutput)) {
      for (int i = 0; i < inputs && sources[i]; ++i)
        if (i >= firstInput)
          jack_connect(client_, sources[i], jack_port_name(inputs_[static_cast<std::size_t>(i)]));
      jack_free(sources);
    }
  }

  int latency(const Ports& ports, const std::atomic<int>& count, jack_latency_callback_mode_t mode) const {
    if (count.load() == 0) return 0;
    jack_latency_range_t range{};
    jack_port_get_latency_range(ports[0], mode, &range);
    // Counted as the drivers of the engine count it: from the callback's buffer to the
    // converter, so our own period is part of it.
    return static_cast<int>(range.max) + config_.bufferFrames;
  }

  // JACK's process thread. JACK ends this thread with an asynchronous cancel when the client
  // deactivates; landing inside the engine, the cancel would unwind frames that must not throw
  // and abort the program. It is held off while we run and takes effect as we return to JACK.
  static int process(jack_nframes_t frames, void* self) {
    int cancelState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    processBlock(frames, static_cast<JackDevice*>(self));
    pthread_setcancelstate(cancelState, nullptr);
    return 0;
  }
  static void processBlock(jack_nframes_t frames, JackDevice* d) {
    // The ports the control thread has published; one it is adding meanwhile waits a block.
    const int inputs = d->inputCount_.load(std::memory_order_acquire);
    const int outputs = d->outputCount_.load(std::memory_order_acquire);
    for (int i = 0; i < inputs; ++i)
      d->inputBuffers_[static_cast<std::size_t>(i)] =
          jack_port_get_buffer(d->inputs_[static_cast<std::size_t>(i)], frames);
    for (int i = 0; i < outputs; ++i) {
      void* out = jack_port_get_buffer(d->outputs_[static_cast<std::size_t>(i)], frames);
      d->outputBuffers_[static_cast<std::size_t>(i)] = out;
      std::memset(out, 0, frames * sizeof(float));
    }
    // Marked before the look at released_, and release() marks before its look at this: one of
    // the two sees the other (both sequentially consistent).
    d->inCallback_.store(true);
    AudioCallback callback = d->callback_.load(std::memory_order_acquire);
    if (d->released_.load() || !callback || d->finished_.load(std::memory_order_relaxed)) {
      d->inCallback_.store(false, std::memory_order_release);
      return;
    }
    AudioBlock block;
    block.frames = static_cast<int>(frames);
    block.inputChannels = inputs;
    block.outputChannels = outputs;
    block.type = SampleType::Float32;
    block.interleaved = false;
    block.inputs = d->inputBuffers_.data();
    block.outputs = d->outputBuffers_.data();
    if (!callback(block, d->user_)) d->finished_.store(true, std::memory_order_relaxed);
    d->inCallback_.store(false, std::memory_order_release);
  }
  static int onXrun(void* self) {
    static_cast<JackDevice*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  // libjack's thread that reports the server's end holds one of libjack's process-wide locks
  // while it leaves, and the next open or close of any client cancels it: cancelled there, it
  // would leave the lock held by a thread that is gone, and every later open or close would wait
  // for good. It ends by itself; the cancel waits for that.
  static void onShutdown(void* self) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    static_cast<JackDevice*>(self)->serverGone_.store(true);
  }

  jack_client_t* client_;
  int physicalInputs_ = 0, physicalOutputs_ = 0;
  AudioStreamConfig config_;
  // Ports: slots below the count are live; the process thread reads the count with acquire.
  Ports inputs_{}, outputs_{};
  std::atomic<int> inputCount_{0}, outputCount_{0};
  std::array<const void*, kMaxPorts> inputBuffers_{};
  std::array<void*, kMaxPorts> outputBuffers_{};
  std::atomic<AudioCallback> callback_{nullptr};
  void* user_ = nullptr;
  std::atomic<bool> active_{false}, finished_{false}, serverGone_{false};
  std::atomic<bool> released_{false}, inCallback_{false};
  std::atomic<int> xruns_{0};
};

// The device handed out: a JackDevice whose teardown is answered in a bounded time or given up.
// A teardown given up leaves the device to the thread that waits for the server: the device is
// lost here (it neither opens nor starts again), and whatever the thread finishes, it also
// destroys the device then, so that JACK's callbacks always find it while the client exists.
class AnsweredJackDevice final : public AudioDevice {
 public:
  AnsweredJackDevice(std::unique_ptr<JackDevice> device, std::string server)
      : device_(device.release()), server_(std::move(server)) {}
  ~AnsweredJackDevice() override {
    // Whatever becomes of the teardown, the owner frees the callback's data after this.
    if (!lost_) device_->release();
    if (lost_) {
      std::lock_guard<std::mutex> hold(state_->lock);
      if (state_->busy) {
        state_->destroyWhenDone = true;  // the thread still waiting for the server destroys it
        return;
      }
    }
    JackDevice* device = device_;
    runAnsweredUntil([device] { delete device; }, teardownEnds(), server_);
  }

  int availableInputChannels() const override { return device_->availableInputChannels(); }
  int availableOutputChannels() const override { return device_->availableOutputChannels(); }
  int connectedOutputChannels() const override { return device_->connectedOutputChannels(); }
  bool open(const AudioStreamConfig& config, AudioCallback callback, void* user, std::string* error) override {
    if (lost_) return notAnswering(error);
    tearingDown_ = false;
    return device_->open(config, callback, user, error);
  }
  bool start(std::string* error) override {
    if (lost_) return notAnswering(error);
    tearingDown_ = false;
    return device_->start(error);
  }
  void stop() override { tearDown(&JackDevice::stop); }
  void close() override { tearDown(&JackDevice::close); }
  bool running() const override { return !lost_ && device_->running(); }
  const AudioStreamConfig& config() const override { return device_->config(); }
  int inputLatencyFrames() const override { return lost_ ? 0 : device_->inputLatencyFrames(); }
  int outputLatencyFrames() const override { return lost_ ? 0 : device_->outputLatencyFrames(); }
  double cpuLoad() const override { return device_->cpuLoad(); }
  int xruns() const override { return device_->xruns(); }
  std::string name() const override { return device_->name(); }

 private:
  struct State {
    std::mutex lock;
    bool busy = false, destroyWhenDone = false;
  };

  void tearDown(void (JackDevice::*step)()) {
    if (lost_) return;
    JackDevice* device = device_;
    std::shared_ptr<State> state = state_;
    {
      std::lock_guard<std::mutex> hold(state->lock);
      state->busy = true;
    }
    const bool answered = runAnsweredUntil([device, state, step] {
      (device->*step)();
      bool destroy = false;
      {
        std::lock_guard<std::mutex> hold(state->lock);
        state->busy = false;
        destroy = state->destroyWhenDone;
      }
      if (destroy) delete device;
    }, teardownEnds(), server_);
    if (!answered) {
      // Given up: the client may go on cycling until the server answers, and the owner goes on
      // to free what the callback uses (a program's exit does at once).
      device->release();
      lost_ = true;
    }
  }
  // The steps of one teardown (stop, close, the client's close, one after the other) share one
  // bound: a server that answers the first late and not the next holds the owner no longer than
  // one that answers none. A step after the bound has passed (a stop long before the close), or
  // after the device was opened or started again, begins a new one.
  std::chrono::steady_clock::time_point teardownEnds() {
    if (!tearingDown_ || std::chrono::steady_clock::now() > teardownEnds_) teardownEnds_ = jackTeardownDeadline();
    tearingDown_ = true;
    return teardownEnds_;
  }
  static bool notAnswering(std::string* error) {
    if (error) *error = "JACK: the server does not answer";
    return false;
  }

  JackDevice* device_;
  const std::string server_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  bool lost_ = false;
  bool tearingDown_ = false;
  std::chrono::steady_clock::time_point teardownEnds_{};
};

// A short-lived client of ours, named for this process: JACK names a client's notification
// socket after the client and the user only, not the server, so two programs' probes opening at
// once on two servers would take each other's socket and both be refused.
std::string ownClientName(const char* base) { return std::string(base) + "_" + std::to_string(getpid()); }

}  // namespace

std::vector<std::string> jackServerNames() {
  jack_status_t status{};
  jack_client_t* probe = openJackClient(ownClientName("turnova_probe"), nullptr, &status);
  if (!probe) return {};
  jack_client_close(probe);
  return {defaultJackServerName()};
}

std::unique_ptr<AudioDevice> openJackDevice(const std::string& clientName, std::string* error) {
  jack_status_t status{};
  jack_client_t* client = openJackClient(clientName, nullptr, &status);
  if (!client) {
    if (error) *error = "JACK: no server is running (status " + std::to_string(status) + ")";
    return nullptr;
  }
  return std::make_unique<AnsweredJackDevice>(std::make_unique<JackDevice>(client), defaultJackServerName());
}

std::unique_ptr<AudioDevice> openJackDeviceOnServer(const std::string& serverName,
                                                    const std::string& clientName, std::string* error) {
  jack_status_t status{};
  jack_client_t* client = openJackClient(clientName, serverName.c_str(), &status);
  if (!client) {
    if (error) *error = "JACK: server " + serverName + " does not answer (status " + std::to_string(status) + ")";
    return nullptr;
  }
  return std::make_unique<AnsweredJackDevice>(std::make_unique<JackDevice>(client), serverName);
}

int jackRouteCaptureToPlayback(int input, int output, bool on) {
  jack_status_t status{};
  jack_client_t* client = openJackClient(ownClientName("turnova_monitor"), nullptr, &status);
  if (!client) return kJackNoServer;
  const char** captures =
      jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput);
  const char** playbacks =
      jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
  auto portAt = [](const char** ports, int index) -> const char* {
    if (!ports || index < 0) return nullptr;
    for (int i = 0; ports[i]; ++i)
      if (i == index) return ports[i];
    return nullptr;
  };
  const char* from = portAt(captures, input);
  const char* to = portAt(playbacks, output);
  int result = kJackNoSuchPort;
  if (from && to) {
    // Asking for the state it already has is not a failure: connect answers EEXIST, and a
    // route that is not there needs no disconnect.
    jack_port_t* source = jack_port_by_name(client, from);
    const bool connected = source && jack_port_connected_to(source, to);
    if (on && !connected) {
      const int r = jack_connect(client, from, to);
      result = (r == 0 || r == EEXIST) ? 0 : kJackNoSuchPort;
    } else if (!on && connected) {
      result = jack_disconnect(client, from, to) == 0 ? 0 : kJackNoSuchPort;
    } else {
      result = 0;
    }
  }
  if (captures) jack_free(captures);
  if (playbacks) jack_free(playbacks);
  jack_client_close(client);
  return result;
}

namespace {

jack_client_t* openJackClientNow(const std::string& name, const char* server, jack_status_t* status) {
  for (int attempt = 0;; ++attempt) {
    jack_client_t* client =
        server ? jack_client_open(name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                  status, server)
               : jack_client_open(name.c_str(), JackNoStartServer, status);
    if (client || attempt == 3 || !(*status & JackServerError)) return client;
    // 50-250 ms, drawn for this process: two programs whose same-named clients collided, retrying
    // at one fixed pace, would collide again at every try.
    std::minstd_rand draw(static_cast<std::minstd_rand::result_type>(getpid()) * 7919u + static_cast<unsigned>(attempt));
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + static_cast<int>(draw() % 200)));
  }
}

}  // namespace

jack_client_t* openJackClient(const std::string& name, const char* server, jack_status_t* status) {
  // What the opening thread leaves: its client, or, once nobody waits any more, nothing (it
  // closes a client that came too late itself).
  struct Opening {
    std::mutex lock;
    jack_client_t* client = nullptr;
    jack_status_t status{};
    bool givenUp = false;
  };
  const std::string serverName = server ? server : "";
  const bool named = server != nullptr;
  // A server that has not answered a request given up would hold this one as long.
  if (jackRequestsUnanswered(named ? serverName : defaultJackServerName()) > 0) {
    *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
    return nullptr;
  }
  auto opening = std::make_shared<Opening>();
  const auto open = [opening, name, serverName, named] {
    jack_status_t got{};
    jack_client_t* client = openJackClientNow(name, named ? serverName.c_str() : nullptr, &got);
    {
      std::lock_guard<std::mutex> hold(opening->lock);
      if (!opening->givenUp) {
        opening->client = client;
        opening->status = got;
        return;
      }
    }
    if (client) jack_client_close(client);
  };
  const bool answered =
      runAnsweredUntil(open, std::chrono::steady_clock::now() + std::chrono::milliseconds(answerWaitMs[1].load()),
                       named ? serverName : defaultJackServerName());
  std::lock_guard<std::mutex> hold(opening->lock);
  if (!answered && !opening->client) {
    opening->givenUp = true;
    *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
    return nullptr;
  }
  *status = opening->status;
  return opening->client;
}

}  // namespace tnv::platform
