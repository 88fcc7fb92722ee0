// FLAC through libFLAC: PCM equal to the flac tool's, every bit depth to 16 bits, more than
// two channels through FFmpeg's stereo mix, the leftover of large blocks, exact seeks.
#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <random>

#include "DecoderTestSupport.h"
#include "PcmConvert.h"

namespace deckcore {
namespace {

using namespace test;

// Raw little-endian signed samples of the given width, taken to 16 bits by the decoder's rule.
std::vector<int16_t> rawTo16(const std::vector<uint8_t>& raw, int bits) {
  // The width is in whole bytes, so this helper only suits depths that are multiples of 8, as in
  // the fixtures it is used for.
  const size_t width = size_t(bits / 8);
  std::vector<int16_t> out(raw.size() / width);
  for (size_t i = 0; i < out.size(); ++i) {
    uint32_t v = 0;
    for (size_t b = 0; b < width; ++b) v |= uint32_t(raw[i * width + b]) << (8 * b);
    // Moves the sample's sign bit to bit 31, so that the shift back down fills the upper bits with
    // it: the 8-bit byte 0xFF becomes 0xFF000000 and then -1, not 255.
    const int shift = 32 - bits;
    out[i] = intToSample(int32_t(v << shift) >> shift, bits);
  }
  return out;
}

// Checks the decoder against an independent one: the flac command-line tool writes raw samples,
// which rawTo16 reduces to 16 bits. That full decode then serves as the reference for the seeks.
TEST(Flac, DecodeEqualsTheFlacToolAndSeeksAreExact) {
  struct Case {
    const char* file;
    int32_t channels;
    int bits;
  } cases[] = {{"flac16.flac", 2, 16}, {"mono.flac", 1, 16}, {"flac8.flac", 2, 8}, {"flac24.flac", 2, 24}};
  for (const Case& c : cases) {
    const std::string path = fixture(c.file);
    AudioDecoder d;
    ASSERT_EQ(d.open(path), 0) << c.file;
    EXPECT_EQ(d.getKind(), kDecoderFlac);
    EXPECT_EQ(d.getChannels(), c.channels);
    EXPECT_EQ(d.getBitsPerSample(), c.bits);
    const std::vector<int16_t> full = readToEnd(d);
    const std::vector<int16_t> reference = rawTo16(
        commandOutput("flac -s -d -c --force-raw-format --endian=little --sign=signed '" + path + "'"),
        c.bits);
    ASSERT_EQ(full.size(), reference.size()) << c.file;
    EXPECT_TRUE(full == reference) << c.file;
    // getLength counts frames while the vector counts single samples, hence the factor of the
    // channel count.
    EXPECT_EQ(size_t(d.getLength()) * size_t(c.channels), full.size());
    std::vector<uint32_t> frames = randomFrames(d.getLength(), 20, 3);
    // The first and the last frame are added by hand, since random picks may miss both ends.
    frames.push_back(0);
    frames.push_back(d.getLength() - 1);
    expectSeeksMatch(d, full, frames);
  }
}

// Encodes frames of a known signal at any bit depth libFLAC takes.
std::vector<int32_t> writeFlac(const std::string& path, unsigned bits, unsigned channels,
                               unsigned frames, unsigned blocksize = 4096) {
  // Seeding with the depth gives the same noise on each run.
  std::mt19937 rng(bits);
  // Computed in 64 bits because at 32 bits the shift by 31 would overflow an int32_t. For 8 bits
  // top is 127 and the range -128 to 127.
  const int32_t top = int32_t((int64_t(1) << (bits - 1)) - 1);
  std::uniform_int_distribution<int32_t> dist(-top - 1, top);
  std::vector<int32_t> samples(size_t(frames) * channels);
  for (int32_t& s : samples) s = dist(rng);
  // Both extremes are planted so that full scale is covered whatever the noise holds. This needs
  // at least one sample; the modulo keeps the second index valid when there is just one.
  samples[0] = top;
  samples[1 % samples.size()] = -top - 1;
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(e, channels);
  FLAC__stream_encoder_set_bits_per_sample(e, bits);
  FLAC__stream_encoder_set_sample_rate(e, 44100);
  FLAC__stream_encoder_set_blocksize(e, blocksize);
  FLAC__stream_encoder_set_compression_level(e, 0);
  EXPECT_EQ(FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  // The count is in frames, not in single samples.
  EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(e, samples.data(), frames));
  // finish writes out the last, partly filled block and completes STREAMINFO, so it has to come
  // before the file is read.
  EXPECT_TRUE(FLAC__stream_encoder_finish(e));
  FLAC__stream_encoder_delete(e);
  return samples;
}

TEST(Flac, EveryBitDepthBecomesSixteenBits) {
  for (unsigned bits : {8u, 12u, 16u, 20u, 24u, 32u}) {
    const std::string path = scratchPath("depth.flac");
    const std::vector<int32_t> source = writeFlac(path, bits, 2, 10000);
    std::vector<int16_t> want;
    // The expected values use the decoder's own conversion, so this loop proves that the depth and
    // samples reach it correctly; the literal values below pin the conversion itself.
    for (int32_t s : source) want.push_back(intToSample(s, int(bits)));
    AudioDecoder d;
    ASSERT_EQ(d.open(path), 0) << bits;
    EXPECT_EQ(d.getKind(), kDecoderFlac) << bits;
    EXPECT_EQ(d.getLength(), 10000u) << bits;
    EXPECT_EQ(readToEnd(d), want) << bits << " bits";
  }
  // Division toward zero, not a shift: -1 of 24 bits is 0, not -1.
  EXPECT_EQ(intToSample(-1, 24), 0);
  // 24 bits are divided by 256 and 32 bits by 65536, while 12 bits are multiplied by 16: -2048 *
  // 16 = -32768.
  EXPECT_EQ(intToSample(-256, 24), -1);
  EXPECT_EQ(intToSample(0x7FFFFFFF, 32), 32767);
  EXPECT_EQ(intToSample(-2048, 12), -32768);
}

TEST(Flac, MoreThanTwoChannelsPlayAsAStereoMix) {
  const std::string path = fixture("six.flac");
  AudioDecoder d;
  ASSERT_EQ(d.open(path), 0);
  // FlacBackend::open refuses more than two channels, so the kind proves that another back end
  // took over.
  EXPECT_EQ(d.getKind(), kDecoderFfmpeg);
  EXPECT_EQ(d.getChannels(), 2);
  EXPECT_EQ(d.getSampleRate(), 48000.0f);
  EXPECT_TRUE(readToEnd(d) == ffmpegPcm(path, "-ac 2"));
}

TEST(Flac, BlocksLargerThanTheRequestAreDeliveredInOrder) {
  const std::string path = scratchPath("large-blocks.flac");
  const std::vector<int32_t> source = writeFlac(path, 16, 2, 3 * 4608, 4608);
  AudioDecoder d;
  ASSERT_EQ(d.open(path), 0);
  std::vector<int16_t> buf(AudioDecoder::kMaxReadBytes / 2);
  std::vector<int32_t> sizes;
  std::vector<int16_t> got;
  // The fifth read has to decode the second block, which checks the change from leftover back to
  // fresh output.
  for (int i = 0; i < 5; ++i) {
    const int32_t n = d.read(4608, buf.data());
    sizes.push_back(n);
    // n is in bytes, so n / 2 samples are appended.
    got.insert(got.end(), buf.begin(), buf.begin() + n / 2);
  }
  // 4608 bytes are 1152 stereo frames: one block of 4608 frames fills four reads.
  EXPECT_EQ(sizes, std::vector<int32_t>(5, 4608));
  // Only the five reads' worth is compared, the first 11520 of 27648 source samples.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), source.begin()));
}

TEST(Flac, DamagedFilesAreRefusedOrFallBack) {
  std::vector<uint8_t> bytes = readBytes(fixture("flac16.flac"));
  // The marker and block header take 8 bytes, leaving 22 of STREAMINFO's 34.
  bytes.resize(30);  // cut inside STREAMINFO
  const std::string path = scratchPath("cut.flac");
  writeBytes(path, bytes);
  AudioDecoder d;
  EXPECT_LT(d.open(path), 0);
  EXPECT_EQ(d.getKind(), kDecoderNone);
}

}  // namespace
}  // namespace deckcore
