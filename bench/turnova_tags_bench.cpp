// The main program's own tag writers on tmpfs (/dev/shm), each against `cp` of the same file in
// the same run:
// - the grow path of writeID3v2 on a 100 MB MP3 (a new tag and the audio copied behind it);
// - the rewrite of a 500 MB WAV by writeWavTag (a new "acid" chunk, so the audio is copied);
// ratio cp/write, goal 1/1.2 = 0.83 or more. Also the bytes an in-place ID3v2 edit reads and
// writes, counted by the platform's tag write counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system/file_replacement.h"
#include "tags/tag_files.h"

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
using tnv::platform::tagWriteCounters;

const std::string& folder() {
  static const std::string dir = [] {
    const std::string d = "/dev/shm/turnova-own-tags-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(d);
    std::atexit([] { std::filesystem::remove_all(folder()); });
    return d;
  }();
  return dir;
}

void writeBlocks(std::ofstream& out, int megabytes, char fill) {
  const std::string block(1 << 20, fill);
  for (int i = 0; i < megabytes; ++i) out << block;
}

double cpSeconds(const std::string& path) {
  const std::string copy = path + ".cp";
  const auto t0 = Clock::now();
  const int rc = std::system(("cp '" + path + "' '" + copy + "'").c_str());
  const double s = secondsSince(t0);
  std::filesystem::remove(copy);
  return rc == 0 ? s : -1;
}

void Id3v2GrowAgainstCp(benchmark::State& state) {
  const std::string path = folder() + "/big.mp3";
  {
    std::ofstream out(path, std::ios::binary);
    writeBlocks(out, 100, '\x5A');  // no tag yet: the first write puts one in front through a copy
  }
  double cp = 0, write = 0;
  int n = 0;
  for (auto _ : state) {
    cp += cpSeconds(path);
    turnova::CID3v2Tag tag;
    turnova::readID3v2(QString::fromStdString(path), tag);
    // A title longer than any before it outgrows the old tag and its padding.
    tag.setFrameID3v2("TIT2", std::string(300 + 300 * n++, 'x'));
    const auto t0 = Clock::now();
    if (!turnova::writeID3v2(QString::fromStdString(path), tag)) state.SkipWithError("write failed");
    write += secondsSince(t0);
  }
  state.counters["cp_MB_per_s"] = 100.0 * state.iterations() / cp;
  state.counters["write_MB_per_s"] = 100.0 * state.iterations() / write;
  state.counters["ratio_cp_to_write"] = cp / write;
}

void WavRewriteAgainstCp(benchmark::State& state) {
  const std::string path = folder() + "/big.wav";
  double cp = 0, write = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // 16-bit stereo 44.1 kHz: a format chunk and 500 MB of data, without "acid".
      std::ofstream out(path, std::ios::binary);
      const std::uint32_t data = 500u << 20;
      const auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
      };
      out << "RIFF";
      le(4 + 24 + 8 + data, 4);
      out << "WAVEfmt ";
      le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(176400, 4), le(4, 2), le(16, 2);
      out << "data";
      le(data, 4);
      writeBlocks(out, 500, '\x11');
    }
    state.ResumeTiming();
    cp += cpSeconds(path);
    turnova::CID3v2Tag tag;
    tag.initTagFromFile(QString::fromStdString(path));
    tag.setBPM(128);
    const auto t0 = Clock::now();
    if (!turnova::writeWavTag(QString::fromStdString(path), tag)) state.SkipWithError("write failed");
    write += secondsSince(t0);
  }
  state.counters["cp_MB_per_s"] = 500.0 * state.iterations() / cp;
  state.counters["write_MB_per_s"] = 500.0 * state.iterations() / write;
  state.counters["ratio_cp_to_write"] = cp / write;
}

void Id3v2InPlaceBytes(benchmark::State& state) {
  const std::string path = folder() + "/inplace.mp3";
  {
    std::ofstream out(path, std::ios::binary);
    writeBlocks(out, 4, '\x55');
  }
  turnova::CID3v2Tag tag;
  tag.setFrameID3v2("TIT2", "First title of some length");
  turnova::writeID3v2(QString::fromStdString(path), tag);
  std::uint64_t read = 0, written = 0;
  int n = 0;
  for (auto _ : state) {
    tag.setFrameID3v2("TIT2", "Edit " + std::to_string(n++ % 10));
    const std::uint64_t r0 = tagWriteCounters().bytesRead, w0 = tagWriteCounters().bytesWritten;
    turnova::writeID3v2(QString::fromStdString(path), tag);
    read += tagWriteCounters().bytesRead - r0;
    written += tagWriteCounters().bytesWritten - w0;
  }
  state.counters["bytes_read_per_edit"] = double(read) / state.iterations();
  state.counters["bytes_written_per_edit"] = double(written) / state.iterations();
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
}

}  // namespace

BENCHMARK(Id3v2GrowAgainstCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(WavRewriteAgainstCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Id3v2InPlaceBytes)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20);
