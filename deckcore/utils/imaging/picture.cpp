/*
 * Manages a picture's pixel memory, a bitmap selected into a memory device context, and draws on
 * it with plain loops over BGRA bytes. allocate() sets handles, pixels and size together and
 * release() clears them together, so a null pixels means an empty picture, on which the drawing
 * methods do nothing. They clip first and then write through pixelAt(), which checks no bounds.
 * premultiply() and unpremultiply() change the bytes and transparencyMode as one step, because
 * blitTo() picks its formula by that mode.
 */
#include "utils/imaging/picture.h"

#include <algorithm>
#include <cstring>

namespace deckcore {

namespace {

// 0x00112233 becomes blue 0x11, green 0x22, red 0x33; the colour's top byte is dropped and the
// pixel is opaque.
inline void colourToPixel(uint32_t colour, uint8_t* p) {
  p[0] = static_cast<uint8_t>(colour >> 16);
  p[1] = static_cast<uint8_t>(colour >> 8);
  p[2] = static_cast<uint8_t>(colour);
  p[3] = 255;
}

// Orders the corners and clamps them to the picture; false when nothing is left.
bool orderAndClamp(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t width, int32_t height) {
  // Swapping comes before clamping: 50 to -10 in a picture 40 wide becomes -10 to 50, then 0 to
  // 40. Clamped unswapped, it would count as empty.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width);
  y2 = std::min(y2, height);
  return x1 < x2 && y1 < y2;
}

}  // namespace

Picture::Picture() = default;

Picture::~Picture() { release(); }

bool Picture::allocate(int32_t w, int32_t h) {
  // Comes first so that a failed call leaves the picture empty instead of holding its old pixels.
  release();
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (w > kMaxPictureSide || h > kMaxPictureSide) return false;
  tnv::gdi::HDC dc = tnv::gdi::CreateCompatibleDC(nullptr);
  if (!dc) return false;
  tnv::gdi::BitmapInfoHeader header;
  header.width = w;
  header.height = -h;  // top row first
  header.planes = 1;
  header.bitCount = 32;
  void* bits = nullptr;
  // bits points into memory the bitmap owns, so pixels lives as long as the bitmap and is not
  // freed by itself.
  tnv::gdi::HBITMAP bmp = tnv::gdi::CreateDIBSection(dc, &header, nullptr, &bits);
  if (!bmp || !bits) {
    if (bmp) tnv::gdi::DeleteObject(bmp);
    tnv::gdi::DeleteDC(dc);
    return false;
  }
  tnv::gdi::SelectObject(dc, bmp);
  // Text drawn into the picture leaves the background pixels as they are.
  tnv::gdi::SetBkMode(dc, tnv::gdi::TRANSPARENT);
  deviceContext = dc;
  bitmap = bmp;
  pixels = static_cast<uint8_t*>(bits);
  width = w;
  height = h;
  return true;
}

void Picture::release() {
  // The context goes first, because GDI does not delete a bitmap that is still selected into one.
  if (deviceContext) tnv::gdi::DeleteDC(deviceContext);
  if (bitmap) tnv::gdi::DeleteObject(bitmap);
  deviceContext = nullptr;
  bitmap = nullptr;
  pixels = nullptr;
  width = 0;
  height = 0;
  transparencyMode = kModeCopy;
}

void Picture::scaledTo(Picture* target, int32_t tx, int32_t ty, int32_t w, int32_t h) const {
  if (!target || empty() || target->empty() || w <= 0 || h <= 0) return;
  // Clipping narrows the loops alone; source positions are still counted from tx and ty, so a part
  // cut off at the left does not shift the rest.
  const int64_t x0 = std::max<int64_t>(tx, 0), x1 = std::min<int64_t>(int64_t{tx} + w, target->width);
  const int64_t y0 = std::max<int64_t>(ty, 0), y1 = std::min<int64_t>(int64_t{ty} + h, target->height);
  for (int64_t y = y0; y < y1; ++y) {
    // Works in half pixels to hit the centre: shrinking 4 rows to 2 takes rows 4 / 4 = 1 and 12 /
    // 4 = 3.
    const int64_t sy = std::min<int64_t>(((y - ty) * 2 + 1) * height / (int64_t{h} * 2), height - 1);
    uint8_t* dp = target->pixelAt(static_cast<int32_t>(x0), static_cast<int32_t>(y));
    for (int64_t x = x0; x < x1; ++x, dp += 4) {
      const int64_t sx = std::min<int64_t>(((x - tx) * 2 + 1) * width / (int64_t{w} * 2), width - 1);
      std::memcpy(dp, pixelAt(static_cast<int32_t>(sx), static_cast<int32_t>(sy)), 4);
    }
  }
}

void Picture::blitTo(Picture* target, int32_t tx32, int32_t ty32, int32_t w32, int32_t h32, int32_t sx32,
                     int32_t sy32) const {
  const Picture* s = this;
  Picture* t = target;
  if (!t || s->empty() || t->empty()) return;
  // 64-bit so that no sum of outside coordinates can wrap.
  int64_t tx = tx32, ty = ty32, w = w32, h = h32, sx = sx32, sy = sy32;
  const int64_t sw = s->width, sh = s->height, tw = t->width, th = t->height;
  if (sx + w > sw) w = sw - sx;
  if (sy + h > sh) h = sh - sy;
  if (tx + w > tw) w = tw - tx;
  if (ty + h > th) h = th - ty;
  // Each shift moves both starts forward and shortens the size by the same amount, so the far
  // edges clipped above stay where they are. With tx = -3, w = 10, sx = 0 the result is tx = 0, w
  // = 7, sx = 3.
  if (sx < 0) { w += sx; tx -= sx; sx = 0; }
  if (sy < 0) { h += sy; ty -= sy; sy = 0; }
  if (tx < 0) { w += tx; sx -= tx; tx = 0; }
  if (ty < 0) { h += ty; sy -= ty; ty = 0; }
  if (w < 0 || h < 0 || sx >= sw || sy >= sh || tx >= tw || ty >= th) return;
  if (sx + w > sw || sy + h > sh || tx + w > tw || ty + h > th) return;

  const int mode = s->transparencyMode;
  for (int64_t i = 0; i < h; ++i) {
    const uint8_t* sp = s->pixelAt(static_cast<int32_t>(sx), static_cast<int32_t>(sy + i));
    uint8_t* dp = t->pixelAt(static_cast<int32_t>(tx), static_cast<int32_t>(ty + i));
    switch (mode) {
      case kModeCopy:
        // memmove, since the two ranges of a row can overlap when a picture is copied onto itself.
        std::memmove(dp, sp, static_cast<size_t>(w) * 4);
        break;
      case kModeColourKey:
        for (int64_t x = 0; x < w; ++x, sp += 4, dp += 4) {
          if (sp[3] == 0) continue;
          dp[0] = sp[0];
          dp[1] = sp[1];
          dp[2] = sp[2];
        }
        break;
      case kModeAlpha:
        for (int64_t x = 0; x < w; ++x, sp += 4, dp += 4) {
          // Runs from 1 to 256, so alpha 255 gives the source colour unchanged. Alpha 127 gives
          // 128: source 200 over target 100 becomes 150.
          const unsigned a = sp[3] + 1u;
          dp[0] = static_cast<uint8_t>((sp[0] * a + dp[0] * (256u - a)) >> 8);
          dp[1] = static_cast<uint8_t>((sp[1] * a + dp[1] * (256u - a)) >> 8);
          dp[2] = static_cast<uint8_t>((sp[2] * a + dp[2] * (256u - a)) >> 8);
        }
        break;
      case kModePremultiplied:
        for (int64_t x = 0; x < w; ++x, sp += 4, dp += 4) {
          // The stored byte is already the target's weight. Colour 200 with alpha 127 was
          // premultiplied to 100 with byte 128; over target 100 that gives 50 + 100 = 150, as with
          // straight alpha. For bytes made by premultiply() the sum stays within 255.
          const unsigned a = sp[3];
          dp[0] = static_cast<uint8_t>(((dp[0] * a) >> 8) + sp[0]);
          dp[1] = static_cast<uint8_t>(((dp[1] * a) >> 8) + sp[1]);
          dp[2] = static_cast<uint8_t>(((dp[2] * a) >> 8) + sp[2]);
        }
        break;
      default:
        return;
    }
  }
}

void Picture::fillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  if (empty() || !orderAndClamp(x1, y1, x2, y2, width, height)) return;
  uint8_t* first = pixelAt(x1, y1);
  for (int32_t x = x1; x < x2; ++x) colourToPixel(colour, first + 4 * (x - x1));
  const size_t rowBytes = static_cast<size_t>(x2 - x1) * 4;
  for (int32_t y = y1 + 1; y < y2; ++y) std::memcpy(pixelAt(x1, y), first, rowBytes);
}

