// The second front end's waveform views on an offscreen 1920 x 1080 picture, as a skin with four
// local waveforms, four overviews and the pair view draws them 30 times a second for 60 s of
// play: draw time per frame (p50 and p99, goals 5 and 12 ms) and megabytes drawn a second,
// against Picture::blitTo copying the same area in the same run (counter "x_blit": the views'
// megabytes a second as a share of the copy's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "devices/skin_vocabulary.h"
#include "frontend/front_end_settings.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_object.h"
#include "utils/imaging/picture.h"

namespace {

using namespace deckcore;

// Positions, lengths and marks below are frames at this rate.
constexpr double kRate = 44100;
constexpr double kSeconds = 240;

// An engine player over plain values whose store holds a 4-minute track with bands and beats.
class BenchPlayer : public Player {
 public:
  // Each player has its own store, filled here before any timing starts. The sine's speed depends
  // on n, so the four tracks differ in shape.
  explicit BenchPlayer(int n) {
    values[4] = kRate;
    values[2] = values[7] = kRate * kSeconds;
    values[5] = values[0] = 1;
    values[20] = 40;
    values[46] = values[47] = n % 2;
    WaveformStore& store = waveformStore();
    store.reset(kRate, kRate * kSeconds);
    // One peak per frame, 10,584,000 in all. Heights stay between 0.2 and 0.8, and the first 3000
    // of each 22050 frames get the full swing, which gives a pulse every half second.
    for (int64_t f = 0; f < kRate * kSeconds; f += 1) {
      const double t = f / kRate;
      const float v = static_cast<float>(0.2 + 0.3 * (1 + std::sin(t * (1.3 + n))) * (f % 22050 < 3000 ? 1.0 : 0.5));
      store.addPeak(f, v, v, false);
      if (f % 1102 == 0) store.setBands(f, std::fabs(std::sin(t)), std::fabs(std::cos(t * 0.7)), 0.3f);
    }
    // 480 marks, 22050 frames apart (120 a minute), so that each falls where a pulse starts. They
    // are renumbered only once all are in.
    for (int k = 0; k < kSeconds * 2; ++k) store.addBeatMark(static_cast<int64_t>(k * kRate / 2), 999, 0, true, 120);
    store.renumberBeats();
  }
  void setParameter(int id, double value, double) override { values[id] = value; }
  // Id 10 is worked out from the store: the overview value at index as a share of the largest one,
  // or 0 while the largest is 0. Other ids ignore index and read the map, where an id never set
  // gives 0.
  double getParameter(int id, int index) override {
    if (id == 10) {
      const float most = waveformStore().getOverviewMax();
      return most > 0 ? waveformStore().getOverviewValue(index) / most : 0.0;
    }
    const auto it = values.find(id);
    return it == values.end() ? 0.0 : it->second;
  }
  std::map<int, double> values;
};

std::unique_ptr<SkinObject> view(int valueId, int player, int x, int y, int w, int h, int drawType = 0) {
  auto o = std::make_unique<SkinObject>();
  o->type = kTypeSpecial;
  o->valueId = valueId;
  o->player = player;
  o->drawType = drawType;
  o->rect.set(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
  o->rect.vertical = false;
  o->colors = {0x30A0F0, 0x603020, 0x40FF40, 0};
  return o;
}

// Takes its own copy, so the caller's order survives the sort. The index is p times the size, cut
// to a whole number and held to the last element: 1800 values at p = 0.5 give v[900]. An empty
// list gives 0.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

void BM_FrontEndWaveformFrames(benchmark::State& state) {
  FrontEndSettings settings;
  Turnova app;
  app.settings = &settings;
  // Owns the players. The app gets plain pointers to them, which are cleared at the end because
  // engines is destroyed before app.
  std::vector<std::unique_ptr<BenchPlayer>> engines;
  for (int n = 0; n < 4; ++n) {
    engines.push_back(std::make_unique<BenchPlayer>(n));
    app.players[n]->currentPlayer = engines.back().get();
    app.players[n]->cuePoint = 30000 + 20000 * n;
    // The first cue moves with n and the second stays at 90000, so for n = 3 the two coincide.
    app.players[n]->cuePoints = {{30000.0 + 20000 * n, 0, 0, "", 0, true}, {90000, 0, 0, "", 0, true}};
  }
  TurnovaSkinInterface surface(&app);
  // The megabytes below count the full area of each view in each frame, so partial redraw is off.
  surface.partialRedraw = false;
  std::vector<std::unique_ptr<SkinObject>> objects;
  for (int n = 0; n < 4; ++n) {
    // Two columns 950 apart and two rows 260 apart: n = 3 lands at x 970, y 320, with its overview
    // at y 450. No view overlaps another.
    objects.push_back(view(fe::kWaveformlocal, n, 20 + (n % 2) * 950, 60 + (n / 2) * 260, 900, 120));
    objects.push_back(view(fe::kWaveformcomplete, n, 20 + (n % 2) * 950, 190 + (n / 2) * 260, 900, 40, n == 3 ? 4 : 0));
  }
  objects.push_back(view(fe::kBothwaveforms, 0, 60, 600, 1800, 200));
  long long area = 0;
  // 4 x 900 x 120 + 4 x 900 x 40 + 1800 x 200 = 936,000 pixels a frame.
  for (const auto& o : objects) area += static_cast<long long>(o->rect.width * o->rect.height);

  Picture screen, source;
  screen.allocate(1920, 1080);
  source.allocate(1920, 1080);
  source.fillRectangle(0, 0, 1920, 1080, 0x336699);
  constexpr int kFrames = 30 * 60;
  std::vector<double> drawMs, blitMs;
  for (auto _ : state) {
    // The totals below stand for one pass of kFrames, so a further iteration starts its lists
    // afresh.
    drawMs.clear();
    blitMs.clear();
    for (int frame = 0; frame < kFrames; ++frame) {
      // The players start at 20, 30, 40 and 50 s and advance 1/30 s a frame. The furthest ends
      // just short of 110 s, well inside the track. The move is made before the clock is read.
      for (int n = 0; n < 4; ++n) engines[static_cast<std::size_t>(n)]->values[1] = (20 + 10 * n + frame / 30.0) * kRate;
      auto t0 = std::chrono::steady_clock::now();
      for (const auto& o : objects) surface.drawObject(&screen, o.get(), 0, nullptr);
      auto t1 = std::chrono::steady_clock::now();
      // The copy covers the same rectangles right after the drawing, frame by frame, so both are
      // measured under the same load.
      for (const auto& o : objects)
        source.blitTo(&screen, static_cast<int>(o->rect.left), static_cast<int>(o->rect.top),
                      static_cast<int>(o->rect.width), static_cast<int>(o->rect.height), static_cast<int>(o->rect.left),
                      static_cast<int>(o->rect.top));
      auto t2 = std::chrono::steady_clock::now();
      drawMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      blitMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      benchmark::DoNotOptimize(screen.pixels);
    }
  }
  double drawTotal = 0, blitTotal = 0;
  for (double v : drawMs) drawTotal += v;
  for (double v : blitMs) blitTotal += v;
  // Four bytes a pixel: 3.744 MB a frame, about 6739 MB over 1800 frames.
  const double megabytes = area * 4.0 * kFrames / 1e6;
  state.counters["p50_ms"] = percentile(drawMs, 0.5);
  state.counters["p99_ms"] = percentile(drawMs, 0.99);
  state.counters["MB_per_s"] = megabytes / (drawTotal / 1000);
  state.counters["blit_MB_per_s"] = megabytes / (blitTotal / 1000);
  // The megabytes cancel out, leaving blitTotal / drawTotal: 4 s of drawing against 1 s of copying
  // gives 0.25.
  state.counters["x_blit"] = (megabytes / (drawTotal / 1000)) / (megabytes / (blitTotal / 1000));
  state.counters["blit_p50_ms"] = percentile(blitMs, 0.5);
  for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = nullptr;
}
BENCHMARK(BM_FrontEndWaveformFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
