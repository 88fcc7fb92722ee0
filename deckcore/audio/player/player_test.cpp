#include "audio/player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "audio/analysis/test_signals.h"
#include "audio/player/player_test_support.h"
#include "audio/player/scripted_record.h"

using namespace deckcore;
using namespace deckcore::test;

namespace {

// The speed gain of a new player rises from 0 over about 500 frames (11 ms) on its first play.
constexpr int kSettled = 520;

const std::string& toneFile() {  // 2 s stereo, 1 kHz left and a phase-shifted 1 kHz right
  static const std::string path = wavFile("tone1k.wav", sine(88200, 2, 1000, 12000), 2);
  return path;
}

void play(Player& p) { p.setParameter(0, 1.0, 0); }

}  // namespace

TEST(Player, OpenResultsGiveTheBufferSizeOrTheError) {
  const std::string mono = wavFile("mono.wav", sine(1000, 1, 440, 8000), 1);
  const std::string stereo = wavFile("stereo.wav", sine(1000, 2, 440, 8000), 2);
  struct Case {
    std::string path;
    bool loadAsMono;
    int64_t result;  // 0: negative expected
    int channels;
  };
  for (const Case& c : {Case{"", false, 4, 2}, Case{tempPath("missing.wav"), false, 0, 2},
                        Case{stereo, false, 4000, 2}, Case{mono, false, 2000, 1},
                        Case{stereo, true, 2000, 1}}) {
    Player p;
    p.setParameter(32, c.loadAsMono ? 1.0 : 0.0, 0);
    const int64_t r = p.open(c.path, 13, 0, 0);
    if (c.result == 0) {
      EXPECT_LT(r, 0) << c.path;
      EXPECT_EQ(p.length(), 1);
      std::vector<int16_t> buffer(16);
      p.setBuffer(buffer.data(), 32);
      play(p);
      for (float v : renderFrames(p, 100)) EXPECT_EQ(v, 0.0f);
    } else {
      EXPECT_EQ(r, c.result) << c.path;
      EXPECT_EQ(p.channels(), c.channels) << c.path;
    }
  }
}

TEST(Player, MonoBufferIgnoresTheChannelAndNothingBeyondTheLoadedPartIsRead) {
  const auto samples = sine(3000, 2, 440, 8000);
  LoadedPlayer lp(wavFile("mono_of_stereo.wav", samples, 2));
  Player& p = *lp;
  EXPECT_EQ(p.getSample(10, 1), samples[21]);
  EXPECT_EQ(p.getSample(3000, 0), 0);
  p.setParameter(7, 100, 0);
  EXPECT_EQ(p.getSample(99, 0), samples[198]);
  EXPECT_EQ(p.getSample(100, 0), 0);  // frames loaded itself is not decoded yet
  p.setParameter(7, 1e12, 0);         // clamped to the length (and the buffer)
  EXPECT_EQ(p.getParameter(7, 0), 3000);

  Player m;
  m.setParameter(32, 1.0, 0);
  std::vector<int16_t> buffer(3000);
  ASSERT_EQ(m.open(tempPath("mono_of_stereo.wav"), 13, 0, 0), 6000);
  m.setBuffer(buffer.data(), 6000);
  loadCompletely(m);
  EXPECT_EQ(m.getSample(10, 0), samples[20]);
  EXPECT_EQ(m.getSample(10, 1), samples[20]);
}

TEST(Player, SpeedOneReproducesTheFileAfterTheFades) {
  LoadedPlayer lp(toneFile());
  Player& p = *lp;
  play(p);
  const auto out = renderFrames(p, 44100);
  const auto src = sine(88200, 2, 1000, 12000);
  for (int i = 0; i < 50; ++i) EXPECT_LE(std::fabs(out[2 * i]), std::abs(src[2 * i]) * (i + 1) / 50.0 + 1) << i;
  double worst = 0;
  for (int i = kSettled * 2; i < 88200; ++i) worst = std::max(worst, std::fabs(double(out[i]) - src[i]));
  EXPECT_LE(worst, 1.0);
  EXPECT_DOUBLE_EQ(p.playPosition(), 44100);
}

