// Shapes Qt rasterises for us (thick pen lines, rounded rectangles) and text. Qt paints a
// coverage mask; our code applies it, so only covered pixels change and alpha is written 0.
#include "platform/gdi/glyph_cache.h"
#include "platform/gdi/raster.h"
#include "platform/gdi/text_layout.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace tnv::gdi {
namespace {

// A transparent mask covering r (surface coordinates), with a painter mapped to them. Text
// paints into a scratch image kept per thread: it is drawn far more often than the shapes.
struct Mask {
  // Half-open, in surface coordinates: the pixel at (x, y) lies at (x - left, y - top) in the
  // image, and right and bottom are outside.
  Rect area;
  QImage own;
  // Points at own or at the caller's scratch, which must then outlive the mask.
  QImage* image;

  // The size is raised to at least 1 by 1 because Qt can't paint on a null image. An empty area
  // therefore still has an image, and callers ask empty() before they loop.
  explicit Mask(const Rect& r)
      : area(r),
        own(std::max(r.right - r.left, 1), std::max(r.bottom - r.top, 1), QImage::Format_ARGB32_Premultiplied),
        image(&own) {
    own.fill(Qt::transparent);
  }
  Mask(const Rect& r, QImage& scratch) : area(r), image(&scratch) {
    const int w = std::max(r.right - r.left, 1), h = std::max(r.bottom - r.top, 1);
    // The scratch only grows: one of 200 by 20 asked for 100 by 50 becomes 200 by 50. It may thus
    // be larger than the area, so loops must take their limits from area, not from the image size.
    if (scratch.width() < w || scratch.height() < h)
      scratch = QImage(std::max(w, scratch.width()), std::max(h, scratch.height()), QImage::Format_ARGB32_Premultiplied);
    // Clears just the w by h corner this mask reads. Whatever earlier texts left beyond it stays,
    // and does no harm while reads keep inside area.
    for (int j = 0; j < h; ++j) std::memset(scratch.scanLine(j), 0, static_cast<std::size_t>(w) * 4);
  }
  bool empty() const { return area.right <= area.left || area.bottom <= area.top; }
  int coverage(int x, int y) const {
    return qAlpha(reinterpret_cast<const QRgb*>(image->constScanLine(y - area.top))[x - area.left]);
  }
  void paint(const std::function<void(QPainter&)>& draw, bool antialias) {
    // The painter lives only for this call, so painting has ended before coverage is read.
    QPainter p(image);
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setRenderHint(QPainter::TextAntialiasing, antialias);
    // Lets draw use surface coordinates although the image starts at the area's corner.
    p.translate(-area.left, -area.top);
    draw(p);
  }
};

// Rectangles that don't meet give an inverted result, not a zero one: 0..10 with 20..30 gives left
// 20, right 10. Test with <=, as the callers do, before taking a width from it.
Rect intersect(Rect a, const Rect& b) {
  a.left = std::max(a.left, b.left);
  a.top = std::max(a.top, b.top);
  a.right = std::min(a.right, b.right);
  a.bottom = std::min(a.bottom, b.bottom);
  return a;
}

// Has no bounds check and takes 4 bytes a pixel; callers clip to the surface first.
std::uint32_t* pixelAt(const Bitmap& b, int x, int y) { return reinterpret_cast<std::uint32_t*>(b.row(y)) + x; }

// Inlined: text applies it to every covered pixel.
[[gnu::always_inline]] inline std::uint32_t blend(std::uint32_t d, Colour c, int a) {
  if (a >= 255) return pixelOf(c);
  const std::uint32_t s = pixelOf(c);
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    // Adding 127 rounds to the nearest value: 10 over 0 at coverage 243 is 2430 / 255 = 9.53 and
    // gives 10, where plain division would give 9.
    out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
  }
  return out;  // alpha 0, as every pixel drawn through a context
}

// An empty path for a size of zero or less lets a pen that fills the whole shape leave no
// interior. Negative radii become 0, so a pen wider than the corner radius gets square inner
// corners.
QPainterPath roundedPath(double l, double t, double w, double h, double rx, double ry) {
  QPainterPath path;
  if (w <= 0 || h <= 0) return path;
  path.addRoundedRect(QRectF(l, t, w, h), std::max(rx, 0.0), std::max(ry, 0.0));
  return path;
}

}  // namespace

