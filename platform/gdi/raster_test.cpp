/*
 * Drives the drawing calls on small in-memory surfaces and compares the resulting pixels, read
 * straight from the bitmap's bits, with values worked out by hand or by a simple per-pixel rule.
 * Two colour layouts meet here: colours passed to or returned by the calls are 0x00BBGGRR, while
 * stored 32-bit pixels are 0x00RRGGBB, so a red pen 0x0000FF leaves 0x00FF0000. Surfaces start
 * filled with a value the drawing should not produce, which makes untouched pixels recognisable.
 * Text tests start the Qt application first, because Qt fonts need one, and measure with
 * DT_CALCRECT before they check where the drawing went.
 */
#include "platform/gdi/gdi.h"
#include "platform/gdi/testing/dib_surface.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tnv::gdi {
namespace {

using Surface = test_support::DibSurface;

TEST(GdiBitBlt, RasterOperationsCombineAllThirtyTwoBits) {
  // The top bytes 0x80 and 0x40 differ as well, so an operation that skipped or cleared alpha
  // would show. SRCINVERT, for instance, must give 0xC05A963C, not 0x005A963C.
  constexpr std::uint32_t S = 0x80F0CC33, D = 0x40AA5A0F;
  constexpr Colour brushColour = 0x00336699;   // pattern pixel 0x00996633, alpha 0
  constexpr std::uint32_t P = 0x00996633;
  struct Case {
    const char* name;
    std::uint32_t rop;
    std::uint32_t expected;
  };
  // Each expectation is the bitwise formula of its operation. In the last row a set source bit
  // keeps the destination and a clear one takes the pattern: for the red bytes S=F0, D=AA, P=99
  // that is A0 | 09 = A9.
  const Case cases[] = {
      {"SRCCOPY keeps the source alpha", SRCCOPY, S},
      {"SRCAND", SRCAND, S & D},
      {"SRCPAINT", SRCPAINT, S | D},
      {"SRCINVERT", SRCINVERT, S ^ D},
      {"SRCERASE", SRCERASE, S & ~D},
      {"NOTSRCCOPY", NOTSRCCOPY, ~S},
      {"NOTSRCERASE", NOTSRCERASE, ~(S | D)},
      {"MERGEPAINT", MERGEPAINT, ~S | D},
      {"MERGECOPY", MERGECOPY, P & S},
      {"DSTINVERT", DSTINVERT, ~D},
      {"BLACKNESS", BLACKNESS, 0},
      {"WHITENESS", WHITENESS, 0xFFFFFFFF},
      {"PATCOPY", PATCOPY, P},
      {"PATINVERT", PATINVERT, P ^ D},
      {"PATPAINT", PATPAINT, P | ~S | D},
      {"source selects pattern or destination (0xB8)", 0x00B8074A, (S & D) | (~S & P)},
  };
  for (const Case& c : cases) {
    // Fresh surfaces for each case keep one operation's result from becoming the next one's
    // destination. The block is a single pixel of a 3 x 2 target, so a spill to the left or below
    // is caught.
    Surface src(3, 2, S), dst(3, 2, D);
    HBRUSH brush = CreateSolidBrush(brushColour);
    HGDIOBJ old = SelectObject(dst.dc, brush);
    EXPECT_TRUE(BitBlt(dst.dc, 1, 0, 1, 1, src.dc, 0, 0, c.rop)) << c.name;
    EXPECT_EQ(dst.at(1, 0), c.expected) << c.name;
    EXPECT_EQ(dst.at(0, 0), D) << c.name << ": outside the block";
    EXPECT_EQ(dst.at(1, 1), D) << c.name << ": outside the block";
    // The old brush goes back first, so that the context no longer holds the brush when it is
    // deleted.
    SelectObject(dst.dc, old);
    DeleteObject(brush);
  }
}

// Clipping an edge on one bitmap has to move the matching edge on the other by the same amount.
// With the target corner at (-2, -1) and the source at (0, 0), target pixel (0, 0) must receive
// source pixel (2, 1), not (0, 0).
TEST(GdiBitBlt, ClipsToBothBitmapsMovingTheCornersTogether) {
  struct Case {
    const char* name;
    int x, y, w, h, sx, sy;
  };
  // A block that is empty, of negative size or wholly outside either bitmap still counts as
  // success and copies nothing.
  const Case cases[] = {
      {"plain", 2, 1, 3, 2, 4, 0},
      {"source from a negative column", 0, 0, 10, 4, -3, 0},
      {"source from a negative row", 1, 0, 4, 6, 0, -2},
      {"target from a negative corner", -2, -1, 5, 3, 0, 0},
      {"both negative", -1, 0, 6, 2, -2, 0},
      {"past the right and bottom edges", 7, 2, 9, 9, 0, 0},
      {"source past its edges", 0, 0, 9, 9, 8, 3},
      {"zero width", 1, 1, 0, 3, 0, 0},
      {"zero height", 1, 1, 3, 0, 0, 0},
      {"negative size", 4, 3, -3, -2, 0, 0},
      {"wholly outside the target", 10, 0, 3, 3, 0, 0},
      {"wholly outside the source", 0, 0, 3, 3, -5, 0},
  };
  constexpr int W = 10, H = 4;
  for (const Case& c : cases) {
    Surface src(W, H), dst(W, H);
    // Source values are distinct and nonzero, so a pixel from the wrong place and a pixel never
    // written (still 0) can be told apart.
    for (int i = 0; i < W * H; ++i) src.bits[i] = 0x01000000u + i;
    EXPECT_TRUE(BitBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, SRCCOPY)) << c.name;
    // Each target pixel of the requested block whose source lies inside the source is copied.
    for (int ty = 0; ty < H; ++ty) {
      for (int tx = 0; tx < W; ++tx) {
        // Works backwards from the target pixel to its source, independently of how the copy
        // clips. For a source column of -3, target column 3 maps to source column 0, and columns 0
        // to 2 map outside and stay 0. A negative width makes inBlock false everywhere.
        const int sx = c.sx + tx - c.x, sy = c.sy + ty - c.y;
        const bool inBlock = tx >= c.x && tx < c.x + c.w && ty >= c.y && ty < c.y + c.h;
        const bool inSource = sx >= 0 && sx < W && sy >= 0 && sy < H;
        const std::uint32_t expected = inBlock && inSource ? src.at(sx, sy) : 0;
        ASSERT_EQ(dst.at(tx, ty), expected) << c.name << " at " << tx << "," << ty;
      }
    }
  }
}

