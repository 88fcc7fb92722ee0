// Our own raster rules: pixels, brush fills, one-pixel pen lines and blits with any of the
// 256 ternary raster operations, all clipped to the context's bitmap.
#include "platform/gdi/raster.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tnv::gdi {
namespace {

// Bitmap::row turns y into the stored row, so top-down and bottom-up bitmaps look alike here.
// Nothing is clipped: x and y must lie inside a 32-bit bitmap.
std::uint32_t* pixelAt(const Bitmap& b, int x, int y) {
  return reinterpret_cast<std::uint32_t*>(b.row(y)) + x;
}

// Bit k of the operation index is the result for pattern bit (k & 4), source bit (k & 2) and
// destination bit (k & 1); applied to all 32 bits of a pixel at once.
std::uint32_t rop3(std::uint8_t index, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  // The common operations are answered directly; the loop below would give the same results for
  // them.
  switch (index) {
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0xCC: return s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x33: return ~s;
    case 0x55: return ~d;
    case 0xF0: return p;
    case 0x5A: return p ^ d;
    default: break;
  }
  std::uint32_t r = 0;
  // Each set bit adds one combination of the three inputs. Index 0xE2 has bits 1, 5, 6 and 7 set,
  // which together give the pattern where the source bit is 1 and the old destination where it is
  // 0.
  for (int k = 0; k < 8; ++k) {
    if (!((index >> k) & 1)) continue;
    r |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
  }
  return r;
}

// Bits k and k + 2 differ only in the source input, so the source matters when some such pair
// differs. 0xCC gives 0x33, not zero; 0xF0 gives 0, so no source is needed.
bool ropUsesSource(std::uint8_t index) { return ((index >> 2) ^ index) & 0x33; }
// The same test for the pattern compares bits k and k + 4. 0xF0 gives 0x0F, while 0xCC gives 0.
bool ropUsesPattern(std::uint8_t index) { return ((index >> 4) ^ index) & 0x0F; }

// A template, so the compiler can inline the operation into the loop instead of calling it for
// each pixel.
template <typename Op>
void combine(std::uint32_t* d, const std::uint32_t* s, int n, Op op) {
  for (int i = 0; i < n; ++i) d[i] = op(s[i], d[i]);
}

// One row with a fixed pattern pixel: the operation is chosen once, not per pixel.
void combineRow(std::uint8_t index, std::uint32_t p, const std::uint32_t* s, std::uint32_t* d, int n) {
  switch (index) {
    case 0xCC: std::memmove(d, s, n * 4u); return;
    case 0x88: combine(d, s, n, [](std::uint32_t a, std::uint32_t b) { return a & b; }); return;
    case 0xEE: combine(d, s, n, [](std::uint32_t a, std::uint32_t b) { return a | b; }); return;
    case 0x66: combine(d, s, n, [](std::uint32_t a, std::uint32_t b) { return a ^ b; }); return;
    case 0x33: combine(d, s, n, [](std::uint32_t a, std::uint32_t) { return ~a; }); return;
    case 0x44: combine(d, s, n, [](std::uint32_t a, std::uint32_t b) { return a & ~b; }); return;
    case 0xBB: combine(d, s, n, [](std::uint32_t a, std::uint32_t b) { return ~a | b; }); return;
    // Any other operation still works, but goes through the rop3 switch for each pixel.
    default: combine(d, s, n, [&](std::uint32_t a, std::uint32_t b) { return rop3(index, p, a, b); }); return;
  }
}

std::uint32_t sourcePixel(const Bitmap& b, int x, int y) {
  if (b.bitCount == 32) return *pixelAt(b, x, y);
  // The palette of an 8-bit bitmap has 256 entries, so every byte finds one. The reserved byte
  // lands in the top 8 bits of the pixel.
  const RgbQuad q = b.palette[b.row(y)[x]];
  return (std::uint32_t(q.reserved) << 24) | (std::uint32_t(q.red) << 16) | (std::uint32_t(q.green) << 8) | q.blue;
}

}  // namespace

