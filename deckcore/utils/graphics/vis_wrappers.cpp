// The "vis" exports: the drawing layer's calls under the engine's names, so the main program
// draws through the same layer by binding the engine.
#include "deckcore/draw.h"
#include "deckcore/utils/graphics/guarded.h"

using namespace tnv::gdi;
using deckcore::guarded;

// The first argument to guarded has the export's return type and is the value the GDI call uses
// for failure: CLR_INVALID for colours, 0 for numbers, a null handle for objects.
DECKCORE_API Colour visGetPixel(HDC dc, int x, int y) {
  return guarded(CLR_INVALID, [&] { return GetPixel(dc, x, y); });
}

DECKCORE_API int visBitBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy,
                           std::uint32_t rop) {
  // The explicit int gives the lambda the same type as the 0 beside it.
  return guarded(0, [&] { return int(BitBlt(target, x, y, width, height, source, sx, sy, rop)); });
}

DECKCORE_API int visStretchBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy,
                               int sWidth, int sHeight, std::uint32_t rop) {
  return guarded(0, [&] {
    return int(StretchBlt(target, x, y, width, height, source, sx, sy, sWidth, sHeight, rop));
  });
}

// The result is the text height, as in GDI, not a plain success flag.
DECKCORE_API int visDrawTextW(HDC dc, const char16_t* text, int count, Rect* rect, std::uint32_t format) {
  return guarded(0, [&] { return DrawTextW(dc, text, count, rect, format); });
}

DECKCORE_API HBRUSH visCreateSolidBrush(Colour colour) {
  return guarded(HBRUSH{}, [&] { return CreateSolidBrush(colour); });
}

DECKCORE_API int visFillRect(HDC dc, const Rect* rect, HBRUSH brush) {
  return guarded(0, [&] { return FillRect(dc, rect, brush); });
}

// Accepts any drawing object. Select another one into the device context before deleting one in
// use.
DECKCORE_API int visDeleteObject(HGDIOBJ object) {
  return guarded(0, [&] { return int(DeleteObject(object)); });
}

// Returns the object selected before; callers keep it to put it back later.
DECKCORE_API HGDIOBJ visSelectObject(HDC dc, HGDIOBJ object) {
  return guarded(HGDIOBJ{}, [&] { return SelectObject(dc, object); });
}

DECKCORE_API int visDeleteDC(HDC dc) {
  return guarded(0, [&] { return int(DeleteDC(dc)); });
}

// Returns the previous colour, so a caller can restore it.
DECKCORE_API Colour visSetTextColor(HDC dc, Colour colour) {
  return guarded(CLR_INVALID, [&] { return SetTextColor(dc, colour); });
}

DECKCORE_API Colour visSetBkColor(HDC dc, Colour colour) {
  return guarded(CLR_INVALID, [&] { return SetBkColor(dc, colour); });
}

// previous receives the old position and may be null when it is not wanted.
DECKCORE_API int visMoveToEx(HDC dc, int x, int y, Point* previous) {
  return guarded(0, [&] { return int(MoveToEx(dc, x, y, previous)); });
}

// Draws from the current position and leaves that position at (x, y) for the next line.
DECKCORE_API int visLineTo(HDC dc, int x, int y) {
  return guarded(0, [&] { return int(LineTo(dc, x, y)); });
}
