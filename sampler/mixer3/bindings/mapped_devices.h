#pragma once
// MIDI devices driven by a controller description file of the program's devices folder: the
// engine builds a device from the file over the value engine's callbacks, the device's queued
// input is handed to it when the engine wakes the console window, and its lamps, displays and
// scripts run once a frame. A device is mapped (mapFile) or plain (inUse), never both; the
// plain dispatcher skips mapped devices. User-interface thread only.
#include <QString>

namespace turnova {

// Set while connectMappedDevices connected at least one device.
inline bool mappedDevicesConnected = false;

// Where a device's description file is read from: the base name of mapFile (a path in it is
// dropped) under the program's devices folder; empty for an empty name.
QString mappedDeviceFile(const QString& mapFile);
// Destroys the engine device and closes the ports of every mapped device; the mapFile stays.
void disconnectMappedDevices();
// Hands every mapped device's queued MIDI input to its engine device.
void handleMappedMessages();
// A controller window's "connected" flag that reports absolute pitch-fader positions; the
// flag must outlive the program's use of it.
void registerPitchFaderFlag(const bool* connected);

}  // namespace turnova
