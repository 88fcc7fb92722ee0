// WAV and AIFF readers: PCM equal to FFmpeg's, float scaling, seeks, and header handling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DecoderTestSupport.h"

namespace deckcore {
namespace {

using namespace test;

// Tests the WAV and AIFF readers from two sides. Fixture files are decoded and compared with
// FFmpeg's output, directly for integer formats and through a separately computed scaling rule for
// floats. Headers built in memory are then written to scratch files to try chunk layouts, false
// sizes and malformed input. The ramp helpers come as a pair, one giving the bytes to store and
// the other the samples expected back.
struct PcmCase {
  const char* file;
  DecoderKind kind;
  int32_t channels;
  float rate;
  int32_t bits;
};

void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.file; }

class PcmFiles : public ::testing::TestWithParam<PcmCase> {};

TEST_P(PcmFiles, DecodeEqualsFfmpegAndSeeksAreExact) {
  const PcmCase& c = GetParam();
  const std::string path = fixture(c.file);
  AudioDecoder d;
  ASSERT_EQ(d.open(path), 0);
  EXPECT_EQ(d.getKind(), c.kind);
  EXPECT_EQ(d.getChannels(), c.channels);
  EXPECT_EQ(d.getSampleRate(), c.rate);
  // This is the width stored in the file, although the decoded samples are 16-bit for every case.
  EXPECT_EQ(d.getBitsPerSample(), c.bits);
  const std::vector<int16_t> full = readToEnd(d);
  const std::vector<int16_t> reference = ffmpegPcm(path);
  ASSERT_EQ(full.size(), reference.size());
  EXPECT_TRUE(full == reference);
  EXPECT_EQ(size_t(d.getLength()) * size_t(c.channels), reference.size());
  std::vector<uint32_t> frames = randomFrames(d.getLength(), 20, 7);
  frames.push_back(0);
  frames.push_back(d.getLength() - 1);
  // One past the last frame is a legal target: the reader clamps to its length and the next read
  // gives 0.
  frames.push_back(d.getLength());
  expectSeeksMatch(d, full, frames);
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, PcmFiles,
    ::testing::Values(PcmCase{"wav8.wav", kDecoderWav, 2, 44100, 8},
                      PcmCase{"wav16.wav", kDecoderWav, 2, 44100, 16},
                      PcmCase{"wav24.wav", kDecoderWav, 2, 44100, 24},
                      PcmCase{"wav32.wav", kDecoderWav, 2, 44100, 32},
                      PcmCase{"ext24.wav", kDecoderWav, 2, 44100, 24},
                      PcmCase{"mono16.wav", kDecoderWav, 1, 44100, 16},
                      PcmCase{"six16.wav", kDecoderWav, 6, 48000, 16},
                      PcmCase{"aiff8.aiff", kDecoderAiff, 2, 44100, 8},
                      PcmCase{"aiff16.aiff", kDecoderAiff, 2, 44100, 16},
                      PcmCase{"aiff24.aiff", kDecoderAiff, 2, 44100, 24},
                      PcmCase{"sowt-c.aif", kDecoderAiff, 2, 44100, 16}),
    [](const auto& info) { return testNameOf(info.param.file); });

// Floats are scaled by 32767, truncated toward zero and clipped, whatever FFmpeg would do.
int16_t floatRule(double v) {
  // For example 0.5 * 32767 = 16383.5 becomes 16383, and a negative value likewise moves toward
  // zero.
  double s = std::trunc(v * 32767.0);
  return int16_t(std::clamp(s, -32767.0, 32767.0));
}

// FFmpeg only unpacks the raw floats here; the conversion to 16 bits is worked out in the test, so
// its own rounding does not enter the comparison.
TEST(PcmFloat, FilesFollowTheScaleTruncateClipRule) {
  for (const char* file : {"wavf32.wav", "ext_f32.wav", "fl32-c.aif"}) {
    const std::vector<uint8_t> raw =
        commandOutput("ffmpeg -nostdin -v error -i '" + fixture(file) + "' -f f32le -");
    std::vector<int16_t> want(raw.size() / 4);
    for (size_t i = 0; i < want.size(); ++i) {
      float f;
      std::memcpy(&f, &raw[4 * i], 4);
      // The product is kept in single precision like the reader's own, because a double product
      // could truncate to a neighbouring value.
      want[i] = int16_t(std::clamp(std::trunc(f * 32767.0f), -32767.0f, 32767.0f));
    }
    EXPECT_TRUE(decodeFile(fixture(file)) == want) << file;
  }
  const std::vector<uint8_t> raw =
      commandOutput("ffmpeg -nostdin -v error -i '" + fixture("wavf64.wav") + "' -f f64le -");
  std::vector<int16_t> want(raw.size() / 8);
  for (size_t i = 0; i < want.size(); ++i) {
    double v;
    std::memcpy(&v, &raw[8 * i], 8);
    want[i] = floatRule(v);
  }
  EXPECT_TRUE(decodeFile(fixture("wavf64.wav")) == want);
}

TEST(PcmFloat, OutOfRangeAndNanSamples) {
  const float values[] = {1.5f, -1.5f, 1.0f, -1.0f, 0.5f, -0.99999f, 1e-6f, NAN};
  // -0.99999 * 32767 is about -32766.67 and truncates to -32766, 1e-6 scales to about 0.03 and
  // becomes 0, and NaN becomes silence.
  const int16_t expected[] = {32767, -32767, 32767, -32767, 16383, -32766, 0, 0};
  WavSpec spec;
  spec.tag = 3;
  spec.channels = 1;
  spec.bits = 32;
  for (float v : values) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    // The bit pattern is stored as it is, which lets the NaN and the values beyond 1.0 reach the
    // reader unchanged.
    putLe32(spec.data, u);
  }
  const std::string path = scratchPath("float-range.wav");
  writeBytes(path, makeWav(spec));
  EXPECT_EQ(decodeFile(path), std::vector<int16_t>(std::begin(expected), std::end(expected)));
}

