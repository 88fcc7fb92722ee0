/*
 * Runs CID3v2Tag against real files in scratch folders and checks the resulting bytes, inodes,
 * links and attributes, not just what the tag reports about itself. The usual path is to build a
 * file from raw frames, read it, change frames, write it, then read it back with a second tag
 * object so that nothing held in memory can hide a bad write. Two kinds of write are told apart
 * throughout: in place when the new tag fits the old tag's space, and through a copy when it does
 * not. The hooks and counters from tagWriteCounters() let tests inject a failure or measure
 * written bytes; they outlast a single write, so tests compare differences or reset them. The last
 * suite uses mutagen as an independent reader and writer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "library/tags/file_replacement.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"
#include "library/tags/tag_text.h"
#include "ordinary_user.h"

namespace deckcore {
namespace {

using namespace test;

// Starts with an MPEG frame sync and ends in text that begins with "TAG", so a write that cuts,
// shifts or misreads the end of the audio shows up in the comparisons.
const std::string kAudio = "\xFF\xFB\x90\x64" + std::string(3000, 'a') + "TAG-like tail";
// Both frames use encoding byte 0, one byte per character, and no padding follows them. One more
// character in the title is therefore enough to outgrow a tag built from this alone.
const std::string kTitleArtist = frame3("TIT2", bytes({0}) + "Title") + frame3("TPE1", bytes({0}) + "Artist");

// Counts directory entries, symbolic links included. Tests use it to show that no temporary copy
// stays behind after a write, whether it succeeded or failed.
size_t filesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// The size sits in bytes 6 to 9 with seven bits in each, so 0, 0, 2, 1 means 2 * 128 + 1 = 257. It
// covers frames and padding but not the 10-byte header, and the file must hold at least 10 bytes.
uint32_t tagBodySize(const std::string& file) {
  const auto* b = reinterpret_cast<const uint8_t*>(file.data()) + 6;
  return uint32_t(b[0]) << 21 | uint32_t(b[1]) << 14 | uint32_t(b[2]) << 7 | b[3];
}

// Covers three writes in a row: one that outgrows the tag, one that uses the padding the first
// left, and one that shrinks the tag.
TEST(Id3Writing, GrowsThroughACopyWithPaddingThenEditsInPlace) {
  ScratchDir dir;
  const std::string path = dir / "song.mp3";
  writeFile(path, id3Tag(3, 0, kTitleArtist) + kAudio);
  ::chmod(path.c_str(), 0640);

  CID3v2Tag tag;
  ASSERT_TRUE(tag.readMp3(path));
  tag.setFrame("TIT2", "Title!", 3);
  ASSERT_TRUE(tag.writeMp3(path));
  std::string file = readFile(path);
  // "Title!" is one byte longer than "Title" because the edited frame keeps its 8-bit encoding. A
  // switch to UTF-16 would break this sum.
  const size_t frames = kTitleArtist.size() + 1;
  ASSERT_EQ(file.size(), 10 + frames + 256 + kAudio.size());
  EXPECT_EQ(file.substr(10 + frames, 256), std::string(256, '\0'));
  EXPECT_EQ(file.substr(file.size() - kAudio.size()), kAudio);
  EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
  EXPECT_EQ(filesIn(dir.path()), 1u);
  EXPECT_FALSE(tag.changed);

  // Taken after the first write, since that one put a new file under the name. From here on an
  // unchanged inode proves that the write went in place.
  const ino_t inode = statOf(path).st_ino;
  // The counter adds up over writes, so only the difference from this value belongs to the next
  // one.
  const uint64_t written = tagWriteCounters().bytesWritten;
  tag.setFrame("TALB", "Album", 3);
  ASSERT_TRUE(tag.writeMp3(path));
  EXPECT_EQ(statOf(path).st_ino, inode);
  EXPECT_EQ(readFile(path).size(), file.size());
  // Only the tag's bytes were written.
  EXPECT_EQ(tagWriteCounters().bytesWritten - written, 10 + frames + 256);

  // A null text removes the frame. With the shorter title the frames now take less room, and the
  // file must still keep its length, the freed bytes becoming padding.
  tag.setFrame("TALB", nullptr, 3);
  tag.setFrame("TIT2", "T", 3);
  ASSERT_TRUE(tag.writeMp3(path));
  EXPECT_EQ(statOf(path).st_ino, inode);
  file = readFile(path);
  EXPECT_EQ(file.size(), 10 + frames + 256 + kAudio.size());
  CID3v2Tag again;
  EXPECT_TRUE(again.readMp3(path));
  EXPECT_EQ(again.getFrameText("TIT2"), "T");
  EXPECT_EQ(again.findFrameObject("TALB"), nullptr);
}

// Simulates another program appending to the file between our read and our write.
TEST(Id3Writing, AFileChangedSinceItsReadIsNotOverwrittenInPlace) {
  ScratchDir dir;
  const std::string path = dir / "song.mp3";
  writeFile(path, id3Tag(3, 0, kTitleArtist) + kAudio);
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readMp3(path));
  tag.setFrame("TIT2", "Title!", 3);
  ASSERT_TRUE(tag.writeMp3(path));  // a copy with room: the next edit goes in place
  const std::string before = readFile(path);
  tag.setFrame("TIT2", "Other", 3);
  // The hook's lambda captures nothing, so the path reaches it through a static variable.
  static std::string changedPath;
  changedPath = path;
  // Runs inside writeMp3, just before the checked write, which is the moment a change by someone
  // else would otherwise go unnoticed.
  tagWriteCounters().beforeCheckedWrite = [](const std::string&) {
    std::ofstream(changedPath, std::ios::app | std::ios::binary) << "more audio";
  };
  // The refused write must leave the appended bytes and the old tag exactly as they were.
  EXPECT_FALSE(tag.writeMp3(path));
  // Without this the retry below would be disturbed by a further append. That retry succeeds with
  // the same tag object and no new read, so the refused edit was not lost.
  tagWriteCounters().beforeCheckedWrite = nullptr;
  EXPECT_EQ(readFile(path), before + "more audio");
  EXPECT_TRUE(tag.writeMp3(path));
  CID3v2Tag again;
  ASSERT_TRUE(again.readMp3(path));
  EXPECT_EQ(again.getFrameText("TIT2"), "Other");
}

// A copy goes where the file is: through a symbolic link (which stays one), onto every hard
// link of the file (the links stay one file), with its extended attributes.
TEST(Id3Writing, LinksStayLinksAndAttributesStay) {
  ScratchDir dir;
  const std::string real = dir / "real.mp3", link = dir / "link.mp3", second = dir / "second.mp3";
  writeFile(real, id3Tag(3, 0, kTitleArtist) + kAudio);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // Some file systems hold no user attributes, so the result is remembered and the later check is
  // made only where setting one worked.
  const bool attributes = ::setxattr(real.c_str(), "user.rating", "5", 1, 0) == 0;
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readMp3(link));
  tag.setFrame("TIT2", "A title that needs a copy", 3);
  ASSERT_TRUE(tag.writeMp3(link));
  // lstat looks at the link itself; stat would follow it and report a regular file even if the
  // link were intact.
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  CID3v2Tag again;
  ASSERT_TRUE(again.readMp3(real));
  EXPECT_EQ(again.getFrameText("TIT2"), "A title that needs a copy");
  char value[8] = {};
  if (attributes) {
    // getxattr returns the length of the value, 1 byte for "5".
    EXPECT_EQ(::getxattr(real.c_str(), "user.rating", value, sizeof value), 1);
  }
  EXPECT_EQ(filesIn(dir.path()), 2u);

  ASSERT_EQ(::link(real.c_str(), second.c_str()), 0);
  const ino_t inode = statOf(real).st_ino;
  ASSERT_TRUE(tag.readMp3(second));
  // 600 characters cannot fit in 256 bytes of padding, so the tag must grow. A plain rename would
  // give only this name the new file and split the hard links, hence the inode checks on both
  // names.
  tag.setFrame("TALB", std::string(600, 'x'), 3);
  ASSERT_TRUE(tag.writeMp3(second));
  EXPECT_EQ(statOf(real).st_ino, inode);
  EXPECT_EQ(statOf(second).st_ino, inode);
  EXPECT_EQ(statOf(real).st_nlink, 2u);
  ASSERT_TRUE(again.readMp3(real));
  EXPECT_EQ(again.getFrameText("TALB"), std::string(600, 'x'));
  EXPECT_EQ(readFile(real).substr(readFile(real).size() - kAudio.size()), kAudio);
  // No copy or backup is left beside them.
  EXPECT_EQ(filesIn(dir.path()), 3u);
}

// readMp3 returns false for a file without a tag, yet the same object can be filled and written
// afterwards.
TEST(Id3Writing, UntaggedFileGetsTagPaddingAndAllItsContent) {
  ScratchDir dir;
  const std::string path = dir / "plain.mp3";
  writeFile(path, kAudio);
  CID3v2Tag tag;
  EXPECT_FALSE(tag.readMp3(path));
  tag.setFrame("TIT2", "New", 3);
  ASSERT_TRUE(tag.writeMp3(path));
  const std::string file = readFile(path);
  EXPECT_EQ(file.substr(file.size() - kAudio.size()), kAudio);
  // The terms are tag header 10, frame header 10, encoding byte 1, text 8 (a 2-byte order mark and
  // three 2-byte characters), then the padding.
  EXPECT_EQ(file.size(), 10 + 10 + 1 + 8 + 256 + kAudio.size());  // one UTF-16 title frame
  EXPECT_EQ(file.substr(0, 4), "ID3\x03");
  // The size field must count the padding too, or a reader would look for audio inside it.
  EXPECT_EQ(tagBodySize(file), file.size() - 10 - kAudio.size());
}

TEST(Id3Writing, TextEncodingPerVersion) {
  ScratchDir dir;
  for (int version : {3, 4}) {
    const std::string path = dir / ("v" + std::to_string(version) + ".mp3");
    // A body of 300 zero bytes gives a tag of the wanted version with no frames and ample room, so
    // the new title's encoding follows from the version alone.
    writeFile(path, id3Tag(version, 0, std::string(300, '\0')) + kAudio);
    CID3v2Tag tag;
    tag.readMp3(path);
    tag.setFrame("TIT2", "Aé", 3);
    ASSERT_TRUE(tag.writeMp3(path));
    CID3v2Tag back;
    back.readMp3(path);
    const CID3Frame* f = back.findFrameObject("TIT2");
    ASSERT_NE(f, nullptr);
    if (version == 3) {
      EXPECT_EQ(f->additionalHeader, bytes({1}));
      // Little-endian UTF-16 after its order mark: é is U+00E9 and becomes E9 00. Version 4 below
      // keeps the UTF-8 bytes as they are.
      EXPECT_EQ(f->data, bytes({0xFF, 0xFE, 'A', 0, 0xE9, 0}));
    } else {
      EXPECT_EQ(f->additionalHeader, bytes({3}));
      EXPECT_EQ(f->data, "Aé");
    }
  }
}

// Version 2.3 has no UTF-8, so a comment held in UTF-8 is written in UTF-16, its description
// too: a description left in 8 bits under the UTF-16 encoding byte has no terminator a reader
// finds, and the iTunes comment would then read as the one without a description.
TEST(Id3Writing, Utf8CommentsKeepTheirDescriptionsInVersion3) {
  ScratchDir dir;
  const std::string path = dir / "comments.mp3";
  // The layout is encoding byte 3, language, description, one zero byte, text. The iTunes comment
  // comes first, so getCommentText must pass over it to find the one whose description is empty.
  const std::string itunes = frame3("COMM", bytes({3}) + "eng" + "iTunNORM" + '\0' + " 0000012A 00000132");
  const std::string plain = frame3("COMM", bytes({3}) + "eng" + '\0' + "plain comment");
  writeFile(path, id3Tag(3, 0, kTitleArtist + itunes + plain + std::string(64, '\0')) + kAudio);
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readMp3(path));
  ASSERT_EQ(tag.getCommentText(), "plain comment");
  // Editing an unrelated frame is enough: the write lays out the whole tag again, so untouched
  // comments are converted as well.
  tag.setFrame("TALB", "Album", 3);
  ASSERT_TRUE(tag.writeMp3(path));
  CID3v2Tag back;
  ASSERT_TRUE(back.readMp3(path));
  EXPECT_EQ(back.getCommentText(), "plain comment");
  const CID3Frame* first = back.findFrameObject("COMM");
  ASSERT_NE(first, nullptr);
  // The description ends in two zero bytes, the terminator of UTF-16 text, and the language
  // between encoding byte and description stays in 8 bits.
  EXPECT_EQ(first->additionalHeader, bytes({1}) + "eng" + utf8ToUtf16WithMarks("iTunNORM") + std::string(2, '\0'));
}

// Each case carries a header feature or an older version that the write must turn into a plain tag
// while it keeps the frames and the audio.
TEST(Id3Writing, OldLayoutsAreRewrittenCleanly) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::string tag;
  };
  // Version 2.2 uses three-letter frame names. XYZ has no four-letter counterpart, so it is read
  // and counted but left out of the rewritten tag.
  const std::string v22 = frame2("TT2", bytes({0}) + "Title") + frame2("TP1", bytes({0}) + "Artist") + frame2("XYZ", "odd") + std::string(16, '\0');
  const Case cases[] = {
      {"footer", id3Tag(4, 0x10, frame4("TIT2", bytes({0}) + "Title") + frame4("TPE1", bytes({0}) + "Artist"))},
      {"version 2.2", id3Tag(2, 0, v22)},
      {"extended header", id3Tag(3, 0x40, be32(6) + std::string(6, '\0') + kTitleArtist + frame3("TALB", bytes({0}) + "Album"))},
      {"experimental flag", id3Tag(3, 0x20, kTitleArtist + frame3("TALB", bytes({0}) + "Album"))},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "old.mp3";
    std::string content = c.tag;
    // A footer repeats the header's seven bytes after the mark, with "3DI" in place of "ID3", and
    // lies between the tag and the audio.
    if (std::string(c.what) == "footer") content += "3DI" + c.tag.substr(3, 7);
    writeFile(path, content + kAudio);
    CID3v2Tag tag;
    ASSERT_TRUE(tag.readMp3(path)) << c.what;
    const int before = tag.getFrameCount();
    tag.setFrame("TCON", "House", 3);
    ASSERT_TRUE(tag.writeMp3(path)) << c.what;
    const std::string file = readFile(path);
    EXPECT_EQ(file.substr(file.size() - kAudio.size()), kAudio) << c.what;
    EXPECT_EQ(file.find("3DI"), std::string::npos) << c.what;
    EXPECT_EQ(file.find("XYZ"), std::string::npos) << c.what;
    CID3v2Tag back;
    EXPECT_TRUE(back.readMp3(path)) << c.what;
    const int dropped = std::string(c.what) == "version 2.2" ? 1 : 0;
    // For version 2.2, three frames are read, TCON is added and XYZ dropped, which leaves 3 + 1 -
    // 1 = 3. In the other cases the count grows by one.
    EXPECT_EQ(back.getFrameCount(), before + 1 - dropped) << c.what;
    // Version 4 stays 4, while 2.2 is raised to 3.
    EXPECT_EQ(back.version, std::string(c.what) == "footer" ? 4 : 3) << c.what;
    EXPECT_EQ(back.headerFlags, 0) << c.what;
  }
}

TEST(Id3Writing, RefusesWhatItCannotDoSafely) {
  ScratchDir dir;
  const std::string future = dir / "future.mp3";
  writeFile(future, id3Tag(5, 0, kTitleArtist) + kAudio);
  // The tag object has never read this file, so the refusal has to come from what writeMp3 finds
  // in the file itself.
  const std::string futureSum = sha256(future);
  CID3v2Tag tag;
  tag.setFrame("TIT2", "x", 3);
  EXPECT_FALSE(tag.writeMp3(future));
  EXPECT_EQ(sha256(future), futureSum);

  // A copy that cannot be renamed into place (as in a read-only folder).
  const std::string path = dir / "song.mp3";
  writeFile(path, kAudio);
  const std::string sum = sha256(path);
  tagWriteCounters().failNextRename = true;
  EXPECT_FALSE(tag.writeMp3(path));
  // After a failed write the edit still counts as unsaved, so a caller can try again.
  EXPECT_TRUE(tag.changed);
  EXPECT_EQ(sha256(path), sum);
  // The two entries are future.mp3 and song.mp3; the copy that could not be renamed has been
  // removed.
  EXPECT_EQ(filesIn(dir.path()), 2u);

  CID3v2Tag empty;
  EXPECT_FALSE(empty.writeMp3(path));
  EXPECT_FALSE(tag.writeMp3(dir / "missing.mp3"));
}

TEST(Id3Writing, RefusesAReadOnlyFolderForAnOrdinaryUser) {
  // Root may create files in a folder whatever its mode, so the 0555 below only has an effect for
  // an ordinary user.
  TNV_RUN_AS_ORDINARY_USER();
  ScratchDir dir;
  const std::string path = dir / "song.mp3";
  writeFile(path, kAudio);
  const std::string sum = sha256(path);
  ::chmod(dir.path().c_str(), 0555);
  CID3v2Tag tag;
  tag.setFrame("TIT2", "x", 3);
  // The file has no tag space to reuse, so the write needs a new file in a folder that accepts
  // none.
  EXPECT_FALSE(tag.writeMp3(path));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(sha256(path), sum);
}

// Tags written by mutagen survive our read, edit and write: every frame, the audio bytes, and
// texts other readers show exactly.
class Id3MutagenRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(Id3MutagenRoundTrip, KeepsFramesAndAudio) {
  const int version = GetParam();
  ScratchDir dir;
  const std::string original = dir / "original.mp3", path = dir / "song.mp3";
  std::filesystem::copy_file(plainMp3(), original);
  python(R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TBPM, POPM, TXXX, ETCO, APIC, COMM, WOAR
t = ID3()
t.add(TIT2(encoding=3, text="Crème Brûlée"))
t.add(TPE1(encoding=3, text="Artist"))
t.add(TBPM(encoding=3, text="128"))
t.add(POPM(email="someone@example.org", rating=196, count=3))
t.add(TXXX(encoding=3, desc="Label", text="Disco"))
t.add(ETCO(format=2, events=[(224 - 256, 1000), (225 - 256, 2000)]))  # types go in as signed bytes
t.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="cover", data=b"\xff\xd8" + bytes(5120)))
t.add(COMM(encoding=3, lang="eng", desc="iTunNORM", text=" 0000012A 00000132"))
t.add(COMM(encoding=3, lang="eng", desc="", text="plain comment"))
t.add(WOAR(url="https://example.org/artist"))
t.save(sys.argv[1], v2_version=int(sys.argv[2]))
)", "'" + original + "' " + std::to_string(version));
  // The original stays untouched as the reference for both the frame listing and the audio
  // comparison.
  std::filesystem::copy_file(original, path);
  // Leaves out the line with the tag's version and size and the title line, the two that the edit
  // may change. All other frames must be listed the same.
  const auto listing = [](const std::string& p) {
    std::string out;
    for (const std::string& line : split(runCommand("mid3v2 -l '" + p + "'"), "\n"))
      if (!hasPrefix(line, "IDv2 tag info") && !hasPrefix(line, "TIT2=")) out += line + "\n";
    return out;
  };

  CID3v2Tag tag;
  ASSERT_TRUE(tag.readMp3(path));
  EXPECT_EQ(tag.getCommentText(), "plain comment");
  // The script stores type 225 as 225 - 256 = -31, the same byte seen as signed. Asking for 225
  // must find it, and index 0 is the first event of that type.
  EXPECT_EQ(tag.getTimingEvent(225, 0), 2000);
  tag.setFrame("TIT2", "Crème Brûlée (Extended Mix)", 3);
  ASSERT_TRUE(tag.writeMp3(path));
  EXPECT_EQ(listing(path), listing(original));
  EXPECT_NE(runCommand("mid3v2 -l '" + path + "'").find("TIT2=Crème Brûlée (Extended Mix)"), std::string::npos);

  const auto audioOffset = [](const std::string& p) { return 10 + tagBodySize(readFile(p)); };
  // The tags may differ in length, so cmp skips each file's own tag. It prints nothing on a match,
  // and "same" appears only if it succeeds.
  EXPECT_EQ(runCommand("cmp -i " + std::to_string(audioOffset(original)) + ":" + std::to_string(audioOffset(path)) +
                       " '" + original + "' '" + path + "' && echo same"),
            "same\n");

  const std::string check = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(t.version[1], sorted({int(f.encoding) for f in t.values() if f.FrameID.startswith('T')}))
print(sorted((c.desc, c.text[0]) for c in t.getall('COMM')))
print(t['TXXX:Stimmung'].text[0] if 'TXXX:Stimmung' in t else '-')
print([w.url for w in t.getall('WOAR')])
)";
  const std::string encodings = version == 3 ? "3 [1]" : "4 [3]";
  // Only the first line is compared at this point; comments, user text and link are checked after
  // the second edit. Version 3 text must be all UTF-16 (1), version 4 all UTF-8 (3).
  EXPECT_EQ(split(python(check, "'" + path + "'"), "\n")[0], encodings);

  // Replaces only the comment with an empty description; the iTunNORM one must still be there in
  // the output below.
  tag.setFrame("COMM", "Größe ✓", 3);
  tag.setUserText("Stimmung", "Ärger");
  // A link frame has no encoding byte: other readers take its bytes as the address itself.
  tag.setFrame("WOAR", "https://example.org/künstler", 3);
  ASSERT_TRUE(tag.writeMp3(path));
  EXPECT_EQ(python(check, "'" + path + "'"), encodings +
                                                "\n[('', 'Größe ✓'), ('iTunNORM', ' 0000012A 00000132')]\nÄrger\n"
                                                "['https://example.org/künstler']\n");
  CID3v2Tag back;
  back.readMp3(path);
  EXPECT_EQ(back.getCommentText(), "Größe ✓");
  EXPECT_EQ(back.getUserText("Stimmung"), "Ärger");
}

// The number is passed to mutagen as the version to save and also picks the expected encodings.
INSTANTIATE_TEST_SUITE_P(Versions, Id3MutagenRoundTrip, ::testing::Values(3, 4));

}  // namespace
}  // namespace deckcore
