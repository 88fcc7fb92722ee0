/*
 * Asks tnv::platform for machine facts and shapes the answers for the engine: the processor count
 * drops to a fixed step, the power status becomes one fraction, and screen rectangles are copied
 * into MonitorRect. The wrap helpers are plain arithmetic. Nothing is cached, so each call asks
 * the platform again. The two exports at the end turn exceptions into a fixed value.
 */
#include "utils/system_facts.h"

#include <cmath>

#include "deckcore/timebase.h"

namespace deckcore {

namespace tp = tnv::platform;

double getOsVersion() { return tp::kernelVersion(); }
std::string getOsDescription() { return tp::systemDescription(); }
std::string getProcessorName() { return tp::processorName(); }
int getProcessorMHz() { return tp::processorMHz(); }

int quantiseProcessorCount(int online) {
  // The highest probed processor index that exists decides.
  static const struct {
    // The order must stay descending, since the first match wins. Index 7 exists when more than 7
    // are online, so 11 gives 8; 0 matches no step and gives 1.
    int index, count;
  } steps[] = {{15, 16}, {11, 12}, {7, 8}, {5, 6}, {3, 4}, {2, 3}, {1, 2}};
  for (const auto& s : steps) {
    if (online > s.index) return s.count;
  }
  return 1;
}

int getProcessorCount() { return quantiseProcessorCount(tp::onlineProcessorCount()); }

float batteryFraction(const tp::PowerStatus& s) {
  if (s.percent >= 0 && s.percent <= 100) return static_cast<float>(s.percent / 100.0);
  // Reached when percent is outside 0 to 100, such as 255. A lifeTime equal to the full one is not
  // used, and the flag decides instead.
  if (s.lifeTime != 0 && s.lifeTime < s.fullLifeTime) {
    return static_cast<float>(static_cast<double>(s.lifeTime) / s.fullLifeTime);
  }
  switch (s.flag) {
    case 1: case 8: case 128: return 1.0f;
    case 2: return 0.25f;
    case 4: return 0.05f;
    default: break;
  }
  return s.acLine != 0 ? 1.0f : 0.5f;
}

bool getMonitorRect(int monitor, MonitorRect& rect, bool workArea) {
  tp::ScreenRect r;
  if (!tp::monitorRect(monitor, workArea, r)) return false;
  rect = {r.left, r.top, r.right, r.bottom};
  return true;
}

bool getMonitorWorkAreaAt(int x, int y, MonitorRect& rect) {
  MonitorRect whole;
  for (int n = 0; getMonitorRect(n, whole, false); ++n) {
    // Right and bottom are exclusive, so a point on the edge between two adjoining monitors
    // belongs to just one of them.
    if (x >= whole.left && x < whole.right && y >= whole.top && y < whole.bottom) {
      return getMonitorRect(n, rect, true);
    }
  }
  return false;
}

bool getCursorPosition(float& x, float& y) {
  int ix = 0, iy = 0;
  if (!tp::cursorPosition(ix, iy)) return false;
  x = static_cast<float>(ix);
  y = static_cast<float>(iy);
  return true;
}

double wrapToRange(double value, double m) {
  // Written as !(m > 0) so that a NaN is caught too.
  if (!(m > 0) || !std::isfinite(m) || !std::isfinite(value)) return value;
  if (value >= 0 && value < m) return value;
  double r = std::fmod(value, m);
  // fmod keeps the sign of the value: -0.5 with m = 2 stays -0.5 and becomes 1.5 here.
  if (r < 0) r += m;
  if (r >= m) r -= m;  // a tiny negative remainder plus m can round up to m
  return r;
}

int wrapIndex(int value, int n) {
  if (n <= 0) return 0;
  // The remainder takes the sign of value: -7 % 5 is -2, which becomes 3.
  const int r = value % n;
  return r < 0 ? r + n : r;
}

}  // namespace deckcore

DECKCORE_API int getRAMinMB() {
  try {
    return static_cast<int>(tnv::platform::totalMemoryBytes() >> 20);
  } catch (...) {
    return 0;
  }
}

DECKCORE_API float getBatteryStatus() {
  try {
    return deckcore::batteryFraction(tnv::platform::readPowerStatus());
  } catch (...) {
    // A failed reading counts as a full battery.
    return 1.0f;
  }
}
