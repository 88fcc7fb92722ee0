// Cue sheets written by the tests: track starts and lengths, the audio file and its stand-ins,
// keywords, one-pass reading, the tags of tracks, and damaged sheets.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "shell/log.h"
#include "shell/shell_test_support.h"
#include "tags/cue_sheet.h"
#include "tags/tag_files.h"
#include "tags/tag_test_support.h"

namespace turnova {
namespace {

using namespace tagtest;

// Each test gets its own folder with a mix.wav in it. Four bytes are enough, because reading a
// sheet checks only that the audio file exists; without it the sheet would lose its tracks.
class CueSheets : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    writeFile(dir / "mix.wav", "RIFF");
  }
  // Sheets are written beside mix.wav, so a plain file name in FILE finds it. A second call with
  // the same name overwrites the first sheet, but the CueSheet already returned is not affected.
  CueSheet read(const std::string& text, const std::string& name = "set.cue") {
    writeFile(dir / name, text);
    CueSheet sheet;
    readCueFile(sheet, q(dir / name));
    return sheet;
  }
  ScratchDir dir;
};

// Track 2 has a pause at 03:18 and starts at 03:20, which is 200000 ms; track 3 starts at 06:50,
// 410000 ms, and its INDEX 02 must not move it. The last track has no successor to end it, so its
// length stays 0.
TEST_F(CueSheets, TracksStartAtIndex01AndLastUntilTheNext) {
  const CueSheet s = read(
      "REM GENRE House\r\nPERFORMER \"DJ\"\r\nTITLE \"The Set\"\r\nFILE \"mix.wav\" WAVE\r\n"
      "  TRACK 01 AUDIO\r\n    TITLE \"SOUNDTRACK\"\r\n    PERFORMER \"A\"\r\n    INDEX 01 00:00:00\r\n"
      "  TRACK 02 AUDIO\r\n    TITLE \"Second\"\r\n    INDEX 00 03:18:00\r\n    INDEX 01 03:20:00\r\n"
      "  TRACK 03 AUDIO\r\n    TITLE \"Third\"\r\n    INDEX 01 06:50:00\r\n    INDEX 02 07:00:00\r\n");
  EXPECT_EQ(s.performer, "DJ");
  EXPECT_EQ(s.title, "The Set");
  EXPECT_EQ(s.audioFile, q(dir / "mix.wav"));
  // Three tracks and the placeholder slot; the word TRACK inside a title is no keyword, since only
  // the first word of a line is compared.
  ASSERT_EQ(s.tracks.size(), 4u) << "SOUNDTRACK starts no track";
  EXPECT_EQ(s.tracks[1].title, "SOUNDTRACK");
  const int starts[] = {0, 200000, 410000};
  const int lengths[] = {200000, 210000, 0};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(s.tracks[size_t(k)].number, k);
    EXPECT_EQ(s.tracks[size_t(k)].startMs, starts[k - 1]) << k;
    EXPECT_EQ(s.tracks[size_t(k)].lengthMs, lengths[k - 1]) << k;
  }
  // 40 frames are 533.3 ms, rounded down to 533.
  EXPECT_EQ(read("FILE \"mix.wav\" WAVE\nTRACK 07 AUDIO\nINDEX 01 03:25:40\n").tracks.at(1).startMs, 205533);
  // Numbers past what an int holds are held at its bound, and the lengths stay in range.
  const CueSheet huge = read("FILE \"mix.wav\" WAVE\nTRACK 1e99 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                             "INDEX 01 5e126:00:00\nTRACK 03 AUDIO\nINDEX 01 01:00:00\n");
  ASSERT_EQ(huge.tracks.size(), 4u);
  EXPECT_EQ(huge.tracks[1].number, 1) << "only the first two characters are the number";
  EXPECT_EQ(huge.tracks[2].startMs, std::numeric_limits<int>::max());
  // Track 1 starts at 0, so its length equals the clamped start of track 2, the largest value the
  // subtraction can give.
  EXPECT_EQ(huge.tracks[1].lengthMs, std::numeric_limits<int>::max());
}

TEST_F(CueSheets, OnePassReadsSheetsWhateverTheirHeaderHolds) {
  // No header PERFORMER, FILE first: every track is read, and no track's performer is the sheet's.
  const CueSheet s = read("FILE \"mix.wav\" WAVE\nTITLE \"Album\"\nTRACK 01 AUDIO\nPERFORMER \"P1\"\nTITLE \"T1\"\n"
                          "INDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE \"T2\"\nINDEX 01 01:00:00\n");
  // P1 comes after a TRACK line and so belongs to the track, even though the header names no
  // performer.
  EXPECT_EQ(s.performer, "");
  EXPECT_EQ(s.title, "Album");
  ASSERT_EQ(s.tracks.size(), 3u);
  EXPECT_EQ(s.tracks[1].performer, "P1");
  EXPECT_EQ(s.tracks[2].title, "T2");
  // Windows-1252 text that is not UTF-8.
  const CueSheet legacy = read("FILE \"mix.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"Caf\xe9\"\nINDEX 01 00:00:00\n", "old.cue");
  ASSERT_EQ(legacy.tracks.size(), 2u);
  // Byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is taken as
  // Windows-1252, where E9 is the accented e.
  EXPECT_EQ(legacy.tracks[1].title, QString::fromUtf8("Caf\xc3\xa9"));
}

