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
  tnv::gdi::BitBlt(static_cast<tnv::gdi::HDC>(surface), x, y, width, height, static_cast<tnv::gdi::HDC>(source),
                   sourceX, sourceY, tnv::gdi::SRCCOPY);
  for (const Surface& s : surfaces())
    if (s.dc == surface) {
      if (s.changed) s.changed(x, y, width, height);
      return;
    }
}

}  // namespace turnova
