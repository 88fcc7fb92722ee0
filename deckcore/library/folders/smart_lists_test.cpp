// Smart lists: the statements rules compile to (values bound, never pasted), what they list
// over a small library, their groups, and hostile rule files that must not reach the SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "library/cache/library_test_support.h"
#include "library/folders/smart_list_query.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

using test::writeTaggedMp3;
using V = std::vector<std::string>;

// A fixed clock keeps the text of the age conditions the same on each run.
constexpr int64_t kNow = 1700000000;
// Stops before the table list, because a grouped statement continues with "files, frames AS fr1"
// and a plain one with "files".
const std::string kHead = "SELECT files.ID, files.name, files.modifieddate FROM ";

// One rule's sub-query over the file's own frames.
std::string exists(int alias, const std::string& test) {
  // Rules are numbered from 0 across all lines, so the second rule of a list expects fr1 even when
  // it stands on a line of its own.
  const std::string a = "fr" + std::to_string(alias);
  return "EXISTS (SELECT 1 FROM frames AS " + a + " WHERE " + a + ".file = files.ID AND " + test + ")";
}

// Two outcomes look alike but differ. A term that is no rule, such as "genre is deep house" with
// its four words, leaves the plain listing of all files. A rule that cannot be compiled, such as
// "artist Contains x" with its unknown operator, leaves an empty statement that lists nothing.
TEST(SmartListStatements, RulesCompileToBoundStatements) {
  const std::string where = kHead + "files WHERE ";
  // For a list with one rule and a group clause: the rule takes fr0, so the joined group frame is
  // fr1.
  const std::string grouped = kHead + "files, frames AS fr1 WHERE files.ID = fr1.file AND ";
  struct Case {
    const char* rules;
    const char* group;
    std::string listing;
    V values;
    // Defaults to empty so that just the cases sorting by a frame need to name a key.
    std::string sortKey = "";
  } cases[] = {
      {"artist contains abba", "", where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + ")", {"TPE1", "%abba%"}},
      {"genre is House\r\nbpm >= 120", "",
       where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + ") AND (" +
           exists(1, "fr1.name=? AND CAST (fr1.value AS REAL) >= 120.00") + ")",
       {"TCON", "House", "TBPM"}},
      {"title contains love or artist contains love", "",
       where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + " OR " + exists(1, "fr1.name=? AND fr1.value LIKE ?") +
           ")",
       {"TIT2", "%love%", "TPE1", "%love%"}},
      {"title contains love OR artist contains love", "",
       where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + " OR " + exists(1, "fr1.name=? AND fr1.value LIKE ?") +
           ")",
       {"TIT2", "%love%", "TPE1", "%love%"}},
      {"genre is \"deep house\"", "", where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + ")", {"TCON", "deep house"}},
      {"genre is deep house", "", kHead + "files", {}},
      {"createddays < 7", "", where + "((1700000000 - files.creationdate) / 86400 < 7)", {}},
      {"lastplayeddays > 30", "", where + "((1700000000 - files.lastplayeddate) / 86400 > 30)", {}},
      {"modifieddays is 0", "", where + "((1700000000 - files.modifieddate) / 86400 is 0)", {}},
      {"path contains techno", "", where + "(files.name LIKE ?)", {"%techno%"}},
      {"playcount > 5", "", where + "(files.playcount > 5)", {}},
      {"title is love*", "", where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + ")", {"TIT2", "love%"}},
      {"title is l?ve", "", where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + ")", {"TIT2", "l_ve"}},
      {"title is it's", "", where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + ")", {"TIT2", "it's"}},
      {"artist doesnotcontain abba", "", where + "(" + exists(0, "fr0.name=? AND fr0.value NOT LIKE ?") + ")",
       {"TPE1", "%abba%"}},
      {"any contains mix", "", where + "(" + exists(0, "fr0.value LIKE ?") + ")", {"%mix%"}},
      {"TKEY is 8A", "", where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + ")", {"TKEY", "8A"}},
      {"Artist contains x", "", where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + ")", {"TPE1", "%x%"}},
      {"year isnull x", "", where + "(" + exists(0, "fr0.name=? AND length(fr0.value) == 0") + ")", {"TYER"}},
      {"artist Contains x", "", "", {}},
      {"createddays contains 7", "", "", {}},
      {"artist  contains x", "", kHead + "files", {}},
      {"sort by artist", "", kHead + "files", {}, "TPE1"},
      {"sort by playcount", "", kHead + "files ORDER BY files.playcount DESC", {}},
      {"SORT by path", "", kHead + "files ORDER BY files.name", {}},
      {"sort by createddays", "", kHead + "files ORDER BY files.creationdate DESC", {}},
      {"sort by artist, title", "", kHead + "files", {}, "TPE1"},
      {"group by genre", "", kHead + "files, frames AS fr0 WHERE files.ID = fr0.file AND fr0.name=?", {"TCON"}},
      {"genre is House\ngroup by genre", "",
       grouped + "((" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + ")) AND fr1.name=?", {"TCON", "House", "TCON"}},
      {"group by genre", "House", where + "(" + exists(0, "fr0.name=? AND fr0.value LIKE ?") + ")", {"TCON", "House"}},
      {"group by bpm range 10", "120.5-128",
       where + "(" + exists(0, "fr0.name=? AND CAST (fr0.value AS REAL) >= 120.50") + ") AND (" +
           exists(1, "fr1.name=? AND CAST (fr1.value AS REAL) <= 128.00") + ")",
       {"TBPM", "TBPM"}},
      {"", "", kHead + "files", {}},
  };
  for (const Case& c : cases) {
    const SmartListQuery q = compileSmartList(c.rules, c.group, kNow);
    // The whole statement is compared, so any change to its spacing, brackets or alias numbers in
    // the compiler has to be made here as well.
    EXPECT_EQ(q.listing, c.listing) << c.rules;
    EXPECT_EQ(q.values, c.values) << c.rules;
    EXPECT_EQ(q.sortKey, c.sortKey) << c.rules;
  }
}

