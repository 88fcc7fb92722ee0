#pragma once
// The drawing layer of both deliverables: device contexts over 32-bit top-down BGRA pixel
// buffers (DIB sections), with the classic device-context behaviour the engine and the main
// program rely on. Fills, pixels, lines and blits with raster operations are our own integer
// code; text, rounded rectangles and thick pens are rasterised by Qt into a coverage mask that
// our code then applies, so every pixel written through a device context gets alpha 0 and
// pixels outside a glyph or shape are never touched.
//
// Colours are 0x00BBGGRR at every interface. Rectangles exclude their right and bottom edges.
// A device context has no lock: one thread draws into it at a time (its owner's rule).
// Text needs a Qt GUI application; one is made on first use when the process has none.
#include <cstdint>
#include <functional>

#include "platform/window/gui_thread.h"

namespace tnv::gdi {

using Colour = std::uint32_t;  // 0x00BBGGRR

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct Point {
  std::int32_t x = 0, y = 0;
};

// The 40-byte bitmap information header. Supported: 32 bits a pixel (top-down when height is
// negative, bottom-up otherwise) and 8 bits a pixel with a colour table; no compression.
struct BitmapInfoHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 32;
  std::uint32_t compression = 0;  // BI_RGB
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
  std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};

class Dc;
class GdiObject;  // bitmaps, brushes, pens and fonts
using HDC = Dc*;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HBRUSH = GdiObject*;
using HPEN = GdiObject*;
using HFONT = GdiObject*;

// Largest bitmap side we allocate; larger requests fail like an out-of-memory.
constexpr std::int32_t kMaxBitmapSide = 16384;

constexpr Colour CLR_INVALID = 0xFFFFFFFFu;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Raster operations (ternary: pattern, source, destination). Any of the 256 is accepted.
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t SRCINVERT = 0x00660046;
constexpr std::uint32_t SRCERASE = 0x00440328;
constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
constexpr std::uint32_t NOTSRCERASE = 0x001100A6;
constexpr std::uint32_t MERGECOPY = 0x00C000CA;
constexpr std::uint32_t MERGEPAINT = 0x00BB0226;
constexpr std::uint32_t PATCOPY = 0x00F00021;
constexpr std::uint32_t PATPAINT = 0x00FB0A09;
constexpr std::uint32_t PATINVERT = 0x005A0049;
constexpr std::uint32_t DSTINVERT = 0x00550009;
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t WHITENESS = 0x00FF0062;

// Pen styles, brush styles and hatches.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
constexpr std::uint32_t BS_SOLID = 0;
constexpr std::uint32_t BS_NULL = 1;
constexpr std::uint32_t BS_HATCHED = 2;
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;
constexpr int HS_BDIAGONAL = 3;
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;

struct LogBrush {
  std::uint32_t style = BS_SOLID;
  Colour colour = 0;
  std::intptr_t hatch = 0;
};

// A font request. height < 0: character height in pixels; > 0: cell height (ascent + descent);
// 0: the default size. weight 400 normal, 700 bold. faceName is UTF-8.
struct LogFont {
  std::int32_t height = 0;
  std::int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  char faceName[64] = "DejaVu Sans";
  std::int32_t escapement = 0;   // tenths of a degree, carried for the caller's text drawing
  std::int32_t orientation = 0;
  std::uint8_t quality = 0;      // DEFAULT_QUALITY .. CLEARTYPE_QUALITY
};

// Font qualities. Text is always drawn antialiased here; ClearType asks for the desktop's
// sub-pixel order where the drawing supports it.
constexpr std::uint8_t DEFAULT_QUALITY = 0;
constexpr std::uint8_t ANTIALIASED_QUALITY = 4;
constexpr std::uint8_t CLEARTYPE_QUALITY = 5;
// Character sets, precisions and pitch: accepted for the callers' sake, fonts are Unicode.
constexpr std::uint32_t ANSI_CHARSET = 0;
constexpr std::uint32_t OUT_TT_PRECIS = 4;
constexpr std::uint32_t CLIP_DEFAULT_PRECIS = 0;
constexpr std::uint32_t DEFAULT_PITCH = 0;
constexpr std::uint32_t FF_DONTCARE = 0;

// DrawText format flags.
constexpr std::uint32_t DT_LEFT = 0x0;
constexpr std::uint32_t DT_CENTER = 0x1;
constexpr std::uint32_t DT_RIGHT = 0x2;
constexpr std::uint32_t DT_VCENTER = 0x4;
constexpr std::uint32_t DT_BOTTOM = 0x8;
constexpr std::uint32_t DT_WORDBREAK = 0x10;
constexpr std::uint32_t DT_SINGLELINE = 0x20;
constexpr std::uint32_t DT_NOCLIP = 0x100;
constexpr std::uint32_t DT_CALCRECT = 0x400;
constexpr std::uint32_t DT_NOPREFIX = 0x800;
constexpr std::uint32_t DT_END_ELLIPSIS = 0x8000;
// A line too wide for the box ends in "..." after its last whole word that fits.
constexpr std::uint32_t DT_WORD_ELLIPSIS = 0x40000;
// A path too wide for the box keeps its last element whole and shortens the folder part:
// "C:\Music\Al...	rack.mp3".
constexpr std::uint32_t DT_PATH_ELLIPSIS = 0x4000;

