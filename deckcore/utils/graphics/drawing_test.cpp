/*
 * Draws lines, rectangles, circles, pen shapes and text measurements on small in-memory surfaces
 * and reads the pixels back. Canvas fills its bitmap with a marker value first, so a test can
 * check both what was painted and what was left alone. The picture gradient is read through the
 * picture's own device context instead. Expected values are worked out by hand from the strip and
 * distance rules, except for text, which is compared with Qt's font metrics.
 */
#include "deckcore/draw.h"
#include "platform/gdi/testing/dib_surface.h"
#include "deckcore/utils/imaging/picture.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

using namespace tnv::gdi;

namespace {

// The top byte is not zero while drawing writes alpha 0, so a painted pixel differs from this
// value whatever its colour.
constexpr std::uint32_t kUntouched = 0x12345678;

struct Canvas : test_support::DibSurface {
  Canvas(int w, int h) : DibSurface(w, h, kUntouched) {}
  // Gives the colour with red in the low byte, whereas at() gives the stored 32-bit value with
  // alpha on top.
  Colour colourAt(int x, int y) const { return visGetPixel(dc, x, y); }
  // Every pixel painted exactly where the predicate says.
  void expectPainted(const std::function<bool(int, int)>& inside, Colour colour, const char* name) const {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // ASSERT leaves only this method, so a mismatch reports one pixel and the calling test
        // goes on with its next case.
        if (inside(x, y)) {
          ASSERT_EQ(colourAt(x, y), colour) << name << " at " << x << "," << y;
          ASSERT_EQ(at(x, y) >> 24, 0u) << name << ": drawing writes alpha 0";
        } else {
          ASSERT_EQ(at(x, y), kUntouched) << name << " at " << x << "," << y;
        }
      }
  }
};

struct Box {
  int left, top, right, bottom;  // inclusive-exclusive
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Expected boxes are the line's rectangle after widening, growth and clipping. The last case
// covers rows 38 to 42 before the 40-row surface cuts it to 38 and 39.
TEST(DrawLines, SolidLinesFillTheirWidenedAndGrownRectangle) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2, thickness;
    Box expected;
  };
  const Case cases[] = {
      {"a point is one pixel", 5, 5, 5, 5, 1, {5, 5, 6, 6}},
      {"horizontal, thickness 3, grows down", 0, 10, 100, 10, 3, {0, 10, 100, 13}},
      {"vertical, thickness 2, grows right", 7, 2, 7, 30, 2, {7, 2, 9, 30}},
      {"drawn upwards, grows from the far end", 0, 20, 50, 10, 3, {0, 10, 50, 22}},
      {"thickness 0 stays one pixel", 3, 4, 40, 4, 0, {3, 4, 40, 5}},
      {"clipped at the edges", -10, 38, 200, 38, 5, {0, 38, 120, 40}},
  };
  for (const Case& c : cases) {
    Canvas canvas(120, 40);
    vLine(canvas.dc, c.x1, c.y1, c.x2, c.y2, 0x0000FF, false, c.thickness, -1, 0);
    canvas.expectPainted([&](int x, int y) { return c.expected.contains(x, y); }, 0x0000FF, c.name);
    // The simple variant takes no thickness, so it can match only the cases that do not grow.
    if (c.thickness <= 1) {
      Canvas simple(120, 40);
      vLineStraightSimple(simple.dc, c.x1, c.y1, c.x2, c.y2, 0x0000FF);
      simple.expectPainted([&](int x, int y) { return c.expected.contains(x, y); }, 0x0000FF, c.name);
    }
  }
}

