// A controller model's input path against the bare reference in the same run: a BCD play note
// from a JACK source through the engine's queue, the wake-up posted to the program's event loop,
// the drain and the BCD's note map to the deck operation's call, beside RtMidi to RtMidi over
// the same server. p50 and p99 in microseconds (counters).
// The HID models the same way: a KRP3 play report written at a socket-pair node through the
// engine's HID reader, the wake-up and the drain to the deck operation, beside a bare
// socket-pair hop to a thread waiting in poll; and the RMX, KRP3 and CDMP700 report decoders'
// throughput in reports a second (a unit polls at 1,000 a second). The KRP3's path is also
// reported by stage: node to the engine's wake-up call (the HID reader thread's wake from poll,
// its read and compare, and the queue lock it publishes under: "reader_"), and that call to the
// deck operation (the posted event's delivery on the program's loop, the drain's try-lock and
// the decode: "loop_").
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "controllers/bcd2000.h"
#include "controllers/cdmp700.h"
#include "controllers/dj_console_rmx.h"
#include "controllers/krp3.h"
#include "controllers/jack_midi_unit_test_support.h"
#include "controllers/vci100.h"
#include "platform/hid/testing/fake_hidraw.h"
#include "controllers/controller_frame.h"
#include "controllers/controller_ports.h"
#include "controllers/denon.h"
#include "decks/deck_state.h"
#include "decks/deck_operations.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/system/monotonic_clock.h"
#include "platform/window/console_window.h"
#include "shell/deckcore_binding.h"
#include "shell/settings.h"

#include "jack_midi_reference.h"
#include "deckcore/controller_io.h"

TNV_DECKCORE_IMPORT(cdevice_setWakeFunction)

namespace {

using tnv::bench::JackPlayer;
using tnv::bench::reportLatency;
using tnv::platform::monotonicMs;

using tnv::bench::kMessages;

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_controller_models";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// The deck operation the play note reaches, stamped; nothing plays.
class StampedDeckActions final : public turnova::DeckActions {
 public:
  std::atomic<double> pausedAt{0};
  void SetPause(int, int) override { pausedAt = monotonicMs(); }
  int IsStopped(int) override { return 1; }
};

void BM_BcdPlayNoteFromJackToTheDeckOperation(benchmark::State& state) {
  app();
  tnv::testing::JackTestServer server(64);
  JackPlayer unit("BCD2000", "MIDI 1");
  StampedDeckActions deck;
  turnova::setDeckActions(&deck);
  turnova::enableControllerWakeUps();
  turnova::frmBCD2000::BCD_Connect();
  if (!server.running() || !turnova::frmBCD2000::bcdConnected) {
    turnova::setDeckActions(nullptr);
    return state.SkipWithError("no BCD on JACK MIDI");
  }
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      deck.pausedAt = 0;
      const unsigned char press[3] = {0x90, 19, 0x7F};
      const double sent = monotonicMs();
      unit.out.sendMessage(press, 3);
      while (deck.pausedAt.load() == 0 && monotonicMs() - sent < 1000) QCoreApplication::processEvents();
      us.push_back((deck.pausedAt.load() - sent) * 1000);
      const unsigned char release[3] = {0x80, 19, 0};
      unit.out.sendMessage(release, 3);
      const double released = monotonicMs();
      while (monotonicMs() - released < 2) QCoreApplication::processEvents();
    }
  }
  turnova::frmBCD2000::BCD_Disconnect();
  turnova::setDeckActions(nullptr);
  reportLatency(state, us);
}

void BM_BcdPortToRtMidiReference(benchmark::State& state) {
  tnv::testing::JackTestServer server(64);
  JackPlayer unit("BCD2000", "MIDI 1");
  if (!server.running() || unit.inputIndex() < 0) return state.SkipWithError("no JACK MIDI");
  std::vector<double> us;
  for (auto _ : state) us = tnv::bench::rtMidiRoundTripsUs(unit, kMessages);
  reportLatency(state, us);
}

// ---- HID ----

std::vector<std::uint8_t> hidDescriptor(int inputBytes, int outputBytes) {
  return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, static_cast<std::uint8_t>(inputBytes),
          0x81, 0x02, 0x95, static_cast<std::uint8_t>(outputBytes), 0x91, 0x02, 0xC0};
}

