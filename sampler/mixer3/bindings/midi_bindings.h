#pragma once
// The MIDI bindings as the rest of the program calls them: the action map, the MIDI devices and
// the mapped devices. Stand-ins until they are built (pending.cpp). User-interface thread only.
#include <QString>

namespace turnova {

// Reads and writes the MIDI action map (empty name: actionmap.cfg).
void actionMap_Load(const QString& name);
void actionMap_Save(const QString& name);
void openMidiDevices();
void closeMidiDevices();
void connectMappedDevices();
// The open MIDI devices drained and their LEDs sent; the mapped devices' frame.
inline bool midiDevicesOpen = false;
void midiUpdate();
void updateMappedDevices();

namespace frmMidi {
// Fills the MIDI binding editor from a skin object and ends the learn mode.
void learnFromObject(int objtype, int value, const QString& specifier, int player, int instance);
}  // namespace frmMidi

}  // namespace turnova
