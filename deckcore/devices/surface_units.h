#pragma once
// Window units as the drawing primitives take them: a float truncated toward
// zero, saturated so that coordinates far outside a picture stay far outside
// instead of wrapping.
#include <algorithm>

namespace deckcore {

inline int units(double v) {
  if (!(v == v))
    return 0;
  return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}

} // namespace deckcore
