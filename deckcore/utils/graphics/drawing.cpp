// The engine's own drawing routines on device contexts: lines as rectangles, gradient and
// outlined rectangles, pen shapes, anti-aliased circles, text extents and colour helpers.
#include "deckcore/draw.h"
#include "deckcore/utils/graphics/guarded.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace tnv::gdi;
using deckcore::guardedVoid;

namespace {

// Shift 0 is red, 8 green and 16 blue. The result is signed so that differences between channels
// can go below zero.
int channel(Colour c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// A channel value as the mixes store it: truncated toward zero and kept to its low byte.
// Values a float cannot give as an int (NaN, beyond the int range) count as 0.
std::uint32_t byteOf(double v) {
  // The test is negated because NaN fails every comparison; converting such a value to int would
  // be undefined.
  if (!(std::fabs(v) < 2147483647.0)) return 0;
  // Going through int lets a negative value wrap: -16 becomes 0xF0, while 400 (0x190) becomes
  // 0x90.
  return static_cast<std::uint32_t>(static_cast<int>(v)) & 0xFF;
}

// The brush lives for this one call. FillRect leaves out the right column and bottom row.
void fillSolid(HDC dc, const Rect& r, Colour colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Gives a zero extent one pixel, since FillRect would paint nothing for it: the point 5,5 becomes
// 5,5,6,6. A slanted line stays its whole bounding box, and swapped ends stay swapped.
Rect widened(int x1, int y1, int x2, int y2) {
  Rect r{x1, y1, x2, y2};
  if (x1 == x2) r.right = x1 + 1;
  if (y1 == y2) r.bottom = y1 + 1;
  return r;
}

// Declared early because line and drawRectangle call each other. The recursion ends since outline
// edges are drawn with outline false and colour2 -1, which leads to the solid fill.
void drawRectangle(HDC dc, Rect r, Colour colour1, Colour colour2, bool outline, bool gradient, bool vertical,
                   int thickness);

void line(HDC dc, int x1, int y1, int x2, int y2, Colour colour1, bool outline, int thickness, std::int32_t colour2,
          int direction) {
  Rect r = widened(x1, y1, x2, y2);
  // Thickness widens the shorter side by thickness - 1; equal sides grow in x. With an outline the
  // rectangle keeps its size, as the thickness goes to the four edges instead.
  if (thickness > 1 && !outline) {
    const int grow = thickness - 1;
    if (std::abs(r.right - r.left) > std::abs(r.bottom - r.top)) {
      // Growth goes to the larger coordinate even when the ends are swapped: from y 20 to 10 with
      // thickness 3, top becomes 22.
      if (r.bottom > r.top) r.bottom += grow;
      else r.top += grow;
    } else {
      if (r.right > r.left) r.right += grow;
      else r.left += grow;
    }
  }
  // A negative colour2 means no gradient.
  if (colour2 < 0) {
    drawRectangle(dc, r, colour1, 0, outline, false, false, thickness);
    return;
  }
  // Direction 1 is vertical and other values from 0 up are horizontal. A negative one follows the
  // longer side, measured after the thickness was added.
  const bool vertical = direction == 1 || (direction < 0 && std::abs(r.bottom - r.top) > std::abs(r.right - r.left));
  drawRectangle(dc, r, colour1, static_cast<Colour>(colour2), outline, true, vertical, thickness);
}

// Outline wins over gradient, and without either the rectangle is filled with colour1. A gradient
// is painted as one-pixel strips from the bottom or right edge, starting with colour2.
void drawRectangle(HDC dc, Rect r, Colour colour1, Colour colour2, bool outline, bool gradient, bool vertical,
                   int thickness) {
  if (outline) {
    // Top and left edges grow inwards, bottom and right ones outwards.
    line(dc, r.left, r.top, r.right, r.top + 1, colour1, false, thickness, -1, 0);
    // Reaches thickness - 1 further right to fill the corner. For 10..20 with thickness 2 the
    // right edge covers columns 19 and 20 but stops at row 19, so pixel 20,20 comes from here.
    line(dc, r.left, r.bottom - 1, r.right + thickness - 1, r.bottom, colour1, false, thickness, -1, 0);
    line(dc, r.left, r.top, r.left + 1, r.bottom, colour1, false, thickness, -1, 0);
    line(dc, r.right - 1, r.top, r.right, r.bottom, colour1, false, thickness, -1, 0);
    return;
  }
  if (!gradient) {
    fillSolid(dc, r, colour1);
    return;
  }
  int n = vertical ? r.bottom - r.top : r.right - r.left;
  // An empty or reversed extent still gives one strip.
  if (n <= 0) n = 1;
  for (int k = 0; k < n; ++k) {
    // The first two strips both have step 0, and the last stops at (n - 2) / n of the way to
    // colour1. With n = 4 and a channel going from 0 to 255 the strips get 0, 0, 63 and 127.
    const double step = std::max(k - 1, 0);
    Colour c = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int from = channel(colour2, shift), to = channel(colour1, shift);
      c |= byteOf(from + double(to - from) * step / n) << shift;
    }
    Rect strip = r;
    if (vertical) {
      strip.bottom = r.bottom - k;
      strip.top = strip.bottom - 1;
    } else {
      strip.right = r.right - k;
      strip.left = strip.right - 1;
    }
    fillSolid(dc, strip, c);
  }
}

// Distance-to-weight rule shared by the disc, the ring and the arc.
template <typename Accept, typename Put>
void circle(int x1, int y1, int x2, int y2, Colour colour, Colour background, float w, bool fill, Accept accept,
            Put put) {
  // The radius comes from the width alone; the height only sets the centre and the rows visited.
  // Both loops include x2 and y2, and nothing outside the box is painted.
  const float r = float(x2 - x1) * 0.5f;
  const float inner = r - w, outer = r + w;
  const float mid = (inner + outer) * 0.5f;
  const float cx = float(x1 + x2) * 0.5f, cy = float(y1 + y2) * 0.5f;
  for (int i = x1; i <= x2; ++i) {
    for (int j = y1; j <= y2; ++j) {
      // Asked before the distance is looked at, so an arc cuts the filled inside as well as the
      // edge.
      if (!accept(float(i), float(j), cx, cy)) continue;
      const float dx = float(i) - cx, dy = float(j) - cy;
      const float d2 = dx * dx + dy * dy;
      // Squares are compared so that only pixels in the edge band need a root. A distance of
      // exactly inner falls through to the weights below.
      if (d2 < inner * inner) {
        if (fill) put(i, j, colour);
        continue;
      }
      if (d2 > outer * outer) continue;
      const float d = std::sqrt(d2);
      float t;
      // A disc fades from 1 at inner to 0 at outer. A ring is full at mid and fades both ways:
      // with radius 10 and w 2, distances 9 and 11 each get 0.5.
      if (fill) t = outer > inner ? (outer - d) / (outer - inner) : 1.0f;  // no edge: the rim is solid
      else if (d > mid) t = (outer - d) / (outer - mid);
      else if (d < mid) t = 1.0f - (mid - d) / (mid - inner);
      else t = 1.0f;
      // Mixes with the background passed in; the pixel already there is not read.
      put(i, j, getColorMix(background, colour, t));
    }
  }
}

// DT_CALCRECT only measures, using the font selected in the context, and -1 takes the text up to
// its null.
int textExtent(HDC dc, const char* text, bool height) {
  if (!dc || !text) return 0;
  Rect r{0, 0, 0, 0};
  DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE);
  return height ? r.bottom : r.right;
}

}  // namespace

