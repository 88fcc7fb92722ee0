#pragma once
// What the MIDI benches share: p50 and p99 latencies as counters, a JACK RtMidi output port the
// bench plays from, and the bare RtMidi-to-RtMidi reference over the same server that the
// engine's paths are measured beside.
#include <benchmark/benchmark.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio/testing/jack_test_server.h"
#include "platform/midi/midi_system.h"
#include "platform/system/monotonic_clock.h"

namespace tnv::bench {

using tnv::platform::monotonicMs;

inline void reportLatency(benchmark::State& state, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return state.SkipWithError("nothing measured");
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

inline constexpr int kMessages = 300;

// A JACK RtMidi output port the bench plays from, and its port index among the inputs.
struct JackPlayer {
  RtMidiOut out{RtMidi::UNIX_JACK, "player"};
  JackPlayer() { out.openVirtualPort("out"); }
  int inputIndex() {
    const auto names = tnv::platform::midiInputNames();
    const auto at = std::find(names.begin(), names.end(), "player:out");
    return at == names.end() ? -1 : static_cast<int>(at - names.begin());
  }
};

inline void measureRtMidiReference(benchmark::State& state) {
  tnv::testing::JackTestServer server(64);
  JackPlayer player;
  RtMidiIn reference(RtMidi::UNIX_JACK, "reference");
  std::atomic<double> received{0};
  reference.setCallback(
      [](double, std::vector<unsigned char>*, void* at) { static_cast<std::atomic<double>*>(at)->store(monotonicMs()); },
      &received);
  const int index = player.inputIndex();
  if (!server.running() || index < 0) return state.SkipWithError("no JACK MIDI");
  reference.openPort(static_cast<unsigned>(index));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      const unsigned char m[3] = {0xB0, 7, static_cast<unsigned char>(i & 0x7F)};
      received = 0;
      const double sent = monotonicMs();
      player.out.sendMessage(m, 3);
      while (received.load() == 0 && monotonicMs() - sent < 1000) {
      }
      us.push_back((received.load() - sent) * 1000);
    }
  }
  reportLatency(state, us);
}

}  // namespace tnv::bench
