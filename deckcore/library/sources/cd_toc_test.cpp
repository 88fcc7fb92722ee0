// Disc ids, tables of contents of disc images, and the CD-TEXT and CD-database track tags read
// from cache files built byte by byte.
#include "library/sources/cd_toc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "library/sources/cd_track_tags.h"
#include "library/sources/sources_test_support.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"

namespace deckcore {
namespace {

// Works out the same id on its own, so a slip in the C++ code cannot hide in both. Each input line
// holds the track starts and then the lead-out, all in frames; the three fields are shifted into
// one number instead of being printed side by side.
constexpr const char* kDiscIdReference = R"PY(
import sys
def digits(n):
    s = 0
    while n > 0:
        s += n % 10; n //= 10
    return s
for line in open(sys.argv[1]):
    frames = [int(x) for x in line.split()]
    offsets, leadout = frames[:-1], frames[-1]
    n = sum(digits(o // 75) for o in offsets)
    t = leadout // 75 - offsets[0] // 75
    print('%08x' % ((n % 0xff) << 24 | t << 8 | len(offsets)))
)PY";

// A .cue over a .bin of `sectors` raw sectors (sparse: only the table matters), tracks starting
// at the given logical sectors.
std::string writeImage(const std::string& folder, const std::string& name, const std::vector<int>& starts, int sectors) {
  const std::string bin = folder + "/" + name + ".bin";
  std::ofstream(bin).close();
  // Growing the empty file gives it its full length without writing any audio; the lead-out the
  // tests expect follows from that length.
  std::filesystem::resize_file(bin, uint64_t(sectors) * 2352);
  std::ostringstream cue;
  cue << "FILE \"" << name << ".bin\" BINARY\n";
  for (size_t i = 0; i < starts.size(); ++i) {
    const int f = starts[i];
    char msf[16];
    // Sector 15612 is written as 03:28:12; the sheet counts from the start of the file, so the 150
    // pregap frames are not in it.
    std::snprintf(msf, sizeof msf, "%02d:%02d:%02d", f / 4500, f / 75 % 60, f % 75);
    cue << "  TRACK " << (i < 9 ? "0" : "") << i + 1 << " AUDIO\n    INDEX 01 " << msf << "\n";
  }
  const std::string path = folder + "/" + name + ".cue";
  std::ofstream(path) << cue.str();
  return path;
}

// The table of the worked example: starts 00:02:00, 03:30:12, 07:00:40, last length 04:10:20.
std::string exampleDisc(const std::string& folder) { return writeImage(folder, "example", {0, 15612, 31390}, 50161); }

TEST(CdToc, TheWorkedExampleGivesItsOffsetsLeadOutAndId) {
  // The lead-out is 31540 + 18770 + 1 = 50311 frames, which is 11:10:61.
  const std::vector<CdTocEntry> table = buildCdToc({150, 15762, 31540}, (4 * 60 + 10) * 75 + 20);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].offset, 150);
  EXPECT_EQ(table[1].offset, 15762);
  EXPECT_EQ(table[2].offset, 31540);
  EXPECT_EQ(table[1].minute * 10000 + table[1].second * 100 + table[1].frame, 33012);
  EXPECT_EQ(table[3].minute, 11);
  EXPECT_EQ(table[3].second, 10);
  EXPECT_EQ(table[3].frame, 61);
  EXPECT_EQ(cdDiscId(table), "0b029c03");

