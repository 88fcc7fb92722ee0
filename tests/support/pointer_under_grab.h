#pragma once

// Pointer motions on a test's X server that a program under test cannot follow in between.
// Kept apart from Qt: Xlib's macros would clash with Qt's names.

namespace tnv::testing {

// Moves the pointer to (x1, y1) and then to (x2, y2) on `display` while holding the server for
// this client alone, pausing `pauseMs` between the two: a client takes the first motion in the
// pause, and whatever it asks of the server then (a window's move, a repaint) is served only
// after the second motion. False when the display cannot be opened.
bool movePointerTwiceUnderGrab(const char* display, int x1, int y1, int x2, int y2, int pauseMs);

}  // namespace tnv::testing
