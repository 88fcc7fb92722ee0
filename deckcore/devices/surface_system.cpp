#include "devices/surface_system.h"

#include <QLocale>

#include <ctime>

#include "deckcore/timebase.h"

namespace deckcore {

double SurfaceSystem::now() { return timeGetExactTime(); }

bool SurfaceSystem::workAreaAt(int x, int y, MonitorRect& area) { return getMonitorWorkAreaAt(x, y, area); }

bool SurfaceSystem::cursorPosition(float& x, float& y) { return getCursorPosition(x, y); }

double SurfaceSystem::batteryStatus() { return getBatteryStatus(); }

bool SurfaceSystem::twelveHourClock() {
  const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
  return format.contains(QLatin1String("AP"), Qt::CaseInsensitive);
}

void SurfaceSystem::localTime(int& hour, int& minute) {
  const std::time_t t = std::time(nullptr);
  std::tm parts{};
  localtime_r(&t, &parts);
  hour = parts.tm_hour;
  minute = parts.tm_min;
}

SurfaceSystem& machineSurfaceSystem() {
  static SurfaceSystem system;
  return system;
}

}  // namespace deckcore