// A KRP3 report of deck 1 without its id byte: button 31 (play) pressed or not.
std::vector<std::uint8_t> krp3Play(bool pressed) {
  std::vector<std::uint8_t> r(11, 0xFF);
  r[0] = 0;
  if (pressed) r[(16 + 31) / 8 - 1] &= static_cast<std::uint8_t>(~(1 << ((16 + 31) % 8)));
  r[6] = 0;
  r[7] = 0;
  r[8] = 128;
  return r;
}

// Reports a run of the HID path and its hop: enough that the p99 is not one sample's.
constexpr int kReports = 2000;

// The engine's wake-up call of the HID reader, stamped on its way to the program's loop.
std::atomic<double> wokeAt{0};
void stampedWake(void* target) {
  wokeAt.store(monotonicMs());
  tnv::platform::ConsoleWindow::postInputWake(target);
}

void reportStage(benchmark::State& state, const char* name, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters[std::string(name) + "p50_us"] = us[us.size() / 2];
  state.counters[std::string(name) + "p99_us"] = us[us.size() * 99 / 100];
}

void BM_Krp3PlayReportFromTheNodeToTheDeckOperation(benchmark::State& state) {
  app();
  tnv::testing::FakeHidraw hid;
  hid.addDevice(turnova::frmKRP3::kVendorId, turnova::frmKRP3::kProductId, "KRP3", hidDescriptor(11, 5));
  turnova::setControllerHidSystem(&hid.system());
  StampedDeckActions deck;
  turnova::setDeckActions(&deck);
  turnova::frmKRP3::KRP3_Connect();
  if (!turnova::frmKRP3::krp3Connected) {
    turnova::setDeckActions(nullptr);
    turnova::setControllerHidSystem(nullptr);
    return state.SkipWithError("the KRP3 did not connect");
  }
  dc::cdevice_setWakeFunction(&stampedWake);
  std::vector<double> us, reader, loop;
  for (auto _ : state) {
    for (int i = 0; i < kReports; ++i) {
      deck.pausedAt = 0;
      wokeAt = 0;
      const double sent = monotonicMs();
      hid.deviceSends(0, krp3Play(true));
      while (deck.pausedAt.load() == 0 && monotonicMs() - sent < 1000) QCoreApplication::processEvents();
      us.push_back((deck.pausedAt.load() - sent) * 1000);
      reader.push_back((wokeAt.load() - sent) * 1000);
      loop.push_back((deck.pausedAt.load() - wokeAt.load()) * 1000);
      hid.deviceSends(0, krp3Play(false));
      const double released = monotonicMs();
      while (monotonicMs() - released < 2) QCoreApplication::processEvents();
    }
  }
  turnova::frmKRP3::KRP3_Disconnect();
  turnova::enableControllerWakeUps();
  turnova::setDeckActions(nullptr);
  turnova::setControllerHidSystem(nullptr);
  reportStage(state, "reader_", reader);
  reportStage(state, "loop_", loop);
  reportLatency(state, us);
}

// The bare hop: a report written at one end of a packet socket pair to a thread that waits in
// poll on the other end and reads it, paced as the path's reports are.
void BM_SocketPairHopReference(benchmark::State& state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return state.SkipWithError("no socket pair");
  std::atomic<double> readAt{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::uint8_t buffer[64];
    while (!stop.load()) {
      pollfd p{pair[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (read(pair[0], buffer, sizeof buffer) > 0) readAt = monotonicMs();
    }
  });
  std::vector<double> us;
  const auto report = krp3Play(true), release = krp3Play(false);
  for (auto _ : state) {
    for (int i = 0; i < kReports; ++i) {
      readAt = 0;
      const double sent = monotonicMs();
      [[maybe_unused]] const auto n = write(pair[1], report.data(), report.size());
      while (readAt.load() == 0 && monotonicMs() - sent < 1000) {
      }
      us.push_back((readAt.load() - sent) * 1000);
      // Paced as the path's run is: the release, then 2 ms before the next press, so the
      // reader sleeps in poll as long as the engine's reader does.
      [[maybe_unused]] const auto m = write(pair[1], release.data(), release.size());
      const double released = monotonicMs();
      while (monotonicMs() - released < 2) {
      }
    }
  }
  stop = true;
  reader.join();
  close(pair[0]);
  close(pair[1]);
  reportLatency(state, us);
}

// What bounds the path's tail besides the hop: the wake-up alone, a call posted from another
// thread to the program's event loop, which the loop picks up as the path's drain is.
void BM_EventLoopWakeUpReference(benchmark::State& state) {
  app();
  std::atomic<double> ranAt{0};
  std::atomic<int> asked{0};
  std::atomic<bool> stop{false};
  // One poster thread for the run, as the engine's HID reader is.
  std::thread poster([&] {
    int posted = 0;
    while (!stop.load()) {
      if (asked.load() == posted) {
        std::this_thread::yield();
        continue;
      }
      ++posted;
      QMetaObject::invokeMethod(qApp, [&] { ranAt = monotonicMs(); }, Qt::QueuedConnection);
    }
  });
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      ranAt = 0;
      const double sent = monotonicMs();
      ++asked;
      while (ranAt.load() == 0 && monotonicMs() - sent < 1000) QCoreApplication::processEvents();
      us.push_back((ranAt.load() - sent) * 1000);
    }
  }
  stop = true;
  poster.join();
  reportLatency(state, us);
}

