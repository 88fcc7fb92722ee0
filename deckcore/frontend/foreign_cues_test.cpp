// Other programs' cue data, built byte by byte: Traktor's PEUC chunk and Serato's markers,
// well-formed, cut and lying about their lengths.
#include "frontend/foreign_cues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace deckcore {
namespace {

void putLe32(std::string& d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d.push_back(static_cast<char>(v >> (8 * i)));
}

struct TraktorEntry {
  std::u16string name;
  double start;
  // UINT32_MAX is taken as the marker for the true length, so a test can't write that value
  // itself; the largest false length it can ask for is 0xFFFFFFFE.
  uint32_t lengthField = UINT32_MAX;  // the name length written; UINT32_MAX: the true one
};

// Each entry takes 40 bytes plus two per UTF-16 unit of its name, after a 4-byte count. An entry
// named "Intro" is 50 bytes, so a chunk holding only that one is 54.
std::string peuc(const std::vector<TraktorEntry>& entries) {
  std::string d;
  putLe32(d, static_cast<uint32_t>(entries.size()));
  for (const TraktorEntry& e : entries) {
    putLe32(d, 0);
    putLe32(d, e.lengthField == UINT32_MAX ? static_cast<uint32_t>(e.name.size()) : e.lengthField);
    for (char16_t c : e.name) {
      d.push_back(static_cast<char>(c & 0xFF));
      d.push_back(static_cast<char>(c >> 8));
    }
    d.append(8, '\0');
    // Shifting the double's bits out lowest byte first gives the same chunk whatever the byte
    // order of the machine running the test.
    uint64_t bits;
    std::memcpy(&bits, &e.start, 8);
    for (int i = 0; i < 8; ++i) d.push_back(static_cast<char>(bits >> (8 * i)));
    d.append(16, '\0');
  }
  return d;
}

// Bits above 7 * n are dropped. With n = 5, 1000 becomes 0, 0, 0, 7, 104, since 7 * 128 + 104 =
// 1000.
std::string groups(uint64_t v, int n) {
  std::string d;
  for (int i = n - 1; i >= 0; --i) d.push_back(static_cast<char>((v >> (7 * i)) & 0x7F));
  return d;
}

// The positions are 64 bits wide because five groups hold 35 bits, and kNoPosition uses all of
// them.
struct SeratoEntry {
  uint64_t start, end;
  uint32_t color;
  int type;
};
// The reader keeps the low 32 bits of the 35, which gives 0xFFFFFFFF, the value it compares with.
constexpr uint64_t kNoPosition = 0x7FFFFFFFFull;  // every 7-bit group at 127

// The reader finds fields by offset, so the order and padding here must stay: two leading bytes it
// passes over, the count at 2, then 22-byte entries with the colour at 16 and the type at 20.
std::string serato(const std::vector<SeratoEntry>& entries) {
  std::string d = "\x02\x05" + groups(entries.size(), 4);
  for (const SeratoEntry& e : entries)
    d += groups(e.start, 5) + groups(e.end, 5) + std::string(6, '\0') + groups(e.color, 4) +
         static_cast<char>(e.type) + '\0';
  return d;
}

TEST(ForeignCues, TraktorChunkGivesNamesAndStarts) {
  const std::string chunk = peuc({{u"Intro", 1500.25}, {u"Drop \u00e9", 64000.0}, {u"Outro", 180000.5}});
  const auto cues = readTraktorCues(chunk);
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[0].name, "Intro");
  EXPECT_DOUBLE_EQ(cues[0].start, 1500.25);
  // The accented letter is one UTF-16 unit in the chunk and two bytes in the UTF-8 name.
  EXPECT_EQ(cues[1].name, "Drop \xc3\xa9");
  EXPECT_DOUBLE_EQ(cues[1].start, 64000.0);
  EXPECT_EQ(cues[2].name, "Outro");
  for (const auto& c : cues) {
    // The Traktor reader sets neither kind nor end, so these two checks hold the record's defaults
    // in place.
    EXPECT_EQ(c.kind, 0);
    EXPECT_EQ(c.end, 0);
    EXPECT_TRUE(c.set);
  }
  // Positions that are no positions are left out; the entries around them still count.
  const double nan = std::nan("");
  EXPECT_EQ(readTraktorCues(peuc({{u"A", nan}, {u"Bravo", -5.0}, {u"Charlie", 10.0}, {u"Delta", 20.0}})).size(), 2u);
}

