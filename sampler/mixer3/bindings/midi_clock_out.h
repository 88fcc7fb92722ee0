#pragma once
// The MIDI clock output: the chosen MIDI output ("Send Midi Clock Signal to") opened and the
// engine's MIDI clock run on it, 24 timing clocks a beat (or one tap message a beat) at the
// tempo of the master of decks 1 and 2, and both the clock and the time code stopped before
// the output closes. The engine's clock and time-code threads send on the output while it is
// open; the output serialises their sends with the transport bytes sent from here.
// User-interface thread only.
#include <cstdint>

namespace turnova {

// Whether the clock output is open.
inline bool midiClockOutOpen = false;

// (Re)opens settings.midiClockDevice when "Send Midi Clock Signal to" is on and starts the
// engine's clock once the master deck's tempo gives a valid interval. A device past the
// system's outputs, or one that does not open, is reported and leaves the clock off.
void midiOutClockStart();
// Stops the MIDI time code and the clock, then closes the output.
void midiOutClockStop();
// Chooses the master of decks 1 and 2 and sets the engine clock's interval and message.
void midiOutClockUpdate();
// The open output as the engine's clock exports take it; null while closed.
void* midiClockOutHandle();
// Sends one short message on the open output (nothing while closed).
void midiClockOutSend(std::uint32_t message);

// The master deck (0 or 1) the last update chose.
int midiClockMaster();
// What an update sends for a tempo: the interval in ms and the message.
struct MidiClockBeat {
  double intervalMs;
  std::uint32_t message;
};
MidiClockBeat midiClockBeat(double bpm, bool tap);

}  // namespace turnova
