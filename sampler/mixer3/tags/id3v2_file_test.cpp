// ID3v2 in MP3 files, read and written byte for byte and checked against python3-mutagen, stat,
// cmp and sha256.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>

#include <filesystem>

#include "platform/system/file_replacement.h"
#include "shell/shell_test_support.h"
#include "tags/tag_files.h"
#include "tags/tag_test_support.h"

namespace turnova {
namespace {

using namespace tagtest;
using tnv::platform::tagWriteCounters;

// Checks tag reading and writing on small MP3 files built in a scratch folder: a test writes known
// bytes, reads them into a CID3v2Tag, usually changes a frame and writes it back, then compares
// the file's bytes. Two helpers take a tag apart without the code under test, so an error there
// cannot hide itself. The read and write counters are shared by the whole process, so tests
// compare differences and not totals. The rename failure switch lives with them and has to be put
// back after use.
class Id3v2File : public ::testing::Test {
 protected:
  void SetUp() override { testing::testApp(); }
  std::string file(const std::string& name, const std::string& content) {
    writeFile(dir / name, content);
    return dir / name;
  }
  // The frames of a v2.3 tag at the start of the bytes: id and its whole bytes, in order.
  static std::vector<std::pair<std::string, std::string>> framesOf(const std::string& f) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto be = [&](size_t i) {
      return (std::uint32_t(std::uint8_t(f[i])) << 24) | (std::uint32_t(std::uint8_t(f[i + 1])) << 16) |
             (std::uint32_t(std::uint8_t(f[i + 2])) << 8) | std::uint8_t(f[i + 3]);
    };
    // The tag's size holds 7 bits a byte, but the frame sizes read by be() use all 8, as version
    // 2.3 has it. This helper would misread a 2.4 frame of 128 bytes or more.
    const size_t end = 10 + ((size_t(f[6]) << 21) | (size_t(f[7]) << 14) | (size_t(f[8]) << 7) | size_t(f[9]));
    // A zero where an id should start is padding and ends the list.
    for (size_t pos = 10; pos + 10 <= end && f[pos] != 0;) {
      const size_t n = be(pos + 4);
      out.emplace_back(f.substr(pos, 4), f.substr(pos, 10 + n));
      pos += 10 + n;
    }
    return out;
  }
  // Offset of the first byte behind the tag: the 10 header bytes plus the declared size, which
  // includes the padding. Everything from there on is compared as audio.
  static size_t tagRegion(const std::string& f) {
    return 10 + ((size_t(f[6]) << 21) | (size_t(f[7]) << 14) | (size_t(f[8]) << 7) | size_t(f[9]));
  }
  ScratchDir dir;
};

TEST_F(Id3v2File, RoundTripKeepsEveryOtherFrameAndTheAudio) {
  const std::string mp3 = file("song.mp3", readFile(plainMp3()));
  // The picture's data is 0 to 255 twenty times over, 5120 bytes with 19 pairs of 255 and 0
  // inside. Only a tag flagged as unsynchronised may lose the zeros of such pairs, so this one
  // must keep them.
  python(R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, COMM, APIC, TXXX
t = ID3()
t.add(TIT2(encoding=0, text="Old title"))
t.add(TPE1(encoding=1, text="Artist \u00e9"))
t.add(COMM(encoding=0, lang="eng", desc="", text="A comment"))
t.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=bytes(range(256)) * 20))
t.add(TXXX(encoding=0, desc="Color", text="red"))
t.save(sys.argv[1], v2_version=3)
)", "'" + mp3 + "'");
  const std::string before = readFile(mp3);
  ASSERT_EQ(before.compare(0, 4, std::string("ID3\x03", 4)), 0);

  CID3v2Tag tag;
  EXPECT_TRUE(readID3v2(q(mp3), tag));
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Old title");
  EXPECT_EQ(tag.getFrameID3v2("TPE1"), "Artist \xC3\xA9");
  EXPECT_EQ(tag.getFrameID3v2("COMM"), "A comment");
  EXPECT_EQ(tag.getFrameID3v2_TXXX("Color"), "red");
  tag.setFrameID3v2("TIT2", "A new and much longer title");
  ASSERT_TRUE(writeID3v2(q(mp3), tag));
  EXPECT_FALSE(tag.changed);

  const std::string after = readFile(mp3);
  // Each side is cut at its own tag's end, so the check holds whether the longer title fitted the
  // old space or needed a new file.
  EXPECT_EQ(after.substr(tagRegion(after)), before.substr(tagRegion(before))) << "the audio behind the tag";
  auto old = framesOf(before), now = framesOf(after);
  ASSERT_EQ(old.size(), now.size());
  for (size_t i = 0; i < old.size(); ++i) {
    EXPECT_EQ(now[i].first, old[i].first);
    // The title's bytes are meant to differ; its place in the order is still checked above.
    if (old[i].first != "TIT2") {
      EXPECT_EQ(now[i].second, old[i].second) << old[i].first;
    }
  }
  const std::string seen = python(R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(t.version, t["TIT2"].text[0], t["TPE1"].text[0], t["COMM::eng"].text[0], len(t["APIC:"].data), t["TXXX:Color"].text[0])
)", "'" + mp3 + "'");
  EXPECT_EQ(seen, "(2, 3, 0) A new and much longer title Artist \xC3\xA9 A comment 5120 red\n");
}