TEST(Player, DoubleSpeedDoublesTheFrequency) {
  LoadedPlayer lp(toneFile());
  Player& p = *lp;
  p.setParameter(5, 2.0, 0);
  play(p);
  const auto out = renderFrames(p, 40000);
  EXPECT_NEAR(measuredHz(out, 1000, 40000, 44100), 2000, 2);
  EXPECT_NEAR(p.speedGain(), std::pow(2.0, 0.4357), 0.01);
}

TEST(Player, BackwardsPlayIsTheTimeReverse) {
  LoadedPlayer lp(toneFile());
  Player& p = *lp;
  p.setParameter(1, 60000, 0);
  p.setParameter(5, -1.0, 0);
  play(p);
  const auto out = renderFrames(p, 20000);
  const auto src = sine(88200, 2, 1000, 12000);
  double worst = 0;
  for (int i = kSettled; i < 20000; ++i)
    for (int c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(double(out[2 * i + c]) - src[2 * (60000 - i) + c]));
  EXPECT_LE(worst, 1.0);
}

// The block renderer finds a steady run's positions in closed form where that gives the same
// rounded sums: after every block the play position must be, bit for bit, the step added once a
// frame from where it stood. Cases cross a power of two up and down (the spacing of doubles
// changes there), take a step exactly half a spacing past a whole number of spacings in their
// range (a tie, rounded to even frame by frame) from an even and an odd position, one that
// rounds up, and an ordinary speed.
TEST(Player, BlockPositionsAreTheFrameByFrameSums) {
  struct Case { double start, speed; };
  const double tie = 1.0 + std::ldexp(1.0, -38);  // the spacing in [32768, 65536) is 2^-37
  const double roundsUp = 1.0 + 3 * std::ldexp(1.0, -39);
  const double odd = 40000.0 + std::ldexp(1.0, -37);  // its last bit set
  for (Case c : {Case{65536.0 - 300.25, 1.03}, Case{65536.0 + 300.25, -1.03}, Case{40000.0, tie}, Case{odd, tie},
                 Case{40000.0, roundsUp}, Case{1000.25, 1.03}, Case{32768.0, 1.0}}) {
    LoadedPlayer lp(toneFile());
    Player& p = *lp;
    p.setParameter(1, c.start, 0);
    p.setParameter(5, c.speed, 0);
    play(p);
    std::vector<float> left(256), right(256);
    for (int block = 0; block < 12; ++block) {
      double want = p.playPosition();
      for (int f = 0; f < 256; ++f) want += p.step();
      p.renderBlock(left.data(), right.data(), 256);
      ASSERT_EQ(p.playPosition(), want) << "start " << c.start << ", speed " << c.speed << ", block " << block;
    }
  }
}

TEST(Player, PlayStateWritesFollowTheThresholds) {
  struct Case { double value; int state; bool reads; };
  for (Case c : {Case{0.6, 1, true}, Case{1.0, 1, true}, Case{0.5, 0, false}, Case{1.7, 2, false},
                 Case{2.6, 3, false}}) {
    LoadedPlayer lp(toneFile());
    lp->setParameter(0, c.value, 0);
    EXPECT_EQ(lp->playState(), c.state) << c.value;
    EXPECT_EQ(lp->getParameter(0, 0), c.reads ? 1.0 : 0.0) << c.value;
  }
}

