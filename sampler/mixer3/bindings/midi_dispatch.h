#pragma once
// Plain MIDI devices: opening the devices of the device table, draining their queued
// messages when the engine wakes the console window (and once a frame), showing them to the
// MIDI setup window while it learns, and carrying out the bindings of the action map that
// match. User-interface thread only.
#include <QString>

#include <cstdint>
#include <functional>

#include "bindings/action_map.h"
#include "shell/settings.h"

namespace turnova {

inline bool midiDevicesOpen = false;

void openMidiDevices();
void closeMidiDevices();
// Destroys the entry's engine device (if any) and closes its ports.
void closeMidiDevice(MidiDeviceEntry& entry);
void handleCuedMidiMessages();
void handleAction(ActionMapEntry& entry, double value);

// The skin button press of a binding (skinPressButton unless a test listens in).
using MidiButtonPress = std::function<void(int released, int valueId, const QString& specifier, int player)>;
void setMidiButtonPress(MidiButtonPress press);
// A jog binding's movement (jogMove unless a test listens in).
using MidiJogMove = std::function<void(int player, float ticks, bool touched, float time, float scale)>;
void setMidiJogMove(MidiJogMove move);
// Where queued messages are taken from (the engine's cmidi_getCuedMessage unless a test
// answers instead): 1 taken, 0 none, -1 busy.
using MidiQueueReader = std::function<int(void* inHandle, std::uint32_t* message, double* timeMs)>;
void setMidiQueueReader(MidiQueueReader reader);

}  // namespace turnova