TEST(DrawRectangles, OutlineOfThicknessTwoReachesColumnAndRowTwenty) {
  Canvas canvas(30, 30);
  const Rect r{10, 10, 20, 20};
  // Gradient and vertical are on as well, to show that outline overrides them: colour 0xFFFFFF
  // must not appear.
  DrawRectangle(canvas.dc, &r, 0x00FF00, 0xFFFFFF, true, true, true, 2);
  canvas.expectPainted(
      [](int x, int y) {
        // The rectangle ends before 20, but its right and bottom edges grow outwards over 19 and
        // 20. The top and left ones cover 10 and 11.
        const bool inFrame = x >= 10 && x <= 20 && y >= 10 && y <= 20;
        return inFrame && (x <= 11 || x >= 19 || y <= 11 || y >= 19);
      },
      0x00FF00, "outline");
}

// Colour 1 is pure red and colour 2 black, so the whole pixel equals the red value of its strip.
// With 5 rows the last strip is 255 * 3 / 5 = 153.
TEST(DrawRectangles, GradientStripsStartAtTheFarEdgeAndNeverReachColourOne) {
  struct Case {
    const char* name;
    Rect rect;
    bool vertical;
    std::vector<int> reds;  // from the bottom row or right column inwards
  };
  const Case cases[] = {
      {"vertical, 4 rows", {0, 0, 3, 4}, true, {0, 0, 63, 127}},
      {"horizontal, 4 columns", {0, 0, 4, 2}, false, {0, 0, 63, 127}},
      {"one row: only colour 2", {0, 0, 5, 1}, true, {0}},
      {"vertical, 5 rows", {0, 0, 1, 5}, true, {0, 0, 51, 102, 153}},
  };
  for (const Case& c : cases) {
    Canvas canvas(6, 6);
    DrawRectangle(canvas.dc, &c.rect, 0x0000FF, 0x000000, false, true, c.vertical, 1);
    for (std::size_t k = 0; k < c.reds.size(); ++k) {
      // Strip k counts inwards from the exclusive right or bottom edge, hence the extra - 1.
      const int x = c.vertical ? c.rect.left : c.rect.right - 1 - static_cast<int>(k);
      const int y = c.vertical ? c.rect.bottom - 1 - static_cast<int>(k) : c.rect.top;
      EXPECT_EQ(canvas.colourAt(x, y), static_cast<Colour>(c.reds[k])) << c.name << " strip " << k;
    }
    // The column at rect.right is outside the rectangle.
    EXPECT_EQ(canvas.at(c.rect.right, c.rect.top), kUntouched) << c.name;
  }
}

// cpic_gradientFill has its own strip loop, so it is held to the same numbers here. It differs in
// choosing the axis by shape unless vertical is 1, and in writing alpha 255.
TEST(DrawRectangles, PictureGradientFollowsTheSameStripsWithOpaquePixels) {
  struct Case {
    const char* name;
    int left, top, right, bottom, vertical;
    bool expectVertical;
  };
  const Case cases[] = {
      {"taller than wide", 0, 0, 3, 4, 0, true},
      {"wider than tall", 0, 0, 4, 3, 0, false},
      {"square is horizontal", 0, 0, 4, 4, 0, false},
      {"forced vertical", 0, 0, 4, 3, 1, true},
  };
  for (const Case& c : cases) {
    CpicHandle pic = cpic_create(6, 6);
    cpic_gradientFill(pic, c.left, c.top, c.right, c.bottom, 0x0000FF, 0x000000, c.vertical);
    HDC dc = static_cast<HDC>(cpic_getHDC(pic));
    const int n = c.expectVertical ? c.bottom - c.top : c.right - c.left;
    std::vector<int> reds;
    for (int k = 0; k < n; ++k) {
      const int x = c.expectVertical ? c.left : c.right - 1 - k;
      const int y = c.expectVertical ? c.bottom - 1 - k : c.top;
      reds.push_back(static_cast<int>(visGetPixel(dc, x, y) & 0xFF));
    }
    // Three strips give 0, 0 and 255 * 1 / 3 = 85.
    const std::vector<int> expected = n == 4 ? std::vector<int>{0, 0, 63, 127} : std::vector<int>{0, 0, 85};
    EXPECT_EQ(reds, expected) << c.name;
    EXPECT_EQ(static_cast<deckcore::Picture*>(pic)->pixelAt(c.left, c.top)[3], 255) << c.name << ": picture fills are opaque";
    // The device context came from the picture, so all reading through it happens before this. The
    // checks above are EXPECTs, so a failed one still gets here.
    cpic_destroy(pic);
  }
  cpic_gradientFill(nullptr, 0, 0, 4, 4, 0, 0, 0);  // nothing to draw into: no effect
}

