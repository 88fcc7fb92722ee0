/*
 * Builds small GIF streams byte by byte, runs them through GifDecoder and compares the screen
 * size, graphic controls and colour indices that come out. GifWriter's methods append to one
 * string and return the writer, so the order of a chain is the order in the stream: screen,
 * optional controls, descriptor, pixel codes, trailer. data() takes each code's width from its
 * caller. The last test writes streams to disk and loads them through Picture.
 */
#include "utils/imaging/gif_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "utils/imaging/imaging_test_support.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

using Codes = std::vector<std::pair<int, int>>;  // code, bits

// Writes GIF streams piece by piece, so each test shows the bytes that matter to it.
struct GifWriter {
  std::string s;

  void byte(int b) { s += static_cast<char>(b); }
  // Low byte first, as GIF stores 16-bit numbers: 300 becomes 0x2C, 0x01.
  void word(int w) { byte(w & 0xFF), byte(w >> 8); }
  void table(const std::vector<GifColour>& colours) {
    for (const auto& c : colours) byte(c.red), byte(c.green), byte(c.blue);
  }
  // GIF gives a table's length as n for 2 << n entries: 2 gives 0, 4 gives 1, 16 gives 3. table()
  // adds no padding, so a list needs a power of two from 2 to 256 as its length, or the bytes
  // after it would be read as colours.
  static int sizeBits(size_t entries) {
    int n = 0;
    while ((size_t{2} << n) < entries) ++n;
    return n;
  }
  GifWriter& screen(int w, int h, const std::vector<GifColour>& global) {
    s += "GIF89a";
    word(w), word(h);
    byte(global.empty() ? 0 : 0x80 | sizeBits(global.size())), byte(0), byte(0);
    table(global);
    return *this;
  }
  GifWriter& control(bool transparency, int delay, int index) {
    byte(0x21), byte(0xF9), byte(4), byte(transparency ? 1 : 0), word(delay), byte(index), byte(0);
    return *this;
  }
  GifWriter& descriptor(int w, int h, bool interlaced, const std::vector<GifColour>& local = {}) {
    byte(0x2C), word(0), word(0), word(w), word(h);
    byte((interlaced ? 0x40 : 0) | (local.empty() ? 0 : 0x80 | sizeBits(local.size())));
    table(local);
    return *this;
  }
  // Codes packed least significant bit first into sub-blocks, then the terminator.
  GifWriter& data(int minCodeSize, const Codes& codes) {
    byte(minCodeSize);
    std::string packed;
    uint32_t acc = 0;
    int n = 0;
    for (auto [code, bits] : codes) {
      // At most 7 bits are left over from earlier codes. Codes 4, 1, 0 at 3 bits each make
      // 0b000001100: byte 0x0C goes out and one bit waits for the next code.
      acc |= static_cast<uint32_t>(code) << n;
      n += bits;
      for (; n >= 8; n -= 8, acc >>= 8) packed += static_cast<char>(acc & 0xFF);
    }
    if (n > 0) packed += static_cast<char>(acc & 0xFF);
    // A sub-block's length is one byte, so data is cut every 255 bytes; length 0 is kept for the
    // terminator.
    for (size_t i = 0; i < packed.size(); i += 255) {
      const std::string block = packed.substr(i, 255);
      byte(static_cast<int>(block.size()));
      s += block;
    }
    byte(0);
    return *this;
  }
  // Every index as a literal code, with clear codes often enough that the code size stays m + 1.
  GifWriter& literals(int m, const std::vector<int>& indices, bool endCode = true) {
    // After a clear code the first literal adds no string, each later one adds one. For m = 2 that
    // allows 2 literals, which add code 6; a third would add 7 and widen the codes to 4 bits. m
    // must be at least 2, since 1 makes perClear 0 and the remainder below undefined.
    const int clear = 1 << m, perClear = (1 << m) - 2;
    Codes codes;
    for (size_t i = 0; i < indices.size(); ++i) {
      if (i % perClear == 0) codes.push_back({clear, m + 1});
      codes.push_back({indices[i], m + 1});
    }
    if (endCode) codes.push_back({clear + 1, m + 1});
    return data(m, codes);
  }
  GifWriter& trailer() {
    byte(0x3B);
    return *this;
  }
  std::vector<uint8_t> bytes() const { return {s.begin(), s.end()}; }
};

// Greys 5, 15, 25 and so on, so a pixel's value tells its index and no entry is black. n may be 26
// at most, where the last value is 255.
std::vector<GifColour> grey(int n) {
  std::vector<GifColour> t;
  for (int i = 0; i < n; ++i) t.push_back({uint8_t(i * 10 + 5), uint8_t(i * 10 + 5), uint8_t(i * 10 + 5)});
  return t;
}

