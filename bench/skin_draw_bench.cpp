// The frame cost of a large skin, offscreen: a generated window of 1920 x 1080 with 600 objects
// (texts, buttons, bars, renderer objects) reading fixed values, like four deck windows' worth. A full pass (background into
// the back buffer, every object, the buffer onto the screen surface) is measured beside a
// memcpy of the same two window areas in the same run; an idle incremental pass (nothing
// changed) is reported per object, with the heap allocations it makes counted.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "skin/object_ids.h"
#include "skin/screen_surfaces.h"
#include "skin/skin.h"
#include "skin/skin_draw.h"

// Every heap allocation of the process, Qt's own included, counted by wrapping the C
// allocator (glibc's entry points stay reachable under their __libc_ names).
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}
namespace {
std::atomic<long> allocations{0};
}  // namespace
extern "C" {
void* malloc(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}

namespace turnova {
namespace {

constexpr int kWidth = 1920, kHeight = 1080, kObjects = 600;

struct Fixture {
  CSkin skin;
  CSkinWindow window;
  CPicture buffer, surface;

  Fixture() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    QString xml;
    for (int i = 0; i < kObjects; ++i) xml += QStringLiteral("<object><name>o%1</name></object>").arg(i);
    window.LoadWindow(xml, skin, 4);
    window.background = std::make_shared<CPicture>();
    window.background->createPicture(kWidth, kHeight);
    buffer.createPicture(kWidth, kHeight);
    surface.createPicture(kWidth, kHeight);
    window.getStateInfo(0).hdc = surface.hdc;
    const auto& tab = window.getTabGroup(0)->getTab(1);
    for (int i = 0; i < kObjects; ++i) {
      CSkinObject& o = *tab->getObj(i + 1);
      CExtendedRect& p = *o.position;
      p.left = static_cast<std::int16_t>((i % 30) * 64);
      p.top = static_cast<std::int16_t>((i / 30) * 54);
      p.Width = 60;
      p.Height = 50;
      p.right = static_cast<std::int16_t>(p.left + 60);
      p.bottom = static_cast<std::int16_t>(p.top + 50);
      p.WidthSng = 60;
      p.HeightSng = 50;
      o.value = kValueConstant;
      o.valueSpecifier = QString::number(i % 2);
      switch (i % 4) {
        case 0: o.objtype = kTypeText; o.value = kValueCustomtext; o.valueSpecifier = QStringLiteral("Deck text"); break;
        case 1: o.objtype = kTypeButton; o.drawType = 2; break;
        case 2: o.objtype = kTypeSlider; o.drawType = 1; break;
        default: o.objtype = kTypeSpecial; break;
      }
    }
    skinDrawAll(buffer, window, 0, true, nullptr);  // records the values of the first pass
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_MemcpyOfTwoWindowAreas(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
  std::vector<char> a(bytes, 1), b(bytes), c(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    std::memcpy(c.data(), b.data(), bytes);
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_MemcpyOfTwoWindowAreas)->Unit(benchmark::kMicrosecond);

void BM_FullPass(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    pictureExports().bitblt(f.buffer.pic, 0, 0, kWidth, kHeight, f.window.background->pic, 0, 0);
    skinDrawAll(f.buffer, f.window, 0, false, nullptr);
    copyToScreen(f.surface.hdc, 0, 0, kWidth, kHeight, f.buffer.hdc, 0, 0);
  }
}
BENCHMARK(BM_FullPass)->Unit(benchmark::kMicrosecond);

void BM_IdleIncrementalPass(benchmark::State& state) {
  Fixture& f = fixture();
  long before = 0, after = 0;
  for (auto _ : state) {
    before = allocations.load();
    skinDrawAll(f.buffer, f.window, 0, true, nullptr);
    after = allocations.load();
  }
  state.counters["ns_per_object"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kObjects,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_pass"] = static_cast<double>(after - before);
}
BENCHMARK(BM_IdleIncrementalPass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace turnova