TEST_F(Id3v2File, FramesSplitAndComeBackByteExact) {
  // An empty "written" means the frame must come back with the bytes it was read with.
  const struct {
    const char* what;
    std::string id, bytes, addHeader, data, written;
  } cases[] = {
      {"Latin-1 comment", "COMM", bytes({0}) + "eng" + bytes({0}) + "Hi", bytes({0}) + "eng" + bytes({0}), "Hi", ""},
      {"UTF-16 comment with its mark", "COMM", bytes({1}) + "eng" + bytes({255, 254, 0, 0, 255, 254, 'H', 0, 'i', 0}),
       bytes({1}) + "eng" + bytes({255, 254, 0, 0}), bytes({255, 254, 'H', 0, 'i', 0}), ""},
      {"empty comment keeps its language in the data", "COMM", bytes({0}) + "eng" + bytes({0}), bytes({0}),
       "eng" + bytes({0}), ""},
      {"other frames whole", "PRIV", bytes({0, 1, 2}), "", bytes({0, 1, 2}), ""},
      {"text without an encoding byte gets one", "TIT2", "Plain", bytes({0}), "Plain", bytes({0}) + "Plain"},
  };
  for (const auto& c : cases) {
    const std::string body = frame3("TPE1", bytes({0}) + "A") + frame3(c.id, c.bytes) + std::string(50, '\0');
    const std::string mp3 = file("c.mp3", id3Tag(3, 0, body) + "audio");
    CID3v2Tag tag;
    // The result is not checked: it is true only with both a title and an artist, and just the
    // last case has a title. The frames are kept either way.
    readID3v2(q(mp3), tag);
    ASSERT_EQ(tag.getNbFrames(), 2) << c.what;
    EXPECT_EQ(tag.getFrame(2)->AddHeader, c.addHeader) << c.what;
    EXPECT_EQ(tag.getFrame(2)->Data, c.data) << c.what;
    ASSERT_TRUE(writeID3v2(q(mp3), tag)) << c.what;
    const std::string written = c.written.empty() ? c.bytes : c.written;
    const std::string expected = frame3("TPE1", bytes({0}) + "A") + frame3(c.id, written);
    // The tag keeps its length, so padding takes up the difference. "Plain" gains an encoding byte
    // and grows from 5 bytes to 6, which leaves 49 of the 50 zeros; the other cases keep all 50.
    EXPECT_EQ(readFile(mp3), id3Tag(3, 0, expected + std::string(body.size() - expected.size(), '\0')) + "audio")
        << c.what << ": written in place";
  }
}

