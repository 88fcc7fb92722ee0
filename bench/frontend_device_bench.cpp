// The second front end's JACK device on a private dummy server, under a parallel CPU load, at
// periods of 64 and 128 frames, each in two phases of one run:
//   reference: jack_simple_client and a bare client of our own that only notes its callbacks'
//              start times;
//   front end: jack_simple_client and the front end's device ("ASIO - <server>") mixing four
//              playing decks, while the main thread swaps deck 0's engine player under
//              lockAudioDevices every 10 ms.
// Reported per period: the server's xruns in each phase (the front end's goal: no more than the
// reference), the p99 callback start jitter against the period for both (goal: under 10 %), and
// the longest and p99 hold of lockAudioDevices around a swap (and the wait for a block in progress
// before it) beside the same swap under one uncontended mutex (goal: under 50 us).
// Then the same two phases on the ALSA null PCM of a private .asoundrc at each period: the
// reference a bare blocking writer of our own on that PCM (its under-runs are its xruns), the
// front end its "WASAPI - <pcm>" device (its counted discontinuities); the jitter and the lock's
// hold as above.
// The audio threads run as on a DJ's system: jackd under SCHED_FIFO (its clients' process threads,
// ours, the bare one and jack_simple_client's, a few steps below it through JACK's own client
// threads), and on the ALSA PCM the front end's device thread and the bare writer under SCHED_FIFO
// at the priority the device asks for in exclusive mode; the load and the main thread stay at the
// ordinary priority. Each phase reports the scheduling the threads had half-way through.
// The null PCM never makes a writer wait (PortAudio's write loop spins on it), so on it both
// writers keep a core busy and their block starts follow that loop, not a period.
// Run it without nice (a niced process keeps its real-time threads, but its main thread, which
// holds the lock, would wait behind the load).
// Usage: bench_frontend_device [seconds per phase, 600 by default] [load threads, 2 by default]
//        [period, both 64 and 128 by default] [jack | alsa, both by default]
#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <jack/jack.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "frontend/turnova.h"
#include "frontend/portaudio_devices.h"
#include "frontend/turnova_audio_device.h"
#include "frontend/turnova_player.h"
#include "platform/audio/blocking_stream.h"
#include "platform/audio/testing/named_jack_server.h"

extern char** environ;

using namespace deckcore;
using Clock = std::chrono::steady_clock;

namespace {

double nowUs() { return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count(); }

// Callback start times, written by one audio thread into a buffer made beforehand.
struct StartTimes {
  explicit StartTimes(std::size_t capacity) : times(capacity) {}
  void note() {
    const std::size_t n = count.load(std::memory_order_relaxed);
    if (n == 0) thread.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_release);
    if (n < times.size()) times[n] = nowUs();
    count.store(n + 1, std::memory_order_release);  // counts on past the times' room
  }
  // p99 of |interval - period| over the period.
  double jitterP99(double periodUs) const {
    const std::size_t n = std::min(count.load(std::memory_order_acquire), times.size());
    std::vector<double> d;
    for (std::size_t i = 1; i < n; ++i) d.push_back(std::abs(times[i] - times[i - 1] - periodUs) / periodUs);
    if (d.empty()) return -1;
    std::sort(d.begin(), d.end());
    return d[std::min(d.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(d.size())))];
  }
  std::vector<double> times;
  std::atomic<std::size_t> count{0};
  std::atomic<pid_t> thread{0};  // the thread that noted the first start
};

// The real-time priority the front end's PortAudio device thread asks for in exclusive mode.
int deviceThreadPriority() { return std::max(1, sched_get_priority_max(SCHED_FIFO) - 10); }
// jackd's priority (its clients' process threads run 5 below).
constexpr int kJackPriority = 80;

bool makeRealTime(pid_t thread, int priority) {
  sched_param p{};
  p.sched_priority = priority;
  return sched_setscheduler(thread, SCHED_FIFO, &p) == 0;
}

