// FFmpeg back end: formats only FFmpeg knows, fallback from refused files, exact seeks and
// the open codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "DecoderTestSupport.h"

namespace deckcore {
namespace {

using namespace test;

struct FfmpegCase {
  const char* file;
  int32_t channels;  // delivered
  float rate;
  // AC3 decoders dither with a running random generator: after a seek the audio starts at
  // the right frame but its noise differs from a decode from the start.
  bool sameSamplesAfterSeek = true;
};

void PrintTo(const FfmpegCase& c, std::ostream* os) { *os << c.file; }

class FfmpegFiles : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(FfmpegFiles, DecodeEqualsFfmpegStereoAndSeeksAreExact) {
  const FfmpegCase& c = GetParam();
  const std::string path = fixture(c.file);
  AudioDecoder d;
  ASSERT_EQ(d.open(path), 0);
  EXPECT_EQ(d.getKind(), kDecoderFfmpeg);
  EXPECT_EQ(d.getChannels(), c.channels);
  EXPECT_EQ(d.getSampleRate(), c.rate);
  const std::vector<int16_t> full = readToEnd(d, 0);
  const std::vector<int16_t> reference = ffmpegPcm(path, c.channels == 2 ? "-ac 2" : "");
  ASSERT_EQ(full.size(), reference.size());
  EXPECT_TRUE(full == reference);
  // The container's duration: within one codec frame of what decodes.
  EXPECT_NEAR(double(d.getLength()), double(full.size() / size_t(c.channels)), 2048.0);
  std::vector<uint32_t> frames = randomFrames(uint32_t(full.size() / size_t(c.channels)), 20, 11);
  frames.push_back(0);
  frames.push_back(1);
  if (c.sameSamplesAfterSeek) {
    expectSeeksMatch(d, full, frames);
  } else {
    for (uint32_t f : frames) {
      d.seek(f);
      EXPECT_EQ(readToEnd(d).size(), full.size() - size_t(f) * size_t(c.channels)) << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Decoder, FfmpegFiles,
                         ::testing::Values(FfmpegCase{"aac.m4a", 2, 44100},
                                           FfmpegCase{"six.m4a", 2, 48000},
                                           FfmpegCase{"wma.wma", 2, 44100},
                                           FfmpegCase{"ac3.ac3", 2, 44100, false},
                                           FfmpegCase{"wv.wv", 2, 44100},
                                           FfmpegCase{"ima.wav", 2, 44100},
                                           FfmpegCase{"none-c.aif", 2, 44100}),
                         [](const auto& info) { return testNameOf(info.param.file); });

TEST(FfmpegFallback, ShortPathsAndUnknownExtensionsGoToFfmpeg) {
  // A three-character path has no extension; an .m4a is no extension of an own back end.
  const std::string dir = scratchPath("short");
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(fixture("wav16.wav"), dir + "/a.w",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  AudioDecoder d;
  EXPECT_EQ(d.open("a.w"), 0);
  EXPECT_EQ(d.getKind(), kDecoderFfmpeg);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(d.getLength(), 132300u);
}

TEST(FfmpegFallback, OpenCodes) {
  const std::string text = scratchPath("text.m4a");
  writeBytes(text, std::vector<uint8_t>(4000, 'a'));
  // A video-only file: no audio stream.
  const std::string video = scratchPath("video.mkv");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x32:rate=5 -t 1 "
                         "-c:v ffv1 '" + video + "'").c_str()),
            0);
  struct Case {
    std::string path;
    int32_t code;
  } cases[] = {
      {scratchPath("missing.m4a"), -6},
      {scratchPath(""), -6},  // a folder
      {text, -6},
      {video, -5},
  };
  for (const Case& c : cases) {
    AudioDecoder d;
    EXPECT_EQ(d.open(c.path), c.code) << c.path;
    EXPECT_EQ(d.getKind(), kDecoderNone) << c.path;
  }
}

TEST(FfmpegFallback, ReadHonoursMaxBytesAboveTheMinimum) {
  AudioDecoder d;
  ASSERT_EQ(d.open(fixture("aac.m4a")), 0);
  std::vector<uint8_t> buf(AudioDecoder::kMaxReadBytes);
  struct Case {
    int32_t maxBytes, most;
  } cases[] = {{0, 4608}, {100, 4608}, {8000, 8000}, {AudioDecoder::kMaxReadBytes, AudioDecoder::kMaxReadBytes}};
  for (const Case& c : cases) {
    for (int i = 0; i < 6; ++i) {
      int32_t n = d.read(c.maxBytes, buf.data());
      ASSERT_GT(n, 0);
      EXPECT_LE(n, c.most) << c.maxBytes;
      EXPECT_EQ(n % 4, 0);
    }
  }
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

using namespace test;

// Monkey's Audio through FFmpeg's decoder: 1024 blocks per read, -1 at the end, every word
// size taken to 16 bits. The two tiny files are committed: no Debian tool here writes APE.
TEST(Ape, BlocksAtEveryWordSizeAndExactSeeks) {
  struct Case {
    const char* file;
    int32_t channels;
    float rate;
    int32_t bits;
    uint32_t blocks;
  } cases[] = {{"tone16.ape", 2, 44100, 16, 22050}, {"tone8-mono.ape", 1, 22050, 8, 8820}};
  for (const Case& c : cases) {
    const std::string path = std::string(TNV_SOURCE_DIR) + "/tests/fixtures/" + c.file;
    AudioDecoder d;
    ASSERT_EQ(d.open(path), 0) << c.file;
    EXPECT_EQ(d.getKind(), kDecoderApe);
    EXPECT_EQ(d.getChannels(), c.channels);
    EXPECT_EQ(d.getSampleRate(), c.rate);
    EXPECT_EQ(d.getBitsPerSample(), c.bits);
    EXPECT_EQ(d.getLength(), c.blocks);
    std::vector<int16_t> full;
    std::vector<int16_t> buf(AudioDecoder::kMaxReadBytes / 2);
    int32_t n;
    while ((n = d.read(0, buf.data())) > 0) {
      EXPECT_LE(n, 1024 * 2 * c.channels);
      full.insert(full.end(), buf.begin(), buf.begin() + n / 2);
    }
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(full == ffmpegPcm(path)) << c.file;
    EXPECT_EQ(full.size(), size_t(c.blocks) * size_t(c.channels));
    std::vector<uint32_t> frames = randomFrames(c.blocks, 20, 2);
    frames.push_back(0);
    expectSeeksMatch(d, full, frames);
  }
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

using namespace test;

// A ProTracker module: one pattern playing one looped square-wave sample.
std::vector<uint8_t> makeModule() {
  std::vector<uint8_t> m(20, 0);
  for (int s = 0; s < 31; ++s) {
    std::vector<uint8_t> header(30, 0);
    if (s == 0) {
      header[22] = 0x02;  // 512 words
      header[25] = 64;    // volume
      header[28] = 0x02;  // loop of 512 words
    } else {
      header[29] = 1;
    }
    m.insert(m.end(), header.begin(), header.end());
  }
  m.push_back(1);    // song length
  m.push_back(127);
  m.resize(m.size() + 128, 0);
  putText(m, "M.K.");
  std::vector<uint8_t> pattern(64 * 4 * 4, 0);
  const uint8_t note[4] = {0x01, 0xAC, 0x10, 0x00};  // sample 1, period 428
  std::copy(note, note + 4, pattern.begin());
  m.insert(m.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < 1024; ++i) m.push_back(uint8_t((i / 32) % 2 ? 0xC0 : 0x40));
  return m;
}

TEST(FfmpegFallback, TrackerModulesPlay) {
  const std::string path = scratchPath("song.mod");
  writeBytes(path, makeModule());
  AudioDecoder d;
  ASSERT_EQ(d.open(path), 0);
  EXPECT_EQ(d.getKind(), kDecoderFfmpeg);
  EXPECT_EQ(d.getChannels(), 2);
  EXPECT_GT(d.getLength(), 0u);
  const std::vector<int16_t> pcm = readToEnd(d, 0, 200000);
  ASSERT_FALSE(pcm.empty());
  EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 1000);
}

}  // namespace
}  // namespace deckcore