TEST(Player, FlagsIgnoredIdsAndWriteOnlyIds) {
  Player p;
  struct Flag { int id; double value, reads; };
  for (Flag f : {Flag{6, 0.999, 0}, Flag{6, 1.0, 1}, Flag{8, 0.9, 0}, Flag{8, 1.0, 1}, Flag{11, 0.6, 1},
                 Flag{11, 0.5, 0}, Flag{46, 0.6, 1}, Flag{48, 0.4, 0}, Flag{30, 0.0, 0.0001},
                 Flag{30, 0.01, 0.01}, Flag{24, 2.9, 2}, Flag{45, 7.5, 7.5}, Flag{31, 40, 40}}) {
    p.setParameter(f.id, f.value, 0);
    EXPECT_DOUBLE_EQ(p.getParameter(f.id, 0), f.reads) << f.id << " " << f.value;
  }
  for (int id : {3, 14, 32, 33, 35, 36, 39, 43, 53}) {
    p.setParameter(id, 12.0, 0);
    EXPECT_EQ(p.getParameter(id, 0), 0.0) << id;
  }
  EXPECT_EQ(p.getParameter(52, 0), 0.0);
  EXPECT_EQ(p.getParameter(99, 0), 0.0);
  p.setParameter(22, 5.0, 0);
  p.setParameter(-3, 5.0, 0);
  p.setParameter(16, 1.0, 0);
  p.setParameter(16, 0.5, 0);  // exactly 0.5 leaves the loop as it is
  EXPECT_EQ(p.getParameter(16, 0), 1.0);
  p.setParameter(16, 0.49, 0);
  EXPECT_EQ(p.getParameter(16, 0), 0.0);
  // The output rate only reads back through the step.
  p.setParameter(3, 88200, 0);
  EXPECT_DOUBLE_EQ(p.step(), 0.5);
}

TEST(Player, SpeedRampReachesItsTargetAfterItsLength) {
  LoadedPlayer lp(toneFile());
  Player& p = *lp;
  play(p);
  p.setParameter(5, 1.5, 441);
  renderFrames(p, 439);
  EXPECT_LT(p.speed(), 1.5);
  EXPECT_GT(p.speed(), 1.4);
  renderFrames(p, 2);
  EXPECT_EQ(p.speed(), 1.5);
  // With key lock on, the same write applies at once.
  p.setParameter(44, 1.0, 0);
  p.setParameter(5, 0.8, 441);
  EXPECT_EQ(p.speed(), 0.8);
  EXPECT_TRUE(p.forceSplice());
}

TEST(Player, SpeedGainFollowsTheSpeed) {
  struct Case { double speed; bool follows; double gain; };
  Player p;
  for (Case c : {Case{0.5, true, 0.74}, Case{2.0, true, 1.35}, Case{1.0, true, 1.0}, Case{0.005, true, 0.0},
                 Case{-0.5, true, 0.74}, Case{0.5, false, 1.0}, Case{0.005, false, 0.0}}) {
    p.setParameter(36, c.follows ? 1.0 : 0.0, 0);
    p.setParameter(5, c.speed, 0);
    EXPECT_NEAR(p.speedGain(), c.gain, 0.005) << c.speed;
  }
}

TEST(Player, PauseFadesOverFiftyFramesAndKeepsThePosition) {
  LoadedPlayer lp(toneFile());
  Player& p = *lp;
  play(p);
  renderFrames(p, 1000);
  p.setParameter(0, 0.0, 0);
  EXPECT_EQ(p.getParameter(0, 0), 0.0);  // reads paused while the fade runs
  p.setParameter(1, 30000, 0);           // a seek during the fade waits for its end
  const auto out = renderFrames(p, 50);
  EXPECT_EQ(out[98], 0.0f);
  EXPECT_EQ(p.playState(), 0);
  EXPECT_DOUBLE_EQ(p.playPosition(), 30000);
  lp->setParameter(1, 5000, 0);
  EXPECT_DOUBLE_EQ(p.playPosition(), 5000);
}

TEST(Player, EndOfTrackStopsOrRepeats) {
  for (bool repeat : {false, true}) {
    LoadedPlayer lp(toneFile());
    Player& p = *lp;
    p.setParameter(8, repeat ? 1.0 : 0.0, 0);
    p.setParameter(1, 88100, 0);
    play(p);
    renderFrames(p, 150);
    EXPECT_EQ(p.playState(), repeat ? 1 : 0);
    EXPECT_DOUBLE_EQ(p.playPosition(), repeat ? 50 : 88200);
  }
}

