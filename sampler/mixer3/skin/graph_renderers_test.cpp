// The crossfader-curve graph against the gain curves, and the master spectrum's falling peaks
// and scale, on pictures the tests make and a recording engine.
#include <gtest/gtest.h>

#include <cmath>

#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/fake_engine.h"
#include "decks/mixer_state.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "skin/graph_renderers.h"
#include "skin/renderer_test_support.h"
#include "skin/skin_numbers.h"
#include "skin/skin_renderers.h"

namespace turnova {
namespace {

using namespace testing;

// Three colours that differ from each other and from the 0 that fills each test picture, so a
// pixel can be traced to one stroke.
constexpr std::uint32_t kSide0 = 0x0000FF00, kSide1 = 0x00FF0000, kFrame = 0x000000FF;

// The renderers work on globals (settings, fader position, spectrum state), so the fixture resets
// these on both sides of a test. The deck records in players are emptied only afterwards, which
// means a test that needs a deck fills it in itself.
class GraphRenderersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    turnova::testing::testApp();
    obj.Init(1);
    crossfaderSteepness = 0;
    crossfaderPos = 0.5;
    settings = Settings{};
    masterSpectrum = {};
    deckSpectrum = {};
  }
  void TearDown() override {
    settings = Settings{};
    masterSpectrum = {};
    deckSpectrum = {};
    players = {};
  }
  std::shared_ptr<CPicture> buffer = solidPicture(100, 100, 0);
  CSkinObject obj;
};

// Recomputes each column's row from GetCrossfaderGain and looks for the stroke there, for all four
// curve kinds. Rows count downward, so with a height of 40 a gain of 1 lands in row 0, 0.5 in row
// 20 and 0 in row 40, one past the last row.
TEST_F(GraphRenderersTest, EachColumnOfTheCrossfaderGraphStrokesTheGainTimesTheHeight) {
  const int w = 50, h = 40, left = 10, top = 10;
  for (int kind = 0; kind <= 3; ++kind) {
    obj = CSkinObject();
    obj.Init(1);
    placeObject(obj, left, top, w, h);
    obj.valueSpecifier = QString::number(kind);
    obj.color2 = static_cast<std::int32_t>(kSide0);
    obj.color3 = static_cast<std::int32_t>(kSide1);
    settings.crossfaderCurve = (kind + 1) % 4;  // another kind in use: no frame, no marker
    buffer = solidPicture(100, 100, 0);
    skinDrawCrossfaderCurve(*buffer, obj, 0);
    for (int i = 0; i < w; ++i) {
      // Dividing by w - 1 makes the ends exact: column 0 is fader position 0 and column 49 is 49 /
      // 49 = 1.
      const float f = static_cast<float>(i) / (w - 1);
      // The cap at h keeps a gain above 1 in the top row instead of giving a negative row.
      const double b = std::min<double>(GetCrossfaderGain(true, f, kind) * h, h);
      const double a = std::min<double>(GetCrossfaderGain(false, f, kind) * h, h);
      const int rowB = static_cast<int>(roundHalfEven(h - b));
      const int rowA = static_cast<int>(roundHalfEven(h - a));
      // A gain of 0 strokes the row just below the graph, which shows nothing.
      if (rowB >= h)
        EXPECT_EQ(countColour(*buffer, kSide1, left + i, top, left + i + 1, top + h), 0) << kind << " " << i;
      else
        EXPECT_EQ(pixel(*buffer, left + i, top + rowB), kSide1) << "kind " << kind << " column " << i;
      // The first side is checked only where it is more than two rows away from the second. The
      // second side's check has no such condition, so its colour must win where the two curves
      // meet or cross.
      if (std::abs(rowA - rowB) > 2 && rowA < h) {
        EXPECT_EQ(pixel(*buffer, left + i, top + rowA), kSide0) << "kind " << kind << " column " << i;
      }
    }
  }
}