// The pattern repeats every 8 pixels from the surface origin, not from the shape being filled, so
// neighbouring fills join without a seam.
bool hatchBit(int hatch, int x, int y) {
  const int cx = x & 7, cy = y & 7;
  const bool horizontal = cy == 7;
  const bool vertical = cx == 7;
  // True where cx equals cy, a line falling to the right. The other diagonal needs cx + cy to be
  // 7, as at (0, 7) and (7, 0); the sum never exceeds 14, so no other value matches.
  const bool forward = ((cx - cy) & 7) == 0;
  const bool backward = ((cx + cy) & 7) == 7;
  switch (hatch) {
    case HS_HORIZONTAL: return horizontal;
    case HS_VERTICAL: return vertical;
    case HS_FDIAGONAL: return forward;
    case HS_BDIAGONAL: return backward;
    case HS_CROSS: return horizontal || vertical;
    case HS_DIAGCROSS: return forward || backward;
    default: return false;
  }
}

// A false result means the pixel is left as it is, and the output is then not written. Callers
// must test the result before using the value.
bool brushPixel(const Dc& dc, const Brush* brush, int x, int y, std::uint32_t& pixel) {
  if (!brush || brush->style == BS_NULL) return false;
  if (brush->style == BS_HATCHED && !hatchBit(brush->hatch, x, y)) {
    // Gaps between hatch lines show the background colour in OPAQUE mode and let the surface
    // through otherwise.
    if (dc.bkMode != OPAQUE) return false;
    pixel = pixelOf(dc.bkColour);
    return true;
  }
  pixel = pixelOf(brush->colour);
  return true;
}

// A rectangle wholly outside comes back with its edges crossed, not as a zero rectangle. Callers
// must treat left >= right or top >= bottom as empty.
Rect clipToSurface(const Bitmap& b, Rect r) {
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, b.width);
  r.bottom = std::min(r.bottom, b.height);
  return r;
}

// Covers x0 up to but not including x1, clipped to the surface.
void fillSpan(const Dc& dc, const Brush* brush, int y, int x0, int x1) {
  Bitmap* s = dc.surface();
  if (!s || y < 0 || y >= s->height) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, s->width);
  if (x0 >= x1) return;
  std::uint32_t* row = pixelAt(*s, 0, y);
  if (brush && brush->style == BS_SOLID) {
    std::fill(row + x0, row + x1, pixelOf(brush->colour));
    return;
  }
  // Null, hollow and hatched brushes end here, where brushPixel may skip pixels.
  for (int x = x0; x < x1; ++x) {
    std::uint32_t p;
    if (brushPixel(dc, brush, x, y, p)) row[x] = p;
  }
}

// Clips each pixel by itself, so penLine can walk outside the surface without upsetting its steps.
void plot(const Dc& dc, int x, int y, std::uint32_t pixel) {
  Bitmap* s = dc.surface();
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return;
  *pixelAt(*s, x, y) = pixel;
}

// Reads 8-bit bitmaps too, through their palette, whereas SetPixelV needs a 32-bit surface. The
// top byte of the pixel is dropped by colourOf.
Colour GetPixel(HDC dc, int x, int y) {
  if (!dc || !dc->bitmap || dc->bitmap->stock || !dc->bitmap->bits) return CLR_INVALID;
  const Bitmap& b = *dc->bitmap;
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return CLR_INVALID;
  return colourOf(sourcePixel(b, x, y));
}

bool SetPixelV(HDC dc, int x, int y, Colour colour) {
  Bitmap* s = dc ? dc->surface() : nullptr;
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return false;
  *pixelAt(*s, x, y) = pixelOf(colour);
  return true;
}

Colour SetPixel(HDC dc, int x, int y, Colour colour) {
  // The mask removes the top byte, which pixelOf ignores as well, so the result is the colour
  // really stored.
  return SetPixelV(dc, x, y, colour) ? (colour & 0xFFFFFFu) : CLR_INVALID;
}

