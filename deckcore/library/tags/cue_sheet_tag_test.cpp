/*
 * Checks the reading of cue sheets against small sheets written to a scratch folder, with audio
 * files placed beside them. The fixture gives every sheet it writes the same name, so a second
 * sheet in a test overwrites the first. The audio has to be in place before the sheet is read,
 * since the length comes from a file looked up during that read.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

using namespace test;

class CueSheetTag : public ::testing::Test {
 protected:
  std::string sheet(const std::string& text) {
    writeFile(dir / "live.cue", text);
    return dir / "live.cue";
  }
  void wav(const std::string& name, double seconds) {
    runCommand("sox -V1 -n -r 44100 -c 2 -b 16 '" + dir / name + "' synth " + std::to_string(seconds) + " sine 440");
  }
  ScratchDir dir;
};

TEST_F(CueSheetTag, HeaderGivesPerformerTitleAndLength) {
  wav("live.wav", 1);
  // The MP3 is a decoy: had its length of 99999 been taken, the comparison with the WAV's own
  // length below would fail.
  writeFile(dir / "live.mp3", id3Tag(3, 0, frame3("TLEN", bytes({0}) + "99999")) + "audio");
  CID3v2Tag tag;
  EXPECT_TRUE(readCueSheetTag(tag, sheet("REM GENRE House\r\nTITLE \"Live Set\"\r\n\tTRACK 01 AUDIO\r\n"
                                         "PERFORMER \"Artist\"\r\nFILE \"live.mp3\" MP3\r\n  TRACK 01 AUDIO\r\n"
                                         "    TITLE \"First\"\r\n    PERFORMER \"Other\"\r\n")));
  EXPECT_EQ(tag.getFrameText("TPE1"), "Artist");
  EXPECT_EQ(tag.getFrameText("TIT2"), "Live Set");
  // The WAV is tried before the MP3 whatever the sheet names.
  CID3v2Tag wavTag;
  wavTag.readFromFile(dir / "live.wav");
  EXPECT_EQ(tag.getFrameText("TLEN"), wavTag.getFrameText("TLEN"));
}

TEST_F(CueSheetTag, AudioFileFoundUnderAnotherExtension) {
  // The sheet below names live.wav, which is not there; the stem "live." is tried with each
  // extension in turn until "ape" fits.
  std::filesystem::copy_file(std::string(TNV_SOURCE_DIR) + "/tests/fixtures/tone16.ape", dir / "live.ape");
  CID3v2Tag tag;
  readCueSheetTag(tag, sheet("PERFORMER \"A\"\nTITLE \"B\"\nFILE \"live.wav\" WAVE\n"));
  EXPECT_EQ(tag.getFrameText("TLEN"), "500");

  // The named path is appended to the sheet's folder, even with its leading slash, so live.ape is
  // not found; a name without a dot has no stem to try.
  CID3v2Tag missing;
  readCueSheetTag(missing, sheet("FILE \"/elsewhere/live.wav\" WAVE\nFILE \"noextension\" WAVE\n"));
  EXPECT_EQ(missing.findFrameObject("TLEN"), nullptr);
}

TEST_F(CueSheetTag, TitleWithoutPerformerAnswersFalse) {
  CID3v2Tag tag;
  // In PERFORMER "" the opening quote is at 10 and the closing one is sought from 12, past the
  // end, so no frame is set.
  EXPECT_FALSE(readCueSheetTag(tag, sheet("TITLE \"Only\"\nPERFORMER \"\"\n")));
  EXPECT_EQ(tag.getFrameText("TIT2"), "Only");
  EXPECT_EQ(tag.findFrameObject("TPE1"), nullptr);
  CID3v2Tag empty;
  EXPECT_FALSE(readCueSheetTag(empty, dir / "none.cue"));

  // Through the dispatch the file name fills in what the sheet lacks.
  CID3v2Tag dispatched;
  dispatched.readFromFile(sheet("TITLE \"Only\"\n"));
  EXPECT_EQ(dispatched.getFrameText("TIT2"), "Only");
  EXPECT_EQ(dispatched.path, dir / "live.cue");
}

}  // namespace
}  // namespace deckcore
