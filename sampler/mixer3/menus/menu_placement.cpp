#include "menus/menu_placement.h"

namespace turnova {

MenuPlacement placeMenu(const MenuPlacementRequest& r) {
  int left = r.left, top = r.top;
  if (left < 0 && top < 0) {
    left = r.cursorX;
    top = r.cursorY;
  }
  MenuPlacement p;
  p.height = r.height;
  const bool flipped = r.width + left > r.screenWidth;
  p.top = r.upward ? top - p.height : top;
  if (p.top + p.height > r.screenHeight) p.top = r.screenHeight - p.height;
  // A flipped menu near the left edge may start off the screen: it keeps its right edge at the point.
  p.left = flipped ? left - r.width : left;
  if (p.top < r.workTop) p.top = r.workTop;
  if (p.top + p.height > r.workBottom && r.workBottom - p.top > 0) {
    if (r.workBottom - p.height > r.workTop)
      p.top = r.workBottom - p.height;
    else
      p.height = r.workBottom - p.top;  // cut: the list scrolls
  }
  return p;
}

}  // namespace turnova