TEST_F(Id3v2File, ReadingEdges) {
  const std::string title = frame3("TIT2", bytes({0}) + "T"), artist = frame3("TPE1", bytes({0}) + "A");
  CID3v2Tag tag;
  // Tag alter preservation (first flag byte 128) is kept and written back.
  const std::string flagged = file("f.mp3", id3Tag(3, 0, title + artist + frame3("TXXX", bytes({0}) + "d" + bytes({0}) + "v", 0x8000)) + "x");
  EXPECT_TRUE(readID3v2(q(flagged), tag));
  EXPECT_EQ(tag.getFrame(3)->Flags, 0x8000);
  tag.changed = true;
  writeID3v2(q(flagged), tag);
  EXPECT_NE(readFile(flagged).find(frame3("TXXX", bytes({0}) + "d" + bytes({0}) + "v", 0x8000)), std::string::npos);

  // A last frame of one byte ending at the tag's end is not read.
  EXPECT_TRUE(readID3v2(q(file("l.mp3", id3Tag(3, 0, title + artist + frame3("TCON", "x")) + "x")), tag));
  // The last frame is 10 header bytes and 1 of data, 11 in all, and the reader goes on only while
  // at least 12 are left.
  EXPECT_EQ(tag.getNbFrames(), 2);
  // A title of only its encoding byte is no title.
  EXPECT_FALSE(readID3v2(q(file("e.mp3", id3Tag(3, 0, frame3("TIT2", bytes({0})) + artist + std::string(20, '\0')))), tag));
  // Version 4 sizes are syncsafe; unsynchronised bodies are restored.
  EXPECT_TRUE(readID3v2(q(file("4.mp3", id3Tag(4, 0, frame4("TIT2", bytes({0}) + std::string(200, 'T')) + artist + std::string(12, '\0')))), tag));
  // The frame holds 201 bytes, stored as 1 and 73 in the low two size bytes (128 + 73). Read as
  // 8-bit bytes that would be 329, more than the tag has, and the title would be lost. The
  // artist's size is below 128 and reads the same both ways.
  EXPECT_EQ(tag.getFrameID3v2("TIT2").size(), 200u);
  // The frame declares 3 bytes but 5 are stored, because its size counts the restored data. The
  // zeros must therefore go before the body is split into frames, or the frame would be cut short.
  const std::string priv = "PRIV" + be32(3) + bytes({0, 0, 255, 0, 255, 0, 224});
  EXPECT_TRUE(readID3v2(q(file("u.mp3", id3Tag(3, 128, title + artist + priv + std::string(12, '\0')) + "x")), tag));
  ASSERT_EQ(tag.getNbFrames(), 3);
  EXPECT_EQ(tag.getFrame(3)->Data, bytes({255, 255, 224}));
  EXPECT_EQ(findUnsyncPair(bytes({1, 255, 0, 255, 0}), 0, 5), 1);
  EXPECT_EQ(findUnsyncPair(bytes({1, 255, 0, 255, 0}), 2, 5), 3);
  // A 255 at the end has no byte behind it and makes no pair.
  EXPECT_EQ(findUnsyncPair(bytes({255}), 0, 1), -1);
}

TEST_F(Id3v2File, HugeDeclaredSizesAreMaskedAndCappedAtTheFile) {
  const std::string body = frame3("TIT2", bytes({0}) + "T") + frame3("TPE1", bytes({0}) + "A");
  std::string content = id3Tag(3, 0, body) + std::string(30, '\0');
  // Each 255 keeps its low 7 bits, so the four give 28 set bits, or 268435455, far beyond this
  // small file.
  content[6] = content[7] = content[8] = content[9] = static_cast<char>(0xFF);
  const std::string mp3 = file("huge.mp3", content);
  const std::uint64_t before = tagWriteCounters().bytesRead;
  CID3v2Tag tag;
  EXPECT_TRUE(readID3v2(q(mp3), tag));
  EXPECT_EQ(tag.size, (1u << 28) - 1) << "7 bits a byte";
  // Header and body are each read once, so together they cannot exceed the file unless the
  // declared size was believed.
  EXPECT_LE(tagWriteCounters().bytesRead - before, content.size());
}