std::vector<int> firstIndices(const GifDecoder& d) {
  return {d.images().front().indices.begin(), d.images().front().indices.end()};
}

TEST(GifDecoder, CodesGrowTheTableFromCodeSixWithTwoColours) {
  struct Case {
    const char* name;
    Codes codes;
    int width;
    std::vector<int> pixels;
  } cases[] = {
      // Clear 4, end 5; 6 is "1 0"; after 7 is added the codes are 4 bits wide.
      {"new string 6", {{4, 3}, {1, 3}, {0, 3}, {6, 3}, {5, 4}}, 4, {1, 0, 1, 0}},
      // Code 6 before it exists: the previous string and its own first index.
      {"code being defined", {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, 3, {1, 1, 1}},
      // A clear code in the middle starts the table over.
      {"clear inside", {{4, 3}, {1, 3}, {4, 3}, {0, 3}, {1, 3}, {6, 3}, {5, 4}}, 5, {1, 0, 1, 0, 1}},
      // No end code: the sub-block terminator ends the image; missing pixels stay 0.
      {"no end code", {{4, 3}, {1, 3}, {1, 3}}, 8, {1, 1, 0, 0, 0, 0, 0, 0}},
      // Codes beyond the image's last pixel are dropped.
      {"too many pixels", {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {5, 4}}, 2, {1, 1}},
  };
  for (const auto& c : cases) {
    GifWriter w;
    w.screen(c.width, 1, grey(2)).descriptor(c.width, 1, false).data(2, c.codes).trailer();
    GifDecoder d(w.bytes());
    // Stops the test before firstIndices() calls front() on an empty list.
    ASSERT_EQ(d.images().size(), 1u) << c.name;
    EXPECT_EQ(firstIndices(d), c.pixels) << c.name;
  }
}

TEST(GifDecoder, InterlacedRowsComeInFourPasses) {
  std::vector<int> order;
  for (int i = 0; i < 10; ++i) order.push_back(i);
  GifWriter w;
  // Each pixel's index is its place in the stream, so the result tells when a row was sent: row 8
  // holds 1 because it came second.
  w.screen(1, 10, grey(16)).descriptor(1, 10, true).literals(4, order).trailer();
  GifDecoder d(w.bytes());
  // Pixel n went to the n-th row of the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  EXPECT_EQ(firstIndices(d), (std::vector<int>{0, 5, 3, 6, 2, 7, 4, 8, 1, 9}));
}

TEST(GifDecoder, GraphicControlChoiceAmongPendingRecords) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, bool>> controls;  // delay, transparency
    bool transparency;
    int delay;
  } cases[] = {
      {"one record applies whatever its delay", {{0, true}}, true, 0},
      {"of two, the one with a delay", {{0, false}, {5, true}}, true, 5},
      {"of two without delays, none", {{0, true}, {0, true}}, false, 0},
      {"none", {}, false, 0},
  };
  for (const auto& c : cases) {
    GifWriter w;
    w.screen(2, 1, grey(4));
    // Index 3 lies inside the four-colour table, so a false transparency comes from the choice of
    // record, not from the index.
    for (auto [delay, t] : c.controls) w.control(t, delay, 3);
    w.descriptor(2, 1, false).literals(2, {0, 1}).trailer();
    GifDecoder d(w.bytes());
    ASSERT_EQ(d.controls().size(), 1u) << c.name;
    EXPECT_EQ(d.controls()[0].transparency, c.transparency) << c.name;
    EXPECT_EQ(d.controls()[0].delay, c.delay) << c.name;
  }
}

