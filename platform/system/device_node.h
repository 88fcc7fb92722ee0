#pragma once
// Device nodes (hidraw, evdev) and the packet sockets tests serve in their place, so a test's
// device goes through the same reading and writing as a kernel node.
#include <string>

namespace tnv::platform {

// True when the path names a socket: a test's device stands there.
bool isSocketNode(const std::string& path);

// Opens the node non-blocking and close-on-exec: a socket is connected to (SOCK_SEQPACKET), any
// other node opened read-write or, with readOnlyFallback, read-only where writing is refused.
// -1 with errno set when it cannot be.
int openDeviceNode(const std::string& path, bool readOnlyFallback);

}  // namespace tnv::platform
