#pragma once
// Inside the drawing layer: what the opaque handles of gdi.h point at.
#include "platform/gdi/gdi.h"

#include <QFont>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tnv::gdi {

class GdiObject {
 public:
  enum class Kind { Bitmap, Brush, Pen, Font };
  explicit GdiObject(Kind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  const Kind kind;
  bool stock = false;        // shared defaults: never freed
  int selections = 0;        // contexts holding it; guarded by the selection lock
  bool deletePending = false;
};

class Bitmap : public GdiObject {
 public:
  Bitmap() : GdiObject(Kind::Bitmap) {}
  ~Bitmap() override;

  std::int32_t width = 0;
  std::int32_t height = 0;
  int bitCount = 32;
  bool topDown = true;
  std::size_t stride = 0;  // bytes a stored row
  std::uint8_t* bits = nullptr;
  std::vector<RgbQuad> palette;  // 8-bit bitmaps
  Dc* selectedInto = nullptr;

  // Row y counted from the top, whatever the storage order.
  std::uint8_t* row(int y) const {
    const int stored = topDown ? y : height - 1 - y;
    return bits + static_cast<std::size_t>(stored) * stride;
  }
  // A 32-bit surface that drawing may write to.
  bool drawable() const { return !stock && bits && bitCount == 32; }
};

class Brush : public GdiObject {
 public:
  Brush() : GdiObject(Kind::Brush) {}
  std::uint32_t style = BS_SOLID;
  Colour colour = 0;
  int hatch = 0;
};

class Pen : public GdiObject {
 public:
  Pen() : GdiObject(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  Colour colour = 0;
};

class Font : public GdiObject {
 public:
  Font();
  ~Font() override;
  LogFont request;  // fixed once the font is made
  // The Qt font for request, made at its first use: text drawing needs it on every call.
  mutable std::once_flag qtFontMade;
  mutable QFont qtFont;
};

class Dc {
 public:
  Bitmap* bitmap = nullptr;
  Brush* brush = nullptr;
  Pen* pen = nullptr;
  Font* font = nullptr;
  Colour textColour = 0x000000;
  Colour bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  Point position;

  // The surface to draw on, or null when the context holds no drawable bitmap.
  Bitmap* surface() const { return bitmap && bitmap->drawable() ? bitmap : nullptr; }
};

// Pixel of a 32-bit colour as drawn through a context: blue, green, red, alpha 0.
inline std::uint32_t pixelOf(Colour c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline Colour colourOf(std::uint32_t pixel) {
  return ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
}

}  // namespace tnv::gdi