int FillRect(HDC dc, const Rect* rect, HBRUSH brush) {
  // The kind is checked before the cast below, which would otherwise read another object as a
  // brush.
  if (!dc || !rect || !brush || brush->kind != GdiObject::Kind::Brush) return 0;
  Bitmap* s = dc->surface();
  // With nothing to draw on, the call still counts as done.
  if (!s) return 1;
  // An inverted rectangle is filled as its ordered form (the pattern-block rule).
  Rect ordered = *rect;
  if (ordered.right < ordered.left) std::swap(ordered.left, ordered.right);
  if (ordered.bottom < ordered.top) std::swap(ordered.top, ordered.bottom);
  const Rect r = clipToSurface(*s, ordered);
  for (int y = r.top; y < r.bottom; ++y) fillSpan(*dc, static_cast<const Brush*>(brush), y, r.left, r.right);
  return 1;
}

void penLine(const Dc& dc, int x1, int y1, int x2, int y2, std::uint32_t pixel) {
  // Bresenham over the whole span; the end point is not drawn.
  const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  const int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
  int x = x1, y = y1;
  if (dx >= dy) {
    // The error decides when to take a step on the shorter axis; a tie of 0 stays on the row. From
    // (0, 0) to (4, 2) it starts at 0 and plots (0, 0), (1, 0), (2, 1) and (3, 1). A line of zero
    // length plots nothing.
    int e = 2 * dy - dx;
    for (int i = 0; i < dx; ++i) {
      plot(dc, x, y, pixel);
      if (e > 0) {
        y += sy;
        e -= 2 * dx;
      }
      e += 2 * dy;
      x += sx;
    }
  } else {
    int e = 2 * dx - dy;
    for (int i = 0; i < dy; ++i) {
      plot(dc, x, y, pixel);
      if (e > 0) {
        x += sx;
        e -= 2 * dy;
      }
      e += 2 * dx;
      y += sy;
    }
  }
}

bool BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, std::uint32_t rop) {
  if (!target) return false;
  // The operation index is bits 16 to 23 of the code; the other bits are not used.
  const auto index = static_cast<std::uint8_t>(rop >> 16);
  const bool usesSource = ropUsesSource(index);
  Bitmap* t = target->surface();
  const Bitmap* s = nullptr;
  if (usesSource) {
    // A source is required only when the operation reads it, and this is checked before the
    // target's surface. A bad source therefore fails even where nothing would be drawn.
    if (!source) return false;
    s = source->bitmap;
    if (!s || s->stock || !s->bits) return false;
  }
  if (!t) return true;
  if (width <= 0 || height <= 0) return true;

  // Clip against both bitmaps, moving the two corners together.
  if (x < 0) { width += x; sx -= x; x = 0; }
  // With y = -2, height = 10 and sy = 0, this leaves y = 0, height = 8 and sy = 2, so each
  // remaining row still meets its own source row.
  if (y < 0) { height += y; sy -= y; y = 0; }
  if (s) {
    // Runs after the target clip, which may have raised sx. It only moves x to the right, so x
    // cannot become negative again.
    if (sx < 0) { width += sx; x -= sx; sx = 0; }
    if (sy < 0) { height += sy; y -= sy; sy = 0; }
    width = std::min(width, s->width - sx);
    height = std::min(height, s->height - sy);
  }
  width = std::min(width, t->width - x);
  height = std::min(height, t->height - y);
  if (width <= 0 || height <= 0) return true;

  // A transfer within one bitmap reads every source pixel before it is overwritten.
  std::vector<std::uint32_t> copy;
  const bool sameBitmap = s == t;
  if (sameBitmap) {
    // Holds only the clipped rectangle, top row first and without gaps, so row j starts at j *
    // width.
    copy.resize(static_cast<std::size_t>(width) * height);
    for (int j = 0; j < height; ++j)
      std::memcpy(&copy[static_cast<std::size_t>(j) * width], pixelAt(*s, sx, sy + j), width * 4u);
  }

  const Brush* brush = ropUsesPattern(index) ? target->brush : nullptr;
  // Only a hatched brush changes the pattern from pixel to pixel.
  const bool patternVaries = brush && brush->style == BS_HATCHED;
  std::uint32_t fixedPattern = 0;
  // Position (0, 0) stands for any pixel, as the brush is not hatched. A hollow brush gives
  // pattern 0.
  if (brush && !patternVaries && !brushPixel(*target, brush, 0, 0, fixedPattern)) fixedPattern = 0;
  for (int j = 0; j < height; ++j) {
    std::uint32_t* d = pixelAt(*t, x, y + j);
    const std::uint32_t* srcRow = nullptr;
    if (sameBitmap) srcRow = &copy[static_cast<std::size_t>(j) * width];
    else if (s && s->bitCount == 32) srcRow = pixelAt(*s, sx, sy + j);
    // The row-wise path needs 32-bit source pixels and one pattern value; 8-bit sources, hatched
    // brushes and operations without a source take the loop below.
    if (srcRow && !patternVaries) {
      combineRow(index, fixedPattern, srcRow, d, width);
      continue;
    }
    for (int i = 0; i < width; ++i) {
      std::uint32_t p = fixedPattern;
      // Uses target coordinates, which keeps the hatch aligned with fills. A transparent gap
      // counts as pattern 0, and the operation still runs on that pixel.
      if (patternVaries && !brushPixel(*target, brush, x + i, y + j, p)) p = 0;
      const std::uint32_t sp = srcRow ? srcRow[i] : (s ? sourcePixel(*s, sx + i, sy + j) : 0);
      d[i] = rop3(index, p, sp, d[i]);
    }
  }
  return true;
}

