/*
 * Takes the zoom from the user's setting or else from the screen and design sizes, and stores it
 * in the shared skinZoom. The screen is measured through a replaceable query, so a zoom can be
 * computed for a screen that is not there.
 */
#include "skin/skin_zoom.h"

#include "platform/system/monitors.h"
#include "shell/settings.h"

namespace turnova {

namespace {

bool primaryMonitorSize(int& width, int& height) {
  tnv::platform::ScreenRect rect;
  if (!tnv::platform::monitorRect(-1, false, rect)) return false;
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  return width > 0 && height > 0;
}

ScreenSizeQuery& screenQuery() {
  static ScreenSizeQuery query = primaryMonitorSize;
  return query;
}

}  // namespace

void setScreenSizeQuery(ScreenSizeQuery query) {
  screenQuery() = query ? std::move(query) : ScreenSizeQuery(primaryMonitorSize);
}

double getSkinZoomFactor() {
  // A fixed setting returns before measuring, so the stored screen size stays as it was.
  if (settings.skinResizeMode > 0.3) {
    skinZoom = settings.skinResizeMode;
    return skinZoom;
  }
  if (skinDesignWidth <= 0) skinDesignWidth = 1024;
  if (skinDesignHeight <= 0) skinDesignHeight = 768;
  int width = 0, height = 0;
  if (!screenQuery()(width, height)) {
    skinZoom = 1.0;
    return skinZoom;
  }
  screenWidthPx = width;
  screenHeightPx = height;
  double zoom = double(screenWidthPx) / skinDesignWidth;
  const double byHeight = double(screenHeightPx) / skinDesignHeight;
  // The smaller ratio keeps the whole skin visible: 1.25 by width and 1.33 by height give 1.25.
  if (byHeight < zoom) zoom = byHeight;
  // A skin is enlarged only when it gains at least 18 %.
  if (zoom > 1.0 && zoom < 1.18) zoom = 1.0;
  skinZoom = zoom;
  return skinZoom;
}

}  // namespace turnova
