/*
 * Warps the pointer twice over an X connection of its own, with one server grab spanning both
 * warps and the pause.
 */
#include "pointer_under_grab.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace tnv::testing {

bool movePointerTwiceUnderGrab(const char* display, int x1, int y1, int x2, int y2, int pauseMs) {
  Display* x = XOpenDisplay(display);
  if (!x) return false;
  const Window root = DefaultRootWindow(x);
  XGrabServer(x);
  XWarpPointer(x, None, root, 0, 0, 0, 0, x1, y1);
  XSync(x, False);  // the first motion has gone out to the clients
  std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  XWarpPointer(x, None, root, 0, 0, 0, 0, x2, y2);
  // Queued after the second warp, so requests held back during the pause find the pointer already
  // moved on.
  XUngrabServer(x);
  XSync(x, False);
  XCloseDisplay(x);
  return true;
}

}  // namespace tnv::testing
