#pragma once
// The rectangle of a skin object, element or image area, in whole skin pixels after the zoom.
// A negative left, top, Width or Height is minus a percentage of the window's size, which only
// the windows that lay out by percentage resolve (from the single-precision twin).
#include <cstdint>

namespace turnova {

struct CExtendedRect {
  std::int16_t left = 0;
  float leftSng = 0;
  std::int16_t right = 0;
  std::int16_t top = 0;
  float topSng = 0;
  std::int16_t bottom = 0;
  std::int16_t Width = 0, Height = 0;
  float WidthSng = 0, HeightSng = 0;
  std::int32_t direction = 0;  // 1 vertical (at least as high as wide), 0 horizontal
};

}  // namespace turnova
