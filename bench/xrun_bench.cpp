// Xruns and the worst mix callback on a JACK dummy server started with -R (real-time
// scheduling), beside a trivial pass-through client in the same graph and the same run:
// the engine idle, four decks playing (whole file, streaming, key lock, looping), and four
// decks while `stress-ng --cpu 8` loads the machine (TNV_BENCH_STRESS_CPUS sets its workers).
// The server's log names each client that had not finished its cycle; the engine and the
// pass-through client are counted apart. The pass-through client also counts the periods in
// which the engine's output reached it as digital silence (every sample zero): with decks
// playing noise those are dropouts.
// Args: period frames, scenario (0 idle, 1 four decks, 2 four decks under load, 3 four decks
// with every effect of their chains on and two MsPinky decoders following a record played
// into the engine's input, 4 four decks with the echo and the filter of their chains on). Each
// run lasts TNV_BENCH_SECONDS (default 60).
// Each run prints the cycle-length histogram of the engine's callback beside the pass-through
// client's, and counts apart the misses in which a client was still running.
// Scenario 3 also times the engine's share of every period from outside: the record player
// runs before the engine and notes when it ends, the pass-through client runs after it and
// notes when it starts (JACK's microsecond clock, matched by cycle); the difference is the
// engine's callback with the server's hand-overs.
#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/output/asio_output.h"
#include "deckcore/deck.h"
#include "deckcore/effects.h"
#include "deckcore/output.h"
#include "pinky_signal.h"

