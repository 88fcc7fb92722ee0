// FFmpeg back end: formats only FFmpeg knows, fallback from refused files, exact seeks and
// the open codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "DecoderTestSupport.h"
#include "tests/support/build_paths.h"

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

// A damaged MP3 that only FFmpeg takes: its decoder's own complaints (one per broken frame)
// never reach the console; the engine reports a file it cannot use itself.
TEST(FfmpegFallback, ADamagedFileLeavesTheConsoleQuiet) {
  const std::string mp3 = scratchPath("damaged.mp3"), path = scratchPath("damaged.m4a");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame '" +
                         mp3 + "'").c_str()),
            0);
  std::vector<uint8_t> bytes = readBytes(mp3);
  ASSERT_GT(bytes.size(), 8000u);
  for (std::size_t at = 2000; at + 64 < bytes.size(); at += 1000) std::fill_n(bytes.begin() + static_cast<long>(at), 64, 0xAB);
  writeBytes(path, bytes);
  ::testing::internal::CaptureStderr();
  {
    AudioDecoder d;
    if (d.open(path) >= 0) {
      std::vector<uint8_t> block(65536);
      while (d.read(static_cast<int32_t>(block.size()), block.data()) > 0) {
      }
    }
  }
  const std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(console, "");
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

// A damaged file: the audio after 1 s is stamped an hour later, the header says the track
// lasts 3 s, and the index sends a seek to 1.5 s to the late audio. The seek is handed silence
// a read at a time, only up to the track's length, and then the audio.
TEST(FfmpegFallback, SilenceBeforeLateAudioStopsAtTheTracksLength) {
  const std::string plain = scratchPath("gap_plain.mka"), damaged = scratchPath("gap.mka");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 "
                         "-ac 2 -c:a pcm_s16le '" + plain + "' && ffmpeg -nostdin -v error -y -i '" + plain +
                         "' -c copy -bsf:a 'setts=ts=if(gte(PTS*TB\\,1)\\,PTS+3600/TB\\,PTS)' '" + damaged + "'")
                            .c_str()),
            0);
  std::vector<uint8_t> bytes = readBytes(damaged);
  // The Matroska duration (an 8-byte float of milliseconds) rewritten to the sound's 3 s.
  const uint8_t durationId[] = {0x44, 0x89, 0x88};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(durationId), std::end(durationId));
  ASSERT_NE(at, bytes.end());
  const double ms = 3000.0;
  uint64_t bits;
  std::memcpy(&bits, &ms, 8);
  for (int i = 0; i < 8; ++i) at[3 + i] = uint8_t(bits >> (56 - 8 * i));
  // The late cluster's cue time (a 3-byte CueTime in the hour) rewritten to 1.2 s.
  bool cueMoved = false;
  for (size_t i = 0; i + 5 <= bytes.size(); ++i) {
    const uint32_t time = uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 8 | bytes[i + 4];
    if (bytes[i] == 0xB3 && bytes[i + 1] == 0x83 && time >= 3600000 && time < 3700000) {
      bytes[i + 2] = 0;
      bytes[i + 3] = 1200 >> 8;
      bytes[i + 4] = 1200 & 0xFF;
      cueMoved = true;
    }
  }
  ASSERT_TRUE(cueMoved);
  writeBytes(damaged, bytes);

  AudioDecoder d;
  ASSERT_EQ(d.open(damaged), 0);
  ASSERT_EQ(d.getLength(), 3u * 44100);
  d.seek(44100 + 22050);  // 1.5 s: inside the gap
  std::vector<uint8_t> buf(AudioDecoder::kMaxReadBytes);
  int64_t silentFrames = 0;
  bool audio = false;
  for (int reads = 0; reads < 1000 && !audio; ++reads) {
    const int32_t n = d.read(AudioDecoder::kMaxReadBytes, buf.data());
    ASSERT_GT(n, 0);
    ASSERT_LE(n, AudioDecoder::kMaxReadBytes);
    const auto first = std::find_if(buf.begin(), buf.begin() + n, [](uint8_t b) { return b != 0; });
    silentFrames += (first - buf.begin()) / 4;
    audio = first != buf.begin() + n;
  }
  ASSERT_TRUE(audio) << "the late audio follows the silence";
  // Up to the track's end (1.5 s after the target), not the hour the timestamp claims; the
  // sine's first samples may be zero too.
  EXPECT_GE(silentFrames, 66150);
  EXPECT_LE(silentFrames, 66150 + 4);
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
