/*
 * Drawing helpers that check the target's handle before calling deckcore, plus the maker of cache
 * pictures.
 */
#include "skin/renderer_support.h"

#include "deckcore/draw.h"
#include "shell/deckcore_binding.h"

TNV_DECKCORE_IMPORT(cpic_fillRectangle)
TNV_DECKCORE_IMPORT(cpic_fillTransparent)
TNV_DECKCORE_IMPORT(vLine)
TNV_DECKCORE_IMPORT(getColorMix)

namespace turnova::renderer {

void fill(CPicture& target, int x1, int y1, int x2, int y2, std::uint32_t colour) {
  if (target.pic) dc::cpic_fillRectangle(target.pic, x1, y1, x2, y2, static_cast<std::int32_t>(colour));
}

void fillTransparent(CPicture& target, int x1, int y1, int x2, int y2, std::uint32_t colour, int opacity) {
  if (target.pic) dc::cpic_fillTransparent(target.pic, x1, y1, x2, y2, static_cast<std::int32_t>(colour), opacity);
}

// Tests hdc where the fills test pic, because vLine draws into a device context and not a picture
// handle.
void outline(CPicture& target, int x1, int y1, int x2, int y2, std::uint32_t colour, int thickness) {
  if (target.hdc) dc::vLine(dcOf(target), x1, y1, x2, y2, colour, true, thickness, -1, 0);
}

std::uint32_t colourMix(std::uint32_t colour1, std::uint32_t colour2, float t) {
  return dc::getColorMix(colour1, colour2, t);
}

// The size counts only when the picture is made. If a 100x20 picture exists, a call with 200x20
// still returns the 100x20 one, so state.pic must be reset to change size.
CPicture& cachePicture(CSkinObjectStateData& state, int width, int height) {
  if (!state.pic) {
    state.pic = std::make_shared<CPicture>();
    state.pic->createPicture(width, height);
  }
  return *state.pic;
}

}  // namespace turnova::renderer
