// Knobs, sliders, picture strips and segment meters drawn on pictures the tests make, checked
// pixel by pixel; picture turns counted through the engine stand-in.
#include <gtest/gtest.h>

#include "decks/deck_state.h"
#include "decks/fake_engine.h"
#include "shell/shell_test_support.h"
#include "skin/skin.h"
#include "skin/skin_window.h"
#include "skin/renderer_test_support.h"
#include "skin/skin_renderers.h"

namespace turnova {
namespace {

using namespace testing;

constexpr std::uint32_t kGreen = 0x0000FF00, kRed = 0x000000FF, kBlue = 0x00FF0000, kWhite = 0x00FFFFFF;
constexpr std::uint32_t kYellow = 0x0000FFFF;

class ControlRenderersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    turnova::testing::testApp();
    obj.Init(4);
  }
  // Whether the colour is within one pixel of (x, y): a two-pixel pen may sit on either side.
  bool near(std::uint32_t colour, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (pixel(*buffer, x + dx, y + dy) == colour) return true;
    return false;
  }
  std::shared_ptr<CPicture> buffer = solidPicture(120, 120, 0);
  CSkinObject obj;
};

TEST_F(ControlRenderersTest, NeedlePointsUpAtMidValueAndSweepsFromDownLeftToDownRight) {
  placeObject(obj, 10, 10, 40, 40);  // centre (30, 30)
  obj.drawType = 0;
  obj.color = static_cast<std::int32_t>(kGreen);
  struct Case {
    double value;
    int x, y;            // a point on the needle
    int otherX, otherY;  // its mirror, which stays dark
  };
  for (const Case& c : {Case{0.5, 30, 16, 30, 44}, Case{0.0, 21, 39, 39, 39}, Case{1.0, 39, 39, 21, 39}}) {
    buffer = solidPicture(120, 120, 0);
    skinDrawKnob(*buffer, obj, c.value, 0, false, 0.01);
    EXPECT_TRUE(near(kGreen, c.x, c.y)) << c.value;
    EXPECT_FALSE(near(kGreen, c.otherX, c.otherY)) << c.value;
  }
  // A new colour gets a new pen.
  void* greenPen = obj.Pen;
  obj.color = static_cast<std::int32_t>(kRed);
  skinDrawKnob(*buffer, obj, 0.5, 0, false, 0.01);
  EXPECT_TRUE(near(kRed, 30, 16));
  EXPECT_NE(obj.Pen, greenPen);
}

TEST_F(ControlRenderersTest, TurnedKnobRotatesOnItsFirstDrawAndOnlyForVisibleChanges) {
  CountingRendererEngine engine;
  placeObject(obj, 0, 0, 20, 20);
  obj.drawType = 1;
  obj.setAdditionalPic(0, imageRef(solidPicture(20, 20, kBlue)));
  skinDrawKnob(*buffer, obj, 0.5, 0, false, 0.01);
  EXPECT_EQ(engine.count("cpic_rotate"), 1);
  EXPECT_NEAR(obj.getStateInfo(0).param, 6.283, 0.001);  // upright at mid-value
  skinDrawKnob(*buffer, obj, 0.501, 0, false, 0.01);
  EXPECT_EQ(engine.count("cpic_rotate"), 1);
  skinDrawKnob(*buffer, obj, 0.6, 0, false, 0.01);
  EXPECT_EQ(engine.count("cpic_rotate"), 2);
  // An object that follows the window's deck keeps a turn per deck: deck 2 rotates at once.
  obj.player = -1;
  skinDrawKnob(*buffer, obj, 0.6, 2, false, 0.01);
  EXPECT_EQ(engine.count("cpic_rotate"), 3);
}