TEST(Player, DirectionMuteSilencesOneDirection) {
  struct Case { int mute; double speed; bool silent; };
  for (Case c : {Case{1, -1.0, true}, Case{1, 1.0, false}, Case{2, 1.0, true}, Case{2, -1.0, false},
                 Case{0, -1.0, false}}) {
    LoadedPlayer lp(toneFile());
    lp->setParameter(24, c.mute, 0);
    lp->setParameter(1, 40000, 0);
    lp->setParameter(5, c.speed, 0);
    play(*lp);
    const auto out = renderFrames(*lp, 1000);
    const float peak = *std::max_element(out.begin(), out.end());
    EXPECT_EQ(peak == 0.0f, c.silent) << c.mute << " " << c.speed;
  }
}

TEST(Player, LoopsRepeatSampleExactly) {
  LoadedPlayer lp(toneFile());
  Player& p = *lp;
  const int length = 1000;
  p.setParameter(13, 2000, 0);
  p.setParameter(15, 2000 + length, 0);
  p.setParameter(14, length, 0);
  p.setParameter(1, 2000, 0);
  p.setParameter(16, 1, 0);
  play(p);
  const auto out = renderFrames(p, 5 * length);
  for (int i = 2 * length; i < 4 * length; ++i) ASSERT_EQ(out[2 * i], out[2 * (i + length)]) << i;
  EXPECT_GE(p.playPosition(), 2000);
  EXPECT_LT(p.playPosition(), 2000 + length);
}

TEST(Player, SwitchingALoopOffContinuesAtTheShadowPosition) {
  struct Case { double loopLength; double expected; };
  // 4900 frames from 2000 in a loop of 1000: the shadow is at 6900 inside a region of 100000
  // frames, plus one frame for each of the four wraps (the jump moves the shadow once more);
  // with length 0 the deck stays where the loop had it.
  for (Case c : {Case{100000, 6904}, Case{0, 2900}}) {
    LoadedPlayer lp(toneFile());
    Player& p = *lp;
    p.setParameter(13, 2000, 0);
    p.setParameter(15, 3000, 0);
    p.setParameter(14, c.loopLength, 0);
    p.setParameter(1, 2000, 0);
    p.setParameter(16, 1, 0);
    play(p);
    renderFrames(p, 4900);
    p.setParameter(16, 0, 0);
    EXPECT_NEAR(p.playPosition(), c.expected, 1.0) << c.loopLength;
    EXPECT_EQ(p.crossfadeCounter(), c.loopLength > 0 ? 128 : 0);
  }
}

TEST(Player, TinyLoopSwitchesItselfOff) {
  LoadedPlayer lp(toneFile());
  Player& p = *lp;
  p.setParameter(13, 1000, 0);
  p.setParameter(15, 1000.0625, 0);
  p.setParameter(1, 990, 0);
  p.setParameter(16, 1, 0);
  play(p);
  renderFrames(p, 20);
  EXPECT_EQ(p.getParameter(16, 0), 0.0);
  EXPECT_DOUBLE_EQ(p.playPosition(), 1010);  // and the deck plays on
}

TEST(Player, JumpsCrossfadeFromTheOldPosition) {
  LoadedPlayer lp(toneFile());
  Player& p = *lp;
  play(p);
  renderFrames(p, 1000);
  Player& ref = *lp;
  (void)ref;
  p.setParameter(1, 40011, 0);  // a different phase of the tone
  EXPECT_EQ(p.crossfadeCounter(), 128);
  const auto out = renderFrames(p, 200);
  const auto src = sine(88200, 2, 1000, 12000);
  // First frame: all old stream (weight 1); after 128 frames: all new stream.
  EXPECT_NEAR(out[0], src[2 * 1000], 1.0);
  for (int i = 130; i < 200; ++i) EXPECT_NEAR(out[2 * i], src[2 * (40011 + i)], 1.0) << i;
  // In between the output stays within the two streams' envelope.
  for (int i = 0; i < 128; ++i) EXPECT_LE(std::fabs(out[2 * i]), 12001.0f);
}

