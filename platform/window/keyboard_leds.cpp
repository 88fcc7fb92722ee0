/*
 * Sets and reads the keyboard's Scroll Lock light through the XKB extension, over a private X
 * connection shared by both functions. Under any other Qt platform than xcb both return false.
 */
#include "platform/window/keyboard_leds.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace tnv::platform {
namespace {

// The application's own display under the xcb platform; a connection of our own keeps the
// indicator calls off Qt's event queue.
Display* x11Display(std::string* why) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    if (why) *why = "the window system is not X11 (" + QGuiApplication::platformName().toStdString() + ")";
    return nullptr;
  }
  // Opened once and kept; a failed open is remembered as null and not tried again.
  static Display* display = XOpenDisplay(nullptr);
  if (!display && why) *why = "the X display cannot be opened";
  return display;
}

Atom scrollLockAtom(Display* display) { return XInternAtom(display, "Scroll Lock", False); }

}  // namespace

bool setScrollLockIndicator(bool on, std::string* why) {
  Display* display = x11Display(why);
  if (!display) return false;
  // The flags ask to change the lit state but not to create a missing indicator.
  if (!XkbSetNamedIndicator(display, scrollLockAtom(display), True, on ? True : False, False, nullptr)) {
    if (why) *why = "the keyboard has no \"Scroll Lock\" indicator";
    return false;
  }
  // Pushes the request out of Xlib's buffer, where it could otherwise wait.
  XFlush(display);
  return true;
}

// False means either unlit or unreadable.
bool scrollLockIndicator() {
  Display* display = x11Display(nullptr);
  if (!display) return false;
  Bool state = False;
  XSync(display, False);
  if (!XkbGetNamedIndicator(display, scrollLockAtom(display), nullptr, &state, nullptr, nullptr)) return false;
  return state == True;
}

}  // namespace tnv::platform
