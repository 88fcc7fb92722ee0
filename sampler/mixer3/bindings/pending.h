#pragma once
// Calls of the input bindings into the controller device bridge, which is not built yet.
namespace turnova {

// Destroys an engine controller device built from a device's description file.
void csDestroyHIDDevice(void* device);

}  // namespace turnova