std::string schedulingOf(pid_t thread) {
  if (thread <= 0) return "none";
  const int policy = sched_getscheduler(thread);
  sched_param p{};
  sched_getparam(thread, &p);
  if (policy < 0) return "gone";
  if (policy == SCHED_FIFO || policy == SCHED_RR)
    return std::string(policy == SCHED_FIFO ? "SCHED_FIFO " : "SCHED_RR ") + std::to_string(p.sched_priority);
  return "SCHED_OTHER";
}

// The highest real-time scheduling among a process's threads, SCHED_OTHER when it has none.
std::string processScheduling(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (!tasks) return "gone";
  int best = 0;
  while (dirent* e = readdir(tasks)) {
    const pid_t tid = std::atoi(e->d_name);
    sched_param p{};
    if (tid > 0 && sched_getscheduler(tid) == SCHED_FIFO && sched_getparam(tid, &p) == 0)
      best = std::max(best, p.sched_priority);
  }
  closedir(tasks);
  return best > 0 ? "SCHED_FIFO " + std::to_string(best) : "SCHED_OTHER";
}

// A deck that renders a sine and notes when its block starts (once per device callback).
class TimedSine : public Player {
 public:
  TimedSine(double hz, StartTimes* times) : Player(false), hz_(hz), times_(times) {}
  void renderBlock(float* left, float* right, int frames) override {
    if (times_) times_->note();
    for (int i = 0; i < frames; ++i, ++n_)
      left[i] = right[i] = static_cast<float>(3000 * std::sin(2 * 3.14159265358979 * hz_ * static_cast<double>(n_) / 48000));
  }

 private:
  double hz_;
  StartTimes* times_;
  long n_ = 0;
};

struct XrunCounter {
  jack_client_t* client = nullptr;
  std::atomic<int> xruns{0};
  explicit XrunCounter(const std::string& server) {
    jack_status_t status{};
    client = jack_client_open("xruns", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                              server.c_str());
    if (!client) return;
    jack_set_xrun_callback(client, [](void* self) {
      static_cast<XrunCounter*>(self)->xruns.fetch_add(1);
      return 0;
    }, this);
    jack_activate(client);
  }
  ~XrunCounter() {
    if (client) jack_client_close(client);
  }
};

struct BareClient {
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  StartTimes* times;
  BareClient(const std::string& server, StartTimes* t) : times(t) {
    jack_status_t status{};
    client = jack_client_open("bare", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                              server.c_str());
    if (!client) return;
    port = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, [](jack_nframes_t frames, void* self) {
      auto* me = static_cast<BareClient*>(self);
      me->times->note();
      auto* out = static_cast<float*>(jack_port_get_buffer(me->port, frames));
      std::fill(out, out + frames, 0.0f);
      return 0;
    }, this);
    jack_activate(client);
  }
  ~BareClient() {
    if (client) jack_client_close(client);
  }
};

