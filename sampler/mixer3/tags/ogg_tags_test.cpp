// Ogg Vorbis tags on files from oggenc and vorbiscomment, written back and checked with
// ogginfo (every page's checksum and number), oggdec (the same PCM) and vorbiscomment -l.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <clocale>
#include <filesystem>

#include "platform/system/file_replacement.h"
#include "shell/folders.h"
#include "shell/shell_test_support.h"
#include "tags/tag_files.h"
#include "tags/tag_test_support.h"

namespace turnova {
namespace {

using namespace tagtest;

// Python helpers for fixtures the encoders do not make: the Ogg checksum and page parsing.
const char* const kOggPython = R"(
import sys, struct
T = []
for i in range(256):
    r = i << 24
    for _ in range(8):
        r = ((r << 1) ^ 0x04C11DB7) & 0xffffffff if r & 0x80000000 else (r << 1) & 0xffffffff
    T.append(r)
def crc(d):
    c = 0
    for x in d:
        c = ((c << 8) & 0xffffffff) ^ T[((c >> 24) & 255) ^ x]
    return c
def page_at(b, at):
    n = b[at + 26]
    lacing = list(b[at + 27:at + 27 + n])
    start = at + 27 + n
    return b[at:at + 27], lacing, b[start:start + sum(lacing)], start + sum(lacing)
def build(head, lacing, body):
    p = bytearray(head[:22] + b'\0\0\0\0' + bytes([len(lacing)]) + bytes(lacing) + body)
    p[22:26] = struct.pack('<I', crc(p))
    return bytes(p)
)";

// Each test has its own scratch folder, but programFolder is global: it points to the test
// program's folder, where the checksum table is expected, and is cleared afterwards. The table
// itself stays cached in the process from one test to the next.
class OggTags : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    programFolder = QCoreApplication::applicationDirPath();
  }
  void TearDown() override { programFolder.clear(); }

  // One second of a 440 Hz tone from oggenc with the comments (NAME=value each).
  std::string ogg(const std::string& name, const std::vector<std::string>& comments) {
    const std::string wav = dir / "tone.wav", path = dir / name;
    // The tone is made once per test, so tracks encoded in the same test hold the same audio and
    // their PCM can be compared.
    if (!std::filesystem::exists(wav)) runCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440");
    std::string args;
    // The comments stand in single quotes for the shell, so they must not contain one.
    for (const std::string& c : comments) args += " -c '" + c + "'";
    runCommand("oggenc -Q" + args + " -o '" + path + "' '" + wav + "'");
    return path;
  }
  // Hashes the decoded samples, so the result does not depend on how the header pages are laid
  // out.
  static std::string pcm(const std::string& path) {
    return runCommand("oggdec -Q -o - '" + path + "' 2>/dev/null | md5sum | cut -c1-32");
  }
  // ogginfo's complaints (page checksums, numbers, holes, headers) and its exit status. The
  // comments it lists are indented by a tab and left out: a cover's random base64 can spell
  // "error".
  static std::string problems(const std::string& path) {
    // An empty result means no complaint. The exit status is saved before the pipe, because the
    // pipe would report the status of its last command instead.
    return runCommand("report=$(ogginfo '" + path + "' 2>&1); status=$?; printf '%s\\n' \"$report\" | grep -v '^\t' | "
                      "grep -iE 'warning|error' | head -5; [ $status -eq 0 ] || echo failed");
  }
  static std::string listed(const std::string& path) { return runCommand("vorbiscomment -l '" + path + "'"); }
  static std::uintmax_t sizeOf(const std::string& path) { return std::filesystem::file_size(path); }
  // Compared with an earlier reading rather than with zero, since nothing here resets the counter.
  static std::uint64_t copies() { return tnv::platform::tagWriteCounters().copies.load(); }

  // Reads the file's tag, lets the edit change it and writes it back.
  static bool edit(const std::string& path, const std::function<void(CID3v2Tag&)>& change) {
    // Goes through the general tag calls and not readOggTag and writeOggTag, so the choice by file
    // type is tested as well.
    CID3v2Tag tag;
    tag.initTagFromFile(q(path));
    change(tag);
    return writeTagToFile(tag);
  }
  // Counts folders too, so a temporary file left beside the tracks shows up as one entry more.
  size_t filesIn() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
  }

  ScratchDir dir;
};