TEST(SmartListStatements, GroupsListDistinctValuesOrBands) {
  SmartListQuery q = compileSmartList("group by genre", "", kNow);
  EXPECT_EQ(q.groups,
            "SELECT fr0.value FROM files, frames AS fr0 WHERE files.ID = fr0.file AND fr0.name=? GROUP BY lower(fr0.value) "
            "ORDER BY fr0.value");
  // The width appears in the statement as a number that was read and printed again, while the
  // field is bound.
  q = compileSmartList("group by bpm range 10", "", kNow);
  EXPECT_EQ(q.groups,
            "SELECT min(fr0.value) || '-' || max(fr0.value) FROM files, frames AS fr0 WHERE files.ID = fr0.file AND "
            "fr0.name=? GROUP BY (round(fr0.value/10-0.5)) ORDER BY (round(fr0.value/10-0.5))");
  // The groups statement has one placeholder, the name of the grouped frame.
  EXPECT_EQ(q.values, V{"TBPM"});
  // A group folder has no groups of its own.
  EXPECT_EQ(compileSmartList("group by genre", "House", kNow).groups, "");
}

// Two ways out are covered. A bad operator or number refuses the list and leaves no statement,
// while a field that cannot be a frame id compiles to the constant 0, so the statement runs and
// finds nothing. In both cases the rule's text must be missing from the statement and from the
// values.
TEST(SmartListStatements, HostileRulesNeverBecomeSql) {
  struct Case {
    const char* rules;
    std::string listing;
  } cases[] = {
      {"playcount > \"5) OR (1=1\"", ""},
      {"createddays < \"7) OR (1=1\"", ""},
      {"path \"; DELETE\" x", ""},
      {"artist \"; DELETE\" x", ""},
      {"x'y contains a", kHead + "files WHERE (0)"},
      {"TPE12 is a", kHead + "files WHERE (0)"},
  };
  for (const Case& c : cases) {
    const SmartListQuery q = compileSmartList(c.rules, "", kNow);
    EXPECT_EQ(q.listing, c.listing) << c.rules;
    // Nothing was bound either: these rules are turned down before a value is pushed.
    EXPECT_TRUE(q.values.empty()) << c.rules;
    // Logged as the line reads once its " OR " became " or ".
    EXPECT_EQ(q.refusedLines, V{replaceAll(c.rules, " OR ", " or ")}) << c.rules;
  }
}

