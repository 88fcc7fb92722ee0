/*
 * Prepares inputs for the decoder tests and compares what the decoder delivers with a reference.
 * Fixtures come from a shell script run once per process, other files are built byte by byte and
 * written to a scratch folder. Decoded audio, whether from AudioDecoder or the ffmpeg command,
 * ends up as interleaved 16-bit samples, so results compare directly. The seek check takes a full
 * decode as its reference and reads a window after each target.
 */
#include "DecoderTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include "tests/support/build_paths.h"

namespace deckcore::test {

const std::string& fixtureDir() {
  static const std::string dir = [] {
    std::string d = std::string(TNV_BIN_DIR) + "/../fixtures";
    std::string cmd = "bash '" + std::string(TNV_SOURCE_DIR) + "/tests/fixtures/make.sh' '" + d + "'";
    // A failed script is reported once, by the test that first asks; the folder name is still
    // returned and kept.
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixture script failed: " << cmd;
    return d;
  }();
  return dir;
}

std::string fixture(const std::string& name) { return fixtureDir() + "/" + name; }

std::string scratchPath(const std::string& name) {
  static const std::string dir = [] {
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's files.
    std::string d = std::string(TNV_BIN_DIR) + "/../scratch/decoder-" + std::to_string(getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir + "/" + name;
}

std::string testNameOf(const std::string& file) {
  std::string n = file;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A non-zero exit status fails the calling test, but the bytes read until then are still returned.
std::vector<uint8_t> commandOutput(const std::string& command) {
  std::vector<uint8_t> out;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

std::vector<int16_t> asSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  // The low byte comes first: 0x34, 0x12 gives 0x1234. A trailing odd byte is dropped by the
  // halved size.
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return s;
}

std::vector<int16_t> ffmpegPcm(const std::string& path, const std::string& extraOptions) {
  return asSamples(commandOutput("ffmpeg -nostdin -v error -i '" + path + "' " + extraOptions +
                                 " -f s16le -"));
}

std::vector<int16_t> readToEnd(AudioDecoder& decoder, int32_t maxBytes, size_t limit) {
  std::vector<int16_t> all;
  // Sized for kMaxReadBytes even when maxBytes is smaller, since a back end may deliver more than
  // maxBytes: a CD track returns whole sectors.
  std::vector<int16_t> buf(size_t(std::max(maxBytes, AudioDecoder::kMaxReadBytes)) / 2);
  while (all.size() < limit) {
    int32_t n = decoder.read(maxBytes, buf.data());
    if (n <= 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + n / 2);
  }
  return all;
}

std::vector<int16_t> decodeFile(const std::string& path, bool exactLength) {
  AudioDecoder d;
  // ASSERT_EQ cannot be used here because it returns without a value.
  EXPECT_EQ(d.open(path, exactLength), 0) << path;
  return readToEnd(d);
}

void putLe16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void putLe32(std::vector<uint8_t>& b, uint32_t v) {
  putLe16(b, v & 0xFFFF);
  putLe16(b, v >> 16);
}
void putText(std::vector<uint8_t>& b, const char* four) { b.insert(b.end(), four, four + 4); }

std::vector<uint8_t> makeWav(const WavSpec& s) {
  std::vector<uint8_t> b;
  putText(b, "RIFF");
  // Placeholder for the RIFF size, patched below once the total is known.
  putLe32(b, 0);
  putText(b, "WAVE");
  putText(b, "fmt ");
  putLe32(b, 16);
  putLe16(b, s.tag);
  putLe16(b, s.channels);
  putLe32(b, s.rate);
  putLe32(b, s.rate * s.channels * s.bits / 8);
  putLe16(b, uint16_t(s.channels * s.bits / 8));
  putLe16(b, s.bits);
  b.insert(b.end(), s.chunksBeforeData.begin(), s.chunksBeforeData.end());
  putText(b, "data");
  putLe32(b, s.dataSizeZero ? 0 : uint32_t(s.data.size()));
  b.insert(b.end(), s.data.begin(), s.data.end());
  // The size leaves out the first 8 bytes: 1000 data bytes after the plain 44-byte header give
  // 1044 - 8 = 1036.
  uint32_t riff = uint32_t(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(riff >> (8 * i));
  return b;
}

void expectSeeksMatch(AudioDecoder& decoder, const std::vector<int16_t>& full,
                      const std::vector<uint32_t>& frames) {
  const size_t ch = size_t(decoder.getChannels());
  for (uint32_t f : frames) {
    decoder.seek(f);
    // A window after the target is enough to show where the read starts.
    std::vector<int16_t> got = readToEnd(decoder, 0, 40000);
    const size_t from = std::min(full.size(), size_t(f) * ch);
    const size_t to = std::min(full.size(), from + got.size());
    std::vector<int16_t> want(full.begin() + std::ptrdiff_t(from), full.begin() + std::ptrdiff_t(to));
    // Fewer samples than the limit mean the decoder reached its end, so the window must reach the
    // end of full too. Without this check a read that stops early would pass, as want is cut to
    // the length of got.
    if (got.size() < 40000) {
      EXPECT_EQ(to, full.size()) << "seek to frame " << f << ": read ends early";
    }
    EXPECT_EQ(got.size(), want.size()) << "seek to frame " << f;
    EXPECT_TRUE(got == want) << "seek to frame " << f;
  }
}

std::vector<uint32_t> randomFrames(uint32_t length, int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> frames;
  // The raw generator output is fixed by the C++ standard, so a seed gives the same frames
  // everywhere. A zero length yields no frames and avoids a modulo by zero.
  for (int i = 0; i < count && length > 0; ++i) frames.push_back(rng() % length);
  return frames;
}

}  // namespace deckcore::test