DECKCORE_API void vLineStraightSimple(HDC dc, int x1, int y1, int x2, int y2, Colour colour) {
  guardedVoid([&] { fillSolid(dc, widened(x1, y1, x2, y2), colour); });
}

DECKCORE_API void vLine(HDC dc, int x1, int y1, int x2, int y2, Colour colour1, bool outline, int thickness,
                        std::int32_t colour2, int direction) {
  guardedVoid([&] { line(dc, x1, y1, x2, y2, colour1, outline, thickness, colour2, direction); });
}

DECKCORE_API void DrawRectangle(HDC dc, const Rect* rect, Colour colour1, Colour colour2, bool outline, bool gradient,
                                bool vertical, int thickness) {
  if (!rect) return;
  guardedVoid([&] { drawRectangle(dc, *rect, colour1, colour2, outline, gradient, vertical, thickness); });
}

// Kind 0 is a line, 1 and 2 are rounded rectangles, and other kinds draw nothing. Kind 1 leaves
// the inside to the brush already selected in the context.
DECKCORE_API void vLinesAdv(HDC dc, int x1, int y1, int x2, int y2, Colour penColour, int kind, int cornerWidth,
                            int cornerHeight, Colour fillColour, int penWidth, int hatch) {
  guardedVoid([&] {
    if (!dc) return;
    HPEN pen = CreatePen(PS_SOLID, penWidth, penColour);
    HGDIOBJ previousPen = SelectObject(dc, pen);
    HBRUSH brush = nullptr;
    HGDIOBJ previousBrush = nullptr;
    if (kind == 0) {
      MoveToEx(dc, x1, y1, nullptr);
      LineTo(dc, x2, y2);
    } else if (kind == 1) {
      RoundRect(dc, x1, y1, x2, y2, cornerWidth, cornerHeight);
    } else if (kind == 2) {
      // Fill colour 0 means no brush of its own, so the context's brush fills the shape. Hatch 1
      // to 6 becomes style 0 to 5; other values give a solid fill.
      if (fillColour != 0) {
        const bool hatched = hatch >= 1 && hatch <= 6;
        const LogBrush lb{hatched ? BS_HATCHED : BS_SOLID, fillColour, hatched ? hatch - 1 : 0};
        brush = CreateBrushIndirect(&lb);
        previousBrush = SelectObject(dc, brush);
      }
      RoundRect(dc, x1, y1, x2, y2, cornerWidth, cornerHeight);
    }
    // The old objects go back first, because a pen or brush must not be deleted while it is
    // selected.
    SelectObject(dc, previousPen);
    DeleteObject(pen);
    if (brush) {
      SelectObject(dc, previousBrush);
      DeleteObject(brush);
    }
  });
}

