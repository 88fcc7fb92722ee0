// The decoder's dispatch by extension, its life cycle and readPair.
#include "AudioDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "DecoderTestSupport.h"

namespace deckcore {
namespace {

using namespace test;

// The upper-case name shows that the refusal ignores case. The content is a valid WAV file, so
// only the extension can cause the -1.
TEST(AudioDecoder, CueSheetsAreRefusedWithoutFallback) {
  for (const char* name : {"list.cue", "LIST.CUE"}) {
    const std::string path = scratchPath(name);
    writeBytes(path, readBytes(fixture("wav16.wav")));  // even a playable file is refused
    AudioDecoder d;
    EXPECT_EQ(d.open(path), -1) << name;
    EXPECT_EQ(d.getKind(), kDecoderNone);
  }
}

// The files are copied under new names, so the extension alone varies. Checking the kind matters
// because FFmpeg might open the same file as a fallback, and a result of 0 would not show that.
TEST(AudioDecoder, ExtensionChoosesTheBackEndWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* source;
    DecoderKind kind;
  } cases[] = {
      {"a.WAV", "wav16.wav", kDecoderWav},
      {"a.wave", "wav16.wav", kDecoderWav},
      {"a.AIF", "aiff16.aiff", kDecoderAiff},
      {"a.aiff", "aiff16.aiff", kDecoderAiff},
  };
  for (const Case& c : cases) {
    const std::string path = scratchPath(c.name);
    std::filesystem::copy_file(fixture(c.source), path,
                               std::filesystem::copy_options::overwrite_existing);
    AudioDecoder d;
    EXPECT_EQ(d.open(path), 0) << c.name;
    EXPECT_EQ(d.getKind(), c.kind) << c.name;
    EXPECT_EQ(d.getPath(), path);
  }
}

// Covers a decoder that was never opened and one whose open failed; both must answer read with -1.
// Closing twice in a row must be harmless.
TEST(AudioDecoder, ClosedDecoderReadsMinusOneAndIgnoresSeekAndClose) {
  AudioDecoder d;
  int16_t buf[AudioDecoder::kMaxReadBytes / 2];
  EXPECT_EQ(d.read(0, buf), -1);
  d.seek(100);
  d.close();
  d.close();
  EXPECT_EQ(d.getKind(), kDecoderNone);
  // A missing file fails in the WAV back end and again in the FFmpeg fallback, so the code
  // returned is the latter's.
  EXPECT_LT(d.open(scratchPath("missing.wav")), 0);
  EXPECT_EQ(d.read(0, buf), -1);
}

// Closing clears the kind but not the facts. The length counts frames and not samples: 96000 at
// 48000 per second is two seconds, whatever the six channels hold.
TEST(AudioDecoder, FactsOfTheLastFileStayAfterClose) {
  AudioDecoder d;
  ASSERT_EQ(d.open(fixture("six16.wav")), 0);
  d.close();
  EXPECT_EQ(d.getKind(), kDecoderNone);
  EXPECT_EQ(d.getSampleRate(), 48000.0f);
  EXPECT_EQ(d.getChannels(), 6);
  EXPECT_EQ(d.getLength(), 96000u);
  EXPECT_EQ(d.getPath(), fixture("six16.wav"));
}

// Compares with the count at the start and not with zero, so decoders alive elsewhere in the
// process do not matter. The inner scope destroys both before the last check.
TEST(AudioDecoder, LiveDecoderCountFollowsConstruction) {
  const int32_t before = liveDecoderCount.load();
  {
    AudioDecoder a, b;
    EXPECT_EQ(liveDecoderCount.load(), before + 2);
  }
  EXPECT_EQ(liveDecoderCount.load(), before);
}

// The pairs laid end to end must equal the full decode, which shows that nothing is lost or
// repeated where readPair refills its buffer. In the mono file one pair is two successive samples.
TEST(AudioDecoder, ReadPairWalksStereoFramesAndMonoSamplePairs) {
  for (const char* file : {"wav16.wav", "mono16.wav"}) {
    const std::vector<int16_t> full = decodeFile(fixture(file));
    AudioDecoder d;
    ASSERT_EQ(d.open(fixture(file)), 0);
    std::vector<int16_t> pairs;
    int16_t l = 1, r = 1;
    while (d.readPair(l, r)) {
      pairs.push_back(l);
      pairs.push_back(r);
    }
    // Rounds down to an even count, since readPair drops a single sample left at the end.
    EXPECT_EQ(pairs.size(), full.size() & ~size_t(1)) << file;
    EXPECT_TRUE(std::equal(pairs.begin(), pairs.end(), full.begin())) << file;
  }
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

using namespace test;

// Files from outside may be damaged anywhere: cut short, or with bytes of their headers
// changed. No back end may crash, hang, or write past the read limit; whatever opens reads
// and seeks as usual.
TEST(AudioDecoder, DamagedFilesNeverCrashOrOverrunTheBuffer) {
  const char* files[] = {"wav24.wav", "aiff16.aiff", "sowt-c.aif", "cbr.mp3",  "mpeg2.mp3",
                         "flac24.flac", "ogg.ogg",   "aac.m4a",    "wma.wma",  "ima.wav"};
  // The fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 rng(1234);
  // The 256 bytes beyond the read limit are a guard zone that no read may touch.
  std::vector<uint8_t> buf(AudioDecoder::kMaxReadBytes + 256);
  for (const char* file : files) {
    std::vector<uint8_t> original = readBytes(fixture(file));
    // Keeps at most the first 24000 bytes, which leaves the headers in place and each round short.
    original.resize(std::min<size_t>(original.size(), 24000));
    const std::string name(file);
    // Keeps the extension, so the damaged file still goes to the same back end first: "sowt-c.aif"
    // becomes "damaged.aif".
    const std::string path = scratchPath("damaged" + name.substr(name.find('.')));
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> bytes = original;
      const int flips = 1 + int(rng() % 8);
      // One to eight changes, all within the first 600 bytes, where they are likelier to hit
      // headers than sound data.
      for (int i = 0; i < flips; ++i) bytes[rng() % std::min<size_t>(bytes.size(), 600)] = uint8_t(rng());
      // Every fourth round also cuts the file, possibly down to nothing.
      if (round % 4 == 3) bytes.resize(rng() % bytes.size());
      writeBytes(path, bytes);
      AudioDecoder d;
      // Refusing a damaged file is a good result; the checks below concern those that open.
      if (d.open(path) != 0) continue;
      std::fill(buf.begin(), buf.end(), 0xA5);
      for (int i = 0; i < 30; ++i) {
        const int32_t n = d.read(0, buf.data());
        ASSERT_LE(n, AudioDecoder::kMaxReadBytes) << file << " round " << round;
        // Only a negative result stops the loop. After a 0 the reads go on, so reading past the
        // end is tried as well.
        if (n < 0) break;
      }
      // The target lies inside the reported length; a length of 0 would make the remainder a
      // division by zero, so frame 0 is used.
      d.seek(d.getLength() ? uint32_t(rng() % d.getLength()) : 0);
      for (int i = 0; i < 5; ++i) d.read(0, buf.data());
      // Looks at the guard zone after the reads on both sides of the seek; a changed byte means
      // that one of them wrote too far, even if its return value was within the limit.
      for (size_t i = AudioDecoder::kMaxReadBytes; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], 0xA5) << file << " round " << round << ": write past the limit";
    }
  }
}

}  // namespace
}  // namespace deckcore
