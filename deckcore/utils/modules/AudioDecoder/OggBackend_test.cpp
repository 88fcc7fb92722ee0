// Ogg Vorbis through vorbisfile: PCM equal to oggdec's, exact seeks, lengths.
#include <gtest/gtest.h>

#include "DecoderTestSupport.h"

namespace deckcore {
namespace {

using namespace test;

// Compares the Ogg back end with the oggdec command-line tool, then checks seeks against the
// decoder's own full output, including the first and the last frame. A second test looks at the
// size of single reads when the caller offers a larger buffer.
TEST(OggVorbis, DecodeEqualsOggdecAndSeeksAreExact) {
  struct Case {
    const char* file;
    int32_t channels;
  } cases[] = {{"ogg.ogg", 2}, {"mono.ogg", 1}};
  for (const Case& c : cases) {
    const std::string path = fixture(c.file);
    AudioDecoder d;
    ASSERT_EQ(d.open(path), 0) << c.file;
    EXPECT_EQ(d.getKind(), kDecoderOgg);
    EXPECT_EQ(d.getChannels(), c.channels);
    EXPECT_EQ(d.getSampleRate(), 44100.0f);
    const std::vector<int16_t> full = readToEnd(d);
    const std::vector<int16_t> reference =
        asSamples(commandOutput("oggdec -Q -R -o - '" + path + "'"));
    ASSERT_EQ(full.size(), reference.size()) << c.file;
    EXPECT_TRUE(full == reference) << c.file;
    EXPECT_EQ(size_t(d.getLength()) * size_t(c.channels), full.size());
    std::vector<uint32_t> frames = randomFrames(d.getLength(), 20, 5);
    frames.push_back(0);
    frames.push_back(d.getLength() - 1);
    expectSeeksMatch(d, full, frames);
  }
}

TEST(OggVorbis, ReadsStayWithinTheFixedAmount) {
  AudioDecoder d;
  ASSERT_EQ(d.open(fixture("ogg.ogg")), 0);
  std::vector<uint8_t> buf(AudioDecoder::kMaxReadBytes);
  for (int i = 0; i < 50; ++i) {
    int32_t n = d.read(AudioDecoder::kMaxReadBytes, buf.data());
    ASSERT_GT(n, 0);
    // 4608 bytes are 1152 stereo frames of 4 bytes each; the modulo check below makes sure no
    // frame is split between two reads.
    EXPECT_LE(n, 4608);
    EXPECT_EQ(n % 4, 0);
  }
}

}  // namespace
}  // namespace deckcore
