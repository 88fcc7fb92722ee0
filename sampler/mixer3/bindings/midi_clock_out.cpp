#include "bindings/midi_clock_out.h"

#include <string>

#include "deckcore/midi_clock.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "shell/deckcore_binding.h"
#include "shell/frame_jobs.h"
#include "shell/log.h"
#include "shell/settings.h"

TNV_DECKCORE_IMPORT(midiClock_Start)
TNV_DECKCORE_IMPORT(midiClock_Stop)
TNV_DECKCORE_IMPORT(midiClock_SetInterval)

namespace turnova {
namespace {

std::unique_ptr<tnv::platform::MidiOut> output;
MidiClockOutOpener opener;

constexpr double kTicksPerBeat = 24;
constexpr double kDefaultTempo = 120;

double tickIntervalMs(double bpm) { return 60000.0 / ((bpm > 0 ? bpm : kDefaultTempo) * kTicksPerBeat); }

// The loudest deck that plays leads, as it leads the time code; deck 0 when none plays.
double leadingTempo() {
  int lead = 0;
  double loudest = 0;
  for (int deck = 0; deck < 4; ++deck) {
    const DeckState& d = players[static_cast<size_t>(deck)];
    if (d.mainGain > loudest && !d.paused && !d.fileName.isEmpty()) {
      loudest = d.mainGain;
      lead = deck;
    }
  }
  return GetBPM(lead, false, true);
}

}  // namespace

void setMidiClockOutOpener(MidiClockOutOpener o) { opener = std::move(o); }

void midiOutClockStart() {
  if (midiClockOutOpen || !settings.sendMidiClock) return;
  std::string error;
  output = opener ? opener(settings.midiClockDevice) : tnv::platform::openMidiOut(settings.midiClockDevice, &error);
  if (!output) {
    writeLog(QStringLiteral("MIDI clock output %1 cannot be opened: %2")
                 .arg(settings.midiClockDevice)
                 .arg(QString::fromStdString(error)));
    return;
  }
  dc::midiClock_Start(tickIntervalMs(leadingTempo()), output.get());
  midiClockOutOpen = true;
}

void midiOutClockStop() {
  if (!midiClockOutOpen) return;
  // Both threads send on the output: they end before it closes.
  dc::midiClock_Stop();
  if (mtcRunning) {
    deckEngine().midiClockMTC_Stop();
    mtcRunning = false;
  }
  output.reset();
  midiClockOutOpen = false;
}

void midiOutClockUpdate() {
  if (midiClockOutOpen) dc::midiClock_SetInterval(tickIntervalMs(leadingTempo()));
}

void* midiClockOutHandle() { return midiClockOutOpen ? output.get() : nullptr; }

}  // namespace turnova
