/*
 * Tests the burner without a disc by giving it a writer that records every block it receives. Each
 * burn test opens a file, calls burnTrack and then compares its return value with result(), which
 * must agree. The recorded bytes are checked against the PCM the WAV file was written from, so
 * decoding, byte order and padding are covered together. The last test uses the default writer
 * instead and needs a machine with no optical drive.
 */
#include "audio/burner/audio_burner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "audio/player/offline_render.h"
#include "utils/test_support.h"

using namespace deckcore;
using deckcore::test::ScratchDir;

namespace {

// Stands in for the disc: keeps every block the producer hands over.
class CapturingWriter : public tnv::burn::AudioCdWriter {
 public:
  // Drains the source until it reports the end and only notes the announced block count, so a
  // producer that gives too many or too few blocks shows up as a wrong stream length.
  int32_t write(tnv::burn::RedBookBlockSource& source, int64_t blocks, std::atomic<double>&) override {
    ++calls;
    reserved = blocks;
    uint8_t block[tnv::burn::kRedBookBlockBytes];
    while (source.nextBlock(block)) stream.insert(stream.end(), block, block + sizeof block);
    return 0;
  }
  int calls = 0;
  int64_t reserved = 0;
  std::vector<uint8_t> stream;
};

std::vector<int16_t> noise(int64_t frames) {
  std::mt19937 random(16);
  std::vector<int16_t> s(static_cast<size_t>(2 * frames));
  for (auto& v : s) v = static_cast<int16_t>(random());
  return s;
}

// The expected disc bytes, low byte first: -2 is 0xFFFE and becomes FE FF.
std::vector<uint8_t> littleEndian(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  for (int16_t v : samples) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return bytes;
}

}  // namespace

TEST(AudioBurner, BlockStreamIsThePcmPaddedOnlyToTheLastBlockEnd) {
  struct Case {
    int64_t frames;
    int64_t blocks;
  };
  // 1000 frames need two blocks of 588, leaving 176 frames of silence; 220500 frames fill exactly
  // 375, and one frame more opens a 376th block.
  for (const Case c : {Case{1000, 2}, Case{5 * 44100, 375}, Case{5 * 44100 + 1, 376}, Case{588, 1}}) {
    ScratchDir dir;
    const std::vector<int16_t> pcm = noise(c.frames);
    ASSERT_TRUE(writeWav16(dir / "track.wav", pcm, 2, 44100));
    auto writer = std::make_unique<CapturingWriter>();
    // Taken before the move: the burner then owns the writer, and the reference stays valid as
    // long as the burner lives.
    CapturingWriter& seam = *writer;
    AudioBurner burner(std::move(writer));
    ASSERT_EQ(burner.openTrack(dir / "track.wav"), 0);
    EXPECT_EQ(burner.burnTrack(), 0);
    EXPECT_EQ(burner.result(), 0);
    EXPECT_EQ(seam.reserved, c.blocks) << c.frames;
    std::vector<uint8_t> expected = littleEndian(pcm);
    expected.resize(static_cast<size_t>(c.blocks * tnv::burn::kRedBookBlockBytes), 0);
    EXPECT_TRUE(seam.stream == expected) << c.frames << " frames: " << seam.stream.size() << " bytes";
  }
}

TEST(AudioBurner, AFileThatDoesNotDecodeIsRefusedBeforeAnyWrite) {
  ScratchDir dir;
  std::ofstream(dir / "notes.txt") << "no audio in here";
  auto writer = std::make_unique<CapturingWriter>();
  CapturingWriter& seam = *writer;
  AudioBurner burner(std::move(writer));
  EXPECT_NE(burner.openTrack(dir / "notes.txt"), 0);
  EXPECT_EQ(burner.burnTrack(), -1);
  EXPECT_EQ(burner.result(), -1);
  EXPECT_EQ(seam.calls, 0);
}

TEST(AudioBurner, WithoutADriveTheBurnFailsAndProgressStaysZero) {
  // Never on a machine with an optical drive: a blank disc in it would really be written.
  for (const auto& e : std::filesystem::directory_iterator("/dev"))
    if (e.path().filename().string().rfind("sr", 0) == 0) GTEST_SKIP() << "optical drive present";
  ScratchDir dir;
  ASSERT_TRUE(writeWav16(dir / "track.wav", noise(44100), 2, 44100));
  AudioBurner burner;
  ASSERT_EQ(burner.openTrack(dir / "track.wav"), 0);
  EXPECT_EQ(burner.burnTrack(), -4);
  EXPECT_EQ(burner.result(), -4);
  EXPECT_EQ(burner.progress(), 0.0);
}