TEST(Player, AuditionsLoopAWindowWithTheirEnvelopes) {
  // A constant signal shows the envelope itself.
  const std::string dc = wavFile("dc.wav", synth(44100, 2, [](int64_t, int) { return 10000.0; }), 2);
  const double w = 44100 / 5.0;
  struct Case { int state; std::function<double(double)> envelope; };
  const Case cases[] = {
      {2, [](double b) { return b >= 8 / 9.0 ? 0.0 : b < 1 / 9.0 ? b * 9 : b > 5 / 9.0 ? 1 - (b - 5 / 9.0) * 3 : 1.0; }},
      {3, [](double b) { return b < 5 / 18.0 ? b * 18 / 5 : b > 17 / 18.0 ? 1 - (b - 17 / 18.0) * 18 : 1.0; }},
  };
  for (const Case& c : cases) {
    LoadedPlayer lp(dc);
    Player& p = *lp;
    p.setParameter(1, 20000, 0);
    p.setParameter(0, c.state - 0.4, 0);
    ASSERT_EQ(p.playState(), c.state);
    const auto out = renderFrames(p, static_cast<int64_t>(2 * w));
    for (int i = 10; i < 2 * w - 10; i += 97) {
      const double b = std::fmod(i, w + 1) / w;
      EXPECT_NEAR(out[2 * i] / 10000.0, c.envelope(b), 0.01) << c.state << " frame " << i;
    }
    EXPECT_DOUBLE_EQ(p.playPosition(), 20000);  // auditions do not move the deck
    p.setParameter(1, 30000, 0);                 // taken when the window wraps
    EXPECT_DOUBLE_EQ(p.playPosition(), 20000);
    renderFrames(p, static_cast<int64_t>(w + 2));
    EXPECT_DOUBLE_EQ(p.playPosition(), 30000);
    p.setParameter(0, 0.0, 0);
    EXPECT_EQ(p.playState(), 0);
  }
}

TEST(Player, OverdubAddsAtThePlayPositionWithinTheLoadedPart) {
  const std::string quiet = wavFile("quiet.wav", synth(20000, 2, [](int64_t, int) { return 100.0; }), 2);
  struct Case { bool aligned; int offset; };
  for (Case c : {Case{true, -2}, Case{false, 2}}) {
    LoadedPlayer lp(quiet);
    Player& p = *lp;
    p.setParameter(48, c.aligned ? 1 : 0, 0);
    p.setParameter(1, 1000, 0);
    play(p);
    const int16_t frame[2] = {32700, -500};
    p.overdubFrames(frame, 1);
    EXPECT_EQ(p.getSample(1000 + c.offset, 0), 32767);  // clipped
    EXPECT_EQ(p.getSample(1000 + c.offset, 1), -400);
    EXPECT_EQ(p.getSample(1000, 0), 100);
  }
  LoadedPlayer lp(quiet);
  Player& p = *lp;
  p.setParameter(7, 500, 0);
  p.setParameter(1, 600, 0);
  play(p);
  const int16_t frame[2] = {1000, 1000};
  p.overdubFrames(frame, 1);  // beyond the loaded part: nothing written
  EXPECT_EQ(lp.buffer[2 * 598], 100);
}

