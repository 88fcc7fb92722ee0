// The shared tag helpers, ID3v1 and names from file names, replay gain and timing codes.
#include <gtest/gtest.h>

#include <QDir>

#include <stdexcept>

#include "decks/etco_frame.h"
#include "shell/folders.h"
#include "shell/shell_test_support.h"
#include "tags/tag_files.h"
#include "tags/tag_test_support.h"

namespace turnova {
namespace {

using namespace tagtest;

// The limit is on the size of a frame's data: 1023 bytes are still printed and 1024 are not, while
// nt counts all four frames. Data goes in raw, without escaping angle brackets or ampersands.
TEST(TagHelpers, TextFormOmitsLargeFramesAndEscapesNothing) {
  CID3v2Tag tag;
  tag.file = "/m/a.mp3";
  tag.addFrame(frame("APIC", "", std::string(5000, 'x')));
  tag.addFrame(frame("TIT2", bytes({0}), "a<b&c"));
  tag.addFrame(frame("TXXX", "", std::string(1023, 'y')));
  tag.addFrame(frame("TXXY", "", std::string(1024, 'z')));
  const std::string x = tagToXML(tag);
  EXPECT_NE(x.find("<tag><file>/m/a.mp3</file>"), std::string::npos);
  EXPECT_NE(x.find("<nt>4</nt>"), std::string::npos);
  EXPECT_NE(x.find("<omitted>Frame too large (APIC)</omitted>\r\n"), std::string::npos);
  EXPECT_NE(x.find("<frame><id>TIT2</id><data>a<b&c</data><ah>" + bytes({0}) + "</ah></frame>"), std::string::npos);
  EXPECT_NE(x.find(std::string(1023, 'y')), std::string::npos);
  EXPECT_NE(x.find("<omitted>Frame too large (TXXY)</omitted>"), std::string::npos);
  EXPECT_EQ(x.substr(x.size() - 6), "</tag>");
}

TEST(TagHelpers, XmlValuesBitsAndPrefixes) {
  std::string text = "x<a>1</a><a>2</a>";
  int end = -1;
  EXPECT_EQ(getXMLValue(text, "a", false, 1, end), "1");
  // Positions count from 1, and end is the one just past the closing tag: x is 1, the first
  // element fills 2 to 9, so the next search starts at 10.
  EXPECT_EQ(end, 10);
  EXPECT_EQ(getXMLValue(text, "a", false, end, end), "2");
  EXPECT_EQ(getXMLValue(text, "a", true, 1, end), "1");
  EXPECT_EQ(text, "x<a>2</a>");
  // Seven is only a marker: both failed lookups below must leave end as it was.
  end = 7;
  EXPECT_EQ(getXMLValue(text, "A", false, 1, end), "") << "names match with their case";
  EXPECT_EQ(getXMLValue(text, "b", true, 1, end), "");
  EXPECT_EQ(end, 7);
  std::string unclosed = "<a>1";
  EXPECT_EQ(getXMLValue(unclosed, "a", true, 1, end), "");
  EXPECT_EQ(unclosed, "<a>1");

  EXPECT_EQ(setBit(5, 0, false), 4u);
  EXPECT_EQ(setBit(4, 0, false), 4u);
  EXPECT_EQ(setBit(4, 1, true), 6u);
  EXPECT_TRUE(isBitSet(6, 2));
  EXPECT_FALSE(isBitSet(6, 0));
  EXPECT_TRUE(startsWithCI("iTunNORM x", "itunnorm"));
  EXPECT_TRUE(startsWithCI("abc", ""));
  EXPECT_FALSE(startsWithCI("ab", "abc"));
}

// A dash with spaces around it wins over a bare dash, which is why Jay-Z stays whole, and a double
// space splits only when it gives exactly two parts. Only the last dot starts the extension, as
// Mr. Big shows. The eleventh part is dropped, since ten are kept.
TEST(TagHelpers, FileNamesSplitIntoParts) {
  const struct {
    const char* name;
    std::vector<const char*> parts;
  } cases[] = {
      {"Artist - Title.mp3", {"Artist", "Title"}},
      {"Jay-Z - Title.mp3", {"Jay-Z", "Title"}},
      {"Artist - Title.flac", {"Artist", "Title"}},
      {"Mr. Big - Go.ogg", {"Mr. Big", "Go"}},
      {"Artist-Title.mp3", {"Artist", "Title"}},
      {"Artist  Title.mp3", {"Artist", "Title"}},
      {"A  B  C.mp3", {"A  B  C"}},
      {"1 - 2 - 3 - 4 - 5 - 6 - 7 - 8 - 9 - 10 - 11.mp3", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
  };
  for (const auto& c : cases) {
    const FileNameParts p = splitArtistTitle(c.name);
    ASSERT_EQ(p.count, static_cast<int>(c.parts.size())) << c.name;
    for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(p.parts[i], c.parts[i]) << c.name;
  }
  EXPECT_THROW(splitArtistTitle("abc"), std::invalid_argument);
}

// The number of parts and the shape of each decide the fields. Of three parts, a two-character
// first or middle one is the track, even AB; otherwise they are album, artist and title. Four
// parts without a track join the first three as the artist. Digits at the end of a title also give
// the track, but stay in the title.
TEST(TagHelpers, NamesFromFileNames) {
  const struct {
    const char* path;
    const char *track, *artist, *album, *title;
  } cases[] = {
      {"/m/01 - Artist - Title.mp3", "01", "Artist", "", "Title"},
      {"/m/Artist - 05 - Title.mp3", "05", "Artist", "", "Title"},
      {"/m/Album - Artist - Title.mp3", "", "Artist", "Album", "Title"},
      {"/m/Artist - AB - Title.mp3", "AB", "Artist", "", "Title"},
      {"/m/Title (Artist).mp3", "", "Artist", "", "Title"},
      {"/m/Title [Artist] Live.mp3", "", "Artist", "", "Title Live"},
      {"/m/Nothing.mp3", "", "", "", "Nothing.mp3"},
      {"/m/Artist - Track07.mp3", "07", "Artist", "", "Track07"},
      {"/m/Artist__Title.mp3", "", "Artist", "", "Title"},
      {"/m/02 - Title.mp3", "02", "", "", "Title"},
      {"/m/A - B - C - Title.mp3", "", "A - B - C", "", "Title"},
      {"/m/03 - Album - Artist - Title.mp3", "03", "Artist", "Album", "Title"},
  };
  for (const auto& c : cases) {
    CID3v2Tag tag;
    EXPECT_TRUE(tagFromFileName(c.path, tag, true)) << c.path;
    EXPECT_EQ(tag.file, c.path);
    EXPECT_EQ(tag.getFrameID3v2("TRCK"), c.track) << c.path;
    EXPECT_EQ(tag.getFrameID3v2("TPE1"), c.artist) << c.path;
    EXPECT_EQ(tag.getFrameID3v2("TALB"), c.album) << c.path;
    EXPECT_EQ(tag.getFrameID3v2("TIT2"), c.title) << c.path;
  }
  CID3v2Tag kept;
  kept.setFrameID3v2("TIT2", "Mine");
  tagFromFileName("/m/Artist - Title.mp3", kept, false);
  EXPECT_EQ(kept.getFrameID3v2("TIT2"), "Mine");
  EXPECT_EQ(kept.getFrameID3v2("TPE1"), "Artist");
  CID3v2Tag shortName;
  EXPECT_FALSE(tagFromFileName("/m/a.b", shortName, true));
}

// A 128-byte ID3v1 tag: title, artist, album, year, comment (28 + zero + track), genre.
std::string id3v1(const std::string& title, const std::string& artist, int genre, int track = 0) {
  const auto field = [](const std::string& s, size_t n) { return (s + std::string(n, '\0')).substr(0, n); };
  return "TAG" + field(title, 30) + field(artist, 30) + field("Album", 30) + "1999" + field("Note", 28) +
         bytes({0, track, genre});
}

// Gives each test its own program folder with a short genre list. The folder, the genre table and
// the override switch are globals, so TearDown resets them for later tests.
class Id3v1 : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    programFolder = q(dir.path());
    // The line number, counted from 0, is the genre number: 3 is Dance, 6 is Grunge, and 7 is a
    // line without a name.
    writeFile(dir / "ID3Genre.txt", "Blues\nClassic Rock\nCountry\nDance\nDisco\nFunk\nGrunge\n\n");
    INIT_GENRES();
  }
  void TearDown() override {
    programFolder.clear();
    id3v1Overrides = false;
    INIT_GENRES();
  }
  std::string file(const std::string& name, const std::string& content) {
    writeFile(dir / name, content);
    return dir / name;
  }
  ScratchDir dir;
};

TEST_F(Id3v1, FieldsFillEmptyFramesOnly) {
  const std::string audio(400, 'a');
  CID3v2Tag tag;
  EXPECT_TRUE(readID3v1(q(file("a.mp3", audio + id3v1("Title", "Artist", 3, 9))), tag));
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Title");
  EXPECT_EQ(tag.getFrameID3v2("TPE1"), "Artist");
  EXPECT_EQ(tag.getFrameID3v2("TALB"), "Album");
  EXPECT_EQ(tag.getFrameID3v2("TYER"), "1999");
  EXPECT_EQ(tag.getFrameID3v2("COMM"), "Note");
  EXPECT_EQ(tag.getFrameID3v2("TCON"), "Dance");
  EXPECT_EQ(tag.getFrameID3v2("TRCK"), "9") << "the ID3v1.1 track byte";

  // Number 17 lies past the list and 7 has an empty name, so both come back as a two-digit number
  // in brackets.
  const struct {
    int genre;
    const char* name;
  } genres[] = {{17, "(17)"}, {7, "(07)"}, {6, "Grunge"}};
  for (const auto& g : genres) {
    CID3v2Tag t;
    readID3v1(q(file("g.mp3", audio + id3v1("T", "A", g.genre))), t);
    EXPECT_EQ(t.getFrameID3v2("TCON"), g.name);
  }

  // With a track byte of 0, the digits at the end of the title give the track instead.
  CID3v2Tag track;
  readID3v1(q(file("t.mp3", audio + id3v1("Track05", "A", 0))), track);
  EXPECT_EQ(track.getFrameID3v2("TRCK"), "05");

  CID3v2Tag mine;
  mine.setFrameID3v2("TIT2", "Mine");
  readID3v1(q(file("o.mp3", audio + id3v1("Theirs", "A", 0))), mine);
  EXPECT_EQ(mine.getFrameID3v2("TIT2"), "Mine");
  id3v1Overrides = true;
  readID3v1(q(file("o.mp3", audio + id3v1("Theirs", "A", 0))), mine);
  EXPECT_EQ(mine.getFrameID3v2("TIT2"), "Theirs");
}

// In the APE row 100 + 8 + 20 bytes make 128, so TAG still stands where an ID3v1 tag would begin,
// and the APE marker must rule it out. A title of blanks rejects the whole tag, although the
// artist is filled.
TEST_F(Id3v1, FilesWithoutAUsableTagGiveNothing) {
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"only a tag (128 bytes)", id3v1("Title", "Artist", 0)},
      {"an APE tag at the end", std::string(400, 'a') + id3v1("Title", "Artist", 0).substr(0, 100) + "APETAGEX" +
                                    std::string(20, '\0')},
      {"starts with an ID3v2 tag", "ID3" + std::string(400, 'a') + id3v1("Title", "Artist", 0)},
      {"a blank title", std::string(400, 'a') + id3v1("   ", "Artist", 0)},
  };
  for (const auto& c : cases) {
    CID3v2Tag tag;
    EXPECT_FALSE(readID3v1(q(file("x.mp3", c.content)), tag)) << c.what;
    EXPECT_EQ(tag.getNbFrames(), 0) << c.what;
  }
}

