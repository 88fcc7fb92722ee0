// A deck's per-frame update on the test's clock, over engine players whose values are plain
// numbers: the frame step, the auto cue's start and end of sound, the end of a paused track,
// search stepping and the value LFO.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "utils/test_support.h"
// clang-format off
#include "devices/testing/recording_skin_interface.h"
#include "frontend/deck_test_support.h"
// clang-format on

namespace deckcore {
namespace {

constexpr double kRate = 44100;

// Records the relative values the deck hands along.
class RelativeSurface : public testing::RecordingSkinInterface {
 public:
  void setRelative(int valueId, const std::string& specifier, int player, double fraction) override {
    relatives.emplace_back(valueId, specifier, player, fraction);
  }
  std::vector<std::tuple<int, std::string, int, double>> relatives;
};

struct DeckUpdate : test::Decks {
  DeckUpdate() {
    for (int n = 0; n < 4; ++n) {
      deck(n).lastUpdateTime = now;
      deck(n).lastSilenceCheck = now;
    }
  }
  // Blocks of 25 ms (40 a second), detail maximum 1: a level of 1e7 is loud and strong.
  void detail(int n, double seconds, const std::vector<std::pair<double, double>>& loudFromTo) {
    test::ValuePlayer& e = engine(n);
    e.values[20] = 40;
    e.values[21] = 1;
    e.values[2] = seconds * kRate;
    e.detail.assign(static_cast<std::size_t>(seconds * 40), 0.0);
    for (auto [from, to] : loudFromTo)
      for (int i = static_cast<int>(from * 40); i < static_cast<int>(to * 40); ++i) e.detail[i] = 1e7;
    deck(n).startOfSoundFound = deck(n).endOfSoundFound = false;
  }
  // One frame after `ms`.
  void frame(int n, double ms) {
    now += ms;
    deck(n).update();
  }
};

TEST_F(DeckUpdate, AStepOver500MsReachesTheJogAs33) {
  for (auto [step, expected] : {std::pair{501.0, 33.0}, {500.0, 500.0}, {40.0, 40.0}}) {
    deck(0).setSpeed(1.0, true);
    deck(0).speedTarget = 2.0;
    frame(0, step);
    // The speed glides 1e-6 a millisecond of the step.
    EXPECT_NEAR((deck(0).speed - 1.0) * 1e6, expected, 1e-6) << step;
  }
}

TEST_F(DeckUpdate, AutoCueFindsWhereTheSoundStartsAndEnds) {
  // 3 s of silence, then sound until 9 s of a 10 s track: the cue lands a block before 3 s.
  detail(0, 10, {{3.0, 9.0}});
  engine(0).values[9] = 50;  // the overview is complete
  engine(0).values[51] = 51;
  frame(0, 501);
  ASSERT_TRUE(deck(0).startOfSoundFound);
  EXPECT_NEAR(deck(0).cuePoint, 3000, 25);
  EXPECT_NEAR(positionMs(0), deck(0).cuePoint, 0.1);  // paused: moved there
  EXPECT_NEAR(engine(0).values[38], 3.0 * kRate, 0.1);  // the first strong block anchors the beat
  ASSERT_TRUE(deck(0).endOfSoundFound);
  EXPECT_NEAR(deck(0).endOfSound, 9000, 25);

  // Loud from block 0 or 1: the cue stays, and the search ends once 10 s are analysed.
  for (double start : {0.0, 0.025}) {
    detail(1, 60, {{start, 60}});
    deck(1).cuePoint = 0;
    engine(1).values[51] = 100;
    engine(1).values[9] = 10;  // 6 s analysed
    frame(1, 501);
    EXPECT_FALSE(deck(1).startOfSoundFound) << start;
    engine(1).values[9] = 20;  // 12 s
    frame(1, 501);
    EXPECT_TRUE(deck(1).startOfSoundFound) << start;
    EXPECT_EQ(deck(1).cuePoint, 0) << start;
  }

  // Without a strong block the beat anchor is the block before the first loud one.
  detail(1, 30, {{2.0, 30}});
  engine(1).detail.assign(engine(1).detail.size(), 0.0);
  for (std::size_t i = 80; i < engine(1).detail.size(); ++i) engine(1).detail[i] = 2e6;  // loud only
  frame(1, 501);
  EXPECT_NEAR(engine(1).values[38], 79 / 40.0 * kRate, 0.1);

  // After the first play a later result only sets the beat anchor.
  detail(2, 30, {{2.0, 30}});
  deck(2).hasPlayed = true;
  deck(2).cuePoint = 500;
  frame(2, 501);
  EXPECT_TRUE(deck(2).startOfSoundFound);
  EXPECT_EQ(deck(2).cuePoint, 500);
  EXPECT_NEAR(engine(2).values[38], 2.0 * kRate, 0.1);

  // Only every 500 ms, and never with autocue off.
  detail(3, 30, {{2.0, 30}});
  deck(3).lastSilenceCheck = now;
  frame(3, 400);
  EXPECT_FALSE(deck(3).startOfSoundFound);
  settings.autoCue = false;
  frame(3, 600);
  EXPECT_FALSE(deck(3).startOfSoundFound);
  EXPECT_FALSE(deck(3).endOfSoundFound);
}

TEST_F(DeckUpdate, APausedDeckAtItsEndGoesBackToItsCuePointEveryTime) {
  settings.autoCue = false;
  engine(0).values[2] = 10 * kRate;
  deck(0).cuePoint = 1234;
  for (int k = 0; k < 3; ++k) {
    engine(0).values[1] = 10 * kRate;
    frame(0, 33);
    EXPECT_NEAR(positionMs(0), 1234, 0.1);
  }
  // Playing, it is left alone and counts as played from now on.
  engine(0).values[0] = 1;
  engine(0).values[1] = 10 * kRate;
  frame(0, 33);
  EXPECT_NEAR(positionMs(0), 10000, 0.1);
  EXPECT_TRUE(deck(0).hasPlayed);
}

TEST_F(DeckUpdate, SearchSteppingGrowsFromHalfBeatsToWholeBeats) {
  settings.autoCue = false;
  grid(0, 120);  // 500 ms a beat
  setPositionMs(0, 60000);
  deck(0).searchStep = 0.5;
  std::vector<double> moves;
  double s = 0.5;
  for (int k = 0; k < 20; ++k) {
    const double before = positionMs(0);
    frame(0, 231);
    moves.push_back(std::round(positionMs(0) - before));
    s *= 1.05;
    EXPECT_NEAR(deck(0).searchStep, s, 1e-9);
  }
  // 0.5 .. 0.74: half beats; 0.78 .. 0.99: standing still; from 1.04: whole beats.
  const std::vector<double> expected = {250, 250, 250, 250, 250, 250, 250, 250, 250, 0,
                                        0,   0,   0,   0,   0,   500, 500, 500, 500, 500};
  EXPECT_EQ(moves, expected);
  // Not again before 230 ms have passed.
  const double at = positionMs(0);
  frame(0, 100);
  EXPECT_EQ(positionMs(0), at);
}

TEST_F(DeckUpdate, TheLfoHandsAlongASineOverItsPeriod) {
  RelativeSurface surface;
  mixer.skinInterface = &surface;
  settings.autoCue = false;
  TurnovaPlayer& d = deck(1);
  d.bpm = 120;
  d.lfoEnabled = true;
  d.lfoShape = 0;
  d.lfoPeriod = 4;  // 2000 ms at 120 BPM
  d.lfoValueId = 59;
  d.lfoValueSpecifier = "x";
  d.lfoMinimum = 0;
  d.lfoMaximum = 1;
  d.lastLfoTime = now;
  for (int k = 1; k <= 60; ++k) {
    frame(1, 50);
    const double phase = std::fmod(k * 50 / 2000.0, 1.0);
    ASSERT_EQ(surface.relatives.size(), static_cast<std::size_t>(k));
    const auto& [id, specifier, player, value] = surface.relatives.back();
    EXPECT_EQ(id, 59);
    EXPECT_EQ(specifier, "x");
    EXPECT_EQ(player, 1);
    EXPECT_NEAR(value, (std::sin(2 * M_PI * phase) + 1) / 2, 1e-3) << k;
  }
  // A period below 1 ms runs with 1 ms: a quarter of a millisecond is a quarter period.
  d.lfoPeriod = 1e-6;
  d.lfoPhase = 0;
  d.lastLfoTime = now;
  frame(1, 0.25);
  EXPECT_NEAR(std::get<3>(surface.relatives.back()), 1.0, 1e-3);
  mixer.skinInterface = nullptr;
}

}  // namespace
}  // namespace deckcore
