#pragma once
// The one zoom factor by which the skin reader scales every picture, rectangle and font of a
// skin to the screen. Computed at start-up with the default design size and again after each
// skin file's general section; resizing a window later does not scale the skin again.
#include <functional>

namespace turnova {

inline double skinZoom = 1.0;           // the zoom in force
inline int skinDesignWidth = 1024;      // size in pixels the skin was drawn for
inline int skinDesignHeight = 768;
inline int screenWidthPx = 0;           // the screen as last measured
inline int screenHeightPx = 0;

// Measures the screen in pixels; false when there is none. The primary monitor by default;
// tests put in screens of their own.
using ScreenSizeQuery = std::function<bool(int& width, int& height)>;
void setScreenSizeQuery(ScreenSizeQuery query);  // an empty query restores the monitor

// Recomputes skinZoom (and the screen size) and returns it: the Visuals page's "Re-Scaling"
// (settings.skinResizeMode) when it is above 0.3, else the skin fitted to the screen. With no
// screen to measure, the skin is taken as fitting it (1.0).
double getSkinZoomFactor();

}  // namespace turnova