// The copy that writes only what differs leaves the target as SRCCOPY would, over the same
// clipping cases, and tells exactly the bands of rows that differed.
TEST(GdiCopyChangedPixels, EndsAsSrcCopyAndTellsTheBandsThatDiffered) {
  struct Case {
    const char* name;
    int x, y, w, h, sx, sy;
  };
  const Case cases[] = {
      {"whole", 0, 0, 10, 6, 0, 0},          {"inner block", 2, 1, 5, 4, 2, 1},
      {"negative target corner", -2, -1, 8, 5, 0, 0}, {"source past its edges", 0, 0, 12, 9, 3, 2},
      {"zero size", 1, 1, 0, 0, 0, 0},
  };
  constexpr int W = 10, H = 6;
  for (const Case& c : cases) {
    Surface src(W, H), dst(W, H), expected(W, H);
    // Source and target start equal, so with matching offsets only the planted pixels below
    // differ. The cases with shifted offsets differ in every copied pixel: a source offset of (3,
    // 2) shifts the values by 2 * 10 + 3 = 23.
    for (int i = 0; i < W * H; ++i) src.bits[i] = dst.bits[i] = expected.bits[i] = 0x00102030u + i;
    // Rows 1 and 2 differ in columns 3..5 and 4..7, row 4 at column 8.
    for (int x = 3; x <= 5; ++x) src.at(x, 1) = 7;
    for (int x = 4; x <= 7; ++x) src.at(x, 2) = 8;
    src.at(8, 4) = 9;
    // A plain SRCCOPY onto an identical third surface gives the reference result, including its
    // clipping.
    ASSERT_TRUE(BitBlt(expected.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, SRCCOPY)) << c.name;
    std::vector<Rect> told;
    ASSERT_TRUE(CopyChangedPixels(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy,
                                  [&](const Rect& r) { told.push_back(r); }))
        << c.name;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(dst.at(x, y), expected.at(x, y)) << c.name << " at " << x << "," << y;
    // Every told pixel lies in a band, and every pixel the copy changed was told.
    std::vector<bool> inBand(W * H, false);
    // The reported rectangles are in target coordinates with right and bottom excluded. They must
    // already be clipped to the target, since they index the map directly.
    for (const Rect& r : told)
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) inBand[static_cast<std::size_t>(y * W + x)] = true;
    // The target has been overwritten by now, so its starting content is rebuilt to find which
    // pixels the copy really changed. A band may also cover unchanged pixels; the check runs only
    // from changed to told.
    Surface before(W, H);
    for (int i = 0; i < W * H; ++i) before.bits[i] = 0x00102030u + i;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (expected.at(x, y) != before.at(x, y)) {
          EXPECT_TRUE(inBand[static_cast<std::size_t>(y * W + x)]) << c.name << ": " << x << "," << y << " not told";
        }
    // Strictly greater, because a top equal to the previous bottom would mean two touching bands
    // that should have been reported as one. It also requires the bands to arrive from top to
    // bottom.
    for (std::size_t i = 1; i < told.size(); ++i)
      EXPECT_GT(told[i].top, told[i - 1].bottom) << c.name << ": bands of consecutive rows are one";
  }
  // The whole copy: rows 1-2 are one band spanning columns 3..7, row 4 another.
  Surface src(W, H), dst(W, H);
  for (int x = 3; x <= 5; ++x) src.at(x, 1) = 7;
  for (int x = 4; x <= 7; ++x) src.at(x, 2) = 8;
  src.at(8, 4) = 9;
  std::vector<Rect> told;
  CopyChangedPixels(dst.dc, 0, 0, W, H, src.dc, 0, 0, [&](const Rect& r) { told.push_back(r); });
  ASSERT_EQ(told.size(), 2u);
  // The band is the union of its rows: columns 3..5 and 4..7 give left 3 and an excluded right of
  // 8, and rows 1..2 give top 1 and bottom 3.
  EXPECT_EQ(told[0].left, 3);
  EXPECT_EQ(told[0].top, 1);
  EXPECT_EQ(told[0].right, 8);
  EXPECT_EQ(told[0].bottom, 3);
  EXPECT_EQ(told[1].left, 8);
  EXPECT_EQ(told[1].top, 4);
  EXPECT_EQ(told[1].right, 9);
  EXPECT_EQ(told[1].bottom, 5);
  // The first copy made both surfaces equal, so repeating it must not call back at all.
  told.clear();
  CopyChangedPixels(dst.dc, 0, 0, W, H, src.dc, 0, 0, [&](const Rect& r) { told.push_back(r); });
  EXPECT_TRUE(told.empty()) << "a copy of what is there changed something";
}

