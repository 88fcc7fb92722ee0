/*
 * Turns the state of decks 1 and 2 into an interval and a message for the engine's clock, which
 * sends on a MIDI output owned here. Starting opens the output and runs one update. Each update
 * picks the leading deck, works out its tempo, then starts the engine's clock or, if it already
 * runs, moves its interval. The output, the running flag and the last master are plain shared
 * state without a lock.
 */
#include "bindings/midi_clock_out.h"

#include <QString>

#include <cmath>
#include <memory>
#include <string>

#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "platform/forms/prompter.h"
#include "platform/midi/midi_system.h"
#include "shell/app_globals.h"
#include "shell/error_report.h"
#include "shell/frame_jobs.h"
#include "shell/settings.h"

namespace turnova {
namespace {

constexpr std::uint32_t kTimingClock = 0xF8;
constexpr std::uint32_t kTapMessage = 0x7F0191;  // Note On, channel 2, note 1, velocity 127

std::unique_ptr<tnv::platform::MidiOut> output;
bool clockRunning = false;
int lastMaster = 0;

// The intervals the engine's clock takes: a timing clock below 500 ms, a tap below 10 s.
bool validInterval(const MidiClockBeat& beat) {
  // A tempo of 0 gives an infinite interval, which fails the upper bound, and NaN fails both
  // comparisons.
  return beat.intervalMs > 2 && beat.intervalMs < (beat.message == kTimingClock ? 500 : 10000);
}

int chooseMaster() {
  const DeckState& d0 = players[0];
  const DeckState& d1 = players[1];
  const float v0 = d0.mainGain, v1 = d1.mainGain;
  int master;
  if (v0 > 0 && !d0.paused)
    master = d1.paused ? 0 : v1 > v0 ? 1 : v1 == v0 ? lastMaster : 0;
  else if (d1.crossfaderGain > 0 && !d1.paused)
    master = d0.paused ? 1 : v0 > v1 ? 0 : v0 == v1 ? lastMaster : 1;
  else
    master = !d0.paused ? 0 : !d1.paused ? 1 : lastMaster;
  lastMaster = master;
  return master;
}

// The master's tempo, leaving out the momentary speed change of scratching and searching.
double masterTempo(int master) {
  const DeckState& d = players[static_cast<std::size_t>(master)];
  double bpm = GetBPM(master, false, true);
  const double speed = (d.pitch + 100.0) / 100.0;
  // Swaps the momentary speed for the saved one: 180 BPM at pitch 50 with a saved pitch of 0 gives
  // 120. Near standstill the division would blow up, so the tempo stays as read.
  if ((d.jogMode == 1 || d.jogMode == 2) && std::abs(speed) > 0.05)
    bpm = (d.savedPitch + 100.0) / 100.0 * bpm / speed;
  return bpm;
}

}  // namespace

MidiClockBeat midiClockBeat(double bpm, bool tap) {
  if (tap) return {1000.0 / (bpm / 60.0), kTapMessage};
  return {1000.0 / (bpm * 24.0 / 60.0), kTimingClock};
}

int midiClockMaster() { return lastMaster; }

void midiOutClockStart() {
  if (midiClockOutOpen) midiOutClockStop();
  if (!settings.sendMidiClock) return;
  const auto say = [](const char* text) {
    tnv::platform::prompter().message(text, appName.toStdString(), tnv::platform::PromptButtons::Ok,
                                      tnv::platform::PromptIcon::None);
  };
  const int device = settings.midiClockDevice;
  if (device < 0 || static_cast<std::size_t>(device) >= tnv::platform::midiOutputNames().size()) {
    say("Error Opening MIDI Out device (Device no longer found)");
    return;
  }
  std::string error;
  output = tnv::platform::midiSystem().openOutput(device, &error);
  if (!output) {
    say("Error Opening MIDI Out device");
    return;
  }
  // Set before the update, which returns at once while this is false.
  midiClockOutOpen = true;
  // The engine's clock starts with the first valid interval, never with a guessed one.
  midiOutClockUpdate();
}

void midiOutClockUpdate() {
  if (!midiClockOutOpen) return;
  guardLog(QStringLiteral("midiOutClockUpdate"), [] {
    const MidiClockBeat beat = midiClockBeat(masterTempo(chooseMaster()), settings.midiClockSendTap);
    DeckEngine& engine = deckEngine();
    engine.midiClock_SetMessage(static_cast<int>(beat.message));
    // A refused interval leaves a running clock at its previous one, and a clock not yet started
    // waits for a later update.
    if (!validInterval(beat)) return;
    if (clockRunning) {
      engine.midiClock_SetInterval(beat.intervalMs);
    } else {
      // The engine gets a bare pointer; ownership stays here.
      engine.midiClock_Start(beat.intervalMs, output.get());
      clockRunning = true;
    }
  }, false);
}

void midiOutClockStop() {
  DeckEngine& engine = deckEngine();
  if (mtcRunning) {
    engine.midiClockMTC_Stop();
    mtcRunning = false;
  }
  if (!midiClockOutOpen) return;
  // Both engine threads send on the output: they end before it closes.
  if (clockRunning) engine.midiClock_Stop();
  clockRunning = false;
  output.reset();
  midiClockOutOpen = false;
}

void* midiClockOutHandle() { return midiClockOutOpen ? output.get() : nullptr; }

void midiClockOutSend(std::uint32_t message) {
  if (midiClockOutOpen && output) output->sendShort(message);
}

}  // namespace turnova
