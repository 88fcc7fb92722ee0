// What searches and smart lists return over a generated library of 20,000 tracks, row for row
// and in order, against the result sets kept in tests/fixtures/search_reference.txt (recorded
// from the plain statements, before any index existed). The library is written the way an
// older build leaves it (no search index), opened, and asked again after its index table was
// dropped by hand and once more with the database file read-only.
//
// TNV_RECORD_SEARCH_REFERENCE=1 writes the reference file instead of comparing.
//
// The same library carries smart lists that ask for much work: eight rules on any frame, a
// listing held inside its statement while another thread reads tags, and a fill past its time
// budget.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "library/cache/library_test_support.h"
#include "library/folders/smart_list_query.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "../../../tests/support/ordinary_user.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

// The two sizes multiply to the 20,000 tracks, and they set how many random draws the generator
// makes. Changing either one gives another library, and the recorded reference no longer fits.
constexpr int kFolders = 20;
constexpr int kTracksPerFolder = 1000;
// One time serves both the files on disk and the date columns of their rows, so a row agrees with
// its file.
constexpr int64_t kModified = 1500000000;
const std::string kReference = std::string(TNV_SOURCE_DIR) + "/tests/fixtures/search_reference.txt";

// Words that exercise the matching rules: case, accents, non-Latin scripts, quotes, words that
// begin others, and LIKE's wildcard characters as plain text.
const char* const kWords[] = {
    "love",     "Lover",   "LOVELY", "lovesong", "house",   "House",   "HOUSE",     "deep",    "Deeper",
    "night",    "Café",    "CAFÉ",   "cafe",     "Beyoncé", "Bjørk",   "Ærø",       "naïve",   "Straße",
    "STRASSE",  "Москва",  "москва", "東京",     "Ελλάδα",  "ΕΛΛΆΔΑ",  "Don't",     "it's",    "O'Brien",
    "\"Live\"", "100%",    "50_50",  "a_b",      "%20",     "rock'n'roll", "Ñandú", "İstanbul", "ﬁre",
    "fire",     "Ｆｕｌｌ", "full",   "dj",       "mix",     "remix",   "Remix",     "edit",    "dub",
    "12:30",    "club",    "soul",   "abba",     "Abbas",
};
// The order matters: writeLibrary() walks this table drawing random numbers for each entry, so
// moving or adding a frame changes the values of all that follow.
const char* const kFrames[] = {"TIT2", "TPE1", "TALB", "TCON", "COMM", "TBPM", "TYER", "TKEY", "TPE2", "TCOM"};

// Each text becomes the key "search:" plus itself in the reference. A text added here has no
// recorded answer and fails the comparison until the reference is written again.
const char* const kSearches[] = {
    "love", "LOVE", "lov", "lo", "l", "lover", "lovely", "ove", "house deep", "\"deep house\"", "café", "CAFE", "caf",
    "beyonce", "BEYONCÉ", "bjork", "bjø", "ærø", "aero", "naive", "strasse", "straße", "москва", "МОСКВА", "моск",
    "東京", "京", "ελλαδα", "λλά", "don't", "dont", "it's", "o'brien", "\"live\"", "'", "\"", "100%", "%", "_",
    "50_50", "a_b", "a?b", "l*ve", "l?ve", "*", "artist:love", "title:house", "genre:deep", "comments:remix",
    "year:1999", "bpm:12", "any:club", "Artist: BJORK", "12:30", "TPE1:love", "love house remix", "rock'n'roll",
    "x' OR 1=1 --", "fire", "ﬁre", "full", "ｆｕｌｌ", "istanbul", "nandu", "ñan", "dj mix", "mix dj edit", "zzz",
    "lo ve", "ab", "ea", "abba abbas", "l%e", "ove%song", "dub*mix", "\"rock'n\" roll", "e_p", "soul 12:30 club",
    "title:\"deep house\"", "%%%", "417", "love 417", "title:55", "9 9", "café 12", "\"Live\" 3",
};
// Rules are known by their position ("rule0", "rule1" and on), so a new one belongs at the end:
// put in the middle, it would shift the later rules onto the recorded answers of others. A text
// holding "sort by" is compared without its row order.
const char* const kRules[] = {
    "artist contains love",
    "title startswith house",
    "genre is Deep",
    "bpm > 120\nbpm < 130",
    "year >= 2000 or artist contains café",
    "comments doesnotcontain remix\nartist contains l",
    "path contains /f3/",
    "artist contains bj?rk",
    "title endswith ve",
    "sort by artist\nartist contains mix",
    "album contains 100%",
    "group by genre\ngenre contains house",
    "playcount = 0\ntitle contains 東京",
    "title contains \"deep house\" or album contains москва",
    "title contains 417",
};

