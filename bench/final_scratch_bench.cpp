// FinalScratch decoder throughput on the generated timecode of each code type, in times real
// time for one deck, beside a plain copy of the same buffers measured in the same iteration (so
// a busy machine slows both alike). Counters: x_realtime (seconds of audio per second of
// decoding), x_copy (decoding time over copy time), accepted (positions the run accepted).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "effects/final_scratch_decoder.h"
#include "effects/timecode_code_tables.h"
#include "timecode_generator.h"

namespace {

using namespace deckcore;
using Clock = std::chrono::steady_clock;

void BM_final_scratch(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  tnv::timecode::TimecodeGenerator gen(type, 41);
  constexpr std::int64_t kSeconds = 4;
  const auto signal = gen.render(20000, 1.0, kSeconds * 44100);
  const auto entries = gen.table(19800, 20000 + std::int64_t(kSeconds * 44100 / gen.samplesPerPeak()) + 200);
  if (!entries.empty()) {
    TimecodeCodeTables::initCodeTable(type, static_cast<int>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
      TimecodeCodeTables::addCode(type, static_cast<int>(i), entries[i].key1, entries[i].key2, entries[i].position);
  }
  std::vector<float> copy(signal.size());
  double decodeNs = 0, copyNs = 0, accepted = 0;
  long n = 0;
  for (auto _ : state) {
    FinalScratchDecoder fs(44100);
    fs.setParameter(20, type);
    auto t = Clock::now();
    for (std::size_t i = 0; i + 1 < signal.size(); i += 2) fs.processSample(signal[i], signal[i + 1]);
    const double d = std::chrono::duration<double, std::nano>(Clock::now() - t).count();
    t = Clock::now();
    std::memcpy(copy.data(), signal.data(), signal.size() * sizeof(float));
    benchmark::DoNotOptimize(copy.data());
    copyNs += std::chrono::duration<double, std::nano>(Clock::now() - t).count();
    decodeNs += d;
    accepted = fs.getParameter(12);
    ++n;
    state.SetIterationTime(d * 1e-9);
  }
  state.counters["x_realtime"] = double(kSeconds) * 1e9 * double(n) / decodeNs;
  state.counters["x_copy"] = decodeNs / copyNs;
  state.counters["accepted"] = accepted;
}
BENCHMARK(BM_final_scratch)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
