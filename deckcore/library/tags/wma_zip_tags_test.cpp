/*
 * Checks the reading of WMA files and of audio files packed in zip archives. The WMA tests start
 * from one file made by ffmpeg, change its attributes with mutagen or build a bare header by hand,
 * and compare the resulting frames. The zip tests pack members with python and read the archive,
 * while a fixture redirects the temporary folder to see what is left there. Besides those tools,
 * sox and flac have to be installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"
#include "library/tags/zip_tags.h"

namespace deckcore {
namespace {

using namespace test;

std::string le16(uint16_t v) { return bytes({v & 255, v >> 8}); }
std::string le32(uint32_t v) { return bytes({int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24)}); }

// --- WMA ----------------------------------------------------------------------------------

const std::string& baseWma() {
  // Both statics are set up on the first call, so ffmpeg runs once for all tests, and the folder
  // lives as long as the file is needed.
  static ScratchDir dir;
  static const std::string path = [] {
    const std::string p = dir / "base.wma";
    runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=1 -c:a wmav2 -metadata title=Title "
               "-metadata artist=Artist '" + p + "'");
    return p;
  }();
  return path;
}

// The base file with attributes set through mutagen.asf; the tag read from it.
void readWmaWith(const std::string& attributes, CID3v2Tag& tag) {
  ScratchDir dir;
  const std::string path = dir / "song.wma";
  // Works on a copy, since the base file is shared and later tests compare against its bytes.
  writeFile(path, readFile(baseWma()));
  python("import sys\nfrom mutagen.asf import ASF, ASFDWordAttribute as D, ASFUnicodeAttribute as U\n"
         "f = ASF(sys.argv[1])\n" + attributes + "\nf.save()",
         "'" + path + "'");
  // This assertion needs a function without a return value, which is why the tag is handed in by
  // reference. A failure leaves this helper but not the calling test.
  ASSERT_TRUE(tag.readWMA(path));
}

TEST(WmaTags, AttributesMapOntoFrames) {
  struct Case {
    const char* attributes;
    const char* frame;
    const char* expected;
  };
  // A number 4 becomes "5", because numeric attributes count from 0, while the text '4' stays "4".
  // WM/TrackNumber is not a mapped name and gives no track. The lines with "pass" change nothing
  // and check the title and artist set by ffmpeg.
  const Case cases[] = {
      {"f['WM/Track'] = [D(4)]", "TRCK", "5"},
      {"f['WM/Track'] = [U('4')]", "TRCK", "4"},
      {"f['WM/TrackNumber'] = [U('7')]", "TRCK", ""},
      {"f['WM/AlbumTitle'] = [U('Album')]", "TALB", "Album"},
      {"f['wm/albumtitle'] = [U('Lower')]", "TALB", "Lower"},
      {"f['WM/BPM'] = [U('128')]", "TBPM", "128"},
      {"pass", "TIT2", "Title"},
      {"pass", "TPE1", "Artist"},
  };
  for (const auto& c : cases) {
    CID3v2Tag tag;
    readWmaWith(c.attributes, tag);
    EXPECT_EQ(tag.getFrameText(c.frame), c.expected) << c.attributes;
    EXPECT_FALSE(tag.changed);
  }
  // The stored number first gains 1 and is then scaled by 255 / 99: 50 gives 51 * 255 / 99 = 131
  // and 0 gives 2. For 99 the scaling comes to 257, and the tag has to report 255.
  for (const auto& [stored, rating] : std::initializer_list<std::pair<int, int>>{{99, 255}, {50, 131}, {0, 2}}) {
    CID3v2Tag tag;
    readWmaWith("f['WM/SharedUserRating'] = [D(" + std::to_string(stored) + ")]", tag);
    EXPECT_EQ(tag.getRatingByte(), rating) << stored;
  }
  CID3v2Tag gain;
  // The unit behind the number must not hinder its conversion.
  readWmaWith("f['WM/ReplayGain_Track_Gain'] = [U('-6.5 dB')]", gain);
  EXPECT_FLOAT_EQ(gain.getReplayGain().trackGain, -6.5f);
}

// A header holding only a stream-properties object with the given byte rate, in a file of
// `size` bytes.
std::string byteBuiltWma(const ScratchDir& dir, uint32_t bytesPerSecond, off_t size) {
  const std::string streamGuid("\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16);
  // The parts before the byte rate take 16 + 4 + 60 + 2 + 4 = 86 bytes, so it lies at the offset
  // the reader uses, and the object has exactly the 90 bytes required.
  std::string stream = streamGuid + le32(90) + std::string(60, '\0') + le16(2) + le32(44100) + le32(bytesPerSecond);
  const std::string headerGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
  // Makes the 30 bytes that readWMA checks, with the object count of 1 at offset 24.
  const std::string header = headerGuid + le32(uint32_t(30 + stream.size())) + le32(0) + le32(1) + bytes({1, 2});
  const std::string path = dir / ("rate" + std::to_string(bytesPerSecond) + ".wma");
  writeFile(path, header + stream);
  // Stretches the file to the wanted size with zeros, so a length of minutes can be tested without
  // writing the audio.
  EXPECT_EQ(::truncate(path.c_str(), size), 0);
  return path;
}

TEST(WmaTags, LengthIsEstimatedFromTheByteRate) {
  ScratchDir dir;
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readWMA(byteBuiltWma(dir, 16000, 4000000)));
  // 16000 bytes a second are 16 a millisecond, and 4000000 / 16 = 250000.
  EXPECT_EQ(tag.getFrameText("TLEN"), "250000");
  CID3v2Tag slow;
  // One byte a second below the limit: 999 / 1000 is 0 in whole numbers, so there must be no
  // length frame at all.
  ASSERT_TRUE(slow.readWMA(byteBuiltWma(dir, 999, 4000000)));
  EXPECT_EQ(slow.findFrame("TLEN", true), nullptr);
  // These 12 bytes are fewer than the 30 of a header.
  writeFile(dir / "not.wma", "RIFF0000WAVE");
  EXPECT_FALSE(tag.readWMA(dir / "not.wma"));
}

TEST(WmaTags, WritingFailsAndLeavesTheFile) {
  ScratchDir dir;
  const std::string path = dir / "song.wma";
  writeFile(path, readFile(baseWma()));
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readFromFile(path));
  tag.setFrame("TIT2", "Changed", 3);
  // The changed title gives the writer something to save, so the refusal is not just a case of
  // nothing to do. The file must keep its bytes.
  EXPECT_FALSE(tag.writeToFile(path));
  EXPECT_EQ(readFile(path), readFile(baseWma()));
}

// --- Zip archives -------------------------------------------------------------------------

// Points the system's temporary folder at a scratch folder for the test, so what is left
// behind there can be seen.
class ZipTags : public testing::Test {
 protected:
  void SetUp() override {
    plainMp3();  // made once, outside the folder watched here
    const char* old = std::getenv("TMPDIR");
    // An empty string stands for a variable that was not set, and TearDown then removes it again.
    oldTmp_ = old ? old : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    // Puts the limit back to 1 GiB after each test, since it is shared state that one test lowers.
    zipTagMemberCap() = uint64_t(1) << 30;
  }
  // Writes an archive with python3's zipfile: each member a name and the file its bytes come from.
  std::string zip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string script = "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
    for (const auto& [name, file] : members)
      script += "z.writestr(" + quote(name) + ", open(" + quote(file) + ", 'rb').read())\n";
    script += "z.close()\n";
    const std::string path = work / "archive.zip";
    python(script, "'" + path + "'");
    return path;
  }
  static std::string quote(const std::string& s) {
    // A raw python literal keeps backslashes as they are, which the member name "..\x.mp3" depends
    // on.
    std::string q = "r'";
    for (char c : s) q += c == '\'' ? std::string("\\x27") : std::string(1, c);
    return q + "'";
  }
  std::string leftInTmp() { return runCommand("ls -A '" + tmp.path() + "'"); }
  std::string taggedMp3(const std::string& title) {
    const std::string p = work / (title + ".mp3");
    // A version 2.3 tag with one title frame, whose leading zero byte marks 8-bit text, in front
    // of the plain file's bytes.
    writeFile(p, id3Tag(3, 0, frame3("TIT2", std::string(1, '\0') + title)) + readFile(plainMp3()));
    return p;
  }

  // Two folders, so that sources and archives in work do not show up among the leftovers listed
  // from tmp.
  ScratchDir tmp, work;
  std::string oldTmp_;
};

TEST_F(ZipTags, TheFirstAudioMemberGivesTheTag) {
  const std::string mp3 = taggedMp3("Zipped");
  writeFile(work / "cover.jpg", "not audio");
  const std::string flac = work / "t.flac";
  runCommand("sox -V1 -n -r 44100 -c 1 -b 16 -t wav - synth 0.2 sine 440 | flac -s --tag=TITLE=Flacky -o '" + flac + "' -");
  struct Case {
    std::vector<std::pair<std::string, std::string>> members;
    const char* title;
  };
  // The cases cover a member that is not audio coming first, an extension in capitals, and a
  // member inside folders.
  const Case cases[] = {
      {{{"song.cdg", work / "cover.jpg"}, {"song.mp3", mp3}}, "Zipped"},
      {{{"cover.jpg", work / "cover.jpg"}, {"Track.FLAC", flac}}, "Flacky"},
      {{{"folder/sub/track.mp3", mp3}}, "Zipped"},
  };
  for (const auto& c : cases) {
    const std::string archive = zip(c.members);
    CID3v2Tag tag;
    ASSERT_TRUE(tag.readFromFile(archive));
    EXPECT_EQ(tag.getFrameText("TIT2"), c.title);
    // The tag has to name the archive, not the unpacked member, which is gone by then.
    EXPECT_EQ(tag.path, archive);
    EXPECT_EQ(leftInTmp(), "");
  }
}

TEST_F(ZipTags, MembersStayInsideTheirPrivateFolder) {
  const std::string mp3 = taggedMp3("Inside");
  writeFile(work / "target", "keep");
  // A member unpacked one folder too high would land on this link and overwrite the target through
  // it, so the word "keep" shows whether that happened.
  ASSERT_EQ(::symlink((work / "target").c_str(), (tmp / "x.mp3").c_str()), 0);
  for (const char* name : {"..\\x.mp3", "../x.mp3"}) {
    CID3v2Tag tag;
    EXPECT_TRUE(tag.readZip(zip({{name, mp3}}))) << name;
    EXPECT_EQ(tag.getFrameText("TIT2"), "Inside");
    EXPECT_EQ(readFile(work / "target"), "keep");
    // The link made above is the one entry that may remain.
    EXPECT_EQ(leftInTmp(), "x.mp3\n");
  }
}

TEST_F(ZipTags, LargeMembersAndArchivesWithoutAudioGiveNothing) {
  writeFile(work / "zeros", std::string(2 << 20, '\0'));
  // The member unpacks to 2 MiB of zeros and the limit is lowered to 1 MiB, so it is refused,
  // although it is packed very small.
  zipTagMemberCap() = 1 << 20;
  CID3v2Tag tag;
  EXPECT_FALSE(tag.readZip(zip({{"big.wav", work / "zeros"}})));
  EXPECT_EQ(leftInTmp(), "");
  writeFile(work / "notes.txt", "text");
  // The extension "mp" is close to a known one but must not be taken for audio.
  EXPECT_FALSE(tag.readZip(zip({{"notes.txt", work / "notes.txt"}, {"a.mp", work / "notes.txt"}})));
  EXPECT_FALSE(tag.readZip(work / "missing.zip"));
  EXPECT_EQ(leftInTmp(), "");
}

}  // namespace
}  // namespace deckcore