TEST_F(GraphRenderersTest, TheKindInUseGetsItsFrameAndPositionMarker) {
  placeObject(obj, 10, 10, 50, 40);
  obj.valueSpecifier = QStringLiteral("1");
  obj.color = static_cast<std::int32_t>(kFrame);
  settings.crossfaderCurve = 1;
  crossfaderPos = 0.5;
  skinDrawCrossfaderCurve(*buffer, obj, 0);
  EXPECT_EQ(pixel(*buffer, 7, 30), kFrame);            // the frame at L - 3
  // The marker sits at 10 + 0.5 * 50 = 35. The counted strip is one column wide and 40 rows high,
  // so 40 matches mean that it spans the full height.
  EXPECT_EQ(countColour(*buffer, kFrame, 35, 10, 36, 50), 40);  // marker at L + 25
  // A graph following the kind in use shows the marker but never the frame.
  buffer = solidPicture(100, 100, 0);
  obj.valueSpecifier = QStringLiteral("-1");
  skinDrawCrossfaderCurve(*buffer, obj, 0);
  EXPECT_NE(pixel(*buffer, 7, 30), kFrame);
  EXPECT_EQ(countColour(*buffer, kFrame, 35, 10, 36, 50), 40);
}

// With one column the position formula would divide by w - 1 = 0. All three colours are set to a
// visible one, so a stroke, frame or marker would lower the count of untouched pixels.
TEST_F(GraphRenderersTest, AGraphOneColumnWideDrawsNothing) {
  placeObject(obj, 10, 10, 1, 40);
  obj.color2 = obj.color3 = obj.color = static_cast<std::int32_t>(kSide0);
  skinDrawCrossfaderCurve(*buffer, obj, 0);
  EXPECT_EQ(countColour(*buffer, 0), 100 * 100);
}

TEST_F(GraphRenderersTest, MasterSpectrumPeaksFallThreePercentAndTheScaleATenthOfAPercentPerDraw) {
  FakeEngine engine;
  placeObject(obj, 0, 0, 68, 60);
  obj.color = static_cast<std::int32_t>(kSide0);
  obj.color2 = static_cast<std::int32_t>(kSide1);
  players[0].fileName = QStringLiteral("a.mp3");
  players[0].mainGain = 1;
  engine.parameters[{0, kParamPlayState, 0}] = 1;  // deck 0 plays, the others are stopped
  for (int d = 1; d < 4; ++d) players[static_cast<std::size_t>(d)].sourceKind = kSourceWholeFile;
  deckSpectrum[0].bands[3] = 2;
  deckSpectrum[1].bands[3] = 50;  // a stopped deck adds nothing

  // Analyser off: nothing drawn, nothing changes.
  engine.effectStates[{0, 1}] = 0;
  skinDrawMasterSpectrum(*buffer, obj);
  EXPECT_EQ(masterSpectrum.maxLevel, 0);
  EXPECT_EQ(countColour(*buffer, 0), 100 * 100);

  engine.effectStates[{0, 1}] = 1;
  skinDrawMasterSpectrum(*buffer, obj);
  EXPECT_FLOAT_EQ(masterSpectrum.levels[3], 2);
  // A peak is raised and lowered within the same draw: the level 2 is stored as 1.94 at once, and
  // the scale as 1.998.
  EXPECT_FLOAT_EQ(masterSpectrum.peaks[3], 2 * 0.97f);
  EXPECT_FLOAT_EQ(masterSpectrum.maxLevel, 2 * 0.999f);
  EXPECT_GT(countColour(*buffer, kSide0), 0);  // band 3's bar

  deckSpectrum[0].bands[3] = 0;
  // Three more draws make four falls in total, so the peak ends near 1.7706 and the scale near
  // 1.9920, while the level itself drops to 0 without any decay.
  for (int i = 0; i < 3; ++i) skinDrawMasterSpectrum(*buffer, obj);
  EXPECT_FLOAT_EQ(masterSpectrum.levels[3], 0);
  EXPECT_NEAR(masterSpectrum.peaks[3], 2 * std::pow(0.97, 4), 1e-5);
  EXPECT_NEAR(masterSpectrum.maxLevel, 2 * std::pow(0.999, 4), 1e-5);

  // Switching the analyser off freezes the state: peaks and scale keep their values rather than
  // falling further.
  const MasterSpectrumState before = masterSpectrum;
  engine.effectStates[{0, 1}] = 0;
  skinDrawMasterSpectrum(*buffer, obj);
  EXPECT_EQ(masterSpectrum.peaks, before.peaks);
  EXPECT_EQ(masterSpectrum.maxLevel, before.maxLevel);
}

}  // namespace
}  // namespace turnova