// Reports decoded a second by a model's decoder, alternating two reports that differ in a
// button and a jog step, as a unit in use sends them.
template <class Decode>
void decodeThroughput(benchmark::State& state, std::vector<std::uint8_t> a, std::vector<std::uint8_t> b,
                      Decode&& decode) {
  app();
  StampedDeckActions deck;
  turnova::setDeckActions(&deck);
  turnova::players[0].discMode = turnova::players[1].discMode = 2;  // jog steps browse, no engine call
  std::int64_t reports = 0;
  for (auto _ : state) {
    decode(std::span<const std::uint8_t>(a));
    decode(std::span<const std::uint8_t>(b));
    reports += 2;
  }
  turnova::setDeckActions(nullptr);
  state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsRate);
  state.counters["usb_polling_per_s"] = 1000;
}

void BM_Krp3DecodeThroughput(benchmark::State& state) {
  auto a = krp3Play(false), b = krp3Play(true);
  a.insert(a.begin(), 0);
  b.insert(b.begin(), 0);
  b[7] = 1;
  turnova::frmKRP3::state().lastPitchByte = {128, 128};
  turnova::frmKRP3::state().lastJogByte = {0, 0};
  decodeThroughput(state, a, b, [](std::span<const std::uint8_t> r) { turnova::frmKRP3::decodeReport(r); });
  turnova::frmKRP3::unload();
}

void BM_RmxDecodeThroughput(benchmark::State& state) {
  std::vector<std::uint8_t> a(26, 0), b(26, 0);
  a[0] = b[0] = 1;
  a[9] = b[9] = 128;
  b[1] = 0x80;  // deck 1's button 7
  b[7] = 1;     // a jog step
  auto& rmx = turnova::frmDJConsoleRMX::state();
  rmx.jog = {0, 0};
  for (int n = 1; n <= 9; ++n) rmx.control[static_cast<std::size_t>(n)][0] = a[static_cast<std::size_t>(8 + n)];
  for (int n = 0; n <= 6; ++n) rmx.control[static_cast<std::size_t>(n)][1] = a[static_cast<std::size_t>(18 + n)];
  decodeThroughput(state, a, b, [](std::span<const std::uint8_t> r) { turnova::frmDJConsoleRMX::decodeReport(r); });
  turnova::frmDJConsoleRMX::unload();
}

void BM_Cdmp700DecodeThroughput(benchmark::State& state) {
  std::vector<std::uint8_t> a(33, 0), b(33, 0);
  a[1] = b[1] = 0x4D;
  a[2] = b[2] = 0x50;
  b[4] = 3;  // a group B button
  b[9] = 1;  // a jog step
  decodeThroughput(state, a, b, [](std::span<const std::uint8_t> r) { turnova::frmCDMP700::decodeReport(r); });
  turnova::frmCDMP700::unload();
}

// ---- the Vestax LED refresh ----

// A Vestax unit of two JACK MIDI clients whose ports read "Vestax PC-CONTROLLER": the connect's
// refresh of 110 LEDs, paced 17 ms a message by the engine's sender, from the first to the last
// message at the capture; beside the same 110 messages from RtMidi paced by a bare loop that
// sleeps 17 ms after each as the engine's sender does, at the same capture in the same run.
constexpr const char* kVestaxPort = "Vestax PC-CONTROLLER";

