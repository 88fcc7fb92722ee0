/*
 * Answers the control surface's questions about the machine and passes its requests to the
 * desktop. Clock, work area, cursor and battery come from shared helpers, while locale, cursor
 * shape and process starts go through Qt. Whether a GUI application is running decides how an
 * address is opened and whether the cursor shape is touched at all.
 */
#include "devices/surface_system.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QUrl>

#include <ctime>

#include "deckcore/timebase.h"

namespace deckcore {

double SurfaceSystem::now() { return timeGetExactTime(); }

bool SurfaceSystem::workAreaAt(int x, int y, MonitorRect& area) { return getMonitorWorkAreaAt(x, y, area); }

bool SurfaceSystem::cursorPosition(float& x, float& y) { return getCursorPosition(x, y); }

double SurfaceSystem::batteryStatus() { return getBatteryStatus(); }

bool SurfaceSystem::twelveHourClock() {
  const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
  // Qt marks a 12-hour format with AP or ap, as in "h:mm AP" against "HH:mm", hence the search
  // without regard to case.
  return format.contains(QLatin1String("AP"), Qt::CaseInsensitive);
}

void SurfaceSystem::localTime(int& hour, int& minute) {
  const std::time_t t = std::time(nullptr);
  std::tm parts{};
  // localtime_r fills the caller's own struct, so a call on another thread cannot overwrite the
  // result.
  localtime_r(&t, &parts);
  hour = parts.tm_hour;
  minute = parts.tm_min;
}

namespace {

QString qtext(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// False as well when there is no application object yet, since the cast of a null pointer gives
// null.
bool guiRunning() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

// The desktop's own way where a GUI application runs (it honours the desktop's settings), else
// xdg-open started directly with the address as its one argument.
bool SurfaceSystem::openUrl(const std::string& url) {
  if (guiRunning()) return QDesktopServices::openUrl(QUrl(qtext(url), QUrl::StrictMode));
  return QProcess::startDetached(QStringLiteral("xdg-open"), {qtext(url)});
}

bool SurfaceSystem::showFolder(const std::string& folder) {
  // No shell is involved, so spaces in the path need no quoting. True means that xdg-open was
  // started, not that a folder appeared.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {qtext(folder)});
}

bool SurfaceSystem::openFile(const std::string& path) {
  return QProcess::startDetached(QStringLiteral("xdg-open"), {qtext(path)});
}

void SurfaceSystem::setCursorShape(CursorShape shape) {
  if (!guiRunning()) return;
  Qt::CursorShape q = Qt::ArrowCursor;
  switch (shape) {
    case CursorShape::Arrow: q = Qt::ArrowCursor; break;
    case CursorShape::SizeHorizontal: q = Qt::SizeHorCursor; break;
    case CursorShape::SizeVertical: q = Qt::SizeVerCursor; break;
    case CursorShape::SizeDiagonal: q = Qt::SizeFDiagCursor; break;
  }
  // Qt keeps override cursors on a stack. Replacing the top one instead of pushing another keeps
  // it from growing, so a single restore undoes any number of shape changes.
  if (QGuiApplication::overrideCursor())
    QGuiApplication::changeOverrideCursor(QCursor(q));
  else
    QGuiApplication::setOverrideCursor(QCursor(q));
}

SurfaceSystem& machineSurfaceSystem() {
  static SurfaceSystem system;
  return system;
}

}  // namespace deckcore
