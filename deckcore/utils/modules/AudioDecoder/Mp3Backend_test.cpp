// MP3 back end: PCM equal to mpg123's, sample-exact seeks through the growing seek table,
// lengths, ID3v2 tags, and the streams left to FFmpeg.
#include <gtest/gtest.h>

#include "DecoderTestSupport.h"

namespace deckcore {
namespace {

using namespace test;

// Checks the MP3 path of AudioDecoder against the mpg123 command-line tool and against itself.
// Mp3Files decodes a fixture in full after an exact open and compares it with mpg123's samples,
// then uses that PCM as the reference for seeks on a second decoder opened without the exact flag.
// The remaining tests use fixtures and scratch files to pin down length reporting, tag skipping
// and the streams another back end must take.
std::vector<int16_t> mpg123Pcm(const std::string& path) {
  // Every frame as it stands: no gapless trimming, the info frame decoded as audio.
  return asSamples(commandOutput("mpg123 -q --no-gapless --no-infoframe -s '" + path + "'"));
}

struct Mp3Case {
  const char* file;
  int32_t channels;
  float rate;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Mp3Case;
// failures then name the file instead of dumping the struct's bytes.
void PrintTo(const Mp3Case& c, std::ostream* os) { *os << c.file; }

class Mp3Files : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3Files, DecodeEqualsMpg123AndSeeksAreSampleExact) {
  const Mp3Case& c = GetParam();
  const std::string path = fixture(c.file);
  AudioDecoder exact;
  ASSERT_EQ(exact.open(path, true), 0);
  EXPECT_EQ(exact.getKind(), kDecoderMp3);
  EXPECT_EQ(exact.getChannels(), c.channels);
  EXPECT_EQ(exact.getSampleRate(), c.rate);
  const std::vector<int16_t> full = readToEnd(exact);
  const std::vector<int16_t> reference = mpg123Pcm(path);
  ASSERT_EQ(full.size(), reference.size());
  EXPECT_TRUE(full == reference);
  EXPECT_EQ(size_t(exact.getLength()) * size_t(c.channels), full.size());

  // A fresh decoder without a full scan: seeks ahead scan headers, seeks back use the table.
  AudioDecoder d;
  ASSERT_EQ(d.open(path), 0);
  // The targets come from the exact decoder's length because d may only hold an estimate. An
  // MPEG-1 Layer III frame has 1152 samples per channel, so 1152 and 1151 lie on either side of a
  // frame boundary.
  std::vector<uint32_t> frames = {100000, 1152, 1151, 1, 0, exact.getLength() - 1};
  for (uint32_t f : randomFrames(exact.getLength(), 20, 9)) frames.push_back(f);
  expectSeeksMatch(d, full, frames);
}

INSTANTIATE_TEST_SUITE_P(Decoder, Mp3Files,
                         ::testing::Values(Mp3Case{"cbr.mp3", 2, 44100}, Mp3Case{"vbr.mp3", 2, 44100},
                                           Mp3Case{"noinfo.mp3", 2, 44100},
                                           Mp3Case{"mpeg2.mp3", 2, 22050}, Mp3Case{"mono.mp3", 1, 44100}, Mp3Case{"low.mp3", 2, 44100}),
                         [](const auto& info) { return testNameOf(info.param.file); });

TEST(Mp3Length, XingFramesGiveTheExactLengthWithoutBeingAsked) {
  AudioDecoder d;
  ASSERT_EQ(d.open(fixture("vbr.mp3"), false), 0);
  EXPECT_EQ(size_t(d.getLength()), readToEnd(d).size() / 2);
}

TEST(Mp3Length, EstimateFromTheFirstFramesBitrate) {
  // 1,000,000 bytes of 128 kbit/s frames at 44100 Hz.
  const std::vector<uint8_t> source = readBytes(fixture("noinfo.mp3"));
  std::vector<uint8_t> bytes;
  while (bytes.size() < 1000000) bytes.insert(bytes.end(), source.begin(), source.end());
  bytes.resize(1000000);
  const std::string path = scratchPath("million.mp3");
  writeBytes(path, bytes);
  AudioDecoder d;
  ASSERT_EQ(d.open(path), 0);
  // 8,000,000 bits at 128,000 bit/s last 62.5 s, and 62.5 * 44100 = 2,756,250 frames.
  EXPECT_EQ(d.getLength(), 2756250u);
}

TEST(Mp3Tags, Id3v2TagIsSkipped) {
  const std::vector<uint8_t> audio = readBytes(fixture("cbr.mp3"));
  for (uint8_t version : {3, 4}) {
    // ID3v2 sizes carry 7 bits per byte and leave out the 10-byte header, so 0x20 in the third
    // size byte means 32 * 128 = 4096.
    std::vector<uint8_t> bytes = {'I', 'D', '3', version, 0, 0, 0, 0, 0x20, 0};  // 4096 bytes
    bytes.resize(10 + 4096, 0);
    // Sync-like bytes inside the tag must not be taken for audio.
    bytes[100] = 0xFF;
    bytes[101] = 0xFB;
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    const std::string path = scratchPath("tagged.mp3");
    writeBytes(path, bytes);
    EXPECT_TRUE(decodeFile(path, true) == decodeFile(fixture("cbr.mp3"), true)) << int(version);
  }
}

TEST(Mp3Refusals, StreamsTheOwnBackEndLeavesToFfmpeg) {
  AudioDecoder d;
  ASSERT_EQ(d.open(fixture("mpeg25.mp3")), 0);
  EXPECT_EQ(d.getKind(), kDecoderFfmpeg);
  EXPECT_EQ(d.getSampleRate(), 11025.0f);

  const std::vector<uint8_t> cbr = readBytes(fixture("cbr.mp3"));
  // Four size bytes of 0x7F claim 2^28 - 1 bytes, the largest size the tag can express, in a file
  // of 300 bytes.
  std::vector<uint8_t> hugeTag = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  hugeTag.resize(300, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"150 bytes", std::vector<uint8_t>(cbr.begin(), cbr.begin() + 150)},
      {"no frames", std::vector<uint8_t>(5000, 0x55)},
      {"tag larger than the file", hugeTag},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t>& bytes = c.bytes;
    const std::string path = scratchPath("refused.mp3");
    writeBytes(path, bytes);
    AudioDecoder e;
    // The result of open is ignored on purpose: FFmpeg may accept or refuse these bytes, and only
    // the choice of back end matters here.
    e.open(path);
    EXPECT_NE(e.getKind(), kDecoderMp3) << c.name;
  }
}

}  // namespace
}  // namespace deckcore
