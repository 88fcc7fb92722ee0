/*
 * Drives the follower with a scripted record and a simulated deck, one input frame at a time, and
 * judges it by what the deck ends up doing. Each frame advances the record, lets the follower set
 * play state, speed or position, and then renders the deck, so a correction already affects the
 * same frame. Tests run the rig until it has settled, disturb the record, and run it on.
 */
#include "audio/loading/timecode_follow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/loading/scripted_record.h"

using namespace deckcore;
using deckcore::test::ScriptedRecord;

namespace {

constexpr double kRate = 44100.0;

class FakeDeck : public TimecodeDeck {
 public:
  double playPosition() const override { return position; }
  double fileRate() const override { return kRate; }
  double lengthFrames() const override { return 300 * kRate; }
  bool isPlaying() const override { return playing; }
  void setPlaying(bool on) override { playing = on; }
  void setSpeed(double s, int) override {
    speed = s;
    // Keeps the peak, since a speed correction may be over by the time a test looks.
    maxSpeed = std::max(maxSpeed, s);
  }
  void jumpTo(double frame) override {
    position = frame;
    jumps += 1;
  }
  // Renders one frame at the current speed.
  void render() {
    if (playing) position += speed;
  }
  double position = 0.0, speed = 1.0, maxSpeed = 0.0;
  bool playing = false;
  int jumps = 0;
};


struct Rig {
  FakeDeck deck;
  ScriptedRecord record;
  TimecodeFollow follow{deck};
  void run(int frames) {
    for (int i = 0; i < frames; ++i) {
      record.advance();
      follow.followFinalScratch(record);
      deck.render();
    }
  }
  // Positive when the record is ahead of the deck; 44100 deck frames count as 1000 ms.
  double offsetMs() const { return record.ms - deck.position / (kRate / 1000.0); }
};

}  // namespace

TEST(TimecodeFollow, StartsWithTheRecordAndJumpsToItOnce) {
  Rig rig;
  rig.run(200);
  EXPECT_TRUE(rig.deck.playing);
  EXPECT_EQ(rig.deck.jumps, 1);  // the first position after open is taken as it stands
  rig.run(44100);
  EXPECT_EQ(rig.deck.jumps, 1);
  EXPECT_LT(std::fabs(rig.offsetMs()), 2.0);
}

TEST(TimecodeFollow, FarAheadJumpsSlightlyAheadCorrectsSpeed) {
  const struct {
    double shiftMs;
    // Jumps include the one at the start, so 2 means the shift caused another and 1 means it was
    // left to speed alone.
    int jumps;
  } cases[] = {{5000.0, 2}, {-3000.0, 2}, {30.0, 1}, {-30.0, 1}};
  for (const auto& c : cases) {
    Rig rig;
    rig.run(44100);
    rig.record.ms += c.shiftMs;
    rig.deck.maxSpeed = 0.0;
    rig.run(3 * 44100);
    EXPECT_EQ(rig.deck.jumps, c.jumps) << c.shiftMs;
    EXPECT_LT(std::fabs(rig.offsetMs()), std::fabs(c.shiftMs) * 0.8) << c.shiftMs;
    if (c.shiftMs == 30.0) {
      EXPECT_GT(rig.deck.maxSpeed, 1.001);
    }
  }
}

TEST(TimecodeFollow, LostSignalPausesTheDeck) {
  Rig rig;
  rig.run(44100);
  ASSERT_TRUE(rig.deck.playing);
  rig.record.signal = false;
  rig.run(100);
  EXPECT_TRUE(rig.deck.playing);  // a short dropout keeps playing
  // With the 100 frames before, 5501 frames without signal, about 125 ms.
  rig.run(5401);
  EXPECT_FALSE(rig.deck.playing);
}
