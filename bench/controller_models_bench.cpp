// A controller model's input path against the bare reference in the same run: a BCD play note
// from a JACK source through the engine's queue, the wake-up posted to the program's event loop,
// the drain and the BCD's note map to the deck operation's call, beside RtMidi to RtMidi over
// the same server. p50 and p99 in microseconds (counters).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "controllers/bcd2000.h"
#include "controllers/controller_frame.h"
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

BENCHMARK(BM_BcdPlayNoteFromJackToTheDeckOperation)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BcdPortToRtMidiReference)->Iterations(1)->UseRealTime();

}  // namespace
