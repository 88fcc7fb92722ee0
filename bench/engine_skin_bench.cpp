// The engine skin's layout and scale change against their floors, measured in the same run.
// setSize: a window of 5,000 objects with mixed percent forms and links over 1,000 sizes, in
// microseconds and heap allocations per call (counted by the audio-thread guard's interposed
// allocator), against one pass that only reads and writes the same rectangles. setScale(1.5):
// 300 PNGs of 256x256 with a cold and a warm cache folder on 1, 2, 4 and all threads, in output
// megapixels a second, against one thread's resizedBest of the same pictures (cold) and
// loadBmp of the same cache files (warm), both with the pictures kept as a scale change keeps
// them and freed one by one, and against filling as much memory never touched before. Further:
// an idle frame against reading the same values, a full redraw and blit of a 1920x1080 window
// against memcpy, and a skin load of 30 windows and 300 PNGs against one thread's libpng decode.
// List box: 100,000 rows in an 800x600 box drawn scrolled to the top, the middle and the end,
// with the rows formatted a draw beside the rows in view, against memcpy of the box's pixels;
// and a wheel notch to the drawn frame that shows it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio_thread_guard.h"
#include "devices/skin_interface.h"
#include "devices/skin_vocabulary.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_load_jobs.h"
#include "utils/imaging/picture.h"

