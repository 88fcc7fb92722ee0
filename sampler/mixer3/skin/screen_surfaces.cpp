/*
 * Keeps the list of registered screen surfaces and copies pixels onto them. copyToScreen looks up
 * the surface's callback and calls it with each changed rectangle that the pixel copy reports.
 */
#include "skin/screen_surfaces.h"

#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"

namespace turnova {
namespace {

struct Surface {
  void* dc;
  ScreenChanged changed;
};
// A handful of hosts: a linear search is cheapest.
std::vector<Surface>& surfaces() {
  static std::vector<Surface> all;
  return all;
}

}  // namespace

void registerScreenSurface(void* surface, ScreenChanged changed) {
  // Removing first keeps one entry per surface, so registering again replaces the callback.
  unregisterScreenSurface(surface);
  if (surface) surfaces().push_back({surface, std::move(changed)});
}

void unregisterScreenSurface(void* surface) {
  auto& all = surfaces();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (it->dc == surface) {
      all.erase(it);
      return;
    }
}

void copyToScreen(void* surface, int x, int y, int width, int height, void* source, int sourceX, int sourceY) {
  if (!surface || !source || width <= 0 || height <= 0) return;
  // Points into the vector, so the callback must not register or unregister surfaces while the
  // copy runs.
  const ScreenChanged* told = nullptr;
  for (const Surface& s : surfaces())
    if (s.dc == surface) {
      if (s.changed) told = &s.changed;
      break;
    }
  // Only what differs reaches the screen: a window whose pixels did not change repaints nothing.
  tnv::gdi::CopyChangedPixels(static_cast<tnv::gdi::HDC>(surface), x, y, width, height,
                              static_cast<tnv::gdi::HDC>(source), sourceX, sourceY,
                              [&](const tnv::gdi::Rect& r) {
                                // Turns edges into a size: left 10 and right 30 are told as x 10,
                                // width 20.
                                if (told) (*told)(r.left, r.top, r.right - r.left, r.bottom - r.top);
                              });
}

}  // namespace turnova
