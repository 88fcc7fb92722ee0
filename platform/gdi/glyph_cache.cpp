#include "platform/gdi/glyph_cache.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace tnv::gdi {

struct Glyph {
  int dx = 0, dy = 0, width = 0, height = 0;  // the covered box from the pen position's pixel
  std::vector<std::uint8_t> coverage;
};

namespace {

// Positions are kept in Qt's own fixed point: 64ths of a pixel.
constexpr int kFixedOne = 64;

bool plainCharacter(char16_t c) {
  if (c >= 0x20 && c <= 0x7E) return true;
  // Latin-1 and Latin Extended-A, without the soft hyphen (shaping may hide it).
  if (c >= 0xA0 && c <= 0x17F) return c != 0xAD;
  switch (c) {
    case 0x2013: case 0x2014: case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x2022: case 0x2026:
      return true;
    default:
      return false;
  }
}


// Where glyph b starts after glyph a (a's advance with the pair's kerning), and whether Qt
// draws the pair as those two glyphs at all (no ligature).
struct Pair {
  int advance = 0;
  bool separate = true;
};

class FontGlyphs {
 public:
  explicit FontGlyphs(const QFont& font) : font_(font) {
    const QFontMetrics fm(font);
    em_ = std::max(fm.height(), 8);
  }
  const QFont& font() const { return font_; }
  int em() const { return em_; }

