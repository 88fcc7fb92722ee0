/*
 * Tests the comment mapping in two stages: first over a list in memory, then through real FLAC and
 * Ogg files. The file tests encode a generated tone with the command-line encoders, let the tag
 * code read or write the result, and check it with independent tools, so an error made alike in
 * reading and writing still shows. Besides the values they watch what a write must not disturb:
 * unknown entries, vendor string, audio, and the folder around the file. They need sox, flac,
 * metaflac, the Vorbis tools, opusenc and mutagen.
 */
#include "library/tags/vorbis_comments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "library/tags/file_replacement.h"
#include "library/tags/flac_ogg_tags.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"
#include "utils/base64.h"

namespace deckcore {
namespace {

using namespace test;

// Entries in a plain vector, as libFLAC holds them (length-counted).
class VectorList : public VorbisCommentList {
 public:
  explicit VectorList(std::vector<std::string> entries = {}) : entries(std::move(entries)) {}
  size_t count() const override { return entries.size(); }
  // The view points into the stored string, so it must not be used after an edit of the list.
  std::string_view entry(size_t i) const override { return entries[i]; }
  bool replace(size_t i, std::string_view e) override {
    entries[i] = std::string(e);
    return true;
  }
  bool append(std::string_view e) override {
    entries.emplace_back(e);
    return true;
  }
  // Later entries move down by one, which is the behaviour that removing loops have to allow for.
  void remove(size_t i) override { entries.erase(entries.begin() + static_cast<long>(i)); }
  bool has(const std::string& e) const { return std::find(entries.begin(), entries.end(), e) != entries.end(); }
  std::vector<std::string> entries;
};

int eventCount(CID3v2Tag& tag, uint8_t type) {
  // Counts upwards until the tag answers with a negative time, its sign that there are no more
  // events.
  int n = 0;
  while (tag.getTimingEvent(type, n) >= 0) ++n;
  return n;
}

// Null text drops the whole frame, and with it the events of all types, not just the cue points.
void clearEvents(CID3v2Tag& tag) { tag.setFrame("ETCO", nullptr, 3); }

// Error output is merged in, so a tool that fails shows its message in the failed comparison.
std::string sh(const std::string& command) { return runCommand(command + " 2>&1"); }

// A one-second stereo tone, made once per test process.
const std::string& toneWav() {
  // Declared before `path`, whose initialiser writes into it. Both are static, so the folder lasts
  // until the process ends and the tone stays usable for every test.
  static ScratchDir dir;
  static const std::string path = [] {
    const std::string p = dir / "tone.wav";
    runCommand("sox -V1 -n -r 44100 -c 2 -b 16 '" + p + "' synth 1 sine 440");
    return p;
  }();
  return path;
}

// Builds a FLAC picture block. `dataLength` is passed apart from `data` so that a case can claim
// more bytes than it supplies. The 16 zero bytes stand for width, height, colour depth and colour
// count, four bytes each.
std::string pictureBlock(uint32_t type, const std::string& mime, const std::string& description,
                         const std::string& data, uint32_t dataLength) {
  return be32(type) + be32(uint32_t(mime.size())) + mime + be32(uint32_t(description.size())) + description +
         std::string(16, '\0') + be32(dataLength) + data;
}

// --- The field map, over an in-memory list -----------------------------------------------

TEST(VorbisMapping, NumberedSeriesStopAtTheFirstGapAndLoopsPairUp) {
  // CUEPOINT2 is missing, so reading stops after two cue points and 400 is never reached.
  VectorList list({"CUEPOINT0=100", "CUEPOINT1=200", "CUEPOINT3=400", "LOOPSTARTPOINT0=500",
                   "USERBEAT0=50", "comment=a=b"});
  CID3v2Tag tag;
  applyVorbisComments(list, tag, false);
  EXPECT_EQ(eventCount(tag, 224), 2);
  EXPECT_EQ(tag.getTimingEvent(225, 0), 500);
  EXPECT_EQ(tag.getTimingEvent(226, 0), 0);  // a loop without its end ends at 0
  EXPECT_EQ(tag.getTimingEvent(227, 0), 50);
  EXPECT_EQ(tag.getCommentText(), "a=b");
}

TEST(VorbisMapping, WritesWholeSeriesAndOnlyCompleteLoopPairs) {
  CID3v2Tag tag;
  // Two loop starts but one end: 3000 pairs with 5000, and 4000 is left out of the file.
  tag.addTimingEvent(1000, 224);
  tag.addTimingEvent(2000, 224);
  tag.addTimingEvent(3000, 225);
  tag.addTimingEvent(4000, 225);
  tag.addTimingEvent(5000, 226);
  // Leftovers from a longer series, one of them in lower case, must go. CUEPOINTS begins like the
  // series but has no number, so it is not part of it.
  VectorList list({"CUEPOINT0=1", "CUEPOINT1=2", "CUEPOINT2=3", "cuepoint4=5", "LOOPSTARTPOINT1=9",
                   "LOOPENDPOINT1=9", "CUEPOINTS=keep"});
  fillVorbisComments(tag, list);
  EXPECT_TRUE(list.has("CUEPOINT0=1000"));
  EXPECT_TRUE(list.has("CUEPOINT1=2000"));
  EXPECT_TRUE(list.has("LOOPSTARTPOINT0=3000"));
  EXPECT_TRUE(list.has("LOOPENDPOINT0=5000"));
  EXPECT_TRUE(list.has("CUEPOINTS=keep"));
  for (const char* gone : {"CUEPOINT2=3", "cuepoint4=5", "LOOPSTARTPOINT1=9", "LOOPENDPOINT1=9"})
    EXPECT_FALSE(list.has(gone)) << gone;
}

TEST(VorbisMapping, RatingsSurviveAnyNumberOfRoundTrips) {
  for (int stored = 0; stored <= 99; ++stored) {
    VectorList list({"RATING=" + std::to_string(stored)});
    // Each round starts from a fresh tag and feeds on the entry the last one wrote, so a drift of
    // even one step would add up. A stored 0 ends as no entry at all.
    for (int round = 0; round < 3; ++round) {
      CID3v2Tag tag;
      applyVorbisComments(list, tag, false);
      fillVorbisComments(tag, list);
    }
    const std::string expected = stored == 0 ? "" : std::to_string(stored);
    EXPECT_EQ(getVorbisField(list, "RATING"), expected) << stored;
  }
  CID3v2Tag tag;
  applyVorbisComments(VectorList({"RATING=50"}), tag, false);
  // 50 * 255 / 99 is 128.79, so cutting off instead of rounding would give 128.
  EXPECT_EQ(tag.getRatingByte(), 129);
}

TEST(VorbisMapping, ReplayGainNeedsTheTrackGainAndZeroGainsAreNotWritten) {
  CID3v2Tag albumOnly;
  applyVorbisComments(VectorList({"REPLAYGAIN_ALBUM_GAIN=-3.00 dB"}), albumOnly, false);
  // No frame is made at all, since the track gain is missing.
  EXPECT_EQ(albumOnly.findFrame("RGAD", true), nullptr);

  CID3v2Tag tag;
  applyVorbisComments(VectorList({"REPLAYGAIN_TRACK_GAIN=-6.50 dB", "REPLAYGAIN_TRACK_PEAK=0.5"}), tag, false);
  EXPECT_FLOAT_EQ(tag.getReplayGain().trackGain, -6.5f);
  VectorList out;
  fillVorbisComments(tag, out);
  EXPECT_EQ(getVorbisField(out, "REPLAYGAIN_TRACK_GAIN"), "-6.50 dB");
  EXPECT_EQ(getVorbisField(out, "REPLAYGAIN_TRACK_PEAK"), "0.50000000");
  EXPECT_EQ(getVorbisField(out, "REPLAYGAIN_ALBUM_GAIN"), "");

  // The frame exists here but its track gain is 0: that entry is left out while the album gain is
  // still written.
  tag.setReplayGain(0.5f, 0.0f, 1.0f);
  VectorList zero;
  fillVorbisComments(tag, zero);
  EXPECT_EQ(getVorbisField(zero, "REPLAYGAIN_TRACK_GAIN"), "");
  EXPECT_EQ(getVorbisField(zero, "REPLAYGAIN_ALBUM_GAIN"), "1.00 dB");
}

TEST(VorbisMapping, ClearedValuesRemoveTheirFieldsAndUnknownFieldsStay) {
  // Two spellings of one name: the first supplies the value that is read, and clearing it must
  // remove both.
  VectorList list({"title=Song", "TITLE=Other", "ENCODER=x", "COLOR=red", "RATING=40"});
  CID3v2Tag tag;
  applyVorbisComments(list, tag, false);
  EXPECT_EQ(tag.getFrameText("TIT2"), "Song");
  EXPECT_EQ(tag.getUserText("Color"), "red");
  tag.setFrame("TIT2", nullptr, 3);
  tag.setUserText("Color", "");
  tag.setFrame("POPM", nullptr, 3);
  fillVorbisComments(tag, list);
  // Comparing the whole list also proves that no empty entry was added for the other mapped
  // fields.
  EXPECT_EQ(list.entries, std::vector<std::string>{"ENCODER=x"});
}

TEST(VorbisMapping, PictureFieldsAreCutOrRejectedAtTheirBytes) {
  struct Case {
    const char* what;
    std::string block;
    std::string apic;  // expected frame data, empty for none
  };
  const std::string jpeg = "\xFF\xD8\xFF\xE0jpegdata";
  // Only an overlong picture length is tolerated, by taking the bytes that are there. An overlong
  // MIME or description length leaves the fields after it without a place, so the picture is
  // rejected. 0xFFFFFFF0 would be -16 as a signed number, which a careless bounds check lets
  // through. The last case has 10 bytes where 20 are due: the 16 fixed ones and the data length.
  const Case cases[] = {
      {"whole", pictureBlock(3, "image/jpeg", "front", jpeg, uint32_t(jpeg.size())),
       apicData("image/jpeg", 3, "front", jpeg)},
      {"data length past the end", pictureBlock(3, "image/jpeg", "", jpeg, 1000000), apicData("image/jpeg", 3, "", jpeg)},
      {"MIME length past the end", be32(3) + be32(0xFFFFFFF0u) + "image/jpeg", ""},
      {"description length past the end", be32(3) + be32(3) + "png" + be32(500) + "abc", ""},
      {"fixed fields missing", be32(3) + be32(3) + "png" + be32(0) + std::string(10, '\0'), ""},
  };
  for (const auto& c : cases) {
    CID3v2Tag tag;
    applyVorbisComments(VectorList({"METADATA_BLOCK_PICTURE=" + base64Encode(c.block)}), tag, false);
    const std::string* apic = tag.findFrame("APIC", true);
    EXPECT_EQ(apic ? *apic : std::string(), c.apic) << c.what;
  }
}

// --- FLAC files ---------------------------------------------------------------------------

struct FlacFile {
  ScratchDir dir;
  // Built from `dir`, so it has to be declared after it.
  std::string path = dir / "song.flac";
  explicit FlacFile(const std::string& metaflacArgs, bool padding = true) {
    // The encoder adds no padding of its own; the room in the file is just the 8192 bytes added
    // last, after the tags are set. With `padding` false there is none, and a growing tag cannot
    // fit.
    runCommand("flac -s -f --no-padding -o '" + path + "' '" + toneWav() + "'");
    if (!metaflacArgs.empty()) runCommand("metaflac " + metaflacArgs + " '" + path + "'");
    if (padding) runCommand("metaflac --add-padding=8192 '" + path + "'");
  }
  std::string tags() const { return sh("metaflac --export-tags-to=- '" + path + "'"); }
  // The decoder checks the audio against the checksum in the stream, and "ok" is printed only if
  // it succeeds.
  bool tests() const { return runCommand("flac -s -t '" + path + "' >/dev/null 2>&1 && echo ok") == "ok\n"; }
  std::string vendor() const { return sh("metaflac --show-vendor-tag '" + path + "'"); }
};

// Holds five cue points so that writing two must remove three, a second title that must stay, and
// a LENGTH that differs from the one-second stream.
const char kTaggedFlac[] =
    "--set-tag=title=Song --set-tag=TITLE=Other --set-tag=ENCODER=enc --set-tag=ISRC=XX0000000001 "
    "--set-tag=CUEPOINT0=100 --set-tag=CUEPOINT1=200 --set-tag=CUEPOINT2=300 --set-tag=CUEPOINT3=400 "
    "--set-tag=CUEPOINT4=500 --set-tag=LENGTH=215000";

TEST(FlacTags, ReadsCommentsAndTheLengthOfTheStream) {
  FlacFile f(kTaggedFlac);
  CID3v2Tag tag;
  ASSERT_TRUE(readFlacFileTag(tag, f.path));
  EXPECT_EQ(tag.getFrameText("TIT2"), "Song");
  EXPECT_EQ(tag.getFrameText("TLEN"), "1000");  // from the stream, not LENGTH
  EXPECT_EQ(eventCount(tag, 224), 5);
  EXPECT_FALSE(tag.changed);
  EXPECT_EQ(tag.fileSize, statOf(f.path).st_size);
}

TEST(FlacTags, WritesIntoThePaddingLeavingOtherEntriesInPlace) {
  FlacFile f(kTaggedFlac);
  const std::string vendor = f.vendor();
  const auto size = statOf(f.path).st_size;
  // The counter runs on through the whole process, so tests compare it with its value before the
  // write.
  const uint64_t copies = tagWriteCounters().copies;
  CID3v2Tag tag;
  ASSERT_TRUE(readFlacFileTag(tag, f.path));
  tag.setFrame("TIT2", "New", 3);
  clearEvents(tag);
  tag.addTimingEvent(1500, 224);
  tag.addTimingEvent(2500, 224);
  ASSERT_TRUE(writeFlacFileTag(tag, f.path));
  // The order shows that entries were replaced where they stood. CUEPOINT2 to CUEPOINT4 are gone,
  // the second TITLE is untouched, and LENGTH now holds the stream's 1000 ms.
  EXPECT_EQ(f.tags(),
            "TITLE=New\nTITLE=Other\nENCODER=enc\nISRC=XX0000000001\nCUEPOINT0=1500\nCUEPOINT1=2500\n"
            "LENGTH=1000\n");
  EXPECT_EQ(f.vendor(), vendor);
  EXPECT_TRUE(f.tests());
  // Same size and no copy made: the padding took up the difference.
  EXPECT_EQ(statOf(f.path).st_size, size);
  EXPECT_EQ(tagWriteCounters().copies, copies);
}

TEST(FlacTags, WithoutPaddingTheFileIsReplacedByACompleteCopy) {
  FlacFile f("--set-tag=TITLE=Short", false);
  const uint64_t copies = tagWriteCounters().copies;
  CID3v2Tag tag;
  ASSERT_TRUE(readFlacFileTag(tag, f.path));
  tag.setFrame("TIT2", std::string(3000, 'x'), 3);
  ASSERT_TRUE(writeFlacFileTag(tag, f.path));
  EXPECT_EQ(tagWriteCounters().copies, copies + 1);
  EXPECT_TRUE(f.tests());
  // A listing with hidden files, so a temporary file left beside the song would show.
  EXPECT_EQ(sh("ls -A '" + f.dir.path() + "'"), "song.flac\n");
  CID3v2Tag again;
  ASSERT_TRUE(readFlacFileTag(again, f.path));
  EXPECT_EQ(again.getFrameText("TIT2").size(), 3000u);
}

TEST(FlacTags, AFileWithoutCommentsGetsABlockBeforeItsPadding) {
  FlacFile f("--remove --block-type=VORBIS_COMMENT");
  const auto size = statOf(f.path).st_size;
  CID3v2Tag tag;
  tag.setFrame("TIT2", "Fresh", 3);
  ASSERT_TRUE(writeFlacFileTag(tag, f.path));
  // The new block is taken out of the padding, which is why the size does not move.
  EXPECT_EQ(statOf(f.path).st_size, size);
  EXPECT_TRUE(f.tests());
  const std::string types = sh("metaflac --list '" + f.path + "' | grep '^  type:'");
  EXPECT_LT(types.find("VORBIS_COMMENT"), types.find("PADDING")) << types;
  EXPECT_NE(f.tags().find("TITLE=Fresh"), std::string::npos);
}

TEST(FlacTags, AReadOnlyFileIsLeftAlone) {
  FlacFile f("--set-tag=TITLE=Song");
  ::chmod(f.path.c_str(), 0444);
  // The padding has room for the new title, so it is the file's mode, not a lack of space, that
  // makes the write fail.
  const std::string before = readFile(f.path);
  CID3v2Tag tag;
  tag.setFrame("TIT2", "New", 3);
  EXPECT_FALSE(writeFlacFileTag(tag, f.path));
  EXPECT_EQ(readFile(f.path), before);
  CID3v2Tag notFlac;
  EXPECT_FALSE(readFlacFileTag(notFlac, toneWav()));
}

// --- Ogg Vorbis files ---------------------------------------------------------------------

struct OggFile {
  ScratchDir dir;
  std::string path = dir / "song.ogg";
  explicit OggFile(const std::string& tags) {
    runCommand("oggenc -Q -o '" + path + "' '" + toneWav() + "'");
    // Write mode replaces the whole comment list, so the file holds just the entries given here.
    if (!tags.empty()) runCommand("vorbiscomment -w " + tags + " '" + path + "'");
  }
  std::string comments() const { return sh("vorbiscomment -l '" + path + "'"); }
  std::string vendor() const { return sh("ogginfo '" + path + "' | grep Vendor"); }
  // A checksum of the decoded samples: equal sums mean the audio is unchanged even if the pages
  // around it were rewritten.
  std::string pcm() const { return sh("oggdec -Q -o - '" + path + "' | md5sum"); }
  bool clean() const { return runCommand("ogginfo '" + path + "' >/dev/null 2>&1 && echo ok") == "ok\n"; }
};

TEST(OggTags, ReadsCommentsWithTheirLength) {
  OggFile f("-t 'TITLE=Song' -t 'LENGTH=215000' -t 'CUEPOINT0=700'");
  CID3v2Tag tag;
  ASSERT_TRUE(readOggFileTag(tag, f.path));
  EXPECT_EQ(tag.getFrameText("TIT2"), "Song");
  // Unlike FLAC, the entry is believed although the tone lasts one second.
  EXPECT_EQ(tag.getFrameText("TLEN"), "215000");
  EXPECT_EQ(tag.getTimingEvent(224, 0), 700);
  EXPECT_FALSE(tag.changed);
}

TEST(OggTags, WritingKeepsUnknownFieldsVendorAndAudio) {
  OggFile f("-t 'TITLE=Song' -t 'ENCODED_BY=someone' -t 'CUEPOINT0=700'");
  const std::string vendor = f.vendor(), pcm = f.pcm();
  CID3v2Tag tag;
  ASSERT_TRUE(readOggFileTag(tag, f.path));
  tag.setFrame("TIT2", "New", 3);
  tag.setFrame("TPE1", "Artist", 3);
  ASSERT_TRUE(writeOggFileTag(tag, f.path));
  // Existing entries keep their places and the new ARTIST goes to the end. No LENGTH appears, as
  // the tag had none.
  EXPECT_EQ(f.comments(), "TITLE=New\nENCODED_BY=someone\nCUEPOINT0=700\nARTIST=Artist\n");
  EXPECT_EQ(f.vendor(), vendor);
  EXPECT_TRUE(f.clean());
  EXPECT_EQ(f.pcm(), pcm);
  EXPECT_EQ(sh("ls -A '" + f.dir.path() + "'"), "song.ogg\n");

  // Grown past a page and shrunk back: the later pages follow the headers' page count.
  for (size_t length : {size_t(150000), size_t(10)}) {
    // An Ogg page carries at most 65025 bytes, so 150000 need at least three; 10 bring the headers
    // back to fewer pages.
    tag.setFrame("COMM", std::string(length, 'c'), 3);
    ASSERT_TRUE(writeOggFileTag(tag, f.path)) << length;
    EXPECT_TRUE(f.clean()) << length;
    EXPECT_EQ(f.pcm(), pcm) << length;
    CID3v2Tag back;
    ASSERT_TRUE(readOggFileTag(back, f.path));
    EXPECT_EQ(back.getCommentText().size(), length);
  }
}

TEST(OggTags, AnEntryEndsAtItsFirstNulByte) {
  OggFile f("");
  // Written through mutagen because a NUL cannot be passed in a command-line argument.
  python("import mutagen.oggvorbis as o, sys\nf = o.OggVorbis(sys.argv[1]); f['TITLE'] = 'Ab\\x00cd'; f.save()",
         "'" + f.path + "'");
  CID3v2Tag tag;
  ASSERT_TRUE(readOggFileTag(tag, f.path));
  EXPECT_EQ(tag.getFrameText("TIT2"), "Ab");
}

TEST(OggTags, OtherCodecsInOggAreRefused) {
  ScratchDir dir;
  const std::string path = dir / "song.ogg";
  runCommand("opusenc --quiet '" + toneWav() + "' '" + path + "'");
  const std::string before = readFile(path);
  // Makes sure the encoder produced a file; otherwise the last comparison would hold for two empty
  // strings.
  ASSERT_FALSE(before.empty());
  CID3v2Tag tag;
  EXPECT_FALSE(readOggFileTag(tag, path));
  tag.setFrame("TIT2", "New", 3);
  EXPECT_FALSE(writeOggFileTag(tag, path));
  EXPECT_EQ(readFile(path), before);
}

}  // namespace
}  // namespace deckcore