// Target column 3 receives source column 0 (100) and column 9 receives column 6 (106). Columns 0
// to 2 have no source and keep their 0.
TEST(GdiBitBlt, NegativeSourceColumnCopiesSevenColumnsToTheRightPlace) {
  Surface src(10, 1), dst(10, 1);
  for (int i = 0; i < 10; ++i) src.at(i, 0) = 100 + i;
  BitBlt(dst.dc, 0, 0, 10, 1, src.dc, -3, 0, SRCCOPY);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dst.at(i, 0), i < 3 ? 0u : 100u + (i - 3)) << i;
}

TEST(GdiBitBlt, OverlappingTransferWithinOneBitmapReadsTheOriginal) {
  Surface s(6, 3);
  for (int i = 0; i < 18; ++i) s.bits[i] = i;
  // Each pixel holds y * 6 + x. A plain top-down copy in place would overwrite (1, 1) with 0
  // before row 2 reads it, leaving 0 at (2, 2) instead of the original 7.
  BitBlt(s.dc, 1, 1, 5, 2, s.dc, 0, 0, SRCCOPY);  // down and right by one
  EXPECT_EQ(s.at(1, 1), 0u);
  EXPECT_EQ(s.at(5, 2), 10u);
  EXPECT_EQ(s.at(2, 2), 7u);
  BitBlt(s.dc, 0, 0, 5, 3, s.dc, 1, 0, SRCINVERT);  // left by one, combining
  EXPECT_EQ(s.at(0, 0), 0u ^ 1u);
}

