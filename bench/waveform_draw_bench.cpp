// Each drawing export at 1000 x 120 pixels per call, on a 60 s track with band colours, beats
// and a loop, against Picture::fillRectangle of the same area in the same run (counter
// "x_fill": the export's time per call as a multiple of the fill's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/loading/track_loading.h"
#include "audio/mixer/engine_state.h"
#include "audio/player/offline_render.h"
#include "deckcore/deck.h"
#include "deckcore/picture.h"
#include "deckcore/waveform_draw.h"
#include "utils/imaging/picture.h"

namespace {

using deckcore::Picture;

// The fill in fillSeconds() uses this same size, so a change here moves both sides of x_fill
// together.
constexpr int kWidth = 1000, kHeight = 120;
constexpr double kRate = 44100.0;

// Decks 0 and 1 hold 60 s of tones changing every 2 s over a 120 BPM pulse, fully analysed.
void loadDecks() {
  // The static makes the first benchmark that needs the decks pay for loading them; later ones
  // reuse the same decks.
  static const bool loaded = [] {
    deckcore::setTrackLoadingOption(false);
    const int64_t frames = 60 * 44100;
    std::vector<int16_t> s(frames * 2);
    for (int64_t f = 0; f < frames; ++f) {
      // With k = f / 88200 the pitch is 60 * (1 + k % 7) * (1 + k % 3) Hz: 60 Hz at the start, 240
      // Hz from 2 s (k = 1) and 1260 Hz at the highest (k = 20). The pattern repeats after 21
      // steps, or 42 s.
      const double hz = 60.0 * (1 + (f / 88200) % 7) * (1 + (f / 88200) % 3);
      // 22050 frames are half a second. The first 2000 of them have amplitude 9000, the rest 3600.
      const double pulse = (f % 22050) < 2000 ? 1.0 : 0.4;
      for (int c = 0; c < 2; ++c)
        s[2 * f + c] = static_cast<int16_t>(9000 * pulse * std::sin(2 * std::numbers::pi * hz * f / kRate + c));
    }
    // The process id keeps two runs at the same time from writing the same file.
    const std::string path = "/tmp/tnv_draw_bench_" + std::to_string(::getpid()) + ".wav";
    deckcore::writeWav16(path, s, 2, 44100);
    // Widens byte by byte, which is right for this path because it is plain ASCII.
    const std::u16string wide(path.begin(), path.end());
    for (int n = 0; n < 2; ++n) {
      dsp_asio_initPlayer(n, -1, 0, 0.0);
      dsp_asio_setPlayer(n, u"", 0, 35, 0, 0.0, 0);
      for (int id : {6, 46, 47}) dsp_asio_setPlayerParameter(n, id, 1.0, 0, 0);
      const double bytes = dsp_asio_setPlayer(n, wide.data(), int(wide.size()), 35, 0, 0.0, 0);
      dsp_asio_setPlayerBuffer(n, static_cast<int64_t>(bytes));
      // Spins without sleeping until parameter 28 is no longer above zero. The file is deleted
      // further down, after both decks have passed this wait.
      while (dsp_asio_getPlayerParameter(n, 28, 0, 0) > 0) {
      }
      // Beats lie 22050 frames apart, in step with the pulse; the last, number 119, falls at 59.5
      // s, still inside the track.
      for (int beat = 0; beat < 120; ++beat) dsp_asio_setPlayerParameter(n, 52, beat * 22050 + 0.12, 0, 0);
      dsp_asio_setPlayerParameter(n, 1, (20 + 7 * n) * kRate, 0, 0);
      // Positions are in frames: 21 s is 926100 and 23 s is 1014300, so the loop spans two
      // seconds.
      dsp_asio_setPlayerParameter(n, 13, 21 * kRate, 0, 0);
      dsp_asio_setPlayerParameter(n, 15, 23 * kRate, 0, 0);
      dsp_asio_setPlayerParameter(n, 16, 1.0, 0, 0);
    }
    std::remove(path.c_str());
    return true;
  }();
  (void)loaded;
}

// Time of one fill of the whole area, measured once in this run.
double fillSeconds() {
  // Kept for the whole process, so the x_fill counters share one divisor and can be compared with
  // each other.
  static const double seconds = [] {
    Picture p;
    p.allocate(kWidth, kHeight);
    constexpr int kCalls = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
      // The low colour byte changes from call to call, so successive fills write different pixels.
      p.fillRectangle(0, 0, kWidth, kHeight, 0x102030 + (i & 0xFF));
      // Together with the clobber below, this makes the pixels count as used; otherwise the
      // compiler could drop fills that the next one overwrites.
      benchmark::DoNotOptimize(p.pixels);
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCalls;
  }();
  return seconds;
}

// Shared frame of the export benchmarks: loads the decks, prepares the pictures and then times the
// calls to `draw` with its own clock, since the counters need a mean per call. Setup stays ahead
// of the clock, so the cost of loading does not enter the result.
template <class Draw>
void measure(benchmark::State& state, Draw draw) {
  loadDecks();
  Picture window, object;
  window.allocate(kWidth, kHeight);
  object.allocate(2 * kWidth, kHeight);
  // Painted once, before the clock starts; each call then draws over what the previous one left.
  window.fillRectangle(0, 0, kWidth, kHeight, 0x202020);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    draw(window, object);
    benchmark::ClobberMemory();
  }
  const double perCall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  state.counters["ms_per_call"] = perCall * 1000.0;
  // The first fillSeconds() call runs 20000 fills, so it has to come after perCall is taken. An
  // export needing 0.5 ms against a fill of 0.01 ms would give 50.
  state.counters["x_fill"] = perCall / fillSeconds();
}

