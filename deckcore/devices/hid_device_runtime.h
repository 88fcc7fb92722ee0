#pragma once
// Where description-file devices find HID controllers: the system's hidraw unless a test
// points them at a fake sysfs tree and its own nodes. Set while no device is connecting.
#include "platform/hid/hid_device.h"

namespace deckcore {

void setDeviceHidSystem(const tnv::platform::HidSystem& system);

}  // namespace deckcore
