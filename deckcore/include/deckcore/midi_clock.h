#pragma once
// MIDI clock, MIDI time code and precise sleep exports. The MIDI output handle is the
// engine's MIDI-out object (tnv::platform::MidiOut) as the controller layer hands it out;
// the caller keeps it open while a clock runs on it.
#include "deckcore/export.h"

DECKCORE_API int midiClock_SetInterval(double ms);
DECKCORE_API int midiClock_SetMessage(int message);
DECKCORE_API int midiClock_Start(double intervalMs, void* midiOut);
// Stops the clock thread and waits until it has ended.
DECKCORE_API int midiClock_Stop();

DECKCORE_API void midiClockMTC_SetTime(double positionMs, double speed);
DECKCORE_API int midiClockMTC_Start(double positionMs, double speed, void* midiOut);
DECKCORE_API int midiClockMTC_Stop();

// Blocks until the engine clock passes now + ms; never returns early. 0, or -1 for a
// negative or non-finite ms.
DECKCORE_API int accurateSleep(double ms);

// The 32-character UTF-16 name (zero-terminated, 64 bytes) of a MIDI input or output
// device; 0, or -1 (destination holding an empty name) when the device does not exist.
DECKCORE_API int getMidiInDevNameUnicode(int deviceId, char16_t* destination);
DECKCORE_API int getMidiOutDevNameUnicode(int deviceId, char16_t* destination);