TEST(ForeignCues, HostileTraktorChunksLoadNothingAndReadNothingPastTheirEnd) {
  const std::string good = peuc({{u"Intro", 1500.0}, {u"Drop", 64000.0}});
  ASSERT_EQ(readTraktorCues(good).size(), 2u);
  // Cut after any byte: each cut is a copy of its own, so the sanitizer sees any read past it.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    const std::string part = good.substr(0, cut);
    // A std::string keeps a terminator after its last character, which would hide a read one byte
    // too far; this block ends exactly at the cut.
    const std::unique_ptr<char[]> exact(new char[cut ? cut : 1]);
    std::memcpy(exact.get(), part.data(), cut);
    const auto cues = readTraktorCues(std::string_view(exact.get(), cut));
    // The whole chunk is 102 bytes: the first entry ends at 54 and the second needs the remaining
    // 48, so no cut reaches a second cue.
    EXPECT_LE(cues.size(), 1u) << cut;
  }
  // A length that doesn't fit ends the reading, so the sound "Drop" entry behind it gives no cue
  // either. In the third case 24 units ask for 48 + 32 = 80 bytes where 56 are left. The last
  // chunk is 44 bytes, under the reader's minimum of 52.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"name length past the end", peuc({{u"Intro", 1.0, 0x7FFFFFFF}, {u"Drop", 2.0}})},
      {"name length of all ones", peuc({{u"Intro", 1.0, 0xFFFFFFFE}, {u"Drop", 2.0}})},
      {"name length counted in bytes", peuc({{u"Introduction", 1.0, 24}})},
      {"too short to hold an entry", peuc({{u"", 1.0}})},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(readTraktorCues(std::string_view(exact.get(), c.bytes.size())).empty()) << c.what;
  }
}

TEST(ForeignCues, SeratoMarkersGiveCuesAndLoopsWithColours) {
  const std::string object = serato({{1000, kNoPosition, 0xCC0000, 1},
                                     {kNoPosition, kNoPosition, 0x00CC00, 1},  // no position: skipped
                                     {2000, 6000, 0x0000CC, 3},
                                     {7000, 8000, 0x111111, 2},                // no kind of ours
                                     {kNoPosition, 9000, 0x222222, 3},
                                     {3000, 3000, 0x333333, 3},                // ends where it starts
                                     {123456789, kNoPosition, 0x7FFFFFF, 1}});
  std::vector<CuePointRecord> cues, loops;
  readSeratoMarkers(object, cues, loops);
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].start, 1000);
  EXPECT_EQ(cues[0].color, 0xCC0000u);
  EXPECT_EQ(cues[1].start, 123456789);
  EXPECT_EQ(cues[1].color, 0x7FFFFFFu);
  for (const auto& c : cues) EXPECT_EQ(c.kind, 0);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0].start, 2000);
  EXPECT_EQ(loops[0].end, 6000);
  EXPECT_EQ(loops[0].kind, 1);
  EXPECT_EQ(loops[0].color, 0x0000CCu);

  // A count larger than the entries there, and every cut: only whole entries are read.
  std::string lying = object;
  // The count now claims 268435455 entries where seven exist, so only the size check can end the
  // loop.
  lying.replace(2, 4, groups(0xFFFFFFF, 4));
  for (std::size_t cut = 0; cut <= lying.size(); ++cut) {
    const std::unique_ptr<char[]> exact(new char[cut ? cut : 1]);
    std::memcpy(exact.get(), lying.data(), cut);
    std::vector<CuePointRecord> c, l;
    readSeratoMarkers(std::string_view(exact.get(), cut), c, l);
    // Without the test for cuts under 6 the unsigned subtraction would wrap to a huge number.
    const std::size_t whole = cut < 6 ? 0 : (cut - 6) / 22;
    // Entry k is whole once whole > k. A cut at 71 leaves two whole entries and one record; at 72
    // the third entry, the loop, is complete and makes it two.
    const std::size_t expected = (whole > 0) + (whole > 2) + (whole > 6);  // entries 0, 2 and 6 count
    EXPECT_EQ(c.size() + l.size(), expected) << cut;
  }
}

}  // namespace
}  // namespace deckcore
