// Sorting a folder object's tracks by sort words, and the query field words.
#include <gtest/gtest.h>

#include <string>

#include "library/cache/sql_database.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"

namespace deckcore {
namespace {

// With an empty path the folder's constructor returns before it picks a kind or reads anything, so
// each test starts with an empty list that only add fills. db is declared before folder because
// folder keeps its address; it is therefore destroyed after it.
class Sorting : public testing::Test {
 protected:
  // Each track: path, then frame id/value pairs.
  void add(const std::string& path, std::initializer_list<std::pair<const char*, const char*>> frames) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->path = path;
    for (const auto& [id, value] : frames) tag->setFrame(id, std::string(value), 3);
    folder.addTag(tag);
  }
  std::string order() {
    std::string out;
    for (int i = 0; i < folder.getNbTags(); ++i) out += folder.getTag(i)->path + " ";
    return out;
  }

  SQLDatabase db{":memory:"};
  TagCacheDirectory folder{"", &db, nullptr, true, false, 0};
};

TEST_F(Sorting, TempoInvertsOnRepeatAndStaysWithoutInvert) {
  add("a", {{"TBPM", "120"}});
  add("b", {{"TBPM", "90"}});
  add("c", {{"TBPM", "1280"}});  // read as 128
  folder.sort("TBPM", false);
  EXPECT_EQ(order(), "b a c ");
  folder.sort("TBPM", true);
  EXPECT_EQ(order(), "c a b ");
  folder.sort("TBPM", false);
  EXPECT_EQ(order(), "c a b ");
  // A new word starts ascending again.
  folder.sort("FileName", false);
  EXPECT_EQ(order(), "a b c ");
  EXPECT_FALSE(folder.descending);
}

// Track 5 lacks both frames and comes first. 4 and 2 lack the album and fall back to their titles,
// x before Y with case ignored; then alpha and Zeta follow by album.
TEST_F(Sorting, MissingFramesComeFirstOrderedByTitle) {
  add("1", {{"TALB", "Zeta"}, {"TIT2", "a"}});
  add("2", {{"TIT2", "Y"}});
  add("3", {{"TALB", "alpha"}, {"TIT2", "b"}});
  add("4", {{"TIT2", "x"}});
  add("5", {});
  folder.sort("TALB", false);
  EXPECT_EQ(order(), "5 4 2 3 1 ");
}

// Compared as text, 10 would come before 2. "3/12" counts as 3.
TEST_F(Sorting, TrackNumbersCompareAsNumbers) {
  add("ten", {{"TRCK", "10"}});
  add("two", {{"TRCK", "2"}});
  add("three", {{"TRCK", "3/12"}});
  folder.sort("TRCK", false);
  EXPECT_EQ(order(), "two three ten ");
}

// mp3 and MP3 tie once case is ignored, and the title then puts b before d.
TEST_F(Sorting, ExtensionsGroupTracks) {
  for (const char* name : {"a.wave", "b.mp3", "c.flac", "d.MP3", "e.flac"}) {
    add(std::string("/m/") + name, {{"TIT2", name}});
  }
  folder.sort("Extension", false);
  EXPECT_EQ(order(), "/m/c.flac /m/e.flac /m/b.mp3 /m/d.MP3 /m/a.wave ");
}

// The singer lives in the entry, which swapEntries moves along with its tag, so it is back at
// index 7 once the order is restored. The second Shuffle comes without invert and returns early.
TEST_F(Sorting, OrderRestoresTheOrderOfAddingAfterShuffle) {
  std::string added;
  for (int i = 0; i < 40; ++i) {
    add(std::to_string(i), {});
    added += std::to_string(i) + " ";
  }
  folder.setSinger(7, "Ann");
  std::srand(7);
  folder.sort("Shuffle", false);
  const std::string shuffled = order();
  EXPECT_NE(shuffled, added);
  folder.sort("Shuffle", false);
  EXPECT_EQ(order(), shuffled);
  folder.sort("Order", false);
  EXPECT_EQ(order(), added);
  EXPECT_EQ(folder.getSinger(7), "Ann");
}

// With neither album nor title every comparison is a tie, so each partition removes just its
// pivot. The list is also long enough for the timing line to be printed.
TEST_F(Sorting, ThousandEqualEntriesSortAndEnd) {
  for (int i = 0; i < 1000; ++i) add(std::to_string(i), {});
  testing::internal::CaptureStdout();
  folder.sort("TALB", false);
  const std::string line = testing::internal::GetCapturedStdout();
  EXPECT_EQ(folder.getNbTags(), 1000);
  EXPECT_EQ(line.rfind("Sorting 1000 items took ", 0), 0u) << line;
}

TEST_F(Sorting, LargeListsSortCorrectly) {
  std::srand(3);
  // 7919 shares no factor with 500, so the remainders give each number from 0 to 499 exactly once,
  // in scattered order.
  for (int i = 0; i < 500; ++i) add(std::to_string(i), {{"TBPM", std::to_string((i * 7919) % 500).c_str()}});
  testing::internal::CaptureStdout();
  folder.sort("TBPM", false);
  testing::internal::GetCapturedStdout();
  for (int i = 1; i < folder.getNbTags(); ++i) {
    ASSERT_LE(folder.getTag(i - 1)->getBpmNumber(), folder.getTag(i)->getBpmNumber()) << i;
  }
}

TEST(FieldWords, MapToFrameIds) {
  const std::pair<const char*, const char*> cases[] = {
      {"artist", "TPE1"}, {"Title", "TIT2"}, {"GENRE", "TCON"}, {"version", "TIT3"}, {"bpm", "TBPM"},
      {"comments", "COMM"}, {"album", "TALB"}, {"year", "TYER"}, {"color", "TXXX"}, {"any", ""},
      {"TKEY", "TKEY"}};
  for (const auto& [word, id] : cases) EXPECT_EQ(fieldWordToFrameId(word), id) << word;
}

}  // namespace
}  // namespace deckcore
