/*
 * Runs the analyser over short generated tracks written as WAV files and compares its results with
 * values known from the signal or from a GainAnalysis fed the same samples. Loops over process()
 * compete with the analyser's own thread; as the lock covers a whole block, a result of -1 means
 * the earlier blocks are finished, and results can be read without waiting for the thread. The
 * last two tests check measureFileLength() on a sound file and a CD image.
 */
#include "audio/analysis/WavoAnalyser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/analysis/GainAnalysis.h"
#include "audio/analysis/measure_file_length.h"
#include "audio/analysis/test_signals.h"
#include "deckcore/wavo_analyser.h"

namespace deckcore {
namespace {

namespace ts = testsignals;

// Keeps the fixtures in a temporary folder named after the process id, so test runs side by side
// don't touch each other's files. The folder is made on first use and removed after the last test
// of the suite.
class WavoAnalyserTest : public ::testing::Test {
 protected:
  static std::string scratch(const std::string& name) {
    static const std::filesystem::path dir = [] {
      auto d = std::filesystem::temp_directory_path() / ("tnv_analysis_" + std::to_string(getpid()));
      std::filesystem::create_directories(d);
      return d;
    }();
    return (dir / name).string();
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("tnv_analysis_" + std::to_string(getpid())));
  }
  // Round-trips to 16-bit so that the expectations see exactly what the file holds.
  static std::string writeFixture(const std::string& name, std::vector<float> left, std::vector<float> right,
                                  int rate) {
    // The vectors are copies: a test that needs the rounded values must quantise its own.
    ts::quantise(left, right);
    const std::string path = scratch(name);
    EXPECT_TRUE(ts::writeWav(path, left, right, rate));
    return path;
  }
  static std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
};

// Analyses to the end through the exports, the thread and direct process calls both running.
TEST_F(WavoAnalyserTest, ExportsAnalyseAWholeTrack) {
  const int rate = 44100;
  std::vector<float> left = ts::clickTrack(120, 30, rate, 0, false, true);
  // Noise goes to the right side only, so the tempo, taken from the left, sees plain clicks, while
  // gain and peak have two different channels to combine.
  std::vector<float> right = ts::pinkNoise(30, rate, 800);
  for (size_t i = 0; i < right.size(); ++i) right[i] += left[i];
  ts::quantise(left, right);
  const std::string path = writeFixture("clicks.wav", left, right, rate);

  GainAnalysis reference(rate);
  float peak = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    reference.analyzeSample(left[i], right[i]);
    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  }

  WavoAnalyserHandle a = wavoAnalyser_create();
  ASSERT_NE(a, nullptr);
  const std::u16string wide = utf16(path);
  ASSERT_EQ(wavoAnalyser_loadSong(a, wide.data(), static_cast<int32_t>(wide.size())), 0);
  // 30 s at 44100 Hz is 1323000 frames, known from the decoder before the analysis ends.
  EXPECT_EQ(wavoAnalyser_getParameter(a, 5, 0), left.size());
  EXPECT_EQ(wavoAnalyser_getParameter(a, 7, 0), rate);
  int blocks = 0;
  while (wavoAnalyser_process(a) == 0) ++blocks;
  EXPECT_EQ(wavoAnalyser_getParameter(a, 0, 0), -1);  // at the end
  EXPECT_EQ(wavoAnalyser_getParameter(a, 6, 0), left.size());
  EXPECT_EQ(wavoAnalyser_getParameter(a, 5, 0), wavoAnalyser_getParameter(a, 6, 0));
  EXPECT_NEAR(wavoAnalyser_getParameter(a, 1, 0), 120, 0.1);
  EXPECT_GT(wavoAnalyser_getParameter(a, 2, 0), 16);
  // Asked only after the end, as the first request empties the histogram and fixes the answer.
  const double gain = wavoAnalyser_getParameter(a, 3, 0);
  EXPECT_FLOAT_EQ(gain, reference.getTitleGain());
  EXPECT_EQ(wavoAnalyser_getParameter(a, 3, 0), gain);  // cached
  EXPECT_EQ(wavoAnalyser_getParameter(a, 4, 0), peak);
  EXPECT_EQ(wavoAnalyser_getParameter(a, 9, 300), 0);
  EXPECT_EQ(wavoAnalyser_getParameter(a, 99, 0), 0);
  wavoAnalyser_closeSong(a);
  EXPECT_EQ(wavoAnalyser_process(a), -1);
  wavoAnalyser_destroy(a);
  wavoAnalyser_destroy(nullptr);
}

