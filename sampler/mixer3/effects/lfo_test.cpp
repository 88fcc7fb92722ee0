// The deck LFO on the injected clock: its cycle, stalls, a cycle of no length, and its value words.
#include <cmath>

#include "decks/deck_test_support.h"
#include "effects/lfo.h"
#include "skin/object_ids.h"

namespace turnova {
namespace {

// Runs deck 0's LFO as a triangle, whose straight slopes make the expected positions easy to work
// out. The expected times rest on 120 BPM and a speed of 4 beats, which give a cycle of 2000 ms.
class LfoTest : public testing::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    players[0].bpm = 120;
    players[0].pitch = 0;
    lfo = &lfos[0];
    lfo->enabled = true;
    lfo->shape = kLfoTriangle;
    // Starting from the clock's present time makes the first step measure just the time the test
    // advances.
    lfo->lastTimeMs = clock.nowMs();
  }
  // Advances the clock and makes one step. The result -1 stands for no step, which no position
  // between the limits 0 and 1 can be mistaken for.
  double stepAfter(double ms) {
    clock.advanceMs(ms);
    return UpdateLFO(*lfo).value_or(-1);
  }
  LFOState* lfo = nullptr;
};

TEST_F(LfoTest, FreshRecordMovesTheVolumeOverFourBeats) {
  LFOState l;
  // A phase other than 0 shows that InitLFO resets the whole record and not just the fields it
  // names.
  l.phase = 0.3;
  InitLFO(l, 2);
  EXPECT_EQ(l.deck, 2);
  EXPECT_EQ(l.controlValue, kValueVolumePlayer);
  EXPECT_EQ(l.speedBeats, 4);
  EXPECT_EQ(l.maxValue, 1);
  EXPECT_EQ(l.phase, 0);
  EXPECT_FALSE(l.enabled);
}

TEST_F(LfoTest, FourBeatsAt120BpmTakeTwoSeconds) {
  // Steps of one frame, as the main loop makes them.
  double position = 0;
  // 25 steps of 20 ms are 500 ms, a quarter of the cycle, where the rising triangle is at 2 * 0.25
  // = 0.5. The next 25 bring it to its peak at phase 0.5.
  for (int i = 0; i < 25; ++i) position = stepAfter(20);
  EXPECT_NEAR(lfo->phase, 0.25, 1e-9);
  EXPECT_NEAR(position, 0.5, 1e-9);
  for (int i = 0; i < 25; ++i) position = stepAfter(20);
  EXPECT_NEAR(position, 1.0, 1e-9);
  for (int i = 0; i < 50; ++i) position = stepAfter(20);
  // Adding up a hundred rounded steps may end just below 1 or just past it, where the phase wraps
  // to nearly 0. Taking the distance to the nearer end accepts both.
  EXPECT_NEAR(std::min(lfo->phase, 1 - lfo->phase), 0, 1e-9);  // a whole cycle in 2000 ms
  stepAfter(20);
  EXPECT_NEAR(lfo->phase, 0.01, 1e-9);
}

TEST_F(LfoTest, AStallResumesWhereTheWaveStopped) {
  // 300 ms of a 2000 ms cycle put the phase at 0.15. The gap of 5000 ms is over the 1000 ms limit,
  // so it adds nothing, and the 100 ms after it add 0.05 as usual.
  stepAfter(300);
  const double phase = lfo->phase;
  stepAfter(5000);
  EXPECT_DOUBLE_EQ(lfo->phase, phase);
  stepAfter(100);
  EXPECT_NEAR(lfo->phase, phase + 0.05, 1e-9);
}

