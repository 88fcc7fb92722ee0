// The tag object in its two modes: frame texts by encoding, writes by id, the numbers kept in
// frames, timing events, engine-mode writes against a recording stand-in of the engine's tag
// exports, and the cover picture with its cache.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "shell/shell_test_support.h"
#include "skin/picture.h"
#include "tags/tag_cache.h"
#include "tags/tag_files.h"
#include "tags/tag_test_support.h"

namespace turnova {
namespace {

using namespace tagtest;

// Frames go in through addFrame, which stores header and data as given, so the decoding is tested
// without the encoder. Expected texts are UTF-8: the Latin-1 byte 0xE9 comes out as the two bytes
// C3 A9.
TEST(TagObject, TextFramesDecodeByTheirEncoding) {
  struct Case {
    const char* what;
    std::string addHeader, data, expected;
  } cases[] = {
      {"UTF-16 little-endian with its mark", bytes({1}), bytes({255, 254, 'A', 0, 'B', 0}), "AB"},
      {"UTF-16 big-endian with its mark", bytes({1}), bytes({254, 255, 0, 'A', 0, 'B'}), "AB"},
      {"UTF-16 without a mark", bytes({2}), bytes({'A', 0, 'B', 0}), "AB"},
      {"Latin-1, zero bytes removed", bytes({0}), std::string("A\0B\0", 4), "AB"},
      {"Latin-1 above ASCII", bytes({0}), bytes({0xE9}), "\xC3\xA9"},
      {"an encoding byte left in the data", bytes({0}), bytes({1, 255, 254, 'A', 0}), "A"},
      {"UTF-8", bytes({3}), "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"an unknown encoding", bytes({7}), "AB", ""},
  };
  // A new tag for each case, since getFrameID3v2 would keep returning the first TIT2.
  for (const Case& c : cases) {
    CID3v2Tag tag;
    tag.addFrame(frame("TIT2", c.addHeader, c.data));
    EXPECT_EQ(tag.getFrameID3v2("TIT2"), c.expected) << c.what;
  }
}

TEST(TagObject, ITunesNormalisationCommentsArePassedOver) {
  CID3v2Tag tag;
  tag.addFrame(frame("COMM", std::string("\0eng\0", 5), "iTunNORM 0000"));
  // The comment is there but reads as empty, as if the frame were absent.
  EXPECT_EQ(tag.getFrameID3v2("COMM"), "");
  // The setter passes over the iTunes frame too, so this adds a second COMM instead of overwriting
  // the first.
  tag.setFrameID3v2("COMM", "hello");
  ASSERT_EQ(tag.getNbFrames(), 2);
  EXPECT_EQ(tag.getFrame(1)->Data, "iTunNORM 0000");
  EXPECT_EQ(tag.getFrameID3v2("COMM"), "hello");
  // Now an ordinary comment exists and is updated in place, so the count stays at two.
  tag.setFrameID3v2("COMM", "again");
  EXPECT_EQ(tag.getNbFrames(), 2);
  EXPECT_EQ(tag.getFrame(2)->Data, "again");
  EXPECT_EQ(tag.getFrame(2)->AddHeader, std::string("\0eng\0", 5));
}

TEST(TagObject, ReadingMatchesTheIdExactlyWritingIgnoresCase) {
  CID3v2Tag tag;
  tag.addFrame(frame("TIT2", bytes({0}), "old"));
  // Reading "tit2" misses a frame stored as "TIT2".
  EXPECT_EQ(tag.getFrameID3v2("tit2"), "");
  tag.setFrameID3v2("tit2", "new");
  ASSERT_EQ(tag.getNbFrames(), 1);
  // The write found the old frame despite the case and gave it the id as the caller spelled it.
  EXPECT_EQ(tag.getFrame(1)->id, "tit2");
  EXPECT_EQ(tag.getFrame(1)->Data, "new");
  EXPECT_TRUE(tag.changed);
}

TEST(TagObject, AnEmptyValueRemovesTheFrameAndTheLastTakesItsPlace) {
  CID3v2Tag tag;
  for (const char* id : {"TIT2", "TPE1", "TALB", "TCON"}) tag.addFrame(frame(id, bytes({0}), id));
  tag.setFrameID3v2("TPE1", "");
  ASSERT_EQ(tag.getNbFrames(), 3);
  // TCON was fourth and fills the gap at position 2; TALB stays third.
  EXPECT_EQ(tag.getFrame(2)->id, "TCON");
  EXPECT_TRUE(tag.changed);
}

TEST(TagObject, WritesKeepTheFramesEncodingAndNeverLoseCharacters) {
  CID3v2Tag tag;
  // Encoding 1 with a little-endian mark, which the next write has to keep.
  tag.addFrame(frame("TIT2", bytes({1}), bytes({255, 254, 'x', 0})));
  tag.setFrameID3v2("TIT2", "AB");
  EXPECT_EQ(tag.getFrame(1)->Data, bytes({255, 254, 'A', 0, 'B', 0}));
  tag.setFrameID3v2("TPE1", "\xC3\xA9");  // é fits Latin-1
  EXPECT_EQ(tag.getFrame(2)->AddHeader, bytes({0}));
  EXPECT_EQ(tag.getFrame(2)->Data, bytes({0xE9}));
  tag.setFrameID3v2("TALB", "\xE2\x82\xAC");  // € does not: UTF-16 with a mark instead
  EXPECT_EQ(tag.getFrame(3)->AddHeader, bytes({1}));
  EXPECT_EQ(tag.getFrameID3v2("TALB"), "\xE2\x82\xAC");
  // Cleared by hand so that the check below sees just the effect of the repeated write.
  tag.changed = false;
  tag.setFrameID3v2("TALB", "\xE2\x82\xAC");
  EXPECT_FALSE(tag.changed) << "the same value changes nothing";
}

TEST(TagObject, UserTextFramesByDescription) {
  CID3v2Tag tag;
  tag.setFrameID3v2_TXXX("Color", "red");
  tag.setFrameID3v2_TXXX("Mood", "calm");
  // Nine bytes: five for the description, one zero and three for the value. The length is given
  // because the literal contains a zero.
  EXPECT_EQ(tag.getFrame(1)->Data, std::string("Color\0red", 9));
  EXPECT_EQ(tag.getFrameID3v2_TXXX("Color"), "red");
  // Descriptions that end in a terminator are compared with case.
  EXPECT_EQ(tag.getFrameID3v2_TXXX("color"), "");
  // An empty value removes the frame, and Mood moves from position 2 to 1.
  tag.setFrameID3v2_TXXX("Color", "");
  EXPECT_EQ(tag.getNbFrames(), 1);
  EXPECT_EQ(tag.getFrameID3v2_TXXX("Mood"), "calm");
}

TEST(TagObject, YearBpmAndRatingFromTheirFrames) {
  // Covers both sides of the two-digit limit, a full date in TDRC, and a one-digit year that is
  // left as it is.
  const struct {
    const char* id;
    const char* value;
    const char* year;
  } years[] = {{"TYER", "99", "1999"}, {"TYER", "19", "2019"}, {"TDRC", "2004-05-06", "2004"}, {"TYER", "5", "5"}};
  for (const auto& y : years) {
    CID3v2Tag tag;
    tag.setFrameID3v2(y.id, y.value);
    EXPECT_EQ(tag.getYear(), y.year) << y.value;
  }
  // Values above 5000 and above 500 are scaled down, a comma is read as a point, and texts without
  // a number give 0.
  const struct {
    const char* text;
    double bpm;
  } bpms[] = {{"12800", 128}, {"1280", 128}, {"125,5", 125.5}, {"", 0}, {"fast", 0}};
  for (const auto& b : bpms) {
    CID3v2Tag tag;
    tag.setFrameID3v2("TBPM", b.text);
    EXPECT_DOUBLE_EQ(tag.getBPM(), b.bpm) << b.text;
  }
  CID3v2Tag tag;
  tag.setBPM(125.456);
  EXPECT_EQ(tag.getFrameID3v2("TBPM"), "125.46");

  // 300 is clamped to 255. With no POPM present a new frame is built, its last four bytes being
  // the play counter.
  tag.setRating(300);
  EXPECT_EQ(tag.getFrameID3v2("POPM"), std::string("Turnova") + bytes({0, 255, 0, 0, 0, 0}));
  EXPECT_EQ(tag.getRating(), 255);
  CID3v2Tag other;
  // A frame from another owner with rating 10 and counter 7: setting -4 stores 0 and must leave
  // the other bytes untouched.
  other.addFrame(frame("POPM", "", std::string("a@b") + bytes({0, 10, 0, 0, 0, 7})));
  other.setRating(-4);
  EXPECT_EQ(other.getFrameID3v2("POPM"), std::string("a@b") + bytes({0, 0, 0, 0, 0, 7}));
}

TEST(TagObject, TimingEventsStayInTimeOrder) {
  // An event is five bytes: its type, then the time in milliseconds as four bytes.
  const auto event = [](int type, std::uint32_t ms) { return bytes({type}) + be32(ms); };
  CID3v2Tag tag;
  tag.addToETCO(1000, 224);
  EXPECT_EQ(tag.getFrameID3v2("ETCO"), bytes({2}) + event(224, 1000)) << "a new frame in format 2";
  tag.addToETCO(3000, 224);
  // Arrives last but belongs between the two events already there.
  tag.addToETCO(2000, 224);
  const std::string three = bytes({2}) + event(224, 1000) + event(224, 2000) + event(224, 3000);
  EXPECT_EQ(tag.getFrameID3v2("ETCO"), three);
  tag.addToETCO(2000, 224);
  EXPECT_EQ(tag.getFrameID3v2("ETCO"), three) << "the same type at the same time is refused";
  // Lands behind the 224 event at 2000, because insertion looks for a strictly later time.
  tag.addToETCO(2000, 227);
  EXPECT_EQ(tag.getFrameID3v2("ETCO"),
            bytes({2}) + event(224, 1000) + event(224, 2000) + event(227, 2000) + event(224, 3000))
      << "another type at an existing time is kept";

  CID3v2Tag mpeg;
  // Format 1 counts MPEG frames, not milliseconds, so the frame must come back unchanged.
  mpeg.setFrameID3v2("ETCO", bytes({1}) + event(224, 5));
  mpeg.addToETCO(10, 224);
  EXPECT_EQ(mpeg.getFrameID3v2("ETCO"), bytes({1}) + event(224, 5));

  CID3v2Tag damaged;
  // 0x80000000 is just past the largest accepted time, 0x7FFFFFFF, so the damage starts at the
  // second event. The event at 9000 lies behind it and is dropped as well.
  damaged.setFrameID3v2("ETCO", bytes({2}) + event(224, 1000) + event(227, 0x80000000u) + event(224, 9000));
  damaged.addToETCO(5000, 225);
  EXPECT_EQ(damaged.getFrameID3v2("ETCO"), bytes({2}) + event(224, 1000) + event(225, 5000))
      << "the whole events before the damage are kept";
}

TEST(TagObject, CloneAndSearchText) {
  CID3v2Tag tag;
  tag.file = "/Music/A.mp3";
  for (const auto& [id, v] : {std::pair{"TIT2", "T"}, {"TPE1", "A"}, {"TALB", "L"}, {"TBPM", "128"}, {"TCON", "G"},
                              {"TYER", "1999"}, {"COMM", "not searched"}})
    tag.setFrameID3v2(id, v);
  // Follows the fixed order of the search ids, without separators and without the comment.
  EXPECT_EQ(tag.getSearchString(), "TAL128G1999");
  const auto copy = tag.Clone();
  EXPECT_EQ(copy->file, tag.file);
  // The six searched frames and COMM.
  EXPECT_EQ(copy->getNbFrames(), 7);
  EXPECT_TRUE(copy->changed);
}

// Records what the tag object asks of the engine.
class RecordingEngineTags final : public EngineTagExports {
 public:
  // A reference to the fixture's list: the exports object is owned by setEngineTagExports and may
  // be replaced during a test, while the log has to outlast it.
  QStringList& calls;
  QString path;
  explicit RecordingEngineTags(QStringList& c, QString p) : calls(c), path(std::move(p)) {}
  void* tc_getTag(const QString& p) override {
    calls << "tc_getTag " + p;
    // The tag object needs a handle that is not null; this double never looks at the one it gets
    // back.
    return this;
  }
  // The ending of this path decides which write route the tag takes.
  QString tct_getFileName(void*) override { return path; }
  std::string tct_getFrame(void*, const std::string& id) override {
    calls << QString::fromStdString("tct_getFrame " + id);
    return id == "TIT2" ? "engine title" : "";
  }
  void tct_setFrame(void*, const std::string& id, const QString& value) override {
    calls << QString::fromStdString("tct_setFrame " + id + " ") + value;
  }
  std::string tct_getFrameTXXX(void*, const std::string&) override { return {}; }
  std::int64_t tct_getDaysSinceCreation(void*) override { return 3; }
  std::int64_t tct_getFileSize(void*) override { return 0; }
  void tct_ensureComplete(void*) override { calls << "tct_ensureComplete"; }
  void tct_writeTag(void*) override { calls << "tct_writeTag"; }
};

class EngineModeTag : public ::testing::Test {
 protected:
  void SetUp() override { testing::testApp(); }
  // Puts the real exports back and so drops the double before the list it refers to is destroyed.
  void TearDown() override { setEngineTagExports(nullptr); }
  void useEngine(const QString& path) { setEngineTagExports(std::make_unique<RecordingEngineTags>(calls, path)); }
  QStringList calls;
  ScratchDir dir;
};

TEST_F(EngineModeTag, WritesGoToTheEngineOnlyForFormatsItWrites) {
  useEngine("/m/Song.m4a");
  CID3v2Tag m4a;
  // The tag's own address serves as a handle, as the double ignores its value.
  m4a.initFromNewTagPtr(&m4a);
  EXPECT_EQ(m4a.file, "/m/Song.m4a");
  EXPECT_EQ(m4a.getFrameID3v2("TIT2"), "engine title");
  EXPECT_TRUE(m4a.setFrameID3v2("TIT2", "New"));
  EXPECT_TRUE(m4a.changed);
  EXPECT_TRUE(calls.contains("tct_setFrame TIT2 New"));
  EXPECT_EQ(m4a.getDaysSinceCreation(), 3);
  // A clone is in own mode and copies the frame list, which is empty while the engine holds the
  // texts.
  EXPECT_EQ(m4a.Clone()->getNbFrames(), 0);
  EXPECT_EQ(m4a.Clone()->file, "/m/Song.m4a");

  for (const char* path : {"/m/Song.wma", "/m/Song.aif"}) {
    calls.clear();
    useEngine(path);
    CID3v2Tag tag;
    tag.initFromNewTagPtr(&tag);
    // A refused write must show in the result, leave changed false and keep the engine record
    // attached.
    EXPECT_FALSE(tag.setFrameID3v2("TIT2", "New")) << path;
    EXPECT_FALSE(tag.changed) << path;
    EXPECT_TRUE(tag.isEngineMode()) << path;
    EXPECT_FALSE(calls.join(',').contains("tct_setFrame")) << path;
  }

  // An MP3 in engine mode is read again from its file and goes on in own mode.
  const std::string mp3 = dir / "Artist - Title.mp3";
  writeFile(mp3, readFile(plainMp3()));
  calls.clear();
  useEngine(q(mp3));
  CID3v2Tag tag;
  tag.initFromNewTagPtr(&tag);
  EXPECT_TRUE(tag.setFrameID3v2("TALB", "Album"));
  EXPECT_FALSE(tag.isEngineMode());
  // The double answers an empty text for TPE1, so "Artist" can only come from reading the file
  // again, here by way of its name.
  EXPECT_EQ(tag.getFrameID3v2("TPE1"), "Artist");
  EXPECT_EQ(tag.getFrameID3v2("TALB"), "Album");
  EXPECT_FALSE(calls.join(',').contains("tct_setFrame"));
}

TEST_F(EngineModeTag, Mp4FilesAreReadAsEngineRecords) {
  useEngine("/m/Song.mp4");
  CID3v2Tag tag;
  tag.initTagFromFile("/m/Song.mp4");
  EXPECT_TRUE(tag.isEngineMode());
  // The record is fetched first and completed afterwards; the comparison also shows that no other
  // recorded call was made.
  EXPECT_EQ(calls, (QStringList{"tc_getTag /m/Song.mp4", "tct_ensureComplete"}));
  EXPECT_FALSE(tag.changed);
}

// Covers go through the engine's picture exports, so these run against libdeckcore.so.
class CoverPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    // A source of 300 by 200 pixels; the sizes expected in the tests are worked out from it.
    runCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=red:s=300x200 -frames:v 1 '" + (dir / "cover.jpg") + "'");
    jpeg = readFile(dir / "cover.jpg");
    // Stops the test here if the picture was not made, instead of failing later in the cover
    // checks.
    ASSERT_GT(jpeg.size(), 100u);
    cache = dir / "cache";
    QDir().mkpath(q(cache));
  }
  std::string identify(const QString& file) {
    return runCommand("identify -format '%wx%h' '" + file.toStdString() + "'");
  }
  ScratchDir dir;
  std::string jpeg, cache;
};

TEST_F(CoverPicture, ApicPicturesAreFittedAndCachedPerBox) {
  const std::string mp3 = dir / "Song.mp3";
  // Copies the audio and attaches the JPEG as a cover, which an ID3v2.3 tag stores as an APIC
  // frame.
  runCommand("ffmpeg -nostdin -v error -y -i '" + plainMp3() + "' -i '" + (dir / "cover.jpg") +
             "' -map 0 -map 1 -c copy -id3v2_version 3 -disposition:v attached_pic '" + mp3 + "'");
  CID3v2Tag tag;
  tag.initTagFromFile(q(mp3));
  ASSERT_FALSE(tag.getFrameID3v2("APIC").empty());
  // The scale is the smaller of 100/300 and 100/200, so the picture becomes 100 by 66.7, rounded
  // to 67.
  const auto picture = tag.getPicture(100, 100, q(cache));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->right, 100);
  EXPECT_EQ(picture->bottom, 67);
  // Compares pointers: the second call must return the object kept in memory, not an equal one.
  EXPECT_EQ(tag.getPicture(100, 100, q(cache)), picture) << "the same box gives the same picture";
  // The file name carries the folder's generated name, the track name without its ending, then
  // width and height.
  const QString cached = q(cache) + u'/' + CTagCache::generateNameFromDirectory(q(dir.path())) + "Song_100_100.jpg";
  ASSERT_TRUE(QFileInfo(cached).isFile()) << cached.toStdString();
  EXPECT_EQ(identify(cached), "100x67");

