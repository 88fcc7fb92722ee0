#pragma once
// Monitors and the mouse cursor, through Qt's screens. Without a running Qt GUI application
// (no display) every query answers false. Relied on by the engine's monitor queries and the
// main program's default window positions.

namespace tnv::platform {

struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// Rectangle of monitor n (0-based in Qt's screen order); any negative n means the primary
// monitor. With workArea, the part not taken by panels and docks.
bool monitorRect(int n, bool workArea, ScreenRect& rect);
// Cursor position in screen pixels.
bool cursorPosition(int& x, int& y);

}  // namespace tnv::platform