  test::ScratchDir dir;
  std::string id;
  std::vector<CdTocEntry> read;
  // The same disc as an image: its starts lie 150 frames lower and it has 50161 sectors, 150 fewer
  // than the lead-out's offset of 50311, so the id must come out the same.
  ASSERT_EQ(readCdToc(exampleDisc(dir.path()), id, &read), 3);
  EXPECT_EQ(id, "0b029c03");
  EXPECT_EQ(read[2].offset, 31540);
  EXPECT_EQ(read[3].minute * 10000 + read[3].second * 100 + read[3].frame, 111061);
}

TEST(CdToc, IdsAgreeWithAReferenceOnRandomTables) {
  test::ScratchDir dir;
  std::mt19937 random(44);
  std::ofstream tables(dir / "tables.txt");
  std::vector<std::string> ours;
  for (int i = 0; i < 1000; ++i) {
    const int n = std::uniform_int_distribution<int>(1, 99)(random);
    std::vector<int32_t> starts;
    int32_t at = 150 + std::uniform_int_distribution<int>(0, 3)(random) * 75;
    for (int t = 0; t < n; ++t) {
      starts.push_back(at);
      at += std::uniform_int_distribution<int>(75, 75 * 900)(random);
    }
    // buildCdToc adds one frame after the last track, so one is taken off here to put the lead-out
    // exactly at the final position.
    const std::vector<CdTocEntry> table = buildCdToc(starts, at - starts.back() - 1);
    for (int32_t s : starts) tables << s << ' ';
    tables << table.back().minute * 4500 + table.back().second * 75 + table.back().frame << '\n';
    ours.push_back(cdDiscId(table));
  }
  // The script runs as another process, so the buffered lines must be written out before it
  // starts.
  tables.close();
  std::ofstream(dir / "ref.py") << kDiscIdReference;
  std::istringstream theirs(test::runCommand("python3 '" + dir / "ref.py" + "' '" + dir / "tables.txt" + "'"));
  std::string line;
  int compared = 0;
  for (; std::getline(theirs, line) && compared < 1000; ++compared) ASSERT_EQ(ours[size_t(compared)], line) << compared;
  // The loop also ends early when the script prints too little or nothing, which would pass unseen
  // without this count.
  EXPECT_EQ(compared, 1000);
}

TEST(CdToc, AnImageMadeFromAudioReadsAsCdInfoReportsIt) {
  test::ScratchDir dir;
  // At 44100 stereo samples of 4 bytes a second, 16.3 seconds fill 1222.5 sectors, so the file
  // ends in the middle of one.
  ASSERT_EQ(system(("sox -q -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw '" + dir / "audio.bin" +
                    "' synth 16.3 sine 440 2>/dev/null").c_str()),
            0);
  std::ofstream(dir / "audio.cue") << "FILE \"audio.bin\" BINARY\n"
                                      "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                      "  TRACK 02 AUDIO\n    INDEX 01 00:05:10\n"
                                      "  TRACK 03 AUDIO\n    INDEX 01 00:11:74\n";
  std::string id;
  std::vector<CdTocEntry> table;
  ASSERT_EQ(readCdToc(dir / "audio.cue", id, &table), 3);

  // cd-info lists "  N: MM:SS:FF  LSN  audio ..." rows, the lead-out as track 170.
  const std::string info = test::runCommand("cd-info --no-header --no-device-info --no-cddb --no-analyze --cue-file '" +
                                            dir / "audio.cue" + "' 2>/dev/null");
  std::istringstream rows(info);
  std::string line;
  std::vector<int32_t> lsns;
  while (std::getline(rows, line)) {
    int track = 0, m = 0, s = 0, f = 0, lsn = 0;
    if (std::sscanf(line.c_str(), " %d: %d:%d:%d %d", &track, &m, &s, &f, &lsn) == 5) lsns.push_back(lsn);
  }
  // Three tracks and the lead-out; the loop below indexes all four, so a short listing has to stop
  // the test here.
  ASSERT_EQ(lsns.size(), 4u) << info;
  std::ofstream(dir / "ref.py") << kDiscIdReference;
  std::ofstream tables(dir / "tables.txt");
  for (size_t t = 0; t < 4; ++t) {
    // cd-info's numbers are logical sectors, so the pregap is added before comparing and before
    // the script derives the id.
    EXPECT_EQ(table[t].minute * 4500 + table[t].second * 75 + table[t].frame, lsns[t] + 150) << t;
    tables << lsns[t] + 150 << ' ';
  }
  tables.close();
  EXPECT_EQ(id + "\n", test::runCommand("python3 '" + dir / "ref.py" + "' '" + dir / "tables.txt" + "'"));
}

// One 18-byte pack: type, track, sequence, character position (bit 7: double-byte), 12 text
// bytes, two CRC bytes that nothing checks.
std::string pack(int type, int track, int position, const std::string& text) {
  std::string p = {char(type), char(track), 0, char(position)};
  std::string body = text;
  // Short text is filled with zeros, which the parser takes for the ends of further empty strings;
  // longer text is cut to 12 bytes.
  body.resize(12, '\0');
  return p + body + std::string(2, '\0');
}

// The drive's reply (header with the big-endian length after its length field) plus the
// four zero bytes the cache file ends in.
std::string cdTextCache(const std::string& packs) {
  // The length counts the two header bytes after it and the packs: six packs give 6 * 18 + 2 =
  // 110.
  const size_t length = packs.size() + 2;
  return std::string{char(length >> 8), char(length & 255), 0, 0} + packs + std::string(4, '\0');
}

// Each test gets a scratch folder with its own cache folder and the example disc, whose id and
// track count make the cache files 0b029c03_3.toc and 0b029c03_3.txt.
class CdTrackTags : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "cddb");
    setCddbCacheFolder(dir / "cddb/");
    disc = exampleDisc(dir.path());
  }
  // The cache folder is process-wide, so it is cleared lest later tests look into this one's
  // folder.
  void TearDown() override { setCddbCacheFolder(""); }
  // Joins the frames that are present, in a fixed order; a missing frame leaves no trace, so one
  // comparison also shows that a frame was removed.
  std::string frames(CID3v2Tag& tag) {
    std::string out;
    for (const char* id : {"TIT2", "TPE1", "TALB", "TCON", "TYER", "TRCK"}) {
      const std::string* v = tag.findFrame(id, false);
      if (v) out += std::string(id) + "=" + *v + ";";
    }
    return out;
  }
  test::ScratchDir dir;
  std::string disc;
};

