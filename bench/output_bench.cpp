// Output figures: MIDI clock drift and jitter over a long run, precise-sleep overshoot,
// start-to-first-buffer time at several JACK buffer sizes, and xruns under CPU load.
// Long runs last TNV_BENCH_SECONDS (default 60).
#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "deckcore/midi_clock.h"
#include "deckcore/output.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/midi/midi_out.h"
#include "platform/system/monotonic_clock.h"

namespace {

// Times the output library's calls on live runs and publishes the figures as benchmark counters.
// The three benches that need JACK start their own test server inside the loop and skip with an
// error if it isn't running; the sleep bench needs none. Samples are gathered in vectors and
// reduced by percentile(), while runSeconds() sets the length of the clock and load runs, with a
// floor of 1 second even for text that isn't a number.
int runSeconds() {
  const char* s = std::getenv("TNV_BENCH_SECONDS");
  return s ? std::max(1, std::atoi(s)) : 60;
}

// Takes the vector by value so sorting leaves the caller's order alone. The index is truncated,
// not interpolated: 10000 samples at 0.99 give 9899.01, so element 9899; p = 1.0 gives the
// maximum.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

void MidiClockAt120Bpm(benchmark::State& state) {
  for (auto _ : state) {
    tnv::testing::JackTestServer server;
    std::string error;
    auto port = tnv::platform::openJackMidiOut("turnova", "clock", &error);
    tnv::testing::JackMidiCapture capture(1 << 20);
    if (!server.running() || !port || !capture.connectFrom(port->name())) {
      state.SkipWithError("no JACK server");
      return;
    }
    // 120 beats of 24 ticks make 48 ticks a second, so about 20.83 ms apart.
    const double interval = 1000.0 / (120.0 * 24.0 / 60.0);
    midiClock_SetMessage(248);
    midiClock_Start(interval, port.get());
    std::this_thread::sleep_for(std::chrono::seconds(runSeconds()));
    midiClock_Stop();
    // Gives ticks already sent time to reach the capture before it is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto events = capture.events();
    std::vector<double> jitter;
    double last = 0;
    for (std::size_t i = 1; i < events.size(); ++i) {
      last = (events[i].frame - events[0].frame) * 1000.0 / capture.rate();
      // Each tick is compared with an ideal grid anchored at the first event, not with its
      // neighbour, so accumulated drift counts as jitter too.
      jitter.push_back(std::abs(last - i * interval));
    }
    state.counters["ticks_per_s"] = (events.size() - 1) * 1000.0 / last;
    state.counters["drift_ms"] = last - (events.size() - 1) * interval;
    state.counters["jitter_p99_ms"] = percentile(jitter, 0.99);
    state.counters["jitter_max_ms"] = percentile(jitter, 1.0);
  }
}
BENCHMARK(MidiClockAt120Bpm)->Iterations(1)->Unit(benchmark::kSecond);

void AccurateSleep04ms(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> overshoot;
    int early = 0;
    for (int i = 0; i < 10000; ++i) {
      const double t0 = tnv::platform::monotonicMs();
      accurateSleep(0.4);
      const double over = tnv::platform::monotonicMs() - t0 - 0.4;
      // A negative overshoot means the sleep returned too soon; the comparison adds 1 for it.
      early += over < 0;
      overshoot.push_back(over);
    }
    state.counters["early"] = early;
    state.counters["overshoot_p50_ms"] = percentile(overshoot, 0.5);
    state.counters["overshoot_p99_ms"] = percentile(overshoot, 0.99);
  }
}
BENCHMARK(AccurateSleep04ms)->Iterations(1)->Unit(benchmark::kSecond);

// From the create export's call to the first buffer switch, plus the output latency the
// driver reports: when the first frame the mix renders reaches the converter.
void CreateToFirstBuffer(benchmark::State& state) {
  const int period = static_cast<int>(state.range(0));
  for (auto _ : state) {
    tnv::testing::JackTestServer server(period);
    if (!server.running()) {
      state.SkipWithError("no JACK server");
      return;
    }
    const std::string driver = "JACK (" + server.name() + ")";
    std::vector<double> toFirst;
    double latencyMs = 0;
    for (int run = 0; run < 5; ++run) {
      const double t0 = tnv::platform::monotonicMs();
      if (dsp_asio_create(driver.c_str()) != 0) {
        state.SkipWithError("create failed");
        return;
      }
      // Polling doesn't blur the result, since the callback's own timestamp is used. The wait
      // relies on that time reading 0 until the new output's first callback.
      while (getASIOLastCallbackTime() == 0 && tnv::platform::monotonicMs() - t0 < 2000) {
      }
      toFirst.push_back(getASIOLastCallbackTime() - t0);
      // Frames to milliseconds, read while the output still exists; the last run's value is the
      // one reported.
      latencyMs = dsp_asio_getASIOParameter(2) * 1000.0 / dsp_asio_getSampleRate();
      dsp_asio_destroy();
    }
    state.counters["create_to_first_buffer_ms"] = percentile(toFirst, 0.5);
    state.counters["output_latency_ms"] = latencyMs;
  }
}
BENCHMARK(CreateToFirstBuffer)->Arg(64)->Arg(128)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

void XrunsUnderCpuLoad(benchmark::State& state) {
  for (auto _ : state) {
    tnv::testing::JackTestServer server(256);
    if (!server.running()) {
      state.SkipWithError("no JACK server");
      return;
    }
    jack_client_t* watcher = jack_client_open("xrunwatch", JackNoStartServer, nullptr);
    // Static because JACK takes a plain function pointer, so the lambda can't capture; hence the
    // reset for each pass.
    static std::atomic<int> xruns{0};
    xruns = 0;
    jack_set_xrun_callback(watcher, [](void*) { ++xruns; return 0; }, nullptr);
    jack_activate(watcher);
    const std::string driver = "JACK (" + server.name() + ")";
    if (dsp_asio_create(driver.c_str()) != 0) {
      state.SkipWithError("create failed");
      return;
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i)
      load.emplace_back([&] {
        // Volatile keeps the compiler from dropping the busy work.
        volatile double x = 1;
        while (!stop) x = std::sqrt(x + 1.0);
      });
    std::this_thread::sleep_for(std::chrono::seconds(runSeconds()));
    stop = true;
    // The threads hold a reference to stop, so they must finish before it leaves scope.
    for (auto& t : load) t.join();
    dsp_asio_destroy();
    jack_client_close(watcher);
    state.counters["xruns"] = xruns.load();
    state.counters["load_threads"] = static_cast<double>(load.size());
  }
}
BENCHMARK(XrunsUnderCpuLoad)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
