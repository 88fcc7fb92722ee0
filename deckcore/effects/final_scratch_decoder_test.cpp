/*
 * Drives the decoder with synthetic timecode and compares what it reports with the position the
 * generator knows to be true. Types that look positions up need their table published first; after
 * that a signal is rendered, sometimes reshaped by sox through temporary WAV files, and fed in
 * pair by pair while accepted positions are collected with the frame they arrived at. The tables
 * belong to the process, not to a decoder, so one test's table is still there when the next
 * begins, and a test must publish the slots it plays. Running the tests takes a sox binary that
 * the shell can find.
 */
#include "effects/final_scratch_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "deckcore/timecode_ids.h"
#include "effects/timecode_code_tables.h"
#include "timecode_generator.h"

namespace deckcore {
namespace {

using tnv::timecode::TimecodeGenerator;

// The process id keeps test processes running side by side from overwriting each other's files.
// Within one process the name alone must be unique while the file is in use.
std::string tempFile(const std::string& name) {
  return ::testing::TempDir() + "/tnv_fs_" + std::to_string(::getpid()) + "_" + name;
}

// A sox run over WAV files; the test fails when it fails.
void sox(const std::string& arguments) {
  const std::string command = "sox -q " + arguments + " 2>&1";
  // A fatal assertion leaves only this helper. The calling test carries on, so after a failed run
  // the caller still tries to read the output file.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Publishes the generator's table for the slots first..last (nothing for types without one).
void loadTable(const TimecodeGenerator& gen, std::int64_t first, std::int64_t last) {
  const auto entries = gen.table(first, last);
  // Without entries no file is written and the tables stay as they are, which lets the tests call
  // this for any type in their loops.
  if (entries.empty()) return;
  const std::string path = tempFile("table.dat");
  ASSERT_TRUE(gen.writeTableFile(path, entries));
  ASSERT_EQ(TimecodeCodeTables::loadFile(path, gen.tableKind(), gen.tableKind() == 2 ? 457 : 456),
            TimecodeCodeTables::LoadResult::Loaded);
  std::remove(path.c_str());
}

struct Accepted {
  std::int64_t frame;
  double positionMs;  // parameter 1 with no offset, lead-in added back
  int word;
};

// Runs a decoder of the type over interleaved pairs; each accepted position is noted.
struct Decoding {
  // The decoder starts with an offset of 2000 in its positions. Setting it to 0 leaves only the
  // lead-in between a reading and the generator's truth.
  explicit Decoding(int type, double rate = 44100) : fs(rate) {
    fs.setParameter(kFsCodeType, type);
    fs.setParameter(kFsPositionOffset, 0.0);
  }
  void play(const std::vector<float>& stereo) {
    // Comparing i + 1 with the size skips an unpaired last sample and copes with an empty vector,
    // where size() - 1 would wrap round.
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
      fs.processSample(stereo[i], stereo[i + 1]);
      // Taking the update also clears it, so one acceptance is noted once, at the pair that raised
      // it. The frame number goes up only afterwards and is therefore the zero-based index of that
      // pair.
      if (fs.takePositionUpdate())
        accepted.push_back({frame, fs.getPositionMs() + leadIn(), static_cast<int>(fs.getParameter(kFsWord1))});
      ++frame;
    }
  }
  double leadIn() const {
    // The getter is not const in the interface, hence the cast; reading a parameter leaves the
    // decoder unchanged.
    const int type = static_cast<int>(const_cast<FinalScratchDecoder&>(fs).getParameter(kFsCodeType));
    return type == 0 ? 20000 : type == 2 || type == 6 ? 3900 : 0;
  }
  FinalScratchDecoder fs;
  std::vector<Accepted> accepted;
  std::int64_t frame = 0;
};

// The signal starts at slot 20000, and the table begins 200 slots earlier so that the first words
// are covered too.
TEST(FinalScratchDecoder, ForwardPositionsFollowTheRecordForEveryType) {
  for (int type : {0, 1, 2, 4, 5, 6}) {
    TimecodeGenerator gen(type, 11);
    const std::int64_t first = 20000;
    loadTable(gen, first - 200, first + 20000);
    Decoding run(type);
    run.play(gen.render(first, 1.0, 3 * 44100));
    // Guards the loop below, which would pass without checking anything if no position had been
    // accepted.
    ASSERT_GT(run.accepted.size(), 20u) << "type " << type;
    // A position may be off by the length of one code word, converted to milliseconds.
    const double tolerance = gen.wordPeaks() * gen.msPerPeak();
    int outside = 0;
    double worst = 0;
    for (const Accepted& a : run.accepted) {
      const double error = a.positionMs - gen.truthMs(first, 1.0, a.frame);
      worst = std::max(worst, std::fabs(error));
      outside += std::fabs(error) > tolerance;
    }
    EXPECT_EQ(outside, 0) << "type " << type << " worst " << worst << " ms of " << tolerance;
  }
}

// The generated signal of a type as a WAV file, and a sox variant of it.
std::string wavOf(const TimecodeGenerator& gen, double firstSlot, std::int64_t frames, const std::string& name) {
  const std::string path = tempFile(name + ".wav");
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(TimecodeGenerator::writeWav(path, gen.render(firstSlot, 1.0, frames), 44100));
  return path;
}
// With an empty effects string sox just copies the file, so the unchanged case takes the same
// route as the others. The output is deleted here; the input stays for the caller to reuse and
// remove.
std::vector<float> variant(const std::string& in, const std::string& effects, const std::string& name) {
  const std::string out = tempFile(name + ".wav");
  sox(in + " " + out + " " + effects);
  auto samples = TimecodeGenerator::readWav(out);
  std::remove(out.c_str());
  return samples;
}

// No table is loaded, since speed and direction come from the spacing and order of the peaks and
// not from the code words.
TEST(FinalScratchDecoder, SpeedAndDirectionFollowTheCarrier) {
  TimecodeGenerator gen(0, 5);
  const std::string original = wavOf(gen, 30000, 2 * 44100, "speed");
  struct Case {
    const char* effects;
    double speed;
  };
  const Case cases[] = {{"", 1.0}, {"speed 0.5", 0.5}, {"speed 1.5", 1.5}, {"reverse", -1.0}};
  for (const Case& c : cases) {
    Decoding run(0);
    run.play(variant(original, c.effects, "speed_variant"));
    // The tolerance is half a percent of the speed itself: 0.0025 at speed 0.5, 0.0075 at 1.5.
    EXPECT_NEAR(run.fs.getSpeed(), c.speed, std::fabs(c.speed) * 0.005) << c.effects;
    EXPECT_EQ(run.fs.getParameter(kFsDirection), c.speed > 0 ? 1 : -1) << c.effects;
  }
  std::remove(original.c_str());

  // A constant input closes no peak: no speed, no update. (With the band filters on, the step
  // from silence to a level rings once: below the hysteresis for a small level.)
  for (bool filters : {false, true}) {
    FinalScratchDecoder still(44100);
    still.setParameter(kFsFilters, filters ? 1 : 0);
    // With filters on, 300 stays below the default minimum threshold of 350. Without them nothing
    // rings, so a much larger level can be used.
    const float level = filters ? 300.0f : 5000.0f;
    for (int i = 0; i < 44100; ++i) still.processSample(level, -level);
    EXPECT_FALSE(still.takeSpeedUpdate()) << filters;
    EXPECT_EQ(still.getParameter(kFsTakeSpeedUpdate), 0.0) << filters;
    EXPECT_EQ(still.getSpeed(), 0.0) << filters;
    EXPECT_EQ(still.getParameter(kFsPeaksSinceCode), 0.0) << filters;
  }

  // 13.5 hours into a set the sample counter has passed 2^31: the speed keeps its sign.
  Decoding late(0);
  // The counter starts 22050 samples short of 2^31, so the second of signal crosses that mark
  // halfway through.
  late.fs.presetSampleCounter((std::int64_t(1) << 31) - 22050);
  const auto signal = gen.render(30000, 1.0, 44100);
  int wrongSign = 0;
  for (std::size_t i = 0; i + 1 < signal.size(); i += 2) {
    late.fs.processSample(signal[i], signal[i + 1]);
    // The index counts interleaved samples: 20000 is frame 10000, about 0.23 s in. That leaves
    // time for the speed to settle and still starts checking well before the crossing at frame
    // 22050.
    if (i > 20000 && late.fs.getSpeed() <= 0) ++wrongSign;
  }
  EXPECT_EQ(wrongSign, 0);
  EXPECT_NEAR(late.fs.getSpeed(), 1.0, 0.005);
  EXPECT_GT(late.fs.getParameter(kFsSampleCounter), 2147483648.0);
}

TEST(FinalScratchDecoder, BackwardsPositionsFallWhereTheTypeDecodesBackwards) {
  for (int type : {0, 1, 2, 4, 5, 6}) {
    TimecodeGenerator gen(type, 13);
    const std::int64_t first = 20000;
    loadTable(gen, first - 200, first + 20000);
    const std::string forward = wavOf(gen, first, 3 * 44100, "forward");
    Decoding run(type);
    run.play(variant(forward, "reverse", "backward"));
    std::remove(forward.c_str());
    if (type == 1) {
      EXPECT_TRUE(run.accepted.empty()) << "type 1 reads only forwards";
      continue;
    }
    ASSERT_GT(run.accepted.size(), 10u) << "type " << type;
    int rising = 0;
    // Counts steps that go up; two equal positions in a row are allowed.
    for (std::size_t i = 1; i < run.accepted.size(); ++i) rising += run.accepted[i].positionMs > run.accepted[i - 1].positionMs;
    EXPECT_EQ(rising, 0) << "type " << type;
    // Not rising would also hold for a position that stands still, so the run must end more than a
    // second of record time before where it began.
    EXPECT_LT(run.accepted.back().positionMs, run.accepted.front().positionMs - 1000) << "type " << type;
  }
}

TEST(FinalScratchDecoder, AnInvertedSignalIsRecognisedAndThenDecoded) {
  for (int type : {0, 4}) {
    TimecodeGenerator gen(type, 17);
    loadTable(gen, 19800, 40000);
    const std::string path = wavOf(gen, 20000, 2 * 44100, "upright");
    Decoding run(type);
    run.play(variant(path, "vol -1", "inverted"));
    std::remove(path.c_str());
    EXPECT_TRUE(run.fs.isInverted()) << "type " << type;
    ASSERT_GT(run.accepted.size(), 10u) << "type " << type;
    const double tolerance = gen.wordPeaks() * gen.msPerPeak();
    // Only the last position is compared with the truth, because the polarity has to be recognised
    // from the signal first and earlier readings may predate that.
    const Accepted& last = run.accepted.back();
    EXPECT_NEAR(last.positionMs, gen.truthMs(20000, 1.0, last.frame), tolerance) << "type " << type;
  }
}

// The frame numbers the own-timecode decoder read from a signal.
std::set<int> ownFramesRead(const std::vector<float>& stereo) {
  Decoding run(4);
  std::set<int> words;
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
    run.fs.processSample(stereo[i], stereo[i + 1]);
    // A word is also noted without a position update once the decoded count is above zero. The
    // same word is then inserted again sample after sample, which the set absorbs.
    if (run.fs.takePositionUpdate() || run.fs.getParameter(kFsDecodedWords) > 0) words.insert(int(run.fs.getParameter(kFsWord1)));
  }
  return words;
}

TEST(FinalScratchDecoder, OwnTimecodeRefusesAFrameWithAnyOneBitFlipped) {
  constexpr int kFrame = 1300;
  // Frames are 16 slots long, so rendering starts twelve frames, or 192 slots, before the one
  // under test and gives the decoder time to lock on.
  const auto intact = ownFramesRead(TimecodeGenerator(4).render(16 * (kFrame - 12), 1.0, 7000));
  // The control: the frame and both neighbours are readable when undamaged, so a frame missing
  // below is down to the flipped peak.
  ASSERT_TRUE(intact.count(kFrame) && intact.count(kFrame - 1) && intact.count(kFrame + 1));
  for (int channel = 0; channel < 2; ++channel)
    for (int field = 0; field < 16; ++field) {
      TimecodeGenerator gen(4);
      // For channel 0, field 0 this is slot 20800; for channel 1, field 15 it is slot 20816.
      gen.flipPeak(16 * kFrame + field + channel, channel);  // channel 1's frame starts a slot later
      const auto read = ownFramesRead(gen.render(16 * (kFrame - 12), 1.0, 7000));
      EXPECT_FALSE(read.count(kFrame)) << "channel " << channel << " field " << field;
      // (A damaged sync also hides the frame before, whose end it marks.)
      EXPECT_TRUE(read.count(kFrame - 2)) << "channel " << channel << " field " << field;
    }
}

TEST(FinalScratchDecoder, SeratoAcceptsOnlyIncreasingWordsCloseTogether) {
  TimecodeGenerator gen(2, 19);
  const auto signal = gen.render(20000, 1.0, 44100);
  auto entries = gen.table(19800, 24000);
  // The plain pass must come first, as the spoiled pass changes the entries in place. Both play
  // the same signal, so only the table differs.
  for (bool spoiled : {false, true}) {
    // Positions are grouped by 48 with integer division: 19872 to 19919 give 414, which is even,
    // and stay; 19920 gives 415 and becomes 20920.
    if (spoiled)  // every other window far from its neighbours
      for (std::size_t i = 0; i < entries.size(); ++i) entries[i].position += (entries[i].position / 48) % 2 ? 1000 : 0;
    const std::string path = tempFile("ssl.dat");
    ASSERT_TRUE(gen.writeTableFile(path, entries));
    ASSERT_EQ(TimecodeCodeTables::loadFile(path, 2, 457), TimecodeCodeTables::LoadResult::Loaded);
    std::remove(path.c_str());
    Decoding run(2);
    run.play(signal);
    if (spoiled)
      EXPECT_TRUE(run.accepted.empty());
    else
      EXPECT_GT(run.accepted.size(), 10u);
  }
}

TEST(FinalScratchDecoder, TraktorWaitsSixteenPeaksForwardsAndEightBackwards) {
  TimecodeGenerator gen(6, 23);
  loadTable(gen, 19800, 40000);
  const std::string path = wavOf(gen, 20000, 2 * 44100, "traktor");
  for (bool backwards : {false, true}) {
    Decoding run(6);
    run.play(backwards ? variant(path, "reverse", "traktor_back") : TimecodeGenerator::readWav(path));
    ASSERT_GT(run.accepted.size(), 10u) << backwards;
    double closest = 1e9;
    // Starts at 2, which leaves out the gap between the first two accepted positions. Gaps are
    // measured in peaks.
    for (std::size_t i = 2; i < run.accepted.size(); ++i)
      closest = std::min(closest, std::fabs(run.accepted[i].positionMs - run.accepted[i - 1].positionMs) / gen.msPerPeak());
    if (backwards) {
      // For gaps of whole peaks the bounds mean 9 to 15 backwards and 17 or more forwards. The
      // upper bound shows that the backward wait really is the shorter one.
      EXPECT_GE(closest, 8.5);
      EXPECT_LT(closest, 15.5);
    } else {
      EXPECT_GE(closest, 16.5);
    }
  }
  std::remove(path.c_str());
}

TEST(FinalScratchDecoder, OwnTimecodeReadsThroughNoiseAtTwentyDecibels) {
  TimecodeGenerator gen(4, 29);
  const std::string clean = wavOf(gen, 20000, 5 * 44100, "clean"), noise = tempFile("noise.wav");
  // Signal RMS about 8950; white noise in sox is uniform at full scale (RMS 32768 / sqrt(3)).
  sox("-n -r 44100 -c 2 -b 16 " + noise + " synth 5 whitenoise vol " + std::to_string(895.0 / (32768 / std::sqrt(3.0))));
  const std::string mixed = tempFile("mixed.wav");
  // An explicit volume of 1 on each input stops sox from dividing the levels by the number of
  // inputs when it mixes.
  sox("-m -v 1 " + clean + " -v 1 " + noise + " " + mixed);
  const auto read = ownFramesRead(TimecodeGenerator::readWav(mixed));
  for (const auto& p : {clean, noise, mixed}) std::remove(p.c_str());
  // Frames fully inside the second to the fifth second.
  const int first = int(20000 / 16 + 44100 / gen.samplesPerPeak() / 16) + 1;
  // Stops four frames before the end of the signal, so that frames cut off there are not counted
  // as missed.
  const int last = int((20000 + 5 * 44100 / gen.samplesPerPeak()) / 16) - 4;
  int found = 0;
  for (int n = first; n <= last; ++n) found += read.count(n) > 0;
  // Integer arithmetic rounds the 95 percent down: 230 frames require 218.
  EXPECT_GE(found, (last - first + 1) * 95 / 100) << found << " of " << last - first + 1;
}

TEST(FinalScratchDecoder, ParametersReadWithoutSideEffects) {
  FinalScratchDecoder fs(44100);
  // Out-of-range and fractional modes are accepted but stored as a valid one: 0.4 reads back as 0
  // and 7 as 2.
  const std::pair<double, double> modes[] = {{0.4, 0}, {1.0, 1}, {7, 2}};
  for (auto [value, mode] : modes) {
    fs.setParameter(kFsMode, value);
    EXPECT_EQ(fs.getParameter(kFsMode), mode) << value;
    EXPECT_EQ(fs.getMode(), mode) << value;
  }
  // 2048 is one past the last capture slot and -1 one before the first; both must read as 0
  // instead of reaching outside the array.
  EXPECT_EQ(fs.getParameter(kFsCapture, 2048), 0.0);
  EXPECT_EQ(fs.getParameter(kFsCapture, -1), 0.0);
  // Arms the capture. The next pair fills two slots, left then right, and the fraction is cut off,
  // not rounded: 1234.9 becomes 1234.
  fs.setParameter(kFsCapture, 1);
  fs.processSample(1234.9f, -40000.0f);  // saturated, not wrapped
  EXPECT_EQ(fs.getParameter(kFsCapture, 0), 1234.0);
  EXPECT_EQ(fs.getParameter(kFsCapture, 1), -32768.0);

  // A quiet carrier: the level reads 0 below the minimum threshold, the amplitude above it.
  TimecodeGenerator gen(0);
  Decoding quiet(0), loud(0);
  quiet.play(gen.render(30000, 1.0, 20000, 44100, 100, 50));
  loud.play(gen.render(30000, 1.0, 20000));
  EXPECT_EQ(quiet.fs.getParameter(kFsSignalLevel), 0.0);
  EXPECT_GT(loud.fs.getParameter(kFsSignalLevel), 20000.0);

  // Reading the position changes nothing, for the sectioned types too.
  for (int type : {2, 6, 0}) {
    loud.fs.setParameter(kFsCodeType, type);
    // No sample is processed between the two reads, so a difference could only come from the
    // reading itself.
    const double once = loud.fs.getParameter(kFsPositionMs);
    EXPECT_EQ(loud.fs.getParameter(kFsPositionMs), once);
  }
}

TEST(FinalScratchDecoder, ResetsAndTableChangesWhileAnotherThreadDecodes) {
  TimecodeGenerator gen(5, 31);
  const auto entries = gen.table(19800, 30000);
  const auto signal = gen.render(20000, 1.0, 44100);
  FinalScratchDecoder fs(44100);
  fs.setParameter(kFsCodeType, 5);
  std::atomic<bool> stop{false};
  std::atomic<long> pairs{0};
  // Plays the signal in a loop while the main thread requests resets and rebuilds the table of the
  // same type under it.
  std::thread audio([&] {
    while (!stop.load(std::memory_order_relaxed))
      for (std::size_t i = 0; i + 1 < signal.size() && !stop.load(std::memory_order_relaxed); i += 2) {
        fs.processSample(signal[i], signal[i + 1]);
        pairs.fetch_add(1, std::memory_order_relaxed);
      }
  });
  for (int round = 0; round < 20; ++round) {
    fs.setParameter(kFsReset, 1);
    TimecodeCodeTables::initCodeTable(5, int(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
      TimecodeCodeTables::addCode(5, int(i), entries[i].key1, 0, entries[i].position);
    (void)fs.getParameter(kFsPositionMs);
    (void)fs.getParameter(kFsSignalLevel);
  }
  while (pairs.load() < 44100) std::this_thread::yield();
  // Set only once 44100 pairs have gone through, so the decoding thread has done a full pass of
  // the signal even if the twenty rounds finished sooner.
  stop = true;
  // The thread uses the decoder and the signal by reference, so it must have ended before they go
  // out of scope.
  audio.join();
  // The last table stands: a fresh pass over the record decodes against it.
  FinalScratchDecoder after(44100);
  after.setParameter(kFsCodeType, 5);
  for (std::size_t i = 0; i + 1 < signal.size(); i += 2) after.processSample(signal[i], signal[i + 1]);
  EXPECT_GT(after.getParameter(kFsAcceptedPositions), 100.0);
}

}  // namespace
}  // namespace deckcore
