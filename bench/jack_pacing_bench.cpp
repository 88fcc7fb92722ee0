// Pacing on a private JACK dummy server, in real time: how evenly the audio device's callbacks
// follow the 256-frame period (5.33 ms), and how closely MIDI messages sent 7 ms apart keep
// their spacing through the periods. Figures of time on this machine, so they live here and
// not in the tests, which check the behaviour (whole periods, placement inside a period).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/midi/midi_out.h"
#include "platform/system/monotonic_clock.h"

namespace {

using namespace tnv::platform;

struct CallTimes {
  std::vector<double> at;  // reserved before start: the callback does not allocate
};

bool silence(const AudioBlock& block, void* user) {
  auto* t = static_cast<CallTimes*>(user);
  for (int c = 0; c < block.outputChannels; ++c)
    if (block.type == SampleType::Float32 && !block.interleaved)
      std::fill_n(static_cast<float*>(block.outputs[c]), block.frames, 0.0f);
  if (t->at.size() < t->at.capacity()) t->at.push_back(monotonicMs());
  return true;
}

void BM_JackDeviceCallbackSpacing(benchmark::State& state) {
  tnv::testing::JackTestServer server;
  std::string error;
  auto device = openJackDevice("pacing", &error);
  if (!server.running() || !device) {
    state.SkipWithError("no JACK dummy server");
    return;
  }
  CallTimes times;
  times.at.reserve(4096);
  AudioStreamConfig config;
  if (!device->open(config, &silence, &times, &error) || !device->start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(2));
  device->close();
  std::vector<double> gaps;
  for (size_t i = 1; i < times.at.size(); ++i) gaps.push_back(times.at[i] - times.at[i - 1]);
  if (gaps.empty()) return;
  std::sort(gaps.begin(), gaps.end());
  state.counters["median_gap_ms"] = gaps[gaps.size() / 2];
  state.counters["mean_gap_ms"] = (times.at.back() - times.at.front()) / double(gaps.size());
  state.counters["worst_gap_ms"] = gaps.back();
  state.counters["period_ms"] = 256 * 1000.0 / 48000;
}
BENCHMARK(BM_JackDeviceCallbackSpacing)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JackMidiSpacing(benchmark::State& state) {
  tnv::testing::JackTestServer server;
  std::string error;
  auto out = openJackMidiOut("clockout", "out", &error);
  tnv::testing::JackMidiCapture capture;
  if (!server.running() || !out || !capture.connectFrom(out->name())) {
    state.SkipWithError("no JACK dummy server");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  constexpr int kMessages = 100;
  std::vector<double> sentAt;
  for (auto _ : state)
    for (int i = 0; i < kMessages; ++i) {
      sentAt.push_back(monotonicMs());
      out->sendShort(0xF8);
      std::this_thread::sleep_for(std::chrono::microseconds(7000));
    }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto events = capture.events();
  if (events.size() != sentAt.size()) {
    state.SkipWithError("messages lost");
    return;
  }
  double sum = 0.0, worst = 0.0;
  int kept = 0;
  for (size_t i = 1; i < events.size(); ++i) {
    const double gapMs = (events[i].frame - events[i - 1].frame) * 1000.0 / capture.rate();
    const double err = std::abs(gapMs - (sentAt[i] - sentAt[i - 1]));
    sum += err;
    worst = std::max(worst, err);
    if (err < 1.0) ++kept;
  }
  state.counters["mean_gap_error_ms"] = sum / double(events.size() - 1);
  state.counters["worst_gap_error_ms"] = worst;
  state.counters["gaps_within_1ms_pct"] = 100.0 * kept / double(events.size() - 1);
}
BENCHMARK(BM_JackMidiSpacing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