// --- memory device contexts and DIB sections ---
// The reference context is ignored: every context is compatible with a 32-bit screen.
HDC CreateCompatibleDC(HDC reference);
// Deselects what the context holds (objects stay the caller's) and frees the context.
bool DeleteDC(HDC dc);
// A zero-filled bitmap described by header (8-bit ones take their colour table from colours,
// header->clrUsed entries or 256); *bits receives the pixel memory. Null (and *bits null) when
// the description is unsupported, too large or memory runs out. The context is not used.
HBITMAP CreateDIBSection(HDC dc, const BitmapInfoHeader* header, const RgbQuad* colours, void** bits);
// Selects a bitmap, brush, pen or font and returns the one it replaces; null on failure
// (a bitmap can be selected into one context at a time).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees a graphics object. An object still selected somewhere is freed when the last context
// lets it go, so no context is left holding a freed object.
bool DeleteObject(HGDIOBJ object);
// Returns the previous mode, 0 on failure.
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

// --- state ---
Colour SetTextColor(HDC dc, Colour colour);  // previous colour, CLR_INVALID on failure
Colour SetBkColor(HDC dc, Colour colour);
Colour GetTextColor(HDC dc);
Colour GetBkColor(HDC dc);
bool MoveToEx(HDC dc, int x, int y, Point* previous);

// --- objects ---
HBRUSH CreateSolidBrush(Colour colour);
HBRUSH CreateBrushIndirect(const LogBrush* brush);
HPEN CreatePen(int style, int width, Colour colour);
HFONT CreateFontIndirect(const LogFont* font);
// height < 0: character height in pixels; > 0: cell height; 0: the default. face is UTF-8
// (null or empty: the default face). width, charSet, precisions and pitch are not used.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, bool italic, bool underline,
                  bool strikeOut, std::uint32_t charSet, std::uint32_t outPrecision, std::uint32_t clipPrecision,
                  std::uint32_t quality, std::uint32_t pitchAndFamily, const char* face);
// Fonts made and not yet freed (leak checks).
int liveFontCount();

// --- screen facts ---
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
// Pixels per logical inch of the primary screen (96 without one); the context is not used.
int GetDeviceCaps(HDC dc, int index);
// number * numerator / denominator with a 64-bit product, rounded half away from zero;
// -1 when the denominator is 0 or the result does not fit 32 bits.
int MulDiv(int number, int numerator, int denominator);
// The desktop's default text rendering uses sub-pixel (ClearType-like) smoothing, as the
// fontconfig default pattern says.
bool desktopUsesSubpixelText();

// --- drawing ---
Colour GetPixel(HDC dc, int x, int y);               // CLR_INVALID outside the bitmap
Colour SetPixel(HDC dc, int x, int y, Colour colour);  // the colour set, or -1 outside
bool SetPixelV(HDC dc, int x, int y, Colour colour);
// Paints the rectangle with the brush; an inverted rectangle is taken in its ordered form.
int FillRect(HDC dc, const Rect* rect, HBRUSH brush);
// Pen line from the current point to (x, y), end point excluded; (x, y) becomes current.
bool LineTo(HDC dc, int x, int y);
// Outlined with the pen, filled with the brush; the right and bottom edges are excluded.
bool RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
bool BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, std::uint32_t rop);
// BitBlt's SRCCOPY between 32-bit bitmaps, clipped the same way, that writes only the pixels that
// differ: `changed` is told each band of consecutive rows that differed, as a rectangle of the
// target whose columns span what differed in those rows. A copy that has nothing to write costs
// one comparison of the area. A source that is not a 32-bit bitmap is copied by BitBlt and told
// as one rectangle.
bool CopyChangedPixels(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy,
                       const std::function<void(const Rect& changed)>& changed);
bool StretchBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, int sWidth,
                int sHeight, std::uint32_t rop);
// count < 0: zero-terminated. Returns the text height, 0 on failure. With DT_CALCRECT only the
// rectangle is set (right and bottom), nothing is drawn.
int DrawTextW(HDC dc, const char16_t* text, int count, Rect* rect, std::uint32_t format);
int DrawTextA(HDC dc, const char* utf8, int count, Rect* rect, std::uint32_t format);

// Text measuring needs the process's Qt application (platform/window/gui_thread.h).
using tnv::platform::ensureGuiApplication;

}  // namespace tnv::gdi
