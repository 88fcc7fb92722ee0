// Timecode analysis speed: our 256-point FFT against FFTW's 256-point complex single-precision
// plan in the same run (FFTW is linked into this benchmark only), and the speed tracker's
// throughput as seconds of 44.1 kHz stereo timecode per second of work.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

#include "effects/timecode/carrier_generator.h"
#include "effects/timecode/fft256.h"
#include "effects/timecode/timecode_speed_tracker.h"

namespace {

// 256 complex values as interleaved real and imaginary floats. The fixed seed gives both FFT
// benchmarks the same input.
std::vector<float> randomComplex256() {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-1, 1);
  std::vector<float> v(512);
  for (float& x : v) x = dist(rng);
  return v;
}

void BM_Fft256Forward(benchmark::State& state) {
  deckcore::timecode::Fft256 fft;
  const std::vector<float> input = randomComplex256();
  std::vector<float> data(512);
  for (auto _ : state) {
    // The transform works in place, so without this copy each pass would take the previous result
    // as its input.
    std::copy(input.begin(), input.end(), data.begin());
    fft.forward(data.data());
    benchmark::DoNotOptimize(data.data());
  }
}
BENCHMARK(BM_Fft256Forward);

void BM_FftwReference256(benchmark::State& state) {
  const std::vector<float> input = randomComplex256();
  auto* in = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * 256));
  auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * 256));
  // FFTW_MEASURE overwrites both arrays while planning, so the input has to be filled in
  // afterwards, as the loop does.
  fftwf_plan plan = fftwf_plan_dft_1d(256, in, out, FFTW_FORWARD, FFTW_MEASURE);
  for (auto _ : state) {
    // Keeps the same 512-float copy in both FFT timings. The cast holds because fftwf_complex is
    // two adjacent floats.
    std::copy(input.begin(), input.end(), reinterpret_cast<float*>(in));
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_FftwReference256);

void BM_SpeedTracker(benchmark::State& state) {
  const int block = 512;
  const double rate = 44100.0;
  deckcore::timecode::TimecodeSpeedTracker tracker(rate, 32, 1, true, 0.125);
  tracker.setFilterMix(0.0001);
  tracker.setHighpassCutoff(60.0);
  tracker.setThresholdDb(-30.0);
  tracker.setSlope(2.0);
  deckcore::timecode::testing::CarrierGenerator carrier(8, rate, 1, rate);
  const int blocks = 200;
  std::vector<float> srcL(block * blocks), srcR(block * blocks), left(block), right(block);
  // Generated once, outside the timing: 200 blocks of 512 are 102,400 samples, about 2.32 seconds.
  // The tracker lives across iterations and hears this stretch again from its start each time.
  carrier.generate(srcL.data(), srcR.data(), block * blocks, 0.9, 1.1);
  // The result arrays are sized for calls of at most block samples; a larger block passed to
  // process needs a new maxEntries.
  std::vector<double> speeds(tracker.maxEntries(block)), qualities(speeds.size()), spreads(speeds.size());
  long samples = 0;
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) {
      std::copy(srcL.begin() + b * block, srcL.begin() + (b + 1) * block, left.begin());
      std::copy(srcR.begin() + b * block, srcR.begin() + (b + 1) * block, right.begin());
      int entries = 0;
      tracker.process(left.data(), right.data(), block, speeds.data(), qualities.data(), spreads.data(), entries,
                      rate);
      benchmark::DoNotOptimize(speeds.data());
    }
    samples += static_cast<long>(block) * blocks;
  }
  // Seconds of audio, which kIsRate divides by the measured time: ten iterations hold about 23.2
  // seconds, so 0.1 seconds of work would report 232.
  state.counters["times_real_time"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeedTracker)->Unit(benchmark::kMillisecond);

}  // namespace
