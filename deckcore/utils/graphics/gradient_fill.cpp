// Gradient fill straight into an engine picture's pixels, strip by strip.
#include "deckcore/draw.h"
#include "deckcore/utils/graphics/guarded.h"
#include "deckcore/utils/imaging/picture.h"

#include <algorithm>
#include <cmath>

DECKCORE_API void cpic_gradientFill(CpicHandle handle, int left, int top, int right, int bottom,
                                    tnv::gdi::Colour colourA, tnv::gdi::Colour colourB, int vertical) {
  auto* picture = static_cast<deckcore::Picture*>(handle);
  if (!picture) return;
  deckcore::guardedVoid([&] {
    // Only 1 forces an axis. Otherwise the longer side decides, and a square is horizontal.
    const bool isVertical = vertical == 1 || bottom - top > right - left;
    int n = isVertical ? bottom - top : right - left;
    if (n < 1) n = 1;
    for (int k = 0; k < n; ++k) {
      // The first two strips are both pure colourB, and colourA is not quite reached: three strips
      // going from 0 to 255 give 0, 0 and 85.
      const float step = float(std::max(k - 1, 0));
      tnv::gdi::Colour c = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const float b = float((colourB >> shift) & 0xFF), a = float((colourA >> shift) & 0xFF);
        c |= (static_cast<std::uint32_t>(static_cast<int>(b + (a - b) * step / float(n))) & 0xFF) << shift;
      }
      // Strips run from the bottom or right edge inwards, and right and bottom are exclusive.
      if (isVertical) picture->fillRectangle(left, bottom - 1 - k, right, bottom - k, c);
      else picture->fillRectangle(right - 1 - k, top, right - k, bottom, c);
    }
  });
}
