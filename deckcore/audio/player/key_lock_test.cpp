#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <tuple>
#include <utility>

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

// Both scorers read the buffer their own way (the vector one gathers whole frames with its own
// bounds and ring arithmetic) and stop scoring groups of candidates that cannot win: over
// signals, buffer views and candidate lists of any length, each picks the candidate and score
// that scoring every candidate in full picks.
TEST(KeyLock, BothScorersChooseTheFirstLowestOfTheFullSums) {
  const auto full = [](const SpliceSamples& v, const std::vector<double>& p, const std::vector<double>& q,
                       const SpliceRuns& runs) {
    SpliceChoice choice;
    for (size_t i = 0; i < p.size(); ++i) {
      double pa = p[i], qa = q[i];
      int64_t sum = 0;
      int channel = 0;
      for (const auto& [count, step] : {std::pair(runs.firstRuns, runs.firstStep), std::pair(runs.secondRuns, runs.secondStep)})
        for (int k = 0; k < count; ++k, channel ^= 1, pa += step * runs.r, qa += step * runs.r)
          if (pa >= 0.0 && qa >= 0.0)
            sum += std::abs(v.at(static_cast<int64_t>(pa), channel) - v.at(static_cast<int64_t>(qa), channel));
      if (choice.index < 0 || sum < choice.score) choice = {static_cast<int>(i), static_cast<double>(sum)};
    }
    return choice;
  };
  constexpr int64_t kFrames = 24000;
  struct Signal { const char* name; std::function<double(int64_t, int)> value; };
  uint32_t seed = 7;
  const Signal signals[] = {
      {"music", [](int64_t f, int c) {
         return 9000 * std::sin(0.0627 * f + c) + 4000 * std::sin(0.2465 * f) * std::sin(0.00011 * f);
       }},
      {"noise", [&seed](int64_t, int) { return static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 16); }},
      {"full-scale square", [](int64_t f, int c) { return (f / 37 + c) % 2 ? 32767.0 : -32768.0; }},
      {"silence", [](int64_t, int) { return 0.0; }},      // every score ties at 0
      {"period 90", [](int64_t f, int c) { return 6000 * std::sin(2 * std::numbers::pi * f / 90 + c); }},  // many exact ties
  };
  // Views over kFrames frames of track: the whole buffer; a mono one; one whose loaded part
  // ends inside the scored windows; a ring of 8192 frames holding [15000, 23000) that wraps at
  // frame 16000.
  struct View { const char* name; int channels; int64_t first, end, offset, capacity; };
  const View views[] = {{"whole", 2, 0, kFrames, 0, kFrames},
                        {"mono", 1, 0, kFrames, 0, kFrames},
                        {"loaded to 21000", 2, 0, 21000, 0, kFrames},
                        {"ring", 2, 15000, 23000, -16000, 8192}};
  struct Candidates { double p, q, step; int count; };
  // Positions as the search makes them: fractional, q behind p, some negative, some windows
  // across the end of the loaded part (the last two lists move their last reads across it in
  // small steps), the ring's wrap, its first and its end frame.
  const Candidates lists[] = {{17800.37, 17650.81, 67.0, 1}, {1000.5, 400.25, 67.0, 7},   {-300.3, 20.6, 3.5, 8},
                              {-60.1, 12.9, 1.0, 9},         {18900.9, 18100.2, 44.4, 45}, {600.75, 200.4, 60.3, 360},
                              {20600.2, 19900.5, 19.9, 13},  {15900.3, 14950.6, 5.1, 30},  {22850.4, 22700.1, 9.7, 20},
                              {20780.3, 20500.6, 0.7, 80},   {20700.1, 20400.9, 0.7, 100}};
  const double rates[] = {1.0, 0.9 * 48000 / 44100, 1.25};
  for (const Signal& signal : signals) {
    const std::vector<int16_t> stereo = synth(kFrames + 100, 2, signal.value);
    for (const View& view : views) {
      std::vector<int16_t> buffer(view.capacity * view.channels, 23130);  // what reads past the view would see
      for (int64_t f = view.first; f < view.end; ++f) {
        int64_t i = f + view.offset;
        if (i < 0) i += view.capacity;
        for (int c = 0; c < view.channels; ++c) buffer[i * view.channels + c] = stereo[2 * f + c];
      }
      const SpliceSamples v{buffer.data(), view.channels, view.first, view.end, view.offset, view.capacity};
      for (const Candidates& list : lists)
        for (const double r : rates)
          for (const SpliceRuns runs : {SpliceRuns{r, 43, 3.0, 11, 6.0}, SpliceRuns{r, 128, 1.0, 64, 2.0}}) {
            std::vector<double> p, q;
            for (int i = 0; i < list.count; ++i) {
              p.push_back(list.p + i * list.step);
              q.push_back(list.q + i * list.step * r);
            }
            const SpliceChoice expected = full(v, p, q, runs);
            for (const SpliceScorer scorer : {SpliceScorer::kBaseline, SpliceScorer::kAvx2}) {
              const SpliceChoice chosen = lowestSpliceScore(scorer, v, p.data(), q.data(), list.count, runs);
              const auto what = ::testing::Message()
                                << signal.name << ", " << view.name << ", " << list.count << " from " << list.p
                                << ", r " << r << ", first runs " << runs.firstRuns
                                << (scorer == SpliceScorer::kAvx2 ? ", avx2" : ", baseline");
              EXPECT_EQ(chosen.index, expected.index) << what;
              EXPECT_EQ(chosen.score, expected.score) << what;
            }
          }
    }
  }
}

// Two candidates in different groups of eight tie for the lowest score, the later one
// matching better in its first comparisons: the earlier one is the choice.
TEST(KeyLock, ScorersBreakATieForTheEarlierCandidate) {
  constexpr int64_t kFrames = 24000;
  uint32_t seed = 3;
  std::vector<int16_t> buffer = synth(kFrames, 2, [&seed](int64_t, int) {
    return static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 20);
  });
  std::vector<double> p, q;
  for (int i = 0; i < 16; ++i) {
    p.push_back(1000.25 + 700 * i);
    q.push_back(13000.5 + 700 * i);
  }
  const SpliceRuns runs{1.0, 43, 3.0, 11, 6.0};  // reads frames +0, +3, ... +189
  // Candidates 2 and 12 read the same material at p and q but for one sample: 2 in its first
  // comparison (left), 12 in its last (right).
  for (const auto& [candidate, frame, channel] : {std::tuple(2, 0, 0), std::tuple(12, 189, 1)}) {
    const auto from = static_cast<int64_t>(p[candidate]), to = static_cast<int64_t>(q[candidate]);
    std::copy(buffer.begin() + 2 * from, buffer.begin() + 2 * (from + 200), buffer.begin() + 2 * to);
    buffer[2 * (to + frame) + channel] += 1;
  }
  const SpliceSamples v{buffer.data(), 2, 0, kFrames, 0, kFrames};
  for (const SpliceScorer scorer : {SpliceScorer::kBaseline, SpliceScorer::kAvx2}) {
    const SpliceChoice chosen = lowestSpliceScore(scorer, v, p.data(), q.data(), 16, runs);
    EXPECT_EQ(chosen.index, 2) << (scorer == SpliceScorer::kAvx2 ? "avx2" : "baseline");
    EXPECT_EQ(chosen.score, 1.0) << (scorer == SpliceScorer::kAvx2 ? "avx2" : "baseline");
  }
}
