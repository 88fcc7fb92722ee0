// Xruns and the worst mix callback on a JACK dummy server started with -R (real-time
// scheduling), beside a trivial pass-through client in the same graph and the same run:
// the engine idle, four decks playing (whole file, streaming, key lock, looping), and four
// decks while `stress-ng --cpu 8` loads the machine. The server's log names each client that
// had not finished its cycle; the engine and the pass-through client are counted apart.
// Args: period frames, scenario (0 idle, 1 four decks, 2 four decks under load). Each run
// lasts TNV_BENCH_SECONDS (default 60).
#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "audio/output/asio_output.h"
#include "deckcore/deck.h"
#include "deckcore/output.h"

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

// Copies its two inputs to its two outputs; keeps its longest cycle.
struct PassThrough {
  jack_client_t* client = nullptr;
  jack_port_t* in[2]{};
  jack_port_t* out[2]{};
  std::atomic<int64_t> worstNs{0};

  static int process(jack_nframes_t frames, void* self) {
    auto* p = static_cast<PassThrough*>(self);
    const int64_t t0 = nowNs();
    for (int c = 0; c < 2; ++c) {
      const auto* i = static_cast<const float*>(jack_port_get_buffer(p->in[c], frames));
      auto* o = static_cast<float*>(jack_port_get_buffer(p->out[c], frames));
      std::copy(i, i + frames, o);
    }
    const int64_t took = nowNs() - t0;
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

int countLines(const std::string& log, const std::string& client) {
  std::ifstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("client = " + client) != std::string::npos && line.find("not finished") != std::string::npos) ++n;
  return n;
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
  for (int n = 0; n < 4; ++n) dsp_asio_setPlayerParameter(n, 0, 1.0, 0, 0);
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
    const pid_t load = scenario == 2 ? spawn("/dev/null", {"stress-ng", "--cpu", "8", "--quiet"}) : -1;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // settled: the count starts now
    xruns = 0;
    deckcore::resetAsioWorstCallback();
    pass.worstNs = 0;
    const int engineBefore = countLines(log, "Turnova"), passBefore = countLines(log, "passthru");
    std::this_thread::sleep_for(std::chrono::seconds(runSeconds()));
    state.counters["xruns"] = xruns.load();
    state.counters["engine_not_finished"] = countLines(log, "Turnova") - engineBefore;
    state.counters["passthru_not_finished"] = countLines(log, "passthru") - passBefore;
    state.counters["engine_worst_ms"] = deckcore::asioWorstCallbackMs();
    state.counters["passthru_worst_ms"] = pass.worstNs.load() / 1e6;
    state.counters["period_ms"] = period * 1000.0 / 48000;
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

}  // namespace