DECKCORE_API void drawCircle(HDC dc, int x1, int y1, int x2, int y2, Colour colour, Colour background,
                             float edgeHalfWidth, bool fill) {
  guardedVoid([&] {
    circle(
        x1, y1, x2, y2, colour, background, edgeHalfWidth, fill, [](float, float, float, float) { return true; },
        [&](int i, int j, Colour c) { SetPixel(dc, i, j, c); });
  });
}

DECKCORE_API void drawCircle2(HDC dc, int x1, int y1, int x2, int y2, Colour colour, Colour background,
                              double angleFrom, double angleTo, float edgeHalfWidth, bool fill) {
  guardedVoid([&] {
    // Clockwise on screen from straight right, offset so that the range is (0, 2pi].
    constexpr double kHalfTurn = 3.1415926535897922;
    // Straight below the centre is pi/2, left is pi, above is 3pi/2 and right is 2pi. The 1e-7
    // keeps pixels on the end angle despite float rounding. Ranges do not wrap past straight
    // right, so an angleFrom well above angleTo accepts nothing.
    auto inArc = [&](float i, float j, float cx, float cy) {
      const double angle = double(std::atan2(cy - j, cx - i)) + kHalfTurn;
      return !(angleFrom > angle || angle - 1e-7 > angleTo);
    };
    circle(x1, y1, x2, y2, colour, background, edgeHalfWidth, fill, inArc,
           [&](int i, int j, Colour c) { SetPixelV(dc, i, j, c); });
  });
}

DECKCORE_API int GetTextWidth(HDC dc, const char* text) {
  return deckcore::guarded(0, [&] { return textExtent(dc, text, false); });
}

DECKCORE_API int GetTextHeight(HDC dc, const char* text) {
  return deckcore::guarded(0, [&] { return textExtent(dc, text, true); });
}

// Any of the three pointers may be null, and the top byte is ignored.
DECKCORE_API void GetRGB(Colour colour, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) {
  if (red) *red = static_cast<std::uint8_t>(colour & 0xFF);
  if (green) *green = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
  if (blue) *blue = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
}

// Tolerance 0 compares all 32 bits, while a positive one ignores the top byte and applies to each
// channel alone. With a negative one only identical values match.
DECKCORE_API bool ColorEqual(std::uint32_t colour1, std::uint32_t colour2, int tolerance) {
  if (colour1 == colour2) return true;
  if (tolerance == 0) return false;
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(channel(colour1, shift) - channel(colour2, shift)) > tolerance) return false;
  return true;
}

// t = 0 gives colour1 and t = 1 gives colour2. t is not clamped, so channels can leave 0..255 and
// are then cut by byteOf.
DECKCORE_API Colour getColorMix(Colour colour1, Colour colour2, float t) {
  Colour out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= byteOf(t * float(channel(colour2, shift)) + (1.0f - t) * float(channel(colour1, shift))) << shift;
  return out;
}
