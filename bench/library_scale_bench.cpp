// The library's listings and searches as the library grows: a generated library of 10,000 tracks
// (and, with TNV_BENCH_TRACKS=10000,100000,300000, of each size listed), 100 tracks a folder,
// empty files on tmpfs (/dev/shm) whose modification times match their rows, 12 frames a track
// written straight into the engine's database. Titles, albums and comments are drawn from a
// vocabulary of Latin (some accented), Cyrillic, Greek and Japanese words weighted by Zipf's law
// (the commonest word in some 10% of titles), so a common word matches thousands of tracks.
//
// For each size, through the exports as the main program asks:
// - a smart list of every track: its first 30 rows and the whole listing (tc_getFolder to
//   progress 1), beside SQLite stepping the plain statement of the same rows;
// - one disk folder: its first rows;
// - searches of one, two and three words typed a character at a time from the third character
//   on, each keystroke a new search: the first screenful (30 rows, or every hit when fewer) and
//   the whole listing, p50 and p95, beside SQLite's own LIKE over the plain statement (its first
//   30 rows and all of them);
// - the memory the process holds more once the listing of every track is complete.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deckcore/tag_cache.h"
#include "library/cache/sql_database.h"
#include "library/folders/smart_list_query.h"
#include "library/folders/tag_cache_directory.h"
#include "sqlite_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

constexpr int kTracksPerFolder = 100;
constexpr int kScreenful = 30;
constexpr int64_t kModified = 1600000000;

// The commonest words first: the Zipf weights follow this order.
const char* const kCommonWords[] = {
    "love",  "night",  "deep",   "house",  "dance", "москва", "soul",   "café",   "fire",  "東京",   "blue",
    "moon",  "ночь",   "rain",   "city",   "dream", "αγάπη",  "gold",   "wave",   "naïve", "sun",    "club",
    "heart", "любовь", "time",   "world",  "light", "straße", "夜",     "νύχτα",  "remix", "mañana", "über",
    "звезда", "édition", "ærø",  "город",  "ελλάδα", "愛",    "déjà",   "bjørk",  "İstanbul", "señor", "rhythm"};
const char* const kSyllables[] = {"ka", "lo", "mi", "ren", "tor", "vel", "sa", "du", "bri", "zan", "qui", "pho",
                                  "é",  "ø",  "ка", "ло", "ми",  "ра",  "ни", "то", "βα", "λο",  "せ",  "か"};

struct Vocabulary {
  std::vector<std::string> words;
  std::vector<double> cumulative;  // Zipf weights (1/rank), summed
};

const Vocabulary& vocabulary() {
  static const Vocabulary v = [] {
    Vocabulary out;
    for (const char* w : kCommonWords) out.words.emplace_back(w);
    std::mt19937 random(7);
    while (out.words.size() < 4000) {
      std::string w;
      const int n = 2 + static_cast<int>(random() % 3);
      for (int i = 0; i < n; ++i) w += kSyllables[random() % std::size(kSyllables)];
      if (std::find(out.words.begin(), out.words.end(), w) == out.words.end()) out.words.push_back(w);
    }
    double sum = 0;
    for (size_t r = 0; r < out.words.size(); ++r) out.cumulative.push_back(sum += 1.0 / static_cast<double>(r + 1));
    return out;
  }();
  return v;
}

const std::string& zipfWord(std::mt19937& random) {
  const Vocabulary& v = vocabulary();
  const double at = std::uniform_real_distribution<double>(0, v.cumulative.back())(random);
  const size_t rank = static_cast<size_t>(std::lower_bound(v.cumulative.begin(), v.cumulative.end(), at) -
                                          v.cumulative.begin());
  return v.words[std::min(rank, v.words.size() - 1)];
}

std::string zipfWords(std::mt19937& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " " : "") + zipfWord(random);
  return text;
}