pid_t spawnSimpleClient(const std::string& server) {
  pid_t pid = -1;
  std::string name = "simple", srv = server;
  char* args[] = {const_cast<char*>("jack_simple_client"), name.data(), srv.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, "jack_simple_client", &actions, nullptr, args, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void endChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The front end with four decks playing on outputName, the main thread swapping deck 0's player
// under lockAudioDevices every 10 ms for `seconds`. Fills the device's block start times and
// the lock's holds; returns the device (open) through `opened` to the caller's check first.
struct FrontEndPhase {
  std::vector<double> holds, waits, bareHolds;
  std::vector<double> waitBlocks;  // blocks the device mixed while the main thread waited for the lock
  std::string scheduling;  // the device's thread and the others', half-way through
  bool opened = false;
  double rate = 0;
  int blockFrames = 0;
  int glitches = 0;  // the device's own count (PortAudio devices)
};

// raiseDevice: the device thread is put under SCHED_FIFO at the device's exclusive-mode priority
// when it runs without it. otherThreads: the other audio threads' scheduling, read half-way through.
FrontEndPhase runFrontEnd(const std::string& outputName, int period, double seconds, StartTimes& deviceTimes,
                          bool raiseDevice, const std::function<std::string()>& otherThreads) {
  FrontEndPhase phase;
  Turnova app;
  TimedSine first(220, &deviceTimes), second(330, &deviceTimes);
  std::vector<std::unique_ptr<TimedSine>> others;
  app.players[0]->currentPlayer = &first;
  for (int n = 1; n < 4; ++n) {
    others.push_back(std::make_unique<TimedSine>(110.0 * (n + 2), nullptr));
    app.players[n]->currentPlayer = others.back().get();
  }
  for (TurnovaPlayer* deck : app.players) {
    deck->sourceLoaded = true;
    deck->ramp(0)->setTarget(0.5);
  }
  for (auto& r : app.audioRouting) r = DeckSettings();
  app.audioRouting[0].outputDevice = outputName;
  app.audioRouting[0].outputChannels[0] = 0;
  app.audioRouting[0].outputChannels[1] = 1;
  app.bufferSize = period;
  app.showAudioMessage = [](const std::string& text, const std::string&) { std::printf("message: %s\n", text.c_str()); };
  // A JACK server busy with the load now and then refuses a client: a few tries before the phase
  // is lost.
  const auto opened = [&] { return !app.audioDeviceList().empty() && app.audioDeviceList()[0]->isOpen(); };
  for (int attempt = 0; attempt < 5 && !opened(); ++attempt) {
    if (attempt > 0) {
      app.stopAudio(false);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    app.startAudio();
  }
  if (!opened()) return phase;
  TurnovaAudioDevice& device = *app.audioDeviceList()[0];
  phase.opened = true;
  phase.rate = device.sampleRate;
  phase.blockFrames = device.getBlockFrames();
  std::mutex bare;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  const auto halfway = Clock::now() + std::chrono::duration<double>(seconds / 2);
  bool toSecond = true, raised = !raiseDevice;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (const pid_t thread = deviceTimes.thread.load(std::memory_order_acquire); thread > 0 && !raised) {
      if (schedulingOf(thread) == "SCHED_OTHER") makeRealTime(thread, deviceThreadPriority());
      raised = true;
    }
    if (phase.scheduling.empty() && Clock::now() >= halfway) {
      const std::string rest = otherThreads();
      phase.scheduling = "front end's device thread " + schedulingOf(deviceTimes.thread.load()) +
                         (rest.empty() ? "" : "; " + rest);
    }
    TimedSine* next = toSecond ? &second : &first;
    toSecond = !toSecond;
    double t0 = nowUs();
    const std::size_t blocksBefore = deviceTimes.count.load(std::memory_order_acquire);
    app.lockAudioDevices();
    const double locked = nowUs();
    phase.waitBlocks.push_back(static_cast<double>(deviceTimes.count.load(std::memory_order_acquire) - blocksBefore));
    app.players[0]->currentPlayer.store(next, std::memory_order_release);
    app.unlockAudioDevices();
    phase.holds.push_back(nowUs() - locked);
    phase.waits.push_back(locked - t0);
    t0 = nowUs();
    bare.lock();
    app.players[1]->playerKind ^= 1;  // a field write in place of a swap
    bare.unlock();
    phase.bareHolds.push_back(nowUs() - t0);
  }
  if (auto* pa = dynamic_cast<WASAPIDevice*>(&device)) phase.glitches = pa->glitches();
  app.stopAudio(false);
  return phase;
}

void report(const char* where, int period, double periodUs, int frontXruns, int referenceXruns,
            const StartTimes& deviceTimes, const StartTimes& bareTimes, const FrontEndPhase& phase,
            const std::string& referenceScheduling) {
  const double jitterFront = deviceTimes.jitterP99(periodUs), jitterBare = bareTimes.jitterP99(periodUs);
  std::printf("%s period %3d: scheduling, reference phase: %s\n", where, period, referenceScheduling.c_str());
  std::printf("%s period %3d: scheduling, front-end phase: %s\n", where, period, phase.scheduling.c_str());
  std::printf("%s period %3d: xruns front end %d vs reference %d\n", where, period, frontXruns, referenceXruns);
  std::printf("%s period %3d: p99 callback start jitter: front end %.1f %% of the period (%zu blocks), reference %.1f %% "
              "(%zu blocks), ratio %.2f\n",
              where, period, 100 * jitterFront, deviceTimes.count.load(), 100 * jitterBare, bareTimes.count.load(),
              jitterBare > 0 ? jitterFront / jitterBare : 0.0);
  // The hold is what the callbacks meet (blocks turned to silence); the wait before it is the
  // main thread's, for a block in progress to end.
  const auto& h = phase.holds;
  std::printf("%s period %3d: lockAudioDevices held around a swap: max %.1f us, p99 %.1f us (%zu swaps); waited for: "
              "max %.1f us, p99 %.1f us; one uncontended mutex taken and held: max %.1f us, p99 %.1f us\n",
              where, period, h.empty() ? -1 : *std::max_element(h.begin(), h.end()), percentile(h, 0.99), h.size(),
              phase.waits.empty() ? -1 : *std::max_element(phase.waits.begin(), phase.waits.end()),
              percentile(phase.waits, 0.99),
              phase.bareHolds.empty() ? -1 : *std::max_element(phase.bareHolds.begin(), phase.bareHolds.end()),
              percentile(phase.bareHolds, 0.99));
  // The wait above also holds the time the woken main thread waited for a processor; the blocks
  // mixed meanwhile are those it waited for the device thread.
  std::printf("%s period %3d: blocks mixed while the main thread waited for the lock: max %.0f, p99 %.0f\n", where,
              period, phase.waitBlocks.empty() ? -1 : *std::max_element(phase.waitBlocks.begin(), phase.waitBlocks.end()),
              percentile(phase.waitBlocks, 0.99));
}

constexpr const char* kNullPcm = "tnvbenchnull";

// A null PCM in a private .asoundrc; HOME points at it before PortAudio first lists devices.
void declareNullPcm() {
  const std::string home = "/tmp/tnvfebench_alsa" + std::to_string(getpid());
  mkdir(home.c_str(), 0700);
  std::ofstream(home + "/.asoundrc") << "pcm." << kNullPcm << " { type null }\n";
  setenv("HOME", home.c_str(), 1);
}

void runJack(int period, double seconds) {
  const std::string name = "tnvfebench" + std::to_string(getpid()) + "_" + std::to_string(period);
  tnv::testing::NamedJackServer server(name, period, 48000, kJackPriority);
  if (!tnv::testing::jackServerAnswers(name)) {
    std::printf("period %d: jackd did not start\n", period);
    return;
  }
  const double periodUs = period * 1e6 / 48000;
  const auto capacity = static_cast<std::size_t>(seconds * 48000 / period * 1.2 + 1000);

  // Reference phase: jack_simple_client and a bare client.
  StartTimes bareTimes(capacity);
  int referenceXruns = 0;
  std::string referenceScheduling;
  const pid_t jackd = server.pid();
  {
    const pid_t simple = spawnSimpleClient(name);
    XrunCounter xruns(name);
    BareClient bare(name, &bareTimes);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    referenceScheduling = "bare client's process thread " + schedulingOf(bareTimes.thread.load()) +
                          "; jack_simple_client " + processScheduling(simple) + "; jackd " + processScheduling(jackd);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    referenceXruns = xruns.xruns.load();
    endChild(simple);
  }

  // Front-end phase: jack_simple_client and the front end's device.
  StartTimes deviceTimes(capacity);
  int frontXruns = 0;
  FrontEndPhase phase;
  {
    const pid_t simple = spawnSimpleClient(name);
    XrunCounter xruns(name);
    phase = runFrontEnd("ASIO - " + name, period, seconds, deviceTimes, false, [&] {
      return "jack_simple_client " + processScheduling(simple) + "; jackd " + processScheduling(jackd);
    });
    frontXruns = xruns.xruns.load();
    endChild(simple);
  }
  if (!phase.opened) {
    std::printf("JACK period %d: the front end's device did not open\n", period);
    return;
  }
  report("JACK", period, periodUs, frontXruns, referenceXruns, deviceTimes, bareTimes, phase, referenceScheduling);
}

void runAlsaNull(int period, double seconds) {
  const auto outputs = tnv::platform::portAudioOutputDevices();
  int index = -1;
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].name == kNullPcm) index = static_cast<int>(i);
  if (index < 0) {
    std::printf("ALSA: the null PCM %s is not listed\n", kNullPcm);
    return;
  }
  const double rate = outputs[static_cast<std::size_t>(index)].defaultRate > 0
                          ? outputs[static_cast<std::size_t>(index)].defaultRate
                          : 48000.0;
  const auto capacity = static_cast<std::size_t>(seconds * rate / period * 1.2 + 1000);

  // Reference phase: a bare writer of silence on its own thread, block after block.
  StartTimes bareTimes(capacity);
  int referenceXruns = 0;
  std::string referenceScheduling;
  {
    tnv::platform::AudioStreamConfig config;
    config.outputChannels = 2;
    config.inputChannels = 0;
    config.type = tnv::platform::SampleType::Float32;
    config.interleaved = true;
    config.sampleRate = rate;
    config.bufferFrames = period;
    std::string error;
    auto stream = tnv::platform::openPortAudioBlocking(index, false, config, &error);
    if (!stream || !stream->start(&error)) {
      std::printf("ALSA period %d: the reference writer did not open: %s\n", period, error.c_str());
      return;
    }
    std::vector<float> silence(static_cast<std::size_t>(period) * 2, 0.0f);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      makeRealTime(static_cast<pid_t>(syscall(SYS_gettid)), deviceThreadPriority());
      while (!stop.load(std::memory_order_relaxed)) {
        bareTimes.note();
        bool xrun = false;
        if (!stream->write(silence.data(), period, &xrun)) break;
        referenceXruns += xrun;
      }
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    referenceScheduling = "bare writer's thread " + schedulingOf(bareTimes.thread.load());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    stop = true;
    writer.join();
  }

  StartTimes deviceTimes(capacity);
  const FrontEndPhase phase =
      runFrontEnd(std::string("WASAPI - ") + kNullPcm, period, seconds, deviceTimes, true, [] { return std::string(); });
  if (!phase.opened) {
    std::printf("ALSA period %d: the front end's device did not open\n", period);
    return;
  }
  std::printf("ALSA period %d: the front end's device runs at %.0f Hz in blocks of %d\n", period, phase.rate,
              phase.blockFrames);
  report("ALSA null", period, phase.blockFrames * 1e6 / phase.rate, phase.glitches, referenceXruns, deviceTimes,
         bareTimes, phase, referenceScheduling);
}

}  // namespace

int main(int argc, char** argv) {
  declareNullPcm();
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600;
  const int loadThreads = argc > 2 ? std::atoi(argv[2]) : 2;
  std::vector<int> periods = {64, 128};
  if (argc > 3 && std::atoi(argv[3]) > 0) periods = {std::atoi(argv[3])};
  const std::string only = argc > 4 ? argv[4] : "";
  std::printf("front end devices, %.0f s a phase, %d load threads\n", seconds, loadThreads);

  // The parallel load: busy threads at normal priority for the whole run.
  std::atomic<bool> stopLoad{false};
  std::vector<std::thread> load;
  for (int i = 0; i < loadThreads; ++i)
    load.emplace_back([&] {
      volatile double x = 1;
      while (!stopLoad.load(std::memory_order_relaxed))
        for (int k = 0; k < 10000; ++k) x = x * 1.0000001 + 1e-9;
    });
  for (const int period : periods) {
    if (only.empty() || only == "jack") runJack(period, seconds);
    if (only.empty() || only == "alsa") runAlsaNull(period, seconds);
  }
  stopLoad = true;
  for (auto& t : load) t.join();
  return 0;
}
