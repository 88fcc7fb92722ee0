/*
 * Builds small MP4 files with ffmpeg and mutagen, edits them through CID3v2Tag's readM4A and
 * writeM4A, and checks the outcome with other programs: mutagen, AtomicParsley, ffmpeg and
 * ffprobe. A test that cares where the bytes lie takes the atom layout as a line of text before
 * and after the write and compares parts of it. M4aFile holds the scratch directory and the file
 * in it, so a test edits a copy of its own. The tests need Python, mutagen and those programs on
 * the machine.
 */
#include "library/tags/m4a_tags.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "deckcore/byte_order.h"
#include "library/tags/file_replacement.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

using namespace test;

const std::string kIlst = "moov.udta.meta.ilst.";

// Offsets of mdat and sizes of every free atom (nested ones included), and the file size.
const char kAtomLayout[] = R"(
import sys, struct, os
d = open(sys.argv[1], 'rb').read()
out = []
def walk(off, end, cont):
    while off + 8 <= end:
        s, t = struct.unpack('>I4s', d[off:off + 8])
        if s < 8: break
        if t == b'mdat': out.append('mdat@%d' % off)
        if t == b'free': out.append('free=%d' % s)
        if t in cont:
            walk(off + 8 + (4 if t == b'meta' else 0), off + s, cont if t != b'ilst' else [])
        off += s
walk(0, len(d), [b'moov', b'udta', b'meta'])
print(' '.join(out), 'size=%d' % len(d))
)";

// `dir` has to stay declared in front of `path`: members are initialised in that order, and the
// path is built from the directory.
struct M4aFile {
  ScratchDir dir;
  std::string path = dir / "song.m4a";
  // A three-second AAC file made by ffmpeg, then given tags by mutagen (`f` is the MP4 object).
  M4aFile(const std::string& ffmpegFlags, const std::string& mutagen) {
    runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=3 -c:a aac " + ffmpegFlags + " '" + path + "'");
    if (!mutagen.empty()) run(mutagen);
  }
  // The file is opened as `f` before the script runs; a script that changes it must call f.save()
  // itself. What print writes comes back with its newline, which is why the expected strings end
  // in one.
  std::string run(const std::string& mutagen) const {
    return python("import sys\nfrom mutagen.mp4 import MP4, MP4FreeForm, MP4Cover\nf = MP4(sys.argv[1])\n" + mutagen,
                  "'" + path + "'");
  }
  std::string layout() const { return python(kAtomLayout, "'" + path + "'"); }
  // Gives the raw value behind the type code and locale, so a test can compare bytes that mutagen
  // would turn into numbers. The file is read anew at each call.
  std::string value(const std::string& item) const {
    M4ATag t;
    t.readFile(path, nullptr, false);
    return t.root.getData(kIlst + item + ".data");
  }
};

const char kFaststart[] = "-movflags +faststart";
// The padding callback asks mutagen for 1024 spare bytes, which become the free atom that later
// edits draw on.
const char kTitled[] = "f['\\xa9nam'] = 'Short'\nf.save(padding=lambda info: 1024)";

// Size of the first free atom in file order, its header included; -1 when the layout names none.
// The walk enters moov, udta and meta, so a free atom inside meta counts too.
int freeSize(const std::string& layout) {
  const size_t at = layout.find("free=");
  return at == std::string::npos ? -1 : std::stoi(layout.substr(at + 5));
}
// Keeps the text form, such as "mdat@4096", which is enough to see whether it changed. The space
// searched for is there because size= closes the line; a layout without mdat makes substr throw.
std::string mdatOffset(const std::string& layout) {
  const size_t at = layout.find("mdat@");
  return layout.substr(at, layout.find(' ', at) - at);
}
std::string fileSize(const std::string& layout) { return layout.substr(layout.find("size=")); }

TEST(M4aTags, TitleGrowthIsTakenFromTheFreeAtom) {
  M4aFile f(kFaststart, kTitled);
  const std::string before = f.layout();
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readM4A(f.path));
  EXPECT_EQ(tag.getFrameText("TIT2"), "Short");
  EXPECT_EQ(tag.getFrameText("TLEN"), "3000");
  tag.setFrame("TIT2", "Twenty characters!!!", 3);
  ASSERT_TRUE(tag.writeM4A(f.path));
  const std::string after = f.layout();
  // The new title has 20 characters and the old one 5, so the free atom gives up exactly 15 bytes
  // while the media data and the file size stay put.
  EXPECT_EQ(freeSize(after), freeSize(before) - 15) << before << " / " << after;
  EXPECT_EQ(mdatOffset(after), mdatOffset(before));
  EXPECT_EQ(fileSize(after), fileSize(before));
  EXPECT_EQ(f.run("print(f['\\xa9nam'][0])"), "Twenty characters!!!\n");
  EXPECT_NE(runCommand("AtomicParsley '" + f.path + "' -t 2>&1").find("Twenty characters!!!"), std::string::npos);
}