// The ramp passes 32767 in longer runs and wraps: sample 5000 is 35000, read back as -30536.
// rampSamples wraps the same way, so the factor 7 must be changed in both.
std::vector<uint8_t> ramp16(int frames, int channels) {
  std::vector<uint8_t> d;
  for (int i = 0; i < frames * channels; ++i) putLe16(d, uint32_t(i * 7));
  return d;
}

std::vector<int16_t> rampSamples(int frames, int channels) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames * channels; ++i) s.push_back(int16_t(i * 7));
  return s;
}

TEST(WavChunks, LayoutsTheReaderFindsItsDataIn) {
  std::vector<uint8_t> list;
  putText(list, "LIST");
  putLe32(list, 5);  // odd: a pad byte follows
  list.insert(list.end(), {'I', 'N', 'F', 'O', 'x', 0});
  std::vector<uint8_t> broken;  // a chunk whose size runs past the file
  putText(broken, "junk");
  // The 20 zero bytes that follow put the real data chunk inside the short window the reader
  // searches after a broken size.
  putLe32(broken, 0x7FFFFFF0);
  broken.insert(broken.end(), 20, 0);

  struct Case {
    const char* name;
    std::vector<uint8_t> before;
    bool dataSizeZero;
  } cases[] = {
      {"list before data", list, false},
      {"unfinished recording (data size 0)", {}, true},
      {"chunk with a size past the end", broken, false},
  };
  for (const Case& c : cases) {
    WavSpec spec;
    spec.chunksBeforeData = c.before;
    spec.data = ramp16(3000, 2);
    spec.dataSizeZero = c.dataSizeZero;
    const std::string path = scratchPath("layout.wav");
    writeBytes(path, makeWav(spec));
    AudioDecoder d;
    ASSERT_EQ(d.open(path), 0) << c.name;
    EXPECT_EQ(d.getKind(), kDecoderWav) << c.name;
    // All three layouts hold 3000 * 4 = 12,000 bytes of audio. With a data size of 0 this length
    // can only come from the end of the file.
    EXPECT_EQ(d.getLength(), 3000u) << c.name;
    EXPECT_EQ(readToEnd(d), rampSamples(3000, 2)) << c.name;
  }
}

TEST(WavChunks, AudioEndsAtTheDataChunksEnd) {
  WavSpec spec;
  spec.data = ramp16(100, 2);
  std::vector<uint8_t> bytes = makeWav(spec);
  putText(bytes, "LIST");  // metadata after the audio must not play as noise
  putLe32(bytes, 8);
  putText(bytes, "INFOINFO");
  const std::string path = scratchPath("trailing.wav");
  writeBytes(path, bytes);
  // An exact match of all 200 samples also proves that nothing from the trailing chunk was
  // appended.
  EXPECT_EQ(decodeFile(path), rampSamples(100, 2));
}

