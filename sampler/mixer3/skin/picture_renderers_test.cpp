// The disc's turn and trail, the track picture's placement and the information display.
#include <gtest/gtest.h>

#include <cmath>

#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/fake_engine.h"
#include "platform/window/console_window.h"
#include "shell/log.h"
#include "shell/shell_test_support.h"
#include "skin/info_display.h"
#include "skin/renderer_test_support.h"
#include "skin/skin_renderers.h"

namespace turnova {
namespace {

using namespace testing;

constexpr double kPi = 3.14159265358979;
constexpr std::uint32_t kWhite = 0x00FFFFFF, kBlue = 0x00FF0000, kGreen = 0x0000FF00;

class PictureRenderersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    turnova::testing::testApp();
    players = {};
    obj.Init(4);
  }
  void TearDown() override {
    players = {};
    consolePage = 0;
    tableLoadProgress = 0;
    cpuHistory = {};
  }
  FakeEngine engine;
  std::shared_ptr<CPicture> buffer = solidPicture(420, 420, 0);
  CSkinObject obj;
};

TEST_F(PictureRenderersTest, TheDiscTurnsWithThePosition) {
  EXPECT_NEAR(discAngle(2700, true), kPi, 1e-9);
  EXPECT_NEAR(discAngle(2000, false), 667 / (60000 / 45.0) * 2 * kPi, 1e-9);
  for (double ms : {-1.0, -700.0, -2000.0}) {
    EXPECT_GE(discAngle(ms, true), 0) << ms;
    EXPECT_LT(discAngle(ms, true), 2 * kPi) << ms;
  }
}

TEST_F(PictureRenderersTest, TheDiscTrailIsShortWhileStoppedAndLongWhilePlaying) {
  placeObject(obj, 10, 10, 400, 400);  // centre (210, 210), dots at 160 pixels
  obj.valueSpecifier = QStringLiteral("33");
  obj.color = static_cast<std::int32_t>(kWhite);
  players[0].positionMs = 2700;  // angle pi: the newest dot left of the centre
  const auto dotAt = [](double angle) {
    return std::pair<int, int>(static_cast<int>(std::lround(200 * std::cos(angle) * 0.8 + 210)),
                               static_cast<int>(std::lround(200 * std::sin(angle) * 0.8 + 210)));
  };
  for (bool playing : {false, true}) {
    engine.parameters[{0, kParamPlayState, 0}] = playing ? 1 : 0;
    buffer = solidPicture(420, 420, 0);
    skinDrawDisc(*buffer, obj, 0);
    const double span = playing ? 1.8 : 0.45;
    const auto [xn, yn] = dotAt(kPi);
    EXPECT_EQ(pixel(*buffer, xn, yn), 0x00E5E5E5u) << playing;  // nine tenths of white
    const auto [x2, y2] = dotAt(kPi - span * 8 / 9);              // the second oldest
    EXPECT_EQ(pixel(*buffer, x2, y2), 0x00191919u) << playing;
  }
}

TEST_F(PictureRenderersTest, LargerTrackPicturesAreStretchedSmallerOnesSitTopLeft) {
  placeObject(obj, 10, 10, 100, 100);
  players[0].fileName = QStringLiteral("/music/a.mp3");
  struct Case {
    int size;
    int coloured;  // pixels of the picture's colour inside the object
  };
  for (const Case& c : {Case{300, 100 * 100}, Case{50, 50 * 50}}) {
    auto& state = obj.getStateInfo(0);
    state.paramstr = players[0].fileName;
    state.paramObj = solidPicture(c.size, c.size, kBlue);
    buffer = solidPicture(420, 420, 0);
    skinDrawSongPicture(*buffer, obj, 0);
    EXPECT_EQ(countColour(*buffer, kBlue, 10, 10, 110, 110), c.coloured) << c.size;
    EXPECT_EQ(pixel(*buffer, 10, 10), kBlue) << c.size;  // from the top-left corner
  }
  // Another file drops the picture until its tag is read.
  players[0].fileName = QStringLiteral("/music/b.mp3");
  buffer = solidPicture(420, 420, 0);
  skinDrawSongPicture(*buffer, obj, 0);
  EXPECT_EQ(countColour(*buffer, kBlue), 0);
}

TEST_F(PictureRenderersTest, TheGeneralDisplayShowsTheTableLoadingBar) {
  placeObject(obj, 10, 10, 130, 40);
  obj.valueSpecifier = QStringLiteral("general");
  obj.color = static_cast<std::int32_t>(kGreen);
  skinDrawMainLcd(*buffer, obj);
  EXPECT_EQ(countColour(*buffer, kGreen), 0);
  tableLoadProgress = 0.5f;
  skinDrawMainLcd(*buffer, obj);
  // The bar's middle row: from left + 5 to left + 55, inside the outline.
  EXPECT_EQ(pixel(*buffer, 15 + 49, 42), kGreen);
  EXPECT_NE(pixel(*buffer, 15 + 51, 42), kGreen);
}

TEST_F(PictureRenderersTest, TheStatisticsPageDrawsAHistoryBarPerEntry) {
  placeObject(obj, 0, 0, 300, 80);
  obj.valueSpecifier = QStringLiteral("console");
  obj.color = static_cast<std::int32_t>(kGreen);
  consolePage = 1;
  cpuHistory.fill(40);
  skinDrawMainLcd(*buffer, obj);
  const std::uint32_t bar = 0x00008080;  // red 128, green 128
  EXPECT_EQ(countColour(*buffer, bar), 21 * 6);
  EXPECT_EQ(countColour(*buffer, bar, 0, 29, 300, 35), 21 * 6);  // the six rows above top + 35
}

TEST_F(PictureRenderersTest, TheLogPageShowsTheNewestLinesEvenASingleOne) {
  placeObject(obj, 0, 0, 300, 80);
  obj.valueSpecifier = QStringLiteral("console");
  obj.color = static_cast<std::int32_t>(kGreen);
  consolePage = 0;
  auto* console = frmConsole();
  ASSERT_NE(console, nullptr);
  const int existing = console->lineCount();
  console->addLine(QStringLiteral(">only line"));
  skinDrawMainLcd(*buffer, obj);
  if (existing == 0) {
    EXPECT_GT(countColour(*buffer, kGreen, 25, 15, 285, 40), 0);
  }
  for (int i = 0; i < 40; ++i) console->addLine(QStringLiteral(">line %1").arg(i));
  buffer = solidPicture(420, 420, 0);
  skinDrawMainLcd(*buffer, obj);
  // The view ends at the newest line, so the thumb sits at the bottom of its track.
  EXPECT_EQ(countColour(*buffer, 0x007FFF7Fu, 287, 28, 294, 35), 0);
  EXPECT_GT(countColour(*buffer, 0x007FFF7Fu, 287, 50, 294, 68), 0);
}

}  // namespace
}  // namespace turnova
