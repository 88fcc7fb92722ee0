#pragma once
// The rectangle of a skin object, in window layout units: its current edges, the values as the
// definition gave them and the percent forms, so that a window can lay it out again at any size.
//
// Threads: none of its own; the thread that builds or lays out the window.
#include <string>

namespace deckcore {

struct SkinRect {
  // left, right, top and bottom are the definition's x, x2, y and y2.
  float left = 0, top = 0, right = 0, bottom = 0;
  float width = 0, height = 0;
  bool vertical = true;  // the direction a slider runs (a position text decides it)
  float relativeLeft = 0, relativeTop = 0;  // of a divider bar: its place as a share of the window
  // Fractions of the window size (0.5 for half of it); negative: not in use.
  float widthPercent = -1, heightPercent = -1, xPercent = -1, yPercent = -1;
  // As read from the definition: margins from a linked side, and the far-side margin.
  float definedX = 0, definedWidth = 0, definedY = 0, definedHeight = 0;

  // Reads a position text. unusable is set when a number was not finite and was taken as absent.
  static SkinRect fromPosition(const std::string& position, bool* unusable = nullptr);

  // Sets the corners and the size from a left, top, width and height.
  void set(float x, float y, float w, float h) {
    left = x;
    top = y;
    width = w;
    height = h;
    right = x + w;
    bottom = y + h;
  }
  // Every field but the direction.
  void copyTo(SkinRect& target) const;
  // Edges, sizes and defined values times the factor; percent forms and direction stay.
  void scale(float factor);
  // Strict tests: rectangles that only touch do not overlap, and an edge point is outside.
  bool overlaps(const SkinRect& o) const {
    return right > o.left && o.right > left && bottom > o.top && o.bottom > top;
  }
  bool contains(const SkinRect& o) const {
    return o.left > left && right > o.right && o.top > top && bottom > o.bottom;
  }
  bool containsPoint(float x, float y) const { return x > left && x < right && y > top && y < bottom; }
};

}  // namespace deckcore
