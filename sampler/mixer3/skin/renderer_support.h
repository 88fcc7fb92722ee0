#pragma once
// Small drawing helpers the renderers share: rounding, the state-record index of an object,
// picture copies and fills that leave empty pictures alone. User-interface thread only.
#include <cstdint>
#include <memory>

#include "platform/gdi/gdi.h"
#include "skin/picture.h"
#include "skin/skin_images.h"
#include "skin/skin_numbers.h"
#include "skin/skin_object.h"

namespace turnova::renderer {

inline int roundInt(double v) { return static_cast<int>(roundHalfEven(v)); }
inline tnv::gdi::HDC dcOf(const CPicture& p) { return static_cast<tnv::gdi::HDC>(p.hdc); }
inline bool loaded(const std::shared_ptr<CSkinImageRef>& ref) { return ref && ref->pic && ref->pic->pic; }

// An object that follows its window's deck keeps one record per deck; a fixed one uses record 0.
inline int instanceIndex(const CSkinObject& obj, int player) { return obj.player < 0 ? player : 0; }

inline void blit(CPicture& target, int x, int y, int w, int h, const CPicture& source, int sx, int sy) {
  if (target.pic && source.pic && w > 0 && h > 0) pictureExports().bitblt(target.pic, x, y, w, h, source.pic, sx, sy);
}
// Fills the rectangle between two corners given in any order (right and bottom excluded).
void fill(CPicture& target, int x1, int y1, int x2, int y2, std::uint32_t colour);
// Mixes a colour into the rectangle at opacity 0..255.
void fillTransparent(CPicture& target, int x1, int y1, int x2, int y2, std::uint32_t colour, int opacity);
// One-pixel outline (thickness 1) or thicker frame around (x1, y1)-(x2, y2).
void outline(CPicture& target, int x1, int y1, int x2, int y2, std::uint32_t colour, int thickness);
// t of colour2 mixed into colour1, per channel, truncated.
std::uint32_t colourMix(std::uint32_t colour1, std::uint32_t colour2, float t);

// A cache picture of the given size in the state record, made when missing.
CPicture& cachePicture(CSkinObjectStateData& state, int width, int height);

// 0x00BBGGRR from red, green and blue.
constexpr std::uint32_t rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
}

}  // namespace turnova::renderer
