#include "audio/analysis/GainAnalysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "audio/analysis/test_signals.h"

namespace deckcore {
namespace {

namespace ts = testsignals;

TEST(GainAnalysis, RateChoosesRowAndWindow) {
  struct Case { double rate; int row; int window; };
  for (Case c : {Case{48000, 0, 2400}, Case{44100, 1, 2205}, Case{32000, 2, 1600}, Case{22050, 4, 1103},
                 Case{11025, 7, 552}, Case{8000, 8, 400}, Case{44000, 0, 2400}, Case{96000, 0, 2400}}) {
    GainAnalysis g(c.rate);
    EXPECT_EQ(g.rateRow(), c.row) << c.rate;
    EXPECT_EQ(g.windowLength(), c.window) << c.rate;
  }
}

TEST(GainAnalysis, SilenceGivesTheReferenceAndNoWindowGivesZero) {
  GainAnalysis g(44100);
  for (int i = 0; i < 2204; ++i) g.analyzeSample(0, 0);
  EXPECT_EQ(g.getTitleGain(), 0.0f);  // not one full window
  for (int i = 0; i < 44100; ++i) g.analyzeSample(0, 0);
  EXPECT_FLOAT_EQ(g.getTitleGain(), 64.85f);
  EXPECT_EQ(g.getTitleGain(), 0.0f);  // the histogram was cleared
}

// metaflac's ReplayGain track gain of a 16-bit stereo file, or NaN when the tools fail.
double metaflacGain(const std::vector<float>& left, const std::vector<float>& right, int rate,
                    const std::string& name) {
  // A folder of this process's own: every worktree's suite on the machine runs this case, and
  // a shared folder let one run overwrite or delete another's files mid-way.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tnv_gain_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string wav = (dir / (name + ".wav")).string();
  const std::string flac = (dir / (name + ".flac")).string();
  if (!ts::writeWav(wav, left, right, rate)) return NAN;
  const std::string cmd = "flac -s -f -o '" + flac + "' '" + wav + "' && metaflac --add-replay-gain '" + flac +
                          "' && metaflac --show-tag=REPLAYGAIN_TRACK_GAIN '" + flac + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return NAN;
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  std::filesystem::remove(wav);
  std::filesystem::remove(flac);
  std::filesystem::remove(dir);
  const char* eq = got ? std::strchr(line, '=') : nullptr;
  return eq ? std::strtod(eq + 1, nullptr) : NAN;
}

float ourGain(const std::vector<float>& left, const std::vector<float>& right, int rate) {
  GainAnalysis g(rate);
  for (size_t i = 0; i < left.size(); ++i) g.analyzeSample(left[i], right[i]);
  return g.getTitleGain();
}

// Our reference level is 0.03 dB above the published 64.82, so every gain is 0.03 dB higher.
// metaflac's own arithmetic puts the 95th percentile of noisy signals up to two 0.01 dB bins
// away (a sine, with every window alike, matches to the bin).
TEST(GainAnalysis, MatchesMetaflacPlusTheReferenceOffset) {
  struct Case { const char* name; int rate; std::vector<float> left, right; };
  std::vector<Case> cases;
  for (int rate : {44100, 48000}) {
    cases.push_back({"pink", rate, ts::pinkNoise(8, rate, 3000, 1), ts::pinkNoise(8, rate, 3000, 2)});
    cases.push_back({"sine", rate, ts::sine(1000, 5, rate, 10000), ts::sine(1000, 5, rate, 10000)});
    // Music-like: drums, chords and a quiet noise floor, louder in the second half.
    std::vector<float> music = ts::clickTrack(124, 12, rate, 0.1, true, true);
    const std::vector<float> pads =
        ts::chordSequence({{60, 64, 67}, {57, 60, 64}, {65, 69, 72}, {67, 71, 74}}, 3, rate);
    for (size_t i = 0; i < music.size() && i < pads.size(); ++i)
      music[i] = (music[i] + pads[i]) * (i < music.size() / 2 ? 0.5f : 1.0f);
    cases.push_back({"music", rate, music, ts::pinkNoise(12, rate, 500, 3)});
    for (size_t i = 0; i < music.size(); ++i) cases.back().right[i] += music[i];
  }
  for (Case& c : cases) {
    ts::quantise(c.left, c.right);
    const std::string name = std::string(c.name) + std::to_string(c.rate);
    const double reference = metaflacGain(c.left, c.right, c.rate, name);
    ASSERT_FALSE(std::isnan(reference)) << "flac/metaflac failed for " << name;
    EXPECT_NEAR(ourGain(c.left, c.right, c.rate), reference + 0.03, 0.025) << name;
  }
}

TEST(GainAnalysis, LouderTrackGetsLessGain) {
  const auto quiet = ts::pinkNoise(3, 44100, 1000);
  auto loud = quiet;
  for (float& s : loud) s *= 2;  // +6.02 dB
  EXPECT_NEAR(ourGain(quiet, quiet, 44100) - ourGain(loud, loud, 44100), 6.02, 0.02);
}

}  // namespace
}  // namespace deckcore
