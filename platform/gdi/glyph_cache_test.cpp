// Lines composed from cached glyphs cover exactly the pixels, with exactly the coverage, that
// Qt's painting of the whole line gives: kerning, fractional pen positions and overlapping
// neighbours included, in the sizes and styles the lists and displays use.
#include "platform/gdi/glyph_cache.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <climits>
#include <memory>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text_layout.h"

namespace tnv::gdi {
namespace {

TEST(GlyphCache, ComposedLinesMatchQtsPaintingPixelForPixel) {
  ensureGuiApplication();
  const char* const texts[] = {
      "Artist 4711 - Title 1234",
      "AVAWAY To Ty LT. Yo Wa \"quoted\" 'x' (f) [j] {y}",
      // One text: split only so that the escape \xB3 ends before the "d" that follows it.
      ("Caf\xC3\xA9 \xC3\x86r\xC3\xB8 \xC5\x81\xC3\xB3" "d\xC5\xBA \xC3\x9F\xC3\xBF \xE2\x80\x94 \xE2\x80\x9Cok\xE2\x80\x9D\xE2\x80\xA6"),
      "!#$%&*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ\\^_`abcdefghijklmnopqrstuvwxyz|~",
      "office flow ffi fl 03:45 100%",
  };
  struct Style {
    int height, weight;
    bool italic;
  };
  const Style styles[] = {{-13, 400, false}, {-11, 700, false}, {16, 400, false}, {-15, 400, true}, {-24, 700, false}};
  int composedLines = 0;
  for (const Style& style : styles) {
    LogFont request;
    request.height = style.height;
    request.weight = style.weight;
    request.italic = style.italic;
    const HFONT handle = CreateFontIndirect(&request);
    const QFont font = fontFor(static_cast<const Font*>(handle));
    for (const char* utf8 : texts) {
      const QString text = QString::fromUtf8(utf8);
      if (!composable(font, text)) continue;  // a ligature in this font: Qt draws it
      ++composedLines;
      for (int x : {0, 3}) {
        const int width = 900, height = 80, baseline = 40;
        QImage qt(width, height, QImage::Format_ARGB32_Premultiplied);
        qt.fill(Qt::transparent);
        {
          QPainter p(&qt);
          p.setRenderHint(QPainter::Antialiasing, true);
          p.setRenderHint(QPainter::TextAntialiasing, true);
          p.setFont(font);
          p.setPen(Qt::white);
          p.drawText(QPointF(x + 10, baseline), text);
        }
        std::vector<std::uint8_t> cover(static_cast<std::size_t>(width) * height, 0);
        CoverageMask mask{0, 0, width, height, cover.data()};
        std::vector<PlacedGlyph> placed;
        int box[4] = {width, height, 0, 0};
        placeGlyphs(font, text, x + 10, baseline, 0, width, placed, box);
        addCoverage(placed, mask);
        int differing = 0, covered = 0;
        for (int j = 0; j < height; ++j)
          for (int i = 0; i < width; ++i) {
            const int want = qAlpha(qt.pixel(i, j));
            covered += want != 0;
            if (want != 0) {
              EXPECT_TRUE(i >= box[0] && i < box[2] && j >= box[1] && j < box[3]) << i << "," << j;
            }
            differing += mask.at(i, j) != want;
          }
        EXPECT_GT(covered, 0);
        EXPECT_EQ(differing, 0) << "'" << utf8 << "' at height " << style.height << " weight " << style.weight
                                << (style.italic ? " italic" : "") << ", x " << x;
      }
    }
    DeleteObject(handle);
  }
  EXPECT_GE(composedLines, 20);
  // Outside the plain Latin ranges Qt shapes the text itself.
  const QFont stock = fontFor(nullptr);
  EXPECT_FALSE(composable(stock, QString::fromUtf8("e\xCC\x81")));          // a combining mark
  EXPECT_FALSE(composable(stock, QString::fromUtf8("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85")));  // Arabic
  EXPECT_FALSE(composable(stock, QStringLiteral("a\tb")));
  QFont underlined = stock;
  underlined.setUnderline(true);
  EXPECT_FALSE(composable(underlined, QStringLiteral("ab")));
}

// A line of millions of characters: its pen, in 64ths of a pixel, passes the range of an int
// long before its end. Only the glyphs that show in the columns asked for are placed, each
// where a short line drawn from the same pen would place it, and placing stops past them.
TEST(GlyphCache, ALineLongerThanAnIntPenPlacesOnlyWhatShows) {
  ensureGuiApplication();
  LogFont request;
  request.height = -24;
  const HFONT handle = CreateFontIndirect(&request);
  const QFont font = fontFor(static_cast<const Font*>(handle));
  const QString text(3'000'000, u'W');
  ASSERT_GT(3'000'000.0 * QFontMetricsF(font).horizontalAdvance(u'W') * 64, 2.0 * INT_MAX);
  ASSERT_TRUE(composable(font, text));
  const int width = 900;
  std::vector<PlacedGlyph> placed;
  int box[4] = {width, 80, 0, 0};
  placeGlyphs(font, text, 10, 40, 0, width, placed, box);
  std::vector<PlacedGlyph> shortLine;
  int shortBox[4] = {width, 80, 0, 0};
  placeGlyphs(font, text.left(200), 10, 40, 0, width, shortLine, shortBox);
  ASSERT_FALSE(placed.empty());
  ASSERT_EQ(placed.size(), shortLine.size());
  for (std::size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(placed[i].x, shortLine[i].x) << i;
    EXPECT_EQ(placed[i].glyph, shortLine[i].glyph) << i;
  }
  // Placing stops within two ems (the farthest a glyph reaches from its pen) past the columns.
  const int em = QFontMetrics(font).height();
  EXPECT_LT(placed.back().x, width + 2 * em);
  EXPECT_LT(placed.size(), std::size_t(width / 20 + 8));
  // Far along the line (its origin 40 million pixels to the left, past an int in 64ths): the
  // glyphs that show there are placed across the columns.
  placed.clear();
  int farBox[4] = {width, 80, 0, 0};
  placeGlyphs(font, text, -40'000'000, 40, 0, width, placed, farBox);
  ASSERT_GT(placed.size(), 20u);
  EXPECT_LT(placed.size(), 200u);
  EXPECT_LE(placed.front().x, 0);
  EXPECT_GE(placed.back().x + 24, width);
  DeleteObject(handle);
}

}  // namespace
}  // namespace tnv::gdi
