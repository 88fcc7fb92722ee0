// Overviews and scrolling waveforms against a recording engine and an injected clock: when the
// engine is asked to draw, what the caches copy, and the marks drawn on top.
#include <gtest/gtest.h>

#include "deckcore/picture.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/fake_engine.h"
#include "sampler/fake_sampler_engine.h"
#include "sampler/sample_slot.h"
#include "shell/deckcore_binding.h"
#include "shell/exact_time.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "skin/renderer_test_support.h"
#include "skin/skin_renderers.h"

TNV_DECKCORE_IMPORT(cpic_fillRectangle)

namespace turnova {
namespace {

using namespace testing;

constexpr double kFiveHours = 5 * 3600 * 1000.0;
constexpr std::uint32_t kWhite = 0x00FFFFFF;

class WaveformRenderersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    turnova::testing::testApp();
    setExactClock(&clock);
    players = {};
    settings = Settings{};
    DeckState& d = players[0];
    d.fileName = QStringLiteral("/music/a.mp3");
    d.lengthMs = 60000;
    obj.Init(4);
    placeObject(obj, 10, 10, 100, 20);
  }
  void TearDown() override {
    setExactClock(nullptr);
    players = {};
    settings = Settings{};
    for (auto& s : samples) s.reset();
  }
  int overviews() const { return engine.count("cskinDrawWaveFormComplete"); }
  // Draws every step ms for the span and gives the clock times of the redraws.
  std::vector<double> redrawTimes(double span, double step, bool sampler = false) {
    std::vector<double> times;
    for (double t = 0; t <= span; t += step) {
      const int before = overviews();
      if (sampler)
        drawWaveFormCompleteSampler(*buffer, obj, 0);
      else
        drawWaveFormComplete(*buffer, obj, 0);
      if (overviews() > before) times.push_back(clock.nowMs());
      clock.advanceMs(step);
    }
    return times;
  }

  SimulatedExactClock clock{kFiveHours};
  FakeEngine deckEngineFake;
  CountingRendererEngine engine;
  std::shared_ptr<CPicture> buffer = solidPicture(220, 120, 0);
  CSkinObject obj;
};

TEST_F(WaveformRenderersTest, AFinishedOverviewRedrawsOnlyOnStripeChangesTwoHundredMsApart) {
  deckEngineFake.parameters[{0, kParamOverviewStripe, 0}] = 299;
  redrawTimes(1000, 100);  // the first drawing and the first loop check
  const int settled = overviews();
  EXPECT_EQ(redrawTimes(10000, 100).size(), 0u);
  deckEngineFake.parameters[{0, kParamOverviewStripe, 0}] = 150;
  drawWaveFormComplete(*buffer, obj, 0);
  EXPECT_EQ(overviews(), settled + 1);
  deckEngineFake.parameters[{0, kParamOverviewStripe, 0}] = 151;
  clock.advanceMs(150);
  drawWaveFormComplete(*buffer, obj, 0);
  EXPECT_EQ(overviews(), settled + 1);  // too soon after the last
  clock.advanceMs(50);
  drawWaveFormComplete(*buffer, obj, 0);
  EXPECT_EQ(overviews(), settled + 2);
}

TEST_F(WaveformRenderersTest, StreamedLineInputAndSamplerOverviewsRedrawOnTheirPeriod) {
  FakeSamplerEngine sampler;
  sampler.parameters[{0, kParamLength}] = 44100;
  players[0].hotCues[0] = 5000;
  struct Case {
    int sourceKind;
    bool sampler;
    double period;
  };
  for (const Case& c : {Case{kSourceStreamed, false, 1000}, Case{kSourceLineInput, false, 1000}, Case{0, true, 2000}}) {
    obj = CSkinObject();
    obj.Init(4);
    placeObject(obj, 10, 10, 100, 20);
    players[0].sourceKind = c.sourceKind;
    const std::vector<double> times = redrawTimes(10000, 100, c.sampler);
    ASSERT_GE(times.size(), 4u) << c.sourceKind;
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_GT(times[i] - times[i - 1], c.period) << c.sourceKind;
      EXPECT_LE(times[i] - times[i - 1], c.period + 100) << c.sourceKind;
    }
  }
  // The slot's overview carries no deck's hot cues.
  EXPECT_EQ(engine.firstMarkers.front(), 5000);
  EXPECT_EQ(engine.firstMarkers.back(), 0);
}

