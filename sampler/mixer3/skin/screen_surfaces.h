#pragma once
// The screen side of the skin windows. Each host window has a screen surface, a device context
// that stands for the window on screen: what is copied onto it is what the window shows, and a
// copy marks that rectangle of the window for repainting. Hosts register their surfaces here;
// the redraw passes and the object drawing copy onto them. User-interface thread only.
#include <functional>

namespace turnova {

// Told the rectangle (x, y, width, height) that changed on the surface.
using ScreenChanged = std::function<void(int x, int y, int width, int height)>;
void registerScreenSurface(void* surface, ScreenChanged changed);
void unregisterScreenSurface(void* surface);

// A plain copy from a device context onto a screen surface (an unregistered one is only
// drawn into); nothing happens for a null surface or source. Only the pixels that differ are
// written, and only the bands of rows that changed are marked for repainting.
void copyToScreen(void* surface, int x, int y, int width, int height, void* source, int sourceX, int sourceY);

}  // namespace turnova
