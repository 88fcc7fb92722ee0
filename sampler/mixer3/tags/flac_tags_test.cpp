// FLAC tags on files from flac and metaflac (and python3 byte edits for damaged layouts),
// written back and checked with flac -t, metaflac and the blocks' own headers.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/shell_test_support.h"
#include "tags/tag_files.h"
#include "tags/tag_test_support.h"

namespace turnova {
namespace {

using namespace tagtest;

// Prints one line per metadata block: type, last flag, length.
const char* const kBlocks = R"(
import sys
b = open(sys.argv[1], 'rb').read()
at = 4
while at + 4 <= len(b):
    h, n = b[at], int.from_bytes(b[at + 1:at + 4], 'big')
    print(h & 127, h >> 7, n)
    at += 4 + n
    if h >> 7: break
)";

// Builds real FLAC files in a scratch directory by running sox and flac, then inspects them with
// metaflac and python3, so those tools must be installed. Tests change a file through edit(),
// which takes the same tag reading and writing functions as the program, and compare the block
// list before and after.
class FlacTags : public ::testing::Test {
 protected:
  void SetUp() override { testing::testApp(); }

  // Tags are put between single quotes on the command line, so a tag text must not contain one.
  // The -f switch lets a test build the same file name again.
  std::string flac(const std::string& name, const std::vector<std::string>& tags, const std::string& extra = "") {
    const std::string wav = dir / "tone.wav", path = dir / name;
    // The tone is made once per scratch directory and shared by the files built from it; it is
    // also one of the two entries the directory counts below expect.
    if (!std::filesystem::exists(wav)) runCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440");
    std::string args;
    for (const std::string& t : tags) args += " --tag='" + t + "'";
    runCommand("flac -s -f" + args + " " + extra + " -o '" + path + "' '" + wav + "'");
    return path;
  }
  static std::string blocks(const std::string& path) { return python(kBlocks, "'" + path + "'"); }
  // Error output is merged in, so a message from flac fails the comparison even when the exit code
  // is 0.
  static bool decodes(const std::string& path) { return runCommand("flac -s -t '" + path + "' 2>&1; echo $?") == "0\n"; }
  static std::string tagOf(const std::string& path, const std::string& name) {
    return runCommand("metaflac --show-tag=" + name + " '" + path + "'");
  }
  // True only when the changed tag was written; the tag is first filled from the file, so the
  // change applies on top of what was there.
  static bool edit(const std::string& path, const std::function<void(CID3v2Tag&)>& change) {
    CID3v2Tag tag;
    tag.initTagFromFile(q(path));
    change(tag);
    return writeTagToFile(tag);
  }