void Picture::fillTransparent(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t opacity) {
  if (empty() || !orderAndClamp(x1, y1, x2, y2, width, height)) return;
  // Not clamped: the caller must pass 0 to 255. The target's alpha bytes are left as they are.
  const int a = opacity;
  const int cb = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cr = colour & 0xFF;
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* p = pixelAt(x1, y);
    for (int32_t x = x1; x < x2; ++x, p += 4) {
      p[0] = static_cast<uint8_t>((p[0] * (255 - a) + a * cb) >> 8);
      p[1] = static_cast<uint8_t>((p[1] * (255 - a) + a * cg) >> 8);
      p[2] = static_cast<uint8_t>((p[2] * (255 - a) + a * cr) >> 8);
    }
  }
}

void Picture::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  if (empty()) return;
  uint8_t value[4];
  colourToPixel(colour, value);
  int64_t x = x1, y = y1;
  const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
  const int64_t stepX = dx < 0 ? -1 : 1, stepY = dy < 0 ? -1 : 1;
  const int64_t a = 2 * (dx < 0 ? -dx : dx), b = 2 * (dy < 0 ? -dy : dy);
  // Points outside are skipped one by one, so the pixels inside are those of the whole line;
  // once the line has run past the picture in its direction of travel it cannot come back.
  auto plot = [&] {
    if (x >= 0 && y >= 0 && x < width && y < height) std::memcpy(pixelAt(int32_t(x), int32_t(y)), value, 4);
  };
  auto leftPicture = [&] {
    return (x < 0 && dx <= 0) || (x >= width && dx >= 0) || (y < 0 && dy <= 0) || (y >= height && dy >= 0);
  };
  plot();
  if (a > b) {
    // e is the doubled distance from the ideal line, and a value of 0 or more triggers a sidestep.
    // From (0,0) to (4,2) a is 8, b is 4 and e starts at 0, which plots (1,1), (2,1), (3,2),
    // (4,2).
    int64_t e = b - (a >> 1);
    while (x != x2) {
      if (e >= 0) { y += stepY; e -= a; }
      x += stepX;
      e += b;
      plot();
      if (leftPicture()) break;
    }
  } else {
    int64_t e = a - (b >> 1);
    while (y != y2) {
      if (e >= 0) { x += stepX; e -= b; }
      y += stepY;
      e += a;
      plot();
      if (leftPicture()) break;
    }
  }
}