TEST_F(Id3v2File, WritesInPlaceThroughACopyOrNotAtAll) {
  const std::string audio = readFile(plainMp3());
  const std::string body = frame3("TIT2", bytes({0}) + std::string(100, 'T')) + frame3("TPE1", bytes({0}) + "A");
  // The body is 111 + 12 + 40 = 163 bytes, which makes a region of 173 with the header. The
  // shorter title must fill exactly that again.
  const std::string mp3 = file("w.mp3", id3Tag(3, 0, body + std::string(40, '\0')) + audio);
  ::chmod(mp3.c_str(), 0640);
  CID3v2Tag tag;
  ASSERT_TRUE(readID3v2(q(mp3), tag));

  // Shrunk: in place, same length and inode, the audio untouched and not even read.
  const struct stat st1 = statOf(mp3);
  // Taken after readID3v2, whose own reads would otherwise count towards the write.
  const std::uint64_t read0 = tagWriteCounters().bytesRead, written0 = tagWriteCounters().bytesWritten;
  tag.setFrameID3v2("TIT2", "Short");
  ASSERT_TRUE(writeID3v2(q(mp3), tag));
  const struct stat st2 = statOf(mp3);
  EXPECT_EQ(st2.st_size, st1.st_size);
  EXPECT_EQ(st2.st_ino, st1.st_ino);
  std::string now = readFile(mp3);
  EXPECT_EQ(now.substr(tagRegion(now)), audio);
  // The header, the old tag's last byte (zero) and the one audio byte that shows where its
  // padding ends.
  std::printf("[ figure ] in-place ID3v2 write: %llu bytes read, %llu written (the tag is %zu)\n",
              static_cast<unsigned long long>(tagWriteCounters().bytesRead - read0),
              static_cast<unsigned long long>(tagWriteCounters().bytesWritten - written0), tagRegion(now));
  EXPECT_EQ(tagWriteCounters().bytesRead - read0, 10u + 1 + 1);
  EXPECT_EQ(tagWriteCounters().bytesWritten - written0, tagRegion(now));

  // Grown: a new file with exactly 256 bytes of padding, renamed over the old, mode kept.
  tag.setFrameID3v2("TALB", std::string(500, 'L'));
  ASSERT_TRUE(writeID3v2(q(mp3), tag));
  const struct stat st3 = statOf(mp3);
  EXPECT_NE(st3.st_ino, st1.st_ino);
  EXPECT_EQ(st3.st_mode & 07777, 0640u);
  now = readFile(mp3);
  EXPECT_EQ(now.substr(tagRegion(now)), audio);
  EXPECT_EQ(now.substr(tagRegion(now) - 256, 256), std::string(256, '\0'));
  // The byte before the padding belongs to the last frame, so the 256 zeros are the whole padding
  // and not the end of a longer run.
  EXPECT_NE(now[tagRegion(now) - 257], '\0');
  // Counted before bare.mp3 is added, so w.mp3 must be the only entry and the temporary copy must
  // be gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no other file left";
  EXPECT_EQ(runCommand("/usr/bin/python3 -c \"import sys; from mutagen.id3 import ID3; print(ID3(sys.argv[1])['TALB'].text[0][:3])\" '" + mp3 + "'"), "LLL\n");

  // An untagged file gets a v2.3 tag and 256 zero bytes in front of all it held.
  const std::string bare = file("bare.mp3", audio);
  // Never read from a file. With no old tag the region is 0, so writing in place is ruled out and
  // the whole file is copied behind the new tag.
  CID3v2Tag fresh;
  fresh.setFrameID3v2("TIT2", "Fresh");
  ASSERT_TRUE(writeID3v2(q(bare), fresh));
  now = readFile(bare);
  EXPECT_EQ(now.substr(0, 4), std::string("ID3\x03", 4));
  EXPECT_EQ(now.substr(tagRegion(now)), audio);
  EXPECT_EQ(now.substr(tagRegion(now) - 256, 256), std::string(256, '\0'));
}