TEST_F(ControlRenderersTest, PictureStripsShowTheFrameOfTheValue) {
  const std::vector<std::uint32_t> colours{0x000001, 0x000002, 0x000003, 0x000004, 0x000005};
  struct Case {
    bool vertical;
    double value;
    int frame;
  };
  for (const Case& c : {Case{false, 1.0, 4}, Case{false, 0.999, 4}, Case{false, 0.2, 1}, Case{false, 0.0, 0},
                        Case{true, 0.5, 2}, Case{true, 1.0, 4}}) {
    placeObject(obj, 5, 5, 20, 20);
    obj.drawType = 3;
    obj.setAdditionalPic(0, imageRef(stripPicture(20, 20, colours, c.vertical)));
    buffer = solidPicture(120, 120, 0);
    skinDrawKnob(*buffer, obj, c.value, 0, false, 0.01);
    EXPECT_EQ(countColour(*buffer, colours[static_cast<std::size_t>(c.frame)], 5, 5, 25, 25), 400)
        << c.vertical << " " << c.value;
  }
  // An object without a size has no frames: nothing drawn, nothing divided by zero.
  placeObject(obj, 5, 5, 0, 0);
  buffer = solidPicture(120, 120, 0);
  skinDrawKnob(*buffer, obj, 0.5, 0, false, 0.01);
  EXPECT_EQ(countColour(*buffer, 0), 120 * 120);
}

TEST_F(ControlRenderersTest, SliderBarsFillExactlyTheirComputedPixels) {
  struct Case {
    int drawType;
    bool vertical;
    int x1, y1, x2, y2;
  };
  // Horizontal objects at (10, 10) 80 x 10, vertical ones at (10, 10) 10 x 80, value 0.25.
  for (const Case& c : {Case{0, false, 10, 10, 30, 20}, Case{2, false, 10, 14, 30, 16}, Case{4, false, 30, 10, 50, 20},
                        Case{0, true, 10, 70, 20, 90}, Case{2, true, 14, 70, 16, 90}, Case{4, true, 10, 50, 20, 70}}) {
    if (c.vertical)
      placeObject(obj, 10, 10, 10, 80);
    else
      placeObject(obj, 10, 10, 80, 10);
    obj.drawType = c.drawType;
    obj.color = static_cast<std::int32_t>(kGreen);
    buffer = solidPicture(120, 120, 0);
    skinDrawSlider(*buffer, 0.25f, obj, 0);
    const int area = (c.x2 - c.x1) * (c.y2 - c.y1);
    EXPECT_EQ(countColour(*buffer, kGreen, c.x1, c.y1, c.x2, c.y2), area) << c.drawType << c.vertical;
    EXPECT_EQ(countColour(*buffer, kGreen), area) << c.drawType << c.vertical;
  }
}

TEST_F(ControlRenderersTest, SliderHandlesAndTracksSitWhereTheValuePutsThem) {
  placeObject(obj, 10, 10, 80, 10);
  obj.drawType = 1;
  obj.setAdditionalPic(0, imageRef(solidPicture(10, 6, kBlue)));
  skinDrawSlider(*buffer, 0.5f, obj, 0);
  // left = 10 + 0.5 x (80 - 10) = 45, top = 10 + 5 - 3 = 12.
  EXPECT_EQ(countColour(*buffer, kBlue, 45, 12, 55, 18), 60);
  EXPECT_EQ(countColour(*buffer, kBlue), 60);

  // Track plus thin bar plus handle: the handle is picture 1.
  buffer = solidPicture(120, 120, 0);
  placeObject(obj, 10, 10, 10, 80);
  obj.drawType = 22;
  obj.color = static_cast<std::int32_t>(kGreen);
  obj.setAdditionalPic(0, imageRef(solidPicture(10, 80, kYellow)));
  obj.setAdditionalPic(1, imageRef(solidPicture(10, 4, kRed)));
  skinDrawSliderTrack(*buffer, obj, 0.0);
  EXPECT_EQ(countColour(*buffer, kRed, 10, 86, 20, 90), 40);  // handle at the bottom
  EXPECT_EQ(countColour(*buffer, kGreen), 0);                 // no bar at 0
}