TEST_F(WavoAnalyserTest, KeyOfAChordTrack) {
  const std::vector<int> Am{57, 69, 72, 76}, Dm{62, 74, 77, 81}, E{64, 76, 80, 83};
  std::vector<float> chords = ts::chordSequence({Am, Dm, Am, E, Am}, 1.0, 44100);
  const std::string path = writeFixture("am.wav", chords, chords, 44100);
  WavoAnalyser analyser;
  ASSERT_EQ(analyser.loadSong(path), 0);
  while (analyser.process() == 0) {
  }
  // Minor keys start at 12 and A is 9 semitones above C, hence 21.
  EXPECT_EQ(analyser.getParameter(10, 0), 21);  // A minor
}

TEST_F(WavoAnalyserTest, OneChannelFeedsBothSides) {
  const std::vector<float> mono = ts::pinkNoise(3, 22050, 4000);
  const std::string path = writeFixture("mono.wav", mono, {}, 22050);
  GainAnalysis reference(22050);
  float peak = 0;
  for (float s : mono) {
    // mono itself stays unrounded, so the reference rounds each sample to match the file and takes
    // it for both sides.
    const float q = std::nearbyint(s);
    reference.analyzeSample(q, q);
    peak = std::max(peak, std::fabs(q));
  }
  WavoAnalyser analyser;
  ASSERT_EQ(analyser.loadSong(path), 0);
  while (analyser.process() == 0) {
  }
  // 66150 frames at two bytes each; counting two channels would give half, 33075.
  EXPECT_EQ(analyser.getParameter(6, 0), mono.size());
  EXPECT_FLOAT_EQ(analyser.getParameter(3, 0), reference.getTitleGain());
  EXPECT_EQ(analyser.getParameter(4, 0), peak);
}

TEST_F(WavoAnalyserTest, LoadFailuresStartNoThread) {
  WavoAnalyser analyser;
  EXPECT_EQ(analyser.loadSong(""), -1);
  EXPECT_FALSE(analyser.threadRunning());
  // An empty path sets the defaults: length 1 and rate 44100.
  EXPECT_EQ(analyser.getParameter(5, 0), 1);
  EXPECT_EQ(analyser.getParameter(7, 0), 44100);
  EXPECT_LT(analyser.loadSong(scratch("missing.wav")), 0);
  EXPECT_FALSE(analyser.threadRunning());
  EXPECT_EQ(analyser.process(), -1);
  EXPECT_EQ(analyser.getParameter(3, 0), 0);  // no gain analysis
}

