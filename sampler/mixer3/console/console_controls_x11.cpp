#include "console/console_controls_x11.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

// Xlib last: its macros (None, KeyPress, Status...) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace turnova {

void keepOutOfTaskBar(unsigned long long windowId) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display || !windowId) return;
  const auto window = static_cast<Window>(windowId);
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  Atom skip = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool present = false;
  if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && format == 32; ++i) present = present || atoms[i] == skip;
    XFree(data);
  }
  if (!present)
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<unsigned char*>(&skip), 1);
  XFlush(display);
}

}  // namespace turnova
