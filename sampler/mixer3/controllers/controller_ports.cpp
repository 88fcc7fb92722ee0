/*
 * Passes each device call of the controller drivers on to the matching deckcore export and holds
 * the one pointer that decides which object answers them. Drivers reach it through
 * controllerPorts(), and the handles that connectMidi fills in are what the take, send and close
 * calls expect back.
 */
#include "controllers/controller_ports.h"

#include "deckcore/controller_io.h"
#include "shell/deckcore_binding.h"
#include "shell/engine_texts.h"

TNV_DECKCORE_IMPORT(cmidi_ConnectDevice)
TNV_DECKCORE_IMPORT(cmidi_getCuedMessage)
TNV_DECKCORE_IMPORT(cmidi_Stop)
TNV_DECKCORE_IMPORT(cmidi_Close)
TNV_DECKCORE_IMPORT(cmidiOut_Close)
TNV_DECKCORE_IMPORT(cmidiOut_sendMessage)
TNV_DECKCORE_IMPORT(cmidiOut_sendShortNow)
TNV_DECKCORE_IMPORT(cmidiOut_sendSysex)
TNV_DECKCORE_IMPORT(cmidi_getSysex)
TNV_DECKCORE_IMPORT(cmidiout_getStuckTime)
TNV_DECKCORE_IMPORT(cmidiOut_getPendingCount)

namespace turnova {
namespace {
ControllerPorts enginePorts;
ControllerPorts* installed = nullptr;
}  // namespace

QString ControllerPorts::midiInName(int n) { return getMidiInDeviceName(n); }

int ControllerPorts::connectMidi(const QString& name, void* notifyTarget, int delayMs, void** in, void** out,
                                 int preferredId) {
  // utf16() points into name's own null-terminated buffer, so the pointer is good only while that
  // string lives unchanged.
  return dc::cmidi_ConnectDevice(reinterpret_cast<const char16_t*>(name.utf16()), notifyTarget, delayMs, in, out,
                                 preferredId);
}

int ControllerPorts::takeMidi(void* in, std::uint32_t* message, double* timeMs) {
  return dc::cmidi_getCuedMessage(in, message, timeMs);
}

int ControllerPorts::sendMidi(void* out, std::uint32_t message) { return dc::cmidiOut_sendMessage(out, message); }
int ControllerPorts::sendMidiNow(void* out, std::uint32_t message) { return dc::cmidiOut_sendShortNow(out, message); }

void ControllerPorts::closeMidi(void* in, void* out) {
  // Each side is tested alone because a connect can open the input without an output. The handles
  // come by value, so the caller's own copies still hold the old pointers afterwards.
  if (in) {
    dc::cmidi_Stop(in);
    dc::cmidi_Close(in);
  }
  if (out) dc::cmidiOut_Close(out);
}

int ControllerPorts::sendSysex(void* out, const std::uint8_t* bytes, int count) {
  return dc::cmidiOut_sendSysex(out, bytes, count);
}
int ControllerPorts::takeSysex(void* in, std::uint8_t* destination, int capacity, int* length) {
  return dc::cmidi_getSysex(in, destination, capacity, length);
}

double ControllerPorts::stuckTimeMs() { return dc::cmidiout_getStuckTime(); }
// A missing output counts as nothing queued and does not reach the engine.
int ControllerPorts::pendingMidi(void* out) { return out ? dc::cmidiOut_getPendingCount(out) : 0; }

ControllerPorts& controllerPorts() { return installed ? *installed : enginePorts; }
// The pointer is kept without ownership: the object must outlive its installation, and null brings
// enginePorts back.
void setControllerPorts(ControllerPorts* ports) { installed = ports; }

}  // namespace turnova