TEST_F(OggTags, ChecksumTableIsShippedAndWritesNeedIt) {
  // The reference is computed in Python, independently of the C++ table. The text comparison asks
  // for unsigned decimals in the shipped file, although the loader would take negative ones too.
  const std::string reference = python(std::string(kOggPython) + "print('\\n'.join(str(v) for v in T))");
  EXPECT_EQ(readFile(programFolder.toStdString() + "/ogg_crc_lookup"), reference);

  const std::string path = ogg("a.ogg", {"TITLE=Old"});
  const std::string before = sha256(path);
  // The table may already be cached by an earlier test; the write must still fail because
  // rewriteOggComment looks for the file itself.
  programFolder = q(dir / "program-copy");  // a program folder without the table
  std::filesystem::create_directory(programFolder.toStdString());
  EXPECT_FALSE(edit(path, [](CID3v2Tag& t) { t.setFrameID3v2("TIT2", "New"); }));
  // The second title is far too long for the old pages, so the refusal is checked for an edit that
  // would need a copy as well as for a small one.
  EXPECT_FALSE(edit(path, [](CID3v2Tag& t) { t.setFrameID3v2("TIT2", std::string(5000, 'n')); }));
  EXPECT_EQ(sha256(path), before);
  EXPECT_EQ(filesIn(), 3u) << "tone.wav, the folder and the track only";
}

TEST_F(OggTags, ShorterCommentIsWrittenInPlaceAndLongerOneThroughACopy) {
  const std::string path = ogg("a.ogg", {"TITLE=Title", "ARTIST=Artist", "COMMENT=" + std::string(600, 'c')});
  const std::string audio = pcm(path);
  const auto size = sizeOf(path);
  std::uint64_t copied = copies();
  // The text shrinks from 600 to 5 characters. The padding has to fill the gap to the byte,
  // otherwise the size or the copy counter would change.
  ASSERT_TRUE(edit(path, [](CID3v2Tag& t) { t.setFrameID3v2("COMM", "short"); }));
  EXPECT_EQ(sizeOf(path), size);
  EXPECT_EQ(copies(), copied) << "in place";
  EXPECT_EQ(problems(path), "");
  EXPECT_EQ(pcm(path), audio);
  EXPECT_NE(listed(path).find("COMMENT=short\n"), std::string::npos);

  // Longer: the comment grows by the text, 64 bytes of padding and the lacing bytes they need.
  const std::string small = ogg("b.ogg", {"TITLE=T"});
  OggVorbisInfo info;
  ASSERT_TRUE(readOggComment(q(small), info, false));
  const size_t oldPacket = buildCommentPacket(info.comment, 0, false).size();
  const size_t grown = 2000, newPacket = oldPacket + grown + 64;
  // A packet of n bytes has n / 255 + 1 lacing values, 510 bytes for instance 3. No further
  // 27-byte page header is counted, so the expected size holds while comment and setup packet fit
  // on one page.
  const auto laced = [&](size_t packet) { return packet / 255 + 1 + (info.comment.tail.size() / 255 + 1); };
  const auto smallSize = sizeOf(small);
  copied = copies();
  // The title keeps its T and gains 2000 characters, so the packet grows by exactly that number
  // before padding.
  ASSERT_TRUE(edit(small, [&](CID3v2Tag& t) { t.setFrameID3v2("TIT2", "T" + std::string(grown, 't')); }));
  EXPECT_EQ(sizeOf(small), smallSize + grown + 64 + laced(newPacket) - laced(oldPacket));
  EXPECT_EQ(copies(), copied + 1);
  EXPECT_EQ(filesIn(), 3u) << "no copy left beside the tracks";
  EXPECT_EQ(problems(small), "");
  EXPECT_EQ(pcm(small), pcm(path));

  // The padding takes the next small growth in place.
  copied = copies();
  // VERSION=version takes 15 bytes and a 4-byte length, 19 of the 64 bytes of padding.
  ASSERT_TRUE(edit(small, [&](CID3v2Tag& t) { t.setFrameID3v2("TIT3", "version"); }));
  EXPECT_EQ(copies(), copied);
  EXPECT_EQ(problems(small), "");
  EXPECT_NE(listed(small).find("VERSION=version\n"), std::string::npos);
}

