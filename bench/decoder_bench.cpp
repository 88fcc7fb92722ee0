// Decode speed of 5-minute MP3, FLAC and Ogg Vorbis files through AudioDecoder against the
// reference tool decoding the same file to /dev/null. Compare real times per format: the
// ratio tool / decoder is the figure (1.0 = as fast as the tool).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "utils/modules/AudioDecoder/AudioDecoder.h"

namespace {

// Builds the files once per process and keeps them between runs. long.ogg is made last in the &&
// chain, so finding it stands for the other formats too.
const std::string& corpus() {
  static const std::string dir = [] {
    const std::string d = std::filesystem::temp_directory_path() / "turnova-decoder-bench";
    std::filesystem::create_directories(d);
    const std::string script =
        "cd '" + d + "' && [ -f long.ogg ] || { "
        "sox -V1 -R -n -r 44100 -c 2 -b 16 long.wav synth 300 pinknoise sine 440 gain -8 && "
        "lame --quiet -b 192 long.wav long.mp3 && flac -s -f -5 long.wav -o long.flac && "
        "oggenc -Q -q 5 long.wav -o long.ogg; }";
    if (std::system(script.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

// Each iteration opens a fresh decoder, so opening counts in the time, while the buffer is
// allocated once outside the loop.
void decodeWithAudioDecoder(benchmark::State& state, const char* file) {
  const std::string path = corpus() + "/" + file;
  std::vector<uint8_t> buffer(deckcore::AudioDecoder::kMaxReadBytes);
  int64_t bytes = 0;
  for (auto _ : state) {
    deckcore::AudioDecoder d;
    if (d.open(path) != 0) state.SkipWithError("open failed");
    for (int32_t n; (n = d.read(int32_t(buffer.size()), buffer.data())) > 0;) bytes += n;
  }
  // The sum covers all iterations, as the library divides it by their total time to give a rate.
  state.SetBytesProcessed(bytes);
}

// The command is built before the loop, which keeps the making of the files out of the measured
// time.
void decodeWithTool(benchmark::State& state, const char* command) {
  const std::string cmd = "cd '" + corpus() + "' && " + command;
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("tool failed");
}

}  // namespace

// Real time is needed for a fair ratio: the tools work in child processes, whose CPU time isn't
// counted in this process's own.
BENCHMARK_CAPTURE(decodeWithAudioDecoder, mp3, "long.mp3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(decodeWithTool, mp3, "mpg123 -q --no-gapless --no-infoframe -s long.mp3 > /dev/null")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(decodeWithAudioDecoder, flac, "long.flac")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Writes bare little-endian signed samples to stdout, without a WAV header.
BENCHMARK_CAPTURE(decodeWithTool, flac, "flac -s -d -c --force-raw-format --endian=little --sign=signed long.flac > /dev/null")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(decodeWithAudioDecoder, ogg, "long.ogg")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// -R likewise gives raw samples, and oggdec opens /dev/null itself instead of using a shell
// redirect.
BENCHMARK_CAPTURE(decodeWithTool, ogg, "oggdec -Q -R -o /dev/null long.ogg")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