bool LineTo(HDC dc, int x, int y) {
  if (!dc) return false;
  const Point from = dc->position;
  // The position moves before any early return, so a chain of lines stays connected even when
  // nothing is drawn.
  dc->position = Point{x, y};
  const Pen* pen = dc->pen;
  Bitmap* s = dc->surface();
  if (!s || !pen || pen->style == PS_NULL) return true;
  if (pen->width <= 1) {
    penLine(*dc, from.x, from.y, x, y, pixelOf(pen->colour));
    return true;
  }
  // A wide pen: round ends centred on both points.
  const int half = pen->width / 2 + 1;
  // Width 5 gives half = 3, so a line from (10, 10) to (20, 10) has bounds 7..24 by 7..14. The
  // extra 1 on the right and bottom is there because those edges are exclusive.
  Rect bounds{std::min(from.x, x) - half, std::min(from.y, y) - half, std::max(from.x, x) + half + 1,
              std::max(from.y, y) + half + 1};
  Mask mask(intersect(bounds, Rect{0, 0, s->width, s->height}));
  if (mask.empty()) return true;
  mask.paint(
      [&](QPainter& p) {
        p.setPen(QPen(Qt::white, pen->width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Half a pixel is added because Qt's whole coordinates lie on pixel corners, while the
        // line must run through pixel centres.
        p.drawLine(QPointF(from.x + 0.5, from.y + 0.5), QPointF(x + 0.5, y + 0.5));
      },
      false);
  const std::uint32_t pixel = pixelOf(pen->colour);
  for (int j = mask.area.top; j < mask.area.bottom; ++j)
    for (int i = mask.area.left; i < mask.area.right; ++i)
      if (mask.coverage(i, j) >= 128) *pixelAt(*s, i, j) = pixel;
  return true;
}

// Paints the full shape into one mask and the shape inset by the pen width into another. Pixels in
// both take the brush, those in the outer alone take the pen, so the outline lies wholly inside
// the rectangle.
bool RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) {
  if (!dc) return false;
  Bitmap* s = dc->surface();
  if (!s) return true;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  Mask outer(intersect(Rect{left, top, right, bottom}, Rect{0, 0, s->width, s->height}));
  if (outer.empty()) return true;
  const Pen* pen = dc->pen;
  // With width 0 both masks are painted from the same path, so the pen branch below, which reads
  // pen, isn't reached. Keep the two paths identical in that case, since pen may be null.
  const int penWidth = pen && pen->style != PS_NULL ? pen->width : 0;
  const double rx = cornerWidth / 2.0, ry = cornerHeight / 2.0;
  outer.paint(
      [&](QPainter& p) {
        p.fillPath(roundedPath(left, top, right - left, bottom - top, rx, ry), Qt::white);
      },
      false);
  Mask inner(outer.area);
  inner.paint(
      [&](QPainter& p) {
        // A 100 wide shape with pen 3 and radius 10 leaves an interior 94 wide with radius 7.
        // Shrinking the radius with the box keeps the outline even around the corners.
        p.fillPath(roundedPath(left + penWidth, top + penWidth, right - left - 2.0 * penWidth,
                               bottom - top - 2.0 * penWidth, rx - penWidth, ry - penWidth),
                   Qt::white);
      },
      false);
  for (int j = outer.area.top; j < outer.area.bottom; ++j) {
    for (int i = outer.area.left; i < outer.area.right; ++i) {
      if (outer.coverage(i, j) < 128) continue;
      std::uint32_t pixel;
      if (inner.coverage(i, j) >= 128) {
        // When brushPixel returns false the surface keeps its pixel.
        if (brushPixel(*dc, dc->brush, i, j, pixel)) *pixelAt(*s, i, j) = pixel;
      } else {
        *pixelAt(*s, i, j) = pixelOf(pen->colour);
      }
    }
  }
  return true;
}

int DrawTextW(HDC dc, const char16_t* text, int count, Rect* rect, std::uint32_t format) {
  if (!dc || !text || !rect) return 0;
  // Must come before any font work, as Qt's fonts need the application object.
  ensureGuiApplication();
  const QString whole = count < 0 ? QString::fromUtf16(text) : QString::fromUtf16(text, count);
  if (whole.isEmpty()) return 0;
  const TextLayout layout = layOutText(fontFor(dc->font), whole, *rect, format);
  // Measuring changes only right and bottom of rect and returns before the surface is looked at.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + layout.width;
    rect->bottom = rect->top + layout.height;
    return layout.height;
  }
  Bitmap* s = dc->surface();
  // Counted from the top of rect, not of the text: one 16 pixel line at the bottom of a box from
  // 10 to 50 has top 34 and returns 40.
  const int result = layout.top - rect->top + layout.height;
  if (!s) return result;
  // DT_NOCLIP lifts the limit of rect only; the surface limit always holds because the pixel
  // writes don't check bounds.
  Rect clip{0, 0, s->width, s->height};
  if (!(format & DT_NOCLIP)) clip = intersect(clip, *rect);

  // The background goes first, since partly covered glyph edges blend with what is already there.
  // It fills the cell of each line, not the whole of rect.
  if (dc->bkMode == OPAQUE) {
    for (const TextLine& line : layout.lines) {
      const Rect cell = intersect(Rect{line.x, line.top, line.x + line.width, line.top + layout.lineHeight}, clip);
      for (int j = cell.top; j < cell.bottom; ++j)
        std::fill(pixelAt(*s, cell.left, j), pixelAt(*s, cell.left, j) + std::max(cell.right - cell.left, 0),
                  pixelOf(dc->bkColour));
    }
  }
  // Glyphs may overhang their advance (italics, accents): leave a margin of one line height.
  const int margin = layout.lineHeight;
  const Rect area = intersect(
      Rect{layout.left - margin, layout.top - margin, layout.right + margin, layout.top + layout.height + margin}, clip);
  if (area.right <= area.left || area.bottom <= area.top) return result;
  // One line that can't be composed sends the whole text through QPainter below.
  const bool composed = std::all_of(layout.lines.begin(), layout.lines.end(),
                                    [&](const TextLine& line) { return composable(layout.font, line.text); });
  if (composed) {
    // Plain text: composed from the glyphs kept per font, with the coverage Qt would paint,
    // over the box the glyphs cover.
    thread_local std::vector<PlacedGlyph> placed;
    thread_local std::vector<std::uint8_t> cover;
    placed.clear();
    // Left, top, right, bottom, started inside out so that the first min and max set it. If
    // nothing widens it, the intersection below is empty and nothing is drawn.
    int box[4] = {area.right, area.bottom, area.left, area.top};
    for (const TextLine& line : layout.lines) {
      placeGlyphs(layout.font, line.text, line.x, line.top + layout.ascent, area.left, area.right, placed, box);
      if (line.underlineWidth > 0) {
        const int ux = line.x + line.underlineX, uy = line.top + layout.ascent + 1;
        box[0] = std::min(box[0], ux);
        box[1] = std::min(box[1], uy);
        box[2] = std::max(box[2], ux + line.underlineWidth);
        box[3] = std::max(box[3], uy + 1);
      }
    }
    const Rect covered = intersect(Rect{box[0], box[1], box[2], box[3]}, area);
    if (covered.right <= covered.left || covered.bottom <= covered.top) return result;
    CoverageMask m{covered.left, covered.top, covered.right - covered.left, covered.bottom - covered.top, nullptr};
    // Zeroes the buffer for this text while keeping its capacity for the thread's next one. The
    // data pointer is taken afterwards because assign may move the storage.
    cover.assign(static_cast<std::size_t>(m.width) * m.height, 0);
    m.data = cover.data();
    addCoverage(placed, m);
    // Underlines join the glyphs in the mask before blending, so a pixel under both is blended
    // once.
    for (const TextLine& line : layout.lines)
      if (line.underlineWidth > 0) coverRect(m, line.x + line.underlineX, line.top + layout.ascent + 1, line.underlineWidth, 1);
    for (int j = covered.top; j < covered.bottom; ++j) {
      const std::uint8_t* a = &m.at(covered.left, j);
      std::uint32_t* d = pixelAt(*s, covered.left, j);
      for (int i = 0; i < m.width; ++i)
        if (a[i] != 0) d[i] = blend(d[i], dc->textColour, a[i]);
    }
    return result;
  }
  thread_local QImage scratch;
  Mask mask(area, scratch);
  mask.paint(
      [&](QPainter& p) {
        p.setFont(layout.font);
        // Only the mask's alpha is read, so white just stands for full coverage; the text colour
        // comes in at the blend.
        p.setPen(Qt::white);
        for (const TextLine& line : layout.lines) {
          // Qt places text by its baseline, hence the ascent added to the line's top.
          p.drawText(QPointF(line.x, line.top + layout.ascent), line.text);
          if (line.underlineWidth > 0)
            p.fillRect(line.x + line.underlineX, line.top + layout.ascent + 1, line.underlineWidth, 1, Qt::white);
        }
      },
      true);
  // Row by row: most of the mask is empty, so the scan itself must be cheap.
  const int w = mask.area.right - mask.area.left;
  for (int j = mask.area.top; j < mask.area.bottom; ++j) {
    const auto* cover = reinterpret_cast<const QRgb*>(mask.image->constScanLine(j - mask.area.top));
    std::uint32_t* d = pixelAt(*s, mask.area.left, j);
    for (int i = 0; i < w; ++i) {
      const int a = qAlpha(cover[i]);
      if (a != 0) d[i] = blend(d[i], dc->textColour, a);
    }
  }
  return result;
}

int DrawTextA(HDC dc, const char* utf8, int count, Rect* rect, std::uint32_t format) {
  if (!utf8) return 0;
  // Here count is in bytes, but DrawTextW takes UTF-16 units, so the converted length is passed
  // on: a two-byte "é" becomes a count of 1.
  const QString text = count < 0 ? QString::fromUtf8(utf8) : QString::fromUtf8(utf8, count);
  return DrawTextW(dc, reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int>(text.size()), rect, format);
}

}  // namespace tnv::gdi
