// A full redraw of a control-surface window of 500 mixed objects (texts, built-in push buttons,
// bars, rotated knobs, lamp rows) through the engine's drawing primitives, per frame at p50 and
// p99, beside a memcpy of the same window's pixels in the same run; the text calls of one frame
// alone, which bound what the redraw can reach; and the rotated-knob cache's hit rate over a
// slow sweep from 0 to 1.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "devices/skin_interface.h"
#include "skin/skin.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

// The 500 objects sit in 25 columns 51 pixels apart and 20 rows 36 apart, so the last 48 by 32
// cell starts at 1224, 684 and ends at 1272, 716. A larger kObjects adds rows below the window's
// 720 pixels.
constexpr int kWidth = 1280, kHeight = 720, kObjects = 500;

// Answers every value from one number that each frame moves on.
class BenchSurface : public SkinInterface {
 public:
  // The id is ignored, so one write to level moves every object that asks for a value.
  double getValue(int, const std::string&, int) override { return level; }
  bool getState(int, const std::string&, int, SkinWindow*) override { return level > 0.5; }
  // Echoes the specifier, so a text object's label comes straight from its valueSpecifier.
  std::string getText(int, const std::string& specifier, int) override { return specifier; }
  double level = 0;
};

// Member order matters: surface is built before skin, which takes its address. The objects keep
// raw pointers to knobFace and lamps, so a Fixture has to stay where it was built for as long as
// they are drawn.
struct Fixture {
  BenchSurface surface;
  Skin skin{&surface};
  SkinWindow* window = nullptr;
  Picture target, background, knobFace, lamps;

  Fixture() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    // Qt keeps references to argc and argv for the application's whole life, hence the statics
    // above.
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    target.allocate(kWidth, kHeight);
    // Same size as target, because frame() copies target.byteCount() bytes out of it.
    background.allocate(kWidth, kHeight);
    background.fillRectangle(0, 0, kWidth, kHeight, 0x302820);
    knobFace.allocate(40, 40);
    knobFace.fillRectangle(0, 0, 40, 40, 0x505050);
    knobFace.fillRectangle(18, 2, 22, 20, 0xFFFFFF);
    // Three 8 by 8 cells side by side: bright green, one not filled here, and dark green. The lamp
    // objects' picture rectangle covers the first.
    lamps.allocate(24, 8);
    lamps.fillRectangle(0, 0, 8, 8, 0x00FF40);
    lamps.fillRectangle(16, 0, 24, 8, 0x004010);
    window = skin.addWindow(std::make_unique<SkinWindow>());
    window->skin = &skin;
    SkinTab* tab = window->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
    surface.partialRedraw = false;
    for (int i = 0; i < kObjects; ++i) {
      auto o = std::make_unique<SkinObject>();
      o->rect.set(static_cast<float>((i % 25) * 51), static_cast<float>((i / 25) * 36), 48, 32);
      o->valueId = 100;
      o->colors[0] = 0xFFFFFF;
      o->colorSet[0] = true;
      o->font = skin.getFont("default");
      // Gives 100 objects of each kind. As 25 is a multiple of 5, a column holds a single kind:
      // column 3 is all knobs.
      switch (i % 5) {
        case 0: o->type = kTypeText; o->valueSpecifier = "Deck " + std::to_string(i); break;
        case 1: o->type = kTypeButton; o->drawType = 5; o->name = "Play"; break;
        case 2: o->type = kTypeSlider; o->drawType = 0; o->rect.vertical = false; break;
        case 3:
          o->type = kTypeKnob;
          o->drawType = 1;
          o->rect.set(o->rect.left, o->rect.top, 40, 40);
          o->pictures[0].sheet = &knobFace;
          o->pictures[0].rect.set(0, 0, 40, 40);
          break;
        default:
          o->type = kTypeSlider;
          o->drawType = 10;
          o->rect.set(o->rect.left, o->rect.top, 48, 8);
          o->rect.vertical = false;
          o->pictures[0].sheet = &lamps;
          o->pictures[0].rect.set(0, 0, 8, 8);
          break;
      }
      tab->addObject(std::move(o));
    }
  }

  // The background copy wipes the previous frame first, and its cost is part of the measured
  // redraw.
  void frame() {
    std::memcpy(target.pixels, background.pixels, target.byteCount());
    for (const auto& o : window->tabGroups[0]->tabs[0]->objects) surface.drawObject(&target, o.get(), 0, window);
  }
};