// The cases cover a nearby format, the last one in the list, and a Windows path whose backslash
// has to become a folder separator.
TEST_F(CueSheets, AudioFileFallsBackToOtherFormatsAndOutsideFoldersAreLogged) {
  const struct {
    const char* named;
    const char* present;
  } cases[] = {{"song.wav", "song.flac"}, {"song.flac", "song.aiff"}, {"sub\\song.mp3", "sub/song.mp3"}};
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir / "sub");
    std::filesystem::create_directory(dir / "sub");
    // Files left from the case before would be found first: a remaining song.flac would satisfy
    // the second case by its exact name.
    for (const char* f : {"song.wav", "song.flac", "song.aiff"}) std::filesystem::remove(dir / f);
    writeFile(dir / c.present, "x");
    const CueSheet s = read(std::string("FILE \"") + c.named + "\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    EXPECT_EQ(s.audioFile, q(dir / c.present)) << c.named;
    EXPECT_EQ(s.tracks.size(), 2u) << c.named;
  }
  const CueSheet missing = read("TITLE \"T\"\nFILE \"gone.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  EXPECT_EQ(missing.title, "T");
  // The header survives and only the placeholder slot is left.
  EXPECT_EQ(missing.tracks.size(), 1u) << "no audio, no tracks";

  std::filesystem::create_directory(dir / "inner");
  writeFile(dir / "inner/x.cue", "FILE \"../mix.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  // Cleared so that a message logged earlier cannot satisfy the check below.
  lastLogLine.clear();
  CueSheet outside;
  readCueFile(outside, q(dir / "inner/x.cue"));
  EXPECT_EQ(outside.audioFile, q(dir / "mix.wav")) << "still played";
  EXPECT_TRUE(lastLogLine.contains("outside its folder")) << lastLogLine.toStdString();

  // A missing file and a path ending in a slash both return before the sheet is reset, so the
  // title set here has to survive both calls.
  CueSheet untouched;
  untouched.title = "kept";
  readCueFile(untouched, q(dir / "none.cue"));
  readCueFile(untouched, q(dir.path() + "/"));
  EXPECT_EQ(untouched.title, "kept");
}

// Track 1 has a performer, so its fields are copied as they stand. Track 2 has none, so artist and
// title are split from its TITLE at the dash, with the slash in AC/DC kept.
TEST_F(CueSheets, TrackTagsComeFromTheSheet) {
  const CueSheet s = read("TITLE \"Album\"\nFILE \"mix.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"Song\"\nPERFORMER \"Singer\"\n"
                          "INDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE \"AC/DC - Back in Black\"\nINDEX 01 02:00:00\n");
  CID3v2Tag tag;
  getCueTrackTag(s, tag, 1);
  EXPECT_EQ(tag.file, q(dir / "set.cue/1.cue"));
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Song");
  EXPECT_EQ(tag.getFrameID3v2("TPE1"), "Singer");
  EXPECT_EQ(tag.getFrameID3v2("TALB"), "Album");
  EXPECT_EQ(tag.getFrameID3v2("TRCK"), "1");
  // Track 2 starts at 02:00:00, which ends track 1 after 120000 ms.
  EXPECT_EQ(tag.getFrameID3v2("TLEN"), "120000");
  // The tag filled for track 1 is used again, which shows that a second fill replaces its values.
  getCueTrackTag(s, tag, 2);
  EXPECT_EQ(tag.file, q(dir / "set.cue/2.cue"));
  EXPECT_EQ(tag.getFrameID3v2("TPE1"), "AC/DC");
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Back in Black");
  getCueTrackTag(s, tag, 9);
  EXPECT_EQ(tag.file, q(dir / "set.cue/2.cue")) << "a number the sheet lacks changes nothing";
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Back in Black");
}

// Cuts the sheet after every possible number of characters, from none to all, so each keyword,
// quote and time is also met half written. The full text adds an unclosed quote, a time with too
// few parts, one of colons alone, and TRACK and INDEX lines without values. There are no
// expectations: the test passes when every read and every tag fill returns.
TEST_F(CueSheets, TruncatedSheetsNeverFault) {
  const std::string text =
      "PERFORMER \"DJ\"\nFILE \"mix.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"A\nINDEX 01 00:0\nTRACK 02\nINDEX 01 :::\n"
      "TRACK\nINDEX\nINDEX 01 01:02:03\n";
  for (size_t n = 0; n <= text.size(); ++n) {
    const CueSheet s = read(text.substr(0, n));
    // Starts at 1 to pass over the placeholder, and a sheet cut before its FILE line is complete
    // may have no tracks to visit.
    for (size_t k = 1; k < s.tracks.size(); ++k) {
      CID3v2Tag tag;
      getCueTrackTag(s, tag, s.tracks[k].number);
    }
  }
}

}  // namespace
}  // namespace turnova
