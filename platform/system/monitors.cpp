/*
 * Answers monitor and cursor queries from Qt's screen list, writing the caller's outputs only when
 * the query succeeds.
 */
#include "platform/system/monitors.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tnv::platform {

bool monitorRect(int n, bool workArea, ScreenRect& rect) {
  if (!qGuiApp) return false;
  QScreen* screen = nullptr;
  if (n < 0) {
    screen = QGuiApplication::primaryScreen();
  } else {
    const auto screens = QGuiApplication::screens();
    if (n < screens.size()) screen = screens[n];
  }
  if (!screen) return false;
  const QRect r = workArea ? screen->availableGeometry() : screen->geometry();
  if (r.height() <= 0) return false;
  // QRect's right() is left + width - 1, so the sums give the exclusive edge: left 0, width 1920
  // gives 1920, not 1919.
  rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return true;
}

bool cursorPosition(int& x, int& y) {
  if (!qGuiApp) return false;
  const QPoint p = QCursor::pos();
  x = p.x();
  y = p.y();
  return true;
}

}  // namespace tnv::platform