TEST_F(CdTrackTags, CdTextPacksNameTracksFromTheCacheFile) {
  // Explicit lengths keep the zeros inside the literals. One pack ends Sun and Moon and begins
  // Stars, which the next pack finishes at position 3; track 1 has only a double-byte performer,
  // so its title stays empty and its genre comes from the disc.
  const std::string packs = pack(0x80, 0, 0, std::string("Hits\0", 5)) + pack(0x81, 0, 0, "Band") +
                            pack(0x80, 2, 0, std::string("Sun\0Moon\0Sta", 12)) + pack(0x80, 4, 3, std::string("rs\0", 3)) +
                            pack(0x81, 1, 0x80, std::string("\xdc\0n\0\xef\0", 6)) + pack(0x87, 0, 0, "Pop");
  test::writeFile(dir / "cddb/0b029c03_3.toc", cdTextCache(packs));
  const int64_t driveReads = cdTextDriveReads.load();
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Track02.cda", "TIT2=Sun;TPE1=Band;TALB=Hits;TCON=Pop;TRCK=02;"},
      {"Track03.cda", "TIT2=Moon;TPE1=Band;TALB=Hits;TCON=Pop;TRCK=03;"},
      {"Track04.cda", "TIT2=Stars;TPE1=Band;TALB=Hits;TCON=Pop;TRCK=04;"},
      {"Track01.cda", "TPE1=\xc3\x9cn\xc3\xaf;TALB=Hits;TCON=Pop;TRCK=01;"},
      {"0b029c03_Track03.cda", "TIT2=Moon;TPE1=Band;TALB=Hits;TCON=Pop;TRCK=03;"},
      // "k7" is no number: track 0 takes the disc values alone.
      {"Track7.cda", "TPE1=Band;TALB=Hits;TCON=Pop;TRCK=00;"},
  };
  for (const Case& c : cases) {
    CID3v2Tag tag;
    // An old title must be replaced even by nothing: track 1 has none, and its expected frames
    // hold no TIT2.
    tag.setFrame("TIT2", "old", 3);
    EXPECT_TRUE(readCdTextTrackTag(disc + "/" + c.name, tag)) << c.name;
    EXPECT_EQ(frames(tag), c.expected) << c.name;
  }
  EXPECT_EQ(cdTextDriveReads.load(), driveReads);
}

