// Raw serial connections: ten slots of COM-numbered ports, polled by their caller (no thread).
// A port whose device went away is closed by the failed write and opened again by the next
// write with bytes to send.
//
// Threads: the slot table has a mutex; a port is meant for one caller thread at a time, which
// the mutex also assures.
#include <array>
#include <memory>
#include <mutex>

#include "deckcore/controller_io.h"
#include "devices/device_wake.h"
#include "devices/serial_devices.h"
#include "platform/serial/serial_port.h"

namespace deckcore {
namespace {

struct SerialSlot {
  bool used = false;
  int port = 0;
  int baudRate = 0;
  tnv::platform::SerialPort line;
};

std::mutex serialMutex;
std::array<SerialSlot, 10> serialSlots;
tnv::platform::SerialPortMap portMap;

SerialSlot* findSlot(int port) {
  for (SerialSlot& s : serialSlots)
    if (s.used && s.port == port) return &s;
  return nullptr;
}

bool openLine(SerialSlot& slot) {
  std::string note;
  const std::string path = tnv::platform::serialPortPath(slot.port, portMap, &note);
  if (!note.empty()) logDeviceLine("Serial: %s", note.c_str());
  if (path.empty()) return false;
  std::string error;
  if (slot.line.open(path, slot.baudRate, &error)) return true;
  logDeviceLine("Serial: COM%d: %s", slot.port, error.c_str());
  return false;
}

}  // namespace

void setSerialPortMap(const tnv::platform::SerialPortMap& map) {
  std::lock_guard lock(serialMutex);
  portMap = map;
}

}  // namespace deckcore

using namespace deckcore;

DECKCORE_API int cserial_Connect(int port, int baudRate, void*) {
  try {
    std::lock_guard lock(serialMutex);
    for (SerialSlot& s : serialSlots) {
      if (s.used) continue;
      s.port = port;
      s.baudRate = baudRate;
      if (!openLine(s)) return -1;
      s.used = true;
      return 0;
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

DECKCORE_API int cserial_Close(int port) {
  std::lock_guard lock(serialMutex);
  for (SerialSlot& s : serialSlots)
    if (s.used && s.port == port) {
      s.line.close();
      s.used = false;
    }
  return 0;
}

DECKCORE_API int cserial_sendData(int port, const std::uint8_t* bytes, int count) {
  try {
    std::lock_guard lock(serialMutex);
    SerialSlot* slot = findSlot(port);
    if (!slot) return -1;
    if (count <= 0 || !bytes) return 0;
    if (!slot->line.isOpen()) {
      openLine(*slot);  // back for the next write
      return 0;
    }
    bool gone = false;
    const int written = slot->line.write(bytes, count, &gone);
    if (gone) slot->line.close();
    if (written <= 0 && !slot->line.isOpen()) openLine(*slot);
    return written;
  } catch (...) {
    return -1;
  }
}

DECKCORE_API int cserial_getCuedMessage(int port, std::uint8_t* destination, int capacity) {
  std::lock_guard lock(serialMutex);
  SerialSlot* slot = findSlot(port);
  if (!slot || !destination) return 0;
  return slot->line.read(destination, capacity);
}
