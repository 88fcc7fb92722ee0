// MsPinky decoding throughput on the generated signal of each medium, in times real time for
// one deck: the MsPinky decoder pair by pair, the analyser's tcaProcess on 64-sample blocks,
// and beside them, in the same iteration, the analysis blocks alone (the analyser with position
// decoding off: speed tracker and look-ahead delay), so a busy machine slows all alike.
// Counters: x_realtime_* (seconds of audio per second of work), core_percent (the decoder's
// share of one core per deck), x_blocks (decoder time over the blocks-alone time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "effects/ms_pinky.h"
#include "effects/timecode/timecode_analyser.h"
#include "pinky_signal.h"

namespace {

using namespace deckcore;
using namespace deckcore::timecode;
using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point t) { return std::chrono::duration<double, std::nano>(Clock::now() - t).count(); }

// Every block of the signal through an analyser of that medium; decoding on or off.
double analyse(int mode, bool decoding, const std::vector<float>& left, const std::vector<float>& right) {
  TimecodeAnalyser* a = tcaCreate(512, 44100);
  tcaSetThreshold(a, -37.0);
  tcaSetSlope(a, 2.0);
  tcaSetEnabled(a, decoding);
  tcaSetMode(a, mode);
  double speeds[3], qualities[3], positions[3];
  const auto t = Clock::now();
  for (std::size_t i = 0; i + 64 <= left.size(); i += 64) {
    int count = 3;
    tcaProcess(a, left.data() + i, right.data() + i, 64, speeds, qualities, positions, &count);
  }
  const double ns = nsSince(t);
  benchmark::DoNotOptimize(positions[0]);
  tcaDestroy(a);
  return ns;
}

void BM_ms_pinky(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  constexpr int kSeconds = 4;
  tnv::timecode::PinkySignal signal(mode);
  signal.setPosition(1000);
  std::vector<float> left(kSeconds * 44100), right(left.size()), left1(left.size()), right1(left.size());
  signal.render(left.data(), right.data(), static_cast<int>(left.size()), 1.0);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left1[i] = left[i] / 32767;
    right1[i] = right[i] / 32767;
  }
  double pinkyNs = 0, tcaNs = 0, blocksNs = 0, ms = 0;
  long n = 0;
  for (auto _ : state) {
    MsPinky decoder(256, 44100);
    decoder.setParameter(3, mode);
    const auto t = Clock::now();
    for (std::size_t i = 0; i < left.size(); ++i) decoder.processSample(left[i], right[i]);
    const double d = nsSince(t);
    ms = decoder.getDeckPositionMs();
    tcaNs += analyse(mode, true, left1, right1);
    blocksNs += analyse(mode, false, left1, right1);
    pinkyNs += d;
    ++n;
    state.SetIterationTime(d * 1e-9);
  }
  const double audioNs = double(kSeconds) * 1e9 * double(n);
  state.counters["x_realtime_mspinky"] = audioNs / pinkyNs;
  state.counters["x_realtime_tca"] = audioNs / tcaNs;
  state.counters["x_realtime_blocks"] = audioNs / blocksNs;
  state.counters["core_percent"] = 100.0 * pinkyNs / audioNs;
  state.counters["x_blocks"] = pinkyNs / blocksNs;
  state.counters["last_ms"] = ms;
}
BENCHMARK(BM_ms_pinky)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