TEST(Player, AppendFramesGrowsTheLoadedPartUpToTheLength) {
  // The buffer outlives the player: the loading thread reads it until the player is gone.
  std::vector<int16_t> buffer(2 * 100);
  Player p;
  ASSERT_EQ(p.open("", 0, 0, 0), 4);
  p.setBuffer(buffer.data(), 400);
  p.setParameter(2, 10, 0);
  p.setParameter(7, 0, 0);
  const int16_t frames[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 3; ++i) p.appendFrames(frames, 4);
  EXPECT_EQ(p.getParameter(7, 0), 10);  // the last append is cut at the length
  EXPECT_EQ(p.getSample(9, 1), 4);
  EXPECT_EQ(p.getParameter(27, 0), 0.0);
}

TEST(Player, ABufferGivenToAnOpenTrackHoldsItsFirstBlockAtOnce) {
  // No loading thread and no rendering: only the buffer's arrival decodes.
  setTrackLoadingOption(false);
  {
    Player p;
    const int64_t bytes = p.open(toneFile(), 13, 0, 0);
    std::vector<int16_t> buffer(static_cast<size_t>(bytes / 2));
    p.setBuffer(buffer.data(), bytes);
    ASSERT_GT(p.framesLoaded(), 0);
    EXPECT_LT(p.framesLoaded(), p.length());  // one block, the rest is left to loading
    const std::vector<int16_t> tone = sine(88200, 2, 1000, 12000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + p.framesLoaded() * 2, tone.begin()));
    p.setBuffer(buffer.data(), bytes);  // a buffer given again decodes nothing more
    EXPECT_EQ(p.getParameter(7, 0), static_cast<double>(p.framesLoaded()));
  }
  setTrackLoadingOption(true);
}

TEST(Player, LoadingAnalysesGainAndBeatsOnTheWay) {
  struct Case { bool beats; };
  // The test's own load steps alone, so that the state before the analysis ends is seen.
  setTrackLoadingOption(false);
  for (Case c : {Case{false}, Case{true}}) {
    Player p;
    p.setParameter(6, c.beats ? 1.0 : 0.0, 0);
    const int64_t bytes = p.open(toneFile(), 13, 0, 0);
    std::vector<int16_t> buffer(static_cast<size_t>(bytes / 2));
    p.setBuffer(buffer.data(), bytes);
    EXPECT_EQ(p.getParameter(54, 0), 0.0);
    EXPECT_EQ(p.getParameter(25, 0), 0.0);  // nothing before the analysis is done
    loadCompletely(p);
    EXPECT_EQ(p.getAnalysedFrames(), 88200);
    EXPECT_EQ(p.getParameter(54, 0), 1.0);
    // A full-scale-ish 1 kHz tone is far louder than the reference: the gain is negative.
    const double gain = p.getParameter(25, 0);
    EXPECT_LT(gain, -5.0);
    EXPECT_EQ(p.getParameter(25, 0), gain);  // computed once, then cached
  }
  setTrackLoadingOption(true);
}

TEST(Player, TuneLoadingGivesTheLoadingThreadWhatTheAudioThreadLeaves) {
  struct Case { double budget, cpu, share; };
  Player p;
  for (Case c : {Case{60, 10, (60 - 10.1) / 100}, Case{60, 0, 0.6}, Case{90, 5, 0.75},
                 Case{60, 55, 0.1}, Case{60, 95, 0.1}}) {
    p.setParameter(31, c.budget, 0);
    p.tuneLoading(512, c.cpu);
    EXPECT_NEAR(loadingDutyShare(), c.share, 1e-9) << c.budget << " " << c.cpu;
  }
  setLoadingDutyShare(0.5);
}

namespace {

// Opens the tone and loads all of it.
std::vector<int16_t> loadTone(Player& p) {
  const int64_t bytes = p.open(toneFile(), 13, 0, 0);
  std::vector<int16_t> buffer(static_cast<size_t>(bytes / 2));
  p.setBuffer(buffer.data(), bytes);
  loadCompletely(p);
  return buffer;
}

// Follows the record for `frames` frames, rendering the deck after each, as the mixer does.
void follow(Player& p, ScriptedRecord& record, int frames) {
  for (int i = 0; i < frames; ++i) {
    p.followFinalScratch(record);
    float l, r;
    p.renderFrame(l, r);
    record.advance();
  }
}

}  // namespace

