// The tag cache over 20,000 small tagged MP3s in 200 folders on tmpfs (/dev/shm), each figure
// against a floor measured in the same run:
// - the first build (walk, tag reading, one transaction per folder) in files per second against
//   a loop of readFromFile over the same files (ratio build/read, in time per file);
// - a new tag cache filling every folder from the database against one SELECT joining files
//   and frames over the same rows plus one stat per file (ratio fill/floor, goal 1.5 or less),
//   and against the same query building the tag objects the fill hands out (ratio
//   fill/tags floor: what is left once the tags themselves are paid for).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "sqlite_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

const std::string& root() {
  static const std::string dir = [] {
    const std::string d = "/dev/shm/turnova-tagcache-bench-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(d);
    std::atexit([] { std::filesystem::remove_all(root()); });
    return d;
  }();
  return dir;
}

std::string smallTag(int i) {
  deckcore::CID3v2Tag tag;
  tag.setFrame("TIT2", "Title number " + std::to_string(i), 3);
  tag.setFrame("TPE1", "Some Artist", 3);
  tag.setFrame("TALB", "An Album", 3);
  tag.setFrame("TCON", "House", 3);
  tag.setBpmNumber(120 + i % 20);
  tag.setFrame("COMM", "played at the club", 3);
  const std::string path = root() + "seed.mp3";
  std::ofstream(path, std::ios::binary) << std::string(2000, '\xFF');
  tag.writeMp3(path);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  return bytes;
}

struct Tree {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

const Tree& tree() {
  static const Tree t = [] {
    Tree out;
    std::vector<std::string> tags;
    for (int i = 0; i < 50; ++i) tags.push_back(smallTag(i));
    for (int f = 0; f < kFolders; ++f) {
      out.folders.push_back(root() + "music/f" + std::to_string(f) + "/");
      std::filesystem::create_directories(out.folders.back());
      for (int i = 0; i < kFilesPerFolder; ++i) {
        out.files.push_back(out.folders.back() + std::to_string(i) + ".mp3");
        std::ofstream(out.files.back(), std::ios::binary) << tags[static_cast<size_t>(i % 50)];
      }
    }
    return out;
  }();
  return t;
}

void BuildAndRefill(benchmark::State& state) {
  const Tree& t = tree();
  const double files = static_cast<double>(t.files.size());
  std::fflush(stdout);
  for (auto _ : state) {
    const std::string db = root() + "tagcache2.db";
    std::filesystem::remove(db);

    auto t0 = Clock::now();
    for (const auto& f : t.files) {
      deckcore::CID3v2Tag tag;
      tag.readFromFile(f);
      benchmark::DoNotOptimize(tag.getFrameCount());
    }
    const double readSeconds = secondsSince(t0);

    t0 = Clock::now();
    {
      deckcore::TagCache cache(db);
      cache.buildTagCache(root() + "music/");
      while (cache.isBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double buildSeconds = secondsSince(t0);

    deckcore::TagCache cache(db);
    t0 = Clock::now();
    size_t tags = 0;
    for (const auto& folder : t.folders) tags += cache.getFolder(folder, false, false, false, 0)->getNbTags();
    const double fillSeconds = secondsSince(t0);
    if (tags != t.files.size()) state.SkipWithError("a folder listed the wrong number of tracks");

    // Floor: the same rows in one query plus one stat per file; then the same again, building
    // from the rows the tag objects the fill hands out (what a fill must do besides reading).
    const std::string joined =
        "SELECT files.ID, files.name, files.modifieddate, frames.name, frames.value FROM files JOIN "
        "frames ON frames.file = files.ID ORDER BY files.folder, files.ID";
    size_t stats = 0;
    double floorSeconds = 0;
    {
      bench::FloorStatement query(db, joined);
      t0 = Clock::now();
      int64_t last = -1;
      while (query.step()) {
        const int64_t id = query.integer(0);
        benchmark::DoNotOptimize(query.text(4));
        if (id == last) continue;
        last = id;
        struct stat info {};
        ::stat(query.text(1), &info);
        ++stats;
      }
      floorSeconds = secondsSince(t0);
    }
    if (stats != t.files.size()) state.SkipWithError("the floor query saw the wrong number of files");
    double tagsFloorSeconds = 0;
    {
      bench::FloorStatement query(db, joined);
      bench::TagsFromRows built;
      t0 = Clock::now();
      while (query.step()) {
        if (built.add(query.integer(0), query.text(3), query.text(4))) {
          struct stat info {};
          ::stat(query.text(1), &info);
        }
      }
      tagsFloorSeconds = secondsSince(t0);
      if (built.size() != t.files.size()) state.SkipWithError("the tags floor built the wrong number of tags");
    }

    state.counters["read_files_per_s"] = files / readSeconds;
    state.counters["build_files_per_s"] = files / buildSeconds;
    state.counters["ratio_build_to_read"] = buildSeconds / readSeconds;
    state.counters["fill_files_per_s"] = files / fillSeconds;
    state.counters["floor_files_per_s"] = files / floorSeconds;
    state.counters["ratio_fill_to_floor"] = fillSeconds / floorSeconds;
    state.counters["tags_floor_files_per_s"] = files / tagsFloorSeconds;
    state.counters["ratio_fill_to_tags_floor"] = fillSeconds / tagsFloorSeconds;
  }
}

}  // namespace

BENCHMARK(BuildAndRefill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
