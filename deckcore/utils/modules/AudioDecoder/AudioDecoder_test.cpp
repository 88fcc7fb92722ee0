// The decoder's dispatch by extension, its life cycle and readPair.
#include "AudioDecoder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "DecoderTestSupport.h"

namespace deckcore {
namespace {

using namespace test;

TEST(AudioDecoder, CueSheetsAreRefusedWithoutFallback) {
  for (const char* name : {"list.cue", "LIST.CUE"}) {
    const std::string path = scratchPath(name);
    writeBytes(path, readBytes(fixture("wav16.wav")));  // even a playable file is refused
    AudioDecoder d;
    EXPECT_EQ(d.open(path), -1) << name;
    EXPECT_EQ(d.getKind(), kDecoderNone);
  }
}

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

TEST(AudioDecoder, ClosedDecoderReadsMinusOneAndIgnoresSeekAndClose) {
  AudioDecoder d;
  int16_t buf[AudioDecoder::kMaxReadBytes / 2];
  EXPECT_EQ(d.read(0, buf), -1);
  d.seek(100);
  d.close();
  d.close();
  EXPECT_EQ(d.getKind(), kDecoderNone);
  EXPECT_LT(d.open(scratchPath("missing.wav")), 0);
  EXPECT_EQ(d.read(0, buf), -1);
}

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

TEST(AudioDecoder, LiveDecoderCountFollowsConstruction) {
  const int32_t before = liveDecoderCount.load();
  {
    AudioDecoder a, b;
    EXPECT_EQ(liveDecoderCount.load(), before + 2);
  }
  EXPECT_EQ(liveDecoderCount.load(), before);
}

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
    EXPECT_EQ(pairs.size(), full.size() & ~size_t(1)) << file;
    EXPECT_TRUE(std::equal(pairs.begin(), pairs.end(), full.begin())) << file;
  }
}

}  // namespace
}  // namespace deckcore
