/*
 * Works out how many twips one pixel spans on each axis from the primary screen's logical
 * resolution, read afresh on every call.
 */
#include "platform/forms/twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace tnv::platform {
namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kDefaultTwipsPerPixel = 15.0;

double twipsPerPixel(bool horizontal) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return kDefaultTwipsPerPixel;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return kDefaultTwipsPerPixel;
  const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
  // At 120 dots per inch this gives 1440 / 120 = 12; the check keeps a zero resolution from
  // dividing.
  return dpi > 0 ? kTwipsPerInch / dpi : kDefaultTwipsPerPixel;
}

}  // namespace

double twipsPerPixelX() { return twipsPerPixel(true); }
double twipsPerPixelY() { return twipsPerPixel(false); }

}  // namespace tnv::platform
