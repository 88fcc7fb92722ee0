#pragma once
// The rectangle of a skin object, element or image area, in whole skin pixels after the zoom.
#include <cstdint>

namespace turnova {

struct CExtendedRect {
  std::int16_t left = 0, top = 0, right = 0, bottom = 0;
  std::int16_t Width = 0, Height = 0;
  std::int32_t direction = 0;  // 1 vertical (at least as high as wide), 0 horizontal
};

}  // namespace turnova