// Compares the two bitmaps row by row, copies just the span that differs, and joins neighbouring
// changed rows into bands for the callback.
bool CopyChangedPixels(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy,
                       const std::function<void(const Rect& changed)>& changed) {
  if (!target || !source) return false;
  const Bitmap* s = source->bitmap;
  if (!s || s->stock || !s->bits) return false;
  Bitmap* t = target->surface();
  if (!t || width <= 0 || height <= 0) return true;
  // Pixels cannot be compared directly here, or both sides are the same memory. The whole
  // requested rectangle is then reported, unclipped and whether or not anything changed.
  if (s->bitCount != 32 || s == t) {
    if (!BitBlt(target, x, y, width, height, source, sx, sy, SRCCOPY)) return false;
    if (changed) changed(Rect{x, y, x + width, y + height});
    return true;
  }
  // Same clipping as BitBlt, so the source and target corners move together.
  if (x < 0) { width += x; sx -= x; x = 0; }
  if (y < 0) { height += y; sy -= y; y = 0; }
  if (sx < 0) { width += sx; x -= sx; sx = 0; }
  if (sy < 0) { height += sy; y -= sy; sy = 0; }
  width = std::min({width, s->width - sx, t->width - x});
  height = std::min({height, s->height - sy, t->height - y});
  if (width <= 0 || height <= 0) return true;

  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4u;
  Rect band{};
  bool inBand = false;
  // The callback runs between rows, once the rows of its band are copied but before lower ones
  // are. Both bitmaps are still in use afterwards and must outlive the call.
  const auto endBand = [&] {
    if (inBand && changed) changed(band);
    inBand = false;
  };
  for (int j = 0; j < height; ++j) {
    const std::uint32_t* from = pixelAt(*s, sx, sy + j);
    std::uint32_t* to = pixelAt(*t, x, y + j);
    if (std::memcmp(from, to, rowBytes) == 0) {
      endBand();
      continue;
    }
    // The two scans need no bounds check, since memcmp has just shown that some pixel differs. If
    // pixels 2 and 4 of a row differ, first is 2, last is 4 and three pixels are copied.
    int first = 0, last = width - 1;
    while (from[first] == to[first]) ++first;
    while (from[last] == to[last]) --last;
    std::memcpy(to + first, from + first, static_cast<std::size_t>(last - first + 1) * 4u);
    if (!inBand) {
      band = Rect{x + first, y + j, x + last + 1, y + j + 1};
      inBand = true;
    } else {
      // The band grows to the union of its rows: columns 2 to 5 and then 0 to 3 give 0 to 5, so it
      // can include pixels that did not change.
      band.left = std::min(band.left, x + first);
      band.right = std::max(band.right, x + last + 1);
      band.bottom = y + j + 1;
    }
  }
  // Reports a band that reaches the last row, which no unchanged row has closed.
  endBand();
  return true;
}