// A null source context is an error only for operations that use the source. The failed SRCCOPY
// must also leave the target alone, which the 7 still found at (1, 1) confirms.
TEST(GdiBitBlt, MissingSourceFailsWhenTheOperationReadsIt) {
  Surface dst(2, 2, 7);
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
  EXPECT_EQ(dst.at(0, 0), 0u);
  EXPECT_EQ(dst.at(1, 1), 7u);
  EXPECT_FALSE(BitBlt(nullptr, 0, 0, 1, 1, dst.dc, 0, 0, SRCCOPY));
}

TEST(GdiStretchBlt, NearestPixelScalingAndMirroring) {
  Surface src(2, 1), dst(4, 2);
  src.at(0, 0) = 0xA;
  src.at(1, 0) = 0xB;
  // Target columns take the source column under their centre: column 1 has its centre at 1.5 * 2 /
  // 4 = 0.75, so source column 0, and column 2 at 1.25, so source column 1.
  EXPECT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
  const std::uint32_t doubled[] = {0xA, 0xA, 0xB, 0xB};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.at(x, y), doubled[x]) << x << "," << y;

  Surface mirrored(4, 1);
  // A negative width runs leftwards from x = 4 and covers columns 3 down to 0, so the first source
  // column ends up on the right.
  StretchBlt(mirrored.dc, 4, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
  const std::uint32_t backwards[] = {0xB, 0xB, 0xA, 0xA};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(mirrored.at(x, 0), backwards[x]) << x;

  Surface shrunk(1, 1);
  StretchBlt(shrunk.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(shrunk.at(0, 0), 0xBu);  // the centre of 2 columns falls on the second
}

TEST(GdiBitBlt, EightBitBottomUpSourceConvertsThroughItsColourTable) {
  BitmapInfoHeader h;
  h.width = 3;
  h.height = 2;  // bottom-up: the first stored row is the bottom one
  h.bitCount = 8;
  h.clrUsed = 3;
  // Entries are in blue, green, red order, so index 0 becomes the pixel 0x00302010.
  const RgbQuad colours[3] = {{0x10, 0x20, 0x30, 0}, {0x40, 0x50, 0x60, 0}, {0x70, 0x80, 0x90, 0}};
  void* p = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &h, colours, &p);
  ASSERT_NE(bmp, nullptr);
  auto* idx = static_cast<std::uint8_t*>(p);
  // The second stored row {0, 1, 2} is the top of the picture. A reader that ignored the bottom-up
  // order would find index 2 at (0, 0) instead of index 0.
  const std::uint8_t stored[2][4] = {{2, 2, 2, 0}, {0, 1, 2, 0}};  // rows padded to 4 bytes
  std::memcpy(idx, stored, sizeof stored);
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, bmp);
  Surface dst(3, 2, 0xFFFFFFFF);
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 3, 2, src, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.at(0, 0), 0x00302010u);
  EXPECT_EQ(dst.at(1, 0), 0x00605040u);
  EXPECT_EQ(dst.at(2, 1), 0x00908070u);
  EXPECT_EQ(GetPixel(src, 1, 0), 0x00405060u);  // colours read back as 0x00BBGGRR
  SelectObject(src, old);
  DeleteDC(src);
  DeleteObject(bmp);
}

TEST(GdiFill, FillRectExcludesRightAndBottomAndWritesAlphaZero) {
  struct Case {
    const char* name;
    Rect r;
    int filled;  // pixels expected painted
  };
  // The counts follow from the excluded edges: {1, 1, 3, 4} is 2 columns by 3 rows, and {4, 4, 2,
  // 2} is reordered to 2..4 both ways, giving 2 x 2. An empty rectangle paints nothing yet still
  // returns 1.
  const Case cases[] = {
      {"inside", {1, 1, 3, 4}, 6},
      {"clipped at every side", {-5, -5, 50, 50}, 36},
      {"empty", {3, 3, 3, 5}, 0},
      {"inverted fills its ordered form", {4, 4, 2, 2}, 4},
  };
  for (const Case& c : cases) {
    // The background is black with full alpha, so the zero alpha of a filled pixel is visible in
    // the comparison.
    Surface s(6, 6, 0xFF000000);
    HBRUSH brush = CreateSolidBrush(0x00112233);
    EXPECT_EQ(FillRect(s.dc, &c.r, brush), 1) << c.name;
    int painted = 0;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        if (s.at(x, y) != 0xFF000000) {
          ++painted;
          EXPECT_EQ(s.at(x, y), 0x00332211u) << c.name;
          EXPECT_TRUE(x >= std::min(c.r.left, c.r.right) && x < std::max(c.r.left, c.r.right) &&
                      y >= std::min(c.r.top, c.r.bottom) && y < std::max(c.r.top, c.r.bottom))
              << c.name;
        }
    EXPECT_EQ(painted, c.filled) << c.name;
    DeleteObject(brush);
  }
}

