#include "audio/player/timecode_follow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/player/scripted_record.h"
#include "deckcore/timecode_ids.h"
#include "effects/ms_pinky.h"
#include "pinky_signal.h"

using namespace deckcore;
using deckcore::test::ScriptedRecord;

namespace {

constexpr double kRate = 44100.0;

class FakeDeck : public TimecodeDeck {
 public:
  double playPosition() const override { return position; }
  double step() const override { return speed; }
  double fileRate() const override { return kRate; }
  double lengthFrames() const override { return 300 * kRate; }
  bool isPlaying() const override { return playing; }
  void setPlaying(bool on) override { playing = on; }
  void setSpeed(double s, int) override {
    speed = s;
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
  rig.run(5401);
  EXPECT_FALSE(rig.deck.playing);
}

namespace {

// A deck following the MsPinky decoder fed by the synthetic signal of its medium.
struct PinkyRig {
  explicit PinkyRig(int mode = 2) : signal(mode) {
    decoder.setParameter(kPinkyMediumMode, mode);
    signal.setPosition(600.0);
  }
  void run(int frames, double speed = 1.0) {
    for (int i = 0; i < frames; ++i) {
      float l, r;
      signal.render(&l, &r, 1, speed);
      decoder.processSample(l, r);
      follow.followMsPinky(decoder);
      deck.render();
    }
  }
  // The record's position as the deck should have it: the lead-in of 2000 ms taken off.
  double truthMs() const { return signal.position() * 1000 / signal.framesPerSecond() - 2000; }
  double deckMs() const { return deck.position / (kRate / 1000.0); }

  FakeDeck deck;
  MsPinky decoder{256, kRate};
  tnv::timecode::PinkySignal signal;
  TimecodeFollow follow{deck};
};

}  // namespace

TEST(TimecodeFollow, ADeckFollowsTheMsPinkyRecord) {
  for (const double speed : {1.0, 1.08, 0.93}) {
    PinkyRig rig;
    rig.run(22050, speed);
    ASSERT_TRUE(rig.deck.playing);
    EXPECT_EQ(rig.deck.jumps, 1) << speed;
    // The follower's speed smoothing settles within a few seconds (it steps once a block).
    rig.run(5 * 44100, speed);
    double worstMs = 0.0, worstSpeed = 0.0;
    for (int i = 0; i < 150; ++i) {
      rig.run(441, speed);
      worstMs = std::max(worstMs, std::fabs(rig.deckMs() - rig.truthMs()));
      worstSpeed = std::max(worstSpeed, std::fabs(rig.deck.speed / speed - 1));
    }
    EXPECT_LT(worstMs, 20.0) << speed;
    EXPECT_LT(worstSpeed, 0.01) << speed;
    EXPECT_EQ(rig.deck.jumps, 1) << speed;
  }
}

TEST(TimecodeFollow, TheMsPinkyDeckStopsWhenTheSignalDoesAndTreatsPositionsOutsideTheTrackAsLost) {
  PinkyRig rig;
  rig.run(22050);
  ASSERT_TRUE(rig.deck.playing);
  // Silence: the signal level falls below 300 and the deck stops within ten blocks.
  rig.signal = tnv::timecode::PinkySignal(2, kRate, 0.0, 0.0);
  rig.run(64 * 11 + 300000 / 64 * 64);
  EXPECT_FALSE(rig.deck.playing);

  // A record far beyond the track's 300 s is not followed in absolute mode, but is in
  // relative mode.
  for (const bool relative : {false, true}) {
    PinkyRig far;
    far.decoder.setParameter(kPinkyRelativeMode, relative ? 1 : 0);
    far.signal.setPosition(40000);  // 462 s
    far.run(44100);
    EXPECT_EQ(far.deck.playing, relative) << relative;
  }
}
