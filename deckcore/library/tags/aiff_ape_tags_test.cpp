/*
 * Checks the AIFF and Monkey's Audio tag readers against files tagged by another program, and
 * against bytes built by hand for the odd cases. sox makes the AIFF tones, a fixture file supplies
 * the APE one, and mutagen writes the tags that readFromFile() must then find. Tags with false
 * sizes or wrong headers go in through a MemorySource instead of a file. The tests therefore need
 * sox, ffprobe and Python with mutagen installed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "library/tags/byte_source.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

using namespace test;

TEST(AiffTags, ReadTheId3ChunkOfAiffAndAifc) {
  ScratchDir dir;
  for (const char* type : {"aiff", "aifc"}) {
    // The fourth letter tells the two types apart, so AIFF-C is also tried under the shorter
    // extension "aif".
    const std::string path = dir / (std::string("song.") + (type[3] == 'f' ? "aiff" : "aif"));
    runCommand(std::string("sox -V1 -n -t ") + type + (type[3] == 'c' ? " -e signed" : "") + " '" + path +
               "' synth 0.5 sine 440");
    python(R"(
import sys
from mutagen.aiff import AIFF
from mutagen.id3 import TIT2, TPE1
f = AIFF(sys.argv[1])
f.add_tags()
f.tags.add(TIT2(encoding=3, text='Título'))
f.tags.add(TPE1(encoding=3, text='Artist'))
f.save(v2_version=3)
)", "'" + path + "'");
    CID3v2Tag tag;
    tag.readFromFile(path);
    EXPECT_EQ(tag.getFrameText("TIT2"), "Título") << type;
    EXPECT_EQ(tag.getFrameText("TPE1"), "Artist") << type;
    EXPECT_EQ(tag.version, 3) << type;
  }
  // An "ID3 " chunk claiming more than the file has reads what is there.
  std::string form = "FORM" + be32(100) + "AIFF" + "ID3 " + be32(0x7FFFFFF0) + id3Tag(3, 0, frame3("TIT2", bytes({0}) + "T"));
  MemorySource source(form);
  CID3v2Tag tag;
  // False is this reader's answer even when a tag was read, so success shows only in the frame
  // text.
  EXPECT_FALSE(tag.readAiffFrom(source));
  EXPECT_EQ(tag.getFrameText("TIT2"), "T");
}

class ApeTags : public ::testing::Test {
 protected:
  // The committed tone with an APEv2 tag of the given fields added by mutagen.
  std::string tagged(const std::string& name, const std::string& fields) {
    const std::string path = dir / name;
    std::filesystem::copy_file(std::string(TNV_SOURCE_DIR) + "/tests/fixtures/tone16.ape", path);
    // The fields go to the shell unquoted, so "Title=T Rating=50" arrives as two arguments; a
    // value therefore cannot contain a space.
    python(R"(
import sys
from mutagen.apev2 import APEv2
t = APEv2()
for pair in sys.argv[2:]:
    key, value = pair.split('=', 1)
    t[key] = value
t.save(sys.argv[1])
)", "'" + path + "' " + fields);
    return path;
  }
  ScratchDir dir;
};

TEST_F(ApeTags, FieldsRatingAndLength) {
  CID3v2Tag tag;
  EXPECT_TRUE(tag.readFromFile(tagged("x.ape", "Title=Tone Artist=Maker Rating=99 Year=2001")));
  EXPECT_EQ(tag.getFrameText("TIT2"), "Tone");
  EXPECT_EQ(tag.getFrameText("TPE1"), "Maker");
  EXPECT_EQ(tag.getFrameText("TYER"), "2001");
  EXPECT_EQ(tag.getRatingByte(), 255);
  const double seconds = std::stod(runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                              std::string(TNV_SOURCE_DIR) + "/tests/fixtures/tone16.ape'"));
  EXPECT_EQ(tag.getFrameText("TLEN"), std::to_string(int64_t(seconds * 1000 + 0.5)));

  CID3v2Tag half;
  half.readFromFile(tagged("half.ape", "Title=T Rating=50"));
  // 50 * 255 / 99 is 128 in whole numbers.
  EXPECT_EQ(half.getRatingByte(), 128);
}

// Field names are matched with their case, so "title" is ignored. An album alone does not count as
// a title or artist, so the file name supplies both.
TEST_F(ApeTags, LowerCaseFieldsAndAlbumOnlyFallBackToTheFileName) {
  CID3v2Tag tag;
  tag.readFromFile(tagged("Band - Piece.ape", "Album=Record title=lower"));
  EXPECT_EQ(tag.getFrameText("TALB"), "Record");
  EXPECT_EQ(tag.getFrameText("TIT2"), "Piece");
  EXPECT_EQ(tag.getFrameText("TPE1"), "Band");
}

TEST_F(ApeTags, Id3v1TagWhenThereIsNoApeTag) {
  const std::string path = dir / "old.ape";
  // The parts add up to the 128 bytes of an ID3v1 tag: 3 + 30 + 30 + 30 + 4 + 28 + 3. The zero at
  // byte 125 marks byte 126 as the track number, here 7.
  std::string v1 = "TAG" + std::string("Old Title").append(21, '\0') + std::string("Old Artist").append(20, '\0') +
                   std::string(30, '\0') + "1999" + std::string(28, '\0') + bytes({0, 7, 255});
  writeFile(path, readFile(std::string(TNV_SOURCE_DIR) + "/tests/fixtures/tone16.ape") + v1);
  CID3v2Tag tag;
  EXPECT_TRUE(tag.readApe(path));
  EXPECT_EQ(tag.getFrameText("TIT2"), "Old Title");
  EXPECT_EQ(tag.getFrameText("TRCK"), "7");
  EXPECT_EQ(tag.getFrameText("TYER"), "1999");

  MemorySource notApe("RIFF....WAVE");
  CID3v2Tag none;
  EXPECT_FALSE(none.readApeFrom(notApe));
}

}  // namespace
}  // namespace deckcore
