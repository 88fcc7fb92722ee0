#pragma once
// How the controller drivers reach their devices: the engine's raw controller I/O exports
// (deckcore/controller_io.h) behind one replaceable access, so the drivers can be driven from
// recorded byte tables without a device. User-interface thread only.
#include <QString>

#include <cstdint>

namespace turnova {

class ControllerPorts {
 public:
  virtual ~ControllerPorts() = default;
  // MIDI input device n as the engine lists it; empty past the last.
  virtual QString midiInName(int n);
  // Opens the input of that name and the same-named output (cmidi_ConnectDevice's results:
  // 0 both, 1 no output, -1 no input, -2 input failed); preferredId, when it is an input of
  // that name, picks it among ports that share the name.
  virtual int connectMidi(const QString& name, void* notifyTarget, int delayMs, void** in, void** out,
                          int preferredId = -1);
  // 1 taken, 0 none, -1 busy.
  virtual int takeMidi(void* in, std::uint32_t* message, double* timeMs);
  // Queued send (0, or -1 when the ring is full) and the send ahead of the queue.
  virtual int sendMidi(void* out, std::uint32_t message);
  virtual int sendMidiNow(void* out, std::uint32_t message);
  virtual void closeMidi(void* in, void* out);
  // Queues a system-exclusive message (F0 ... F7): 0, or -1 when the queue is full.
  virtual int sendSysex(void* out, const std::uint8_t* bytes, int count);
  // The last system-exclusive message received, at most capacity bytes: 1 copied, 0 none.
  virtual int takeSysex(void* in, std::uint8_t* destination, int capacity, int* length);
  // Milliseconds the output message now being sent has waited (cmidiout_getStuckTime); 0 none.
  virtual double stuckTimeMs();
  // Messages queued for the output and not sent out yet (cmidiOut_getPendingCount).
  virtual int pendingMidi(void* out);
};

ControllerPorts& controllerPorts();
void setControllerPorts(ControllerPorts* ports);  // null: the engine's again

// A short MIDI message as the engine takes it: status, then the two data bytes.
constexpr std::uint32_t shortMidi(int status, int data1, int data2) {
  return static_cast<std::uint32_t>(status & 0xFF) | static_cast<std::uint32_t>(data1 & 0x7F) << 8 |
         static_cast<std::uint32_t>(data2 & 0x7F) << 16;
}

}  // namespace turnova
