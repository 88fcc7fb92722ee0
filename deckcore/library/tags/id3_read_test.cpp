/*
 * Builds small ID3v2 tags byte by byte and checks what the reader turns them into: frame ids, the
 * split between header and data, flags and decoded text. Tags go to parseTag from memory, except
 * in the last test, which reads a file through readMp3. The genre list is shared by the whole
 * process, so the test that needs it loads it through a scoped object that replaces it again at
 * the end.
 */
#include <gtest/gtest.h>

#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"

namespace deckcore {
namespace {

using namespace test;

// The smallest content the reader accepts: a tag needs both a title and an artist for parseTag to
// return true.
const std::string kTitleArtist = frame3("TIT2", bytes({0}) + "T") + frame3("TPE1", bytes({0}) + "A");

// The result tells whether title and artist were found, not whether frames were kept, so tests
// that look only at frames ignore it.
bool parse(CID3v2Tag& tag, const std::string& t) {
  return tag.parseTag(reinterpret_cast<const uint8_t*>(t.data()), t.size());
}

struct GenreList {
  explicit GenreList(const std::string& content) {
    writeFile(dir / "ID3Genre.txt", content);
    loadGenreList(dir / "ID3genre.txt");  // the other spelling is found as well
  }
  // The list outlives this object, so loading a file that does not exist drops the names;
  // otherwise later tests would see genres translated. The body runs before dir is destroyed, so
  // the path can still be built.
  ~GenreList() { loadGenreList(dir / "missing.txt"); }
  ScratchDir dir;
};

// The content after the two flag bytes is seven bytes, o 00 FF 00 FF 00 E0. Only a zero after FF
// is dropped, so the one after 'o' stays and five bytes remain, as the frame's size says. Two
// bytes go in all, hence the tag size of the body less 2.
TEST(Id3Reading, UndoesWholeTagUnsynchronisationInVersion3) {
  // The frame's size counts its bytes once the zeros are taken out.
  const std::string priv = "PRIV" + be32(5) + bytes({0, 0, 'o', 0, 0xFF, 0, 0xFF, 0, 0xE0});
  const std::string body = kTitleArtist + priv + std::string(4, '\0');
  CID3v2Tag tag;
  EXPECT_TRUE(parse(tag, id3Tag(3, 0x80, body)));
  EXPECT_EQ(*tag.findFrame("PRIV", true), bytes({'o', 0, 0xFF, 0xFF, 0xE0}));
  EXPECT_EQ(tag.tagSize, int(body.size()) - 2);
}

// An id with no four-character form is padded with a space, giving "XYZ ". The picture is rebuilt,
// not just renamed: the three-letter format JPG becomes a zero-terminated MIME type, while the
// picture type, description and image bytes follow unchanged. Three zero bytes map to four zeros,
// not to zeros and a space.
TEST(Id3Reading, MapsVersion22FramesAndPictures) {
  const std::string body = frame2("TT2", bytes({0}) + "Title") + frame2("TAL", bytes({0}) + "Album") +
                           frame2("TP1", bytes({0}) + "Artist") + frame2("XYZ", "raw") +
                           frame2("PIC", bytes({0}) + "JPG" + bytes({3}) + "desc" + bytes({0, 0xFF, 0xD8}));
  CID3v2Tag tag;
  EXPECT_TRUE(parse(tag, id3Tag(2, 0, body)));
  EXPECT_EQ(tag.getFrameText("TIT2"), "Title");
  EXPECT_EQ(tag.getFrameText("TALB"), "Album");
  EXPECT_EQ(*tag.findFrame("XYZ ", true), "raw");
  EXPECT_EQ(*tag.findFrame("APIC", true), bytes({0}) + "image/jpeg" + bytes({0, 3}) + "desc" + bytes({0, 0xFF, 0xD8}));
  EXPECT_EQ(mapID3v22FrameId(std::string(3, '\0')), std::string(4, '\0'));
}

TEST(Id3Reading, GenreNumbersNeedTheLoadedList) {
  const std::string body = kTitleArtist + frame3("TCON", bytes({0}) + "(13)");
  {
    // Numbers count from 0, so 13 is the fourteenth line, Pop. The CR LF endings must not end up
    // in the name.
    GenreList genres("Blues\r\nClassic Rock\r\nCountry\r\nDance\r\nDisco\r\nFunk\r\nGrunge\r\nHip-Hop\r\n"
                     "Jazz\r\nMetal\r\nNew Age\r\nOldies\r\nOther\r\nPop\r\nR&B\r\n");
    CID3v2Tag tag;
    parse(tag, id3Tag(3, 0, body));
    EXPECT_EQ(tag.getFrameText("TCON"), "Pop");
    // Values that stay as stored: "(0)" although the list has an entry 0, a non-number in
    // brackets, a number followed by text, a bare number, and a plain name.
    for (const char* kept : {"(0)", "(RX)", "(13)Pop", "130", "House"}) {
      CID3v2Tag other;
      parse(other, id3Tag(3, 0, kTitleArtist + frame3("TCON", bytes({0}) + kept)));
      EXPECT_EQ(other.getFrameText("TCON"), kept);
    }
  }
  // The list has been dropped with the inner scope. Translation happens while parsing, not in
  // getText, so a tag parsed now keeps its number.
  CID3v2Tag tag;
  parse(tag, id3Tag(3, 0, body));
  EXPECT_EQ(tag.getFrameText("TCON"), "(13)");
}

TEST(Id3Reading, SplitsFramesIntoHeaderAndData) {
  struct Case {
    const char* what;
    std::string frame, header, data, text;
  };
  // Two-byte terminators count only at even offsets of the string. In FF FE 41 00 00 00 the first
  // zero pair starts at offset 3, inside the letter A; cutting there would halve it, so the cut is
  // at offset 4. A link has no encoding byte in the file, so the reader supplies 0.
  const Case cases[] = {
      {"8-bit comment", frame3("COMM", bytes({0, 'e', 'n', 'g', 0, 'H', 'i'})), bytes({0, 'e', 'n', 'g', 0}), "Hi", "Hi"},
      {"comment with description", frame3("COMM", bytes({3, 'e', 'n', 'g', 'd', 0, 'x', 0})), bytes({3, 'e', 'n', 'g', 'd', 0}), "x", "x"},
      {"UTF-16 comment, two-byte terminator", frame3("COMM", bytes({1, 'e', 'n', 'g', 0, 0, 0xFF, 0xFE, 'x', 0})),
       bytes({1, 'e', 'n', 'g', 0, 0}), bytes({0xFF, 0xFE, 'x', 0}), "x"},
      {"UTF-16 comment with a described mark", frame3("COMM", bytes({1, 'e', 'n', 'g', 0xFF, 0xFE, 'd', 0, 0, 0, 0xFF, 0xFE, 'x', 0})),
       bytes({1, 'e', 'n', 'g', 0xFF, 0xFE, 'd', 0, 0, 0}), bytes({0xFF, 0xFE, 'x', 0}), "x"},
      {"title cut at the even zero pair", frame3("TIT2", bytes({1, 0xFF, 0xFE, 0x41, 0, 0, 0})), bytes({1}), bytes({0xFF, 0xFE, 0x41, 0}), "A"},
      {"link without encoding byte", frame3("WOAF", "http://x\0", 0), bytes({0}), "http://x", "http://x"},
      {"user text keeps both parts", frame3("TXXX", bytes({0}) + std::string("k\0v", 3)), bytes({0}), std::string("k\0v", 3), std::string("k\0v", 3)},
  };
  for (const auto& c : cases) {
    CID3v2Tag tag;
    parse(tag, id3Tag(3, 0, c.frame));
    ASSERT_EQ(tag.getFrameCount(), 1) << c.what;
    EXPECT_EQ(tag.getFrameAt(0)->additionalHeader, c.header) << c.what;
    EXPECT_EQ(tag.getFrameAt(0)->data, c.data) << c.what;
    EXPECT_EQ(tag.getFrameAt(0)->getText(), c.text) << c.what;
  }
}

// The data length of 4 counts the content after the zero behind FF is removed: 03 FF 00 E0 78
// becomes 03 FF E0 78. The flags are then cleared, because writeMp3 writes a frame's flags as they
// stand and they would describe a form the data no longer has.
TEST(Id3Reading, Version4ExtendedHeaderAndFrameFlags) {
  // Extended header: its syncsafe size counts itself.
  const std::string extended = syncsafe(6) + bytes({1, 0});
  // A frame with unsynchronisation and a data-length indicator (flags 0x0003).
  const std::string content = syncsafe(4) + bytes({3, 0xFF, 0, 0xE0, 'x'});
  const std::string body = extended + frame4("TIT2", bytes({3}) + "Title") + frame4("TPE1", bytes({3}) + "Artist") +
                           frame4("PRIV", content, 0x0003) + std::string(10, '\0');
  CID3v2Tag tag;
  EXPECT_TRUE(parse(tag, id3Tag(4, 0x40, body)));
  EXPECT_EQ(tag.getFrameText("TIT2"), "Title");
  EXPECT_EQ(*tag.findFrame("PRIV", true), bytes({3, 0xFF, 0xE0, 'x'}));
  EXPECT_EQ(tag.findFrameObject("PRIV")->flags, 0);

  // Version 2.3: the extended header's size leaves itself out; the experimental flag is harmless.
  CID3v2Tag v3;
  // Here a size of 6 is followed by six more bytes, ten in all; in version 4 above, 6 covers the
  // size field too.
  EXPECT_TRUE(parse(v3, id3Tag(3, 0x60, be32(6) + std::string(6, '\0') + kTitleArtist)));
  EXPECT_EQ(v3.getFrameText("TPE1"), "A");
}

TEST(Id3Reading, StopsAtPaddingAndDamageAndNeedsTitleAndArtist) {
  CID3v2Tag padded;
  EXPECT_TRUE(parse(padded, id3Tag(3, 0, kTitleArtist + std::string(100, '\0'))));
  EXPECT_EQ(padded.getFrameCount(), 2);

  CID3v2Tag damaged;
  // The frame claims 1000 bytes but five follow its flags, so it is dropped and the two frames
  // before it are kept.
  parse(damaged, id3Tag(3, 0, kTitleArtist + "TALB" + be32(1000) + bytes({0, 0, 0}) + "rest"));
  EXPECT_EQ(damaged.getFrameCount(), 2);

  CID3v2Tag titleOnly;
  // False still leaves the parsed title in the tag.
  EXPECT_FALSE(parse(titleOnly, id3Tag(3, 0, frame3("TIT2", bytes({0}) + "T") + std::string(20, '\0'))));
  EXPECT_EQ(titleOnly.getFrameCount(), 1);

  CID3v2Tag future;
  EXPECT_FALSE(parse(future, id3Tag(5, 0, kTitleArtist)));
  EXPECT_EQ(future.getFrameCount(), 0);
}

TEST(Id3Reading, TagSizeLargerThanTheFileReadsWhatIsThere) {
  ScratchDir dir;
  std::string t = id3Tag(3, 0, kTitleArtist);
  // Bytes 6 to 9 of the tag header hold its size.
  t.replace(6, 4, syncsafe(200000000));
  writeFile(dir / "short.mp3", t + "audio");
  CID3v2Tag tag;
  EXPECT_TRUE(tag.readMp3(dir / "short.mp3"));
  EXPECT_EQ(tag.getFrameText("TIT2"), "T");
  EXPECT_EQ(tag.fileSize, static_cast<int64_t>(t.size() + 5));
  // FF 01 at offset 0 is no pair, so the search goes on to offset 2.
  EXPECT_EQ(findUnsyncPair(0, reinterpret_cast<const uint8_t*>("\xFF\x01\xFF\x00"), 4), 2);
}

}  // namespace
}  // namespace deckcore
