// RIFF chunks of WAV files from sox, given their chunks by a python3 writer, read and written
// back; checked with ffprobe, stat and the data chunk's bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "decks/etco_frame.h"
#include "platform/system/file_replacement.h"
#include "shell/shell_test_support.h"
#include "tags/tag_files.h"
#include "tags/tag_test_support.h"

namespace turnova {
namespace {

using namespace tagtest;

// The tests build their chunks with the code's own writer of numbers but read results with u32,
// which shares nothing with it.
std::string le32(std::uint32_t v) { return toUInt32LE(v); }

// Each point is name, position and byte offset, laid out as the 24-byte record that the reader
// expects.
std::string cueChunkData(std::initializer_list<std::array<std::uint32_t, 3>> points) {
  std::string d = le32(static_cast<std::uint32_t>(points.size()));
  for (const auto& p : points) d += le32(p[0]) + le32(p[1]) + "data" + le32(0) + le32(0) + le32(p[2]);
  return d;
}

// The length counts the text as given, so a test that wants a closing null puts it into the text.
std::string sub(const std::string& id, const std::string& text) {
  std::string s = id + le32(static_cast<std::uint32_t>(text.size())) + text;
  if (text.size() & 1) s += '\0';
  return s;
}

// Makes real WAV files in a scratch directory and takes written ones apart with its own small
// chunk reader, so that an error in the code's walk over the chunks is not repeated in the check.
class WavTags : public ::testing::Test {
 protected:
  void SetUp() override { testing::testApp(); }
  // A sox file of one second with the chunks put in front of its "data" chunk.
  std::string wav(const std::string& name, const std::vector<std::pair<std::string, std::string>>& chunks, int bits = 16) {
    const std::string path = dir / name;
    // One second of two channels at 44100 Hz is 176400 bytes with 16 bits and 264600 with 24,
    // which the offsets in the tests rely on. The quotes are needed for names with blanks.
    runCommand("sox -n -r 44100 -c 2 -b " + std::to_string(bits) + " '" + path + ".src.wav' synth 1 sine 440");
    std::string args;
    for (const auto& [id, data] : chunks) {
      // The data travels as hex because a command argument cannot hold null bytes.
      std::string hex;
      for (unsigned char c : data) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
      args += " '" + id + "' '" + hex + "'";
    }
    // The script drops the LIST chunk that sox may write, so a test sees no list but its own, and
    // puts the new chunks behind the others in front of "data". The RIFF length is computed anew.
    python(R"(
import struct, sys
src, dst, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
b = open(src, 'rb').read()
pos, before, rest = 12, b'', b''
while pos + 8 <= len(b):
    cid, n = b[pos:pos+4], struct.unpack('<I', b[pos+4:pos+8])[0]
    whole = b[pos:pos+8+n+(n & 1)]
    if cid == b'data':
        rest = b[pos:]
        break
    if cid != b'LIST':
        before += whole
    pos += 8 + n + (n & 1)
for i in range(0, len(extra), 2):
    d = bytes.fromhex(extra[i+1])
    before += extra[i].encode() + struct.pack('<I', len(d)) + d + (b'\0' if len(d) & 1 else b'')
body = b'WAVE' + before + rest
open(dst, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
)", "'" + path + ".src.wav' '" + path + "'" + args);
    return path;
  }
  static std::uint32_t u32(const std::string& f, size_t i) {
    return std::uint32_t(std::uint8_t(f[i])) | std::uint32_t(std::uint8_t(f[i + 1])) << 8 |
           std::uint32_t(std::uint8_t(f[i + 2])) << 16 | std::uint32_t(std::uint8_t(f[i + 3])) << 24;
  }
  // Where the "data" chunk's header starts (the end when there is none).
  static size_t dataOffset(const std::string& f) {
    // Steps from chunk to chunk instead of searching for "data", as those letters may also stand
    // inside another chunk.
    for (size_t pos = 12; pos + 8 <= f.size();) {
      if (f.compare(pos, 4, "data") == 0) return pos;
      const std::uint32_t n = u32(f, pos + 4);
      pos += 8 + n + (n & 1);
    }
    return f.size();
  }
  // Searches for chunk names use this part, so that audio bytes cannot match by chance.
  static std::string header(const std::string& f) { return f.substr(0, dataOffset(f)); }
  static std::string dataChunk(const std::string& f) { return f.substr(dataOffset(f)); }
  // The cue points of the file's "cue " chunk: name, position, sample offset.
  static std::vector<std::array<std::uint32_t, 3>> cues(const std::string& f) {
    std::vector<std::array<std::uint32_t, 3>> out;
    const size_t at = header(f).find("cue ");
    if (at == std::string::npos) return out;
    // The count follows the 8 bytes of the chunk's header, and the first record starts 4 bytes
    // later.
    for (std::uint32_t i = 0, n = u32(f, at + 8); i < n; ++i) {
      const size_t p = at + 12 + i * 24;
      out.push_back({u32(f, p), u32(f, p + 4), u32(f, p + 20)});
    }
    return out;
  }
  static std::uint32_t riffSize(const std::string& f) { return u32(f, 4); }
  std::string ffprobeTags(const std::string& path) {
    // Prints the values without their keys, separated by "|", on one line.
    return runCommand("ffprobe -v error -show_entries format_tags=title,artist -of compact=p=0:nk=1 '" + path + "'");
  }
  ScratchDir dir;
};

TEST_F(WavTags, CuePointsKeepTheirPlacesAndNames) {
  // Byte 176400 is exactly one second. The name 7 and position 9 differ from the number 0 that a
  // new point would get, so they show that the old point was kept.
  const std::string path = wav("cue.wav", {{"cue ", cueChunkData({{7, 9, 176400}})}});
  CID3v2Tag tag;
  tag.initTagFromFile(q(path));
  EXPECT_EQ(getETCOEventTime(0, &tag, kEtcoHotCue), 1000);
  EXPECT_EQ(tag.getFrameID3v2("TLEN"), "1000");
  tag.setFrameID3v2("TIT2", "Title");
  ASSERT_TRUE(writeWavTag(q(path), tag));
  EXPECT_EQ(cues(readFile(path)), (std::vector<std::array<std::uint32_t, 3>>{{7, 9, 176400}}));

  const struct {
    int ms;
    std::array<std::uint32_t, 3> point;
  } moves[] = {{1001, {7, 9, 176400}}, {1002, {0, 0, 176753}}};
  for (const auto& m : moves) {
    const std::string moved = wav("m.wav", {{"cue ", cueChunkData({{7, 9, 176400}})}});
    CID3v2Tag t;
    t.initTagFromFile(q(moved));
    // Empties the events first, so that the moved cue is the sole one.
    t.setFrameID3v2("ETCO", "");
    t.addToETCO(m.ms, kEtcoHotCue);
    ASSERT_TRUE(writeWavTag(q(moved), t));
    EXPECT_EQ(cues(readFile(moved)), (std::vector<std::array<std::uint32_t, 3>>{m.point})) << m.ms;
  }

  const std::string none = wav("none.wav", {});
  CID3v2Tag t;
  t.initTagFromFile(q(none));
  t.addToETCO(1, kEtcoHotCue);
  ASSERT_TRUE(writeWavTag(q(none), t));
  // 1 ms is byte 176, less than 250 from the zero entry the writer starts with, so the cue is
  // written at offset 0.
  EXPECT_EQ(cues(readFile(none)), (std::vector<std::array<std::uint32_t, 3>>{{0, 0, 0}})) << "the entry of zeros";
}

TEST_F(WavTags, TempoFromTheAcidChunk) {
  const auto acid = [](float bpm) {
    std::uint32_t bits;
    std::memcpy(&bits, &bpm, 4);
    // Twenty filler bytes and the tempo give the 24 bytes at which the chunk is read.
    return std::string(20, '\x01') + le32(bits);
  };
  const struct {
    float bpm;
    double read;
  } cases[] = {{50, 0}, {300, 0}, {120.5f, 120.5}};
  for (const auto& c : cases) {
    CID3v2Tag tag;
    tag.initTagFromFile(q(wav("a.wav", {{"acid", acid(c.bpm)}})));
    EXPECT_DOUBLE_EQ(tag.getBPM(), c.read) << c.bpm;
  }
  // A tempo change that keeps every chunk's size is written in place.
  const std::string path = wav("Artist - Title.wav", {{"acid", acid(120.5f)}, {"LIST", "INFO" + sub("INAM", std::string("Title\0", 6))}});
  CID3v2Tag tag;
  tag.initTagFromFile(q(path));
  const std::string data = dataChunk(readFile(path));
  // A file written in place keeps its inode, while a replacement renamed over it has another.
  const ino_t inode = statOf(path).st_ino;
  // The file already has "acid" and a list with the same title, so nothing is added and the header
  // keeps its length.
  tag.setBPM(128);
  ASSERT_TRUE(writeWavTag(q(path), tag));
  EXPECT_EQ(statOf(path).st_ino, inode);
  CID3v2Tag again;
  again.initTagFromFile(q(path));
  EXPECT_DOUBLE_EQ(again.getBPM(), 128);
  EXPECT_EQ(dataChunk(readFile(path)), data);
}

TEST_F(WavTags, InfoTextsAreRebuiltNotAdded) {
  const std::string path = wav("i.wav", {{"LIST", "INFO" + sub("INAM", std::string("Old\0", 4))}});
  CID3v2Tag tag;
  tag.initTagFromFile(q(path));
  EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Old");
  const std::string data = dataChunk(readFile(path));
  const ino_t inode = statOf(path).st_ino;
  tag.setFrameID3v2("TIT2", "Ab");
  // The old list has no IART entry, and an existing list gains none.
  tag.setFrameID3v2("TPE1", "Artist");
  ASSERT_TRUE(writeWavTag(q(path), tag));
  std::string now = readFile(path);
  EXPECT_NE(statOf(path).st_ino, inode) << "the first write adds \"acid\" through a copy";
  EXPECT_EQ(header(now).find("IART"), std::string::npos);
  // "Ab" with its null is 3 bytes and one of padding, as long as "Old" with its null; the added
  // "acid" chunk alone makes the header longer.
  EXPECT_NE(header(now).find(sub("INAM", std::string("Ab\0", 3))), std::string::npos) << "with its pad byte";
  EXPECT_NE(header(now).find("acid"), std::string::npos);
  EXPECT_EQ(dataChunk(now), data);
  EXPECT_EQ(riffSize(now), now.size() - 8);
  EXPECT_EQ(ffprobeTags(path), "Ab\n");

  // An emptied frame takes its entry out of the list.
  tag.setFrameID3v2("TIT2", "");
  ASSERT_TRUE(writeWavTag(q(path), tag));
  EXPECT_EQ(header(readFile(path)).find("INAM"), std::string::npos);

  // Without a LIST chunk a new one is made from all mapped frames that hold text, so here the
  // artist is written too.
  const std::string fresh = wav("f.wav", {});
  CID3v2Tag t;
  t.initTagFromFile(q(fresh));
  t.setFrameID3v2("TIT2", "Title");
  t.setFrameID3v2("TPE1", "Artist");
  ASSERT_TRUE(writeWavTag(q(fresh), t));
  EXPECT_EQ(ffprobeTags(fresh), "Title|Artist\n");
  now = readFile(fresh);
  EXPECT_EQ(riffSize(now), now.size() - 8);

  // This LIST holds no INFO texts but still counts as a list, which keeps the writer from making a
  // second one.
  const std::string other = wav("o.wav", {{"LIST", "adtl" + sub("labl", "xyz")}});
  t.file = q(other);
  ASSERT_TRUE(writeWavTag(q(other), t));
  EXPECT_EQ(header(readFile(other)).find("INFO"), std::string::npos) << "a LIST of another type gets no INFO";
}

TEST_F(WavTags, ExtensibleFormatsKeepCuesAndMeasureTheirData) {
  // With 24 bits a millisecond has 264.6 bytes, so byte 264600 is again one second.
  const std::string path = wav("x.wav", {{"cue ", cueChunkData({{1, 1, 264600}})}}, 24);
  ASSERT_NE(readFile(path).find(std::string("\xFE\xFF", 2)), std::string::npos) << "sox wrote an extensible format";
  CID3v2Tag tag;
  tag.initTagFromFile(q(path));
  EXPECT_EQ(getETCOEventTime(0, &tag, kEtcoHotCue), 1000);
  // The length is set for PCM alone, so this also shows that the real format was taken from the
  // sub-format.
  EXPECT_EQ(tag.getFrameID3v2("TLEN"), "1000");
  ASSERT_TRUE(writeWavTag(q(path), tag));
  EXPECT_EQ(cues(readFile(path)), (std::vector<std::array<std::uint32_t, 3>>{{1, 1, 264600}}));
}

TEST_F(WavTags, WaveFilesReadLikeWavFiles) {
  const std::string path = wav("Artist - Song.wave", {{"LIST", "INFO" + sub("IGNR", std::string("House\0", 6))}});
  CID3v2Tag tag;
  tag.initTagFromFile(q(path));
  EXPECT_EQ(tag.getFrameID3v2("TCON"), "House");
  // The file has no IART entry; the artist comes from the file's name.
  EXPECT_EQ(tag.getFrameID3v2("TPE1"), "Artist");
  tag.setFrameID3v2("TCON", "Techno");
  // Goes through the general writer instead of writeWavTag, so the ".wave" ending has to be
  // recognised there as well.
  EXPECT_TRUE(writeTagToFile(tag));
  CID3v2Tag again;
  again.initTagFromFile(q(path));
  EXPECT_EQ(again.getFrameID3v2("TCON"), "Techno");
}

TEST_F(WavTags, FilesThatAreNotRiffOrHoldABadChunkAreLeftAlone) {
  const std::string bad = wav("bad.wav", {{"junk", "x"}});
  std::string content = readFile(bad);
  const size_t junk = content.find("junk");
  // The length is below the fixed limit of 0x7FFFFFFF, so it is the comparison with the file's
  // size that refuses it.
  content.replace(junk + 4, 4, le32(0x7FFFFFF0));
  writeFile(bad, content);
  const std::string sum = sha256(bad);
  CID3v2Tag tag;
  // The path is set by hand, without reading the file, so the refusal tested is the writer's own.
  tag.file = q(bad);
  tag.setFrameID3v2("TIT2", "T");
  EXPECT_FALSE(writeWavTag(q(bad), tag));
  EXPECT_EQ(sha256(bad), sum);
  // The text is longer than the 12 bytes of a RIFF header, so it is refused for its content and
  // not for its size.
  writeFile(dir / "plain.wav", "not a riff file at all");
  EXPECT_FALSE(writeWavTag(q(dir / "plain.wav"), tag));
}

}  // namespace
}  // namespace turnova
