// Description-file devices against references measured in the same run: a JACK MIDI message to
// the device's value callback (through the engine's queue and csHandleMessages) beside RtMidi to
// RtMidi over the same server; csUpdateHIDDevice of a four-deck description with 300 output
// controls in a steady state (nothing changes, so nothing is sent), in microseconds a call,
// beside the program's 25 ms frame. Latencies are p50 and p99 in microseconds (counters).
#include <benchmark/benchmark.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "deckcore/controller_devices.h"
#include "deckcore/controller_io.h"
#include "jack_midi_reference.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/midi/fake_midi_system.h"
#include "platform/midi/midi_system.h"
#include "platform/system/monotonic_clock.h"

namespace {

using tnv::platform::monotonicMs;

using tnv::bench::JackPlayer;
using tnv::bench::kMessages;
using tnv::bench::reportLatency;

// The value callbacks of a main program that only notes when a value arrived.
std::atomic<double> valueArrived{0};
int32_t typeOf(const char* word) {
  const std::string w = word;
  return w == "button" ? 2 : w == "slider" ? 3 : w == "text" ? 1 : 0;
}
// An id is the word's length plus one, with 0 kept for a null or empty word: volume_player gives
// 14. Words of equal length share an id, play and loop both 5; the callbacks below don't look at
// it.
int32_t idOf(const char* word) { return word && *word ? 1 + static_cast<int32_t>(std::string(word).size()) : 0; }
// These answers don't change, so an update after the first states finds nothing new to send.
int32_t stateOf(int32_t, const char*, int32_t) { return 1; }
double numberOf(int32_t, const char*, int32_t) { return 0.5; }
double maxOf(int32_t, const char*, int32_t) { return 1; }
// Serves as both setters handed to csInitHIDDevice and stamps the arrival; the waiting loop reads
// 0 as not arrived yet.
void setNumber(int32_t, const char*, int32_t, double) { valueArrived.store(monotonicMs()); }
void reset(int32_t, const char*, int32_t) {}
void press(int32_t, const char*, int32_t, int32_t) {}
void move(int32_t, const char*, int32_t, double, double, double) {}
void text(int32_t, const char*, int32_t, const char16_t** t, int32_t* length) {
  // Static, since the caller gets a pointer that is read after the return; the length is 6 UTF-16
  // units without the terminating zero.
  static const char16_t title[] = u"Steady";
  *t = title;
  *length = 6;
}

void* makeDevice(const std::string& description, void* out) {
  // A folder of the bench's own, removed with the file.
  std::string folder = (std::filesystem::temp_directory_path() / "tnv_bench_XXXXXX").string();
  // mkdtemp writes the unique name over the X's in place, so it needs the string's own writable
  // buffer.
  if (!::mkdtemp(folder.data())) return nullptr;
  const std::string path = folder + "/description.xml";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before csInitHIDDevice gets the path.
  std::ofstream(path) << description;
  void* device = csInitHIDDevice(path.c_str(), out, typeOf, idOf, stateOf, numberOf, numberOf, maxOf, numberOf,
                                 setNumber, setNumber, reset, press, move, text);
  // The path is good only until here, so the device has to take what it needs from the file during
  // the call above.
  std::filesystem::remove_all(folder);
  return device;
}

void BM_JackMessageToDescriptionDeviceValue(benchmark::State& state) {
  tnv::testing::JackTestServer server(64);
  if (!server.running()) return state.SkipWithError("no JACK server");
  JackPlayer player;
  void* in = nullptr;
  if (cmidi_Connect(&in, player.inputIndex(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return state.SkipWithError("no JACK MIDI");
  cmidi_Start(in);
  void* device = makeDevice(
      "<DEVICE><name>Bench</name><type>midi</type><tabs><tab><name>Main</name>"
      "<input><type>slider</type><value>volume_player</value><bytes>B0 07 VV</bytes></input>"
      "</tab></tabs></DEVICE>",
      nullptr);
  if (!device) return state.SkipWithError("no device");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      // Matches the description's B0 07 VV, with the value in VV's place; the mask keeps it to 7
      // bits, so message 130 carries 2.
      const unsigned char m[3] = {0xB0, 7, static_cast<unsigned char>(i & 0x7F)};
      // Cleared before the send, or the stamp of the message before would end the wait at once.
      valueArrived = 0;
      const double sent = monotonicMs();
      player.out.sendMessage(m, 3);
      while (valueArrived.load() == 0 && monotonicMs() - sent < 1000) csHandleMessages(device, in);
      us.push_back((valueArrived.load() - sent) * 1000);
    }
  }
  csDestroyHIDDevice(device);
  cmidi_Close(in);
  reportLatency(state, us);
}

void BM_JackMessageToRtMidiReference(benchmark::State& state) { tnv::bench::measureRtMidiReference(state); }

void BM_UpdateFourDecksOf300Outputs(benchmark::State& state) {
  tnv::platform::FakeMidiSystem fake;
  fake.addOutput("Lamps");
  tnv::platform::setMidiSystem(&fake);
  void* out = nullptr;
  cmidiOut_Connect(&out, 0, 0);
  std::string d = "<DEVICE><name>Bench</name><type>midi</type><tabs><tab><name>Main</name>";
  const char* values[] = {"play", "cue", "sync", "loop", "pfl"};
  for (int deck = 0; deck < 4; ++deck)
    for (int k = 0; k < 75; ++k) {
      // The text takes 62 characters plus the zero, since deck needs one hex digit and k, at most
      // 74, two. Deck 2 with k 74 gives 92 4A 7F for down and 92 4A 00 for up.
      char bytes[64];
      std::snprintf(bytes, sizeof bytes, "<bytes_down>9%X %02X 7F</bytes_down><bytes_up>9%X %02X 00</bytes_up>", deck,
                    k, deck, k);
      d += std::string("<output><type>button</type><value>") + values[k % 5] + "</value><player>" +
           std::to_string(deck + 1) + "</player>" + bytes + "</output>";
    }
  d += "</tab></tabs></DEVICE>";
  void* device = makeDevice(d, out);
  if (!device) return state.SkipWithError("no device");
  for (int i = 0; i < 3; ++i) csUpdateHIDDevice(device);  // the lamps' first states go out
  // The paced sender drains them before the steady state is measured.
  for (std::size_t last = ~std::size_t{0}; last != fake.sentCount(0);) {
    // The loop ends when 200 ms pass with no new message; starting last at the largest size_t
    // makes sure of a first pass.
    last = fake.sentCount(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::size_t sentBefore = fake.sentCount(0);
  std::int64_t calls = 0;
  const double started = monotonicMs();
  for (auto _ : state) {
    csUpdateHIDDevice(device);
    ++calls;
  }
  // The mean by the bench's own clock, with the count held to at least 1 for the division.
  state.counters["us_per_update"] = (monotonicMs() - started) * 1000 / static_cast<double>(std::max<std::int64_t>(calls, 1));
  state.counters["frame_us"] = 25000;
  state.counters["sent_in_steady_state"] = static_cast<double>(fake.sentCount(0) - sentBefore);
  state.counters["sent_at_start"] = static_cast<double>(sentBefore);
  // The device was given this output, so it goes before the port closes; the fake lives on this
  // stack, so the global pointer to it is cleared last.
  csDestroyHIDDevice(device);
  cmidiOut_Close(out);
  tnv::platform::setMidiSystem(nullptr);
}

}  // namespace

// One iteration already sends kMessages messages, and the percentiles come from those samples.
BENCHMARK(BM_JackMessageToDescriptionDeviceValue)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JackMessageToRtMidiReference)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFourDecksOf300Outputs)->Unit(benchmark::kMicrosecond);
