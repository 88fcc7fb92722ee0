/*
 * Checks resizing, quarter turns and free rotation on small pictures built in memory, down to
 * exact bytes where truncation allows it. Expected values are listed by hand, recomputed from the
 * source's pixels, or taken from a second call that should follow the same route, such as a box
 * copy followed by the asked filter. The tests share no state: each fills its own source, mostly
 * through pattern, and reads results back pixel by pixel or compares whole pictures with
 * samePixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "utils/imaging/imaging_test_support.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

using testing::px;
using testing::Px;
using testing::setPx;

// A picture whose every byte differs from its neighbours'.
Picture& pattern(Picture& p, int w, int h, int mode = kModeCopy) {
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return void and this helper returns a
  // reference.
  EXPECT_TRUE(p.allocate(w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) setPx(p, x, y, {(x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * y + 7) % 256, (x + 3 * y) % 256});
  p.transparencyMode = mode;
  return p;
}

bool samePixels(const Picture& a, const Picture& b) {
  // The sizes are compared first because the byte count comes from a alone. The transparency mode
  // is not compared.
  return a.width == b.width && a.height == b.height && std::memcmp(a.pixels, b.pixels, a.byteCount()) == 0;
}

TEST(PictureResize, BoxHalvingAveragesEachTwoByTwoBlock) {
  for (int mode : {kModeCopy, kModeColourKey}) {
    Picture src;
    pattern(src, 100, 50, mode);
    const auto out = src.resized(50, 25, kFilterBox, false);
    ASSERT_EQ(out->width, 50);
    ASSERT_EQ(out->height, 25);
    EXPECT_EQ(out->transparencyMode, mode);
    const int channels = mode == kModeCopy ? 3 : 4;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 50; ++x)
        for (int k = 0; k < 4; ++k) {
          const int sum = px(src, 2 * x, 2 * y)[k] + px(src, 2 * x + 1, 2 * y)[k] + px(src, 2 * x, 2 * y + 1)[k] +
                          px(src, 2 * x + 1, 2 * y + 1)[k];
          // Integer division matches the resampler's truncation: red of the first block is 7 + 7 +
          // 7 + 8 = 29, stored as 7. In copy mode the fourth channel is never written and keeps
          // the zero of a new picture.
          ASSERT_EQ(px(*out, x, y)[k], k < channels ? sum / 4 : 0) << x << "," << y << " channel " << k;
        }
  }
}

TEST(PictureResize, EnlargingTwoPixelsByEachFilter) {
  struct Case {
    const char* name;
    int filter;
    std::vector<int> blue;  // of the four target pixels
  } cases[] = {
      // A box narrower than a pixel takes the pixel under it instead of nothing.
      {"box", kFilterBox, {100, 100, 201, 201}},
      // Positions 0, 0.5, 1, 1.5; the last reads column 1 twice.
      {"bilinear", kFilterBilinear, {100, 150, 201, 201}},
      {"unknown filter gives zero channels", 9, {0, 0, 0, 0}},
  };
  // Bilinear at position 0.5 gives 100 * 0.5 + 201 * 0.5 = 150.5, cut to 150. The unknown filter
  // adds no taps, so its sums stay zero.
  for (const auto& c : cases) {
    Picture src;
    ASSERT_TRUE(src.allocate(2, 1));
    setPx(src, 0, 0, {100, 0, 0, 0});
    setPx(src, 1, 0, {201, 0, 0, 0});
    const auto out = src.resized(4, 1, c.filter, false);
    std::vector<int> got;
    for (int x = 0; x < 4; ++x) got.push_back(px(*out, x, 0)[0]);
    EXPECT_EQ(got, c.blue) << c.name;
  }
}

TEST(PictureResize, RingingFiltersAreLimitedToByteRange) {
  // A hard edge, enlarged: the kernels' negative lobes undershoot and overshoot.
  for (int filter : {kFilterSpline36, kFilterLanczos}) {
    // The edge at source column 8 lands at target column 32, and the columns close to it are left
    // unchecked. Without the limit a sum of -5 would be stored as 251 and 260 as 4, failing the
    // bounds below.
    Picture src;
    ASSERT_TRUE(src.allocate(16, 1));
    src.fillRectangle(8, 0, 16, 1, 0x00FFFFFF);
    const auto out = src.resized(64, 1, filter, false);
    for (int x = 0; x < 26; ++x) EXPECT_LE(px(*out, x, 0)[0], 40) << "filter " << filter << " at " << x;
    for (int x = 38; x < 64; ++x) EXPECT_GE(px(*out, x, 0)[0], 215) << "filter " << filter << " at " << x;
  }
}

TEST(PictureResize, KeepAspectFitsInsideTheBox) {
  struct Case {
    int srcW, srcH, boxW, boxH, w, h;
  } cases[] = {{400, 200, 100, 100, 100, 50}, {400, 200, 300, 50, 100, 50}, {200, 400, 100, 100, 50, 100}};
  // First row: the width ratio is 100 / 400 = 0.25 and 100 / 0.25 = 400 exceeds the height 200, so
  // the height becomes 200 * 0.25 = 50. In the other two the height decides and the width shrinks.
  for (const auto& c : cases) {
    Picture src;
    ASSERT_TRUE(src.allocate(c.srcW, c.srcH));
    const auto out = src.resized(c.boxW, c.boxH, kFilterBilinear, true);
    EXPECT_EQ(out->width, c.w);
    EXPECT_EQ(out->height, c.h);
  }
}

TEST(PictureResize, BestQualityGoesThroughAWholeFactorBoxCopy) {
  Picture src;
  pattern(src, 200, 100);
  // 48 of 200 (0.24): a box copy at a quarter, then the asked filter.
  const auto best = src.resizedBest(48, 30, kFilterSpline36);
  // The factor comes from the width alone: 1 / 0.24 cut to 4. The height is divided by 4 as well,
  // to 25, so the second step enlarges it to 30.
  const auto quarter = src.resized(50, 25, kFilterBox, false);
  EXPECT_TRUE(samePixels(*best, *quarter->resized(48, 30, kFilterSpline36, false)));
  // Exactly the quarter: the box step alone, whatever filter was asked.
  EXPECT_TRUE(samePixels(*src.resizedBest(50, 25, kFilterLanczos), *quarter));
  // Half or more: one step with the asked filter.
  EXPECT_TRUE(samePixels(*src.resizedBest(120, 60, kFilterBilinear), *src.resized(120, 60, kFilterBilinear, false)));
}

TEST(PictureResize, BestQualityBelowAPixelKeepsOneAndLargeFactorsStayInTheBox) {
  struct Case {
    int32_t width, height, askedW, askedH, wantW, wantH;
  };
  // A skin drawn for 3840x2400 on a 1280x800 screen: its one-pixel background scales to a third.
  const Case cases[] = {{1, 1, 0, 0, 1, 1}, {3840, 1, 1280, 0, 1280, 1}, {1, 2400, 0, 800, 1, 800},
                        {7, 5, -3, 2, 1, 2}, {200, 100, 1, 1, 1, 1},
                        // Factors beyond one box copy's span (50, 1000) go down in steps.
                        {1000, 500, 20, 10, 20, 10}, {1000, 3, 1, 0, 1, 1}};
  // 1000x500 to 20x10 first becomes 58x29 (divided by 17), and from there the factor fits one box
  // copy. 1000x3 goes through widths 58 and 3 before reaching 1, its height held at one pixel.
  for (const Case& c : cases) {
    Picture src;
    pattern(src, c.width, c.height);
    const auto out = src.resizedBest(c.askedW, c.askedH, kFilterSpline36);
    EXPECT_EQ(out->width, c.wantW) << c.width << "x" << c.height << " to " << c.askedW << "x" << c.askedH;
    EXPECT_EQ(out->height, c.wantH) << c.width << "x" << c.height << " to " << c.askedW << "x" << c.askedH;
  }
}

TEST(PictureResize, EmptySourceGivesAZeroPictureOfTheAskedSize) {
  Picture empty;
  // Bound by reference because the list's unique_ptr elements cannot be copied. An empty source
  // skips the aspect calculation, which would divide by its zero width.
  for (const auto& out : {empty.resized(7, 3, kFilterBox, true), empty.resizedBest(2, 2, kFilterLanczos)}) {
    EXPECT_FALSE(out->empty());
    EXPECT_EQ(px(*out, 0, 0), (Px{0, 0, 0, 0}));
  }
  EXPECT_TRUE(empty.rotate90(6)->empty());
}

TEST(PictureTurn, QuarterTurnsAndMirror) {
  // Source 3 x 2, blue = 10 * row + column:  00 01 02 / 10 11 12
  struct Case {
    int orientation, w, h;
    std::vector<int> rows;  // blue of the result, rows top first
  } cases[] = {
      {6, 2, 3, {10, 0, 11, 1, 12, 2}},     // clockwise: top row is column 0 read upwards
      {8, 2, 3, {2, 12, 1, 11, 0, 10}},     // counter-clockwise
      {3, 3, 2, {10, 11, 12, 0, 1, 2}},     // rows reversed, columns kept
      {1, 3, 2, {0, 1, 2, 10, 11, 12}},     // no turn: a copy
  };
  // Orientation 6 sends source (x, y) to (1 - y, x), so the 10 at (0, 1) arrives at (0, 0) and
  // begins the expected list.
  for (const auto& c : cases) {
    Picture src;
    ASSERT_TRUE(src.allocate(3, 2));
    src.transparencyMode = kModeColourKey;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) setPx(src, x, y, {10 * y + x, 1, 2, 3});
    const auto out = src.rotate90(c.orientation);
    ASSERT_EQ(out->width, c.w);
    ASSERT_EQ(out->height, c.h);
    // The turn copies all four bytes of a pixel but not the source's mode, so the result has a new
    // picture's mode while its alpha is still 3.
    EXPECT_EQ(out->transparencyMode, kModeCopy);
    std::vector<int> got;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) got.push_back(px(*out, x, y)[0]);
    EXPECT_EQ(got, c.rows) << "orientation " << c.orientation;
    EXPECT_EQ(px(*out, 0, 0)[3], 3);
  }
}

TEST(PictureRotate, AngleZeroCopiesExceptTheFirstRowAndColumn) {
  Picture src, dst;
  pattern(src, 9, 7);
  ASSERT_TRUE(dst.allocate(9, 7));
  src.rotateInto(&dst, 0.0, 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      // A sampling position must be greater than 0, so row 0 and column 0 take the background,
      // which is the source's pixel (0, 0).
      Px expected = x == 0 || y == 0 ? px(src, 0, 0) : px(src, x, y);
      // Background pixels are copied with their alpha, but the pattern's alpha at (0, 0) is 0 too,
      // so one expectation serves both.
      expected[3] = 0;  // mode 0: the target's alpha stays
      ASSERT_EQ(px(dst, x, y), expected) << x << "," << y;
    }
}

TEST(PictureRotate, HalfTurnMirrorsBothAxesAndCircleOnlyKeepsTheRim) {
  Picture src, dst, rim;
  pattern(src, 8, 8, kModeColourKey);
  ASSERT_TRUE(dst.allocate(8, 8));
  ASSERT_TRUE(rim.allocate(8, 8));
  src.rotateInto(&dst, std::numbers::pi, 0);
  src.rotateInto(&rim, std::numbers::pi, 1);
  EXPECT_EQ(dst.transparencyMode, kModeColourKey);
  // Column x samples 8 - x, so x = 0 asks for column 8, outside the source; hence the start at 1.
  // The tolerance of 1 covers single-precision sine and cosine followed by truncation.
  for (int y = 1; y < 8; ++y)
    for (int x = 1; x < 8; ++x)
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(px(dst, x, y)[k], px(src, 8 - x, 8 - y)[k], 1) << x << "," << y;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Same centre and radius as the code, half the width. A distance of exactly 4, as at (0, 4),
      // counts as outside and keeps the source's pixel unturned.
      const bool outside = std::hypot(x - 4.0, y - 4.0) >= 4.0;
      if (outside) ASSERT_EQ(px(rim, x, y), px(src, x, y)) << x << "," << y;
      else ASSERT_EQ(px(rim, x, y), px(dst, x, y)) << x << "," << y;
    }
}

TEST(PictureRotate, TargetOfAnotherSizeIsVisitedAtItsOwnSize) {
  Picture src, same, small, large;
  pattern(src, 8, 6);
  ASSERT_TRUE(same.allocate(8, 6));
  ASSERT_TRUE(small.allocate(3, 2));
  ASSERT_TRUE(large.allocate(12, 9));
  // The turn is centred on the source's middle (4, 3) whatever the target's size, so equal
  // coordinates sample equal places in all three.
  for (Picture* t : {&same, &small, &large}) src.rotateInto(t, 0.3, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(px(small, x, y), px(same, x, y));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(px(large, x, y), px(same, x, y)) << x << "," << y;
  // Here X is about 0.955 * 7 + 0.296 * 5 + 4 = 12.2, past the width of 8.
  EXPECT_EQ(px(large, 11, 8), px(src, 0, 0));  // far beyond the turned source: the background
}

}  // namespace
}  // namespace deckcore