TEST_F(ControlRenderersTest, SegmentMetersCountLightAndMaskTheirSegments) {
  // Four solid 10 x 10 cells: lit, its mask (all opaque), unlit, its mask.
  auto cells = stripPicture(10, 10, {kGreen, kWhite, kRed, kWhite}, false);
  auto ref = imageRef(cells, 0, 0, 10, 10);
  struct Case {
    int drawType;
    QString specifier;
    double value;
    int litSegments, unlitSegments;
  };
  for (const Case& c : {Case{12, "8", 1.0, 8, 0}, Case{12, "8", 0.0, 0, 8}, Case{10, "4", 0.0, 0, 4},
                        Case{11, "4", 0.5, 2, 2}, Case{11, "4", 0.0, 1, 3}, Case{10, "4", 0.3, 2, 2}}) {
    placeObject(obj, 0, 0, 100, 10);
    obj.drawType = c.drawType;
    obj.valueSpecifier = c.specifier;
    obj.setAdditionalPic(0, ref);
    buffer = solidPicture(120, 120, 0);
    skinDrawLedMeter(*buffer, obj, c.value);
    EXPECT_EQ(countColour(*buffer, kGreen), c.litSegments * 100) << c.drawType << " " << c.value;
    EXPECT_EQ(countColour(*buffer, kRed), c.unlitSegments * 100) << c.drawType << " " << c.value;
  }
}

TEST_F(ControlRenderersTest, MaskedSegmentsKeepTheBackgroundWhereTheMaskIsBlack) {
  // Each cell's left half is transparent: the segment on white, the mask black there.
  auto cells = solidPicture(40, 10, kWhite);
  fillRect(*cells, 5, 0, 10, 10, kGreen);   // lit segment, right half
  fillRect(*cells, 10, 0, 15, 10, 0);       // its mask, black on the left
  fillRect(*cells, 25, 0, 30, 10, kRed);    // unlit segment
  fillRect(*cells, 30, 0, 35, 10, 0);
  placeObject(obj, 0, 0, 10, 10);
  obj.drawType = 10;
  obj.setAdditionalPic(0, imageRef(cells, 0, 0, 10, 10));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) fillRect(*buffer, x, y, x + 1, y + 1, (x + y) % 2 ? kBlue : kYellow);
  skinDrawLedMeter(*buffer, obj, 1.0);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel(*buffer, x, y), (x + y) % 2 ? kBlue : kYellow) << x << "," << y;
    for (int x = 5; x < 10; ++x) EXPECT_EQ(pixel(*buffer, x, y), kGreen) << x << "," << y;
  }
}

}  // namespace
}  // namespace turnova

namespace turnova {
namespace {

TEST(EqualizerResponseTest, TheCurveIsRedrawnOnlyWhenItsKeyChanges) {
  turnova::testing::testApp();
  turnova::testing::FakeEngine engine;
  testing::CountingRendererEngine counting;
  CSkin skin;
  CSkinWindow window;
  QString xml;
  window.LoadWindow(xml, skin, 4);
  CSkinObject obj;
  obj.Init(4);
  testing::placeObject(obj, 0, 0, 60, 30);
  players = {};
  players[0].fileName = QStringLiteral("/music/a.mp3");
  auto buffer = testing::solidPicture(80, 40, 0);
  const auto calls = [&] { return counting.count("cskinDrawSpecialEqualizerResponse"); };
  skinDrawEqualizerResponse(*buffer, window, obj, 0);
  skinDrawEqualizerResponse(*buffer, window, obj, 0);
  EXPECT_EQ(calls(), 1);
  players[0].fileName = QStringLiteral("/music/b.mp3");  // another track: drawn anew
  skinDrawEqualizerResponse(*buffer, window, obj, 0);
  EXPECT_EQ(calls(), 2);
  players = {};
}

}  // namespace
}  // namespace turnova
