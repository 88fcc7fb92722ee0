// The background worker's conversions and analysis of a 10-minute WAV. A conversion task to
// FLAC, Ogg Vorbis and MP3 against the reference tools (flac -5, oggenc -q 5, lame -b 192)
// encoding the same file, in the same run: the ratio task / tool is the figure (goal 1.2). And
// an analysis task against a plain decode of the file. Wall-clock time of each whole job.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/background_worker.h"
#include "utils/modules/AudioDecoder/AudioDecoder.h"

namespace {

// The lambda runs on the first call alone; later calls return the stored path. An existing
// long.wav is reused, so a change to the sox settings takes effect only once the old file is
// deleted. The WAV holds 600 s * 44100 * 2 channels * 2 bytes, about 106 MB.
const std::string& folder() {
  static const std::string dir = [] {
    const std::string d = std::filesystem::temp_directory_path() / "turnova-conversion-bench";
    std::filesystem::create_directories(d);
    const std::string script = "cd '" + d + "' && [ -f long.wav ] || sox -V1 -R -n -r 44100 -c 2 -b 16 long.wav synth 600 "
                               "pinknoise sine 440 gain -8";
    // The test and sox share one exit status: 0 when the file was there or has just been made.
    if (std::system(script.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

// Seconds on the steady clock, which clock adjustments don't move; only differences between two
// calls mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void runTask(benchmark::State& state, int kind, const char* target) {
  const std::string source = folder() + "/long.wav";
  for (auto _ : state) {
    // The first iteration may find nothing to remove; remove() then returns false without
    // throwing.
    if (*target) std::filesystem::remove(folder() + "/" + target);
    deckcore::TurnovaBackgroundWorker::Options options;
    // With no thread started, the queued task waits for runNextTask() below, so the clock can be
    // read before the work begins.
    options.startThread = false;
    deckcore::TurnovaBackgroundWorker worker("", options);
    deckcore::BackgroundTask* task = worker.addTask(kind, source, *target ? folder() + "/" + target : "", "");
    const double t0 = now();
    worker.runNextTask();
    state.SetIterationTime(now() - t0);
    // Checked after the time is taken and while the worker still exists, since the task pointer
    // came from it.
    if (task->failed) state.SkipWithError(task->getMessage().c_str());
  }
}

// The time includes starting the shell and the tool's process, not just the encoding.
void runTool(benchmark::State& state, const char* command) {
  folder();
  const std::string cmd = "cd '" + folder() + "' && " + command;
  for (auto _ : state) {
    const double t0 = now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("tool failed");
    state.SetIterationTime(now() - t0);
  }
}

// Opening the file is timed along with the reads; the samples are overwritten block by block and
// never used.
void plainDecode(benchmark::State& state) {
  std::vector<char> buffer(deckcore::AudioDecoder::kMaxReadBytes);
  for (auto _ : state) {
    const double t0 = now();
    deckcore::AudioDecoder decoder;
    if (decoder.open(folder() + "/long.wav", true, 0) != 0) state.SkipWithError("open failed");
    while (decoder.read(deckcore::AudioDecoder::kMaxReadBytes, buffer.data()) > 0) {
    }
    state.SetIterationTime(now() - t0);
  }
}

}  // namespace

BENCHMARK_CAPTURE(runTask, flac, deckcore::kTaskConvertSong, "task.flac")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
// -f lets flac overwrite tool.flac from the iteration before; without it the second run would
// fail.
BENCHMARK_CAPTURE(runTool, flac, "flac -s -f -5 long.wav -o tool.flac")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(runTask, ogg, deckcore::kTaskConvertSong, "task.ogg")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(runTool, ogg, "oggenc -Q -q 5 long.wav -o tool.ogg")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(runTask, mp3, deckcore::kTaskConvertSong, "task.mp3")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(runTool, mp3, "lame --quiet -b 192 long.wav tool.mp3")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
// The empty target makes runTask skip the removal and pass no output path.
BENCHMARK_CAPTURE(runTask, analysis, deckcore::kTaskAnalyzeSong, "")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(plainDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