// The decoded audio, as ffmpeg hears it.
std::string audioMd5(const std::string& path) {
  return runCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -f md5 - 2>&1");
}

// Tags that outgrow every free atom, in either layout: the movie atom grows where it lies; in
// front of the media data it moves that data and the chunk offsets follow, behind it nothing
// else moves. The audio decodes as before and other readers read the new tags.
TEST(M4aTags, TagsThatOutgrowTheFreeSpaceAreWrittenInEitherLayout) {
  const struct {
    const char* name;
    const char* ffmpegFlags;
    bool mediaMoves;
  } layouts[] = {{"moov first, no padding", kFaststart, true}, {"moov behind the media data (ffmpeg's own)", "", false}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    M4aFile f(l.ffmpegFlags, "f['\\xa9nam'] = 'Short'\nf.save(padding=lambda info: 0)");
    const std::string before = f.layout(), audio = audioMd5(f.path);
    // ffmpeg's messages come through the same pipe as the sum. Without this check, the same error
    // before and after the write would pass for unchanged audio.
    ASSERT_EQ(audio.rfind("MD5=", 0), 0u) << audio;
    CID3v2Tag tag;
    ASSERT_TRUE(tag.readM4A(f.path));
    tag.setFrame("TIT2", "A much longer title than before", 3);
    tag.setFrame("TPE1", "Someone", 3);
    tag.setFrame("TBPM", "126", 3);
    ASSERT_TRUE(tag.writeM4A(f.path));
    const std::string after = f.layout();
    EXPECT_EQ(mdatOffset(after) != mdatOffset(before), l.mediaMoves) << before << " / " << after;
    EXPECT_EQ(f.run("print(f['\\xa9nam'][0], f['\\xa9ART'][0], f['tmpo'][0])"), "A much longer title than before Someone 126\n");
    EXPECT_EQ(audioMd5(f.path), audio);
    // A second tag object, so that the title comes from the file and not from frames `tag` still
    // holds.
    CID3v2Tag back;
    ASSERT_TRUE(back.readM4A(f.path));
    EXPECT_EQ(back.getFrameText("TIT2"), "A much longer title than before");
    // Shrinking again gives the same audio too.
    back.setFrame("TIT2", "S", 3);
    ASSERT_TRUE(back.writeM4A(f.path));
    EXPECT_EQ(f.run("print(f['\\xa9nam'][0])"), "S\n");
    EXPECT_EQ(audioMd5(f.path), audio);
  }
}

TEST(M4aTags, NumbersAreSixteenBitAndRatingsRoundTrip) {
  M4aFile f(kFaststart, kTitled);
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readM4A(f.path));
  tag.setFrame("TRCK", "3/12", 3);
  tag.setFrame("TBPM", "127.6", 3);
  tag.setRatingByte(128);
  ASSERT_TRUE(tag.writeM4A(f.path));
  // The item is four 16-bit big-endian fields: 3 is stored as 0, 3 and 12 as 0, 12, with a zero
  // field on either side.
  EXPECT_EQ(f.value("trkn"), bytes({0, 0, 0, 3, 0, 12, 0, 0}));
  EXPECT_EQ(f.run("print(f['tmpo'][0], f['trkn'][0])"), "128 (3, 12)\n");
  // 128 of 255 is 50.2 percent, stored as the text 50. Back the other way 50 * 255 / 100 is 127.5,
  // which the loop below expects to read as 128 again.
  EXPECT_EQ(f.value("rate"), "50");

  // 300 is 1 * 256 + 44 and needs both bytes of the item, while 255 is the largest tempo that
  // leaves the high byte zero.
  for (const char* bpm : {"300", "255"}) {
    tag.setFrame("TBPM", bpm, 3);
    ASSERT_TRUE(tag.writeM4A(f.path));
    CID3v2Tag back;
    ASSERT_TRUE(back.readM4A(f.path));
    EXPECT_EQ(back.getFrameText("TBPM"), bpm);
    EXPECT_EQ(back.getFrameText("TRCK"), "3/12");
    EXPECT_EQ(back.getRatingByte(), 128);
  }
  // A track number above its total, 12 of 3, is expected to read as the number alone, and a file
  // with no rate item as rating 0.
  f.run("f['trkn'] = [(12, 3)]\ndel f['rate']\nf.save()");
  CID3v2Tag back;
  ASSERT_TRUE(back.readM4A(f.path));
  EXPECT_EQ(back.getFrameText("TRCK"), "12");
  EXPECT_EQ(back.getRatingByte(), 0);
}

