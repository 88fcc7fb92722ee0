/*
 * Checks reading, writing and the stored XML form of a tag, mostly on files built byte by byte in
 * a scratch folder. Data goes in through readFromFile or fromXml and is judged by the frames,
 * path, sizes and flags the tag then holds. The XML tests also feed a record's output back in and
 * compare. The genre list is shared by the whole process, so the test that loads it ends by
 * loading a missing file, leaving a known state for whatever runs next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

using namespace test;

struct Expected {
  const char* id;
  const char* text;
};

// None of the files in the table is ever created, so every frame found must come from the name,
// and the modified time must be 0.
TEST(TagDispatch, FileNameRuleFillsWhatTheFileDoesNotSay) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<Expected> frames;
  };
  const Case cases[] = {
      {"01 - Artist Name - Song Title.mp3", {{"TRCK", "01"}, {"TPE1", "Artist Name"}, {"TIT2", "Song Title"}}},
      {"Artist_Name-Song.wav", {{"TPE1", "Artist Name"}, {"TIT2", "Song"}}},
      {"Album - Artist - Song.flac", {{"TALB", "Album"}, {"TPE1", "Artist"}, {"TIT2", "Song"}}},
      {"Artist - 07 - Song", {{"TPE1", "Artist"}, {"TRCK", "07"}, {"TIT2", "Song"}}},
      {"Song Title (Artist).mp3", {{"TIT2", "Song Title "}, {"TPE1", "Artist"}}},
      {"Track05.wav", {{"TIT2", "Track05"}, {"TRCK", "05"}}},
      {"Artist  Song.ogg", {{"TPE1", "Artist"}, {"TIT2", "Song"}}},
      {"a - b - c - d - e.mp3", {{"TIT2", "a - b - c - d - e"}}},
  };
  for (const auto& c : cases) {
    CID3v2Tag tag;
    EXPECT_TRUE(tag.readFromFile(dir / c.name));
    // The count catches a frame the rule should not have made; the loop after it checks only the
    // expected ones.
    EXPECT_EQ(tag.getFrameCount(), int(c.frames.size())) << c.name;
    for (const auto& f : c.frames) EXPECT_EQ(tag.getFrameText(f.id), f.text) << c.name << " " << f.id;
    EXPECT_EQ(tag.path, dir / c.name);
    EXPECT_TRUE(tag.changed) << c.name;
    EXPECT_EQ(tag.modifiedTime, 0);
  }

  // An MP3 whose tag has a title but no artist keeps its title and takes the rest.
  const std::string path = dir / "Album - Artist - Song.mp3";
  // The zero in front of the title is its encoding byte, and the 20 nulls after the frame are
  // padding inside the tag.
  writeFile(path, id3Tag(3, 0, frame3("TIT2", bytes({0}) + "Real") + std::string(20, '\0')) + "audio");
  CID3v2Tag tag;
  tag.readFromFile(path);
  EXPECT_EQ(tag.getFrameText("TIT2"), "Real");
  EXPECT_EQ(tag.getFrameText("TPE1"), "Artist");
  EXPECT_EQ(tag.getFrameText("TALB"), "Album");
  EXPECT_GT(tag.modifiedTime, 0);
}

TEST(TagDispatch, KaraokeGraphicsTakeTheirAudioFilesTag) {
  ScratchDir dir;
  const std::string mp3 = id3Tag(3, 0, frame3("TIT2", bytes({0}) + "Sing") + frame3("TPE1", bytes({0}) + "Star")) + "audio";
  writeFile(dir / "song.mp3", mp3);
  writeFile(dir / "song.cdg", "graphics");
  CID3v2Tag tag;
  tag.readFromFile(dir / "song.cdg");
  EXPECT_EQ(tag.getFrameText("TIT2"), "Sing");
  EXPECT_EQ(tag.getFrameText("TPE1"), "Star");
  // The size is the audio file's although the path is that of the graphics: the nested read sets
  // it first and a non-zero size is not replaced.
  EXPECT_EQ(tag.fileSize, static_cast<int64_t>(mp3.size()));
  EXPECT_EQ(tag.path, dir / "song.cdg");
}

// A file of 4 GiB or more (a sparse one here) keeps its whole size in the record, in its
// stored form and in its bit rate; a record stored when sizes were 32-bit still reads right.
TEST(TagDispatch, AFileOfFourGibibytesOrMoreKeepsItsWholeSize) {
  ScratchDir dir;
  const std::string path = dir / "long mix.mp3";
  // This is 5368721465 bytes. Cut to 32 bits it would read 1073754169, so a narrow field anywhere
  // on the way shows up.
  const int64_t size = (int64_t{5} << 30) + 12345;
  writeFile(path, id3Tag(3, 0, frame3("TLEN", bytes({0}) + "3600000")) + "audio");
  std::error_code error;
  // Growing the file leaves the tag at its start untouched and adds zeros behind it.
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size), error);
  ASSERT_FALSE(error) << error.message();
  CID3v2Tag tag;
  tag.readFromFile(path);
  ASSERT_EQ(tag.fileSize, size);
  // The length frame says 3600 seconds, so the expected rate is about 11930 kbit/s; the tolerance
  // leaves room for the float result.
  EXPECT_NEAR(tag.getBitrate(), double(size - tag.tagSize) / 3600.0 * 8.0 / 1000.0, 0.5);
  const std::string xml = tag.toXml();
  EXPECT_NE(xml.find("<filesize>" + std::to_string(size) + "</filesize>"), std::string::npos);
  CID3v2Tag back;
  back.fromXml(xml);
  EXPECT_EQ(back.fileSize, size);

  // A negative number stands for a 32-bit size that wrapped: "-2" is 4294967296 - 2 = 4294967294.
  // An empty element gives 0.
  const struct {
    const char* stored;
    int64_t size;
  } older[] = {{"12345", 12345}, {"-2", 4294967294}, {"-2147483648", 2147483648}, {"", 0}};
  for (const auto& c : older) {
    CID3v2Tag record;
    record.fromXml(std::string("<tag><file>/a.mp3</file><filesize>") + c.stored + "</filesize></tag>");
    EXPECT_EQ(record.fileSize, c.size) << c.stored;
  }
}

// A false result alone would not show that the file was spared, so the bytes are compared too. The
// last name has three characters and fails the length check before its extension is considered.
TEST(TagDispatch, FormatsWithoutWriterAreLeftAlone) {
  ScratchDir dir;
  for (const char* name : {"a.wma", "a.aif", "a.ape", "a.cue"}) {
    writeFile(dir / name, "content");
    CID3v2Tag tag;
    tag.setFrame("TIT2", "x", 3);
    EXPECT_FALSE(tag.writeToFile(dir / name)) << name;
    EXPECT_EQ(readFile(dir / name), "content") << name;
  }
  CID3v2Tag tag;
  EXPECT_FALSE(tag.writeToFile("a.m"));
}

TEST(TagXml, StoredTextRoundTripsEveryByte) {
  CID3v2Tag tag;
  tag.path = "/music/a.mp3";
  tag.createdTime = 1600000000;
  tag.modifiedTime = 1700000000;
  tag.fileSize = 1234;
  // The length 9 is given because the text holds a null; without it the string would end after
  // "Mood".
  tag.addFrame(std::make_unique<CID3Frame>("TXXX", std::string("Mood\0calm", 9), bytes({0})));
  tag.addFrame(std::make_unique<CID3Frame>("COMM", "text", bytes({0, 'e', 'n', 'g', 0})));
  // The frame with a one-letter id is not stored, hence the two frames expected after reading
  // back.
  tag.addFrame(std::make_unique<CID3Frame>("X", "left out"));
  const std::string xml = tag.toXml();
  // Each zero byte is written as a zero between triple slashes, so the header 0, "eng", 0 becomes
  // two such marks around the language.
  EXPECT_NE(xml.find("<ah>///0///eng///0///</ah>"), std::string::npos);
  EXPECT_NE(xml.find("<creationdate>1600000000</creationdate>"), std::string::npos);

  CID3v2Tag back;
  back.fromXml(xml);
  // Comparing the second output with the first covers the fields not checked one by one below.
  EXPECT_EQ(back.toXml(), xml);
  ASSERT_EQ(back.getFrameCount(), 2);
  EXPECT_EQ(back.getFrameAt(0)->data, std::string("Mood\0calm", 9));
  EXPECT_EQ(back.getFrameAt(1)->additionalHeader, bytes({0, 'e', 'n', 'g', 0}));
  EXPECT_EQ(back.fileSize, 1234);
  EXPECT_FALSE(back.incomplete);

  CID3v2Tag upper;
  // Element names in capitals or mixed case must be read like lower-case ones.
  upper.fromXml("<TAG><FILE>/x.mp3</FILE><Frame><ID>TIT2</ID><DATA>t</DATA><AH>///0///</AH></Frame></TAG>");
  EXPECT_EQ(upper.path, "/x.mp3");
  EXPECT_EQ(upper.getFrameText("TIT2"), "t");
}

TEST(TagXml, OmittedFramesMakeTheTagReReadItsFile) {
  ScratchDir dir;
  const std::string path = dir / "song.mp3";
  writeFile(path, id3Tag(3, 0, frame3("TIT2", bytes({0}) + "Full") + frame3("TPE1", bytes({0}) + "A") +
                                   frame3("APIC", "picture")) + "audio");
  CID3v2Tag tag;
  // The omitted mark says that the picture exists in the file but was not stored. That alone makes
  // the whole tag incomplete, and ensureComplete then reads the file.
  tag.fromXml("<tag><file>" + path + "</file><frame><id>TIT2</id><data>Full</data><ah>///0///</ah></frame>"
              "<frame><id>APIC</id><data><omitted></data><ah></ah></frame></tag>");
  EXPECT_TRUE(tag.incomplete);
  tag.ensureComplete();
  EXPECT_FALSE(tag.incomplete);
  EXPECT_EQ(*tag.findFrame("APIC", true), "picture");

  CID3v2Tag complete;
  // No frame is marked as omitted, so the record counts as complete and the file's three frames
  // are not fetched.
  complete.fromXml("<tag><file>" + path + "</file></tag>");
  complete.ensureComplete();
  EXPECT_EQ(complete.getFrameCount(), 0);
}

TEST(GenreList, LinesInAnyLineEnding) {
  ScratchDir dir;
  // A line ending at the end of the text must not add an empty genre.
  for (const char* text : {"Blues\r\nRock\r\n", "Blues\nRock\n", "Blues\rRock"}) {
    writeFile(dir / "g.txt", text);
    loadGenreList(dir / "g.txt");
    EXPECT_EQ(*id3GenreList(), (std::vector<std::string>{"Blues", "Rock"}));
  }
  loadGenreList(dir / "missing.txt");
  // A missing file leaves a list with one empty entry, not an empty list.
  EXPECT_EQ(*id3GenreList(), std::vector<std::string>{""});
  loadGenreList(std::string(TNV_SOURCE_DIR) + "/data/ID3genre.txt");
  EXPECT_EQ((*id3GenreList())[13], "Pop");
  EXPECT_EQ(id3GenreList()->size(), 192u);
  loadGenreList(dir / "missing.txt");
}

}  // namespace
}  // namespace deckcore