TEST_F(Id3v2File, ZeroPaddingBehindAnOldTagCountsAsItsRegion) {
  const std::string body = frame3("TIT2", bytes({0}) + "T") + frame3("TPE1", bytes({0}) + "A");
  const std::string old = id3Tag(3, 0, body + std::string(1000 - body.size(), '\0'));
  const std::string mp3 = file("p.mp3", old + std::string(200, '\0') + "\xFF\xFB audio");
  CID3v2Tag tag;
  ASSERT_TRUE(readID3v2(q(mp3), tag));
  tag.setFrameID3v2("TIT2", "Title");
  ASSERT_TRUE(writeID3v2(q(mp3), tag));
  const std::string now = readFile(mp3);
  // The old tag is 10 + 1000 bytes with 200 zeros behind it. The body ends in zero, so the write
  // counts those zeros in and declares 1200 instead of 1000; the audio stays at 1210.
  EXPECT_EQ(tagRegion(now), 1210u);
  EXPECT_EQ(now.substr(1210), "\xFF\xFB audio");
}

TEST_F(Id3v2File, TagsItCannotReadWholeAreNeverWritten) {
  const std::string body = frame3("TIT2", bytes({0}) + "T") + frame3("TPE1", bytes({0}) + "A") + std::string(20, '\0');
  const struct {
    int version, flags;
    // Flag 16 alone can be read but not written, so reading a tag is no promise that it can be
    // replaced. 144 is 128 and 16 together and is refused by both.
    bool reads;
  } cases[] = {{2, 0, false}, {3, 64, false}, {3, 144, false}, {3, 16, true}, {5, 0, false}};
  for (const auto& c : cases) {
    const std::string mp3 = file("n.mp3", id3Tag(c.version, c.flags, body) + "audio");
    const std::string sum = sha256(mp3);
    CID3v2Tag tag;
    EXPECT_EQ(readID3v2(q(mp3), tag), c.reads) << c.version << "/" << c.flags;
    EXPECT_EQ(tag.getNbFrames(), c.reads ? 2 : 0);
    // Gives the refused tags a frame, since a tag without frames is turned down before the file is
    // even opened.
    tag.setFrameID3v2("TIT2", "Other");
    EXPECT_FALSE(writeID3v2(q(mp3), tag)) << c.version << "/" << c.flags;
    EXPECT_TRUE(tag.changed);
    EXPECT_EQ(sha256(mp3), sum);
  }
}

TEST_F(Id3v2File, AFailedReplaceKeepsTheFileAndTheChange) {
  const std::string folder = dir / "ro";
  QDir().mkpath(q(folder));
  const std::string mp3 = folder + "/r.mp3";
  writeFile(mp3, readFile(plainMp3()));
  const std::string sum = sha256(mp3);
  ::chmod(folder.c_str(), 0555);
  // The superuser writes into read-only folders, so the last step is made to fail instead.
  if (::geteuid() == 0) tagWriteCounters().failNextRename = true;
  CID3v2Tag tag;
  // writeTagToFile gets no path argument, so the tag itself has to name the file.
  tag.file = q(mp3);
  tag.setFrameID3v2("TIT2", "New");
  EXPECT_FALSE(writeTagToFile(tag));
  EXPECT_TRUE(tag.changed);
  EXPECT_EQ(sha256(mp3), sum);
  ::chmod(folder.c_str(), 0755);
  // Put back by hand because the switch outlives this test and could fail a later test's write.
  tagWriteCounters().failNextRename = false;
  // Only r.mp3 may be left, also when the copy was complete and just the rename failed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

}  // namespace
}  // namespace turnova