void BM_FillRectangle(benchmark::State& state) {
  Picture p;
  p.allocate(kWidth, kHeight);
  for (auto _ : state) {
    p.fillRectangle(0, 0, kWidth, kHeight, 0x102030);
    benchmark::ClobberMemory();
  }
  // Taken from the shared fill measurement, not from the loop above, so it shows the very divisor
  // used for x_fill.
  state.counters["ms_per_call"] = fillSeconds() * 1000.0;
}
BENCHMARK(BM_FillRectangle);

void BM_WaveFormLocal(benchmark::State& state) {
  // Lives outside the lambda, so the export gets the same variable on each call of a run.
  double peak = 0.0;
  measure(state, [&](Picture& w, Picture& o) {
    cskinDrawWaveFormLocal(&w, &o, kWidth, kHeight, 0, 0, 3, 0, 0x30C0F0, 0x604020, 0x40F040, 0, 1, 700, &peak);
  });
}
BENCHMARK(BM_WaveFormLocal);

void BM_WaveFormLocalResampled(benchmark::State& state) {
  double peak = 0.0;
  measure(state, [&](Picture& w, Picture&) {
    cskinDrawWaveFormLocalResampled(&w, kWidth, kHeight, 0, 0, 3, 0, 0x30C0F0, 0x604020, 0x40F040, 1, 100.0,
                                    1700.25, 0, 0, &peak);
  });
}
BENCHMARK(BM_WaveFormLocalResampled);

void BM_WaveFormRing(benchmark::State& state) {
  double peak = 0.0;
  measure(state, [&](Picture& w, Picture&) {
    cskinDrawWaveFormLocalResampled2(&w, kWidth, kHeight, 0, 0, 0, 0, 0x30C0F0, 0, 0x40F040, 1, 0, 0, 0, 0, &peak,
                                     120.0);
  });
}
BENCHMARK(BM_WaveFormRing);

// A ring's cost follows its 5 x longer side segments: the square a skin gives it, for scale.
void BM_WaveFormRing120Square(benchmark::State& state) {
  double peak = 0.0;
  measure(state, [&](Picture& w, Picture&) {
    // Draws 120 x 120, but x_fill still divides by the 1000 x 120 fill, an area about 8.3 times
    // larger. Compare it with the wide ring, not as a cost per pixel.
    cskinDrawWaveFormLocalResampled2(&w, kHeight, kHeight, 0, 0, 0, 0, 0x30C0F0, 0, 0x40F040, 1, 0, 0, 0, 0, &peak,
                                     120.0);
  });
}
BENCHMARK(BM_WaveFormRing120Square);

void BM_WaveFormCompleteBars(benchmark::State& state) {
  // Built once, ahead of the timed loop; the calls receive its address.
  const WaveformMarkerList markers{{5000, 15000, 30000}};
  measure(state, [&](Picture& w, Picture& o) {
    cskinDrawWaveFormComplete(&w, &o, 0, 0, 0, kWidth, kHeight, 0, 0, 0x30C0F0, 0x40F040, &markers, 0);
  });
}
BENCHMARK(BM_WaveFormCompleteBars);

void BM_WaveFormCompleteCells(benchmark::State& state) {
  measure(state, [&](Picture& w, Picture& o) {
    // Differs from the bars run in the 4 and in passing no marker list, so the gap between the two
    // results covers both changes.
    cskinDrawWaveFormComplete(&w, &o, 0, 0, 0, kWidth, kHeight, 4, 0, 0x30C0F0, 0x40F040, nullptr, 0);
  });
}
BENCHMARK(BM_WaveFormCompleteCells);

void BM_WaveFormCompleteRing(benchmark::State& state) {
  measure(state, [&](Picture& w, Picture&) {
    cskinDrawWaveFormComplete(&w, nullptr, 0, 0, 0, kWidth, kHeight, 5, 0, 0x30C0F0, 0, nullptr, 0);
  });
}
BENCHMARK(BM_WaveFormCompleteRing);

void BM_BothWaveForms(benchmark::State& state) {
  // Needs both decks that loadDecks() fills.
  const DeckPair decks{0, 1};
  const DeckSourcePair sources{0, 0};
  measure(state, [&](Picture& w, Picture&) {
    cskinDrawBothWaveFormsLocal(&w, 0, 0, kHeight, kWidth, kWidth, kHeight, 0, 0.0, 3.0, &sources, 100.0, 0x30C0F0,
                                0x40F040, 0, &decks);
  });
}
BENCHMARK(BM_BothWaveForms);

void BM_PlayerSpectrum(benchmark::State& state) {
  DeckSpectrumRecord record{};
  // Levels rise from 0 to 1500 in steps of 100, giving the 16 bands different heights.
  for (int i = 0; i < 16; ++i) record.bands[i] = float(100 * i);
  measure(state, [&](Picture& w, Picture&) { cskinDrawPlayerSpectrum(&w, 0, 0, kWidth, kHeight, 0x30C0F0, &record); });
}
BENCHMARK(BM_PlayerSpectrum);

void BM_EqualizerResponse(benchmark::State& state) {
  // Allocated once, outside the timing, at the window's size. This export takes the device
  // contexts of both pictures instead of the pictures themselves.
  Picture background;
  background.allocate(kWidth, kHeight);
  measure(state, [&](Picture& w, Picture&) {
    cskinDrawSpecialEqualizerResponse(w.deviceContext, background.deviceContext, 0, 6, 0, 0, kWidth, kHeight, 20.0,
                                      20000.0, 0x30C0F0, 1, 0);
  });
}
BENCHMARK(BM_EqualizerResponse);

}  // namespace