TEST_F(LfoTest, ACycleOfNoLengthChangesNothing) {
  // NaN is in the list because it fails every ordered comparison: a check for speedBeats <= 0
  // would let it through, while the negated > 0 stops it.
  for (double speed : {0.0, -2.0, std::nan("")}) {
    lfo->speedBeats = speed;
    lfo->phase = 0.4;
    const double last = lfo->lastTimeMs;
    EXPECT_FALSE(UpdateLFO(*lfo).has_value());
    clock.advanceMs(40);
    EXPECT_FALSE(UpdateLFO(*lfo).has_value());
    EXPECT_EQ(lfo->phase, 0.4);
    // The time stamp stays as it was too, because UpdateLFO returns before it reads the clock.
    EXPECT_EQ(lfo->lastTimeMs, last);
  }
  lfo->speedBeats = 4;
  lfo->enabled = false;
  EXPECT_FALSE(stepAfter(40) >= 0);
}

TEST_F(LfoTest, WavesMoveBetweenTheTwoPositions) {
  struct Case {
    int shape;
    double phase, wave;
  };
  // The square cases lie on both sides of its edge: 0.49 is still high, and 0.5 itself is already
  // low.
  for (const Case& c : {Case{kLfoSine, 0, 0.5}, Case{kLfoSine, 0.25, 1}, Case{kLfoSine, 0.75, 0},
                        Case{kLfoTriangle, 0.25, 0.5}, Case{kLfoTriangle, 0.75, 0.5}, Case{kLfoTriangle, 0.5, 1},
                        Case{kLfoSquare, 0.49, 1}, Case{kLfoSquare, 0.5, 0}})
    EXPECT_NEAR(lfoWave(c.shape, c.phase), c.wave, 1e-12) << c.shape << " at " << c.phase;
  lfo->minValue = 0.2;
  lfo->maxValue = 0.6;
  lfo->shape = kLfoSquare;
  // After 10 ms the phase is still in the high half of the square, so the position is 0.2 + (0.6 -
  // 0.2) * 1 = 0.6.
  EXPECT_NEAR(stepAfter(10), 0.6, 1e-12);
}

TEST_F(LfoTest, ValueWordsSetAndReadTheFields) {
  struct Case {
    double set;
    int shape;
    double readBack;
  };
  // The limits belong to the shape above them: 0.3 is already a triangle and 0.6 already a square.
  // The value read back is the shape's own 0, 0.5 or 1, not the number that was set.
  for (const Case& c : {Case{0.2, kLfoSine, 0}, Case{0.5, kLfoTriangle, 0.5}, Case{0.9, kLfoSquare, 1},
                        Case{0.3, kLfoTriangle, 0.5}, Case{0.59, kLfoTriangle, 0.5}, Case{0.6, kLfoSquare, 1}}) {
    setLfoValue(*lfo, kValueLfoShape, c.set, QString());
    EXPECT_EQ(lfo->shape, c.shape) << c.set;
    EXPECT_EQ(lfoValue(*lfo, kValueLfoShape), c.readBack) << c.set;
  }
  setLfoValue(*lfo, kValueLfoEnabled, 0.49, QString());
  EXPECT_FALSE(lfo->enabled);
  setLfoValue(*lfo, kValueLfoEnabled, 0.5, QString());
  EXPECT_EQ(lfoValue(*lfo, kValueLfoEnabled), 1);
  setLfoValue(*lfo, kValueLfoSpeed, 8, QString());
  setLfoValue(*lfo, kValueLfoMaxvalue, 0.7, QString());
  EXPECT_EQ(lfoValue(*lfo, kValueLfoSpeed), 8);
  EXPECT_EQ(lfoValue(*lfo, kValueLfoMaxvalue), 0.7);
  // The word in the specifier picks the control; the number passed along is ignored.
  setLfoValue(*lfo, kValueLfoControlvalue, 0, QStringLiteral("crossfader"));
  EXPECT_EQ(lfo->controlValue, kValueCrossfader);
  setLfoValue(*lfo, kValueLfoControlvalue, 0, QString());  // the caller offers the menu instead
  EXPECT_EQ(lfo->controlValue, kValueCrossfader);
  setLfoValue(*lfo, kValueLfoControlvaluespecifier, 0, QStringLiteral("eq_low"));
  EXPECT_EQ(lfo->controlValueSpecifier, "eq_low");
}

}  // namespace
}  // namespace turnova