TEST(M4aTags, ItemsMapOntoFrames) {
  loadGenreList(std::string(TNV_SOURCE_DIR) + "/data/ID3genre.txt");
  const std::string png = "\x89PNG\r\n\x1a\nfake";
  M4aFile f(kFaststart,
            "f['covr'] = [MP4Cover(b'\\x89PNG\\r\\n\\x1a\\nfake', imageformat=MP4Cover.FORMAT_PNG)]\n"
            "f['----:com.apple.iTunes:iTunNORM'] = [MP4FreeForm(b' 000003E8 000003E8 0 0 0 0 00004000 00002000 0 0')]\n"
            "f['desc'] = 'From desc'\nf['\\xa9day'] = '2019-05-01'\nf['rate'] = '100'\n"
            "for i in range(5): f['----:com.apple.iTunes:CUEPOINT%d' % i] = [MP4FreeForm(b'%d000.7' % (i + 1))]\n"
            "f.save(padding=lambda info: 1024)");
  {  // mutagen writes no gnre atom: it goes in as raw bytes, taken from the free atom
    M4ATag t;
    ASSERT_TRUE(t.readFile(f.path, nullptr, true));
    // The path stops at gnre, without a last part "data", so the value must bring the data atom
    // itself: 4 bytes of size, 4 of type, 8 of type code and locale and 2 of value make 18. The
    // value 17 counts genres from one, hence entry 16 of the list below.
    t.root.setData(kIlst + "gnre", be32(18) + "data" + std::string(8, '\0') + bytes({0, 17}), 0);
    ASSERT_TRUE(t.writeFile(f.path, t.heldBytes));
  }
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readM4A(f.path));
  EXPECT_EQ(tag.getFrameText("TCON"), (*id3GenreList())[16]);
  // The literal is cut before "cover" because c is a hex digit and would join the \x03. The length
  // is given since the text holds nulls: 1 + 10 + 1 + 1 + 5 + 1 = 19.
  EXPECT_EQ(*tag.findFrame("APIC", true), std::string("\0image/jpeg\0\x03" "cover\0", 19) + png);
  const ReplayGain g = tag.getReplayGain();
  // The first two iTunNORM fields are hex 3E8, 1000, which stands for a gain of 0 dB. The seventh,
  // hex 4000, is 16384, half of 32768, hence the peak of 0.5.
  EXPECT_FLOAT_EQ(g.trackGain, 0.0f);
  EXPECT_FLOAT_EQ(g.peak, 0.5f);
  EXPECT_EQ(tag.getCommentText(), "From desc");
  EXPECT_EQ(tag.getFrameText("TYER"), "2019");
  EXPECT_EQ(tag.getRatingByte(), 255);
  // CUEPOINT4 holds 5000.7, and the fraction is dropped. The items end at number 4, so index 5
  // gives -1.
  EXPECT_EQ(tag.getTimingEvent(224, 4), 5000);
  EXPECT_EQ(tag.getTimingEvent(224, 5), -1);
  loadGenreList("missing.txt");

  // With the old events cleared, only the two added here remain. The file still has CUEPOINT0 to
  // CUEPOINT4, so the write must also remove numbers 2 to 4.
  tag.setFrame("ETCO", nullptr, 3);
  tag.addTimingEvent(1500, 224);
  tag.addTimingEvent(2500, 224);
  ASSERT_TRUE(tag.writeM4A(f.path));
  EXPECT_EQ(f.run("print(sorted(k for k in f.keys() if 'CUEPOINT' in k))"),
            "['----:com.apple.iTunes:CUEPOINT0', '----:com.apple.iTunes:CUEPOINT1']\n");
  CID3v2Tag back;
  ASSERT_TRUE(back.readM4A(f.path));
  EXPECT_EQ(back.getTimingEvent(224, 1), 2500);
  EXPECT_EQ(back.getTimingEvent(224, 2), -1);
}

