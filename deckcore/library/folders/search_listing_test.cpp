// Searches and folder trees: the statement a search text makes (values bound, never pasted),
// what it lists over a small library, the breadth-first tree listing, and a bounded registry
// while the user types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "library/cache/library_test_support.h"
#include "library/cache/search_index.h"
#include "library/tags/id3_tag.h"

namespace deckcore {
namespace {

using test::writeTaggedMp3;

TEST(SearchQueries, StatementsWithBoundValues) {
  const std::string head = "SELECT files.ID, files.name, files.modifieddate FROM files, frames AS fr0";
  const std::string one = head + " WHERE fr0.file = files.ID AND fr0.value LIKE ?";
  const std::string named = one + " AND fr0.name=?";
  const std::string two = head + ", frames AS fr1 WHERE fr0.file = files.ID AND fr0.value LIKE ? AND fr1.file = "
                                 "files.ID AND fr1.value LIKE ?";
  struct Case {
    const char* text;
    std::string statement;
    std::vector<std::string> values;
  } cases[] = {
      {"abba", one, {"%abba%"}},
      {"artist:abba", named, {"%abba%", "TPE1"}},
      {"Artist: abba", named, {"%abba%", "TPE1"}},
      {"any:abba", one, {"%abba%"}},
      {"deep house", two, {"%deep%", "%house%"}},
      {"\"deep house\"", one, {"%deep house%"}},
      {"12:30", one, {"%12:30%"}},
      {"TPE1:abba", one, {"%TPE1:abba%"}},
      {"l?ve*", one, {"%l_ve%%"}},
      {"it's", one, {"%it's%"}},
      {"   ", "", {}},
      {"\"\"", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values;
    EXPECT_EQ(searchQuery(c.text, &values), c.statement) << c.text;
    EXPECT_EQ(values, c.values) << c.text;
  }
}

// What the index is asked: trigrams of the matching key, each a quoted literal (a quote, an
// asterisk or a colon in a word stays text), none where a word has no run of three.
TEST(SearchQueries, IndexQueriesQuoteEveryTrigram) {
  const struct {
    const char* pattern;
    const char* query;
  } cases[] = {
      {"%abc%", "\"abc\""},
      {"%ab%", ""},
      {"%CAFÉ%", "\"caf\" AND \"afe\""},
      {"%a\"b*%", "\"a\"\"b\" AND \"\"\"b*\""},
      {"%x:y OR%", "\"x:y\" AND \":y \" AND \"y o\" AND \" or\""},
      {"%l_ve%", ""},
      {"%dub%mix%", "\"dub\" AND \"mix\""},
      {"%50_50%", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(searchIndexQuery(c.pattern), c.query) << c.pattern;
  // Only words the index can narrow make an indexed statement; the rest stay plain conditions.
  std::vector<std::string> values;
  EXPECT_EQ(indexedSearchQuery("ab l?v", &values), "");
  values.clear();
  EXPECT_EQ(indexedSearchQuery("ab house", &values),
            "SELECT files.ID, files.name, files.modifieddate FROM files, frames AS fr0 WHERE fr0.file = files.ID AND "
            "fr0.value LIKE ? AND files.ID IN (SELECT fr1.file FROM frames AS fr1 WHERE fr1.value LIKE ? AND fr1.ID IN "
            "(SELECT rowid FROM frame_words WHERE frame_words MATCH ?)) ORDER BY fr0.ID");
  EXPECT_EQ(values, (std::vector<std::string>{"%ab%", "%house%", "\"hou\" AND \"ous\" AND \"use\""}));
  // The first word the narrowest: the index hands its frames out in their order.
  values.clear();
  EXPECT_EQ(indexedSearchQuery("house ab", &values),
            "SELECT files.ID, files.name, files.modifieddate FROM frame_words CROSS JOIN frames AS fr0 CROSS JOIN files "
            "WHERE frame_words MATCH ? AND fr0.ID = frame_words.rowid AND fr0.value LIKE ? AND fr0.file = files.ID AND "
            "EXISTS (SELECT 1 FROM frames AS fr1 WHERE fr1.file = files.ID AND fr1.value LIKE ?) ORDER BY "
            "frame_words.rowid");
  EXPECT_EQ(values, (std::vector<std::string>{"\"hou\" AND \"ous\" AND \"use\"", "%house%", "%ab%"}));
}

class Searches : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    music = dir / "music/";
    std::filesystem::create_directories(music);
    cache = std::make_unique<TagCache>(dir / "tagcache2.db");
  }
  void TearDown() override {
    cache.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(printed.c_str(), stdout);
  }
  std::vector<std::string> titles(const std::string& path, bool sorted = true) {
    TagCacheDirectory* folder = cache->getFolder(path, false, false, false, 0);
    std::vector<std::string> out;
    for (int i = 0; i < folder->getNbTags(); ++i) out.push_back(folder->getTag(i)->getFrameText("TIT2"));
    if (sorted) std::sort(out.begin(), out.end());
    return out;
  }

  test::ScratchDir dir;
  std::string music;
  std::unique_ptr<TagCache> cache;
};

TEST_F(Searches, ListEveryMatchingFileOnce) {
  writeTaggedMp3(music + "1.mp3", {{"TIT2", "Dancing Queen"}, {"TPE1", "ABBA"}, {"TALB", "Abba Gold"}});
  writeTaggedMp3(music + "2.mp3", {{"TIT2", "Deep House Love"}, {"TPE1", "Lover"}});
  writeTaggedMp3(music + "3.mp3", {{"TIT2", "Deep inside"}, {"TCON", "house"}});
  writeTaggedMp3(music + "4.mp3", {{"TIT2", "12:30 Abbas"}, {"TPE1", "Someone"}});
  cache->getFolder(music, false, false, false, 0);
  using V = std::vector<std::string>;
  EXPECT_EQ(titles("search:abba"), (V{"12:30 Abbas", "Dancing Queen"}));
  EXPECT_EQ(titles("search:artist:abba"), V{"Dancing Queen"});
  EXPECT_EQ(titles("search:deep house"), (V{"Deep House Love", "Deep inside"}));
  EXPECT_EQ(titles("search:\"deep house\""), V{"Deep House Love"});
  EXPECT_EQ(titles("search:12:30"), V{"12:30 Abbas"});
  EXPECT_EQ(titles("search:l?ve*"), V{"Deep House Love"});
  std::string many = "search:";
  for (int i = 0; i < 64; ++i) many += "w" + std::to_string(i) + " ";
  EXPECT_TRUE(titles(many).empty());
  // A hostile text is only ever a value.
  EXPECT_TRUE(titles("search:x' OR 1=1 --").empty());
  EXPECT_EQ(test::sqlite(dir / "tagcache2.db", "PRAGMA integrity_check"), "ok\n");
}

// Every word in some frame value of the track, case and accents folded: the hits of each search
// worked out by hand from the tags below.
TEST_F(Searches, EveryWordIsInSomeFrameCaseAndAccentsFolded) {
  const test::TextFrames tracks[] = {
      {{"TIT2", "Café del Mar"}, {"TPE1", "Energy 52"}},
      {{"TIT2", "CAFE SOCIETY"}, {"TPE1", "Kaffee"}},
      {{"TIT2", "Ночь в Москве"}, {"TPE1", "Кино"}},
      {{"TIT2", "МОСКВА"}, {"TALB", "Города"}},
      {{"TIT2", "東京の夜"}, {"TPE1", "Tokyo Crew"}},
      {{"TIT2", "Ελλάδα μου"}, {"TCON", "Λαϊκά"}},
      {{"TIT2", "Dancing Queen"}, {"TPE1", "ABBA"}, {"TALB", "Gold"}},
      {{"TIT2", "Gold Dust"}, {"TPE1", "DJ Fresh"}},
      {{"TIT2", "Naïve Song"}, {"TPE1", "Björk"}, {"COMM", "deep remix"}},
      {{"TIT2", "Straße"}, {"TPE1", "Über Alles"}},
  };
  for (size_t i = 0; i < std::size(tracks); ++i) writeTaggedMp3(music + std::to_string(i) + ".mp3", tracks[i]);
  cache->getFolder(music, false, false, false, 0);
  using V = std::vector<std::string>;
  const struct {
    const char* text;
    V titles;
  } cases[] = {
      {"cafe", {"CAFE SOCIETY", "Café del Mar"}},
      {"CAFÉ", {"CAFE SOCIETY", "Café del Mar"}},
      {"москв", {"МОСКВА", "Ночь в Москве"}},
      {"МОСКВА", {"МОСКВА"}},
      {"東京", {"東京の夜"}},
      {"ελλαδα", {"Ελλάδα μου"}},
      {"ΛΑΙΚΑ", {"Ελλάδα μου"}},
      {"abba gold", {"Dancing Queen"}},       // the words in two frames
      {"gold", {"Dancing Queen", "Gold Dust"}},
      {"naive bjork remix", {"Naïve Song"}},  // three frames, a comment among them
      {"uber", {"Straße"}},
      {"tokyo 夜", {"東京の夜"}},
      {"gold queen dust", {}},                // each word somewhere, never all in one track
      {"zzqx", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(std::string("search:") + c.text), c.titles) << c.text;
}

// A listing looks up each file on the disk in its folder: a file gone since loses its rows, a
// file changed since is read again, whichever folder of the listing they are in.
TEST_F(Searches, AListingDropsFilesGoneAndReadsFilesChanged) {
  for (const char* sub : {"a", "b"}) std::filesystem::create_directories(music + sub);
  writeTaggedMp3(music + "a/1.mp3", {{"TIT2", "Blue Monday"}});
  writeTaggedMp3(music + "a/2.mp3", {{"TIT2", "Blue Velvet"}});
  writeTaggedMp3(music + "b/3.mp3", {{"TIT2", "Blue Moon"}});
  writeTaggedMp3(music + "b/4.mp3", {{"TIT2", "Blue Train"}});
  for (const char* sub : {"a/", "b/"}) cache->getFolder(music + sub, false, false, false, 0);
  using V = std::vector<std::string>;
  EXPECT_EQ(titles("search:blue"), (V{"Blue Monday", "Blue Moon", "Blue Train", "Blue Velvet"}));
  std::filesystem::remove(music + "a/2.mp3");
  writeTaggedMp3(music + "b/3.mp3", {{"TIT2", "Blue Moonlight"}});
  test::setModifiedTime(music + "b/3.mp3", 2000000000);
  std::filesystem::remove(music + "b/4.mp3");
  EXPECT_EQ(titles("search:blu"), (V{"Blue Monday", "Blue Moonlight"}));
  EXPECT_EQ(test::sqlite(dir / "tagcache2.db", "SELECT count(*) FROM files"), "2\n");
}

TEST_F(Searches, ChangedTagsAreFoundByTheirNewWordsOnly) {
  writeTaggedMp3(music + "1.mp3", {{"TIT2", "Dancing Queen"}, {"TPE1", "ABBA"}});
  writeTaggedMp3(music + "2.mp3", {{"TIT2", "Waterloo"}, {"TPE1", "ABBA"}});
  cache->getFolder(music, false, false, false, 0);
  using V = std::vector<std::string>;
  EXPECT_EQ(titles("search:queen"), V{"Dancing Queen"});
  // Retagged on disk (a later modification time), then the folder brought up to date.
  writeTaggedMp3(music + "1.mp3", {{"TIT2", "Fernando"}, {"TPE1", "ABBA"}});
  test::setModifiedTime(music + "1.mp3", 2000000000);
  cache->getFolder(music, false, false, true, 0);
  EXPECT_EQ(titles("search:queen"), V{});
  EXPECT_EQ(titles("search:fernan"), V{"Fernando"});
  EXPECT_EQ(titles("search:abba"), (V{"Fernando", "Waterloo"}));
  EXPECT_EQ(test::sqlite(dir / "tagcache2.db", "SELECT count(*) FROM frame_words_pending"), "0\n");
}

TEST_F(Searches, FolderTreesListBreadthFirst) {
  for (const char* sub : {"a/c", "b"}) std::filesystem::create_directories(music + sub);
  for (const auto& [folder, title] : {std::pair{"", "root"}, {"a/", "a"}, {"b/", "b"}, {"a/c/", "c"}})
    writeTaggedMp3(music + folder + "t.mp3", {{"TIT2", title}});
  EXPECT_EQ(titles("recurse:" + music, false), (std::vector<std::string>{"root", "a", "b", "c"}));
  EXPECT_EQ(titles("recurse:recurse:" + music, false), (std::vector<std::string>{"root", "a", "b", "c"}));
}

TEST_F(Searches, TypingKeepsTheRegistryBounded) {
  writeTaggedMp3(music + "1.mp3", {{"TIT2", "abcdefghijklmnopqrstuvwxyzabcd"}});
  cache->getFolder(music, false, false, false, 0);
  const std::string word = "abcdefghijklmnopqrstuvwxyzabcd";
  for (size_t n = 1; n <= word.size(); ++n) cache->getFolder("search:" + word.substr(0, n), false, true, false, 0);
  EXPECT_LE(cache->loadedFolderCount("search:"), TagCache::kKeptSearches);
  EXPECT_EQ(titles("search:" + word), std::vector<std::string>{word});
}

// The tags of a search that left the registry are released by the worker once it has nothing
// to fill (not by the request that pushed the search out), also when every search was filled
// in the foreground, and none is kept past that.
TEST_F(Searches, TagsOfSearchesThatLeftTheRegistryAreReleased) {
  for (int i = 0; i < 50; ++i) writeTaggedMp3(music + std::to_string(i) + ".mp3", {{"TIT2", "Track " + std::to_string(i)}});
  cache->getFolder(music, false, false, false, 0);
  std::vector<std::weak_ptr<CID3v2Tag>> first;
  {
    TagCacheDirectory* search = cache->getFolder("search:track", false, false, false, 0);
    for (int i = 0; i < search->getNbTags(); ++i) first.push_back(search->getTag(i));
  }
  ASSERT_EQ(first.size(), 50u);
  for (size_t n = 0; n <= TagCache::kKeptSearches; ++n) {
    cache->getFolder("search:rack " + std::to_string(n), false, true, false, 0);
  }
  ASSERT_TRUE(test::waitFor([&] {
    return !cache->isBusy() && std::all_of(first.begin(), first.end(), [](const auto& tag) { return tag.expired(); });
  }));
  EXPECT_LE(cache->loadedFolderCount("search:"), TagCache::kKeptSearches);
}

}  // namespace
}  // namespace deckcore