// Built on the first call and shared by the benchmarks, which call it before their timed loops so
// that the setup stays out of the figures.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Per-iteration times in milliseconds as p50 and p99 counters.
template <typename Body>
void timeFrames(benchmark::State& state, Body body) {
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    // The clock is read before push_back runs, so growth of the vector is not part of the sample.
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) {
    // Indexes the sorted samples: with 400 of them p50 is index 200 and p99 index 396, leaving
    // three slower ones above. The min keeps q = 1 inside the vector; at least one sample is
    // required.
    return times[std::min(times.size() - 1, static_cast<std::size_t>(q * static_cast<double>(times.size())))];
  };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
}

void BM_MemcpyOfTheWindow(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<uint8_t> copy(f.target.byteCount());
  timeFrames(state, [&] {
    std::memcpy(copy.data(), f.target.pixels, copy.size());
    benchmark::DoNotOptimize(copy.data());
  });
}
BENCHMARK(BM_MemcpyOfTheWindow)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_FullRedrawOf500Objects(benchmark::State& state) {
  Fixture& f = fixture();
  int step = 0;
  timeFrames(state, [&] {
    // Runs 0, 0.01 up to 0.99 and starts again, four passes in 400 frames. getState turns true
    // from step 51, since 0.5 itself does not count as above.
    f.surface.level = (step++ % 100) / 100.0;
    f.frame();
  });
}
BENCHMARK(BM_FullRedrawOf500Objects)->Iterations(400)->Unit(benchmark::kMillisecond);

// The floor: only the text calls one frame makes (100 text objects and 100 button captions).
void BM_TextCallsOfOneFrame(benchmark::State& state) {
  Fixture& f = fixture();
  SkinFont* font = f.skin.getFont("default");
  timeFrames(state, [&] {
    // Even i draws a "Deck" label and odd i "Play", 100 of each, on the first eight rows of the
    // same grid. Building the strings is timed too, and nothing restores the background between
    // passes.
    for (int i = 0; i < 200; ++i) {
      const float x = static_cast<float>((i % 25) * 51), y = static_cast<float>((i / 25) * 36);
      f.surface.drawText(&f.target, i % 2 ? "Play" : "Deck " + std::to_string(i), x, y, 48, 32, 0xFFFFFF, font, 0,
                         0, i % 2);
    }
  });
}
BENCHMARK(BM_TextCallsOfOneFrame)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_RotatedKnobSlowSweep(benchmark::State& state) {
  Fixture& f = fixture();
  // Index 3 is the first knob the fixture adds (3 % 5 == 3); reordering its switch changes what is
  // measured here.
  SkinObject* knob = f.window->tabGroups[0]->tabs[0]->objects[3].get();
  for (auto _ : state) {
    // The counters keep running across benchmarks, so only their growth during this sweep is used.
    const long draws = f.surface.knobDraws, renders = f.surface.knobRenders;
    for (int k = 0; k <= 1000; ++k) f.surface.drawKnob(&f.target, knob, 0, 1, k / 1000.0);
    // With 1001 draws, 100 renders would give about 0.90. Each iteration overwrites the counter,
    // so the reported rate is that of the last sweep.
    state.counters["hit_rate"] = 1.0 - static_cast<double>(f.surface.knobRenders - renders) /
                                           static_cast<double>(f.surface.knobDraws - draws);
  }
}
BENCHMARK(BM_RotatedKnobSlowSweep)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace deckcore