TEST(GdiFill, HatchGapsFollowTheBackgroundMode) {
  LogBrush lb{BS_HATCHED, 0x0000FF, HS_HORIZONTAL};
  HBRUSH hatch = CreateBrushIndirect(&lb);
  const Rect all{0, 0, 8, 8};
  Surface transparent(8, 8, 0x11111111), opaque(8, 8, 0x11111111);
  SetBkMode(transparent.dc, TRANSPARENT);
  SetBkColor(opaque.dc, 0x00FF00);
  FillRect(transparent.dc, &all, hatch);
  FillRect(opaque.dc, &all, hatch);
  int lines = 0;
  for (int y = 0; y < 8; ++y) {
    // The line's row is read from the transparent surface rather than assumed, and the count after
    // the loop ensures there is exactly one. The opaque surface must have its line on the same
    // row, with the background colour in the gaps.
    const bool line = transparent.at(0, y) == 0x00FF0000u;
    lines += line;
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(transparent.at(x, y), line ? 0x00FF0000u : 0x11111111u);
      EXPECT_EQ(opaque.at(x, y), line ? 0x00FF0000u : 0x0000FF00u);
    }
  }
  EXPECT_EQ(lines, 1);  // one row in eight
  DeleteObject(hatch);
  lb.hatch = 9;
  EXPECT_EQ(CreateBrushIndirect(&lb), nullptr);
}

TEST(GdiPixels, SetAndGetOutsideTheBitmapFail) {
  Surface s(2, 2);
  struct Case { int x, y; bool inside; };
  const Case cases[] = {{0, 0, true}, {1, 1, true}, {-1, 0, false}, {0, -1, false}, {2, 0, false}, {0, 2, false}};
  for (const Case& c : cases) {
    // The top byte of the colour is dropped: 0x01ABCDEF returns and reads back as 0xABCDEF, and is
    // stored as 0x00EFCDAB.
    EXPECT_EQ(SetPixel(s.dc, c.x, c.y, 0x01ABCDEF), c.inside ? 0xABCDEFu : CLR_INVALID) << c.x << "," << c.y;
    EXPECT_EQ(GetPixel(s.dc, c.x, c.y), c.inside ? 0xABCDEFu : CLR_INVALID) << c.x << "," << c.y;
  }
  EXPECT_EQ(s.at(1, 1), 0x00EFCDABu);
  // A context with no bitmap selected has no pixels, so even (0, 0) fails.
  HDC empty = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetPixel(empty, 0, 0), CLR_INVALID);
  EXPECT_FALSE(SetPixelV(empty, 0, 0, 0));
  DeleteDC(empty);
}

// Lists the pixels that no longer hold 0xFFFFFFFF, so the surface must have been filled with that
// value. The order is by row, then column, whatever direction the drawing took: a line going up
// from (2, 4) is listed from (2, 2) down.
std::vector<std::pair<int, int>> painted(Surface& s) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.at(x, y) != 0xFFFFFFFF) out.emplace_back(x, y);
  return out;
}

