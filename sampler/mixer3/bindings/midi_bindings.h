#pragma once
// The MIDI bindings as the rest of the program calls them: the action map and the MIDI devices
// (midi_dispatch.h), the mapped devices and the frame's drain. User-interface thread only.
#include <QString>

#include "bindings/midi_dispatch.h"

namespace turnova {

void connectMappedDevices();
// The open MIDI devices drained and their LEDs sent; the mapped devices' frame.
void midiUpdate();
void updateMappedDevices();

namespace frmMidi {
// Fills the MIDI binding editor from a skin object and ends the learn mode.
void learnFromObject(int objtype, int value, const QString& specifier, int player, int instance);
}  // namespace frmMidi

}  // namespace turnova