// The file name ranks above ID3v1 here, so the artist is not "V1 artist". Filling it in leaves
// changed false: reading a file does not count as an edit.
TEST_F(Id3v1, AnMp3WithoutAnArtistInItsId3v2TagTakesItFromItsName) {
  const std::string path = file("Named Artist - Song.mp3", id3Tag(3, 0, frame3("TIT2", bytes({0}) + "Song")) +
                                                               std::string(400, 'a') + id3v1("V1 title", "V1 artist", 0));
  CID3v2Tag tag;
  tag.initTagFromFile(q(path));
  EXPECT_EQ(tag.getFrameID3v2("TPE1"), "Named Artist");
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Song");
  EXPECT_FALSE(tag.changed);
}

TEST(ReplayGain, FramesEncodeAndDecode) {
  std::string data;
  encodeRGAD(data, 1.0f, -6.5f, 0.0f);
  // Four bytes of peak, low byte first, then two 16-bit fields, high byte first. The track field
  // 0x2E41 holds 3 bits of name (1), 3 of originator (3), a sign bit (1 for minus) and 9 bits of
  // tenths of a decibel (65).
  EXPECT_EQ(data, bytes({0, 0, 0x80, 0x3F, 0x2E, 0x41, 0x44, 0x00}));
  float peak = 0, track = 0, album = 99;
  decodeRGAD(data, peak, track, album);
  EXPECT_FLOAT_EQ(peak, 1.0f);
  EXPECT_FLOAT_EQ(track, -6.5f);
  EXPECT_FLOAT_EQ(album, 0.0f);

  // Gains are held to 51.0 dB either way (0x1FE is 510 tenths), and halves round to the even
  // tenth: 62.5 gives 62 (0x3E), 67.5 gives 68 (0x44). A gain of 0 has originator 1 instead of 3.
  const struct {
    float gain;
    int field;
  } gains[] = {{60.0f, 0x2DFE}, {-60.0f, 0x2FFE}, {-6.25f, 0x2E3E}, {-6.75f, 0x2E44}, {0.0f, 0x2400}};
  for (const auto& g : gains) {
    encodeRGAD(data, 0, g.gain, 0);
    EXPECT_EQ((static_cast<std::uint8_t>(data[4]) << 8) | static_cast<std::uint8_t>(data[5]), g.field) << g.gain;
  }
  float kept = 7;
  // The originator bits of 0x2041 are 0, so its 65 tenths are ignored; 0x4441 has originator 1 and
  // gives 6.5.
  decodeRGAD(bytes({0, 0, 0, 0, 0x20, 0x41, 0x44, 0x41}), peak, kept, album = 8);
  EXPECT_FLOAT_EQ(kept, 7) << "originator 0 leaves the caller's value";
  EXPECT_FLOAT_EQ(album, 6.5f);
  decodeRGAD("short", peak, kept, album);
  EXPECT_FLOAT_EQ(kept, 7);
}