TEST(M4aTags, ANewMetaAtomCarriesItsHandler) {
  // ffmpeg's reserved moov space, with udta cut out and given to the free atom behind moov,
  // so that mdat (and every chunk offset) stays where it was.
  M4aFile f("-fflags +bitexact -map_metadata -1 -moov_size 4096", "");
  // The four-byte size lies in front of each type name, hence the - 4. moov's size drops by that
  // of udta and the free atom's rises by the same amount, so everything behind them keeps its
  // offset.
  python(R"(
import sys, struct
p = sys.argv[1]; d = open(p, 'rb').read()
moov = d.index(b'moov') - 4; ms = struct.unpack('>I', d[moov:moov + 4])[0]
u = d.index(b'udta', moov) - 4; us = struct.unpack('>I', d[u:u + 4])[0]
free = moov + ms; fs = struct.unpack('>I', d[free:free + 4])[0]
out = d[:moov] + struct.pack('>I', ms - us) + d[moov + 4:u] + d[u + us:free] + struct.pack('>I', fs + us) + d[free + 4:]
open(p, 'wb').write(out)
)",
         "'" + f.path + "'");
  ASSERT_EQ(f.layout().find("udta"), std::string::npos);
  CID3v2Tag tag;
  // This tag has read no file: writeM4A has to merge its frames into a movie atom that has no
  // udta, meta or ilst yet.
  tag.setFrame("TIT2", "Fresh", 3);
  tag.setFrame("TPE1", "Someone", 3);
  ASSERT_TRUE(tag.writeM4A(f.path));
  EXPECT_EQ(f.run("print(f['\\xa9nam'][0], f['\\xa9ART'][0])"), "Fresh Someone\n");
}

TEST(M4aTags, TheMovieHeaderGivesTheLength) {
  ScratchDir dir;
  // Version and flags, two times, then time scale and duration: 441000 / 44100 is 10 seconds,
  // expected as 10000 milliseconds. The 80 zero bytes fill the content up to 100.
  std::string mvhd = std::string(4, '\0') + std::string(8, '\0') + be32(44100) + be32(441000) + std::string(80, '\0');
  const std::string moov = be32(8 + 8 + uint32_t(mvhd.size())) + "moov" + be32(8 + uint32_t(mvhd.size())) + "mvhd" + mvhd;
  writeFile(dir / "a.m4a", be32(16) + "ftypM4A " + be32(0) + moov);
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readM4A(dir / "a.m4a"));
  EXPECT_EQ(tag.getFrameText("TLEN"), "10000");
  EXPECT_FALSE(tag.readM4A(dir / "missing.m4a"));
  EXPECT_EQ(deckcore_ntohl(0x01020304u), 0x04030201u);
}

// Set before the fork, so the child inherits the value; at namespace scope the hook can read it
// without a capture.
uint64_t killAfterBytes = 0;

// A write killed after every 4 KB of its copy leaves the old file or the new one, each played
// by ffprobe and read by mutagen, never a file half written.
TEST(M4aTags, AWriteKilledAnywhereLeavesTheOldOrTheNewFile) {
  M4aFile f(kFaststart, kTitled);
  const std::string original = readFile(f.path);
  int killed = 0, finished = 0;
  // The limit grows by 4 KB until a child gets through the whole write; the 64 MB bound ends the
  // loop if none ever does.
  for (uint64_t limit = 4096; finished == 0 && limit < 64 * 1024 * 1024; limit += 4096) {
    writeFile(f.path, original);
    killAfterBytes = limit;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      tagWriteCounters().afterCopyBlock = [](uint64_t written) {
        // _exit ends the child on the spot, running no destructors or exit handlers, much as a
        // kill would.
        if (written >= killAfterBytes) ::_exit(3);
      };
      CID3v2Tag tag;
      // The comma drops what setFrame returns, so `ok` needs both the read and the write to
      // succeed.
      const bool ok = tag.readM4A(f.path) && (tag.setFrame("TIT2", "Twenty characters!!!", 3), tag.writeM4A(f.path));
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 3 is the hook's kill and 0 a finished write; 1 means that reading or writing
    // failed by itself, which is an error at any limit.
    ASSERT_NE(WEXITSTATUS(status), 1) << limit;
    (WEXITSTATUS(status) == 3 ? killed : finished) += 1;
    const std::string title = f.run("print(f['\\xa9nam'][0])");
    EXPECT_EQ(title, WEXITSTATUS(status) == 3 ? "Short\n" : "Twenty characters!!!\n") << limit;
    EXPECT_EQ(runCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + f.path + "' 2>&1"), "aac\n")
        << limit;
    // What a killed writer leaves is its unfinished copy, never inside the file.
    for (const auto& entry : std::filesystem::directory_iterator(f.dir.path())) {
      if (entry.path() != f.path) std::filesystem::remove(entry.path());
    }
  }
  // At least four kills show that the hook fired at several points of the copy, not just that one
  // write finished.
  EXPECT_GT(killed, 3);
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace deckcore