TEST_F(OggTags, CommentsOverSeveralPagesAreLacedOverPagesAndTheStreamRenumbered) {
  // A cover of about 100 KB in METADATA_BLOCK_PICTURE, made by vorbiscomment.
  const std::string path = ogg("cover.ogg", {"TITLE=Cover", "ARTIST=Someone"});
  python(R"(
import base64, os, struct, sys
img = b'\xff\xd8\xff\xe0' + os.urandom(75000)
block = struct.pack('>II', 3, 10) + b'image/jpeg' + struct.pack('>I', 0) + struct.pack('>IIIII', 1, 1, 24, 0, len(img)) + img
open(sys.argv[1], 'w').write('METADATA_BLOCK_PICTURE=' + base64.b64encode(block).decode() + '\n')
)", "'" + dir / "pic.txt" + "'");
  runCommand("vorbiscomment -a -c '" + dir / "pic.txt" + "' '" + path + "'");
  const std::string audio = pcm(path);
  // Runs to the end of the listing, so the later checks also require that nothing is added or
  // moved behind the picture.
  const std::string pictureLine = listed(path).substr(listed(path).find("METADATA_BLOCK_PICTURE="));
  // Guards the premise: a comment of over 100000 bytes needs more than 392 lacing values, which
  // one page of 255 cannot hold.
  ASSERT_GT(pictureLine.size(), 100000u);
  ASSERT_EQ(problems(path), "");

  CID3v2Tag tag;
  tag.initTagFromFile(q(path));
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Cover");
  EXPECT_GT(tag.getFrameID3v2("APIC").size(), 75000u);
  // The same tag object is written twice, first with a longer and then with a much shorter title,
  // so the second write starts from pages this code has laced itself.
  for (const char* title : {"A longer title than before", "X"}) {
    tag.setFrameID3v2("TIT2", title);
    ASSERT_TRUE(writeTagToFile(tag)) << title;
    EXPECT_EQ(problems(path), "") << title;
    EXPECT_EQ(pcm(path), audio) << title;
    const std::string now = listed(path);
    EXPECT_NE(now.find(std::string("TITLE=") + title + "\n"), std::string::npos);
    EXPECT_NE(now.find(pictureLine), std::string::npos) << "the cover stays as it was";
  }

  // A comment that grows from one page to several and back: the audio pages are renumbered.
  const std::string plain = ogg("plain.ogg", {"TITLE=Plain"});
  const std::string plainAudio = pcm(plain);
  // 100000 characters need 393 lacing values or so, hence more pages and new numbers for the audio
  // behind them. The short text then starts from these larger headers, which the rewrite first
  // tries to fill with padding.
  for (size_t length : {size_t(100000), size_t(10)}) {
    ASSERT_TRUE(edit(plain, [&](CID3v2Tag& t) { t.setFrameID3v2("COMM", std::string(length, 'k')); })) << length;
    EXPECT_EQ(problems(plain), "") << length;
    EXPECT_EQ(pcm(plain), plainAudio) << length;
    EXPECT_NE(listed(plain).find("COMMENT=" + std::string(length, 'k') + "\n"), std::string::npos);
  }
}