TEST(DrawLines, GradientDirectionChoosesTheAxis) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2, direction;
    bool vertical;
  };
  const Case cases[] = {
      {"1 is vertical even for a wide line", 0, 0, 8, 4, 1, true},
      {"0 is horizontal even for a tall line", 0, 0, 4, 8, 0, false},
      {"2 is horizontal", 0, 0, 4, 8, 2, false},
      {"negative follows the taller side", 0, 0, 4, 8, -1, true},
      {"negative follows the wider side", 0, 0, 8, 4, -1, false},
  };
  for (const Case& c : cases) {
    Canvas canvas(10, 10);
    // Comparing the two ends of a row is enough to tell the axis. In the 4 by 8 horizontal case
    // the bottom row runs from 127 at the left to 0 at the right.
    vLine(canvas.dc, c.x1, c.y1, c.x2, c.y2, 0xFFFFFF, false, 1, 0x000000, c.direction);
    // A vertical gradient keeps each row one colour; a horizontal one each column.
    const bool rowsUniform = canvas.colourAt(0, c.y2 - 1) == canvas.colourAt(c.x2 - 1, c.y2 - 1) &&
                             canvas.colourAt(0, 0) == canvas.colourAt(c.x2 - 1, 0);
    EXPECT_EQ(rowsUniform, c.vertical) << c.name;
    EXPECT_EQ(canvas.colourAt(c.x2 - 1, c.y2 - 1), 0x000000u) << c.name << ": starts with colour 2";
  }
}

// The box 10..30 gives centre 20,20 and radius 10, and half width 1 puts the soft edge between
// distances 9 and 11.
TEST(DrawCircles, FilledDiscIsColourInsideAndLeavesTheOutsideAlone) {
  Canvas canvas(41, 41);
  drawCircle(canvas.dc, 10, 10, 30, 30, 0x0000FF, 0xFFFFFF, 1.0f, true);
  EXPECT_EQ(canvas.colourAt(20, 20), 0x0000FFu);
  EXPECT_EQ(canvas.colourAt(20, 11), 0x0000FFu);  // distance 9: the inner edge, weight 1
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x)
      if (std::hypot(x - 20.0, y - 20.0) > 11.0) {
        ASSERT_EQ(canvas.at(x, y), kUntouched) << x << "," << y;
      }
  // On the soft edge the colour fades toward the background.
  const Colour edge = canvas.colourAt(30, 20);  // distance 10 = radius: halfway
  // Red is 255 in both colours, so only green and blue show the fade. At weight 0.5 green is 127
  // (0x7F), inside the bounds below.
  EXPECT_EQ(edge & 0xFF, 0xFFu);
  EXPECT_GT((edge >> 8) & 0xFF, 0x60u);
  EXPECT_LT((edge >> 8) & 0xFF, 0xA0u);
}

// Half width 2 puts the ring between distances 8 and 12, with full colour at 10.
TEST(DrawCircles, RingWithoutFillLeavesTheInsideAndIsFullAtMid) {
  Canvas canvas(41, 41);
  drawCircle(canvas.dc, 10, 10, 30, 30, 0x00FF00, 0x000000, 2.0f, false);
  EXPECT_EQ(canvas.at(20, 20), kUntouched);
  EXPECT_EQ(canvas.at(20, 14), kUntouched);        // distance 6 < inner 8
  EXPECT_EQ(canvas.colourAt(30, 20), 0x00FF00u);  // distance 10 = mid
  EXPECT_EQ(canvas.colourAt(20, 10), 0x00FF00u);
  EXPECT_EQ(canvas.at(20, 7), kUntouched);  // distance 13 > outer 12
}

