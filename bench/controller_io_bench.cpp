// Raw controller input and output against bare references measured in the same run: a JACK
// MIDI message to the engine's queue reader beside RtMidi to RtMidi over the same server; the
// sender's cost per queued LED message beside a direct send; a HID report through the reader
// thread with four devices beside a bare socket-pair round trip. Latencies are p50 and p99 in
// microseconds (counters), the sender cost in microseconds a message.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "deckcore/controller_io.h"
#include "jack_midi_reference.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/hid/testing/fake_hidraw.h"
#include "platform/midi/fake_midi_system.h"
#include "platform/midi/midi_system.h"
#include "platform/system/monotonic_clock.h"

namespace {

using tnv::platform::monotonicMs;

using tnv::bench::JackPlayer;
using tnv::bench::kMessages;
using tnv::bench::reportLatency;

void BM_MidiJackToQueueReader(benchmark::State& state) {
  tnv::testing::JackTestServer server(64);
  if (!server.running()) return state.SkipWithError("no JACK server");
  JackPlayer player;
  void* in = nullptr;
  if (cmidi_Connect(&in, player.inputIndex(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return state.SkipWithError("no JACK MIDI");
  cmidi_Start(in);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> us;
  int lost = 0, wrong = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      const unsigned char m[3] = {0xB0, 7, static_cast<unsigned char>(i & 0x7F)};
      const double sent = monotonicMs();
      player.out.sendMessage(m, 3);
      std::uint32_t got = 0;
      double t = 0;
      bool read = false;
      while (!(read = cmidi_getCuedMessage(in, &got, &t) == 1) && monotonicMs() - sent < 1000) {
      }
      if (!read) ++lost;
      else us.push_back((monotonicMs() - sent) * 1000);
      if (read && (got >> 16 & 0x7F) != (i & 0x7F)) ++wrong;
    }
  }
  cmidi_Close(in);
  // A message not read within a second is counted apart from the latencies, as in the
  // reference: the dummy server's MIDI drops the odd event on a loaded machine, both ways.
  // One read in another's place would be a fault of the queue.
  state.counters["lost"] = lost;
  state.counters["out_of_place"] = wrong;
  reportLatency(state, us);
}

void BM_MidiJackToRtMidiReference(benchmark::State& state) { tnv::bench::measureRtMidiReference(state); }

void BM_LedMessagesThroughTheSender(benchmark::State& state) {
  tnv::platform::FakeMidiSystem fake;
  fake.addOutput("Leds");
  tnv::platform::setMidiSystem(&fake);
  void* out = nullptr;
  cmidiOut_Connect(&out, 0, 0);
  std::size_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) cmidiOut_sendMessage(out, 0x7F0090u | static_cast<std::uint32_t>(i & 0x7F) << 8);
    total += 1000;
    while (fake.sentCount(0) < total) {
    }
  }
  cmidiOut_Close(out);
  tnv::platform::setMidiSystem(nullptr);
  state.SetItemsProcessed(static_cast<std::int64_t>(total));
}

void BM_LedMessagesSentDirectlyReference(benchmark::State& state) {
  tnv::platform::FakeMidiSystem fake;
  fake.addOutput("Leds");
  auto out = fake.openOutput(0, nullptr);
  std::size_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) out->sendShort(0x7F0090u | static_cast<std::uint32_t>(i & 0x7F) << 8);
    total += 1000;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(total));
}

void BM_HidReportThroughTheReaderOfFour(benchmark::State& state) {
  tnv::testing::FakeHidraw fake;
  std::vector<tnv::platform::HidNode*> nodes;
  int target = 0;
  for (int d = 0; d < 4; ++d) fake.addDevice(0x1234, d, "Pad", tnv::testing::kUnnumberedDescriptor);
  const auto devices = tnv::platform::listHidDevices(fake.system());
  for (const auto& device : devices) {
    auto node = tnv::platform::openHidNode(device, fake.system(), nullptr);
    nodes.push_back(node.release());
    chid_Connect(nodes.back(), nodes.back(), &target, 9, 3);
  }
  std::vector<double> us;
  std::uint8_t report[9];
  std::uint8_t value = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      ++value;
      const double sent = monotonicMs();
      fake.deviceSends(2, {value, 0, 0, 0, 0, 0, 0, 0});
      while (chid_getCuedMessage(nodes[2], report, 9) != 1 && monotonicMs() - sent < 1000) {
      }
      us.push_back((monotonicMs() - sent) * 1000);
    }
  }
  for (auto* n : nodes) chid_Close(n);
  reportLatency(state, us);
}

void BM_SocketPairRoundTripReference(benchmark::State& state) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair);
  std::atomic<double> received{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::uint8_t buffer[64];
    pollfd p{pair[0], POLLIN, 0};
    while (!stop) {
      if (poll(&p, 1, 100) > 0 && read(pair[0], buffer, sizeof buffer) > 0) received = monotonicMs();
    }
  });
  std::vector<double> us;
  const std::uint8_t report[8] = {1};
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      received = 0;
      const double sent = monotonicMs();
      [[maybe_unused]] auto n = write(pair[1], report, sizeof report);
      while (received.load() == 0 && monotonicMs() - sent < 1000) {
      }
      us.push_back((received.load() - sent) * 1000);
    }
  }
  stop = true;
  reader.join();
  close(pair[0]);
  close(pair[1]);
  reportLatency(state, us);
}

BENCHMARK(BM_MidiJackToQueueReader)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MidiJackToRtMidiReference)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LedMessagesThroughTheSender)->UseRealTime();
BENCHMARK(BM_LedMessagesSentDirectlyReference)->UseRealTime();
BENCHMARK(BM_HidReportThroughTheReaderOfFour)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SocketPairRoundTripReference)->Iterations(1)->UseRealTime();

}  // namespace