  // A glyph drawn at that 64th of a pixel after a whole pixel, as Qt draws it there.
  const Glyph& glyph(char16_t c, int fraction) {
    const std::uint32_t key = (std::uint32_t(c) << 6) | std::uint32_t(fraction);
    if (const auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    return glyphs_.emplace(key, render(c, fraction)).first->second;
  }
  // Drops every glyph once many are kept; never while placed glyphs are in use.
  void trim() {
    if (glyphs_.size() >= kMaxGlyphs) glyphs_.clear();
  }

  const Pair& pair(char16_t a, char16_t b) {
    const std::uint32_t key = (std::uint32_t(a) << 16) | b;
    if (const auto it = pairs_.find(key); it != pairs_.end()) return it->second;
    if (pairs_.size() >= kMaxPairs) pairs_.clear();
    return pairs_.emplace(key, measure(a, b)).first->second;
  }

 private:
  static constexpr std::size_t kMaxGlyphs = 16384, kMaxPairs = 65536;

  Glyph render(char16_t c, int fraction) {
    const int margin = 2 * em_;
    const int side = 4 * em_;
    if (canvas_.width() < side || canvas_.height() < side)
      canvas_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas_.fill(Qt::transparent);
    {
      QPainter p(&canvas_);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setRenderHint(QPainter::TextAntialiasing, true);
      p.setFont(font_);
      p.setPen(Qt::white);
      p.drawText(QPointF(margin + double(fraction) / kFixedOne, margin), QString(QChar(c)));
    }
    int left = side, top = side, right = -1, bottom = -1;
    for (int y = 0; y < canvas_.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(canvas_.constScanLine(y));
      for (int x = 0; x < canvas_.width(); ++x) {
        if (qAlpha(row[x]) == 0) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    Glyph g;
    if (right < 0) return g;  // a space
    g.dx = left - margin;
    g.dy = top - margin;
    g.width = right - left + 1;
    g.height = bottom - top + 1;
    g.coverage.resize(static_cast<std::size_t>(g.width) * g.height);
    for (int y = 0; y < g.height; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(canvas_.constScanLine(top + y));
      for (int x = 0; x < g.width; ++x)
        g.coverage[static_cast<std::size_t>(y) * g.width + x] = static_cast<std::uint8_t>(qAlpha(row[left + x]));
    }
    return g;
  }

  Pair measure(char16_t a, char16_t b) {
    Pair out;
    const QChar both[2] = {QChar(a), QChar(b)};
    QTextLayout layout(QString(both, 2), font_);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs[0].glyphIndexes().size() != 2) {
      out.separate = false;
      return out;
    }
    const QList<QPointF> positions = runs[0].positions();
    out.advance = static_cast<int>(std::lround((positions[1].x() - positions[0].x()) * kFixedOne));
    return out;
  }

  QFont font_;
  int em_ = 16;
  QImage canvas_;
  std::unordered_map<std::uint32_t, Glyph> glyphs_;
  std::unordered_map<std::uint32_t, Pair> pairs_;
};

// The fonts a thread draws with: a few, the oldest dropped.
FontGlyphs& glyphsOf(const QFont& font) {
  struct Held {
    std::array<std::unique_ptr<FontGlyphs>, 6> fonts;
    std::size_t next = 0;
  };
  // Never destroyed: fonts must not outlive the application, and the threads that draw are few.
  thread_local auto* held = new Held;
  for (auto& f : held->fonts)
    if (f && f->font() == font) return *f;
  auto& slot = held->fonts[held->next];
  held->next = (held->next + 1) % held->fonts.size();
  slot = std::make_unique<FontGlyphs>(font);
  return *slot;
}

// Qt's text painting lays each glyph's coverage over what is there: c + d * (255 - c) / 255,
// rounded as its pixel arithmetic rounds.
inline std::uint8_t over(std::uint8_t d, int c) {
  if (c >= 255) return 255;
  const int t = d * (255 - c);
  return static_cast<std::uint8_t>(c + ((t + (t >> 8) + 0x80) >> 8));
}

void addGlyph(const Glyph& g, int x0, int y0, CoverageMask& mask) {
  const int left = std::max(x0, mask.left), right = std::min(x0 + g.width, mask.left + mask.width);
  const int top = std::max(y0, mask.top), bottom = std::min(y0 + g.height, mask.top + mask.height);
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* from = &g.coverage[static_cast<std::size_t>(y - y0) * g.width + (left - x0)];
    std::uint8_t* to = &mask.at(left, y);
    for (int x = 0; x < right - left; ++x)
      if (from[x]) to[x] = over(to[x], from[x]);
  }
}

}  // namespace

bool composable(const QFont& font, const QString& text) {
  if (font.underline() || font.strikeOut() || font.overline() || font.letterSpacing() != 0 || font.wordSpacing() != 0)
    return false;
  for (const QChar c : text)
    if (!plainCharacter(c.unicode())) return false;
  FontGlyphs& glyphs = glyphsOf(font);
  glyphs.trim();
  for (qsizetype i = 0; i + 1 < text.size(); ++i)
    if (!glyphs.pair(text[i].unicode(), text[i + 1].unicode()).separate) return false;
  return true;
}

void placeGlyphs(const QFont& font, const QString& text, int x, int y, int left, int right,
                 std::vector<PlacedGlyph>& out, int box[4]) {
  FontGlyphs& glyphs = glyphsOf(font);
  // A glyph covers at most two ems either side of its pen (see render); once the pen is past
  // right by more, nothing later shows. The pen is wide: millions of characters pass an int.
  const std::int64_t reach = 2 * std::int64_t(glyphs.em());
  std::int64_t pen = 0;  // in 64ths from x
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    const std::int64_t whole = pen >= 0 ? pen / kFixedOne : -((-pen + kFixedOne - 1) / kFixedOne);
    const std::int64_t at = x + whole;
    if (at - reach >= right) break;
    const std::int64_t next = i + 1 < text.size() ? pen + glyphs.pair(c, text[i + 1].unicode()).advance : pen;
    if (at + reach <= left) {
      pen = next;
      continue;
    }
    const Glyph& g = glyphs.glyph(c, static_cast<int>(pen - whole * kFixedOne));
    pen = next;
    if (g.width == 0) continue;
    const int gx = static_cast<int>(at + g.dx), gy = y + g.dy;
    out.push_back({&g, gx, gy});
    box[0] = std::min(box[0], gx);
    box[1] = std::min(box[1], gy);
    box[2] = std::max(box[2], gx + g.width);
    box[3] = std::max(box[3], gy + g.height);
  }
}

void addCoverage(const std::vector<PlacedGlyph>& glyphs, CoverageMask& mask) {
  for (const PlacedGlyph& p : glyphs) addGlyph(*p.glyph, p.x, p.y, mask);
}

void coverRect(CoverageMask& mask, int left, int top, int width, int height) {
  const int l = std::max(left, mask.left), r = std::min(left + width, mask.left + mask.width);
  const int t = std::max(top, mask.top), b = std::min(top + height, mask.top + mask.height);
  for (int y = t; y < b; ++y)
    if (r > l) std::memset(&mask.at(l, y), 255, static_cast<std::size_t>(r - l));
}

}  // namespace tnv::gdi