TEST(TimingCodes, EventsAndLoopsFromTheOneParser) {
  CID3v2Tag tag;
  // The first byte, 2, means milliseconds; each event is a type byte and a 4-byte time, high byte
  // first: 3 * 256 + 232 = 1000.
  tag.setFrameID3v2("ETCO", bytes({2, 224, 0, 0, 3, 232, 227, 0, 0, 7, 208}));
  EXPECT_EQ(getETCOEventTime(0, &tag, 224), 1000);
  EXPECT_EQ(getETCOEventTime(0, &tag, 227), 2000);
  EXPECT_EQ(getETCOEventTime(1, &tag, 224), -1);
  EXPECT_EQ(getETCOEventTime(0, nullptr, 224), -1);

  CID3v2Tag loops;
  loops.setFrameID3v2("ETCO", bytes({2, 225, 0, 0, 0, 100, 226, 0, 0, 1, 244}));
  double start = -1, end = -1;
  EXPECT_EQ(getETCOLoop(0, &loops, start, end), 0);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(end, 500);
  EXPECT_EQ(getETCOLoop(1, &loops, start, end), -1);

  CID3v2Tag mpeg;
  mpeg.setFrameID3v2("ETCO", bytes({1, 224, 0, 0, 3, 232}));
  EXPECT_EQ(getETCOEventTime(0, &mpeg, 224), -1);

  // A damaged time answers -1 and the frame stays, for every reader of the frame.
  const std::string damaged = bytes({2, 224, 0, 0, 3, 232, 224, 0x80, 0, 0, 1, 227, 0, 0, 7, 208});
  CID3v2Tag bad;
  bad.setFrameID3v2("ETCO", damaged);
  EXPECT_EQ(getETCOEventTime(0, &bad, 224), 1000);
  EXPECT_EQ(getETCOEventTime(1, &bad, 224), -1);
  // The 227 event is whole, but it lies behind the damaged time, where reading stops.
  EXPECT_EQ(getETCOEventTime(0, &bad, 227), -1);
  EXPECT_EQ(getETCOLoop(0, &bad, start, end), -1);
  EXPECT_EQ(bad.getFrameID3v2("ETCO"), damaged);
  EXPECT_EQ(etcoRemoveEvent(damaged, 224, 1000), bytes({2}) + damaged.substr(6)) << "the decks' removal keeps the tail";

  // The first add starts the frame with format 2, and the later event at 50 ms goes ahead of the
  // loop, in time order.
  CID3v2Tag added;
  addETCOLoop(100, 500, added);
  addETCOEvent(50, added, 224);
  EXPECT_EQ(added.getFrameID3v2("ETCO"), bytes({2, 224, 0, 0, 0, 50, 225, 0, 0, 0, 100, 226, 0, 0, 1, 244}));
}

}  // namespace
}  // namespace turnova
