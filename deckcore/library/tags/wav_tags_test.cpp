/*
 * Checks reading and writing of WAV tags on real files made with sox and on small ones built byte
 * by byte. The helpers build chunk bodies, makeWav places them in front of the audio, and
 * chunkDump turns a file back into text lines to compare. Most tests read a file into a tag,
 * change or keep its frames, write it and then look at the chunks or read them again. The tools
 * sox and python have to be installed for this.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "library/tags/byte_source.h"
#include "library/tags/file_replacement.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"

namespace deckcore {
namespace {

using namespace test;

std::string le32(uint32_t v) { return bytes({int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24)}); }
// Lets binary chunk bodies pass through a shell command line, and matches the form in which
// chunkDump prints lists.
std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) h += {digits[c >> 4], digits[c & 15]};
  return h;
}
std::string floatBytes(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return le32(v);
}
// The size is taken before the padding byte is added, as in the writer, so "Title" with its zero
// needs no padding and "Artist" with its zero gets one byte.
std::string infoEntry(const std::string& id, const std::string& text) {
  return id + le32(uint32_t(text.size())) + text + (text.size() & 1 ? std::string(1, '\0') : "");
}
// One cue point in 28 bytes: the count of 1, then 24 bytes that end with the offset.
std::string cueChunk(uint32_t id, uint32_t offset) {
  return le32(1) + le32(id) + le32(0) + "data" + le32(0) + le32(0) + le32(offset);
}
// Six groups of 4 bytes make the 24 the reader insists on, with the tempo in the last group.
std::string acidChunk(float tempo) { return le32(0x11) + bytes({48, 0, 0, 0x80}) + le32(0) + le32(8) + bytes({4, 0, 4, 0}) + floatBytes(tempo); }

// A sox WAV (16-bit stereo 44.1 kHz, one second) with chunks put in front of its data chunk.
std::string makeWav(const ScratchDir& dir, const std::string& name, const std::vector<std::pair<std::string, std::string>>& chunks) {
  const std::string source = dir / "source.wav", path = dir / name;
  runCommand("sox -V1 -n -r 44100 -c 2 -b 16 '" + source + "' synth 1 sine 440");
  std::string args;
  for (const auto& [id, body] : chunks) args += " '" + id + "=" + hex(body) + "'";
  // Copies the source chunk by chunk and inserts the extra ones when it meets the data chunk, so
  // they follow the fmt chunk as cue points need. Ids are filled up with blanks to 4 letters,
  // which is why "cue" can be passed without its space. The RIFF size is computed anew.
  python(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
extra = [(a.split('=', 1)[0].ljust(4).encode(), bytes.fromhex(a.split('=', 1)[1])) for a in sys.argv[3:]]
pos, out = 12, b''
while pos + 8 <= len(data):
    cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
    if cid == b'data':
        for c, b in extra:
            out += c + struct.pack('<I', len(b)) + b + (b'\0' if len(b) & 1 else b'')
    out += data[pos:pos + 8 + size + (size & 1)]
    pos += 8 + size + (size & 1)
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(out)) + b'WAVE' + out)
)", "'" + source + "' '" + path + "'" + args);
  return path;
}

// One line per chunk: cue points with id and offset, the data payload's digest, lists in hex.
std::string chunkDump(const std::string& path) {
  // The digest stands for the audio, so two dumps can show that it stayed the same without holding
  // it.
  return python(R"(
import struct, sys, hashlib
d = open(sys.argv[1], 'rb').read()
pos = 12
while pos + 8 <= len(d):
    cid, size = d[pos:pos + 4], struct.unpack('<I', d[pos + 4:pos + 8])[0]
    body = d[pos + 8:pos + 8 + size]
    if cid == b'cue ':
        for i in range(struct.unpack('<I', body[:4])[0]):
            pid, ppos, _, cs, bs, off = struct.unpack('<II4sIII', body[4 + 24 * i:28 + 24 * i])
            print('cue', pid, off)
    elif cid == b'data':
        print('data', hashlib.sha256(body).hexdigest())
    elif cid == b'LIST':
        print('LIST', body.hex())
    else:
        print(cid.decode('latin-1'), size)
    pos += 8 + size + (size & 1)
)", "'" + path + "'");
}

TEST(WavTags, ReadsInfoLengthAndCuePointsAndWritesThemBack) {
  ScratchDir dir;
  const std::string path = makeWav(dir, "song.wav",
                                   {{"LIST", "INFO" + infoEntry("INAM", std::string("Title\0", 6)) + infoEntry("IART", std::string("Artist\0", 7))},
                                    {"cue", cueChunk(7, 176400)}});
  CID3v2Tag tag;
  ASSERT_TRUE(tag.readWav(path));
  EXPECT_EQ(tag.getFrameText("TIT2"), "Title");
  EXPECT_EQ(tag.getFrameText("TPE1"), "Artist");
  // The expected length follows the reader's estimate: the whole file at 4 bytes a frame and 44.1
  // frames a millisecond.
  EXPECT_EQ(tag.getFrameText("TLEN"), std::to_string(int64_t(tag.fileSize / 4 / 44.1)));
  // Offset 176400 at 176.4 bytes per millisecond.
  EXPECT_EQ(tag.getTimingEvent(224, 0), 1000);
  EXPECT_TRUE(tag.changed);

  const std::string before = chunkDump(path);
  tag.setFrame("TIT2", "New title", 3);
  ASSERT_TRUE(tag.writeToFile(path));
  const std::string after = chunkDump(path);
  // A newly numbered first point would have id 0, so the 7 shows that the old entry was found and
  // kept.
  EXPECT_NE(after.find("cue 7 176400\n"), std::string::npos) << after;
  // "data " has 5 characters, the digest 64 and the line end 1, which makes the 70 compared here.
  EXPECT_NE(after.find(before.substr(before.find("data "), 70)), std::string::npos);
  EXPECT_NE(runCommand("sox --i -r '" + path + "'"), "");
  CID3v2Tag back;
  back.readWav(path);
  EXPECT_EQ(back.getFrameText("TIT2"), "New title");
  EXPECT_EQ(back.getTimingEvent(224, 0), 1000);

  // Unchanged header length: written in place.
  const uint64_t copies = tagWriteCounters().copies;
  // "Old title" is as long as "New title", and the acid chunk was already added by the first
  // write, so the front keeps its length. The copy counter must then stand still.
  back.setFrame("TIT2", "Old title", 3);
  ASSERT_TRUE(back.writeWav(path));
  EXPECT_EQ(tagWriteCounters().copies, copies);
}

TEST(WavTags, AcidTempoWithinBounds) {
  ScratchDir dir;
  // One tempo inside the accepted range, one below 50 and one above 300; the last two must leave
  // no TBPM text.
  const std::pair<float, const char*> cases[] = {{126.5f, "126.50"}, {40, ""}, {320, ""}};
  for (const auto& [tempo, text] : cases) {
    CID3v2Tag tag;
    tag.readWav(makeWav(dir, "acid.wav", {{"acid", acidChunk(tempo)}}));
    EXPECT_EQ(tag.getFrameText("TBPM"), text) << tempo;
  }
}

TEST(WavTags, EightBitTextsSurviveReadAndWriteCycles) {
  ScratchDir dir;
  // A lone 0xE9 is not valid UTF-8, so it is read as Windows-1252 and kept as an 8-bit text. Two
  // cycles show that the stored bytes do not drift, neither by conversion nor by added zeros.
  const std::string inam = infoEntry("INAM", std::string("Caf\xE9\0", 5));
  const std::string path = makeWav(dir, "cafe.wav", {{"LIST", "INFO" + inam}});
  for (int cycle = 0; cycle < 2; ++cycle) {
    CID3v2Tag tag;
    tag.readWav(path);
    EXPECT_EQ(tag.getFrameText("TIT2"), "Café");
    ASSERT_TRUE(tag.writeWav(path));
  }
  EXPECT_NE(chunkDump(path).find("LIST " + hex("INFO" + inam) + "\n"), std::string::npos);
}

TEST(WavTags, Utf8TextsReadAsUtf8AndKeepEveryCharacter) {
  ScratchDir dir;
  // Valid UTF-8 is read as UTF-8; bytes that are not are Windows-1252 (a lone 0xC4 is "Ä").
  const struct {
    std::string stored, shown;
  } cases[] = {{"\xC3\x84rzte Band", "\xC3\x84rzte Band"},
               {"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE"},
               {"\xC4rzte", "\xC3\x84rzte"}};
  for (const auto& c : cases) {
    const std::string path =
        makeWav(dir, "utf8.wav", {{"LIST", "INFO" + infoEntry("IART", c.stored + std::string(1, '\0'))}});
    // The first name changes its stored form: its "Ä" has a Windows-1252 byte, so it is written as
    // 0xC4 and the second cycle reads it by the other rule. The Cyrillic name has no such bytes
    // and stays UTF-8. The shown text has to be equal in both cycles.
    for (int cycle = 0; cycle < 2; ++cycle) {
      CID3v2Tag tag;
      tag.readWav(path);
      EXPECT_EQ(tag.getFrameText("TPE1"), c.shown) << c.stored << " cycle " << cycle;
      // The existing list has no INAM entry, so this title does not get into the file and the
      // artist entry is what counts.
      tag.setFrame("TIT2", "T", 3);
      ASSERT_TRUE(tag.writeWav(path));
    }
  }
}

// A title that is not UTF-8 (taken from a file name of Latin-1 bytes) is written as it stands.
TEST(WavTags, ATextThatIsNotUtf8IsWrittenAsItStands) {
  ScratchDir dir;
  const std::string path = makeWav(dir, "latin.wav", {});
  CID3v2Tag tag;
  tag.readWav(path);
  // The frame claims UTF-8, but 0xE9 followed by a blank does not decode, so the writer passes the
  // bytes on without conversion.
  tag.setFrame("TIT2", "caf\xE9 latin", 3);
  ASSERT_TRUE(tag.writeWav(path));
  EXPECT_NE(chunkDump(path).find(hex("caf\xE9 latin")), std::string::npos) << chunkDump(path);
}

TEST(WavTags, RefusesOrSurvivesBrokenFiles) {
  ScratchDir dir;
  const std::string fmt = bytes({1, 0, 2, 0}) + le32(44100) + le32(176400) + bytes({4, 0, 16, 0});
  // The RIFF size of 28 passes the check for tiny files, so the refusal comes from the missing
  // data chunk.
  const std::string noData = "RIFF" + le32(4 + 24) + "WAVE" + "fmt " + le32(16) + fmt;
  writeFile(dir / "nodata.wav", noData);
  CID3v2Tag tag;
  tag.setFrame("TIT2", "x", 3);
  EXPECT_FALSE(tag.writeWav(dir / "nodata.wav"));
  EXPECT_EQ(readFile(dir / "nodata.wav"), noData);

  // With 4 bytes a frame the byte-rate fallback does not apply, and the rate of 0 rules out the
  // other formula, so no length may be set.
  const std::string zeroRate = bytes({1, 0, 2, 0}) + le32(0) + le32(0) + bytes({4, 0, 16, 0});
  const std::string silent = "RIFF" + le32(4 + 24 + 12) + "WAVE" + "fmt " + le32(16) + zeroRate + "data" + le32(4) + "abcd";
  MemorySource source(silent);
  CID3v2Tag zero;
  EXPECT_TRUE(zero.readWavFrom(source));
  EXPECT_EQ(zero.findFrameObject("TLEN"), nullptr);

  // The list claims 1000 bytes where 4 are left, and writing has to stop before it changes
  // anything.
  const std::string longChunk = "RIFF" + le32(100) + "WAVE" + "LIST" + le32(1000) + "INFO";
  writeFile(dir / "long.wav", longChunk);
  EXPECT_FALSE(tag.writeWav(dir / "long.wav"));
  EXPECT_EQ(readFile(dir / "long.wav"), longChunk);
}

TEST(WavTags, InfoEntriesFollowTheirFrames) {
  ScratchDir dir;
  const std::string named = makeWav(dir, "named.wav", {{"LIST", "INFO" + infoEntry("INAM", std::string("Name\0", 5))}});
  CID3v2Tag tag;
  tag.readWav(named);
  tag.setFrame("TIT2", std::string(), 3);
  tag.setFrame("TPE1", "Artist", 3);
  ASSERT_TRUE(tag.writeWav(named));
  // The emptied title drops its entry; a list without an artist entry gets none.
  EXPECT_NE(chunkDump(named).find("LIST " + hex("INFO") + "\n"), std::string::npos);

  // Here the writer has no list to follow and makes one from the frames that have a text, the
  // comment included.
  const std::string bare = makeWav(dir, "bare.wav", {});
  CID3v2Tag fresh;
  fresh.setFrame("TIT2", "Title", 3);
  fresh.setFrame("TPE1", "Artist", 3);
  fresh.setFrame("COMM", "Nice", 3);
  ASSERT_TRUE(fresh.writeWav(bare));
  CID3v2Tag back;
  back.readWav(bare);
  EXPECT_EQ(back.getFrameText("TIT2"), "Title");
  EXPECT_EQ(back.getFrameText("TPE1"), "Artist");
  EXPECT_EQ(back.getCommentText(), "Nice");
}

}  // namespace
}  // namespace deckcore