// One listing in the order it was returned: track paths with the library's root cut off, and the
// names of its sub-folders or groups.
struct Result {
  std::vector<std::string> rows;
  std::vector<std::string> groups;
};

// Order counts, and the newline hashed after each row keeps the bounds between rows: "ab", "c" and
// "a", "bc" give different hashes. The recorded values depend on both constants.
uint64_t fnv1a(const std::vector<std::string>& rows) {
  uint64_t hash = 1469598103934665603ull;
  for (const std::string& row : rows) {
    for (unsigned char c : row + "\n") hash = (hash ^ c) * 1099511628211ull;
  }
  return hash;
}

// The form kept in the reference: row count, row hash, group count, group hash. A listing with
// neither rows nor groups gives "0 14650fb0739d0383 0 14650fb0739d0383", the hash's start value
// twice.
std::string summary(const Result& result) {
  char hash[64];
  std::snprintf(hash, sizeof hash, "%zu %016llx %zu %016llx", result.rows.size(),
                static_cast<unsigned long long>(fnv1a(result.rows)), result.groups.size(),
                static_cast<unsigned long long>(fnv1a(result.groups)));
  return hash;
}

// Rows straight into the tables of a freshly opened tag cache, whatever else that build made
// (triggers, index tables) dropped first, as a database written by an older build.
void writeLibrary(const std::string& root, const std::string& db) {
  { TagCache make(db); }
  // The cache above lives only in its own block, so it has made the tables and is gone before this
  // second connection changes them.
  sqlite3* raw = nullptr;
  sqlite3_open(db.c_str(), &raw);
  auto exec = [&](const std::string& sql) { sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr); };
  auto names = [&](const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    // The names are gathered and the statement finalized before the caller drops anything, since
    // SQLite refuses to drop a table while a read of the schema is still open.
    sqlite3_finalize(s);
    return out;
  };
  // Triggers go first: one left behind would fire on the inserts below and might name a table that
  // is dropped by then.
  for (const std::string& name : names("SELECT name FROM sqlite_master WHERE type='trigger'")) {
    exec("DROP TRIGGER \"" + name + "\"");
  }
  // Virtual tables go before the plain ones, because dropping one also removes the tables that
  // back it.
  for (const std::string& name : names("SELECT name FROM sqlite_master WHERE sql LIKE 'CREATE VIRTUAL%'")) {
    exec("DROP TABLE \"" + name + "\"");
  }
  // The tables that stay; any other is dropped below. sqlite_sequence has to be listed because
  // SQLite does not allow it to be dropped.
  const std::vector<std::string> landed = {"properties", "folders",    "files",           "frames",
                                           "waveforms",  "tagcachefolders", "unfinishedfolders", "storedtags",
                                           "playlog",    "sqlite_sequence"};
  for (const std::string& name : names("SELECT name FROM sqlite_master WHERE type='table'")) {
    if (std::find(landed.begin(), landed.end(), name) == landed.end()) exec("DROP TABLE \"" + name + "\"");
  }
  exec("PRAGMA synchronous = OFF; BEGIN");
  sqlite3_stmt *folder = nullptr, *file = nullptr, *frame = nullptr;
  sqlite3_prepare_v2(raw, "INSERT INTO folders (name, path, parent) VALUES (?, ?, -1)", -1, &folder, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT INTO files (name, folder, type, modifieddate, creationdate, playcount) VALUES (?, ?, 1, "
                     "?, ?, ?)",
                     -1, &file, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO frames (file, name, value, incomplete) VALUES (?, ?, ?, 0)", -1, &frame, nullptr);
  // A fixed seed makes every run write the same library, which the reference relies on. Any draw
  // added, removed or moved below changes everything after it.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    // The result lies in 0 to n - 1. The low 8 bits are dropped because they repeat after few
    // steps in such a generator. The first draw takes the seed from 12345 to 87628868 (the product
    // wraps at 32 bits), shifted to 342300, so next(3) gives 0: the play count of f0/0.mp3.
    return (seed >> 8) % n;
  };
  const timeval times[2] = {{kModified, 0}, {kModified, 0}};
  const std::string modified = std::to_string(kModified);
  for (int f = 0; f < kFolders; ++f) {
    const std::string dir = root + "f" + std::to_string(f) + "/";
    std::filesystem::create_directories(dir);
    // SQLITE_TRANSIENT makes SQLite copy the text at once; the temporary string is gone before the
    // statement is stepped.
    sqlite3_bind_text(folder, 1, ("f" + std::to_string(f)).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(folder, 2, dir.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(folder);
    // A stepped statement has to be reset before it takes new values, so each insert here ends
    // with one.
    sqlite3_reset(folder);
    // Read before the next insert on this connection replaces it. The file's id is taken in the
    // same way before its frames are written.
    const int64_t folderId = sqlite3_last_insert_rowid(raw);
    for (int i = 0; i < kTracksPerFolder; ++i) {
      const std::string name = dir + std::to_string(i) + ".mp3";
      std::ofstream(name, std::ios::binary).close();
      // Set after the file is closed, so that creating it cannot leave a newer time. The files
      // stay empty: titles and artists exist only in the rows.
      utimes(name.c_str(), times);
      sqlite3_bind_text(file, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(file, 2, folderId);
      sqlite3_bind_text(file, 3, modified.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(file, 4, modified.c_str(), -1, SQLITE_TRANSIENT);
      // Play counts run from 0 to 2, so a rule asking for 0 picks about a third of the tracks.
      sqlite3_bind_int(file, 5, static_cast<int>(next(3)));
      sqlite3_step(file);
      sqlite3_reset(file);
      const int64_t fileId = sqlite3_last_insert_rowid(raw);
      for (const char* id : kFrames) {
        if (next(10) == 0) continue;  // not every track has every frame
        std::string value;
        // Tempos run from 80 to 179 and years from 1970 to 2024, so the number rules over them
        // split the library.
        if (std::string(id) == "TBPM") value = std::to_string(80 + next(100));
        else if (std::string(id) == "TYER") value = std::to_string(1970 + next(55));
        else {
          // One to three words joined by single spaces, the same word possibly twice. The count is
          // drawn once, before the first word.
          for (uint32_t w = 0, n = 1 + next(3); w < n; ++w) value += (w ? " " : "") + std::string(kWords[next(std::size(kWords))]);
          // About one value in four ends in a number from 0 to 999, which is what searches such as
          // "417" and "love 417" look for.
          if (next(4) == 0) value += " " + std::to_string(next(1000));
        }
        sqlite3_bind_int64(frame, 1, fileId);
        sqlite3_bind_text(frame, 2, id, -1, SQLITE_STATIC);
        sqlite3_bind_text(frame, 3, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(frame);
        sqlite3_reset(frame);
      }
    }
  }
  // All three statements are finalized before the close below, which SQLite refuses while a
  // statement is still open.
  sqlite3_finalize(folder);
  sqlite3_finalize(file);
  sqlite3_finalize(frame);
  exec("COMMIT");
  sqlite3_close(raw);
}

Result listing(TagCache& cache, const std::string& root, const std::string& path) {
  Result result;
  TagCacheDirectory* folder = cache.getFolder(path, false, true, false, 0);
  // Cutting off the root keeps the scratch folder's changing name out of the reference. It counts
  // characters only, so `root` must be the one the library was written with, its final slash
  // included.
  for (int i = 0; i < folder->getNbTags(); ++i) result.rows.push_back(folder->getTag(i)->path.substr(root.size()));
  for (int i = 0; i < folder->getNbFolders(); ++i) result.groups.push_back(folder->getFolder(i));
  return result;
}

// Every search of the table, and every smart list (their rule files written to `rules`).
std::map<std::string, Result> answers(const std::string& db, const std::string& root, const std::string& rules) {
  // Listings print a line when they are slow or long, and the capture keeps that out of the test's
  // output. It ends after the cache's block, so what the cache prints while closing is caught too.
  testing::internal::CaptureStdout();
  std::map<std::string, Result> out;
  {
    TagCache cache(db);
    for (const char* text : kSearches) {
      out[std::string("search:") + text] = listing(cache, root, std::string("search:") + text);
    }
    // An empty `rules` leaves the smart lists out. The shorter result can still be compared, since
    // expectReference() looks up only the keys it is given.
    for (size_t r = 0; !rules.empty() && r < std::size(kRules); ++r) {
      const std::string spl = rules + "rule" + std::to_string(r) + ".spl";
      // The stream is a temporary, closed at the end of this line, so the rule file is complete
      // before the next line lists it.
      std::ofstream(spl) << kRules[r];
      Result& result = out["rule" + std::to_string(r)] = listing(cache, root, spl);
      // Tracks of equal sort keys come in no set order (the sort is not stable): their set counts.
      if (std::string_view(kRules[r]).find("sort by") != std::string_view::npos) {
        std::sort(result.rows.begin(), result.rows.end());
      }
    }
  }
  testing::internal::GetCapturedStdout();
  return out;
}

// The reference file, or its copy where a child run as an ordinary user can read it.
std::string referencePath() {
  const char* copy = std::getenv("TNV_SEARCH_REFERENCE");
  return copy ? copy : kReference;
}

std::map<std::string, std::string> readReference() {
  std::map<std::string, std::string> reference;
  std::ifstream in(referencePath());
  std::string line;
  while (std::getline(in, line)) {
    // Split at the last tab, the one the recorder puts between key and value. A missing file gives
    // an empty map, which expectReference() reports as a failure.
    const size_t tab = line.rfind('\t');
    if (tab != std::string::npos) reference[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return reference;
}

void expectReference(const std::map<std::string, Result>& got, const char* phase) {
  const std::map<std::string, std::string> reference = readReference();
  ASSERT_FALSE(reference.empty()) << referencePath();
  // The walk goes over the answers, not the reference, so a run that asks less passes on what it
  // asked. An answer without a record ends the comparison there.
  for (const auto& [key, result] : got) {
    auto kept = reference.find(key);
    ASSERT_NE(kept, reference.end()) << key;
    EXPECT_EQ(summary(result), kept->second) << phase << ": " << key;
    // A few full lists, so a difference shows which rows moved.
    auto rows = reference.find(key + " rows");
    if (rows != reference.end()) {
      // Each row is followed by a space, the last one too, just as the recorder writes them.
      std::string joined;
      for (const std::string& row : result.rows) joined += row + " ";
      EXPECT_EQ(joined, rows->second) << phase << ": " << key;
    }
  }
}

// The library is written once and shared, and what a test changes stays for the next. The first
// test needs the database before any index was made, so it has to stay first; the later ones must
// find the file writable.
class SearchEquality : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = new test::ScratchDir;
    // The final slash is needed: folder names are appended directly, and listing() cuts off
    // exactly this length.
    root = *scratch / "music/";
    db = *scratch / "tagcache2.db";
    writeLibrary(root, db);
  }
  static void TearDownTestSuite() {
    delete scratch;
    scratch = nullptr;
  }

  static test::ScratchDir* scratch;
  static std::string root;
  static std::string db;
};

test::ScratchDir* SearchEquality::scratch = nullptr;
std::string SearchEquality::root;
std::string SearchEquality::db;

std::string sqliteValue(const std::string& db, const std::string& sql) {
  std::string out = test::sqlite(db, sql);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Run by the test below in a process of its own, as an ordinary user when the test runs as
// root (who could write the file whatever its mode).
TEST(SearchEqualityChild, DISABLED_ReadOnlyDatabaseAnswersAsBefore) {
  const char* db = std::getenv("TNV_SEARCH_DB");
  const char* root = std::getenv("TNV_SEARCH_ROOT");
  // The child has no fixture and gets its paths through the environment, so started by hand
  // without them it fails here.
  ASSERT_TRUE(db != nullptr && root != nullptr);
  expectReference(answers(db, root, ""), "read-only");
}

TEST_F(SearchEquality, OlderDatabaseIndexedAtOpenAnswersAsBefore) {
  const std::map<std::string, Result> got = answers(db, root, *scratch / "");
  // Recording stops after the first open, before the index is dropped or the file made read-only.
  // The map is sorted by key, so a new recording keeps the order of lines.
  if (std::getenv("TNV_RECORD_SEARCH_REFERENCE") != nullptr) {
    std::ofstream out(kReference, std::ios::binary);
    for (const auto& [key, result] : got) {
      out << key << '\t' << summary(result) << '\n';
      // Lists of up to 12 rows are also kept in full under the key with " rows" added. An empty
      // list gets such a line too, with nothing after the tab.
      if (result.rows.size() <= 12) {
        out << key << " rows\t";
        for (const std::string& row : result.rows) out << row << ' ';
        out << '\n';
      }
    }
    return;
  }
  expectReference(got, "first open");
  // The index holds one entry per frame, and nothing is left waiting for it.
  EXPECT_EQ(sqliteValue(db, "SELECT count(*) FROM frame_words"), sqliteValue(db, "SELECT count(*) FROM frames"));
  EXPECT_EQ(sqliteValue(db, "SELECT count(*) FROM frame_words_pending"), "0");

  // The next open has to make the table again and fill it from all frames, which the count after
  // it checks.
  test::sqlite(db, "DROP TABLE frame_words");
  expectReference(answers(db, root, ""), "index dropped by hand");
  EXPECT_EQ(sqliteValue(db, "SELECT count(*) FROM frame_words"), sqliteValue(db, "SELECT count(*) FROM frames"));

  // A frame noted but not indexed (written by another program), then the file made read-only:
  // the index cannot catch up, so the plain statement answers.
  test::sqlite(db, "INSERT INTO frames (file, name, value) VALUES (-1, 'TIT2', 'love')");
  ASSERT_EQ(chmod(db.c_str(), 0444), 0);
  // Another user can then enter the folder and read the files in it, but not create any beside the
  // database.
  ASSERT_EQ(chmod(scratch->path().c_str(), 0755), 0);
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string user;
  if (geteuid() == 0) {
    // The child runs as nobody, from a mirror of the program folder that nobody can reach.
    ASSERT_FALSE(tnv::testing::programFolderForNobody().empty());
    // The substring keeps its leading slash, so the program's name joins directly onto the mirror
    // folder.
    self = tnv::testing::programFolderForNobody() + self.substr(self.rfind('/'));
    user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const std::string reference = *scratch / "search_reference.txt";
  std::filesystem::copy_file(kReference, reference, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(chmod(reference.c_str(), 0644), 0);
  // The disabled child test runs only with the extra flag, and the filter keeps the child from
  // starting this test again. The shell opens child.txt before setpriv changes the user, so the
  // output can be written in a folder the child cannot write to. Paths stand in single quotes and
  // must not hold one themselves.
  const int status = std::system(("TNV_SEARCH_DB='" + db + "' TNV_SEARCH_ROOT='" + root + "' TNV_SEARCH_REFERENCE='" +
                                  reference + "' " + user + "'" + self +
                                  "' --gtest_also_run_disabled_tests --gtest_filter=SearchEqualityChild.* > '" +
                                  *scratch / "child.txt" + "' 2>&1")
                                     .c_str());
  EXPECT_EQ(status, 0) << test::runCommand("cat '" + *scratch / "child.txt" + "'");
  // The noted frame is still waiting, so the child gave its answers without bringing the index up
  // to date.
  EXPECT_EQ(sqliteValue(db, "SELECT count(*) FROM frame_words_pending"), "1");
  // The tests after this one open the same file and write to it.
  chmod(db.c_str(), 0644);
}

// A tag read the way a folder rebuilds a track from its rows, on the calling thread.
std::shared_ptr<CID3v2Tag> tagFromRows(TagCache& cache, const std::string& path) {
  // Each call builds its own reader, so threads calling this share only the cache and its
  // database. A null result means the track could not be read.
  TagCacheDirectory reader("", cache.mainDatabase(), &cache, false, false, 2);
  return reader.getTagFromDB("", path, false, "", nullptr);
}

// One thread lists while this one reads tags until the listing is over. Depending on the machine's
// speed the list may be complete or refused, and both pass; a part of the list does not.
TEST_F(SearchEquality, EightRulesOnAnyFrameAnswerOrAreRefusedWhileTagReadsGoOn) {
  const char* const kParts[] = {"e", "o", "a", "i", "u", "l", "s", "r"};
  std::string text, expected = "SELECT name FROM files WHERE 1";
  std::vector<std::string> values;
  for (const char* part : kParts) {
    text += std::string("any contains ") + part + "\n";
    // One sub-select per rule: the letters may sit in different frames of a file, as long as each
    // is found in one of them.
    expected += " AND ID IN (SELECT file FROM frames WHERE value LIKE ?)";
    values.push_back(std::string("%") + part + "%");
  }
  const std::string spl = *scratch / "eight.spl";
  writeFileAtomically(spl, text);
  testing::internal::CaptureStdout();
  TagCache cache(db);
  std::set<std::string> wanted;
  // The expected files come from a direct statement, finished before the listing thread starts.
  for (const auto& row : cache.mainDatabase()->allRows(expected, SqlArgs(values.begin(), values.end()))) wanted.insert(row[0]);

  std::atomic<bool> listing{true};
  double listingMs = 0;
  // The thread fills this set and the time above, and they are read only after the join, so the
  // flag alone has to be atomic.
  std::set<std::string> listed;
  std::thread lister([&] {
    const auto start = std::chrono::steady_clock::now();
    TagCacheDirectory* folder = cache.getFolder(spl, false, false, false, 0);
    listingMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < folder->getNbTags(); ++i) listed.insert(folder->getTag(i)->path);
    listing = false;
  });
  int reads = 0;
  double longestRead = 0;
  // 7919 shares no factor with 20,000, so every track comes up once before any repeats, and
  // neighbours in time lie in different folders: f0/0, f7/919, f15/838, f3/757. If the listing
  // ends first there may be no read at all, so the number is printed and not checked.
  for (int i = 0; listing; i = (i + 7919) % (kFolders * kTracksPerFolder)) {
    const std::string path = root + "f" + std::to_string(i / kTracksPerFolder) + "/" +
                             std::to_string(i % kTracksPerFolder) + ".mp3";
    const auto start = std::chrono::steady_clock::now();
    const bool read = tagFromRows(cache, path) != nullptr;
    longestRead = std::max(longestRead,
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    reads += read ? 1 : 0;
    EXPECT_TRUE(read) << path;
  }
  lister.join();
  testing::internal::GetCapturedStdout();
  const std::string log = readFileToString(*scratch / "dblogfile.txt");
  // The list's own path is part of the text searched for, as the log may hold lines about other
  // lists.
  const bool refused = log.find("Error in query - " + spl + " - the rules take longer than 1 s: the list is refused\n") !=
                       std::string::npos;
  std::printf("eight any rules over %d files: %s in %.0f ms (%zu files); %d tag reads meanwhile, longest %.1f ms\n",
              kFolders * kTracksPerFolder, refused ? "refused" : "listed", listingMs, listed.size(), reads, longestRead);
  if (refused) EXPECT_TRUE(listed.empty());
  else EXPECT_EQ(listed, wanted);
  // Without this, an empty expected set would let an empty listing pass as complete.
  EXPECT_FALSE(wanted.empty());
}

TEST_F(SearchEquality, AHeldListingLetsOtherThreadsReadAndWriteAndABudgetRefusesIt) {
  const std::string spl = *scratch / "held.spl";
  writeFileAtomically(spl, "any contains e\nany contains o\n");
  testing::internal::CaptureStdout();
  TagCache cache(db);
  SQLDatabase* main = cache.mainDatabase();
  // Kept so the count can be put back at the end of the hold, since the library is shared.
  const std::string playcount = main->getValue("SELECT playcount FROM files WHERE name=?", {root + "f3/17.mp3"});
  // The clock stands still, so the time the statement is held does not count against the list's
  // budget.
  main->clock = [] { return 0.0; };
  std::promise<void> entered, released;
  std::atomic<bool> once{false};
  bool releasedInTime = false;
  main->insideStatement = [&] {
    // Only the first call waits. Later ones, those of this thread's own statements included, pass
    // through, and the promises are used once, as they must be.
    if (once.exchange(true)) return;
    entered.set_value();
    // The wait is bounded: if the reads and the update below had to wait for the listing, it would
    // go on after 20 seconds and the test would fail instead of hanging.
    releasedInTime = released.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  };
  int listed = 0;
  std::thread lister([&] { listed = cache.getFolder(spl, false, false, false, 0)->getNbTags(); });
  // From here the listing is known to be inside its statement, so what follows really runs beside
  // it.
  entered.get_future().wait();
  const std::string path = root + "f3/17.mp3";
  EXPECT_NE(tagFromRows(cache, path), nullptr);
  // Generated play counts stop at 2, so reading back 7 shows that this update went through during
  // the hold.
  EXPECT_TRUE(main->exec("UPDATE files SET playcount = 7 WHERE name=?", {path}));
  EXPECT_EQ(main->getValue("SELECT playcount FROM files WHERE name=?", {path}), "7");
  released.set_value();
  lister.join();
  EXPECT_TRUE(releasedInTime);
  EXPECT_GT(listed, 0);
  main->exec("UPDATE files SET playcount=? WHERE name=?", {playcount, path});

  // A clock a tenth of a second further at every look: the fill outgrows its second.
  main->insideStatement = nullptr;
  // The first look gives 100 and the eleventh 1100, a full second later. The count lives in the
  // lambda and goes on from look to look.
  main->clock = [now = 0.0]() mutable { return now += 100; };
  // The same cache listed this path with rows a moment ago, so 0 shows that the refused fill
  // leaves none of them behind.
  EXPECT_EQ(cache.getFolder(spl, false, false, true, 0)->getNbTags(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(readFileToString(*scratch / "dblogfile.txt")
                .find("Error in query - " + spl + " - the rules take longer than 1 s: the list is refused\n"),
            std::string::npos);
}

}  // namespace
}  // namespace deckcore