TEST(GdiLine, OnePixelPenLeavesTheEndPointOut) {
  using Pts = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    Pts expected;
  };
  const Case cases[] = {
      {"horizontal", 1, 1, 4, 1, {{1, 1}, {2, 1}, {3, 1}}},
      {"vertical upwards", 2, 4, 2, 1, {{2, 2}, {2, 3}, {2, 4}}},
      {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {"single point draws nothing", 3, 3, 3, 3, {}},
      {"clipped", -2, 0, 2, 0, {{0, 0}, {1, 0}}},
  };
  for (const Case& c : cases) {
    Surface s(6, 6, 0xFFFFFFFF);
    MoveToEx(s.dc, c.x1, c.y1, nullptr);
    EXPECT_TRUE(LineTo(s.dc, c.x2, c.y2)) << c.name;
    EXPECT_EQ(painted(s), c.expected) << c.name;
    Point now;
    // MoveToEx hands back the previous position, which must be the line's end point even though
    // that pixel was not drawn.
    MoveToEx(s.dc, 0, 0, &now);
    EXPECT_EQ(now.x, c.x2) << c.name;
    EXPECT_EQ(now.y, c.y2) << c.name;
  }
}

TEST(GdiLine, WidePenCoversItsWidthAndNullPenDrawsNothing) {
  Surface s(20, 20, 0xFFFFFFFF);
  HPEN wide = CreatePen(PS_SOLID, 5, 0x0000FF);
  HGDIOBJ old = SelectObject(s.dc, wide);
  MoveToEx(s.dc, 4, 10, nullptr);
  LineTo(s.dc, 15, 10);
  // Five rows centred on row 10 are 8 to 12. Column 10 lies well away from both ends, so the shape
  // of the line caps does not affect the result.
  for (int y = 8; y <= 12; ++y) EXPECT_EQ(s.at(10, y), 0x00FF0000u) << y;
  EXPECT_EQ(s.at(10, 6), 0xFFFFFFFFu);
  EXPECT_EQ(s.at(10, 14), 0xFFFFFFFFu);
  SelectObject(s.dc, old);
  DeleteObject(wide);

  Surface n(5, 5, 0xFFFFFFFF);
  HPEN none = CreatePen(PS_NULL, 1, 0);
  SelectObject(n.dc, none);
  MoveToEx(n.dc, 0, 2, nullptr);
  LineTo(n.dc, 4, 2);
  EXPECT_TRUE(painted(n).empty());
  SelectObject(n.dc, old);
  DeleteObject(none);
}

