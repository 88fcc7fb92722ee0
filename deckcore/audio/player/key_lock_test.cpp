#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/player/player_test_support.h"
#include "audio/player/wavo_player.h"

using namespace deckcore;
using namespace deckcore::test;

namespace {

const std::string& tone440() {  // 4 s of 440 Hz
  static const std::string path = wavFile("tone440.wav", sine(176400, 2, 440, 10000), 2);
  return path;
}

}  // namespace

TEST(KeyLock, FasterDeckKeepsItsPitchAndShortensTheTrack) {
  LoadedPlayer lp(tone440());
  Player& p = *lp;
  p.setParameter(5, 1.25, 0);
  p.setParameter(44, 1.0, 0);
  p.setParameter(0, 1.0, 0);
  std::vector<float> out;
  int64_t frames = 0;
  while (p.playState() != 0 && frames < 400000) {
    float l, r;
    p.renderFrame(l, r);
    out.push_back(l);
    out.push_back(r);
    ++frames;
  }
  EXPECT_NEAR(frames, 176400 / 1.25, 176400 / 1.25 * 0.01);
  EXPECT_NEAR(measuredHz(out, 2000, frames - 2000, 44100), 440, 2);
}

TEST(KeyLock, SwitchingOffWhilePlayingCrossfadesWithoutAStep) {
  LoadedPlayer lp(tone440());
  Player& p = *lp;
  p.setParameter(5, 1.25, 0);
  p.setParameter(44, 1.0, 0);
  p.setParameter(0, 1.0, 0);
  auto before = renderFrames(p, 20000);
  const double read = p.readPosition();
  p.setParameter(44, 0.0, 0);
  EXPECT_EQ(p.crossfadeCounter(), 128);
  EXPECT_NE(read, p.playPosition());  // the two positions had drifted apart
  EXPECT_EQ(p.readPosition(), p.playPosition());
  const auto after = renderFrames(p, 2000);
  before.insert(before.end(), after.begin(), after.end());
  // A 440 Hz (550 Hz at speed 1.25) sine of 10000 moves at most about 800 per frame; a cut
  // between unrelated phases would jump by up to 20000.
  double worst = 0;
  for (size_t i = 2 * 19000; i + 2 < before.size(); i += 2)
    worst = std::max(worst, std::fabs(double(before[i + 2]) - before[i]));
  EXPECT_LT(worst, 1600);
}

TEST(KeyLock, SpliceWindowFollowsTheSpeedToPitchRatio) {
  struct Case { double speed, maximum, window; };
  for (Case c : {Case{2.0, 22000, 2048}, Case{0.5, 22000, 4096}, Case{25.0, 22000, 22000},
                 Case{25.0, 1e9, 22050}}) {
    LoadedPlayer lp(tone440());
    Player& p = *lp;
    p.setParameter(53, c.maximum, 0);
    p.setParameter(5, c.speed, 0);
    p.setParameter(44, 1.0, 0);  // switching on searches the first splice
    EXPECT_DOUBLE_EQ(p.spliceWindow(), c.window) << c.speed;
  }
}

TEST(KeyLock, EqualRatesNeverSpliceByPosition) {
  LoadedPlayer lp(tone440());
  Player& p = *lp;
  p.setParameter(44, 1.0, 0);
  EXPECT_EQ(p.nextSplice(), 0.0);
  p.setParameter(0, 1.0, 0);
  renderFrames(p, 10000);
  EXPECT_EQ(p.readPosition(), p.playPosition());
  EXPECT_EQ(p.crossfadeCounter(), 0);
}

TEST(KeyLock, LargePitchChangeForcesARefinedSplice) {
  LoadedPlayer lp(tone440());
  Player& p = *lp;
  p.setParameter(44, 1.0, 0);
  EXPECT_FALSE(p.forceSplice());
  p.setParameter(44, 1.1, 0);
  EXPECT_FALSE(p.forceSplice());
  p.setParameter(44, 1.3, 0);
  EXPECT_TRUE(p.forceSplice());
  EXPECT_NEAR(p.getParameter(44, 0), 1.3, 1e-12);
}

// The splice search reads a whole-file player's buffer and a streaming player's ring alike:
// on the same material (the ring holding all of it) both choose every splice at the same
// point, so their output is the same, sample for sample, through forced (refined) splices too.
TEST(KeyLock, SplicesOfTheWholeFileAndTheStreamingPlayerAgree) {
  const std::string path = wavFile("music.wav", synth(441000, 2, [](int64_t f, int c) {
    const double t = f / 44100.0;
    return 7000 * std::sin(2 * std::numbers::pi * 220 * t * (1 + 0.1 * t) + c) +
           3000 * std::sin(2 * std::numbers::pi * 1730 * t) * std::sin(7 * t);
  }), 2);
  struct Case { double speed, pitch, repitch; };
  for (Case c : {Case{1.03, 1.0, 1.0}, Case{0.8, 1.0, 1.0}, Case{1.25, 1.0, 1.3}, Case{1.0, 0.9, 1.2}}) {
    LoadedPlayer whole(path);
    std::vector<int16_t> ring(441000 * 4);
    WavoPlayer w;
    w.setParameter(34, 0.0, 0);
    ASSERT_EQ(w.open(ring.data(), 441000 * 2, 35, path, 0, 0), 0);
    for (int i = 0; i < 10000 && w.loadStep(0) >= 2; ++i) {
    }
    std::vector<double> splices[2];
    std::vector<float> out[2];
    Player* players[2] = {whole.player.get(), &w};
    for (int n = 0; n < 2; ++n) {
      Player& p = *players[n];
      p.setParameter(5, c.speed, 0);
      p.setParameter(44, c.pitch, 0);
      p.setParameter(0, 1.0, 0);
      for (int frame = 0; frame < 120000; ++frame) {
        if (frame == 50000) p.setParameter(44, c.repitch, 0);
        float l, r;
        p.renderFrame(l, r);
        out[n].push_back(l);
        out[n].push_back(r);
        if (splices[n].empty() || splices[n].back() != p.nextSplice()) splices[n].push_back(p.nextSplice());
      }
    }
    EXPECT_GT(splices[0].size(), 5u) << c.speed;
    EXPECT_EQ(splices[0], splices[1]) << c.speed;
    EXPECT_EQ(out[0], out[1]) << c.speed;
  }
}