namespace {

int runSeconds() {
  const char* s = std::getenv("TNV_BENCH_SECONDS");
  return s ? std::max(1, std::atoi(s)) : 60;
}

pid_t spawn(const std::string& log, std::initializer_list<const char*> args) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (!freopen(log.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(126);
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The end of the record player's cycle (JACK microseconds) and the cycle's first frame.
std::atomic<jack_time_t> recordEndUs{0};
std::atomic<jack_nframes_t> recordCycle{0};

// Plays an MsPinky record (third generation, nominal speed) on two ports.
struct RecordPlayer {
  jack_client_t* client = nullptr;
  jack_port_t* out[2]{};
  tnv::timecode::PinkySignal signal{2, 48000};

  static int process(jack_nframes_t frames, void* self) {
    auto* p = static_cast<RecordPlayer*>(self);
    auto* l = static_cast<float*>(jack_port_get_buffer(p->out[0], frames));
    auto* r = static_cast<float*>(jack_port_get_buffer(p->out[1], frames));
    p->signal.render(l, r, static_cast<int>(frames), 1.0);
    for (jack_nframes_t i = 0; i < frames; ++i) {
      l[i] /= 32768.0f;
      r[i] /= 32768.0f;
    }
    recordCycle.store(jack_last_frame_time(p->client), std::memory_order_relaxed);
    recordEndUs.store(jack_get_time(), std::memory_order_release);
    return 0;
  }
  bool open() {
    client = jack_client_open("recordplayer", JackNoStartServer, nullptr);
    if (!client) return false;
    signal.setPosition(1000);
    out[0] = jack_port_register(client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    out[1] = jack_port_register(client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, &process, this);
    return jack_activate(client) == 0;
  }
  ~RecordPlayer() {
    if (client) jack_client_close(client);
  }
};

// Copies its two inputs to its two outputs; keeps its longest cycle and, while a record
// player runs, the engine's share of each period.
struct PassThrough {
  jack_client_t* client = nullptr;
  jack_port_t* in[2]{};
  jack_port_t* out[2]{};
  std::atomic<int64_t> worstNs{0};
  // Its own cycles in the engine's 10-us bins, for the histogram beside the engine's.
  std::vector<std::atomic<uint32_t>> bins = std::vector<std::atomic<uint32_t>>(deckcore::asioCallbackBinCount());
  std::vector<int64_t> engineUs = std::vector<int64_t>(200000);
  std::atomic<size_t> engineCount{0};
  std::atomic<bool> counting{false};
  std::atomic<int> silentPeriods{0}, dropouts{0};  // dropouts: runs of silent periods
  bool lastSilent = false;

  static int process(jack_nframes_t frames, void* self) {
    auto* p = static_cast<PassThrough*>(self);
    const jack_time_t start = jack_get_time();
    const jack_time_t recordEnd = recordEndUs.load(std::memory_order_acquire);
    if (recordEnd != 0 && recordCycle.load(std::memory_order_relaxed) == jack_last_frame_time(p->client)) {
      const size_t n = p->engineCount.load(std::memory_order_relaxed);
      if (n < p->engineUs.size()) {
        p->engineUs[n] = static_cast<int64_t>(start - recordEnd);
        p->engineCount.store(n + 1, std::memory_order_release);
      }
    }
    const int64_t t0 = nowNs();
    bool silent = true;
    for (int c = 0; c < 2; ++c) {
      const auto* i = static_cast<const float*>(jack_port_get_buffer(p->in[c], frames));
      auto* o = static_cast<float*>(jack_port_get_buffer(p->out[c], frames));
      std::copy(i, i + frames, o);
      silent = silent && std::all_of(i, i + frames, [](float v) { return v == 0.0f; });
    }
    if (p->counting.load(std::memory_order_relaxed)) {
      if (silent) p->silentPeriods.fetch_add(1, std::memory_order_relaxed);
      if (silent && !p->lastSilent) p->dropouts.fetch_add(1, std::memory_order_relaxed);
    }
    p->lastSilent = silent;
    const int64_t took = nowNs() - t0;
    auto& bin = p->bins[std::min(p->bins.size() - 1, static_cast<size_t>(took / 10000))];
    bin.store(bin.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (took > p->worstNs.load(std::memory_order_relaxed)) p->worstNs.store(took, std::memory_order_relaxed);
    return 0;
  }
  bool open() {
    client = jack_client_open("passthru", JackNoStartServer, nullptr);
    if (!client) return false;
    for (int c = 0; c < 2; ++c) {
      in[c] = jack_port_register(client, c ? "in_2" : "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      out[c] = jack_port_register(client, c ? "out_2" : "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    }
    jack_set_process_callback(client, &process, this);
    return jack_activate(client) == 0;
  }
  ~PassThrough() {
    if (client) jack_client_close(client);
  }
};

std::atomic<int> xruns{0};

// The server's "not finished" lines for a client; `state` (say "Running": the client's
// callback was still under way when the period ended) narrows them to one state.
int countLines(const std::string& log, const std::string& client, const char* state = nullptr) {
  std::ifstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("client = " + client + " ") != std::string::npos && line.find("not finished") != std::string::npos &&
        (!state || line.find(std::string("state = ") + state) != std::string::npos))
      ++n;
  return n;
}

// The cycle-length histogram of the engine's callback (its own clock) beside the pass-through
// client's, in 50-us columns up to twice the period, the last holding every longer cycle.
void printHistogram(int period, int scenario, const PassThrough& pass) {
  const size_t bins = deckcore::asioCallbackBinCount();
  const double periodUs = period * 1e6 / 48000;
  const size_t columns = static_cast<size_t>(2 * periodUs / 50) + 1;
  std::vector<uint64_t> engine(columns + 1), passthru(columns + 1);
  for (size_t i = 0; i < bins; ++i) {
    const size_t c = std::min(columns, i / 5);
    engine[c] += deckcore::asioCallbackBin(i);
    passthru[c] += pass.bins[i].load(std::memory_order_relaxed);
  }
  std::printf("cycle lengths, %d frames (%.0f us), scenario %d:\n%12s %10s %10s\n", period, periodUs, scenario, "us",
              "engine", "passthru");
  for (size_t c = 0; c <= columns; ++c) {
    if (engine[c] == 0 && passthru[c] == 0) continue;
    if (c == columns)
      std::printf("%5s%-7zu %10llu %10llu\n", ">=", c * 50, static_cast<unsigned long long>(engine[c]),
                  static_cast<unsigned long long>(passthru[c]));
    else
      std::printf("%5zu-%-6zu %10llu %10llu\n", c * 50, c * 50 + 50, static_cast<unsigned long long>(engine[c]),
                  static_cast<unsigned long long>(passthru[c]));
  }
  std::fflush(stdout);
}

void loadFourDecks(const std::string& path) {
  const std::u16string w(path.begin(), path.end());
  for (int n = 0; n < 4; ++n) {
    dsp_asio_initPlayer(n, 0, 0, 0.0);
    dsp_asio_setVolumes(n, 0, 0.25, 0.5f);
  }
  for (int n : {0, 2, 3}) {
    const double bytes = dsp_asio_setPlayer(n, w.data(), int(w.size()), 35, 0, 0.0, 0);
    dsp_asio_setPlayerBuffer(n, static_cast<int64_t>(bytes));
    while (dsp_asio_getPlayerParameter(n, 28, 0, 0) > 0) {
    }
  }
  dsp_asio_setPlayer2(1, 200000, 13, w.data(), int(w.size()), 0, 0);
  dsp_asio_setPlayerParameter(2, 44, 1.06, 0, 0);  // key lock at 6 % up
  dsp_asio_setPlayerParameter(2, 5, 1.06, 0, 0);
  dsp_asio_setPlayerParameter(3, 13, 4410.0, 0, 0);
  dsp_asio_setPlayerParameter(3, 15, 26460.0, 0, 0);
  dsp_asio_setPlayerParameter(3, 14, 22050.0, 0, 0);
  dsp_asio_setPlayerParameter(3, 16, 1.0, 0, 0);
  // As the program does at each load: the decks play at the server's rate, so they resample.
  for (int n = 0; n < 4; ++n) dsp_asio_setPlayerParameter(n, 3, dsp_asio_getSampleRate(), 0, 0);
  for (int n = 0; n < 4; ++n) dsp_asio_setPlayerParameter(n, 0, 1.0, 0, 0);
}

constexpr int kBuiltInEffects[] = {0, 1, 2, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18};

// The deck chains outlive a run: what an earlier scenario switched on is switched off.
void allEffectsOff() {
  for (int n = 0; n < 4; ++n)
    for (int e : kBuiltInEffects) dsp_setEffectState(n, e, 0);
}

// Every built-in effect of the four deck chains on, with settings that make them work.
void allEffectsOn() {
  for (int n = 0; n < 4; ++n) {
    for (int e : kBuiltInEffects) dsp_setEffectState(n, e, 1);
    dsp_setParameter(n, 15, 100, 0.3, 0);   // filter knob
    dsp_setParameter(n, 17, 0, 8, 0);       // crusher bits
    dsp_setParameter(n, 8, 2, 0.5, 0);      // echo feedback
    dsp_setParameter(n, 6, 0, -0.5, 0);     // equaliser
    dsp_setParameter(n, 9, 1, 1, 0);        // flanger
    dsp_setParameter(n, 12, 0, 22050, 0);   // gapper period
    dsp_setParameter(n, 12, 1, 1, 0);
  }
}

// The echo and the filter of the four deck chains on (deck 3 keeps its key lock).
void echoAndFilterOn() {
  for (int n = 0; n < 4; ++n) {
    dsp_setEffectState(n, 8, 1);
    dsp_setEffectState(n, 15, 1);
    dsp_setParameter(n, 15, 100, 0.3, 0);  // filter knob
    dsp_setParameter(n, 8, 2, 0.5, 0);     // echo feedback
  }
}

// Decks 1 and 2 follow the record on the engine's first input pair through their decoders.
void twoDecoders() {
  for (int n : {0, 1}) {
    dsp_asio_setChannels(n, 0, 1, 0, 1);
    dsp_asio_setFinalScratchInput(1, n, 1, 0);
    dsp_asio_setPlayerParameter(n, 3, 2.0, 3, 0);  // third generation
  }
}

double percentile(std::vector<int64_t> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))]);
}

void Xruns(benchmark::State& state) {
  const int period = static_cast<int>(state.range(0));
  const int scenario = static_cast<int>(state.range(1));
  const std::string name = "tnvxrun" + std::to_string(getpid());
  const std::string log = "/tmp/" + name + ".log";
  const std::string track = "/tmp/" + name + ".wav";
  if (scenario > 0 &&
      std::system(("sox -V1 -n -r 44100 -c 2 -b 16 '" + track + "' synth 120 pinknoise gain -12").c_str()) != 0) {
    state.SkipWithError("sox failed");
    return;
  }
  for (auto _ : state) {
    const std::string p = std::to_string(period);
    const pid_t server = spawn(log, {"jackd", "-R", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p", p.c_str()});
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    jack_client_t* watcher = nullptr;
    for (int i = 0; i < 200 && !watcher; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      watcher = jack_client_open("xrunwatch", JackNoStartServer, nullptr);
    }
    if (!watcher) {
      end(server);
      state.SkipWithError("no JACK server");
      return;
    }
    jack_set_xrun_callback(watcher, [](void*) { ++xruns; return 0; }, nullptr);
    jack_activate(watcher);
    PassThrough pass;
    if (!pass.open() || dsp_asio_create(("JACK (" + name + ")").c_str()) != 0) {
      jack_client_close(watcher);
      end(server);
      state.SkipWithError("clients failed");
      return;
    }
    jack_connect(pass.client, "Turnova:out_1", "passthru:in_1");
    jack_connect(pass.client, "Turnova:out_2", "passthru:in_2");
    if (scenario > 0) loadFourDecks(track);
    allEffectsOff();
    if (scenario == 4) echoAndFilterOn();
    RecordPlayer record;
    if (scenario == 3) {
      allEffectsOn();
      twoDecoders();
      if (!record.open()) state.SkipWithError("record player failed");
      jack_connect(record.client, "recordplayer:out_1", "Turnova:in_1");
      jack_connect(record.client, "recordplayer:out_2", "Turnova:in_2");
    }
    const char* workers = std::getenv("TNV_BENCH_STRESS_CPUS");
    const std::string cpus = workers ? workers : "8";
    const pid_t load = scenario == 2 ? spawn("/dev/null", {"stress-ng", "--cpu", cpus.c_str(), "--quiet"}) : -1;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // settled: the count starts now
    xruns = 0;
    deckcore::resetAsioWorstCallback();
    pass.worstNs = 0;
    for (auto& bin : pass.bins) bin.store(0, std::memory_order_relaxed);
    pass.engineCount = 0;
    pass.counting = scenario > 0;
    const int engineBefore = countLines(log, "Turnova"), passBefore = countLines(log, "passthru");
    const int engineRunningBefore = countLines(log, "Turnova", "Running");
    const int passRunningBefore = countLines(log, "passthru", "Running");
    std::this_thread::sleep_for(std::chrono::seconds(runSeconds()));
    state.counters["xruns"] = xruns.load();
    state.counters["engine_not_finished"] = countLines(log, "Turnova") - engineBefore;
    state.counters["passthru_not_finished"] = countLines(log, "passthru") - passBefore;
    state.counters["engine_still_running"] = countLines(log, "Turnova", "Running") - engineRunningBefore;
    state.counters["passthru_still_running"] = countLines(log, "passthru", "Running") - passRunningBefore;
    printHistogram(period, scenario, pass);
    state.counters["engine_worst_ms"] = deckcore::asioWorstCallbackMs();
    state.counters["passthru_worst_ms"] = pass.worstNs.load() / 1e6;
    state.counters["period_ms"] = period * 1000.0 / 48000;
    pass.counting = false;
    if (scenario > 0) {
      state.counters["silent_periods"] = pass.silentPeriods.load();
      state.counters["dropouts"] = pass.dropouts.load();
    }
    if (scenario == 3) {
      const std::vector<int64_t> took(pass.engineUs.begin(),
                                      pass.engineUs.begin() + static_cast<std::ptrdiff_t>(pass.engineCount.load()));
      state.counters["engine_periods"] = static_cast<double>(took.size());
      state.counters["engine_p50_us"] = percentile(took, 0.5);
      state.counters["engine_p99_us"] = percentile(took, 0.99);
      state.counters["engine_max_us"] = percentile(took, 1.0);
      state.counters["engine_p99_pct_of_period"] = percentile(took, 0.99) / (period * 1e6 / 48000) * 100;
    }
    if (scenario > 0) {
      // The engine's own callback, timed inside it: its DSP time without the server's hand-overs.
      state.counters["dsp_p50_us"] = deckcore::asioCallbackPercentileMs(0.5) * 1000;
      state.counters["dsp_p99_us"] = deckcore::asioCallbackPercentileMs(0.99) * 1000;
      state.counters["dsp_p99_pct_of_period"] = deckcore::asioCallbackPercentileMs(0.99) / (period / 48.0) * 100;
    }
    if (record.client) {
      jack_client_close(record.client);
      record.client = nullptr;
    }
    end(load);
    for (int n = 0; n < 4; ++n) {
      dsp_asio_closePlayer(n, 1);
      dsp_asio_setPlayerBuffer(n, 0);
      dsp_asio_destroyPlayer(n);
    }
    dsp_asio_destroy();
    jack_client_close(watcher);
    jack_client_close(pass.client);
    pass.client = nullptr;
    end(server);
  }
  std::remove(log.c_str());
  std::remove(track.c_str());
}
BENCHMARK(Xruns)->ArgsProduct({{128, 64}, {0, 1, 2}})->Iterations(1)->Unit(benchmark::kSecond);
// The decoders' scenario last: the decks it sets to follow their input stay so.
BENCHMARK(Xruns)->ArgsProduct({{128, 64}, {4}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Xruns)->Args({64, 3})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