TEST(GdiRoundRect, PenOutlinesBrushFillsCornersStayOut) {
  Surface s(24, 16, 0xFFFFFFFF);
  HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
  HBRUSH brush = CreateSolidBrush(0x00FF00);
  HGDIOBJ oldPen = SelectObject(s.dc, pen);
  HGDIOBJ oldBrush = SelectObject(s.dc, brush);
  // The right and bottom edges are excluded, so the outline's last column is 21 and its last row
  // 13. The corner ellipse is 8 across, a radius of 4, which leaves (2, 2) outside the curve.
  EXPECT_TRUE(RoundRect(s.dc, 2, 2, 22, 14, 8, 8));
  EXPECT_EQ(s.at(12, 2), 0x00FF0000u);   // top edge
  EXPECT_EQ(s.at(12, 13), 0x00FF0000u);  // bottom edge, last row inside
  EXPECT_EQ(s.at(21, 8), 0x00FF0000u);   // right edge, last column inside
  EXPECT_EQ(s.at(2, 8), 0x00FF0000u);
  EXPECT_EQ(s.at(12, 8), 0x0000FF00u);  // inside: brush
  EXPECT_EQ(s.at(2, 2), 0xFFFFFFFFu);   // rounded corner left alone
  EXPECT_EQ(s.at(12, 14), 0xFFFFFFFFu);
  EXPECT_EQ(s.at(22, 8), 0xFFFFFFFFu);
  SelectObject(s.dc, oldPen);
  SelectObject(s.dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST(GdiText, CalcRectMeasuresWithQtMetricsOfTheSelectedFont) {
  ensureGuiApplication();
  LogFont lf;
  // A negative height asks for the character size and so matches a Qt pixel size of 20. A positive
  // one would mean the whole cell, ascent plus descent.
  lf.height = -20;
  HFONT font = CreateFontIndirect(&lf);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  QFont reference("DejaVu Sans");
  reference.setPixelSize(20);
  // Qt silently substitutes another font when a family is missing, and the widths below would then
  // be compared with the wrong metrics.
  ASSERT_EQ(QFontInfo(reference).family(), "DejaVu Sans") << "fonts-dejavu-core must be installed";
  const QFontMetrics fm(reference);
  for (const char* text : {"Turnova", "x", "Wide WWW text 123", "\xC3\xA9t\xC3\xA9"}) {
    Rect r{};
    const int h = DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE);
    EXPECT_EQ(r.right, fm.horizontalAdvance(QString::fromUtf8(text))) << text;
    EXPECT_EQ(r.bottom, fm.height()) << text;
    EXPECT_EQ(h, fm.height()) << text;
  }
  Rect r{};
  // A doubled ampersand prints as one, and a single ampersand marks the next letter and takes no
  // width, so the text measures as "a&bc".
  DrawTextA(dc, "a&&b&c", -1, &r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r.right, fm.horizontalAdvance("a&bc"));
  Rect two{};
  // Without DT_SINGLELINE the newline starts a second line. The width is that of the widest line
  // and the height the sum of both.
  DrawTextA(dc, "one\ntwo lines", -1, &two, DT_CALCRECT);
  EXPECT_EQ(two.bottom, 2 * fm.height());
  EXPECT_EQ(two.right, fm.horizontalAdvance("two lines"));
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

TEST(GdiText, TransparentTextChangesOnlyGlyphPixelsAndWritesAlphaZero) {
  ensureGuiApplication();
  Surface s(120, 40);
  // Every pixel starts with alpha 0x80 over varied colour bits (i = 1 gives 0x809E3779). Text
  // writes alpha 0, so a written pixel differs from its old value whatever its colour.
  for (int i = 0; i < 120 * 40; ++i) s.bits[i] = 0x80000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8 & 0xFFFFFF);
  const std::vector<std::uint32_t> before(s.bits, s.bits + 120 * 40);
  SetBkMode(s.dc, TRANSPARENT);
  SetTextColor(s.dc, 0x0000FF);
  Rect box{10, 5, 110, 35};
  // Measuring starts from the same corner as the drawing, so the result is the text's cell in
  // surface coordinates and not just its size.
  Rect measured = box;
  DrawTextA(s.dc, "I  l", -1, &measured, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(DrawTextA(s.dc, "I  l", -1, &box, DT_SINGLELINE), 0);
  int changed = 0, keptInside = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      const bool inside = x >= measured.left && x < measured.right && y >= measured.top && y < measured.bottom;
      if (s.at(x, y) == before[y * 120 + x]) {
        keptInside += inside;
        continue;
      }
      ++changed;
      EXPECT_TRUE(inside) << x << "," << y;
      EXPECT_EQ(s.at(x, y) >> 24, 0u) << x << "," << y;
    }
  }
  EXPECT_GT(changed, 10);
  EXPECT_GT(keptInside, changed);  // the gap between the strokes keeps its pixels

  // In opaque mode the whole cell of the text gets the background colour.
  SetBkMode(s.dc, OPAQUE);
  SetBkColor(s.dc, 0x00FF00);
  Rect again{10, 5, 110, 35};
  DrawTextA(s.dc, "I  l", -1, &again, DT_SINGLELINE);
  // The middle column of the cell falls in the gap between the two strokes, so it shows pure
  // background. The pixel just past the cell must still hold its value from before both drawings.
  EXPECT_EQ(s.at(measured.left + (measured.right - measured.left) / 2, measured.top + 1), 0x0000FF00u);
  EXPECT_EQ(s.at(measured.right + 1, measured.top + 1), before[(measured.top + 1) * 120 + measured.right + 1]);
}