TEST(GifDecoder, BlackTransparentColourMovesToTheFirstFreeRed) {
  struct Case {
    const char* name;
    std::vector<GifColour> table;
    int index;
    bool transparency;
    GifColour key;
  } cases[] = {
      {"black becomes (1,0,0)", {{0, 0, 0}, {9, 9, 9}}, 0, true, {1, 0, 0}},
      {"(1,0,0) taken: (2,0,0)", {{9, 9, 9}, {1, 0, 0}, {0, 0, 0}, {3, 0, 0}}, 2, true, {2, 0, 0}},
      {"a colour stays even when shared", {{7, 8, 9}, {7, 8, 9}}, 1, true, {7, 8, 9}},
      {"an index past the table names nothing", {{0, 0, 0}, {9, 9, 9}}, 200, false, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    GifWriter w;
    // The expected keys come from raising red until the colour is not in the table: with (1,0,0)
    // taken, (2,0,0) is the first free one.
    w.screen(2, 1, c.table).control(true, 0, c.index).descriptor(2, 1, false).literals(2, {0, 1}).trailer();
    GifDecoder d(w.bytes());
    const auto& k = d.controls().at(0);
    EXPECT_EQ(k.transparency, c.transparency) << c.name;
    EXPECT_EQ((std::vector<int>{k.transparentRed, k.transparentGreen, k.transparentBlue}),
              (std::vector<int>{c.key.red, c.key.green, c.key.blue}))
        << c.name;
  }
}

TEST(GifDecoder, ScreenGrowsToTheLargestImageAndExtensionsAreSkipped) {
  GifWriter w;
  w.screen(30, 30, grey(4));
  w.byte(0x21), w.byte(0xFE), w.byte(3), w.s += std::string("a\0b", 3), w.byte(0);                     // comment
  w.byte(0x21), w.byte(0xFF), w.byte(11), w.s += "NETSCAPE2.0", w.byte(3), w.s += std::string("\1\0\0", 3), w.byte(0);
  // 0x2C also starts an image descriptor, so a decoder that did not skip this block by its length
  // would find false images here.
  w.byte(0x21), w.byte(0x01), w.byte(12), w.s += std::string(12, '\x2C'), w.byte(0);  // plain text
  w.descriptor(2, 1, false).literals(2, {1, 2});
  w.descriptor(40, 3, false).literals(2, std::vector<int>(120, 3)).trailer();
  GifDecoder d(w.bytes());
  // Each side grows separately: the second image is 40 x 3, so the width goes from 30 to 40 and
  // the height stays.
  EXPECT_EQ(d.screenWidth(), 40);
  EXPECT_EQ(d.screenHeight(), 30);
  ASSERT_EQ(d.images().size(), 2u);
  EXPECT_EQ(firstIndices(d), (std::vector<int>{1, 2}));
}

TEST(GifDecoder, TableStopsAtFourThousandEntriesWithoutAClearCode) {
  // One literal per code, never cleared: past 4096 entries the codes stay 12 bits and every
  // code still names its string.
  const int n = 6000;
  Codes codes{{4, 3}};
  int size = 3, table = 6;
  for (int i = 0; i < n; ++i) {
    codes.push_back({i % 2, size});
    // table is the next free code. The first literal adds nothing; the third brings table to 8,
    // past 7, so the fourth is written with 4 bits. 4096 is reached at i = 4090, which leaves 1909
    // literals to be read with a full table.
    if (i > 0 && table < 4096 && ++table > (1 << size) - 1 && size < 12) ++size;
  }
  codes.push_back({5, size});
  GifWriter w;
  w.screen(n, 1, grey(2)).descriptor(n, 1, false).data(2, codes).trailer();
  GifDecoder d(w.bytes());
  const auto got = firstIndices(d);
  ASSERT_EQ(got.size(), size_t(n));
  for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], i % 2) << i;
}

TEST(GifLoading, PicturesWithoutColoursOrWithBadIndicesStayInBounds) {
  const auto dir = testing::scratchDir();
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
  } cases[] = {
      {"no colour table", GifWriter().screen(2, 2, {}).descriptor(2, 2, false).literals(2, {3, 3, 3, 3}).trailer().s, 2,
       2},
      {"indices past a small table",
       GifWriter().screen(2, 1, grey(2)).descriptor(2, 1, false).data(2, {{4, 3}, {3, 3}, {2, 3}, {5, 3}}).trailer().s,
       2, 1},
      {"image smaller than the screen",
       GifWriter().screen(4, 3, grey(4)).control(true, 0, 1).descriptor(2, 1, false).literals(2, {1, 2}).trailer().s,
       4, 3},
  };
  for (const auto& c : cases) {
    // The cases share one file name, so the last case's file is what remains for the checks after
    // the loop; a new case belongs before it.
    testing::writeBytes(dir / "a.gif", c.bytes);
    Picture p;
    p.loadFile((dir / "a.gif").string());
    ASSERT_EQ(p.width, c.width) << c.name;
    ASSERT_EQ(p.height, c.height) << c.name;
  }
  // The last case: the image sits at the top-left, the rest of the screen is opaque black.
  Picture p;
  p.loadFile((dir / "a.gif").string());
  EXPECT_EQ(p.transparencyMode, kModeColourKey);
  // Index 1 is the transparent one: its grey 15 is kept and alpha becomes 0.
  EXPECT_EQ(testing::px(p, 0, 0), (testing::Px{15, 15, 15, 0}));
  EXPECT_EQ(testing::px(p, 1, 0), (testing::Px{25, 25, 25, 255}));
  EXPECT_EQ(testing::px(p, 3, 2), (testing::Px{0, 0, 0, 255}));
}

}  // namespace
}  // namespace deckcore