// Milliseconds a message from the first LED message after from to the one of LED 110, and the
// number of gaps between them (a message lost at the port's opening is not counted).
struct Pace {
  double spanMs = 0;
  int gaps = 0;
};
Pace paceOf(const std::vector<turnova::testing::JackMidiUnit::Received>& got, std::size_t from, int rate) {
  std::size_t first = got.size();
  for (std::size_t i = from; i < got.size(); ++i) {
    if (got[i].size != 3 || got[i].bytes[0] != 0x90) continue;
    if (first == got.size()) first = i;
    if (got[i].bytes[1] == 110)
      return {static_cast<double>(got[i].frame - got[first].frame) * 1000 / rate,
              static_cast<int>(got[i].bytes[1] - got[first].bytes[1])};
  }
  return {};
}
bool lastLedArrived(const turnova::testing::JackMidiUnit& unit, std::size_t from) {
  const auto got = unit.received();
  for (std::size_t i = from; i < got.size(); ++i)
    if (got[i].size == 3 && got[i].bytes[1] == 110) return true;
  return false;
}

void BM_VestaxRefreshAtTheCapture(benchmark::State& state) {
  app();
  tnv::testing::JackTestServer server(64);
  turnova::testing::JackMidiUnit unit("Vestax", kVestaxPort, kVestaxPort);
  if (!server.running() || !unit.ready()) return state.SkipWithError("no JACK MIDI");
  turnova::settings.vci100MidiDevice = {QLatin1String(kVestaxPort), QString()};
  Pace ours, reference;
  for (auto _ : state) {
    std::size_t before = unit.received().size();
    turnova::frmVCI100::VCI_Connect();
    if (!turnova::frmVCI100::vciConnected) return state.SkipWithError("the Vestax did not connect");
    const double start = monotonicMs();
    while (!lastLedArrived(unit, before) && monotonicMs() - start < 10000) QCoreApplication::processEvents();
    ours = paceOf(unit.received(), before, 48000);
    if (ours.gaps < 100) {
      turnova::frmVCI100::VCI_Disconnect();
      return state.SkipWithError("the refresh did not arrive");
    }
    // Only the lit LEDs are darkened, so the disconnect is short.
    turnova::frmVCI100::VCI_Disconnect();

    RtMidiOut out(RtMidi::UNIX_JACK, "reference");
    int port = -1;
    for (unsigned i = 0; i < out.getPortCount(); ++i)
      if (out.getPortName(i).find(std::string(kVestaxPort) + ":" + kVestaxPort) != std::string::npos) port = static_cast<int>(i);
    if (port < 0) return state.SkipWithError("no reference port");
    out.openPort(static_cast<unsigned>(port));
    before = unit.received().size();
    for (int n = 1; n <= 110; ++n) {
      const unsigned char m[3] = {0x90, static_cast<unsigned char>(n), 0};
      out.sendMessage(m, 3);
      tnv::platform::sleepUntilMs(monotonicMs() + 17);  // as the engine's sender waits after a message
    }
    const double waited = monotonicMs();
    while (!lastLedArrived(unit, before) && monotonicMs() - waited < 2000) std::this_thread::yield();
    reference = paceOf(unit.received(), before, 48000);
    if (reference.gaps < 100) return state.SkipWithError("the reference did not arrive");
  }
  turnova::settings.vci100MidiDevice = {};
  // A message's share of the 17 ms pace, over the whole refresh.
  const double ourGap = ours.spanMs / ours.gaps, referenceGap = reference.spanMs / reference.gaps;
  state.counters["refresh_ms"] = ourGap * 109;
  state.counters["reference_ms"] = referenceGap * 109;
  state.counters["nominal_ms"] = 109 * 17;
  state.counters["our_share_pct"] = (ourGap - 17) / 17 * 100;
  state.counters["reference_share_pct"] = (referenceGap - 17) / 17 * 100;
}
BENCHMARK(BM_VestaxRefreshAtTheCapture)->Iterations(1)->UseRealTime();

