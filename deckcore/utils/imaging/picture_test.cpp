/*
 * Checks the exact pixel results of Picture: block copies in each transparency mode, clipping,
 * solid and see-through fills, lines, and allocation. Where a test walks a table, each case
 * allocates its own pictures, so no state passes from one case to the next. A picture must be
 * allocated before its pixels are set or read, and many tests rely on new pixels being four zero
 * bytes to tell an untouched pixel from a written one. Expected values are whole bytes, so they
 * also fix how the arithmetic rounds.
 */
#include "utils/imaging/picture.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "utils/imaging/imaging_test_support.h"

namespace deckcore {
namespace {

using testing::fillAll;
using testing::px;
using testing::Px;
using testing::setPx;

struct BlendCase {
  const char* name;
  int mode;
  // Each pixel is three colour bytes followed by alpha; expected is the target pixel after the
  // copy.
  Px source, target, expected;
};

// In mode 2 the source weighs alpha + 1 and the target 255 - alpha, over 256: alpha 127 gives (200
// * 128 + 0 * 128) / 256 = 100, and alpha 0 gives 255 * 255 / 256 = 254. In mode 3 a high alpha
// means see-through: the target is scaled by alpha / 256 and the source added, so 200 * 255 / 256
// + 10 = 209, while 100 + 254 = 354 wraps to 98 in a byte. Modes 1 to 3 keep the target's alpha.
TEST(PictureBlit, EachTransparencyModeMixesOnePixelByItsRule) {
  const BlendCase cases[] = {
      {"copy replaces all four bytes", 0, {10, 20, 30, 40}, {1, 2, 3, 4}, {10, 20, 30, 40}},
      {"colour key with alpha 0 leaves the target", 1, {10, 20, 30, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"colour key keeps the target alpha", 1, {10, 20, 30, 5}, {1, 2, 3, 4}, {10, 20, 30, 4}},
      {"alpha 255 copies the colour exactly", 2, {10, 20, 30, 255}, {200, 200, 200, 9}, {10, 20, 30, 9}},
      {"alpha 0 still weighs the source by 1/256", 2, {0, 0, 0, 0}, {255, 255, 255, 7}, {254, 254, 254, 7}},
      {"alpha 127 mixes by 128/256", 2, {200, 0, 100, 127}, {0, 200, 100, 1}, {100, 100, 100, 1}},
      {"premultiplied opaque replaces the colour", 3, {10, 20, 30, 0}, {200, 200, 200, 9}, {10, 20, 30, 9}},
      {"premultiplied invisible adds to the scaled target", 3, {10, 0, 100, 255}, {200, 255, 255, 9},
       {209, 254, 98, 9}},
      {"unknown mode copies nothing", 7, {10, 20, 30, 40}, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    Picture s, t;
    ASSERT_TRUE(s.allocate(1, 1));
    ASSERT_TRUE(t.allocate(1, 1));
    setPx(s, 0, 0, c.source);
    setPx(t, 0, 0, c.target);
    // The mode is set after allocating because allocate puts it back to plain copy. The source
    // picture's mode decides the blend, not the target's.
    s.transparencyMode = c.mode;
    s.blitTo(&t, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(px(t, 0, 0), c.expected) << c.name;
  }
}

struct ClipCase {
  const char* name;
  int tx, ty, w, h, sx, sy;
  // Target rectangle that receives pixels (right and bottom exclusive) and the source pixel
  // landing on its top-left corner; an empty rectangle means nothing is copied.
  int x0, y0, x1, y1, fromX, fromY;
};

// The source is 12 by 4 and the target 20 by 6. A negative start on one side moves the start on
// the other: source x -3 with width 10 puts source column 0 at target column 3 and still ends
// before column 10, and height 5 is cut to the source's 4 rows. In the last case 2147483000 +
// 2147483000 exceeds a 32-bit int, so clipping must not depend on that sum.
TEST(PictureBlit, ClipsToBothPicturesFromAnyOrigin) {
  const ClipCase cases[] = {
      {"negative source x shifts the target", 0, 0, 10, 5, -3, 0, 3, 0, 10, 4, 0, 0},
      {"negative target x shifts the source", -2, 1, 5, 2, 0, 0, 0, 1, 3, 3, 2, 0},
      {"negative source y", 4, 0, 3, 6, 1, -2, 4, 2, 7, 6, 1, 0},
      {"runs past the target's right and bottom", 18, 3, 5, 5, 0, 0, 18, 3, 20, 6, 0, 0},
      {"runs past the source's right edge", 0, 0, 10, 1, 10, 0, 0, 0, 2, 1, 10, 0},
      {"inside both", 5, 2, 4, 2, 3, 1, 5, 2, 9, 4, 3, 1},
      {"wholly right of the target", 25, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0},
      {"wholly outside the source", 0, 0, 5, 5, 12, 0, 0, 0, 0, 0, 0, 0},
      {"zero width", 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0},
      {"negative height", 0, 0, 5, -1, 0, 0, 0, 0, 0, 0, 0, 0},
      {"huge sizes do not wrap", 2147483000, 0, 2147483000, 1, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Picture s, t;
    ASSERT_TRUE(s.allocate(12, 4));
    ASSERT_TRUE(t.allocate(20, 6));
    // Each source pixel names its own place.
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) setPx(s, x, y, {x, y, 1, 255});
    s.blitTo(&t, c.tx, c.ty, c.w, c.h, c.sx, c.sy);
    for (int y = 0; y < t.height; ++y) {
      for (int x = 0; x < t.width; ++x) {
        // An empty rectangle makes this false for every pixel, so those cases demand an untouched
        // target. The 1 and 255 in each source pixel keep even the one from (0, 0) apart from an
        // untouched pixel.
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        const Px expected = inside ? Px{c.fromX + x - c.x0, c.fromY + y - c.y0, 1, 255} : Px{0, 0, 0, 0};
        ASSERT_EQ(px(t, x, y), expected) << c.name << " at " << x << "," << y;
      }
    }
  }
}

// A null target, an unallocated target and an unallocated source must each return without copying;
// the last must also leave the zeroed target as it was.
TEST(PictureBlit, MissingOrEmptyPicturesDoNothing) {
  Picture s, t, none;
  ASSERT_TRUE(s.allocate(2, 2));
  ASSERT_TRUE(t.allocate(2, 2));
  fillAll(s, {9, 9, 9, 9});
  s.blitTo(nullptr, 0, 0, 2, 2, 0, 0);
  s.blitTo(&none, 0, 0, 2, 2, 0, 0);
  none.blitTo(&t, 0, 0, 2, 2, 0, 0);
  EXPECT_EQ(px(t, 1, 1), (Px{0, 0, 0, 0}));
  EXPECT_TRUE(none.empty());
}

// Five pixels move one place to the right within the same row. A plain left-to-right copy would
// read pixels it had just overwritten and spread the first 0 along the row; the result from x = 1
// on must be 0, 1, 2, 3, 4.
TEST(PictureBlit, OverlappingCopyWithinOnePictureKeepsTheSourceRow) {
  Picture p;
  ASSERT_TRUE(p.allocate(6, 1));
  for (int x = 0; x < 6; ++x) setPx(p, x, 0, {x, 0, 0, 0});
  p.blitTo(&p, 1, 0, 5, 1, 0, 0);
  for (int x = 1; x < 6; ++x) EXPECT_EQ(px(p, x, 0)[0], x - 1);
}

struct FillCase {
  const char* name;
  int x1, y1, x2, y2;
  int fx0, fy0, fx1, fy1;  // filled rectangle, right and bottom exclusive
};

TEST(PictureFill, OrdersAndClampsCornersWithExclusiveRightAndBottom) {
  const FillCase cases[] = {
      {"corners in order", 1, 2, 4, 5, 1, 2, 4, 5},
      {"corners reversed", 10, 10, 5, 5, 5, 5, 10, 10},
      {"beyond every edge", -5, -5, 50, 50, 0, 0, 12, 11},
      {"empty width", 3, 3, 3, 8, 0, 0, 0, 0},
      {"wholly outside", 20, 0, 30, 5, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Picture p;
    ASSERT_TRUE(p.allocate(12, 11));
    p.fillRectangle(c.x1, c.y1, c.x2, c.y2, 0x00112233);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const bool inside = x >= c.fx0 && x < c.fx1 && y >= c.fy0 && y < c.fy1;
        // A solid fill writes alpha 255 although the top byte of the colour is 0, and the
        // remaining colour bytes land from the highest to the lowest.
        const Px expected = inside ? Px{0x11, 0x22, 0x33, 255} : Px{0, 0, 0, 0};
        ASSERT_EQ(px(p, x, y), expected) << c.name << " " << x << "," << y;
      }
  }
}

// The colour weighs opacity and the old pixel 255 - opacity, yet the sum is divided by 256, so
// even the extremes lose a step: opacity 255 turns 200 into 200 * 255 / 256 = 199. At 128 the
// third byte becomes (100 * 127 + 255 * 128) / 256 = 177 and the other two 100 * 127 / 256 = 49.
TEST(PictureFill, TransparentFillWeighsBy255AndKeepsAlpha) {
  struct Case {
    int opacity;
    uint32_t colour;
    Px before, after;
  } cases[] = {
      {0, 0x000000, {255, 255, 255, 17}, {254, 254, 254, 17}},
      {255, 0x00C8C8C8, {0, 0, 0, 3}, {199, 199, 199, 3}},
      {128, 0x000000FF, {100, 100, 100, 0}, {49, 49, 177, 0}},
  };
  for (const auto& c : cases) {
    Picture p;
    ASSERT_TRUE(p.allocate(3, 3));
    fillAll(p, c.before);
    // The reversed corners cover the single pixel (1, 1), since right and bottom are exclusive, so
    // both diagonal neighbours must keep their bytes.
    p.fillTransparent(2, 2, 1, 1, c.colour, c.opacity);
    EXPECT_EQ(px(p, 1, 1), c.after) << "opacity " << c.opacity;
    EXPECT_EQ(px(p, 0, 0), c.before);
    EXPECT_EQ(px(p, 2, 2), c.before);
  }
}

// The shallow line fixes the tie rule: at x = 2 the exact height is 0.5 and the point goes to y =
// 1. Points outside are dropped one by one without bending the line, so from (-5, 2) to (25, 2) x
// 0 to 9 remain.
TEST(PictureLine, PlotsBresenhamPointsWithBothEndsAndSkipsPointsOutside) {
  using Points = std::set<std::pair<int, int>>;
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    Points expected;
  } cases[] = {
      {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"single point", 2, 2, 2, 2, {{2, 2}}},
      {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
      {"steep backwards", 1, 3, 0, 0, {{1, 3}, {1, 2}, {0, 1}, {0, 0}}},
      {"horizontal through the picture", -5, 2, 25, 2,
       {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}}},
      {"entering from above left", -3, -3, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
      {"wholly outside", 20, 20, 40, 30, {}},
      {"vertical outside to the left", -1, 0, -1, 4, {}},
  };
  for (const auto& c : cases) {
    Picture p;
    ASSERT_TRUE(p.allocate(10, 5));
    p.drawLine(c.x1, c.y1, c.x2, c.y2, 0x00010203);
    Points got;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        // A pixel must be either fully drawn or untouched; a set collects the drawn ones, so the
        // order of plotting does not matter.
        if (px(p, x, y) == Px{1, 2, 3, 255}) got.insert({x, y});
        else EXPECT_EQ(px(p, x, y), (Px{0, 0, 0, 0}));
      }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// A refused size must leave the picture with both sides 0 and no device context, not with the size
// that was asked for.
TEST(PictureAllocation, SizesBelowOneBecomeOneAndOversizeFails) {
  struct Case {
    int w, h;
    bool ok;
    int gotW, gotH;
  } cases[] = {
      {0, 0, true, 1, 1},
      {-4, 3, true, 1, 3},
      {kMaxPictureSide + 1, 1, false, 0, 0},
      {1, kMaxPictureSide + 1, false, 0, 0},
  };
  for (const auto& c : cases) {
    Picture p;
    EXPECT_EQ(p.allocate(c.w, c.h), c.ok);
    EXPECT_EQ(p.width, c.gotW);
    EXPECT_EQ(p.height, c.gotH);
    EXPECT_EQ(p.deviceContext != nullptr, c.ok);
    if (c.ok) {
      EXPECT_EQ(px(p, 0, 0), (Px{0, 0, 0, 0}));
    }
  }
}

// The second size needs 3 pixels where the first had 4, so storage reused without clearing would
// still show the fives. The path and the app1 text must outlive both the reallocation and the
// release.
TEST(PictureAllocation, ReallocationZeroesAndResetsModeWhileReleaseKeepsTexts) {
  Picture p;
  ASSERT_TRUE(p.allocate(2, 2));
  fillAll(p, {5, 5, 5, 5});
  p.transparencyMode = kModePremultiplied;
  p.path = "a.png";
  p.app1Block = "Exif";
  ASSERT_TRUE(p.allocate(3, 1));
  EXPECT_EQ(px(p, 2, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(p.transparencyMode, kModeCopy);
  p.transparencyMode = kModeAlpha;
  p.release();
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(p.width, 0);
  EXPECT_EQ(p.deviceContext, nullptr);
  EXPECT_EQ(p.transparencyMode, kModeCopy);
  EXPECT_EQ(p.path, "a.png");
  EXPECT_EQ(p.app1Block, "Exif");
}

}  // namespace
}  // namespace deckcore