  // Height is the first argument, so this box is 50 wide and 100 high. The scale is 50/300, which
  // gives 50 by 33.
  const auto narrow = tag.getPicture(100, 50, q(cache));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->right, 50) << "another width at the same height gets its own size";
  EXPECT_EQ(narrow->bottom, 33);

  CID3v2Tag withoutApic;
  withoutApic.initTagFromFile(q(mp3));
  // With its frame removed and nothing in memory, this tag can get the cover only from the JPEG
  // cached above.
  withoutApic.setFrameID3v2("APIC", "");
  const auto fromCache = withoutApic.getPicture(100, 100, q(cache));
  ASSERT_TRUE(fromCache);
  EXPECT_EQ(fromCache->bottom, 67);
  // No cache file exists for an 80 by 80 box, and cover.jpg does not count because a picture
  // beside the track must share its name.
  EXPECT_FALSE(withoutApic.getPicture(80, 80, q(cache))) << "no frame, no file beside it";
}

TEST_F(CoverPicture, Utf16DescriptionsEndOnTheirTwoByteTerminator) {
  CID3v2Tag tag;
  tag.file = q(dir / "x.mp3");
  // Encoding 1, MIME type, zero, picture type 3, then a description of a lone byte-order mark and
  // its two-byte terminator. The description starts at offset 13, the terminator is found at 15
  // and the image begins at 17.
  tag.setFrameID3v2("APIC", bytes({1}) + "image/jpeg" + bytes({0, 3, 255, 254, 0, 0}) + jpeg);
  // A box of exactly the source's size gives scale 1, and the empty folder name turns the disk
  // cache off.
  const auto picture = tag.getPicture(200, 300, "");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->right, 300);
  EXPECT_EQ(picture->bottom, 200);
}

}  // namespace
}  // namespace turnova
