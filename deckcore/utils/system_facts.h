#pragma once
// Machine facts and wrap-around helpers of the engine. The Windows version and registry of
// the original platform have no Linux counterpart: the kernel version, the system's name and
// the processor facts of /proc and /sys stand in for them.
#include <string>

#include "platform/system/machine_facts.h"
#include "platform/system/monitors.h"

namespace deckcore {

// Kernel release as major + minor / 100.
double getOsVersion();
// The system's name and version, for the log.
std::string getOsDescription();
// Processor name and highest clock in MHz (the registry's ProcessorNameString and ~MHz).
std::string getProcessorName();
int getProcessorMHz();

// The processor count in the steps the defaults were tuned for: 1, 2, 3, 4, 6, 8, 12 or 16
// (a count between two steps gives the lower one).
int getProcessorCount();
int quantiseProcessorCount(int online);

// Battery charge as a fraction, from a power status read the platform's way.
float batteryFraction(const tnv::platform::PowerStatus& status);

struct MonitorRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// Monitor n (0-based; negative: the primary), whole or its work area; false without a display
// or when there is no such monitor.
bool getMonitorRect(int monitor, MonitorRect& rect, bool workArea);
// Work area of the monitor that holds the point.
bool getMonitorWorkAreaAt(int x, int y, MonitorRect& rect);
bool getCursorPosition(float& x, float& y);

// The value brought into [0, m); the value itself when m is not a positive finite number.
double wrapToRange(double value, double m);
// The value brought into [0, n); 0 when n <= 0.
int wrapIndex(int value, int n);

}  // namespace deckcore