TEST(Player, FollowsATimecodeRecordAndPausesWhenTheCodesStop) {
  std::vector<int16_t> buffer;  // outlives the player
  Player p;
  buffer = loadTone(p);
  ScriptedRecord record;
  follow(p, record, 4410);
  // The deck started with the record and jumped 1 s in; it now runs with it.
  EXPECT_EQ(p.playState(), kPlaying);
  EXPECT_NEAR(p.playPosition(), record.ms * 44.1, 10.0);
  EXPECT_LT(std::fabs(p.getParameter(23, 0)), 1.0);
  EXPECT_NEAR(p.speed(), 1.0, 0.01);
  // Without codes the record seems to slow to a stop: the deck pauses within 5500 frames.
  record.signal = false;
  follow(p, record, 5600);
  EXPECT_EQ(p.playState(), kStopped);
}

TEST(Player, JitterStatisticsAverageTheWindowMaxima) {
  std::vector<int16_t> buffer;  // outlives the player
  Player p;
  buffer = loadTone(p);
  ScriptedRecord record;
  record.wobble = 0.004;
  follow(p, record, 100);
  p.setParameter(29, 1.0, 0);
  EXPECT_EQ(p.getParameter(29, 0), 0.0035);  // no window finished yet
  follow(p, record, 1100);
  // The smoothed speed stays near 1 while the decoder's swings 0.008 from frame to frame.
  const double jitter = p.getParameter(29, 0);
  EXPECT_GT(jitter, 0.002);
  EXPECT_LT(jitter, 0.01);
  EXPECT_NE(jitter, 0.0035);
  // Opening a track ends the measurement.
  p.open(toneFile(), 13, 0, 0);
  EXPECT_EQ(p.getParameter(29, 0), 0.0035);
}

namespace {

// What the beat analysis of a whole-file player found once the track is loaded whole: tempo,
// confidence and the grid's beat at every second.
struct FoundBeats {
  double tempo = 0, confidence = 0;
  std::vector<double> grid;
};

// A player that only its caller steps (it is not given to the loading thread): what the
// analysis has done when the test acts is the test's own doing.
class SteppedByTheTest : public Player {
 public:
  SteppedByTheTest() : Player(false) {}
};

// Switches the beat analysis on from inside the analysis step, as it reads frame `at` of its
// first pass: a control thread's switch lands so when it comes while a step runs.
class SwitchedInAStep : public SteppedByTheTest {
 public:
  explicit SwitchedInAStep(int64_t at) : at_(at) {}
  int getSample(int64_t frame, int channel) override {
    if (frame == at_ && channel == 0 && !switched_) {
      switched_ = true;
      setParameter(6, 1.0, 0);
    }
    return Player::getSample(frame, channel);
  }

 private:
  const int64_t at_;
  bool switched_ = false;
};

// Loads the file into p (beat analysis off); `partWay` runs once a third of the track is
// analysed, and beat analysis is on before the open when it is empty.
FoundBeats loadAndAnalyse(SteppedByTheTest& p, const std::string& path,
                          const std::function<void(Player&)>& partWay) {
  std::vector<int16_t> buffer;
  if (!partWay) p.setParameter(6, 1.0, 0);
  const int64_t bytes = p.open(path, 13, 0, 0);
  buffer.assign(static_cast<size_t>(bytes / 2), 0);
  p.setBuffer(buffer.data(), bytes);
  if (partWay) {
    for (int i = 0; i < 1000000 && p.getAnalysedFrames() < p.length() / 3; ++i) p.getParameter(28, 0);
    EXPECT_GE(p.getAnalysedFrames(), p.length() / 3);
    EXPECT_EQ(p.getParameter(55, 0), 0.0);  // not analysed yet
    partWay(p);
  }
  loadCompletely(p);
  EXPECT_EQ(p.getParameter(55, 0), 1.0);
  FoundBeats found{p.getBeatParameter(0, 0), p.getBeatParameter(1, 0), {}};
  for (int64_t f = 44100; f < p.length(); f += 44100) found.grid.push_back(p.getParameter(38, static_cast<int>(f)));
  p.setBuffer(nullptr, 0);  // before the buffer goes
  return found;
}

FoundBeats loadAndAnalyse(const std::string& path, const std::function<void(Player&)>& partWay) {
  SteppedByTheTest p;
  return loadAndAnalyse(p, path, partWay);
}

}  // namespace