  ScratchDir dir;
};

TEST_F(FlacTags, LongerTagGrowsTheBlockAndKeepsPaddingAndLastFlags) {
  const std::string path = flac("Artist - Song.flac", {"TITLE=Song", "ARTIST=Artist", "ENCODEDBY=kept"});
  const std::string before = blocks(path);
  // "4 0 " is a comment block (type 4) without the last flag; the growth checked below needs
  // another block behind it.
  ASSERT_NE(before.find("4 0 "), std::string::npos) << "comment block not last: " << before;
  const auto size = std::filesystem::file_size(path);
  // The title grows from 4 to 104 bytes. The file must grow by exactly those 100, which shows that
  // the padding was not used up to absorb them.
  ASSERT_TRUE(edit(path, [](CID3v2Tag& t) { t.setFrameID3v2("TIT2", "Song" + std::string(100, 's')); }));
  EXPECT_EQ(std::filesystem::file_size(path), size + 100);
  const std::string after = blocks(path);
  // Compares from the padding line (type 1) to the end of the list, so its length and last flag
  // must both be unchanged.
  EXPECT_EQ(after.substr(after.find("\n1 ")), before.substr(before.find("\n1 "))) << "padding as it was";
  EXPECT_TRUE(decodes(path));
  EXPECT_EQ(tagOf(path, "TITLE"), "TITLE=Song" + std::string(100, 's') + "\n");
  EXPECT_EQ(tagOf(path, "ENCODEDBY"), "ENCODEDBY=kept\n");
  EXPECT_NE(runCommand("metaflac --list '" + path + "'").find("]: ENCODEDBY=kept\n"), std::string::npos);
  // The two entries are the tone and the FLAC file; a leftover temporary copy would be a third.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no copy left";

  // A comment block that is the last block stays the last one.
  const std::string last = flac("last.flac", {"TITLE=Last"}, "--no-padding --no-seektable");
  // Expects a 34-byte first block followed directly by the comment block with its last flag set.
  // The comment's length is taken from the output itself, so its value is not tested.
  ASSERT_EQ(blocks(last), "0 0 34\n4 1 " + blocks(last).substr(blocks(last).find("4 1 ") + 4));
  ASSERT_TRUE(edit(last, [](CID3v2Tag& t) { t.setFrameID3v2("TPE1", "Someone"); }));
  // The comment must still be on the second line and still carry the last flag.
  EXPECT_EQ(blocks(last).find("4 1 "), blocks(last).find('\n') + 1);
  EXPECT_TRUE(decodes(last));
  EXPECT_EQ(tagOf(last, "ARTIST"), "ARTIST=Someone\n");
}

TEST_F(FlacTags, TitleOrArtistMakeTheReadCountAndTheFileNameFillsTheRest) {
  CID3v2Tag tag;
  EXPECT_TRUE(readFlacTag(q(flac("a.flac", {"TITLE=Only title"})), tag));
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Only title");

  // Without a title or artist readFlacTag answers false, yet initTagFromFile keeps the album it
  // found and takes artist and title from the two sides of " - " in the file name.
  const std::string albumOnly = flac("The Band - The Song.flac", {"ALBUM=Record"});
  CID3v2Tag other;
  EXPECT_FALSE(readFlacTag(q(albumOnly), other));
  other.initTagFromFile(q(albumOnly));
  EXPECT_EQ(other.getFrameID3v2("TALB"), "Record");
  EXPECT_EQ(other.getFrameID3v2("TPE1"), "The Band");
  EXPECT_EQ(other.getFrameID3v2("TIT2"), "The Song");
}

TEST_F(FlacTags, OfTwoCommentBlocksTheFirstIsReadAndReplaced) {
  // The inserted body has 4 + 1 + 4 + 4 + 12 = 25 bytes: the vendor length, the vendor, a count of
  // one, the field's length and the field. Its type byte leaves the last flag clear, so the walk
  // goes on to the blocks behind it.
  const std::string path = flac("two.flac", {"TITLE=First"});
  // A second comment block (TITLE=Second) put right behind the first.
  python(R"(
import sys, struct
b = bytearray(open(sys.argv[1], 'rb').read())
at = 4
while True:
    h, n = b[at], int.from_bytes(b[at + 1:at + 4], 'big')
    if h & 127 == 4: break
    at += 4 + n
vendor = b'v'
body = struct.pack('<I', len(vendor)) + vendor + struct.pack('<I', 1) + struct.pack('<I', 12) + b'TITLE=Second'
block = bytes([4]) + len(body).to_bytes(3, 'big') + body
end = at + 4 + n
open(sys.argv[1], 'wb').write(bytes(b[:end]) + block + bytes(b[end:]))
)", "'" + path + "'");
  CID3v2Tag tag;
  ASSERT_TRUE(readFlacTag(q(path), tag));
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "First");
  tag.setFrameID3v2("TIT2", "Changed");
  ASSERT_TRUE(writeTagToFile(tag));
  // The second block's text must still be in the file, since only the first block is replaced.
  EXPECT_NE(readFile(path).find("TITLE=Second"), std::string::npos);
  CID3v2Tag again;
  readFlacTag(q(path), again);
  EXPECT_EQ(again.getFrameID3v2("TIT2"), "Changed");
  EXPECT_TRUE(decodes(path));
}

TEST_F(FlacTags, DamagedOrUnfittingFilesAreNeverWritten) {
  // damage alters the file before the tag is read from it; change alters the tag afterwards, just
  // before the write that must fail.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    std::function<void(CID3v2Tag&)> change;
  };
  const auto setTitle = [](CID3v2Tag& t) { t.setFrameID3v2("TIT2", "New"); };
  // The cases fail at different points: a block end past the file, a comment of more than 16777215
  // bytes (the text alone has 16777216), and a file whose first four bytes are no longer "fLaC".
  const Case cases[] = {
      {"comment block longer than the file",
       [](const std::string& p) {
         // 0xFFFFF0 still fits the 24-bit length field, but it is far more than one second of
         // sound takes up.
         python("import sys\nb = bytearray(open(sys.argv[1], 'rb').read())\nat = 4\n"
                "while b[at] & 127 != 4: at += 4 + int.from_bytes(b[at + 1:at + 4], 'big')\n"
                "b[at + 1:at + 4] = (0xFFFFF0).to_bytes(3, 'big')\nopen(sys.argv[1], 'wb').write(b)\n",
                "'" + p + "'");
       },
       setTitle},
      {"comment over 24 bits", [](const std::string&) {},
       [](CID3v2Tag& t) { t.setFrameID3v2("COMM", std::string(16777216, 'x')); }},
      {"ID3v2 tag in front", [](const std::string& p) { writeFile(p, id3Tag(3, 0, std::string(10, '\0')) + readFile(p)); },
       setTitle},
  };
  for (const Case& c : cases) {
    // The same name is rebuilt in each round, so damage from one case does not reach the next.
    const std::string path = flac("Someone - Something.flac", {"TITLE=Old", "ARTIST=Someone"});
    c.damage(path);
    // Hashed after the damage, because the damaged file is what the refused write has to leave
    // alone.
    const std::string before = sha256(path);
    CID3v2Tag tag;
    tag.initTagFromFile(q(path));
    c.change(tag);
    EXPECT_FALSE(writeTagToFile(tag)) << c.name;
    EXPECT_EQ(sha256(path), before) << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << c.name;
  }
  const std::string prefixed = flac("x.flac", {"TITLE=Hidden"});
  writeFile(prefixed, id3Tag(3, 0, std::string(10, '\0')) + readFile(prefixed));
  CID3v2Tag tag;
  EXPECT_FALSE(readFlacTag(q(prefixed), tag));
  // readFlacTag itself takes nothing from the file name, so the title stays empty.
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "");
}

}  // namespace
}  // namespace turnova