TEST_F(WavoAnalyserTest, ThreadAnalysesAloneAndCloseStopsItAtOnce) {
  const int rate = 44100;
  const std::vector<float> shortTrack = ts::clickTrack(128, 20, rate);
  const std::string shortPath = writeFixture("short.wav", shortTrack, shortTrack, rate);
  WavoAnalyser analyser;
  ASSERT_EQ(analyser.loadSong(shortPath), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);  // only a hang guard
  // Nothing here calls process(); the thread alone must reach the end. It clears its flag after
  // the last block, so the counters below are final.
  while (analyser.threadRunning() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(analyser.threadRunning());
  EXPECT_EQ(analyser.getParameter(6, 0), shortTrack.size());
  EXPECT_NEAR(analyser.getParameter(1, 0), 128, 0.1);

  // A long track: closing while the thread works returns after the block in progress.
  const std::vector<float> noise = ts::pinkNoise(240, 8000, 3000);
  // 240 s at 8000 Hz is 1920000 frames, over 13 full blocks of 144000, so a stop after the block
  // in progress falls short of the end.
  const std::string longPath = writeFixture("long.wav", noise, noise, 8000);
  ASSERT_EQ(analyser.loadSong(longPath), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(analyser.threadRunning());
  analyser.closeSong();
  EXPECT_FALSE(analyser.threadRunning());
  EXPECT_LT(analyser.getParameter(6, 0), noise.size()) << "close waited for the whole track";
}

TEST_F(WavoAnalyserTest, StripeCountSetting) {
  WavoAnalyser analyser;
  EXPECT_EQ(analyser.setParameter(12, 10), 12);  // too few: refused with the id
  // Set before any song is loaded, the count is kept and given to the next store, truncated to
  // 500.
  EXPECT_EQ(analyser.setParameter(12, 500.7), 0);
  EXPECT_EQ(analyser.setParameter(7, 1), 7);
  // Louder in the second half: the overview rises from half to full.
  std::vector<float> tone = ts::sine(440, 2, 44100, 1000);
  // Doubles the samples from 1 s on. With 500 stripes over 2 s the loud half starts at stripe 250,
  // so of the stripes read below, 50 (0.2 s) is quiet and 290 (1.16 s) is loud.
  for (size_t i = tone.size() / 2; i < tone.size(); ++i) tone[i] *= 2;
  ASSERT_EQ(analyser.loadSong(writeFixture("tone.wav", tone, tone, 44100)), 0);
  EXPECT_EQ(analyser.getParameter(12, 0), 500);
  while (analyser.process() == 0) {
  }
  EXPECT_GT(analyser.getParameter(11, 0), 0);
  // Stripes hold sums of magnitudes over partial sine cycles, so allow a few per cent.
  const double early = analyser.getParameter(9, 50), late = analyser.getParameter(9, 290);
  EXPECT_GT(early, 0.4);
  EXPECT_LE(late, 1.0);
  EXPECT_NEAR(late / early, 2.0, 0.2);
  EXPECT_EQ(analyser.getParameter(9, 300), 0);  // beyond 299 even with 500 stripes
}

TEST_F(WavoAnalyserTest, BeatDumpBesideTheSong) {
  const std::vector<float> tone = ts::clickTrack(120, 5, 44100);
  const std::string path = writeFixture("dump.wav", tone, tone, 44100);
  WavoAnalyser analyser;
  ASSERT_EQ(analyser.loadSong(path), 0);
  // The dump takes the lock, so it is written between blocks even while the thread runs; the value
  // 1 isn't used.
  analyser.setParameter(13, 1);
  std::ifstream dump(path + ".csv");
  std::string header;
  ASSERT_TRUE(std::getline(dump, header));
  EXPECT_EQ(header.rfind("list,tempo", 0), 0u);
}

TEST_F(WavoAnalyserTest, LengthOfAFileIsInFrames) {
  const std::vector<float> tone = ts::sine(440, 3, 44100, 1000);
  const std::string path = writeFixture("three.wav", tone, tone, 44100);
  // 132300 frames, whereas milliseconds would give 3000; a missing file gives 0.
  EXPECT_EQ(measureFileLength(path, nullptr, nullptr), 3 * 44100);
  EXPECT_EQ(measureFileLength(scratch("none.wav"), nullptr, nullptr), 0);
}

TEST_F(WavoAnalyserTest, CdImageTrackLengthsInMilliseconds) {
  // Two audio tracks of 3 s and 2.5 s (75 sectors of 2352 bytes a second).
  const std::string bin = scratch("disc.bin");
  // 3 s is 225 sectors and 2.5 s is 187.5, rounded up to 188. The cue sheet gives the second track
  // no end, so its length must follow from the image's size: 413 - 225 = 188.
  std::ofstream(bin, std::ios::binary) << std::string((225 + 188) * 2352, '\0');
  const std::string cue = scratch("disc.cue");
  std::ofstream(cue) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                        "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n";
  int lengths[kMaxCdTracks] = {};
  int count = -1;
  EXPECT_EQ(measureFileLength(cue, lengths, &count), 1);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(lengths[0], 3000);
  EXPECT_EQ(lengths[1], 2506);  // 188 sectors: 2.50666 s
  // For a cue sheet the return stays 1 even when the sheet is missing; the count of 0 tells.
  EXPECT_EQ(measureFileLength(scratch("nodisc.cue"), lengths, &count), 1);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace deckcore