TEST(DrawCircles, ArcFromZeroToPiPaintsOnlyBelowTheCentre) {
  Canvas canvas(41, 41);
  drawCircle2(canvas.dc, 10, 10, 30, 30, 0x0000FF, 0xFFFFFF, 0.0, std::numbers::pi, 1.0f, true);
  // Row 20 is in neither loop: its left half has angle pi, which belongs to the range, while its
  // right half has 2pi and does not.
  int below = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 41; ++x) ASSERT_EQ(canvas.at(x, y), kUntouched) << x << "," << y;
  for (int y = 21; y < 41; ++y)
    for (int x = 0; x < 41; ++x) below += canvas.at(x, y) != kUntouched;
  // Half a disc of radius 10 has an area of about 157 pixels.
  EXPECT_GT(below, 100);
  EXPECT_EQ(canvas.colourAt(20, 25), 0x0000FFu);

  Canvas right(41, 41);  // pi/2 .. 3pi/2: the left half (angle pi is straight left)
  drawCircle2(right.dc, 10, 10, 30, 30, 0x0000FF, 0xFFFFFF, std::numbers::pi / 2, 3 * std::numbers::pi / 2, 1.0f,
              true);
  // This pixel is straight left of the centre at angle pi. The one at 26,20 is straight right at
  // 2pi, beyond the end of 3pi/2.
  EXPECT_EQ(right.colourAt(14, 20), 0x0000FFu);
  EXPECT_EQ(right.at(26, 20), kUntouched);
}

// With width 0, inner and outer are both 5. The pixel at 0,5 is neither nearer nor farther, so it
// reaches the weight step, where the guard gives it full colour.
TEST(DrawCircles, ZeroEdgeWidthFillsWithoutDividingByZero) {
  Canvas canvas(11, 11);
  drawCircle(canvas.dc, 0, 0, 10, 10, 0x0000FF, 0xFFFFFF, 0.0f, true);
  EXPECT_EQ(canvas.colourAt(5, 5), 0x0000FFu);
  EXPECT_EQ(canvas.colourAt(0, 5), 0x0000FFu);  // exactly on the rim
}

