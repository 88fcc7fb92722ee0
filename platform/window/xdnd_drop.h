#pragma once
// Handing a file to another program's window as a drop from the desktop would: on X11 the
// XDND protocol (version 3 to 5) with the file's URL as "text/uri-list". The drop goes to the
// middle of the window, from a source window of our own on a display connection of our own,
// so it works from any thread and with no Qt event loop running.
//
// Threads: any; each call opens and closes its own connection to the display.
#include <string>

namespace tnv::platform {

// Drops the file (a UTF-8 path) onto the X11 window `window` (an XID) of the display the
// environment names. True when the window (or the nearest ancestor that takes drops) accepted
// and finished the drop; false where no window takes drops there, it refused the drop, or it
// did not answer within timeoutMs.
bool dropFileOnWindow(unsigned long window, const std::string& path, int timeoutMs = 5000);

}  // namespace tnv::platform