void Picture::applyAlphaRule(const uint8_t* row, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t a = row[4 * i + 3];
    if (a == 255) continue;
    // The mode builds up over successive rows: partial alpha overrides the colour key, and a later
    // alpha of 0 cannot take it back.
    if (a > 0) transparencyMode = kModeAlpha;
    else if (transparencyMode == kModeCopy) transparencyMode = kModeColourKey;
  }
}

void Picture::premultiply() {
  // The mode check keeps a second call from scaling the colours twice.
  if (transparencyMode != kModeAlpha || empty()) return;
  uint8_t* p = pixels;
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i, p += 4) {
    const unsigned a = p[3];
    p[0] = static_cast<uint8_t>((p[0] * (a + 1)) >> 8);
    p[1] = static_cast<uint8_t>((p[1] * (a + 1)) >> 8);
    p[2] = static_cast<uint8_t>((p[2] * (a + 1)) >> 8);
    p[3] = static_cast<uint8_t>(255 - a);
  }
  transparencyMode = kModePremultiplied;
}

void Picture::unpremultiply() {
  if (transparencyMode != kModePremultiplied || empty()) return;
  uint8_t* p = pixels;
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i, p += 4) {
    const unsigned a = 255u - p[3];
    p[3] = static_cast<uint8_t>(a);
    // a + 1 is never 0, so the division is defined. Colour 201 at alpha 127 was stored as 100 and
    // returns as 200; at alpha 0 the colour was scaled to 0 and stays 0. The cap matters for bytes
    // that premultiply() did not make.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min((p[c] * 256u) / (a + 1), 255u));
  }
  transparencyMode = kModeAlpha;
}

}  // namespace deckcore
