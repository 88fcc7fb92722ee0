#pragma once
// Inside the engine: opening a controller device's MIDI ports (HIDDevice::connectMidi builds on
// this), the queued long-message send, and the port selection both share with
// cmidi_ConnectDevice.
#include <cstdint>
#include <string>
#include <vector>

#include "deckcore/controller_io.h"

namespace deckcore {

// Input and output ids for a device name. deviceIndex -10 or below asks for the n-th input
// of that name (n = -10 - deviceIndex); above -10 it is the preferred input id. An id is -1
// when nothing fits.
struct MidiPortChoice {
  int input = -1;
  int output = -1;
};
MidiPortChoice chooseMidiPorts(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                               const std::string& name, int deviceIndex);

// HIDDevice::connectMidi: the input goes to direct(context, ...) on the MIDI thread, never to
// the queue. 0 both open, 1 output failed, -1 input or output not found, -2 input open failed.
int connectControllerMidi(void** outHandle, const char16_t* name, int delayMs, void** inHandle, int deviceIndex,
                          cmidi_DirectCallback direct, void* context);

// Queues a long message: 0, or -1 when the queue is full.
int cmidiOut_sendLongMessage(void* outHandle, const std::vector<std::uint8_t>& bytes);

// Closes every MIDI connection and stops the layer's threads (library unload; tests).
void closeAllMidi();

}  // namespace deckcore
