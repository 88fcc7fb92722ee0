#pragma once
// The rectangle of a skin object, in window units.

namespace deckcore {

struct SkinRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width = 0, height = 0;
  bool vertical = true;  // the direction a slider runs
  float relativeLeft = 0, relativeTop = 0;  // of a divider bar: its place as a share of the window

  // Sets the corners and the size from a left, top, width and height.
  void set(float x, float y, float w, float h) {
    left = x;
    top = y;
    width = w;
    height = h;
    right = x + w;
    bottom = y + h;
  }
  bool overlaps(const SkinRect& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

}  // namespace deckcore