// A track's tempo depends on the file alone: beat analysis switched on while the track already
// loads, or new detail blocks part-way, start the analysis again from the first frame and find
// what an analysis from the start finds.
TEST(Player, TheTempoFoundDoesNotDependOnWhenTheAnalysisWasSwitchedOn) {
  const auto clicks = deckcore::testsignals::clickTrack(126, 40, 44100);
  std::vector<int16_t> stereo(clicks.size() * 2);
  for (size_t i = 0; i < clicks.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = static_cast<int16_t>(clicks[i]);
  const std::string path = wavFile("clicks126.wav", stereo, 2);
  const FoundBeats fromStart = loadAndAnalyse(path, {});
  ASSERT_NEAR(fromStart.tempo, 126, 0.1);
  const FoundBeats switchedOn = loadAndAnalyse(path, [](Player& p) { p.setParameter(6, 1.0, 0); });
  EXPECT_EQ(switchedOn.tempo, fromStart.tempo);
  EXPECT_EQ(switchedOn.confidence, fromStart.confidence);
  EXPECT_EQ(switchedOn.grid, fromStart.grid);
  const FoundBeats newBlocks = loadAndAnalyse(path, [](Player& p) {
    p.setParameter(6, 1.0, 0);
    p.getParameter(28, 0);
    p.setParameter(20, 40, 0);
  });
  EXPECT_EQ(newBlocks.tempo, fromStart.tempo);
  EXPECT_EQ(newBlocks.confidence, fromStart.confidence);
  // In the middle of the first step, when the count of analysed frames is still 0.
  SwitchedInAStep inAStep(10);
  const FoundBeats midStep = loadAndAnalyse(inAStep, path, [](Player& p) {
    EXPECT_EQ(p.getParameter(6, 0), 1.0);  // the step switched it on
  });
  EXPECT_EQ(midStep.tempo, fromStart.tempo);
  EXPECT_EQ(midStep.confidence, fromStart.confidence);
  EXPECT_EQ(midStep.grid, fromStart.grid);
}

// The grid's beat asked at a frame (parameter 38) is the beat nearest that frame, on a click of
// the track, whichever analysed mark the grid is stepped from: beat sync and the beat counter
// compare it with the play position.
TEST(Player, TheGridsBeatAtAFrameIsTheClickNearestIt) {
  const auto clicks = deckcore::testsignals::clickTrack(120, 40, 44100);
  std::vector<int16_t> stereo(clicks.size() * 2);
  for (size_t i = 0; i < clicks.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = static_cast<int16_t>(clicks[i]);
  const FoundBeats found = loadAndAnalyse(wavFile("clicks120.wav", stereo, 2), {});
  ASSERT_NEAR(found.tempo, 120, 0.1);
  const double beat = 22050, first = 0.05 * 44100;  // the clicks lie every half second from 50 ms
  ASSERT_FALSE(found.grid.empty());
  for (size_t k = 0; k < found.grid.size(); ++k) {
    const double frame = 44100.0 * static_cast<double>(k + 1), at = std::trunc(found.grid[k]);
    SCOPED_TRACE(frame);
    EXPECT_LE(std::fabs(at - frame), beat / 2 + 1) << "the beat given is not the nearest";
    EXPECT_NEAR(std::remainder(at - first, beat), 0.0, 0.003 * 44100) << "the beat given is not on a click";
  }
}