// The group is the last part of the path and its parent must be the rule file, so the list's own
// path is no group, with or without a trailing slash. The extension is matched in any case.
TEST(SmartListStatements, GroupFoldersAreFoundInsideTheirList) {
  struct Case {
    const char* path;
    bool group;
    const char* ruleFile;
    const char* value;
  } cases[] = {
      {"/l/party.spl/House/", true, "/l/party.spl", "House"},
      {"/l/party.spl/House", true, "/l/party.spl", "House"},
      {"/l/X.SPL/120.5-128/", true, "/l/X.SPL", "120.5-128"},
      {"/l/party.spl", false, "", ""},
      {"/l/party.spl/", false, "", ""},
      {"/l/music/House/", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string file, value;
    EXPECT_EQ(smartListGroup(c.path, &file, &value), c.group) << c.path;
    // The outputs are left unwritten when the path is no group, so there is nothing to compare
    // then.
    if (c.group) {
      EXPECT_EQ(file, c.ruleFile) << c.path;
      EXPECT_EQ(value, c.value) << c.path;
    }
  }
}

// Twenty files with tags, plays and paths the rules can tell apart.
class SmartLists : public testing::Test {
 protected:
  void SetUp() override {
    // What the cache prints is held back and shown by TearDown only for a failed test.
    testing::internal::CaptureStdout();
    music = dir / "music/";
    lists = dir / "lists/";
    std::filesystem::create_directories(music + "techno");
    std::filesystem::create_directories(lists);
    cache = std::make_unique<TagCache>(dir / "tagcache2.db");
    // These become f1 to f5. The genres "House", "house" and "deep house" tell a whole match from
    // a partial one and show that case is ignored; the tempos 118 to 130 lie on both sides of the
    // limits used in the rules.
    const test::TextFrames tags[] = {
        {{"TIT2", "Love Song"}, {"TPE1", "ABBA"}, {"TCON", "House"}, {"TBPM", "124"}},
        {{"TIT2", "Dancing Queen"}, {"TPE1", "ABBA"}, {"TCON", "Pop"}, {"TBPM", "100"}},
        {{"TIT2", "Deep Love"}, {"TPE1", "Someone"}, {"TCON", "deep house"}, {"TBPM", "122"}},
        {{"TIT2", "Lover"}, {"TPE1", "Lovers"}, {"TCON", "Techno"}, {"TBPM", "130"}},
        {{"TIT2", "Other"}, {"TPE1", "Mixer"}, {"TCON", "house"}, {"TBPM", "118"}},
    };
    // f6 to f20 are filler with the genre Rock and no tempo, and f18 to f20 lie in the techno
    // folder so that a rule on the path has something to find.
    for (int i = 1; i <= 20; ++i) {
      const std::string name = (i >= 18 ? music + "techno/" : music) + "f" + std::to_string(i) + ".mp3";
      test::TextFrames frames = i <= 5 ? tags[i - 1]
                                       : test::TextFrames{{"TIT2", "Track " + std::to_string(i)},
                                                          {"TPE1", "Artist " + std::to_string(i)},
                                                          {"TCON", "Rock"}};
      // The one file with a key, so "TKEY is 8A" has exactly one right answer.
      if (i == 10) frames.push_back({"TKEY", "8A"});
      writeTaggedMp3(name, frames);
    }
    cache->getFolder(music, false, false, false, 0);
    cache->getFolder(music + "techno/", false, false, false, 0);
    const int64_t now = std::time(nullptr);
    // Six plays put f2 just over "playcount > 5". The play of f3 is dated 40 days back, which puts
    // it past "lastplayeddays > 30" while f2 counts as played today.
    for (int i = 0; i < 6; ++i) cache->logPlay(music + "f2.mp3", now);
    cache->logPlay(music + "f3.mp3", now - 40 * 86400);
  }
  void TearDown() override {
    // The cache goes before the captured text is fetched, so anything printed while it closes is
    // captured too.
    cache.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(printed.c_str(), stdout);
  }
  // File names (without folder) a smart list or one of its groups lists, sorted.
  V listed(const std::string& path) {
    // Asks for the folder to be brought up to date. rules() writes one file name over and over,
    // and a listing kept from the previous rules would be the wrong answer.
    TagCacheDirectory* folder = cache->getFolder(path, false, false, true, 0);
    V names;
    for (int i = 0; i < folder->getNbTags(); ++i) names.push_back(getFileName(folder->getTag(i)->path));
    // The order of a listing is not tested here, so both sides are sorted as text.
    std::sort(names.begin(), names.end());
    return names;
  }
  V rules(const std::string& text, const std::string& name = "list.spl") {
    // Replaces the whole file, so no line of an earlier case stays behind.
    writeFileAtomically(lists + name, text);
    return listed(lists + name);
  }
  static V all() {
    V names;
    for (int i = 1; i <= 20; ++i) names.push_back("f" + std::to_string(i) + ".mp3");
    // Sorting as text puts f10.mp3 before f2.mp3, the same order listed() returns.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before the cache and therefore destroyed after it, so the directory outlives the
  // database file opened in it.
  test::ScratchDir dir;
  std::string music, lists;
  std::unique_ptr<TagCache> cache;
};

// The same rules as in the statement test, now run against real rows. "genre is House" matches f1
// and f5 but not the "deep house" of f3, and "bpm >= 120" then drops f5 with its 118. "title is
// love*" finds names that begin with the word, so "Deep Love" is out, while "title contains l?ve"
// takes it in.
TEST_F(SmartLists, EachRuleListsItsFiles) {
  // All twenty files have an artist frame, so the negated rule must list the eighteen that are not
  // by ABBA.
  V exceptAbba = all();
  std::erase(exceptAbba, "f1.mp3");
  std::erase(exceptAbba, "f2.mp3");
  struct Case {
    const char* rules;
    V files;
  } cases[] = {
      {"artist contains abba", {"f1.mp3", "f2.mp3"}},
      {"genre is House\nbpm >= 120", {"f1.mp3"}},
      {"title contains love or artist contains love", {"f1.mp3", "f3.mp3", "f4.mp3"}},
      {"genre is \"deep house\"", {"f3.mp3"}},
      // Birth times are kept where the file system has them; without one the file is old.
      {"createddays < 7", getFileCreatedTime(music + "f1.mp3") != 0 ? all() : V{}},
      {"lastplayeddays > 30", {"f3.mp3"}},
      {"path contains techno", {"f18.mp3", "f19.mp3", "f20.mp3"}},
      {"playcount > 5", {"f2.mp3"}},
      {"title is love*", {"f1.mp3", "f4.mp3"}},
      {"title contains l?ve", {"f1.mp3", "f3.mp3", "f4.mp3"}},
      {"artist doesnotcontain abba", exceptAbba},
      {"any contains mix", {"f5.mp3"}},
      {"TKEY is 8A", {"f10.mp3"}},
      {"artist Contains x", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rules(c.rules), c.files) << c.rules;
}

// The statement the rules gave before each rule became a sub-query (one join of the frames
// table per rule), with the same values bound: both list the same files.
TEST_F(SmartLists, SubQueriesListWhatTheJoinedStatementListed) {
  // The joins return a row for each matching combination of frames: a file with four frames joined
  // three times can give up to 64 rows. DISTINCT reduces them to one per file.
  const std::string j1 = "SELECT DISTINCT files.ID FROM files, frames AS fr0 WHERE files.ID = fr0.file AND ";
  const std::string j2 = "SELECT DISTINCT files.ID FROM files, frames AS fr0, frames AS fr1 WHERE files.ID = fr0.file "
                         "AND files.ID = fr1.file AND ";
  const std::string j3 = "SELECT DISTINCT files.ID FROM files, frames AS fr0, frames AS fr1, frames AS fr2 WHERE "
                         "files.ID = fr0.file AND files.ID = fr1.file AND files.ID = fr2.file AND ";
  struct Case {
    const char* rules;
    std::string joined;
  } cases[] = {
      {"artist contains abba", j1 + "(fr0.name=? AND fr0.value LIKE ?)"},
      {"any contains love\nany contains abba", j2 + "(fr0.value LIKE ?) AND (fr1.value LIKE ?)"},
      {"any contains o\nany contains e\nany contains a", j3 + "(fr0.value LIKE ?) AND (fr1.value LIKE ?) AND (fr2.value LIKE ?)"},
      {"title contains love or artist contains abba", j2 + "(fr0.name=? AND fr0.value LIKE ? OR fr1.name=? AND fr1.value LIKE ?)"},
      {"artist doesnotcontain abba\nbpm >= 120", j2 + "(fr0.name=? AND fr0.value NOT LIKE ?) AND (fr1.name=? AND CAST "
                                                     "(fr1.value AS REAL) >= 120.00)"},
      {"genre is house or playcount > 5", j1 + "(fr0.name=? AND fr0.value LIKE ? OR files.playcount > 5)"},
      {"TKEY isnull x or TKEY is 8A", j2 + "(fr0.name=? AND length(fr0.value) == 0 OR fr1.name=? AND fr1.value LIKE ?)"},
      {"path contains techno\nany contains 1", j1 + "(files.name LIKE ?) AND (fr0.value LIKE ?)"},
      {"bpm > 100\nbpm < 125\ngenre doesnotcontain pop", j3 + "(fr0.name=? AND CAST (fr0.value AS REAL) > 100.00) AND "
                                                                  "(fr1.name=? AND CAST (fr1.value AS REAL) < 125.00) AND "
                                                                  "(fr2.name=? AND fr2.value NOT LIKE ?)"},
  };
  SQLDatabase* db = cache->mainDatabase();
  // Collects the ids in a set, so neither the order of the rows nor repeated ones affect the
  // comparison.
  auto ids = [&](const std::string& sql, const V& values) {
    std::set<std::string> out;
    for (const auto& row : db->allRows(sql, SqlArgs(values.begin(), values.end()))) out.insert(row[0]);
    return out;
  };
  for (const Case& c : cases) {
    // None of these rules asks for a file's age, so the fixed clock has no effect on the rows.
    const SmartListQuery q = compileSmartList(c.rules, "", kNow);
    // Cut down to the id column so that both statements return rows of the same shape.
    const std::set<std::string> now = ids(replaceAll(q.listing, "files.ID, files.name, files.modifieddate", "files.ID"), q.values);
    // The joined statements keep their placeholders in the order of the rules, so the compiled
    // values fit both without change.
    EXPECT_EQ(now, ids(c.joined, q.values)) << c.rules;
    // Two empty sets would be equal and prove nothing, so each case must find at least one file.
    EXPECT_FALSE(now.empty()) << c.rules;
  }
}

TEST_F(SmartLists, TooManyRulesAreRefusedWithAMessage) {
  std::string sixteen;
  // The rule repeats, but repeats count: the limit goes by the number of rules and not by how many
  // differ.
  for (int i = 0; i < kMostSmartListRules; ++i) sixteen += "any contains a\n";
  // Exactly at the limit the list still works; "Track" alone gives most files a value with an "a".
  EXPECT_FALSE(rules(sixteen).empty());
  // The text already ends in a line break, so this adds a seventeenth rule on a line of its own.
  // It would match files by itself, so the empty result comes from the limit.
  EXPECT_EQ(rules(sixteen + "title contains a"), V{});
  const std::string log = readFileToString(dir / "dblogfile.txt");
  EXPECT_NE(log.find("Error in query - " + lists + "list.spl - more than 16 rules: the list is refused\n"),
            std::string::npos) << log;
}

TEST_F(SmartLists, SortsAndEmptyRules) {
  TagCacheDirectory* folder = nullptr;
  // By title "Dancing Queen" (f2) comes before "Love Song" (f1), the reverse of the file names, so
  // an unsorted list would fail. The carriage returns check that line ends from Windows do not
  // stick to the last word.
  writeFileAtomically(lists + "sorted.spl", "artist contains abba\r\nsort by title\r\n");
  folder = cache->getFolder(lists + "sorted.spl", false, false, false, 0);
  // An assertion that ends the test, because the next lines ask for the tags at 0 and 1.
  ASSERT_EQ(folder->getNbTags(), 2);
  EXPECT_EQ(folder->getTag(0)->getFrameText("TIT2"), "Dancing Queen");
  EXPECT_EQ(folder->getTag(1)->getFrameText("TIT2"), "Love Song");
  // No rules means no condition, so all files are listed.
  EXPECT_EQ(rules(""), all());
  // A missing rule file reads as empty text and behaves the same way.
  EXPECT_EQ(listed(lists + "missing.spl"), all());
}

TEST_F(SmartLists, GroupsOpenAsTheirOwnLists) {
  writeFileAtomically(lists + "X.SPL", "group by genre\r\n");
  TagCacheDirectory* list = cache->getFolder(lists + "X.SPL", false, false, false, 0);
  std::set<std::string> groups;
  // "House" and "house" form one group, and either spelling may be the one shown, so names are
  // compared in lower case.
  for (int i = 0; i < list->getNbFolders(); ++i) groups.insert(toLower(list->getFolder(i)));
  EXPECT_EQ(groups, (std::set<std::string>{"deep house", "house", "pop", "rock", "techno"}));
  // The folder holds both spellings, f1 and f5, but not f3, whose "deep house" is a group of its
  // own.
  EXPECT_EQ(listed(lists + "X.SPL/House/"), (V{"f1.mp3", "f5.mp3"}));

  writeFileAtomically(lists + "bpm.spl", "group by bpm range 10\r\n");
  TagCacheDirectory* bands = cache->getFolder(lists + "bpm.spl", false, false, false, 0);
  V names;
  for (int i = 0; i < bands->getNbFolders(); ++i) names.push_back(bands->getFolder(i));
  // At width 10, the tempos 122 and 124 both fall into band 12, which is named after its two ends.
  EXPECT_NE(std::find(names.begin(), names.end(), "122-124"), names.end());
  // The ends are read from the path, so a range that is no listed band works as well. 122 and 124
  // lie inside it, 118 and 130 outside.
  EXPECT_EQ(listed(lists + "bpm.spl/120.5-128/"), (V{"f1.mp3", "f3.mp3"}));
}

TEST_F(SmartLists, HostileRuleFilesListNothingAndChangeNothing) {
  const std::string db = dir / "tagcache2.db";
  const char* const kTables[] = {"folders", "files", "frames", "waveforms", "storedtags", "playlog", "unfinishedfolders"};
  // "TPE12 is a" and "x'y contains a" compile to a condition that is never true; the others are
  // refused with no statement at all. The result is an empty list either way.
  const char* const kHostile[] = {"playcount > \"5) OR (1=1\"", "x'y contains a", "TPE12 is a", "artist \"; DELETE\" x",
                                  "path \"; DELETE FROM files\" x"};
  EXPECT_EQ(rules("title contains nothing-like-this"), V{});  // the list's own row exists now
  // Joins the row counts of all the tables into one text, so a single comparison shows whether any
  // of them gained or lost rows.
  auto counts = [&] {
    std::string out;
    for (const char* table : kTables) out += test::sqlite(db, std::string("SELECT count(*) FROM ") + table);
    return out;
  };
  // Taken after the first list was opened, as that adds a row of its own. The rule files below
  // reuse the same name and so add no further one.
  const std::string before = counts();
  for (const char* line : kHostile) EXPECT_EQ(rules(line), V{}) << line;
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(test::sqlite(db, "PRAGMA integrity_check"), "ok\n");
  const std::string log = readFileToString(dir / "dblogfile.txt");
  for (const char* line : kHostile) {
    // The compiler changes " OR " to " or " before it notes a refused line, so the expected log
    // text needs the same change.
    const std::string logged = replaceAll(line, " OR ", " or ");
    EXPECT_NE(log.find("Error in query - " + lists + "list.spl - " + logged + "\n"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace deckcore
