#pragma once
// What the control surface reads of the machine: the clock, the monitors' work areas, the mouse
// cursor, the battery and the clock format of the user's locale. The interface holds one;
// tests hand in their own to fix the time, the screen and the charge.
#include "utils/system_facts.h"

namespace deckcore {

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
};

// The machine itself.
SurfaceSystem& machineSurfaceSystem();

}  // namespace deckcore