// These channel counts do not divide 1024 evenly. At 24 bits, 3 channels give 341 frames per read,
// so 1023 samples or 2046 bytes, while 18 channels at 16 bits would ask for 36,864 bytes before
// the buffer limit applies.
TEST(WavChunks, ReadsAreWholeFramesWithinTheBufferLimit) {
  struct Case {
    uint16_t channels, bits;
  } cases[] = {{3, 24}, {5, 8}, {18, 16}, {7, 32}};
  for (const Case& c : cases) {
    WavSpec spec;
    spec.channels = c.channels;
    spec.bits = c.bits;
    spec.data.assign(size_t(c.channels) * c.bits / 8 * 5000, 0x11);
    const std::string path = scratchPath("frames.wav");
    writeBytes(path, makeWav(spec));
    AudioDecoder d;
    ASSERT_EQ(d.open(path), 0);
    // The 64 extra bytes are a guard zone; the first of them is checked after the loop to show
    // that no read ran past kMaxReadBytes.
    std::vector<uint8_t> buf(AudioDecoder::kMaxReadBytes + 64, 0xEE);
    int64_t total = 0;
    // Passing 0 exercises the rule that a small maxBytes is raised to kMaxReadBytes.
    for (int32_t n; (n = d.read(0, buf.data())) > 0;) {
      EXPECT_LE(n, AudioDecoder::kMaxReadBytes);
      EXPECT_EQ(n % (2 * c.channels), 0) << c.channels << " channels, " << c.bits << " bits";
      total += n;
    }
    EXPECT_EQ(buf[AudioDecoder::kMaxReadBytes], 0xEE);
    // Output is 2 bytes per sample whatever the source width, so the total depends only on frames
    // and channels.
    EXPECT_EQ(total, int64_t(5000) * c.channels * 2);
  }
}

// AIFF sizes from the file buy nothing: a sound chunk and a frame count claiming 4 GB play the
// 100 frames the file holds, and a common chunk longer than the file is refused.
TEST(AiffChunks, SizesPastTheFileAreCheckedAgainstIt) {
  // Appends the lowest bytes of v, most significant first, as AIFF stores its numbers.
  auto be = [](std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto aiff = [&](uint32_t commSize, uint32_t frames, uint32_t ssndSize) {
    std::vector<uint8_t> b;
    putText(b, "FORM");
    be(b, 0xFFFFFFF0, 4);
    putText(b, "AIFF");
    putText(b, "COMM");
    be(b, commSize, 4);
    be(b, 2, 2);  // channels
    be(b, frames, 4);
    be(b, 16, 2);                                                             // bits
    // The rate is an 80-bit float: exponent 0x400E less the bias 16383 is 15, which makes the
    // leading mantissa bits 0xAC44 the integer 44100.
    for (uint8_t x : {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}) b.push_back(x);  // 44100
    putText(b, "SSND");
    be(b, ssndSize, 4);
    be(b, 0, 4);  // offset
    be(b, 0, 4);  // block size
    for (int i = 0; i < 100 * 2; ++i) be(b, uint32_t(i), 2);
    return b;
  };
  const std::string path = scratchPath("huge_sizes.aiff");
  writeBytes(path, aiff(18, 0xFFFFFFFF, 0xFFFFFFF0));
  AudioDecoder d;
  ASSERT_EQ(d.open(path), 0);
  EXPECT_EQ(d.getKind(), kDecoderAiff);
  // The sound chunk is cut to the 400 bytes present, and 400 / 4 = 100 frames overrides the
  // declared count.
  EXPECT_EQ(d.getLength(), 100u);
  EXPECT_EQ(readToEnd(d).size(), 200u);

  // The sound size is honest this time, 8 header bytes plus 400 of audio, so the common chunk's
  // size is the only thing wrong.
  writeBytes(path, aiff(0x7FFFFFF0, 100, 408));
  AudioDecoder refused;
  EXPECT_LT(refused.open(path), 0);
}

TEST(WavChunks, MalformedHeadersAreRefused) {
  auto truncated = [](size_t keep) {
    // With a 12-byte file header and an 8-byte chunk header, a 16-byte format body spans bytes 20
    // to 36, so keeping 30 cuts into it and keeping 36 ends right after it.
    WavSpec s;
    s.data = ramp16(100, 2);
    std::vector<uint8_t> b = makeWav(s);
    b.resize(keep);
    return b;
  };
  auto wav = [](uint16_t tag, uint16_t channels, uint16_t bits) {
    WavSpec s;
    s.tag = tag;
    s.channels = channels;
    s.bits = bits;
    s.data = ramp16(100, 2);
    return makeWav(s);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0 channels", wav(1, 0, 16)},
      {"0 bits", wav(1, 2, 0)},
      {"truncated in fmt", truncated(30)},
      {"truncated before data", truncated(36)},
      {"not RIFF", std::vector<uint8_t>(64, 'x')},
      {"3 bytes", {'R', 'I', 'F'}},
  };
  for (const Case& c : cases) {
    const std::string path = scratchPath("bad.wav");
    writeBytes(path, c.bytes);
    AudioDecoder d;
    EXPECT_LT(d.open(path), 0) << c.name;
    EXPECT_EQ(d.getKind(), kDecoderNone) << c.name;
    int16_t buf[AudioDecoder::kMaxReadBytes / 2];
    // A decoder whose open failed must answer reads with -1, distinct from the 0 that marks the
    // end of the audio.
    EXPECT_EQ(d.read(0, buf), -1) << c.name;
  }
}

}  // namespace
}  // namespace deckcore