TEST_F(OggTags, SetupHeaderEndingAtAMultipleOf255KeepsItsClosingLacing) {
  const std::string path = ogg("setup.ogg", {"TITLE=Setup"});
  // Zero bytes after the setup header's framing bit make it a multiple of 255 bytes long.
  python(std::string(kOggPython) + R"(
b = open(sys.argv[1], 'rb').read()
_, _, _, second = page_at(b, 0)
head, lacing, body, end = page_at(b, second)
packets, cur, at = [], b'', 0
for v in lacing:
    cur += body[at:at + v]; at += v
    if v < 255: packets.append(cur); cur = b''
assert len(packets) == 2
packets[1] += b'\0' * ((255 - len(packets[1]) % 255) % 255)
lace = []
for p in packets: lace += [255] * (len(p) // 255) + [len(p) % 255]
open(sys.argv[1], 'wb').write(b[:second] + build(head, lace, packets[0] + packets[1]) + b[end:])
)", "'" + path + "'");
  // The patched file must pass ogginfo before the edits, or a later complaint could come from the
  // fixture.
  ASSERT_EQ(problems(path), "");
  OggVorbisInfo info;
  ASSERT_TRUE(readOggComment(q(path), info, false));
  // Such a packet ends with a lacing value of 0. Without it the setup header would run on into the
  // first audio page.
  ASSERT_EQ(info.comment.tail.size() % 255, 0u);
  const std::string audio = pcm(path);
  // One title outgrows the old header and the other shrinks it again, so the closing value is
  // checked for both kinds of edit.
  for (const std::string& title : {std::string(700, 'l'), std::string("s")}) {
    ASSERT_TRUE(edit(path, [&](CID3v2Tag& t) { t.setFrameID3v2("TIT2", title); }));
    EXPECT_EQ(problems(path), "");
    EXPECT_EQ(pcm(path), audio);
  }
}

TEST_F(OggTags, Id3v2TagInFrontIsReadPastAndKept) {
  const std::string path = ogg("id3.ogg", {"TITLE=Behind", "ARTIST=A", "COMMENT=" + std::string(300, 'c')});
  const std::string prefix = id3Tag(3, 0, std::string(20, '\0'));
  const std::string original = readFile(path);
  writeFile(path, prefix + original);
  CID3v2Tag tag;
  tag.initTagFromFile(q(path));
  // The ID3v2 tag in front is built from zero bytes and names no title, so this one must come from
  // the Ogg comment.
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Behind");
  // The shorter comment tests the write at an offset behind the prefix, the longer one the copy
  // that must carry the prefix along.
  for (const std::string& comment : {std::string("shorter"), std::string(3000, 'L')}) {
    tag.setFrameID3v2("COMM", comment);
    ASSERT_TRUE(writeTagToFile(tag));
    const std::string now = readFile(path);
    EXPECT_EQ(now.substr(0, prefix.size()), prefix);
    // The tools get the Ogg data alone, which also shows that it begins right behind the prefix.
    writeFile(dir / "stripped.ogg", now.substr(prefix.size()));
    EXPECT_EQ(problems(dir / "stripped.ogg"), "");
    writeFile(dir / "original.ogg", original);
    EXPECT_EQ(pcm(dir / "stripped.ogg"), pcm(dir / "original.ogg"));
    EXPECT_NE(listed(dir / "stripped.ogg").find("COMMENT=" + comment + "\n"), std::string::npos);
  }
}

TEST_F(OggTags, FieldsAndFramesMapBothWays) {
  const std::string path = ogg("map.ogg", {"TITLE=Song", "RATING=50", "CUEPOINT0=1500.4", "CUEPOINT1=3000",
                                           "LOOPSTARTPOINT0=100", "LOOPENDPOINT0=900", "ENCODER=kept",
                                           "REPLAYGAIN_TRACK_GAIN=-3.5 dB"});
  CID3v2Tag tag;
  tag.initTagFromFile(q(path));
  EXPECT_EQ(tag.getRating(), 129);
  // The fraction of 1500.4 is dropped on reading, so the field comes back as 1500 after the write
  // below.
  EXPECT_EQ(getETCOEventTime(0, &tag, 224), 1500);
  EXPECT_EQ(getETCOEventTime(1, &tag, 224), 3000);
  double start = 0, end = 0;
  EXPECT_EQ(getETCOLoop(0, &tag, start, end), 0);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(end, 900);
  // Filling the frames from the file must not count as an edit.
  EXPECT_FALSE(tag.changed);

  // Rating 0 leaves RATING alone; replay gain is written with "." under any locale.
  tag.setRating(0);
  std::string rgad;
  encodeRGAD(rgad, 0.5f, -6.2f, 1.5f);
  tag.setFrameID3v2("RGAD", rgad);
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  const bool written = writeTagToFile(tag);
  // Restored before the assertion, which leaves the test on failure and would otherwise pass the
  // German locale with its decimal comma on to later tests.
  std::setlocale(LC_ALL, oldLocale.c_str());
  ASSERT_TRUE(written);
  std::string text = listed(path);
  for (const char* line : {"RATING=50\n", "ENCODER=kept\n", "CUEPOINT0=1500\n", "LOOPENDPOINT0=900\n",
                           "REPLAYGAIN_TRACK_PEAK=0.50000000\n", "REPLAYGAIN_TRACK_GAIN=-6.20 dB\n",
                           "REPLAYGAIN_ALBUM_GAIN=1.50 dB\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;

  tag.setRating(128);
  // An empty frame text removes the field instead of writing TITLE with no value.
  tag.setFrameID3v2("TIT2", "");
  ASSERT_TRUE(writeTagToFile(tag));
  text = listed(path);
  EXPECT_NE(text.find("RATING=49\n"), std::string::npos);
  EXPECT_EQ(text.find("TITLE="), std::string::npos);
  EXPECT_EQ(problems(path), "");

  // Clearing the only field leaves a comment of no fields.
  const std::string only = ogg("only.ogg", {"TITLE=Only"});
  ASSERT_TRUE(edit(only, [](CID3v2Tag& t) { t.setFrameID3v2("TIT2", ""); }));
  OggVorbisInfo info;
  ASSERT_TRUE(readOggComment(q(only), info, true));
  // A comment without fields is held as one empty entry, not as an empty list.
  EXPECT_EQ(info.comment.fields, std::vector<std::string>{""});
  // Behind the 4-byte vendor length and the vendor text just the field count may remain, and the
  // empty entry must not be counted in it.
  EXPECT_EQ(buildCommentPacket(info.comment, 0, true).substr(4 + info.comment.vendor.size()), putUInt32LE(0));
  EXPECT_EQ(listed(only), "");
  EXPECT_EQ(problems(only), "");
}

TEST(VorbisFields, NamesIgnoreCaseAndEmptyValuesRemove) {
  VorbisCommentHeader c;
  // The name is trimmed and put in upper case, and the single empty entry of a new header is
  // replaced rather than kept in front.
  setVorbisField(c, " title ", "A");
  EXPECT_EQ(c.fields, std::vector<std::string>{"TITLE=A"}) << "the empty entry is taken";
  setVorbisField(c, "artist", "B");
  setVorbisField(c, "Album", "C");
  c.fields.push_back("noequals");
  EXPECT_EQ(getVorbisField(c, "Title"), "A");
  EXPECT_EQ(getVorbisField(c, "noequals"), "");
  // Removal does not keep the order: the last entry, noequals, moves into the place of TITLE.
  setVorbisField(c, "TITLE", "");
  EXPECT_EQ(c.fields, (std::vector<std::string>{"noequals", "ARTIST=B", "ALBUM=C"})) << "the last moves in";
  // Removing a field that is not there and setting one without a name both leave the list as it
  // is.
  setVorbisField(c, "missing", "");
  setVorbisField(c, "", "x");
  EXPECT_EQ(c.fields.size(), 3u);
  c.fields.push_back("BAD=\xff\xfe");
  EXPECT_EQ(getVorbisField(c, "bad"), "") << "not UTF-8";

  EXPECT_EQ(getUInt32LE(putUInt32LE(0xA1B2C3D4u)), 0xA1B2C3D4u);
  // Fewer than four bytes give 0 instead of a partial value.
  EXPECT_EQ(getUInt32LE("abc"), 0u);
  // A field count larger than the packet can hold is damage, never an allocation.
  VorbisCommentHeader damaged;
  EXPECT_FALSE(parseCommentHeader(putUInt32LE(0) + putUInt32LE(0xFFFFFFFFu), damaged, true, true));
  // The vendor length claims 50 bytes where one follows, so it must be checked against the packet
  // before the text is taken.
  EXPECT_FALSE(parseCommentHeader(putUInt32LE(50) + "x", damaged, true, true));
  EXPECT_FALSE(damaged.valid);
}

}  // namespace
}  // namespace turnova
