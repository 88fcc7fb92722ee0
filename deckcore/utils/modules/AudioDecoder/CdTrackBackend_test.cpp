// Audio-CD tracks through libcdio, on a .cue/.bin image the test writes.
#include <gtest/gtest.h>

#include <fstream>

#include "DecoderTestSupport.h"

namespace deckcore {
namespace {

using namespace test;

// Three audio tracks: 100 sectors of a ramp, the stereo fixture (225 sectors), 50 sectors of
// silence.
struct CdImage {
  std::string cue;
  std::vector<int16_t> track2;
};

// The image is built on the first call and shared, so both files are written once per process.
const CdImage& image() {
  static const CdImage img = [] {
    CdImage i;
    // The fixture's 132300 frames fill exactly 225 sectors of 588, so track 3 starts on a sector
    // boundary.
    i.track2 = decodeFile(fixture("wav16.wav"));
    std::vector<int16_t> all;
    // A sector holds 1176 samples, 588 stereo frames; the ramp wraps around in 16 bits.
    for (int s = 0; s < 100 * 1176; ++s) all.push_back(int16_t(s));
    all.insert(all.end(), i.track2.begin(), i.track2.end());
    all.resize(all.size() + 50 * 1176, 0);
    const std::string bin = scratchPath("disc.bin");
    std::vector<uint8_t> bytes;
    for (int16_t s : all) putLe16(bytes, uint16_t(s));
    writeBytes(bin, bytes);
    i.cue = scratchPath("disc.cue");
    // Cue times are minute:second:sector at 75 sectors a second, so 00:01:25 is 75 + 25 = 100. The
    // temporary stream closes at the end of the statement, which flushes the sheet before a test
    // opens it.
    std::ofstream(i.cue) << "FILE \"disc.bin\" BINARY\n"
                            "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    INDEX 01 00:01:25\n"  // sector 100
                            "  TRACK 03 AUDIO\n    INDEX 01 00:04:25\n";  // sector 325
    return i;
  }();
  return img;
}

TEST(CdTrack, ImageTrackDecodesAndSeeksExactly) {
  AudioDecoder d;
  ASSERT_EQ(d.open(image().cue + "/Track02.cda"), 0);
  EXPECT_EQ(d.getKind(), kDecoderCdTrack);
  EXPECT_EQ(d.getLength(), 225u * 588u);
  EXPECT_EQ(d.getSampleRate(), 44100.0f);
  EXPECT_EQ(d.getChannels(), 2);
  const std::vector<int16_t> full = readToEnd(d);
  EXPECT_TRUE(full == image().track2);
  // Frame 700 is 112 frames into the track's second sector.
  std::vector<uint32_t> frames = {700, 0, 587, 588, 225 * 588 - 1};
  for (uint32_t f : randomFrames(d.getLength(), 20, 4)) frames.push_back(f);
  // Frames 587 and 588 straddle a sector boundary: 587 leaves one stereo frame of its sector to
  // deliver, 588 needs no skipping.
  expectSeeksMatch(d, full, frames);
}

TEST(CdTrack, TrackNumbersComeFromTheNameAndTheDisc) {
  struct Case {
    const char* name;
    bool opens;
    uint32_t length;
  } cases[] = {
      {"/Track01.cda", true, 100 * 588}, {"/Track3.cda", true, 50 * 588},
      {"/track02.CDA", true, 225 * 588}, {"/Track00.cda", false, 0},
      {"/Track04.cda", false, 0},        {"/Track.cda", false, 0},
  };
  for (const Case& c : cases) {
    AudioDecoder d;
    const int32_t r = d.open(image().cue + c.name);
    EXPECT_EQ(r == 0, c.opens) << c.name;
    EXPECT_EQ(d.getKind(), c.opens ? kDecoderCdTrack : kDecoderNone) << c.name;
    if (c.opens) {
      EXPECT_EQ(d.getLength(), c.length) << c.name;
    }
  }
}

TEST(CdTrack, TwoOpenTracksReadAhead) {
  AudioDecoder a, b;
  // The count is shared by the whole process, so the checks are relative to its value here.
  const int32_t before = openCdTrackCount.load();
  ASSERT_EQ(a.open(image().cue + "/Track02.cda"), 0);
  std::vector<uint8_t> buf(AudioDecoder::kMaxReadBytes);
  EXPECT_EQ(a.read(0, buf.data()), 2352);  // one track: sector by sector
  EXPECT_EQ(a.read(0, buf.data()), 2352);
  ASSERT_EQ(b.open(image().cue + "/Track01.cda"), 0);
  EXPECT_EQ(openCdTrackCount.load(), before + 2);
  // With two tracks open, the first read returns its sector directly and then fills the
  // read-ahead; later reads hand that out 1024 samples, or 2048 bytes, at a time.
  EXPECT_EQ(b.read(0, buf.data()), 2352);
  EXPECT_EQ(b.read(0, buf.data()), 2048);
  EXPECT_EQ(b.read(0, buf.data()), 2048);
  b.close();
  EXPECT_EQ(openCdTrackCount.load(), before + 1);
}

TEST(CdTrack, MissingDrivesFail) {
  AudioDecoder d;
  EXPECT_LT(d.open(scratchPath("nothing.cue") + "/Track01.cda"), 0);
  EXPECT_LT(d.open("/dev/null/Track01.cda"), 0);
  EXPECT_EQ(d.getKind(), kDecoderNone);
}

}  // namespace
}  // namespace deckcore