TEST(DrawPenShapes, KindsDrawLinesAndRoundedRectanglesAndRestoreTheContext) {
  Canvas canvas(40, 30);
  // A brush of a known colour is selected first, so that the fill with colour 0 and the restored
  // context can both be recognised.
  HBRUSH own = CreateSolidBrush(0x00FFFF);
  HGDIOBJ original = SelectObject(canvas.dc, own);

  vLinesAdv(canvas.dc, 2, 2, 20, 2, 0x0000FF, 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(canvas.colourAt(10, 2), 0x0000FFu);
  EXPECT_EQ(canvas.at(20, 2), kUntouched);  // end point excluded

  // Fill colour 0: the context's own brush fills the shape.
  vLinesAdv(canvas.dc, 4, 6, 20, 20, 0x0000FF, 2, 4, 4, 0, 1, 0);
  EXPECT_EQ(canvas.colourAt(12, 13), 0x00FFFFu);
  EXPECT_EQ(canvas.colourAt(12, 6), 0x0000FFu);

  vLinesAdv(canvas.dc, 22, 6, 38, 22, 0x000000, 2, 4, 4, 0xFF0000, 1, 1);  // horizontal hatch
  // Twelve rows of one column are sampled. A solid fill would match in all of them and a missing
  // hatch in none, so the count must lie strictly between.
  int hatchRows = 0;
  for (int y = 8; y < 20; ++y) hatchRows += canvas.colourAt(30, y) == 0xFF0000u;
  EXPECT_GT(hatchRows, 0);
  EXPECT_LT(hatchRows, 12);  // gaps between the hatch lines: opaque background (white)
  EXPECT_EQ(canvas.colourAt(30, 9), 0xFFFFFFu);

  // The context still holds our brush and the stock pen.
  EXPECT_EQ(SelectObject(canvas.dc, original), own);
  DeleteObject(own);
}

TEST(DrawText, ExtentsAgreeWithQtMetricsOfTheBundledFont) {
  // Qt needs the application object before fonts can be measured.
  ensureGuiApplication();
  QFont reference("DejaVu Sans");
  reference.setPixelSize(24);
  reference.setBold(true);
  // Qt silently substitutes a missing font, and the metrics below would then belong to another
  // face.
  ASSERT_EQ(QFontInfo(reference).family(), "DejaVu Sans");
  const QFontMetrics fm(reference);
  LogFont lf;
  // A negative height asks for the character height without internal leading, which matches a Qt
  // pixel size of 24.
  lf.height = -24;
  lf.weight = 700;
  HFONT font = CreateFontIndirect(&lf);
  Canvas canvas(4, 4);
  HGDIOBJ old = SelectObject(canvas.dc, font);
  for (const char* text : {"Deck A", "128.00 BPM", "", "\xE2\x99\xAB Mix"}) {
    EXPECT_EQ(GetTextWidth(canvas.dc, text), fm.horizontalAdvance(QString::fromUtf8(text))) << text;
    // Empty text measures 0 high, not one line of the font.
    EXPECT_EQ(GetTextHeight(canvas.dc, text), *text ? fm.height() : 0) << text;
  }
  EXPECT_EQ(GetTextWidth(canvas.dc, nullptr), 0);
  EXPECT_EQ(GetTextWidth(nullptr, "x"), 0);
  SelectObject(canvas.dc, old);
  DeleteObject(font);
}

TEST(DrawColours, RgbSplitEqualityWithToleranceAndMix) {
  std::uint8_t r, g, b;
  // The top byte 0x7F must not show up in any output.
  GetRGB(0x7F112233, &r, &g, &b);
  EXPECT_EQ(r, 0x33);
  EXPECT_EQ(g, 0x22);
  EXPECT_EQ(b, 0x11);

  struct Equal {
    std::uint32_t a, b;
    int tolerance;
    bool expected;
  };
  // The first pair differs only in the top byte, which counts at tolerance 0 but not at 5. A
  // channel difference of 5 passes at tolerance 5 and one of 6 does not.
  const Equal equal[] = {
      {0x01000000, 0x00000000, 5, true},  {0x01000000, 0x00000000, 0, false},
      {0x00102030, 0x00102030, 0, true},  {0x00102030, 0x00152530, 5, true},
      {0x00102030, 0x00162030, 5, false}, {0x00000000, 0x00000001, -1, false},
  };
  for (const Equal& e : equal) EXPECT_EQ(ColorEqual(e.a, e.b, e.tolerance), e.expected) << std::hex << e.a << " " << e.b;

  struct Mix {
    Colour a, b;
    float t;
    Colour expected;
  };
  // Half of 255 is 127.5, cut to 0x7F. For t = -1 the sum is 2 * 16 - 0 = 32, so the mix goes past
  // colour a.
  const Mix mixes[] = {
      {0x000000, 0xFFFFFF, 0.0f, 0x000000}, {0x000000, 0xFFFFFF, 1.0f, 0xFFFFFF},
      {0x0000FF, 0xFF0000, 0.5f, 0x7F007F}, {0x000000, 0x0000C8, 2.0f, 0x000090},  // 400 kept to its byte
      {0x000010, 0x000000, -1.0f, 0x000020}, {0x000000, 0x0000FF, NAN, 0x000000},
  };
  for (const Mix& m : mixes) EXPECT_EQ(getColorMix(m.a, m.b, m.t), m.expected) << std::hex << m.a << " " << m.b << " " << m.t;
}

}  // namespace
