/*
 * Checks the tag model in memory, with frames made by hand and no files read. The first tests
 * follow a value through decoding, lookup by id and replacement, where an existing text frame
 * keeps its own encoding and a comment is chosen by its description. The last two run threads
 * against the shared state: the count of live tags, and the text and bit rate a tag works out on
 * first read.
 */
#include "library/tags/id3_tag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "library/tags/tag_test_support.h"

namespace deckcore {
namespace {

using test::bytes;

TEST(TagModel, DecodesTextByEncodingByte) {
  struct Case {
    const char* what;
    std::string header, data, text;
  };
  // Without a mark, zeros at odd offsets are counted, leaving out the final byte, and divided by
  // the whole length; more than 0.3 means little-endian. Six bytes 41 00 42 00 43 00 give 2/6, so
  // they are decoded. Four bytes 41 00 42 00 give 1/4, so the data comes back raw.
  const Case cases[] = {
      {"no header is 8-bit", "", "Caf\xE9", "Café"},
      {"8-bit is Windows-1252", bytes({0}), "\x80", "€"},
      {"UTF-16 little-endian after FF FE", bytes({1}), bytes({0xFF, 0xFE, 0x41, 0, 0xE9, 0}), "Aé"},
      {"UTF-16 big-endian after FE FF", bytes({1}), bytes({0xFE, 0xFF, 0, 0x41, 0, 0xE9}), "Aé"},
      {"big-endian above Latin-1", bytes({1}), bytes({0xFE, 0xFF, 0x27, 0x13}), "✓"},
      {"no mark, mostly odd zeros", bytes({1}), bytes({0x41, 0, 0x42, 0, 0x43, 0}), "ABC"},
      {"no mark, too few odd zeros", bytes({1}), bytes({0x41, 0, 0x42, 0}), bytes({0x41, 0, 0x42, 0})},
      {"no mark, no zeros", bytes({1}), "ABCD", "ABCD"},
      {"each string keeps its own mark", bytes({1}), bytes({0xFF, 0xFE, 0x61, 0, 0, 0, 0xFE, 0xFF, 0, 0x62}),
       std::string("a\0b", 3)},
      {"encoding 2 is big-endian", bytes({2}), bytes({0, 0x41, 0, 0xE9}), "Aé"},
      {"UTF-8 as it is", bytes({3}), "Größe", "Größe"},
  };
  for (const auto& c : cases) {
    CID3Frame f("TIT2", c.data, c.header);
    EXPECT_EQ(f.getText(), c.text) << c.what;
  }
  // Only ids starting with T, W or C are decoded, so the encoding byte 1 has no effect here.
  CID3Frame picture("APIC", bytes({0, 'x'}), bytes({1}));
  EXPECT_EQ(picture.getText(), bytes({0, 'x'}));
}

TEST(TagModel, FindsTheNthFrameRawOrDecoded) {
  CID3v2Tag tag;
  tag.addFrame(std::make_unique<CID3Frame>("COMM", "one", bytes({0, 'e', 'n', 'g', 0})));
  // The index counts matching frames from 0, so with a single COMM frame index 1 finds nothing.
  EXPECT_EQ(tag.findFrame("COMM", false, 1), nullptr);
  tag.addFrame(std::make_unique<CID3Frame>("COMM", "tw\xF6", bytes({0, 'e', 'n', 'g', 'd', 0})));
  EXPECT_EQ(*tag.findFrame("COMM", false, 1), "twö");
  // Decoding fills a separate cache, so the raw bytes are the same after the text was read.
  EXPECT_EQ(*tag.findFrame("COMM", true, 1), "tw\xF6");
  EXPECT_EQ(tag.findFrame("", false), nullptr);
  EXPECT_EQ(tag.getFrameText("TIT2"), "");
}

TEST(TagModel, SetFrameChangesOnlyWhatDiffers) {
  CID3v2Tag tag;
  // An empty value for a frame that does not exist adds nothing and must not mark the tag changed.
  tag.setFrame("TIT2", std::string(), 3);
  EXPECT_EQ(tag.getFrameCount(), 0);
  EXPECT_FALSE(tag.changed);

  tag.setFrame("TIT2", "Title", 3);
  EXPECT_TRUE(tag.changed);
  EXPECT_EQ(tag.getFrameAt(0)->additionalHeader, bytes({3}));
  tag.changed = false;
  // The value equals the stored bytes, so setFrame returns before touching the changed flag.
  tag.setFrame("TIT2", "Title", 3);
  EXPECT_FALSE(tag.changed);

  // The frame keeps its own encoding: UTF-16 with a mark here, 8-bit there.
  tag.addFrame(std::make_unique<CID3Frame>("TPE1", "x", bytes({1})));
  tag.addFrame(std::make_unique<CID3Frame>("TALB", "x", bytes({0})));
  tag.setFrame("TPE1", "Aé", 3);
  EXPECT_EQ(tag.findFrameObject("TPE1")->data, bytes({0xFF, 0xFE, 'A', 0, 0xE9, 0}));
  EXPECT_EQ(tag.findFrameObject("TPE1")->additionalHeader, bytes({1}));
  EXPECT_EQ(tag.getFrameText("TPE1"), "Aé");
  // The caller's UTF-8 is converted to the frame's encoding 0, where é is the single byte E9.
  tag.setFrame("TALB", "Café", 3);
  EXPECT_EQ(tag.findFrameObject("TALB")->data, "Caf\xE9");

  tag.changed = false;
  // A null value removes the frame, which counts as a change.
  tag.setFrame("TIT2", nullptr, 3);
  EXPECT_TRUE(tag.changed);
  EXPECT_EQ(tag.findFrameObject("TIT2"), nullptr);
}

TEST(TagModel, CommentIsTheFrameWithoutDescription) {
  CID3v2Tag tag;
  // The description starts at byte 4 of the header, after encoding and language. This one reads
  // iTunNORM, so the frame is passed over although it comes first.
  tag.addFrame(std::make_unique<CID3Frame>("COMM", " 0000 0001", bytes({0, 'e', 'n', 'g', 'i', 'T', 'u', 'n', 'N', 'O', 'R', 'M', 0})));
  tag.addFrame(std::make_unique<CID3Frame>("COMM", "hello", bytes({0, 'd', 'e', 'u', 0})));
  EXPECT_EQ(tag.getCommentText(), "hello");
  // Rewriting replaces the whole header, so the language deu becomes eng, and the iTunes frame
  // before it is left alone.
  tag.setFrame("COMM", "x", 3);
  EXPECT_EQ(tag.getFrameAt(0)->data, " 0000 0001");
  // Encoding 1 ends the empty description with two zero bytes, as other readers expect.
  EXPECT_EQ(tag.getFrameAt(1)->additionalHeader, bytes({1, 'e', 'n', 'g', 0, 0}));
  EXPECT_EQ(tag.getFrameAt(1)->data, bytes({0xFF, 0xFE, 'x', 0}));
  EXPECT_EQ(tag.getCommentText(), "x");

  CID3v2Tag onlyItunes;
  onlyItunes.addFrame(std::make_unique<CID3Frame>("COMM", "1", bytes({0, 'e', 'n', 'g', 'i', 'T', 'u', 'n', 'P', 'G', 'A', 'P', 0})));
  EXPECT_EQ(onlyItunes.getCommentText(), "");
  // With only an iTunes comment present no frame qualifies, so a second one is added. A new frame
  // takes the caller's encoding, 3, and a one-byte terminator, unlike a rewritten one, which is
  // turned into UTF-16.
  onlyItunes.setFrame("COMM", "mine", 3);
  EXPECT_EQ(onlyItunes.getFrameCount(), 2);
  EXPECT_EQ(onlyItunes.getFrameAt(1)->additionalHeader, bytes({3, 'e', 'n', 'g', 0}));
}

TEST(TagModel, LiveTagCountIsExactAcrossThreads) {
  // Other tags may be alive already, so the test compares with this count, not with zero.
  const int before = liveTagCount.load();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) CID3v2Tag tag;
    });
  {
    CID3v2Tag held;
    // The threads may hold tags of their own at this moment, so only a lower bound is certain.
    EXPECT_GE(liveTagCount.load(), before + 1);
  }
  // Joining first makes sure that all 4000 tags the threads made are destroyed and counted before
  // the final comparison.
  for (auto& t : threads) t.join();
  EXPECT_EQ(liveTagCount.load(), before);
}