namespace {

using namespace deckcore;
namespace fs = std::filesystem;

constexpr int kObjects = 5000, kSizes = 1000, kPictures = 300, kSide = 256;

std::string windowDefinition() {
  std::string d;
  for (int k = 0; k < kObjects; ++k) {
    const std::string n = std::to_string(k);
    std::string position;
    switch (k % 6) {
      case 0: position = "<xprcnt>" + std::to_string(k % 90) + "</xprcnt><width>20</width><height>10</height>"; break;
      case 1: position = "<widthprcnt>50</widthprcnt><y>" + std::to_string(k % 300) + "</y><height>8</height>"; break;
      case 2: position = "<x>3</x><width>10</width><height>10</height><linkleft>previous</linkleft><linkright>side</linkright>"; break;
      case 3: position = "<xprcnt>100</xprcnt><yprcnt>100</yprcnt><width>-15</width><height>-15</height>"; break;
      case 4: position = "<x>5</x><y>0</y><width>10</width><height>5</height><linkleft>rightside</linkleft><linktop>bottomside</linktop>"; break;
      default: position = "<x>" + std::to_string(k % 400) + "</x><y>10</y><width>30</width><heightprcnt>20</heightprcnt><linkbottom>side</linkbottom>"; break;
    }
    d += "<object><name>o" + n + "</name><position>" + position + "</position></object>";
  }
  return d;
}

void BM_SetSize(benchmark::State& state) {
  SkinInterface surface;
  Skin skin(&surface);
  SkinWindow* window = skin.addWindow(std::make_unique<SkinWindow>(&skin, windowDefinition(), "w"));
  long allocations = 0, calls = 0;
  for (auto _ : state) {
    tnv::testing::resetAudioThreadCounts();
    {
      tnv::testing::AudioThreadScope counted;
      for (int s = 0; s < kSizes; ++s) window->setSize(static_cast<float>(400 + s % 800), static_cast<float>(300 + s % 500));
    }
    allocations += tnv::testing::audioThreadCounts().allocations;
    calls += kSizes;
  }
  state.counters["us_per_call"] = benchmark::Counter(static_cast<double>(calls) * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_call"] = tnv::testing::audioThreadGuardAvailable()
                                          ? static_cast<double>(allocations) / static_cast<double>(calls)
                                          : -1;
}
BENCHMARK(BM_SetSize)->Unit(benchmark::kMillisecond);

// The floor: every rectangle of the same window read and written once per size.
void BM_SetSizeFloor(benchmark::State& state) {
  SkinInterface surface;
  Skin skin(&surface);
  SkinWindow* window = skin.addWindow(std::make_unique<SkinWindow>(&skin, windowDefinition(), "w"));
  std::vector<SkinRect*> rects;
  for (const auto& o : window->tabGroups[0]->tabs[0]->objects) rects.push_back(&o->rect);
  long calls = 0;
  for (auto _ : state) {
    for (int s = 0; s < kSizes; ++s) {
      const float w = static_cast<float>(400 + s % 800);
      for (SkinRect* r : rects) {
        r->right = r->left + r->width * (w > 0 ? 1.0f : 0.0f);
        benchmark::DoNotOptimize(r->right);
      }
    }
    calls += kSizes;
  }
  state.counters["us_per_call"] = benchmark::Counter(static_cast<double>(calls) * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetSizeFloor)->Unit(benchmark::kMillisecond);

struct GeneratedPictures {
  std::string root, skinFolder, cache;
  GeneratedPictures() {
    std::string pattern = (fs::temp_directory_path() / "engine_skin_bench_XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    skinFolder = root + "/skins/gen/";
    cache = root + "/cache";
    fs::create_directories(skinFolder);
    fs::create_directories(cache);
    std::vector<unsigned> pixels(static_cast<std::size_t>(kSide) * kSide);
    for (int i = 0; i < kPictures; ++i) {
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
          pixels[static_cast<std::size_t>(y * kSide + x)] =
              0xFF000000u | static_cast<unsigned>(((x * 3 + i) & 255) << 16 | ((y * 5 + i * 7) & 255) << 8 | ((x ^ y) & 255));
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      image.width = image.height = kSide;
      image.format = PNG_FORMAT_BGRA;
      png_image_write_to_file(&image, (skinFolder + "p" + std::to_string(i) + ".png").c_str(), 0, pixels.data(), 0, nullptr);
    }
  }
  ~GeneratedPictures() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void clearCache() const {
    for (const auto& e : fs::directory_iterator(cache)) fs::remove(e.path());
  }
};

const GeneratedPictures& pictures() {
  static GeneratedPictures generated;
  return generated;
}

constexpr double kOutputMegapixels = kPictures * 384.0 * 384.0 / 1e6;

// state.range(0): threads (0: all); state.range(1): 1 warm cache, 0 cold.
void BM_SetScale(benchmark::State& state) {
  const GeneratedPictures& g = pictures();
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : static_cast<int>(std::thread::hardware_concurrency());
  const bool warm = state.range(1) != 0;
  setSkinPictureCacheFolder(g.cache);
  if (warm) {  // fill the cache once
    SkinInterface surface;
    Skin skin(&surface);
    skin.folder = g.skinFolder;
    skin.name = "gen";
    for (int i = 0; i < kPictures; ++i) skin.loadPicture("p" + std::to_string(i));
    skin.setScale(1.5);
  }
  double seconds = 0;
  int fromCache = 0, resampled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!warm) g.clearCache();
    SkinInterface surface;
    Skin skin(&surface);
    setSkinLoadThreadLimit(threads);
    skin.folder = g.skinFolder;
    skin.name = "gen";
    for (int i = 0; i < kPictures; ++i) skin.loadPicture("p" + std::to_string(i));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    skin.setScale(1.5);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fromCache = skin.cacheLoadCount;
    resampled = skin.resampleCount;
  }
  state.counters["threads"] = threads;
  state.counters["from_cache"] = fromCache;
  state.counters["resampled"] = resampled;
  state.counters["MPix_per_s"] = kOutputMegapixels * static_cast<double>(state.iterations()) / seconds;
  setSkinPictureCacheFolder("");
  g.clearCache();
}
BENCHMARK(BM_SetScale)
    ->ArgsProduct({{1, 2, 4, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// References: one thread's resizedBest of the same pictures, and loadBmp of cache files.
void BM_ResizedBestOneThread(benchmark::State& state) {
  const GeneratedPictures& g = pictures();
  std::vector<std::unique_ptr<Picture>> sources;
  for (int i = 0; i < kPictures; ++i) {
    sources.push_back(std::make_unique<Picture>());
    sources.back()->loadFile(g.skinFolder + "p" + std::to_string(i) + ".png");
  }
  for (auto _ : state)
    for (const auto& p : sources) benchmark::DoNotOptimize(p->resizedBest(384, 384, kFilterSpline36));
  state.counters["MPix_per_s"] = benchmark::Counter(kOutputMegapixels * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResizedBestOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LoadBmpOneThread(benchmark::State& state) {
  const GeneratedPictures& g = pictures();
  std::vector<std::string> files;
  {
    Picture p;
    p.loadFile(g.skinFolder + "p0.png");
    std::unique_ptr<Picture> big = p.resizedBest(384, 384, kFilterSpline36);
    for (int i = 0; i < kPictures; ++i) {
      files.push_back(g.cache + "/ref" + std::to_string(i) + ".bmp");
      big->saveBmp(files.back());
    }
  }
  // range(0) 1: every picture is kept, as a scale change keeps them, so each one is read into
  // memory never touched before; 0: each is freed before the next, which reuses its memory.
  const bool kept = state.range(0) != 0;
  std::vector<std::unique_ptr<Picture>> held;
  long read = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      auto p = std::make_unique<Picture>();
      read += p->loadBmp(f) ? 1 : 0;
      if (kept) held.push_back(std::move(p));
    }
    state.PauseTiming();
    held.clear();
    state.ResumeTiming();
  }
  state.counters["read"] = static_cast<double>(read);
  state.counters["MPix_per_s"] = benchmark::Counter(kOutputMegapixels * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  g.clearCache();
}
BENCHMARK(BM_LoadBmpOneThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor under a scale change that keeps every picture: as many bytes of memory never
// touched before, each page faulted in once by filling it.
void BM_FreshMemoryFloor(benchmark::State& state) {
  constexpr std::size_t kBytes = 384 * 384 * 4;
  std::vector<std::unique_ptr<unsigned char[]>> held;
  for (auto _ : state) {
    for (int i = 0; i < kPictures; ++i) {
      held.emplace_back(new unsigned char[kBytes]);
      std::memset(held.back().get(), i, kBytes);
      benchmark::DoNotOptimize(held.back().get());
    }
    state.PauseTiming();
    held.clear();
    state.ResumeTiming();
  }
  state.counters["MPix_per_s"] = benchmark::Counter(kOutputMegapixels * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FreshMemoryFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// An idle frame: 4 windows of 500 objects with nothing changing, drawn changes-only, in
// nanoseconds an object and heap allocations a frame, against a loop that only reads the same
// values from the surface (each button's state, each slider's value) and the last drawn ones.
constexpr int kIdleWindows = 4, kIdleObjects = 500;

std::string idleWindow() {
  std::string d = "<background-color><r>10</r><g>20</g><b>30</b></background-color>";
  for (int k = 0; k < kIdleObjects; ++k)
    d += "<object><type>" + std::string(k % 2 ? "button" : "slider") + "</type><value>" + (k % 3 ? "volume" : "play") +
         "</value><position><x>" + std::to_string(k % 40 * 20) + "</x><y>" + std::to_string(k / 40 * 20) +
         "</y><width>18</width><height>18</height></position></object>";
  return d;
}

void BM_IdleFrame(benchmark::State& state) {
  SkinInterface surface;
  Skin skin(&surface);
  std::vector<SkinWindow*> windows;
  for (int w = 0; w < kIdleWindows; ++w)
    windows.push_back(skin.addWindow(std::make_unique<SkinWindow>(&skin, idleWindow(), "w" + std::to_string(w))));
  Picture target;
  target.allocate(820, 280);
  for (int settle = 0; settle < 3; ++settle)
    for (SkinWindow* w : windows) w->draw(&target, 0);
  long allocations = 0, frames = 0, drawn = 0;
  for (auto _ : state) {
    tnv::testing::resetAudioThreadCounts();
    {
      tnv::testing::AudioThreadScope counted;
      for (SkinWindow* w : windows) drawn += w->draw(&target, 0) ? 1 : 0;
    }
    allocations += tnv::testing::audioThreadCounts().allocations;
    ++frames;
  }
  state.counters["ns_per_object"] = benchmark::Counter(static_cast<double>(frames) * kIdleWindows * kIdleObjects * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_frame"] = tnv::testing::audioThreadGuardAvailable()
                                           ? static_cast<double>(allocations) / static_cast<double>(frames)
                                           : -1;
  state.counters["frames_that_drew"] = static_cast<double>(drawn);
}
BENCHMARK(BM_IdleFrame);

// The idle windows' objects in one flat list.
std::vector<SkinObject*> idleObjects(Skin& skin) {
  std::vector<SkinObject*> objects;
  for (int w = 0; w < kIdleWindows; ++w) {
    SkinWindow* window = skin.addWindow(std::make_unique<SkinWindow>(&skin, idleWindow(), "w" + std::to_string(w)));
    for (const auto& o : window->tabGroups[0]->tabs[0]->objects) objects.push_back(o.get());
  }
  return objects;
}

void BM_IdleFrameFloor(benchmark::State& state) {
  SkinInterface surface;
  Skin skin(&surface);
  const std::vector<SkinObject*> objects = idleObjects(skin);
  long frames = 0;
  for (auto _ : state) {
    for (SkinObject* o : objects) {
      const SkinObjectState& s = o->states[0];
      if (o->type == kTypeButton)
        benchmark::DoNotOptimize(surface.getState(o->valueId, o->valueSpecifier, 0, o->window) != (s.lastState != 0));
      else
        benchmark::DoNotOptimize(surface.getValue(o->valueId, o->valueSpecifier, 0) != s.lastValue);
    }
    ++frames;
  }
  state.counters["ns_per_object"] = benchmark::Counter(static_cast<double>(frames) * kIdleWindows * kIdleObjects * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleFrameFloor);

// The idle frame's own floor: updateObject on the same objects from a flat list, without the
// windows' walk through tab groups and tabs. What this adds to the plain reads is the
// interface's per-object bookkeeping (player resolution, pressed/over and state comparisons).
void BM_IdleFrameUpdateOnly(benchmark::State& state) {
  SkinInterface surface;
  Skin skin(&surface);
  const std::vector<SkinObject*> objects = idleObjects(skin);
  for (SkinObject* o : objects) surface.updateObject(o, 0), o->markDrawn(0);
  long frames = 0;
  for (auto _ : state) {
    for (SkinObject* o : objects) surface.updateObject(o, 0);
    ++frames;
  }
  state.counters["ns_per_object"] = benchmark::Counter(static_cast<double>(frames) * kIdleWindows * kIdleObjects * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleFrameUpdateOnly);


// A full redraw and blit: a 1920x1080 window with a background and 300 buttons drawn from a
// sheet, drawn whole into its back buffer and copied to a screen picture, in GB/s of the
// window's bytes, against memcpy of the same bytes.
constexpr int kScreenW = 1920, kScreenH = 1080, kRedrawObjects = 300;

void BM_FullRedrawAndBlit(benchmark::State& state) {
  const GeneratedPictures& g = pictures();
  {  // the background
    Picture back;
    back.allocate(kScreenW, kScreenH);
    back.fillRectangle(0, 0, kScreenW, kScreenH, 0x00302010);
    back.saveBmp(g.skinFolder + "screen_back.bmp");
  }
  std::string d = "<background>screen_back</background>";
  for (int k = 0; k < kRedrawObjects; ++k)
    d += "<object><type>button</type><value>play</value><drawtype>1</drawtype><position><x>" + std::to_string(k % 20 * 96) +
         "</x><y>" + std::to_string(k / 20 * 72) + "</y><width>64</width><height>64</height></position>"
         "<additionalpic_4><file>p" + std::to_string(k) + "</file></additionalpic_4></object>";
  SkinInterface surface;
  Skin skin(&surface);
  skin.folder = g.skinFolder;
  SkinWindow* window = skin.addWindow(std::make_unique<SkinWindow>(&skin, d, "big"));
  Picture buffer, screen;
  buffer.allocate(kScreenW, kScreenH);
  screen.allocate(kScreenW, kScreenH);
  long drawn = 0;
  for (auto _ : state) {
    window->states[0].redraw = true;
    drawn += window->draw(&buffer, 0) ? 1 : 0;
    buffer.blitTo(&screen, 0, 0, kScreenW, kScreenH, 0, 0);
    benchmark::DoNotOptimize(screen.pixels);
  }
  state.counters["GB_per_s"] = benchmark::Counter(static_cast<double>(buffer.byteCount()) * 1e-9 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  state.counters["frames_drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_FullRedrawAndBlit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullRedrawMemcpy(benchmark::State& state) {
  std::vector<unsigned char> from(static_cast<std::size_t>(kScreenW) * kScreenH * 4, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.counters["GB_per_s"] = benchmark::Counter(static_cast<double>(from.size()) * 1e-9 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullRedrawMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading a generated skin of 30 windows whose objects name the 300 PNGs, on 1, 2, 4 and all
// load threads, in pictures a second, against libpng decoding the same files on one thread
// (parallel efficiency = rate / (threads x that rate)).
constexpr int kLoadWindows = 30;

const std::string& generatedSkinFile() {
  static const std::string file = [] {
    const GeneratedPictures& g = pictures();
    std::string text;
    for (int w = 0; w < kLoadWindows; ++w) {
      text += "<window><name>w" + std::to_string(w) + "</name>";
      for (int k = 0; k < kPictures / kLoadWindows; ++k) {
        const int i = w * (kPictures / kLoadWindows) + k;
        text += "<object><type>button</type><value>play</value><position><x>" + std::to_string(k * 30) +
                "</x><y>0</y><width>24</width><height>24</height></position><additionalpic_1><file>p" +
                std::to_string(i) + "</file></additionalpic_1></object>";
      }
      text += "</window>";
    }
    const std::string path = g.root + "/skins/gen.xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
  }();
  return file;
}

void BM_LoadSkin(benchmark::State& state) {
  const std::string& file = generatedSkinFile();
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : static_cast<int>(std::thread::hardware_concurrency());
  long pictureCount = 0;
  std::fflush(stdout);  // the load's timing lines go to /dev/null
  const int saved = ::dup(1), quiet = ::open("/dev/null", O_WRONLY);
  ::dup2(quiet, 1);
  for (auto _ : state) {
    SkinInterface surface;
    Skin skin(&surface);
    setSkinLoadThreadLimit(threads);
    skin.load(file);
    pictureCount += static_cast<long>(skin.cachedPictures.size());
  }
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(quiet);
  state.counters["threads"] = threads;
  state.counters["pictures_per_s"] = benchmark::Counter(static_cast<double>(pictureCount), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadSkin)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LibpngDecodeOneThread(benchmark::State& state) {
  const GeneratedPictures& g = pictures();
  std::vector<unsigned> pixels(static_cast<std::size_t>(kSide) * kSide);
  long decoded = 0;
  for (auto _ : state)
    for (int i = 0; i < kPictures; ++i) {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_file(&image, (g.skinFolder + "p" + std::to_string(i) + ".png").c_str())) continue;
      image.format = PNG_FORMAT_BGRA;
      decoded += png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) ? 1 : 0;
    }
  state.counters["pictures_per_s"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibpngDecodeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A list box of 100,000 rows, 800x600: a whole draw at a scroll position (0 top, 1 middle,
// 2 end), with the rows formatted a draw and the rows in view.
constexpr int kListRows = 100000, kListW = 800, kListH = 600;

struct ListBench {
  ListBench() : list(&surface, nullptr, rect()) {
    target.allocate(kListW, kListH);
    list.reserve(kListRows);
    for (int i = 0; i < kListRows; ++i)
      {
      // Texts of one length everywhere, so the draws differ only by where they are.
      char title[32], artist[32];
      std::snprintf(title, sizeof title, "Track %06d", i);
      std::snprintf(artist, sizeof artist, "Artist %03d", i % 977);
      list.addItem({title, artist});
    }
    list.rightFormat = "%[2]";
    list.draw(&target);
  }
  static SkinRect rect() {
    SkinRect r;
    r.set(0, 0, kListW, kListH);
    return r;
  }
  SkinInterface surface;
  SkinListBox list;
  Picture target;
};

void BM_ListBoxDraw(benchmark::State& state) {
  ListBench b;
  const float end = -(b.list.getContentHeight() - kListH);
  b.list.setScroll(state.range(0) == 0 ? 0 : state.range(0) == 1 ? end / 2 : end);
  b.list.draw(&b.target);  // texts of these rows formatted once, as a DJ's list keeps them
  const long before = b.list.rowsFormatted;
  long draws = 0;
  for (auto _ : state) {
    b.list.invalidate(false);
    b.list.draw(&b.target);
    ++draws;
  }
  state.counters["rows_formatted_per_draw"] = static_cast<double>(b.list.rowsFormatted - before) / static_cast<double>(draws);
  state.counters["rows_in_view"] = b.list.lastVisible - b.list.firstVisible + 1;
}
BENCHMARK(BM_ListBoxDraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ListBoxPixelsMemcpy(benchmark::State& state) {
  std::vector<unsigned char> from(static_cast<std::size_t>(kListW) * kListH * 4, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ListBoxPixelsMemcpy)->Unit(benchmark::kMicrosecond);

// A wheel notch down to the frame that shows it: the per-frame check, then the draw.
void BM_ListBoxWheelToFrame(benchmark::State& state) {
  ListBench b;
  b.list.setScroll(-(b.list.getContentHeight() - kListH) / 2);
  b.list.draw(&b.target);
  float direction = -1;
  for (auto _ : state) {
    b.list.scrollWheel(direction);
    direction = -direction;
    if (b.list.needsRedraw()) b.list.draw(&b.target);
  }
}
BENCHMARK(BM_ListBoxWheelToFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
