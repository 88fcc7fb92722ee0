// WMA tags from ffmpeg's files and from ASF headers written object by object in python3:
// the content description, typed extended attributes, the file's bit rate, and damaged headers.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/shell_test_support.h"
#include "tags/tag_files.h"
#include "tags/tag_test_support.h"

namespace turnova {
namespace {

using namespace tagtest;

// Writes argv[2] as an ASF header chosen by argv[1] (the object names are the ASF ones).
const char* const kAsf = R"(
import struct, sys, uuid
def guid(s): return uuid.UUID(s).bytes_le
HEADER, PROPS = '75B22630-668E-11CF-A6D9-00AA0062CE6C', '8CABDCA1-A947-11CF-8EE4-00C00C205365'
DESC, EXT = '75B22633-668E-11CF-A6D9-00AA0062CE6C', 'D2D0A440-E307-11D2-97F0-00A0C95EA850'
def obj(g, body): return guid(g) + struct.pack('<Q', 24 + len(body)) + body
def u16(s): return (s + '\0').encode('utf-16-le') if s else b''
def desc(title, author): return obj(DESC, struct.pack('<5H', len(u16(title)), len(u16(author)), 0, 0, 0) + u16(title) + u16(author))
def attr(name, typ, value): return struct.pack('<H', len(u16(name))) + u16(name) + struct.pack('<HH', typ, len(value)) + value
def ext(*attrs): return obj(EXT, struct.pack('<H', len(attrs)) + b''.join(attrs))
def props(rate): return obj(PROPS, bytes(76) + struct.pack('<I', rate))
def header(*objs, g=HEADER): return guid(g) + struct.pack('<QI', 30 + sum(map(len, objs)), len(objs)) + b'\1\2' + b''.join(objs)
dword = lambda v: struct.pack('<I', v)
mode = sys.argv[1]
if mode == 'typed':
    h = header(props(128000), desc('Title', 'Author'),
               ext(attr('WM/SharedUserRating', 3, dword(99)), attr('WM/Track', 3, dword(4)),
                   attr('WM/Genre', 0, u16('Old')), attr('WM/GENRE', 0, u16('New')), attr('WM/BPM', 5, struct.pack('<H', 128)),
                   attr('WM/CuePoint0', 0, u16('1500')), attr('WM/Picture', 1, b'\x00\x01\x02')))
    data = h + bytes(4000000 - len(h))
elif mode == 'rating50':
    data = header(desc('T', ''), ext(attr('WM/AlbumArtist', 0, u16('x')), attr('WM/Author', 0, u16('A')),
                                     attr('WM/SharedUserRating', 3, dword(50))))
elif mode == 'noauthor':
    data = header(desc('Only a title', ''))
elif mode == 'badguid':
    data = header(desc('Title', 'Author'), g=DESC)
open(sys.argv[2], 'wb').write(data)
)";

// Gives each test its own scratch directory, where the fixture files are made by running ffmpeg or
// the script above.
class WmaTags : public ::testing::Test {
 protected:
  void SetUp() override { testing::testApp(); }
  // The mode must be one the script knows, since it has no default data to write. The name matters
  // too: initTagFromFile can take artist and title from it.
  std::string asf(const std::string& mode, const std::string& name) {
    const std::string path = dir / name;
    // The path is quoted because some of the file names contain spaces.
    python(kAsf, mode + " '" + path + "'");
    return path;
  }
  ScratchDir dir;
};

TEST_F(WmaTags, FfmpegFilesGiveTitleAndArtist) {
  // The first name holds no artist and title pair, so the expected values can only come from the
  // attributes; the second name differs from its stored title on purpose.
  const std::string both = dir / "file name.wma", titleOnly = dir / "Name Artist - Name Title.wma";
  runCommand("ffmpeg -v error -f lavfi -i sine=d=1 -c:a wmav2 -metadata title='Real Title' -metadata artist='Real Artist' '" +
             both + "'");
  runCommand("ffmpeg -v error -f lavfi -i sine=d=1 -c:a wmav2 -metadata title='Real Title' '" + titleOnly + "'");
  CID3v2Tag tag;
  EXPECT_TRUE(readWmaTag(q(both), tag));
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Real Title");
  EXPECT_EQ(tag.getFrameID3v2("TPE1"), "Real Artist");

  // With no artist stored, readWmaTag returns false. The expected title is then the one in the
  // file name, not the stored "Real Title".
  CID3v2Tag named;
  named.initTagFromFile(q(titleOnly));
  EXPECT_EQ(named.getFrameID3v2("TIT2"), "Name Title") << "from the file name only";
  EXPECT_EQ(named.getFrameID3v2("TPE1"), "Name Artist");
}

TEST_F(WmaTags, AttributesBecomeFramesWithTypedValuesAsDecimalText) {
  CID3v2Tag tag;
  ASSERT_TRUE(readWmaTag(q(asf("typed", "typed.wma")), tag));
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Title");
  EXPECT_EQ(tag.getFrameID3v2("TPE1"), "Author");
  // The stored rating 99 is the top of its scale and maps to 255.
  EXPECT_EQ(tag.getRating(), 255);
  EXPECT_EQ(tag.getFrameID3v2("TRCK"), "4");
  // Stored as a two-byte word, where the track number above is a four-byte double word; both
  // arrive as decimal text.
  EXPECT_EQ(tag.getFrameID3v2("TBPM"), "128");
  // The script writes WM/Genre and then WM/GENRE, which are one attribute because letter case is
  // ignored.
  EXPECT_EQ(tag.getFrameID3v2("TCON"), "New") << "the later of two values";
  // The script pads the file to 4000000 bytes and sets 128000 bits a second: 4000000 / 128000 *
  // 8000 = 250000 ms.
  EXPECT_EQ(tag.getFrameID3v2("TLEN"), "250000");
  // Only WM/CuePoint0 is written, so the cue loop stops after one event, with the time taken from
  // the text "1500".
  EXPECT_EQ(getETCOEventTime(0, &tag, 224), 1500);

  CID3v2Tag rated;
  // The content description has an empty author, which adds no attribute; the artist comes from
  // the extended WM/Author, so the result is still true.
  EXPECT_TRUE(readWmaTag(q(asf("rating50", "rating.wma")), rated));
  EXPECT_EQ(rated.getRating(), 129);

  CID3v2Tag noAuthor;
  noAuthor.initTagFromFile(q(asf("noauthor", "Some Artist - Some Song.wma")));
  EXPECT_EQ(noAuthor.getFrameID3v2("TIT2"), "Some Song");
  EXPECT_EQ(noAuthor.getFrameID3v2("TPE1"), "Some Artist");

  // This file starts with the content description's GUID in place of the header's. That makes it
  // no ASF file, which is a success with an empty list, not a read error.
  AsfAttributeList list;
  EXPECT_TRUE(readAsfAttributes(q(asf("badguid", "bad.wma")), list));
  EXPECT_TRUE(list.names.empty());
}

TEST_F(WmaTags, TruncatedAndGarbledHeadersEndWithFalse) {
  // This mode has no padding after the last object, so every cut removes bytes the walk needs. The
  // padded "typed" file would still read well with its tail cut off.
  const std::string whole = readFile(asf("rating50", "whole.wma"));
  const std::string path = dir / "cut.wma";
  // Cuts below 16 bytes pass readAsfAttributes as no ASF file; readWmaTag is still false there
  // because no title or author was set.
  for (size_t n = 0; n < whole.size(); ++n) {
    writeFile(path, whole.substr(0, n));
    CID3v2Tag tag;
    EXPECT_FALSE(readWmaTag(q(path), tag)) << "cut at " << n;
  }
  // Starts after the header GUID, so the file is still taken for ASF and the walk really meets the
  // changed counts, sizes, types and lengths.
  for (size_t i = 16; i < whole.size(); ++i) {
    // In an object's size, for example, 0xff in the third byte exceeds kMaxObjectSize and ends the
    // walk, while in the second it points past the end of this small file.
    for (char garble : {'\xff', '\x00', '\x80'}) {
      std::string bytes = whole;
      bytes[i] = garble;
      writeFile(path, bytes);
      CID3v2Tag tag;
      readWmaTag(q(path), tag);  // any answer, but no fault (the sanitizer builds check)
    }
  }
}

}  // namespace
}  // namespace turnova
