// Tag reading and writing on tmpfs (/dev/shm), each against a floor measured in the same run:
// - readFromFile over 20,000 small tagged MP3s against open + pread of the first 4 KB + close
//   of the same files (ratio read/floor, goal 1.5 or less);
// - an in-place ID3 edit: bytes written against the tag's size (the whole file untouched);
// - the copy path of writeMp3 on a 100 MB MP3 against `cp` of the same file (throughput ratio
//   writeMp3/cp, goal 0.8 or more).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/tags/file_replacement.h"
#include "library/tags/id3_tag.h"

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

const std::string& folder() {
  static const std::string dir = [] {
    const std::string d = "/dev/shm/turnova-tags-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(d);
    std::atexit([] { std::filesystem::remove_all(folder()); });
    return d;
  }();
  return dir;
}

// A small tag in the common shape: title, artist, album, genre, tempo, a comment, padding.
std::string smallTag(int i) {
  deckcore::CID3v2Tag tag;
  tag.setFrame("TIT2", "Title number " + std::to_string(i), 3);
  tag.setFrame("TPE1", "Some Artist", 3);
  tag.setFrame("TALB", "An Album", 3);
  tag.setFrame("TCON", "House", 3);
  tag.setBpmNumber(120 + i % 20);
  tag.setFrame("COMM", "played at the club", 3);
  const std::string path = folder() + "/seed.mp3";
  std::ofstream(path, std::ios::binary) << std::string(2000, '\xFF');
  tag.writeMp3(path);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<std::string>& smallFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    std::filesystem::create_directories(folder() + "/many");
    for (int i = 0; i < 20000; ++i) {
      out.push_back(folder() + "/many/" + std::to_string(i) + ".mp3");
      std::ofstream(out.back(), std::ios::binary) << smallTag(i % 50);
    }
    return out;
  }();
  return files;
}

void TagReadAgainstFloor(benchmark::State& state) {
  const auto& files = smallFiles();
  std::vector<char> buffer(4096);
  double floorSeconds = 0, readSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const auto& f : files) {
      const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(), 0));
      ::close(fd);
    }
    floorSeconds += secondsSince(t0);
    t0 = Clock::now();
    for (const auto& f : files) {
      deckcore::CID3v2Tag tag;
      tag.readFromFile(f);
      benchmark::DoNotOptimize(tag.getFrameCount());
    }
    readSeconds += secondsSince(t0);
  }
  state.counters["floor_us_per_file"] = floorSeconds / state.iterations() / files.size() * 1e6;
  state.counters["read_us_per_file"] = readSeconds / state.iterations() / files.size() * 1e6;
  state.counters["ratio_read_to_floor"] = readSeconds / floorSeconds;
}

void InPlaceWriteBytes(benchmark::State& state) {
  const std::string path = folder() + "/inplace.mp3";
  std::ofstream(path, std::ios::binary) << smallTag(1) << std::string(4 << 20, '\x55');
  const auto fileBytes = std::filesystem::file_size(path);
  deckcore::CID3v2Tag tag;
  tag.readMp3(path);
  uint64_t written = 0, copies = 0;
  int n = 0;
  for (auto _ : state) {
    tag.setFrame("TIT2", "Edit " + std::to_string(n++ % 10), 3);
    const uint64_t before = deckcore::tagWriteCounters().bytesWritten, copiesBefore = deckcore::tagWriteCounters().copies;
    tag.writeMp3(path);
    written += deckcore::tagWriteCounters().bytesWritten - before;
    copies += deckcore::tagWriteCounters().copies - copiesBefore;
  }
  state.counters["bytes_written_per_edit"] = double(written) / state.iterations();
  state.counters["tag_bytes"] = double(10 + tag.tagSize);
  state.counters["file_bytes"] = double(fileBytes);
  state.counters["copies"] = double(copies);
}

void CopyPathAgainstCp(benchmark::State& state) {
  const std::string path = folder() + "/big.mp3", copy = folder() + "/big-cp.mp3";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(10, '\0');  // no tag yet: every write below grows it through a copy
    std::string block(1 << 20, '\x5A');
    for (int i = 0; i < 100; ++i) out << block;
  }
  double cpSeconds = 0, writeSeconds = 0;
  int n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (std::system(("cp '" + path + "' '" + copy + "'").c_str()) != 0) state.SkipWithError("cp failed");
    cpSeconds += secondsSince(t0);
    std::filesystem::remove(copy);
    deckcore::CID3v2Tag tag;
    tag.readMp3(path);
    // A title longer than any before it outgrows the old tag and its padding.
    tag.setFrame("TIT2", std::string(300 + 300 * n++, 'x'), 3);
    t0 = Clock::now();
    if (!tag.writeMp3(path)) state.SkipWithError("write failed");
    writeSeconds += secondsSince(t0);
  }
  state.counters["cp_MB_per_s"] = 100.0 * state.iterations() / cpSeconds;
  state.counters["write_MB_per_s"] = 100.0 * state.iterations() / writeSeconds;
  state.counters["ratio_write_to_cp"] = cpSeconds / writeSeconds;
}

}  // namespace

BENCHMARK(TagReadAgainstFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(InPlaceWriteBytes)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20);
BENCHMARK(CopyPathAgainstCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