BENCHMARK(BM_Krp3PlayReportFromTheNodeToTheDeckOperation)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SocketPairHopReference)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EventLoopWakeUpReference)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Krp3DecodeThroughput);
BENCHMARK(BM_RmxDecodeThroughput);
BENCHMARK(BM_Cdmp700DecodeThroughput);
// Two Denon units on ports that take every message: the per-frame job with both displays
// scrolling long titles and the platters turning, beside the 25 ms frame it runs in; and the
// longest connect or disconnect of both units beside the Part's blocking design (a 1000 ms
// wait after each unit's blanking, 20 ms after each refresh).
class TakingPorts final : public turnova::ControllerPorts {
 public:
  char handle = 0;
  long long sent = 0;
  QString midiInName(int n) override { return n == 0 ? QStringLiteral("DN-HS5500") : QString(); }
  int connectMidi(const QString&, void*, int, void** in, void** out, int) override {
    *in = *out = &handle;
    return 0;
  }
  int takeMidi(void*, std::uint32_t*, double*) override { return 0; }
  int sendMidi(void*, std::uint32_t) override { return ++sent, 0; }
  int sendMidiNow(void*, std::uint32_t) override { return ++sent, 0; }
  void closeMidi(void*, void*) override {}
};

class PlayingDeckActions final : public turnova::DeckActions {
 public:
  int IsStopped(int) override { return 0; }
  double GetSongPosition(int deck) override { return turnova::players[static_cast<std::size_t>(deck)].positionMs; }
  float GetBPM(int, bool, bool) override { return 128.5f; }
  void SetJogMode(int, int, double, int) override {}
  void SetPitch(int, int, bool, int, double, int) override {}
};

void BM_DenonFrameWithTwoUnitsScrollingAndTurning(benchmark::State& state) {
  app();
  using namespace turnova;
  TakingPorts ports;
  PlayingDeckActions deck;
  setControllerPorts(&ports);
  setDeckActions(&deck);
  settings.denonMidiDevice = {QStringLiteral("DN-HS5500"), QStringLiteral("DN-HS5500")};
  settings.denonMode = {frmDNHC4500::kModeHS5500, frmDNHC4500::kModeHS5500};
  settings.denonChannels = {0, 1};
  for (int d = 0; d < 4; ++d) {
    DeckState& p = players[static_cast<std::size_t>(d)];
    p.loadedMarker = kLoadedMarker;
    p.lengthMs = 300000;
    p.discMode = 1;
    p.pitch = 2.5f;
    p.paused = false;
  }
  // A first connect loads the engine library the wake-ups go through: once a run, not a connect's.
  frmDNHC4500::DN_Connect();
  frmDNHC4500::DN_Disconnect();
  double t0 = monotonicMs();
  frmDNHC4500::DN_Connect();
  const double connectMs = monotonicMs() - t0;
  for (int unit = 0; unit < 2; ++unit)
    for (int side = 0; side < 2; ++side) frmDNHC4500::state().sides[unit][static_cast<std::size_t>(frmDNHC4500::deckOf(unit, side))].scrollStart = 1;
  std::int64_t frames = 0;
  double workMs = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) {
      for (int d = 0; d < 4; ++d) {
        players[static_cast<std::size_t>(d)].positionMs += 25;
        frmDNHC4500::jwcUpdate(d, 33, frames * 25.0);
        frmDNHC4500::platterFollow(d / 2, d, 33, frames * 25.0);
      }
      const double start = monotonicMs();
      frmDNHC4500::updateLeds();
      for (int unit = 0; unit < 2; ++unit)
        for (int side = 0; side < 2; ++side)
          frmDNHC4500::setDisplayText(unit, frmDNHC4500::deckOf(unit, side), 0,
                                      QStringLiteral("A Rather Long Title To Scroll Through"), false, 0);
      workMs += monotonicMs() - start;
      ++frames;
    }
  }
  t0 = monotonicMs();
  frmDNHC4500::DN_Disconnect();
  const double disconnectMs = monotonicMs() - t0;
  const double longestStep = std::max(connectMs, disconnectMs);
  setDeckActions(nullptr);
  setControllerPorts(nullptr);
  state.counters["frame_work_ms"] = workMs / static_cast<double>(frames);
  state.counters["frame_budget_ratio"] = workMs / static_cast<double>(frames) / 25.0;
  state.counters["messages_per_frame"] = static_cast<double>(ports.sent) / static_cast<double>(frames);
  state.counters["connect_ms"] = connectMs;
  state.counters["disconnect_ms"] = disconnectMs;
  state.counters["blocking_design_ratio"] = longestStep / (2 * 1000.0 + 2 * 20.0);
}

BENCHMARK(BM_DenonFrameWithTwoUnitsScrollingAndTurning)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BcdPlayNoteFromJackToTheDeckOperation)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BcdPortToRtMidiReference)->Iterations(1)->UseRealTime();

}  // namespace