bool StretchBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, int sWidth,
                int sHeight, std::uint32_t rop) {
  // Equal sizes need no scaling, so the faster row-wise code of BitBlt does the work.
  if (width == sWidth && height == sHeight) return BitBlt(target, x, y, width, height, source, sx, sy, rop);
  if (!target) return false;
  const auto index = static_cast<std::uint8_t>(rop >> 16);
  const bool usesSource = ropUsesSource(index);
  if (!usesSource) return BitBlt(target, x, y, width, height, source, sx, sy, rop);
  if (!source) return false;
  Bitmap* t = target->surface();
  const Bitmap* s = source->bitmap;
  if (!s || s->stock || !s->bits) return false;
  if (!t || width == 0 || height == 0 || sWidth == 0 || sHeight == 0) return true;

  // A negative extent on one side only mirrors the picture along that axis.
  bool flipX = false, flipY = false;
  // x = 10 with width = -4 becomes x = 6 with width = 4. Each flip is toggled, so negative extents
  // on both sides cancel out.
  if (width < 0) { x += width; width = -width; flipX = !flipX; }
  if (height < 0) { y += height; height = -height; flipY = !flipY; }
  if (sWidth < 0) { sx += sWidth; sWidth = -sWidth; flipX = !flipX; }
  if (sHeight < 0) { sy += sHeight; sHeight = -sHeight; flipY = !flipY; }

  // Nearest source pixel by the centre of each target pixel.
  auto mapped = [](int i, int n, int sn, bool flip) {
    // For 4 target pixels from 2 source pixels the results are 0, 0, 1, 1, and mirrored 1, 1, 0,
    // 0. The result stays below sn, and the 64-bit product avoids overflow for large extents.
    const int k = flip ? n - 1 - i : i;
    return static_cast<int>((2LL * k + 1) * sn / (2LL * n));
  };
  const bool sameBitmap = s == t;
  std::vector<std::uint32_t> copy;
  if (sameBitmap) {
    // Copies the whole bitmap in storage order. This works as one block because the target is
    // 32-bit and its rows have no padding.
    copy.assign(reinterpret_cast<const std::uint32_t*>(s->bits),
                reinterpret_cast<const std::uint32_t*>(s->bits) + static_cast<std::size_t>(s->width) * s->height);
  }
  const Brush* brush = target->brush;
  for (int j = 0; j < height; ++j) {
    const int ty = y + j;
    const int syj = sy + mapped(j, height, sHeight, flipY);
    // Clipping comes after the mapping, pixel by pixel, so a partly hidden picture keeps its
    // scale.
    if (ty < 0 || ty >= t->height || syj < 0 || syj >= s->height) continue;
    for (int i = 0; i < width; ++i) {
      const int tx = x + i;
      const int sxi = sx + mapped(i, width, sWidth, flipX);
      if (tx < 0 || tx >= t->width || sxi < 0 || sxi >= s->width) continue;
      // The pointer offset from bits is the index into the copy, which stays right for bottom-up
      // bitmaps too.
      const std::uint32_t sp =
          sameBitmap ? copy[static_cast<std::size_t>(pixelAt(*s, sxi, syj) - reinterpret_cast<const std::uint32_t*>(s->bits))]
                     : sourcePixel(*s, sxi, syj);
      std::uint32_t p = 0;
      if (brush && !brushPixel(*target, brush, tx, ty, p)) p = 0;
      std::uint32_t* d = pixelAt(*t, tx, ty);
      *d = rop3(index, p, sp, *d);
    }
  }
  return true;
}

}  // namespace tnv::gdi
