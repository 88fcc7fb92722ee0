// Recorder cost. The recorder thread's CPU time to encode 60 s of 44.1 kHz stereo into FLAC,
// Ogg Vorbis and MP3 against the reference tools (flac -5, oggenc -q 5, lame -b 192) encoding
// the same signal from a WAV file, in the same run: the ratio recorder / tool is the figure.
// And the audio thread's cost of appending one frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/recorder/recorder.h"

namespace {

constexpr int kRate = 44100, kSeconds = 60;

const std::string& folder() {
  static const std::string dir = [] {
    const std::string d = std::filesystem::temp_directory_path() / "turnova-recorder-bench";
    std::filesystem::create_directories(d);
    const std::string script = "cd '" + d + "' && [ -f long.wav ] || sox -V1 -R -n -r 44100 -c 2 -b 16 long.wav synth " +
                               std::to_string(kSeconds) + " pinknoise sine 440 gain -8";
    if (std::system(script.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

// The same signal as a frame source: pink noise and a tone, read from the WAV file once.
const std::vector<int16_t>& signal() {
  static const std::vector<int16_t> v = [] {
    std::vector<int16_t> s(static_cast<size_t>(kRate) * kSeconds * 2);
    FILE* f = std::fopen((folder() + "/long.wav").c_str(), "rb");
    if (!f || std::fseek(f, 44, SEEK_SET) != 0 || std::fread(s.data(), 2, s.size(), f) != s.size()) std::abort();
    std::fclose(f);
    return s;
  }();
  return v;
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double childCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

// Feeds the signal in 100 ms parts and drains after each, as the recorder thread would; only
// the drains and the close (the recorder thread's work) are timed, on this thread's CPU clock.
void recordWithRecorder(benchmark::State& state, int format, const char* name, float quality) {
  const std::vector<int16_t>& s = signal();
  const std::string path = folder() + "/" + name;
  for (auto _ : state) {
    double cpu = 0;
    auto* r = new deckcore::Recorder(format, kRate, path, 2, quality);
    if (r->failed()) state.SkipWithError("start failed");
    for (size_t i = 0; i < s.size(); i += 2) {
      r->addSample(s[i], s[i + 1]);
      if ((i / 2 + 1) % 4410 == 0) {
        const double t0 = threadCpuSeconds();
        r->process();
        cpu += threadCpuSeconds() - t0;
      }
    }
    const double t0 = threadCpuSeconds();
    delete r;
    cpu += threadCpuSeconds() - t0;
    state.SetIterationTime(cpu);
  }
}

void recordWithTool(benchmark::State& state, const char* command) {
  signal();
  const std::string cmd = "cd '" + folder() + "' && " + command;
  for (auto _ : state) {
    const double t0 = childCpuSeconds();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("tool failed");
    state.SetIterationTime(childCpuSeconds() - t0);
  }
}

// Appending on the audio thread: one frame per call, drained between rounds untimed.
void appendFrame(benchmark::State& state) {
  deckcore::Recorder r(deckcore::kRecordWav, kRate, folder() + "/append.wav", 2, 0);
  const int frames = 100000;
  for (auto _ : state) {
    for (int f = 0; f < frames; ++f) r.addSample(static_cast<float>(f & 1023), -1.0f);
    benchmark::ClobberMemory();
    state.PauseTiming();
    r.process();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

}  // namespace

BENCHMARK_CAPTURE(recordWithRecorder, flac, deckcore::kRecordFlac, "rec.flac", 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(recordWithTool, flac, "flac -s -f -5 long.wav -o tool.flac")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(recordWithRecorder, ogg, deckcore::kRecordOgg, "rec.ogg", 0.5f)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(recordWithTool, ogg, "oggenc -Q -q 5 long.wav -o tool.ogg")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(recordWithRecorder, mp3, deckcore::kRecordMp3, "rec.mp3", 192)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(recordWithTool, mp3, "lame --quiet -b 192 long.wav tool.mp3")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(appendFrame)->Unit(benchmark::kMicrosecond);