TEST_F(WaveformRenderersTest, SegmentOverviewsRingsAndWidthChanges) {
  deckEngineFake.parameters[{0, kParamOverviewStripe, 0}] = 299;
  // Segments every 6 pixels while x <= right - 4: 17 of them on 100 pixels; all played at the end.
  obj.drawType = 2;
  players[0].positionMs = 60000;
  drawWaveFormComplete(*buffer, obj, 0);
  int runs = 0;
  for (int x = 10; x < 110; ++x)
    if (pixel(*buffer, x, 20) == kWhite && pixel(*buffer, x - 1, 20) != kWhite) ++runs;
  EXPECT_EQ(runs, 17);

  // A width change redraws at once.
  const int before = overviews();
  placeObject(obj, 10, 10, 80, 20);
  drawWaveFormComplete(*buffer, obj, 0);
  EXPECT_EQ(overviews(), before + 1);

  // The ring goes straight into the target and stays visible.
  obj = CSkinObject();
  obj.Init(4);
  placeObject(obj, 10, 10, 100, 20);
  obj.drawType = 5;
  engine.drawOverview = [](CpicHandle window, CpicHandle) {
    dc::cpic_fillRectangle(window, 10, 10, 110, 30, 0x00123456);
  };
  buffer = solidPicture(220, 120, 0);
  drawWaveFormComplete(*buffer, obj, 0);
  EXPECT_EQ(pixel(*buffer, 12, 12), 0x00123456u);
}

TEST_F(WaveformRenderersTest, TheScrollingWaveformScrollsItsCacheAndRedrawsWhenLeavingOrExpiring) {
  deckEngineFake.parameters[{0, kParamDetailBlocks, 0}] = 100;  // blocks a second
  deckEngineFake.parameters[{0, kParamOverviewStripe, 0}] = 299;
  placeObject(obj, 10, 10, 200, 40);  // L = 200
  DeckState& d = players[0];
  d.positionMs = 10000;  // S = 10 x 100 - 100 = 900
  auto calls = [&] { return engine.count("cskinDrawWaveFormLocal"); };
  drawWaveFormLocal(*buffer, obj, 0);
  ASSERT_EQ(calls(), 1);
  EXPECT_EQ(engine.firstBlocks.back(), 900);

  // Column k of the cache in colour k: the copy shows which offset it took.
  CPicture& cache = *obj.getStateInfo(0).pic;
  for (int x = 0; x < cache.right; ++x) fillRect(cache, x, 0, x + 1, cache.bottom, static_cast<std::uint32_t>(x + 1));
  d.positionMs = 10500;  // S = 950: within the cached span
  drawWaveFormLocal(*buffer, obj, 0);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(pixel(*buffer, 11, 20), 52u);  // cache column 51: offset S - 900 = 50, one pixel in

  d.positionMs = 12000;  // S = 1100: past the span
  deckEngineFake.parameters[{0, kParamOverviewStripe, 0}] = 10;  // still analysing: a second's life
  drawWaveFormLocal(*buffer, obj, 0);
  EXPECT_EQ(calls(), 2);
  clock.advanceMs(999);
  drawWaveFormLocal(*buffer, obj, 0);
  EXPECT_EQ(calls(), 2);
  clock.advanceMs(2);
  deckEngineFake.parameters[{0, kParamOverviewStripe, 0}] = 299;  // analysed: ten minutes
  drawWaveFormLocal(*buffer, obj, 0);
  EXPECT_EQ(calls(), 3);
  clock.advanceMs(599000);
  drawWaveFormLocal(*buffer, obj, 0);
  EXPECT_EQ(calls(), 3);
  clock.advanceMs(1001);
  drawWaveFormLocal(*buffer, obj, 0);
  EXPECT_EQ(calls(), 4);
}

TEST_F(WaveformRenderersTest, BothDecksComeFromTheSpecifier) {
  struct Case {
    const char* specifier;
    int side1Deck;
    QString expected;
  };
  for (const Case& c : {Case{"", -1, "0 1"}, Case{"xfade|xfade", 2, "2 1"}, Case{"3|auto", -1, "3 1"},
                        Case{"7|9", -1, "0 1"}}) {
    players = {};
    if (c.side1Deck >= 0) players[static_cast<std::size_t>(c.side1Deck)].crossfaderSide = 1;
    obj.valueSpecifier = QString::fromLatin1(c.specifier);
    engine.calls.clear();
    skinDrawBothWaveFromLocals(*buffer, obj, 1);
    EXPECT_EQ(engine.calls.value(0), QStringLiteral("cskinDrawBothWaveFormsLocal ") + c.expected) << c.specifier;
  }
  obj.valueSpecifier = QStringLiteral("-1|0");
  engine.calls.clear();
  skinDrawBothWaveFromLocals(*buffer, obj, 1);
  EXPECT_TRUE(engine.calls.isEmpty());
}

}  // namespace
}  // namespace turnova
