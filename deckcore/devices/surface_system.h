#pragma once
// What the control surface reads of the machine: the clock, the monitors' work areas, the mouse
// cursor, the battery and the clock format of the user's locale; and the desktop services it
// asks: opening an address, showing a folder, the mouse cursor's shape. The interface holds
// one; tests hand in their own to fix the time, the screen and the charge and to record what
// the desktop was asked.
#include <string>

#include "utils/system_facts.h"

namespace deckcore {

enum class CursorShape { Arrow, SizeHorizontal, SizeVertical, SizeDiagonal };

class SurfaceSystem {
 public:
  virtual ~SurfaceSystem() = default;
  // Milliseconds on the engine's one clock (timeGetExactTime).
  virtual double now();
  // Work area of the monitor that holds the screen point; false when none does.
  virtual bool workAreaAt(int x, int y, MonitorRect& area);
  virtual bool cursorPosition(float& x, float& y);
  // Battery charge 0..1; 1 on mains or without a battery.
  virtual double batteryStatus();
  // The user's locale shows the time with a 12-hour clock.
  virtual bool twelveHourClock();
  // Local time of day.
  virtual void localTime(int& hour, int& minute);

  // Hands a checked http, https or file address to the desktop; true when it was taken.
  virtual bool openUrl(const std::string& url);
  // Shows an existing folder in the desktop's file manager (xdg-open, argument vector).
  virtual bool showFolder(const std::string& folder);
  // Opens an existing file with the desktop's program for it (xdg-open, the path one argument).
  virtual bool openFile(const std::string& path);
  // The mouse cursor's shape over the application, until the host restores it.
  virtual void setCursorShape(CursorShape shape);
};

// The machine itself.
SurfaceSystem& machineSurfaceSystem();

}  // namespace deckcore