TEST_F(CdTrackTags, NoCdTextLeavesTheTagAlone) {
  const int64_t driveReads = cdTextDriveReads.load();
  CID3v2Tag tag;
  tag.setFrame("TIT2", "kept", 3);
  // A 3-byte file says the disc has none: the drive is not asked.
  test::writeFile(dir / "cddb/0b029c03_3.toc", "abc");
  EXPECT_FALSE(readCdTextTrackTag(disc + "/Track01.cda", tag));
  EXPECT_EQ(cdTextDriveReads.load(), driveReads);

  // Without a cache file the drive is asked once; an image never answers, so the empty marker
  // stops the next reading from asking again.
  std::filesystem::remove(dir / "cddb/0b029c03_3.toc");
  EXPECT_FALSE(readCdTextTrackTag(disc + "/Track01.cda", tag));
  EXPECT_FALSE(readCdTextTrackTag(disc + "/Track02.cda", tag));
  // The first call asked and wrote the marker; the second found it, so two calls make one drive
  // read.
  EXPECT_EQ(cdTextDriveReads.load(), driveReads + 1);
  EXPECT_EQ(std::filesystem::file_size(dir / "cddb/0b029c03_3.toc"), 0u);

  // A disc that cannot be read gives -1 and writes no cache file at all.
  std::filesystem::remove(dir / "cddb/0b029c03_3.toc");
  std::string id = "unchanged";
  EXPECT_EQ(readCdToc(dir / "missing.cue", id), -1);
  EXPECT_EQ(id, "unchanged");
  test::writeFile(dir / "broken.cue", "not a cue sheet");
  EXPECT_EQ(readCdToc(dir / "broken.cue", id), -1);
  EXPECT_FALSE(readCdTextTrackTag(dir / "missing.cue/Track01.cda", tag));
  EXPECT_FALSE(readCdTextTrackTag(dir / "broken.cue/Track01.cda", tag));
  // A folder or a FIFO in the drive's place is no disc: libcdio ended the process on the folder,
  // and the FIFO held the reader.
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* drive : {"folder", "fifo"}) {
    EXPECT_EQ(readCdToc(dir / drive, id), -1) << drive;
    EXPECT_FALSE(readCdTextTrackTag(dir / drive + "/Track01.cda", tag)) << drive;
  }
  // The marker was removed above, so a file here could only come from the readings that failed.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "cddb"));
  EXPECT_EQ(frames(tag), "TIT2=kept;");
}

TEST_F(CdTrackTags, RecordRulesNameOneTrack) {
  // Various lets " - " split a title into performer and song, while Band keeps the same title
  // whole. A third " / " piece in DTITLE gives no artist. Track 4 is found with an empty title
  // though the disc has three tracks; track 2 without a TTITLE line, and track 0, are not found
  // and keep the old frames.
  struct Case {
    const char* record;
    const char* track;
    bool found;
    const char* expected;
  } cases[] = {
      {"DTITLE=Various / Hits 2000\r\nTTITLE0=Someone - Song\r\n", "Track01.cda", true,
       "TIT2=Song;TPE1=Someone;TALB=Hits 2000;TRCK=01;"},
      {"DTITLE=Band / Album\r\nDGENRE= Rock \r\nDYEAR=1999\r\nTTITLE0=Someone - Song\r\n", "Track01.cda", true,
       "TIT2=Someone - Song;TPE1=Band;TALB=Album;TCON=Rock;TYER=1999;TRCK=01;"},
      {"DTITLE=A / B / C\r\nTTITLE1=Two\r\n", "Track02.cda", true, "TIT2=Two;TALB=A / B / C;TRCK=02;"},
      {"DTITLE=Band / Album\r\nTTITLE3=\r\n", "Track04.cda", true, "TPE1=Band;TALB=Album;TRCK=04;"},
      {"DTITLE=Band / Album\r\nTTITLE0=a=b\r\n", "Track01.cda", true, "TIT2=a=b;TPE1=Band;TALB=Album;TRCK=01;"},
      {"DTITLE=Band / Album\r\nTTITLE0=One\r\n", "Track02.cda", false, "TIT2=old;"},
      {"DTITLE=Band / Album\r\nTTITLE0=One\r\n", "Track7.cda", false, "TIT2=old;"},
  };
  for (const Case& c : cases) {
    test::writeFile(dir / "cddb/0b029c03_3.txt", c.record);
    CID3v2Tag tag;
    tag.setFrame("TIT2", "old", 3);
    EXPECT_EQ(readCddbTrackTag(tag, disc + "/" + c.track), c.found) << c.record;
    EXPECT_EQ(frames(tag), c.expected) << c.record;
    if (c.found) {
      EXPECT_FALSE(tag.changed);
    }
  }
  // The last record is still on disk; with no cache folder set it must not be looked for.
  setCddbCacheFolder("");
  CID3v2Tag tag;
  EXPECT_FALSE(readCddbTrackTag(tag, disc + "/Track01.cda"));
}

}  // namespace
}  // namespace deckcore
