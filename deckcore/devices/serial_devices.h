#pragma once
// Inside the engine: where the serial exports find COM ports (tests point it at their own
// map file).
#include "platform/serial/serial_port.h"

namespace deckcore {

void setSerialPortMap(const tnv::platform::SerialPortMap& map);

}  // namespace deckcore
