#pragma once
// Device-context drawing exports: thin wrappers of the drawing layer's calls under a "vis"
// prefix, the engine's own line, rectangle, gradient and anti-aliased circle routines, text
// measurement and colour helpers. Device contexts and graphics objects are the drawing
// layer's handles (platform/gdi/gdi.h), pointer-sized. Colours are 0x00BBGGRR.
#include "deckcore/export.h"
#include "deckcore/picture.h"
#include "platform/gdi/gdi.h"

#include <cstdint>

// Wrappers: each returns what the drawing layer's call of the same name returns.
DECKCORE_API tnv::gdi::Colour visGetPixel(tnv::gdi::HDC dc, int x, int y);
DECKCORE_API int visBitBlt(tnv::gdi::HDC target, int x, int y, int width, int height, tnv::gdi::HDC source,
                           int sx, int sy, std::uint32_t rop);
DECKCORE_API int visStretchBlt(tnv::gdi::HDC target, int x, int y, int width, int height,
                               tnv::gdi::HDC source, int sx, int sy, int sWidth, int sHeight, std::uint32_t rop);
DECKCORE_API int visDrawTextW(tnv::gdi::HDC dc, const char16_t* text, int count, tnv::gdi::Rect* rect,
                              std::uint32_t format);
DECKCORE_API tnv::gdi::HBRUSH visCreateSolidBrush(tnv::gdi::Colour colour);
DECKCORE_API int visFillRect(tnv::gdi::HDC dc, const tnv::gdi::Rect* rect, tnv::gdi::HBRUSH brush);
DECKCORE_API int visDeleteObject(tnv::gdi::HGDIOBJ object);
DECKCORE_API tnv::gdi::HGDIOBJ visSelectObject(tnv::gdi::HDC dc, tnv::gdi::HGDIOBJ object);
DECKCORE_API int visDeleteDC(tnv::gdi::HDC dc);
DECKCORE_API tnv::gdi::Colour visSetTextColor(tnv::gdi::HDC dc, tnv::gdi::Colour colour);
DECKCORE_API tnv::gdi::Colour visSetBkColor(tnv::gdi::HDC dc, tnv::gdi::Colour colour);
DECKCORE_API int visMoveToEx(tnv::gdi::HDC dc, int x, int y, tnv::gdi::Point* previous);
DECKCORE_API int visLineTo(tnv::gdi::HDC dc, int x, int y);

// Fills (x1, y1)-(x2, y2); a zero width or height is widened to one pixel.
DECKCORE_API void vLineStraightSimple(tnv::gdi::HDC dc, int x1, int y1, int x2, int y2, tnv::gdi::Colour colour);
// A line as a rectangle grown across itself by thickness - 1; colour2 < 0 draws it solid,
// otherwise a gradient (direction 1 vertical, 0 or above 1 horizontal, below 0 along the
// longer side).
DECKCORE_API void vLine(tnv::gdi::HDC dc, int x1, int y1, int x2, int y2, tnv::gdi::Colour colour1, bool outline,
                        int thickness, std::int32_t colour2, int direction);
// Solid, gradient (strips from the bottom row or right column, colour 1 never reached) or
// outlined rectangle.
DECKCORE_API void DrawRectangle(tnv::gdi::HDC dc, const tnv::gdi::Rect* rect, tnv::gdi::Colour colour1,
                                tnv::gdi::Colour colour2, bool outline, bool gradient, bool vertical,
                                int thickness);
// Gradient into an engine picture (no device context): strips from the bottom row or right
// column, from colour B toward colour A; vertical when vertical is 1 or the box is taller than wide.
DECKCORE_API void cpic_gradientFill(CpicHandle picture, int left, int top, int right, int bottom,
                                    tnv::gdi::Colour colourA, tnv::gdi::Colour colourB, int vertical);
// kind 0 line, 1 rounded rectangle with the context's brush, 2 rounded rectangle filled with
// fillColour (hatched by hatch 1..6; fill colour 0 keeps the context's brush).
DECKCORE_API void vLinesAdv(tnv::gdi::HDC dc, int x1, int y1, int x2, int y2, tnv::gdi::Colour penColour, int kind,
                            int cornerWidth, int cornerHeight, tnv::gdi::Colour fillColour, int penWidth, int hatch);
// Anti-aliased disc (fill) or ring in the box x1..x2, y1..y2 (ends included); the box's width
// sets the radius, edgeHalfWidth the soft edge.
DECKCORE_API void drawCircle(tnv::gdi::HDC dc, int x1, int y1, int x2, int y2, tnv::gdi::Colour colour,
                             tnv::gdi::Colour background, float edgeHalfWidth, bool fill);
// The part of drawCircle whose direction from the centre (clockwise from straight right, in
// (0, 2pi]) lies between angleFrom and angleTo.
DECKCORE_API void drawCircle2(tnv::gdi::HDC dc, int x1, int y1, int x2, int y2, tnv::gdi::Colour colour,
                              tnv::gdi::Colour background, double angleFrom, double angleTo, float edgeHalfWidth,
                              bool fill);

// Single-line extent of UTF-8 text in the context's font.
DECKCORE_API int GetTextWidth(tnv::gdi::HDC dc, const char* text);
DECKCORE_API int GetTextHeight(tnv::gdi::HDC dc, const char* text);

DECKCORE_API void GetRGB(tnv::gdi::Colour colour, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue);
// Equal values, or (tolerance > 0) each of red, green and blue within the tolerance.
DECKCORE_API bool ColorEqual(std::uint32_t colour1, std::uint32_t colour2, int tolerance);
// t * colour2 + (1 - t) * colour1 per channel, truncated and kept to its byte; t is not clamped.
DECKCORE_API tnv::gdi::Colour getColorMix(tnv::gdi::Colour colour1, tnv::gdi::Colour colour2, float t);
