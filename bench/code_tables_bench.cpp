// Loading a timecode code table of 2^20 entries against its floor: reading the same file and
// making the same 2^20 dsp_fs_addCode calls into the engine, measured in the same run. Also
// the longest gap between two progress steps (each step is where the program runs a frame).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "decks/deck_engine.h"
#include "shell/folders.h"
#include "vinyl/code_tables.h"

namespace {

using namespace turnova;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 1 << 20;
constexpr int kEntryBytes = 8;

// Writes the table once into a temporary folder and points programFolder there, since
// LoadFinalScratchCodes takes no path. The folder and its file go when the object does, so it must
// outlive the loads.
struct TableFile {
  QTemporaryDir dir;
  QString path;
  TableFile() {
    programFolder = dir.path();
    path = dir.filePath("finalscratch_binary.dat");
    // A 16-byte header of four little-endian 32-bit words, the last being the entry count, then 8
    // bytes an entry: 8,388,624 bytes in all.
    QByteArray bytes(16 + kEntries * kEntryBytes, '\0');
    char* p = bytes.data();
    for (std::uint32_t v : {123u, 456u, 0u, std::uint32_t(kEntries)}) {
      qToLittleEndian(v, p);
      p += 4;
    }
    for (int i = 0; i < kEntries; ++i, p += kEntryBytes) {
      // The index is split into its low and high 16 bits, so no two entries share the pair; entry
      // 65537 becomes 1, 1 and 196611.
      qToLittleEndian(std::uint16_t(i), p);
      qToLittleEndian(std::uint16_t(i >> 16), p + 2);
      qToLittleEndian(std::uint32_t(i * 3), p + 4);
    }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  }
};

Clock::time_point lastStep;
double longestGapMs = 0.0;
// Keeps the longest time since lastStep, then restarts from now; lastStep has to be set before the
// first step.
void noteStep() {
  const Clock::time_point now = Clock::now();
  longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - lastStep).count());
  lastStep = now;
}

void BM_CodeTableLoadAgainstReadAndAddCalls(benchmark::State& state) {
  static TableFile table;
  DeckEngine& engine = deckEngine();
  setCodeTableFrame(&noteStep);
  double loadMs = 0.0, floorMs = 0.0;
  for (auto _ : state) {
    // Clears the loaded marks, so that one left by the iteration before can't stand for this load.
    codeTableLoaded.fill(false);
    longestGapMs = 0.0;
    Clock::time_point start = Clock::now();
    lastStep = start;
    LoadFinalScratchCodes();
    // The stretch from the last progress step to the return counts as a gap too.
    noteStep();
    loadMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    start = Clock::now();
    QFile f(table.path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    engine.dsp_fs_initCodes(0, kEntries);
    const char* p = bytes.constData() + 16;
    for (int i = 0; i < kEntries; ++i, p += kEntryBytes)
      engine.dsp_fs_addCode(0, i, qFromLittleEndian<std::uint16_t>(p), qFromLittleEndian<std::uint16_t>(p + 2),
                            static_cast<int>(qFromLittleEndian<std::uint32_t>(p + 4)));
    floorMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  setCodeTableFrame(nullptr);
  state.counters["load_ms"] = loadMs / state.iterations();
  state.counters["floor_ms"] = floorMs / state.iterations();
  // Both totals cover the same iterations, so their count cancels out.
  state.counters["ratio"] = loadMs / floorMs;
  state.counters["longest_step_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_CodeTableLoadAgainstReadAndAddCalls)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
