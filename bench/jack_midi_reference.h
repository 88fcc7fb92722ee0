#pragma once
// What the MIDI latency benches share: p50/p99 counters, a JACK RtMidi output the bench plays
// from, and the bare reference of RtMidi to RtMidi over the same JACK server.
#include <benchmark/benchmark.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/testing/jack_test_server.h"
#include "platform/midi/midi_system.h"
#include "platform/system/monotonic_clock.h"

namespace tnv::bench {

inline constexpr int kMessages = 300;

inline void reportLatency(benchmark::State& state, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return state.SkipWithError("nothing measured");
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

// A JACK RtMidi output port the bench plays from, and its port index among the inputs.
struct JackPlayer {
  std::string portName;
  RtMidiOut out;
  explicit JackPlayer(const std::string& client = "player", const std::string& port = "out")
      : portName(client + ":" + port), out(RtMidi::UNIX_JACK, client) {
    out.openVirtualPort(port);
  }
  int inputIndex() const {
    const auto names = tnv::platform::midiInputNames();
    const auto at = std::find(names.begin(), names.end(), portName);
    return at == names.end() ? -1 : static_cast<int>(at - names.begin());
  }
};

// Microseconds from each of `messages` control changes the player sends to an RtMidi input's
// callback; empty when the player's port is not listed. A message that does not arrive within
// a second is counted in *lost (when given), apart from the latencies: the dummy server's MIDI
// drops the odd event on a loaded machine.
inline std::vector<double> rtMidiRoundTripsUs(JackPlayer& player, int messages, int* lost = nullptr) {
  using tnv::platform::monotonicMs;
  RtMidiIn reference(RtMidi::UNIX_JACK, "reference");
  std::atomic<double> received{0};
  reference.setCallback(
      [](double, std::vector<unsigned char>*, void* at) { static_cast<std::atomic<double>*>(at)->store(monotonicMs()); },
      &received);
  const int index = player.inputIndex();
  if (index < 0) return {};
  reference.openPort(static_cast<unsigned>(index));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> us;
  for (int i = 0; i < messages; ++i) {
    const unsigned char m[3] = {0xB0, 7, static_cast<unsigned char>(i & 0x7F)};
    received = 0;
    const double sent = monotonicMs();
    player.out.sendMessage(m, 3);
    while (received.load() == 0 && monotonicMs() - sent < 1000) {
    }
    if (received.load() != 0) us.push_back((received.load() - sent) * 1000);
    else if (lost) ++*lost;
  }
  return us;
}

// The whole reference case: a private JACK server, the player and kMessages round trips.
inline void measureRtMidiReference(benchmark::State& state) {
  tnv::testing::JackTestServer server(64);
  if (!server.running()) return state.SkipWithError("no JACK server");
  JackPlayer player;
  if (player.inputIndex() < 0) return state.SkipWithError("no JACK MIDI");
  std::vector<double> us;
  int lost = 0;
  for (auto _ : state) us = rtMidiRoundTripsUs(player, kMessages, &lost);
  state.counters["lost"] = lost;
  reportLatency(state, us);
}

}  // namespace tnv::bench
