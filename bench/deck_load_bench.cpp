// Putting a 5-minute MP3, FLAC and Ogg Vorbis track on a deck as the main program's LoadSong
// does: the track's tag read from the file, then the deck exports of the engine loaded by name
// (dsp_asio_setPlayer with the Xing rule for the exact MP3 length, dsp_asio_setPlayerBuffer).
// 20 loads per format, one after the other while the earlier track still loads: the median and
// p95 of the time until the exports return ("load_return", goal 20 ms) and until the deck holds
// its first decoded block ("first_block"), beside the tag read alone.
#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "decks/deck_engine.h"
#include "decks/engine_ids.h"
#include "tags/tag_files.h"

namespace {

using namespace turnova;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The 5-minute fixtures, made once per run in the build folder; "" when a tool is missing.
std::string fixture(const std::string& ext) {
  const std::string dir = TNV_BUILD_DIR;
  const std::string wav = dir + "/deck_load_bench_5min.wav";
  const std::string out = dir + "/deck_load_bench_5min." + ext;
  static const bool wavMade =
      std::system(("sox -q -n -r 44100 -c 2 -b 16 '" + wav + "' synth 300 pinknoise sine 220 vol 0.4 2>/dev/null").c_str()) == 0;
  if (!wavMade) return "";
  std::string cmd;
  if (ext == "mp3") cmd = "lame --quiet -b 192 --tt 'Bench Title' --ta 'Bench Artist' '" + wav + "' '" + out + "'";
  if (ext == "flac") cmd = "flac -s -f -T TITLE='Bench Title' -T ARTIST='Bench Artist' -o '" + out + "' '" + wav + "'";
  if (ext == "ogg") cmd = "oggenc -Q -q 5 -t 'Bench Title' -a 'Bench Artist' -o '" + out + "' '" + wav + "'";
  return std::system(cmd.c_str()) == 0 ? out : "";
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

void loadOnDeck(benchmark::State& state, const std::string& ext) {
  const std::string path = fixture(ext);
  if (path.empty()) {
    state.SkipWithError("sox, lame, flac or oggenc missing");
    return;
  }
  const QString file = QString::fromStdString(path);
  DeckEngine& engine = deckEngine();
  constexpr int kDeck = 0;
  constexpr int kLoads = 20;
  std::vector<double> returned, firstBlock, tagOnly;
  for (auto _ : state) {
    for (int i = 0; i < kLoads; ++i) {
      const auto t0 = Clock::now();
      const auto tag = getTagFromFile(file);
      const double tagMs = msSince(t0);
      engine.dsp_asio_closePlayer(kDeck, 0);
      engine.dsp_asio_initPlayer(kDeck, kDeck, 0, 60.0);
      const double bytes = engine.dsp_asio_setPlayer(kDeck, file, 35, 0, 0.0, ext == "mp3" ? 1 : 0);
      if (bytes <= 0 || engine.dsp_asio_setPlayerBuffer(kDeck, static_cast<std::int64_t>(bytes)) < 0) {
        state.SkipWithError("load failed");
        return;
      }
      engine.dsp_asio_setPlayerParameter(kDeck, kParamOutputRate, 44100.0, 0, 0);
      engine.dsp_asio_setPlayerParameter(kDeck, kParamSharedLoadingThread, 1, 0, 0);
      returned.push_back(msSince(t0));
      while (engine.dsp_asio_getPlayerParameter(kDeck, kParamFramesLoaded, 0, 0) <= 0 && msSince(t0) < 5000)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      firstBlock.push_back(msSince(t0));
      tagOnly.push_back(tagMs);
      if (tag->getNbFrames() == 0) state.SkipWithError("no tag read");
      // The next load comes while this track still decodes, as when a DJ changes their mind.
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    engine.dsp_asio_closePlayer(kDeck, 0);
  }
  state.counters["load_return_p50_ms"] = percentile(returned, 0.5);
  state.counters["load_return_p95_ms"] = percentile(returned, 0.95);
  state.counters["first_block_p95_ms"] = percentile(firstBlock, 0.95);
  state.counters["tag_read_p95_ms"] = percentile(tagOnly, 0.95);
}

}  // namespace

BENCHMARK_CAPTURE(loadOnDeck, mp3_5min, std::string("mp3"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadOnDeck, flac_5min, std::string("flac"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadOnDeck, ogg_5min, std::string("ogg"))->Iterations(1)->Unit(benchmark::kMillisecond);