TEST(GdiText, CellHeightsWordBreaksAndEllipsis) {
  ensureGuiApplication();
  HDC dc = CreateCompatibleDC(nullptr);
  for (int cell : {12, 20, 31}) {
    LogFont lf;
    lf.height = cell;  // positive: ascent + descent
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    Rect r{};
    DrawTextA(dc, "Hg", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    // The cell height may miss the request by one pixel.
    EXPECT_NEAR(r.bottom, cell, 1) << cell;
    SelectObject(dc, old);
    DeleteObject(font);
  }
  Rect one{};
  DrawTextA(dc, "alpha", -1, &one, DT_CALCRECT | DT_SINGLELINE);
  const int line = one.bottom;
  // DT_WORDBREAK wraps at the width of the rectangle passed in, even when only measuring. Two
  // spare pixels are too few for a second word, so three words need three lines.
  Rect narrow{0, 0, one.right + 2, 0};  // room for one word a line
  EXPECT_EQ(DrawTextA(dc, "alpha alpha alpha", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), 3 * line);
  Rect wide{0, 0, 1000, 0};
  EXPECT_EQ(DrawTextA(dc, "alpha alpha alpha", -1, &wide, DT_CALCRECT | DT_WORDBREAK), line);

  // An elided line stays inside its box and ends in the ellipsis.
  Surface s(60, 20, 0xFFFFFFFF);
  SetBkMode(s.dc, OPAQUE);
  SetBkColor(s.dc, 0);
  Rect box{0, 0, 40, 20};
  // DT_NOCLIP rules out clipping as the reason column 45 stays untouched: the text itself has to
  // be shortened to fit the 40 columns.
  DrawTextA(s.dc, "a long title that cannot fit", -1, &box, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
  EXPECT_NE(s.at(5, 2), 0xFFFFFFFFu);
  for (int y = 0; y < 20; ++y) EXPECT_EQ(s.at(45, y), 0xFFFFFFFFu) << y;
  DeleteDC(dc);
}

TEST(GdiText, AlignmentFlagsPlaceTheLine) {
  ensureGuiApplication();
  HDC dc = CreateCompatibleDC(nullptr);
  Rect size{};
  // Measured on a separate context that, like the surfaces below, keeps its default font, so the
  // size applies to them as well.
  DrawTextA(dc, "abc", -1, &size, DT_CALCRECT | DT_SINGLELINE);
  struct Case {
    std::uint32_t format;
    int left, top;  // where the ink of a 200 x 100 box must start, in cell terms
  };
  const int w = size.right, h = size.bottom;
  const Case cases[] = {
      {DT_SINGLELINE, 0, 0},
      {DT_SINGLELINE | DT_CENTER | DT_VCENTER, (200 - w) / 2, (100 - h) / 2},
      {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, 200 - w, 100 - h},
  };
  for (const Case& c : cases) {
    Surface s(200, 100, 0xFFFFFFFF);
    SetBkMode(s.dc, OPAQUE);
    SetBkColor(s.dc, 0x000000);
    Rect box{0, 0, 200, 100};
    DrawTextA(s.dc, "abc", -1, &box, c.format);
    // The opaque cell shows exactly where the line went.
    EXPECT_NE(s.at(c.left, c.top), 0xFFFFFFFFu) << c.format;
    // Right and bottom are excluded, so the cell's last painted pixel is one less than left + w
    // and top + h. Together with the checks just outside the first corner, this pins the cell's
    // position.
    EXPECT_NE(s.at(c.left + w - 1, c.top + h - 1), 0xFFFFFFFFu) << c.format;
    if (c.left > 0) {
      EXPECT_EQ(s.at(c.left - 1, c.top), 0xFFFFFFFFu) << c.format;
    }
    if (c.top > 0) {
      EXPECT_EQ(s.at(c.left, c.top - 1), 0xFFFFFFFFu) << c.format;
    }
    // The glyphs land in the cell too, in both halves of it.
    SetBkMode(s.dc, TRANSPARENT);
    // The first pass left a black cell background, so a red component inside the cell marks ink
    // from this second, red drawing, including partly covered edge pixels. Counting the halves
    // separately catches text that is cut off or pushed to one side.
    SetTextColor(s.dc, 0x0000FF);
    DrawTextA(s.dc, "abc", -1, &box, c.format);
    int inkLeft = 0, inkRight = 0;
    for (int y = c.top; y < c.top + h; ++y)
      for (int x = c.left; x < c.left + w; ++x)
        if ((s.at(x, y) & 0xFF0000) != 0) (x < c.left + w / 2 ? inkLeft : inkRight)++;
    EXPECT_GT(inkLeft, 5) << c.format;
    EXPECT_GT(inkRight, 5) << c.format;
  }
  DeleteDC(dc);
}

}  // namespace
}  // namespace tnv::gdi