std::string capitalised(std::string w) {
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

void exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

struct Library {
  std::string root;
  std::string db;
};

// The files and their rows; the tables are made by a tag cache opened once on the file.
Library makeLibrary(int tracks) {
  Library lib;
  lib.root = "/dev/shm/turnova-scale-bench-" + std::to_string(::getpid()) + "-" + std::to_string(tracks) + "/";
  std::filesystem::create_directories(lib.root);
  lib.db = lib.root + "tagcache2.db";
  const std::u16string path(lib.db.begin(), lib.db.end());
  tc_init(path.c_str(), -1, nullptr, 0);
  tc_destroy();
  sqlite3* raw = nullptr;
  sqlite3_open(lib.db.c_str(), &raw);
  exec(raw, "PRAGMA synchronous = OFF; BEGIN");
  sqlite3_stmt *folder = nullptr, *file = nullptr, *frame = nullptr;
  sqlite3_prepare_v2(raw, "INSERT INTO folders (name, path, parent) VALUES (?, ?, -1)", -1, &folder, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO files (name, folder, type, modifieddate, creationdate) VALUES (?, ?, 1, ?, ?)",
                     -1, &file, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO frames (file, name, value, incomplete) VALUES (?, ?, ?, 0)", -1, &frame, nullptr);
  const auto addFrame = [&](int64_t fileId, const char* id, const std::string& value) {
    sqlite3_bind_int64(frame, 1, fileId);
    sqlite3_bind_text(frame, 2, id, -1, SQLITE_STATIC);
    sqlite3_bind_text(frame, 3, value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(frame);
    sqlite3_reset(frame);
  };
  std::mt19937 random(11);
  std::vector<std::string> artists;
  for (int i = 0; i < std::max(200, tracks / 20); ++i) artists.push_back(capitalised(zipfWord(random)) + " " + capitalised(zipfWord(random)));
  const char* const kGenres[] = {"House", "Deep House", "Techno", "Drum & Bass", "Hip-Hop", "Pop", "Électro", "Поп"};
  const char* const kKeys[] = {"1A", "2A", "3B", "8A", "11B", "Am", "F#m", "C"};
  timeval times[2] = {{kModified, 0}, {kModified, 0}};
  const std::string modified = std::to_string(kModified);
  for (int n = 0, f = 0; n < tracks; ++f) {
    const std::string dir = lib.root + "music/f" + std::to_string(f) + "/";
    std::filesystem::create_directories(dir);
    sqlite3_bind_text(folder, 1, ("f" + std::to_string(f)).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(folder, 2, dir.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(folder);
    sqlite3_reset(folder);
    const int64_t folderId = sqlite3_last_insert_rowid(raw);
    for (int i = 0; i < kTracksPerFolder && n < tracks; ++i, ++n) {
      const std::string name = dir + std::to_string(i) + ".mp3";
      std::ofstream(name, std::ios::binary).close();
      utimes(name.c_str(), times);
      sqlite3_bind_text(file, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(file, 2, folderId);
      sqlite3_bind_text(file, 3, modified.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(file, 4, modified.c_str(), -1, SQLITE_STATIC);
      sqlite3_step(file);
      sqlite3_reset(file);
      const int64_t id = sqlite3_last_insert_rowid(raw);
      const std::string& artist = artists[std::min(artists.size() - 1, static_cast<size_t>(
          std::pow(static_cast<double>(artists.size()), std::uniform_real_distribution<double>(0, 1)(random))) - 1)];
      addFrame(id, "TIT2", capitalised(zipfWords(random, 2 + static_cast<int>(random() % 3))));
      addFrame(id, "TPE1", artist);
      addFrame(id, "TALB", capitalised(zipfWords(random, 1 + static_cast<int>(random() % 3))));
      addFrame(id, "TCON", kGenres[random() % std::size(kGenres)]);
      addFrame(id, "TBPM", std::to_string(90 + random() % 80));
      addFrame(id, "TYER", std::to_string(1970 + random() % 55));
      addFrame(id, "TKEY", kKeys[random() % std::size(kKeys)]);
      addFrame(id, "TLEN", std::to_string(120000 + random() % 300000));
      addFrame(id, "TRCK", std::to_string(1 + i % 14));
      addFrame(id, "TPUB", capitalised(zipfWord(random)) + " Records");
      addFrame(id, "TPE2", artist);
      if (random() % 3 == 0) addFrame(id, "COMM", zipfWords(random, 3));
    }
  }
  sqlite3_finalize(folder);
  sqlite3_finalize(file);
  sqlite3_finalize(frame);
  exec(raw, "COMMIT");
  sqlite3_close(raw);
  return lib;
}

int64_t residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

// SQLite's own: the statement with its values bound on a plain connection (SQLite's LIKE),
// stepped to its end; the time of its first `first` rows goes to *firstMs.
double floorMs(const std::string& db, const std::string& statement, const std::vector<std::string>& values,
               double* firstMs = nullptr, int first = kScreenful) {
  const auto t0 = Clock::now();
  bench::FloorStatement query(db, statement, values);
  int rows = 0;
  while (query.step()) {
    benchmark::DoNotOptimize(query.text(1));
    if (++rows == first && firstMs != nullptr) *firstMs = msSince(t0);
  }
  const double ms = msSince(t0);
  if (firstMs != nullptr && rows < first) *firstMs = ms;
  return ms;
}

// UTF-8 text as the exports take it (UTF-16).
std::u16string utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    uint32_t code = more == 0 ? c : c & (0x3F >> more);
    for (int k = 1; k <= more && i + k < text.size(); ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<size_t>(more) + 1;
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

// tc_getFolder in the background, then polled as the main program does; the time its first
// screenful of rows (or all of them, when fewer) was there goes to *firstMs.
double listMs(const std::string& path, int* tags, double* firstMs) {
  const std::u16string wide = utf16(path);
  const auto t0 = Clock::now();
  void* folder = tc_getFolder(wide.c_str(), -1, -1, -1, 0);
  bool first = false;
  while (tcf_getProgress(folder) < 1) {
    if (!first && tcf_getNbTags(folder) >= kScreenful) {
      *firstMs = msSince(t0);
      first = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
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

// What is typed: words of several ranks (the commonest, a few thousand hits, rare ones), an
// accented word typed without its accent and a Cyrillic one in capitals.
const std::vector<std::vector<std::string>> kTyped = {
    {"love", "house", "dream", "remix", "bjork", "МОСКВА", "cafe", "kalo", "rentor"},
    {"night love", "deep house", "straße gold", "ночь city", "fire velsa"},
    {"soul dance love", "dance house soul", "blue moon rain", "gold wave sun"},
};

void ScaleListingAndSearch(benchmark::State& state) {
  // TNV_BENCH_VERBOSE=1 prints every keystroke's figures.
  const bool verbose = std::getenv("TNV_BENCH_VERBOSE") != nullptr;
  const int tracks = static_cast<int>(state.range(0));
  const Library lib = makeLibrary(tracks);
  const std::u16string dbPath(lib.db.begin(), lib.db.end());
  for (auto _ : state) {
    const auto opened = Clock::now();
    tc_init(dbPath.c_str(), -1, nullptr, 0);  // the search index is made here, once
    state.counters["open_ms"] = msSince(opened);

    double folderFirst = 0;
    int tags = 0;
    listMs(lib.root + "music/f1/", &tags, &folderFirst);
    state.counters["folder_first_ms"] = folderFirst;

    const std::string spl = lib.root + "all.spl";
    std::ofstream(spl) << "path contains /music/\r\n";
    const int64_t before = residentKb();
    double listFirst = 0;
    const double listing = listMs(spl, &tags, &listFirst);
    state.counters["list_rss_mb"] = static_cast<double>(residentKb() - before) / 1024.0;
    if (tags != tracks) state.SkipWithError("the smart list missed tracks");
    const deckcore::SmartListQuery rule = deckcore::compileSmartList("path contains /music/", "", 0);
    double floorFirst = 0;
    const double listingFloor = floorMs(lib.db, rule.listing, rule.values, &floorFirst);
    state.counters["list_first_ms"] = listFirst;
    state.counters["list_ms"] = listing;
    state.counters["list_sqlite_ms"] = listingFloor;
    state.counters["list_ratio"] = listing / listingFloor;
    // The same rows with the frames of every listed track, as SQLite reads them.
    const double framesFloor = floorMs(
        lib.db, "SELECT frames.file, frames.name, frames.value, frames.incomplete FROM frames WHERE frames.file IN "
                "(SELECT ID FROM (" + rule.listing + "))",
        rule.values);
    state.counters["list_sqlite_with_frames_ms"] = listingFloor + framesFloor;
    state.counters["list_with_frames_ratio"] = listing / (listingFloor + framesFloor);

    for (size_t words = 1; words <= kTyped.size(); ++words) {
      std::vector<double> first, whole, floorFirstRows, floorWhole;
      double hits = 0;
      for (const std::string& text : kTyped[words - 1]) {
        // From the third character on, as the main program searches.
        for (size_t typed = 1, characters = 1; typed <= text.size(); ++typed) {
          if (typed < text.size() && (static_cast<unsigned char>(text[typed]) & 0xC0) == 0x80) continue;
          if (characters++ < 3) continue;
          const std::string keys = text.substr(0, typed);
          double firstMs = 0;
          whole.push_back(listMs("search:" + keys, &tags, &firstMs));
          first.push_back(firstMs);
          if (verbose) {
            // The engine's own statement on a plain connection: what of the first rows' time is
            // SQLite's.
            deckcore::SQLDatabase database(lib.db);
            std::vector<std::string> indexedValues;
            const std::string indexed = deckcore::indexedSearchQuery(keys, &indexedValues, &database);
            double indexedFirst = 0;
            if (!indexed.empty()) floorMs(lib.db, indexed, indexedValues, &indexedFirst);
            std::fprintf(stderr, "%-20s first %7.1f ms, whole %7.1f ms, %d hits; its statement's first rows %7.1f ms\n",
                         keys.c_str(), firstMs, whole.back(), tags, indexedFirst);
          }
          hits = std::max(hits, static_cast<double>(tags));
          std::vector<std::string> values;
          const std::string statement = deckcore::searchQuery(keys, &values);
          double floorFirstMs = 0;
          floorWhole.push_back(floorMs(lib.db, statement, values, &floorFirstMs));
          floorFirstRows.push_back(floorFirstMs);
        }
      }
      const std::string n = "search" + std::to_string(words);
      state.counters[n + "_keys"] = static_cast<double>(whole.size());
      state.counters[n + "_most_hits"] = hits;
      state.counters[n + "_first_p50_ms"] = percentile(first, 0.5);
      state.counters[n + "_first_p95_ms"] = percentile(first, 0.95);
      state.counters[n + "_whole_p50_ms"] = percentile(whole, 0.5);
      state.counters[n + "_whole_p95_ms"] = percentile(whole, 0.95);
      state.counters[n + "_sqlite_first_p95_ms"] = percentile(floorFirstRows, 0.95);
      state.counters[n + "_sqlite_whole_p50_ms"] = percentile(floorWhole, 0.5);
      state.counters[n + "_sqlite_whole_p95_ms"] = percentile(floorWhole, 0.95);
    }
    tc_destroy();
  }
  std::filesystem::remove_all(lib.root);
}

// The sizes: TNV_BENCH_TRACKS, comma-separated; 10,000 tracks when it is not set.
const bool registered = [] {
  std::vector<int64_t> sizes;
  std::stringstream listed(std::getenv("TNV_BENCH_TRACKS") != nullptr ? std::getenv("TNV_BENCH_TRACKS") : "10000");
  for (std::string size; std::getline(listed, size, ',');) {
    if (!size.empty()) sizes.push_back(std::stoll(size));
  }
  auto* b = benchmark::RegisterBenchmark("ScaleListingAndSearch", ScaleListingAndSearch);
  for (int64_t size : sizes) b->Arg(size);
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  return true;
}();

}  // namespace
