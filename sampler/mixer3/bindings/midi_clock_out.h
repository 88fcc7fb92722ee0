#pragma once
// The MIDI clock output: the chosen MIDI output ("Send Midi Clock Signal to") opened and the
// engine's MIDI clock started on it, its tick interval kept with the leading deck's tempo, and
// both the clock and the time code stopped before the output closes. The engine's clock and
// time-code threads send on the output while it is open. User-interface thread only.
#include <functional>
#include <memory>

#include "platform/midi/midi_out.h"

namespace turnova {

// Whether the clock output runs.
inline bool midiClockOutOpen = false;

// Opens settings.midiClockDevice and starts the clock when "Send Midi Clock Signal to" is on;
// an output that cannot be opened is logged and leaves the clock off.
void midiOutClockStart();
// Stops the MIDI clock and the MIDI time code, then closes the output.
void midiOutClockStop();
// The interval of one clock tick (24 a beat) from the tempo of the loudest deck that plays.
void midiOutClockUpdate();
// The open output as the engine's clock exports take it; null while closed.
void* midiClockOutHandle();

// Opens the output by device index; tests put a recording output in its place.
using MidiClockOutOpener = std::function<std::unique_ptr<tnv::platform::MidiOut>(int device)>;
void setMidiClockOutOpener(MidiClockOutOpener opener);  // empty: the system's outputs again

}  // namespace turnova
