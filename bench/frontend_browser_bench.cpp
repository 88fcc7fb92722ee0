// The second front end's file list over a folder of 10,000 tracks with 15 frames each, in one
// database on tmpfs (/dev/shm): empty files whose modification times match their rows, rows
// written straight into the database. Sorted by title, from the refresh of the tab's file list
// (what a folder change does after its history) until the list holds every row, against SQLite
// stepping through a plain SELECT of the same rows (path and title, by title) from the same
// database in the same run (ratio browser/floor).
// The window thread's frames, paced by the front end's own frame loop at its target rate, each
// handing over a slice of the rows the refill thread built, scrolling a second list and drawing both:
// the frame intervals while a folder of 50,000 tracks is listed for the first time, against
// the intervals of frames that only scroll and draw, in the same run (p99 ratio; the goal is
// no frame over twice the target interval).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/time.h>
#include <unistd.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "deckcore/midi_clock.h"
#include "devices/skin_interface.h"
#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/frame_loop.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "platform/system/monotonic_clock.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "utils/imaging/picture.h"
#include "sqlite_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

constexpr int kTracks = 10000;
constexpr int64_t kModified = 1600000000;

const std::string& root() {
  static const std::string dir = [] {
    const std::string d = "/dev/shm/turnova-browser-bench-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(d);
    std::atexit([] { std::filesystem::remove_all(root()); });
    return d;
  }();
  return dir;
}

void exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The folder's files and their rows in the front end's database; its tables are made by a tag
// cache opened once on the file.
std::string makeLibrary(const std::string& db, const std::string& folderPath, int tracks = kTracks) {
  { deckcore::TagCache made(db); }
  sqlite3* raw = nullptr;
  sqlite3_open(db.c_str(), &raw);
  exec(raw, "PRAGMA synchronous = OFF; BEGIN");
  sqlite3_stmt *folder = nullptr, *file = nullptr, *frame = nullptr;
  sqlite3_prepare_v2(raw, "INSERT INTO folders (name, path, parent) VALUES ('music', ?, -1)", -1, &folder, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO files (name, folder, type, modifieddate, creationdate) VALUES (?, ?, 1, ?, ?)",
                     -1, &file, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO frames (file, name, value, incomplete) VALUES (?, ?, ?, 0)", -1, &frame, nullptr);
  const char* const kIds[] = {"TIT2", "TPE1", "TALB", "TCON", "TBPM", "TYER", "TKEY", "COMM",
                              "TIT3", "TPE2", "TCOM", "TPUB", "TLEN", "TRCK", "TSRC"};
  std::filesystem::create_directories(folderPath);
  sqlite3_bind_text(folder, 1, folderPath.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(folder);
  const int64_t folderId = sqlite3_last_insert_rowid(raw);
  timeval times[2] = {{kModified, 0}, {kModified, 0}};
  for (int n = 0; n < tracks; ++n) {
    const std::string name = folderPath + std::to_string(n) + ".mp3";
    std::ofstream(name, std::ios::binary).close();
    utimes(name.c_str(), times);
    sqlite3_bind_text(file, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(file, 2, folderId);
    sqlite3_bind_text(file, 3, std::to_string(kModified).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 4, std::to_string(kModified).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(file);
    sqlite3_reset(file);
    const int64_t fileId = sqlite3_last_insert_rowid(raw);
    for (int k = 0; k < 15; ++k) {
      const std::string value = k == 4    ? std::to_string(100 + n % 40)
                                : k == 12 ? std::to_string(180000 + n)
                                          : "word " + std::to_string((n * 7919 + k * 31) % 10007);
      sqlite3_bind_int64(frame, 1, fileId);
      sqlite3_bind_text(frame, 2, kIds[k], -1, SQLITE_STATIC);
      sqlite3_bind_text(frame, 3, value.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(frame);
      sqlite3_reset(frame);
    }
  }
  sqlite3_finalize(folder);
  sqlite3_finalize(file);
  sqlite3_finalize(frame);
  exec(raw, "COMMIT");
  sqlite3_close(raw);
  return db;
}

double floorMs(const std::string& db, const std::string& folderPath) {
  const auto t0 = Clock::now();
  bench::FloorStatement query(db,
                              "SELECT files.name, frames.value FROM files JOIN folders ON folders.id = files.folder "
                              "JOIN frames ON frames.file = files.id AND frames.name = 'TIT2' "
                              "WHERE folders.path = ? ORDER BY frames.value",
                              {folderPath});
  int rows = 0;
  while (query.step()) {
    benchmark::DoNotOptimize(query.text(1));
    ++rows;
  }
  benchmark::DoNotOptimize(rows);
  return msSince(t0);
}

void BM_FolderOfTenThousandTracksSortedByTitle(benchmark::State& state) {
  const std::string home = root() + "home";
  std::filesystem::create_directories(home + "/app");
  std::filesystem::create_directories(home + "/runtime");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the application object's dialogs need no screen
  setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  const std::string dataFolder = home + "/data/Turnova/frontend";
  std::filesystem::create_directories(dataFolder);
  const std::string folderPath = root() + "music/";
  const std::string db = makeLibrary(dataFolder + "/tagcache.db", folderPath);

  deckcore::FrontEndEnvironment env;
  env.applicationFolder = home + "/app";
  env.runStartupScript = [](deckcore::Skin&, const std::string&) {};
  auto app = std::make_unique<deckcore::Turnova>(std::move(env));
  deckcore::TurnovaSkinInterface surface(app.get());
  app->skinSurface = &surface;
  deckcore::PlaylistColumns& columns = app->application->columns;
  for (const char* id : {"TPE1", "TIT2", "TLEN", "TBPM"}) {
    deckcore::PlaylistColumn c;
    c.name = c.id = id;
    c.load = true;
    for (bool& v : c.visibleInFileList) v = true;
    columns.columns.push_back(c);
  }
  deckcore::BrowserTab& tab = app->browserTabs[0];
  tab.fileColumnWidths = "<COLUMNWIDTHS><COL><NB>0</NB><WIDTH>0.25000</WIDTH></COL></COLUMNWIDTHS>";
  tab.sortOrder = "TIT2";
  tab.currentFolder = home + "/";
  app->browserReady = true;
  deckcore::SkinObject object;
  object.type = deckcore::kTypeListBox;
  object.valueId = deckcore::kValueFiles;
  object.player = 0;
  object.rect.width = object.rect.right = 900;
  object.rect.height = object.rect.bottom = 400;
  deckcore::SkinListBox* list = app->createBrowserListBox(&object, 0, object.rect);

  double browserTotal = 0, floorTotal = 0, first = -1;
  int runs = 0;
  for (auto _ : state) {
    tab.currentFolder = folderPath;
    const auto t0 = Clock::now();
    app->refreshFileList(0);
    for (;;) {
      app->updateBrowserLists();
      if (list->itemCount() == kTracks && !app->browserRefillRunning() && !tab.fileListWaiting &&
          !list->isShowingProgress())
        break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double browser = msSince(t0);
    if (first < 0) first = browser;  // the folder read from the database; later ones are kept
    const double floor = floorMs(db, folderPath);
    state.SetIterationTime(browser / 1000.0);
    browserTotal += browser;
    floorTotal += floor;
    ++runs;
    // The next round lists the folder from the start again.
    tab.currentFolder = home + "/";
    app->refreshFileList(0);
    while (app->browserRefillRunning() || app->browserRowsPending()) {
      app->updateBrowserLists();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  state.counters["browser_ms"] = browserTotal / runs;
  state.counters["select_ms"] = floorTotal / runs;
  state.counters["ratio"] = browserTotal / floorTotal;
  state.counters["first_ms"] = first;
  app.reset();
}
BENCHMARK(BM_FolderOfTenThousandTracksSortedByTitle)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_FrameIntervalWhileAFolderOfFiftyThousandFills(benchmark::State& state) {
  constexpr int kBig = 50000, kSmall = 2000;
  const std::string home = root() + "frames";
  std::filesystem::create_directories(home + "/app");
  std::filesystem::create_directories(home + "/runtime");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  static int argc = 1;
  static char name[] = "bench_frontend_browser";
  static char* argv[] = {name, nullptr};
  static QGuiApplication qt(argc, argv);  // the lists' texts are drawn with Qt's fonts
  const std::string dataFolder = home + "/data/Turnova/frontend";
  std::filesystem::create_directories(dataFolder);
  const std::string big = root() + "big/", small = root() + "small/";
  makeLibrary(dataFolder + "/tagcache.db", big, kBig);
  makeLibrary(dataFolder + "/tagcache.db", small, kSmall);

  deckcore::FrontEndEnvironment env;
  env.applicationFolder = home + "/app";
  env.runStartupScript = [](deckcore::Skin&, const std::string&) {};
  auto app = std::make_unique<deckcore::Turnova>(std::move(env));
  deckcore::TurnovaSkinInterface surface(app.get());
  app->skinSurface = &surface;
  for (const char* id : {"TPE1", "TIT2", "TLEN", "TBPM"}) {
    deckcore::PlaylistColumn c;
    c.name = c.id = id;
    c.load = true;
    for (bool& v : c.visibleInFileList) v = true;
    app->application->columns.columns.push_back(c);
  }
  deckcore::SkinObject objects[2];
  deckcore::SkinListBox* lists[2] = {};
  for (int t = 0; t < 2; ++t) {
    deckcore::BrowserTab& tab = app->browserTabs[t];
    tab.fileColumnWidths = "<COLUMNWIDTHS><COL><NB>0</NB><WIDTH>0.25000</WIDTH></COL></COLUMNWIDTHS>";
    tab.sortOrder = "TIT2";
    tab.currentFolder = t == 0 ? home + "/" : small;
    objects[t].type = deckcore::kTypeListBox;
    objects[t].valueId = deckcore::kValueFiles;
    objects[t].player = t;
    objects[t].rect.width = objects[t].rect.right = 900;
    objects[t].rect.height = objects[t].rect.bottom = 400;
  }
  app->browserReady = true;
  for (int t = 0; t < 2; ++t) lists[t] = app->createBrowserListBox(&objects[t], t, objects[t].rect);
  deckcore::Picture target;
  target.allocate(900, 400);

  // The front end's frame loop with the browser's share of a frame: rows handed over, the
  // second list scrolled by a row a frame, both lists drawn.
  deckcore::NoTaskbarProgress taskbar;
  deckcore::FrameLoop::Steps steps;
  steps.now = [] { return tnv::platform::monotonicMs(); };
  steps.sleep = [](double ms) { accurateSleep(ms); };
  steps.pumpEvents = [](double) {};
  float scroll = 0;
  // The longest of each step while the folder fills, and the processor time the window thread
  // spent in the longest drawing (far below its wall time: the thread waited or was preempted).
  double tickMax = 0, drawMax = 0, drawMaxCpu = 0;
  int tickMaxRows = 0;  // rows the longest hand-over added to the list
  const auto threadCpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  bool fillingNow = false;
  steps.tick = [&] {
    const auto t0 = Clock::now();
    const int before = lists[0]->itemCount();
    app->updateBrowserLists();
    if (fillingNow && msSince(t0) > tickMax) {
      tickMax = msSince(t0);
      tickMaxRows = lists[0]->itemCount() - before;
    }
    scroll += 1.0f / kSmall;
    if (scroll > 1) scroll = 0;
    lists[1]->setScroll(scroll);
  };
  steps.createMissingWindows = [] {};
  steps.swapSkin = [] { return false; };
  steps.draw = [&] {
    const auto t0 = Clock::now();
    const double cpu0 = threadCpuMs();
    for (deckcore::SkinListBox* list : lists) list->draw(&target);
    if (fillingNow && msSince(t0) > drawMax) {
      drawMax = msSince(t0);
      drawMaxCpu = threadCpuMs() - cpu0;
    }
  };
  steps.backgroundProgress = [] { return 0.0; };
  steps.log = [](const char*) {};
  deckcore::FrameLoop loop(surface, steps, taskbar);
  const auto frames = [&](const std::function<bool()>& done, std::vector<double>& intervals) {
    double last = tnv::platform::monotonicMs();
    while (!done()) {
      loop.runFrame();
      const double now = tnv::platform::monotonicMs();
      intervals.push_back(now - last);
      last = now;
    }
  };
  // The small folder listed first.
  std::vector<double> warmUp;
  frames([&] { return lists[1]->itemCount() == kSmall && !app->browserRefillRunning() && !lists[1]->isShowingProgress(); },
         warmUp);

  std::vector<double> idle, filling;
  for (auto _ : state) {
    int count = 0;
    frames([&] { return ++count > 150; }, idle);
    app->browserTabs[0].currentFolder = big;
    const auto t0 = Clock::now();
    fillingNow = true;
    app->refreshFileList(0);
    frames(
        [&] {
          return lists[0]->itemCount() == kBig && !app->browserRefillRunning() &&
                 !app->browserTabs[0].fileListWaiting && !lists[0]->isShowingProgress();
        },
        filling);
    fillingNow = false;
    state.SetIterationTime(msSince(t0) / 1000.0);
  }
  const double period = 1000.0 / surface.targetFrameRate;
  state.counters["target_ms"] = period;
  state.counters["idle_p99_ms"] = percentile(idle, 0.99);
  state.counters["fill_p99_ms"] = percentile(filling, 0.99);
  state.counters["fill_max_ms"] = percentile(filling, 1.0);
  state.counters["p99_ratio"] = percentile(filling, 0.99) / percentile(idle, 0.99);
  state.counters["fill_tick_max_ms"] = tickMax;
  state.counters["fill_tick_max_rows"] = tickMaxRows;
  state.counters["fill_draw_max_ms"] = drawMax;
  state.counters["fill_draw_max_cpu_ms"] = drawMaxCpu;
  state.counters["fill_frames"] = static_cast<double>(filling.size());
  state.counters["over_2x"] =
      static_cast<double>(std::count_if(filling.begin(), filling.end(), [&](double d) { return d > 2 * period; }));
  app.reset();
}
BENCHMARK(BM_FrameIntervalWhileAFolderOfFiftyThousandFills)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
