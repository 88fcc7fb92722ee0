// Listings over a library of 100,000 tracks with 15 frames each, in one database on tmpfs
// (/dev/shm): empty files whose modification times match their rows, rows written straight
// into the database. Through the exports, as the main program asks:
// - a smart list whose rule selects every track, from tc_getFolder to its first 30 rows (goal
//   under 50 ms) and to progress 1 (goal within 2x the floor);
// - searches of one, two and three words typed a character at a time from the third character
//   on (the selective word, a number, typed first), each keystroke a new search from
//   tc_getFolder to progress 1, p50 and p95 (goal p95 under 25 ms).
// Each against SQLite stepping through the plain statement, with the same bound values and
// SQLite's own LIKE, on the same database file in the same run (ratio engine/floor). The
// listing and each search are also set against what they must do besides: read the listed
// tracks' frames, and build the tag objects handed out from them (for a search, after the
// engine's own indexed statement).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "deckcore/tag_cache.h"
#include "library/cache/sql_database.h"
#include "library/folders/smart_list_query.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "sqlite_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int64_t kModified = 1600000000;
const char* const kWords[] = {"deep", "house", "night", "love", "sun", "club", "dance", "soul", "fire", "blue",
                              "moon", "rain", "city", "dream", "gold", "wave"};

const std::string& root() {
  static const std::string dir = [] {
    const std::string d = "/dev/shm/turnova-listing-bench-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(d);
    std::atexit([] { std::filesystem::remove_all(root()); });
    return d;
  }();
  return dir;
}

std::string word(int i) { return kWords[static_cast<size_t>(i) % std::size(kWords)]; }

void exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The files and their rows; the tables are made by a tag cache opened once on the file.
std::string makeLibrary() {
  const std::string db = root() + "tagcache2.db";
  const std::u16string path(db.begin(), db.end());
  tc_init(path.c_str(), -1, nullptr, 0);
  tc_destroy();
  sqlite3* raw = nullptr;
  sqlite3_open(db.c_str(), &raw);
  exec(raw, "PRAGMA synchronous = OFF; BEGIN");
  sqlite3_stmt *folder = nullptr, *file = nullptr, *frame = nullptr;
  sqlite3_prepare_v2(raw, "INSERT INTO folders (name, path, parent) VALUES (?, ?, -1)", -1, &folder, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO files (name, folder, type, modifieddate, creationdate) VALUES (?, ?, 1, ?, ?)",
                     -1, &file, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO frames (file, name, value, incomplete) VALUES (?, ?, ?, 0)", -1, &frame, nullptr);
  const char* const kIds[] = {"TIT2", "TPE1", "TALB", "TCON", "TBPM", "TYER", "TKEY", "COMM",
                              "TIT3", "TPE2", "TCOM", "TPUB", "TLEN", "TRCK", "TSRC"};
  timeval times[2] = {{kModified, 0}, {kModified, 0}};
  int n = 0;
  for (int f = 0; f < kFolders; ++f) {
    const std::string dir = root() + "music/f" + std::to_string(f) + "/";
    std::filesystem::create_directories(dir);
    sqlite3_bind_text(folder, 1, ("f" + std::to_string(f)).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(folder, 2, dir.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(folder);
    sqlite3_reset(folder);
    const int64_t folderId = sqlite3_last_insert_rowid(raw);
    for (int i = 0; i < kFilesPerFolder; ++i, ++n) {
      const std::string name = dir + std::to_string(i) + ".mp3";
      std::ofstream(name, std::ios::binary).close();
      utimes(name.c_str(), times);
      sqlite3_bind_text(file, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(file, 2, folderId);
      sqlite3_bind_text(file, 3, std::to_string(kModified).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(file, 4, std::to_string(kModified).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(file);
      sqlite3_reset(file);
      const int64_t fileId = sqlite3_last_insert_rowid(raw);
      for (int k = 0; k < 15; ++k) {
        const std::string value = k == 4 ? std::to_string(100 + n % 40)
                                         : word(n + k) + " " + word(n * 7 + k * 3) + " " + std::to_string(n % 997);
        sqlite3_bind_int64(frame, 1, fileId);
        sqlite3_bind_text(frame, 2, kIds[k], -1, SQLITE_STATIC);
        sqlite3_bind_text(frame, 3, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(frame);
        sqlite3_reset(frame);
      }
    }
  }
  sqlite3_finalize(folder);
  sqlite3_finalize(file);
  sqlite3_finalize(frame);
  exec(raw, "COMMIT");
  sqlite3_close(raw);
  return db;
}

// The floor: the statement with its values bound, every row stepped through, on a plain
// connection (SQLite's own LIKE).
double floorMs(const std::string& db, const std::string& statement, const std::vector<std::string>& values) {
  const auto t0 = Clock::now();
  bench::FloorStatement query(db, statement, values);
  int rows = 0;
  while (query.step()) {
    benchmark::DoNotOptimize(query.text(1));
    ++rows;
  }
  const double ms = msSince(t0);
  benchmark::DoNotOptimize(rows);
  return ms;
}

// The listing's own floor: the frames statement stepped as above, and from its rows the tag
// objects a listing hands out (one per track, a frame object per row), built on a thread of
// their own as the tag cache's worker does, so their memory is as fresh as the worker's.
double framesAndTagsFloorMs(const std::string& db, const std::string& statement,
                            const std::vector<std::string>& values) {
  double ms = 0;
  size_t tags = 0;
  std::thread([&] {
    const auto t0 = Clock::now();
    bench::FloorStatement query(db, statement, values);
    bench::TagsFromRows built;
    while (query.step()) built.add(query.integer(0), query.text(1), query.text(2));
    ms = msSince(t0);
    tags = built.size();
  }).join();
  benchmark::DoNotOptimize(tags);
  return ms;
}

// tc_getFolder in the background, then polled to progress 1 as the main program does; the time
// its first `firstRows` rows were there goes to *firstMs.
double listMs(const std::string& path, int* tags, int firstRows = 0, double* firstMs = nullptr) {
  const std::u16string wide(path.begin(), path.end());
  const auto t0 = Clock::now();
  void* folder = tc_getFolder(wide.c_str(), -1, -1, -1, 0);
  bool first = firstMs == nullptr;
  while (tcf_getProgress(folder) < 1) {
    if (!first && tcf_getNbTags(folder) >= firstRows) {
      *firstMs = msSince(t0);
      first = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const double ms = msSince(t0);
  if (!first) *firstMs = ms;
  *tags = tcf_getNbTags(folder);
  return ms;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void ListingAndSearch(benchmark::State& state) {
  static const std::string db = makeLibrary();
  const std::u16string dbPath(db.begin(), db.end());
  for (auto _ : state) {
    // The first open after the rows were written (the search index is made here, once).
    const auto opened = Clock::now();
    tc_init(dbPath.c_str(), -1, nullptr, 0);
    state.counters["open_ms"] = msSince(opened);
    const std::string spl = root() + "all.spl";
    std::ofstream(spl) << "path contains /music/\r\n";
    int tags = 0;
    double first30 = 0;
    const double listing = listMs(spl, &tags, 30, &first30);
    if (tags != kFolders * kFilesPerFolder) state.SkipWithError("the smart list missed tracks");
    const deckcore::SmartListQuery rule = deckcore::compileSmartList("path contains /music/", "", 0);
    const double listingFloor = floorMs(db, rule.listing, rule.values);
    state.counters["list_first30_ms"] = first30;
    state.counters["list_ms"] = listing;
    state.counters["list_floor_ms"] = listingFloor;
    state.counters["list_ratio"] = listing / listingFloor;
    // What the listing must read besides: the frames of every listed track, in one statement.
    const double framesFloor = floorMs(
        db, "SELECT frames.file, frames.name, frames.value, frames.incomplete FROM frames WHERE frames.file IN "
            "(SELECT ID FROM (" + rule.listing + "))",
        rule.values);
    state.counters["list_with_frames_floor_ms"] = listingFloor + framesFloor;
    state.counters["list_with_frames_ratio"] = listing / (listingFloor + framesFloor);
    const double tagsFloor = framesAndTagsFloorMs(
        db, "SELECT frames.file, frames.name, frames.value FROM frames WHERE frames.file IN (SELECT ID FROM (" +
                rule.listing + ")) ORDER BY frames.file",
        rule.values);
    state.counters["list_with_tags_floor_ms"] = listingFloor + tagsFloor;
    state.counters["list_with_tags_ratio"] = listing / (listingFloor + tagsFloor);

    deckcore::SQLDatabase database(db);
    for (int words = 1; words <= 3; ++words) {
      std::vector<double> engine, floor, withTags;
      for (int k = 0; k < 5; ++k) {
        // The number first (a few hundred tracks), then the words.
        std::string text = std::to_string(100 + k * 37);
        for (int w = 1; w < words; ++w) text += " " + word(k + w * 5);
        for (size_t typed = 3; typed <= text.size(); ++typed) {
          const std::string keys = text.substr(0, typed);
          engine.push_back(listMs("search:" + keys, &tags));
          std::vector<std::string> values;
          const std::string statement = deckcore::searchQuery(keys, &values);
          floor.push_back(floorMs(db, statement, values));
          // What the engine's own statement costs on a plain connection (the index narrowing
          // the candidates), with the frames of its hits read and their tags built.
          std::vector<std::string> indexedValues;
          std::string indexed = deckcore::indexedSearchQuery(keys, &indexedValues, &database);
          if (indexed.empty()) indexed = statement, indexedValues = values;
          std::vector<std::string> framesValues = indexedValues;
          withTags.push_back(floorMs(db, indexed, indexedValues) +
                             framesAndTagsFloorMs(db,
                                                  "SELECT frames.file, frames.name, frames.value FROM frames WHERE "
                                                  "frames.file IN (SELECT ID FROM (" + indexed + ")) ORDER BY frames.file",
                                                  framesValues));
        }
      }
      const std::string n = std::to_string(words);
      state.counters["search" + n + "_keys"] = static_cast<double>(engine.size());
      state.counters["search" + n + "_p50_ms"] = percentile(engine, 0.5);
      state.counters["search" + n + "_p95_ms"] = percentile(engine, 0.95);
      state.counters["search" + n + "_floor_p95_ms"] = percentile(floor, 0.95);
      state.counters["search" + n + "_ratio_p95"] = percentile(engine, 0.95) / percentile(floor, 0.95);
      state.counters["search" + n + "_with_tags_floor_p95_ms"] = percentile(withTags, 0.95);
      state.counters["search" + n + "_with_tags_ratio_p95"] = percentile(engine, 0.95) / percentile(withTags, 0.95);
    }
    tc_destroy();
  }
}

}  // namespace

BENCHMARK(ListingAndSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