// A tag of the library is read by the window thread and the browser's refill thread at once:
// both decode its text frames on first read and work out its bit rate, and both must see the
// same values (and, in the race detector's build, touch nothing the other writes unordered).
TEST(TagModel, TwoThreadsReadingOneTagAtOnceSeeTheSameValues) {
  constexpr int kTags = 400;
  std::vector<std::unique_ptr<CID3v2Tag>> tags;
  for (int i = 0; i < kTags; ++i) {
    auto tag = std::make_unique<CID3v2Tag>();
    tag->addFrame(std::make_unique<CID3Frame>("TIT2", bytes({0xFF, 0xFE, 'T', 0, 0xE9, 0}), bytes({1})));
    tag->addFrame(std::make_unique<CID3Frame>("TPE1", "Caf\xE9", bytes({0})));
    // An empty result is never cached, so each read decodes this frame again; it covers the path
    // where neither thread may write the text.
    tag->addFrame(std::make_unique<CID3Frame>("TCON", bytes({0xFF, 0xFE}), bytes({1})));  // decodes to ""
    tag->addFrame(std::make_unique<CID3Frame>("TLEN", bytes({0xFF, 0xFE, '6', 0, '0', 0, '0', 0, '0', 0, '0', 0}),
                                              bytes({1})));
    // The tag's own size is not audio, so it is added on top. 480000 bytes over the 60000 ms in
    // TLEN are 480000 * 8 / 60000 = 64 kbit/s.
    tag->fileSize = 480000 + tag->tagSize;
    tags.push_back(std::move(tag));
  }
  std::atomic<int> ready{0};
  // Each thread writes only its own row, so the results themselves cannot race.
  std::string seen[2][kTags];
  float rates[2][kTags] = {};
  const auto reader = [&](int me) {
    ready.fetch_add(1);
    // Both threads wait here for each other and then walk the tags in the same order, which makes
    // first reads of the same frame likely to overlap.
    while (ready.load() < 2) {
    }
    for (int i = 0; i < kTags; ++i) {
      CID3v2Tag& tag = *tags[static_cast<std::size_t>(i)];
      seen[me][i] = tag.getFrameText("TIT2") + "|" + tag.getFrameText("TPE1") + "|" + tag.getFrameText("TCON");
      rates[me][i] = tag.getBitrate();
    }
  };
  // This thread has to be started before reader(0) is called, since that call spins until both
  // have reported ready.
  std::thread other(reader, 1);
  reader(0);
  other.join();
  for (int i = 0; i < kTags; ++i) {
    // The text ends in a bar because the genre decodes to nothing.
    EXPECT_EQ(seen[0][i], "T\xC3\xA9|Caf\xC3\xA9|") << i;
    EXPECT_EQ(seen[1][i], seen[0][i]) << i;
    EXPECT_FLOAT_EQ(rates[0][i], 64.0f) << i;
    EXPECT_EQ(rates[1][i], rates[0][i]) << i;
  }
}

}  // namespace
}  // namespace deckcore
