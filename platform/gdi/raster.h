#pragma once
// Inside the drawing layer: the pixel rules shared by fills, lines, shapes and text.
#include "platform/gdi/gdi_objects.h"

namespace tnv::gdi {

// Whether the 8x8 hatch pattern (aligned to the bitmap's origin) has a line at (x, y).
bool hatchBit(int hatch, int x, int y);
// The pixel a brush paints at (x, y); false where it paints nothing (null brush, or the gaps
// of a hatch in transparent background mode).
bool brushPixel(const Dc& dc, const Brush* brush, int x, int y, std::uint32_t& pixel);
Rect clipToSurface(const Bitmap& b, Rect r);
// Paints columns x0 .. x1-1 of row y with the brush, clipped.
void fillSpan(const Dc& dc, const Brush* brush, int y, int x0, int x1);
void plot(const Dc& dc, int x, int y, std::uint32_t pixel);
// One-pixel line, end point excluded, clipped pixel by pixel.
void penLine(const Dc& dc, int x1, int y1, int x2, int y2, std::uint32_t pixel);

}  // namespace tnv::gdi
