// A controller model's input path against the bare reference in the same run: a BCD play note
// from a JACK source through the engine's queue, the wake-up posted to the program's event loop,
// the drain and the BCD's note map to the deck operation's call, beside RtMidi to RtMidi over
// the same server. p50 and p99 in microseconds (counters).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "controllers/bcd2000.h"
#include "controllers/controller_frame.h"
#include "controllers/controller_ports.h"
#include "controllers/denon.h"
#include "decks/deck_state.h"
#include "decks/deck_operations.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/system/monotonic_clock.h"
#include "shell/settings.h"

#include "jack_midi_reference.h"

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
