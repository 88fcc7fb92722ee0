// Browsing and searching as the DJ waits for them, each against a reference in the same run.
// 1. The file list of a folder of 20,000 tracks in the engine's database (empty files on
//    /dev/shm whose times match their rows), listed through the engine as the program lists a
//    disk folder: the first listing fills the engine's folder object from its rows, the later
//    ones find it warm. One whole warm ChangeDirectory in microseconds per row, beside its parts
//    over the same records (the row made from the record, the row added to the list, the file
//    size the record hands out) and beside a bare stat() loop over the same files, the floor.
//    Counters: us_per_row of each, ratio = warm listing / floor. And the main loop's frames
//    meanwhile: the p99 gap between frames during the listings against the p99 gap of the idle
//    loop (goal: no more than progressInterval above it), over all listings and over the warm
//    ones, and the longest gap of the first. TNV_TRACE_GAPS=1 prints each listing's gaps.
// 2. Search While Typing over a library of 100,000 tracks in the engine's database (tmpfs):
//    each keystroke from the third character, from the key to the complete hit list in the
//    file list, against the engine's "search:" listing of the same text alone, polled tightly
//    (goal: within it plus one 40 ms poll); the frame gaps meanwhile; and the broad text's
//    cost a hit over the engine's listing, split into the record fetched from the engine, the
//    tag object made from it, the row made and added, the rows cleared by the next keystroke and
//    the tag objects dropped. The file list makes only the rows it reads (those in view): the
//    rows it had not made, made all at once afterwards, show what that defers.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine_library.h"
#include "library/browsing.h"
#include "library/playlist_form.h"
#include "library/playlist_window.h"
#include "main_loop_frames.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/defaults.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_database.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using namespace bench;

constexpr int kTracks = 20000;

// The folder of 20,000 tracks in the engine's database (files on tmpfs whose times match
// their rows), listed through the engine as the program lists a disk folder.
struct Library {
  QString folder;
  QStringList files;
};

Library& library() {
  static Library* lib = [] {
    app();
    setDeckcoreFolder(TNV_BIN_DIR);
    bindDeckcoreImports();
    const EngineLibrary engineLibrary = makeEngineLibrary("tnv-browse-list", 1, kTracks);
    InitTagDatabase();
    auto* made = new Library;
    made->folder = QString::fromStdString(engineLibrary.root) + QStringLiteral("music/f0");
    for (const std::string& f : engineLibrary.files) made->files << QString::fromStdString(f);
    startupDone = true;
    frmPlaylist::ensureColumnTable();
    return made;
  }();
  return *lib;
}

double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ListingAWarmFolder(benchmark::State& state) {
  Library& lib = library();
  const std::vector<double> idle = idleGaps();
  std::vector<std::shared_ptr<CID3v2Tag>> tags;
  std::vector<double> listingGaps;
  size_t firstGaps = 0;  // the gaps of the process's first listing come first
  double first = 0, listing = 0, rows = 0, adding = 0, sizes = 0, floor = 0;
  for (auto _ : state) {
    frmPlaylist::CurrentPath.clear();
    FrameWatch watch;
    watch.start();
    const double took = secondsOf([&] { frmPlaylist::ChangeDirectory(lib.folder, 0); });
    // The first listing fills the engine's folder object from its rows; the later ones are warm.
    (firstGaps == 0 ? first : listing) += took;
    const auto gaps = watch.stop();
    if (qEnvironmentVariableIsSet("TNV_TRACE_GAPS")) {
      std::fprintf(stderr, "listing:");
      for (double g : gaps) std::fprintf(stderr, " %.0f", g);
      std::fprintf(stderr, "\n");
    }
    listingGaps.insert(listingGaps.end(), gaps.begin(), gaps.end());
    if (firstGaps == 0) firstGaps = listingGaps.size();
    benchmark::DoNotOptimize(frmPlaylist::LB2().NumberOfItems);
    // The parts over the records the listing showed.
    if (tags.empty()) {
      const auto dir = tagCache().getDirectory(lib.folder, false, false, 0, 100, nullptr, false);
      for (int i = 1; i <= dir->getNbTags(); ++i) tags.push_back(dir->getTag(i));
    }
    std::vector<frmPlaylist::TrackRow> made;
    made.reserve(tags.size());
    rows += secondsOf([&] {
      for (const auto& t : tags) made.push_back(frmPlaylist::fillTagInfo(t, 2, false, false, -1));
    });
    CustomListBox& list = frmPlaylist::LB2();
    list.ClearList();
    adding += secondsOf([&] {
      for (const auto& r : made) list.AddItem(r.texts);
    });
    qint64 total = 0;
    sizes += secondsOf([&] {
      for (const auto& t : tags) total += t->getFileSize();
    });
    benchmark::DoNotOptimize(total);
    floor += secondsOf([&] {
      struct stat st;
      for (const QString& f : lib.files) total += ::stat(QFile::encodeName(f).constData(), &st) == 0 ? st.st_size : 0;
    });
    benchmark::DoNotOptimize(total);
  }
  const double perRow = 1e6 / (static_cast<double>(state.iterations()) * kTracks);
  state.counters["rows_listed"] = frmPlaylist::LB2().NumberOfItems;
  state.counters["first_listing_us_per_row"] = first * 1e6 / kTracks;
  state.counters["listing_us_per_row"] = listing * 1e6 / (static_cast<double>(state.iterations() - 1) * kTracks);
  state.counters["fillTagInfo_us_per_row"] = rows * perRow;
  state.counters["AddItem_us_per_row"] = adding * perRow;
  state.counters["size_read_us_per_row"] = sizes * perRow;
  state.counters["stat_floor_us_per_row"] = floor * perRow;
  state.counters["ratio"] = floor > 0 ? state.counters["listing_us_per_row"] / (floor * perRow) : 0;
  const double idleP99 = percentile(idle, 0.99), listingP99 = percentile(listingGaps, 0.99);
  state.counters["idle_gap_p99_ms"] = idleP99;
  state.counters["listing_gap_p99_ms"] = listingP99;
  state.counters["listing_gap_max_ms"] = percentile(listingGaps, 1.0);
  state.counters["gap_over_idle_ms"] = listingP99 - idleP99;
  // The listings after the first: the list box and the rows' memory are in use already.
  state.counters["first_listing_gap_max_ms"] =
      percentile(std::vector<double>(listingGaps.begin(), listingGaps.begin() + static_cast<std::ptrdiff_t>(firstGaps)), 1.0);
  state.counters["later_listing_gap_p99_ms"] =
      percentile(std::vector<double>(listingGaps.begin() + static_cast<std::ptrdiff_t>(firstGaps), listingGaps.end()), 0.99);
  state.counters["progressInterval_ms"] = progressInterval;
  // The next bench opens a library of its own.
  tagCache().removeDir(lib.folder);
  CloseTagDatabase();
}
BENCHMARK(BM_ListingAWarmFolder)->Unit(benchmark::kMillisecond)->Iterations(6);

// ---- Search While Typing over 100,000 tracks ----

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

// The engine's database of 100,000 tracks with 15 frames each.
QString makeSearchLibrary() {
  return QString::fromStdString(makeEngineLibrary("tnv-browse-search", kFolders, kFilesPerFolder).root);
}

// The engine's "search:" listing of the text alone: asked afresh, polled tightly to progress 1.
double engineSearchMs(const QString& text, int* hits) {
  EngineFolderExports& engine = engineFolderExports();
  const auto t0 = Clock::now();
  void* folder = engine.tc_getFolder(QStringLiteral("search:") + text, true, true, true);
  while (engine.tcf_getProgress(folder) < 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
  const double ms = msSince(t0);
  *hits = engine.tcf_getNbTags(folder);
  return ms;
}

void BM_SearchWhileTyping(benchmark::State& state) {
  app();
  setDeckcoreFolder(TNV_BIN_DIR);
  bindDeckcoreImports();
  static const QString root = makeSearchLibrary();
  const auto opened = Clock::now();
  InitTagDatabase();  // the first open indexes the rows written above
  state.counters["open_ms"] = msSince(opened);
  playlistsDir = root + QStringLiteral("playlists");
  QDir().mkpath(playlistsDir);
  settings.searchWhileTyping = true;
  startupDone = true;
  frmPlaylist::ensureColumnTable();
  // The hits go to the file list while it shows.
  PlaylistForm* window = frmPlaylist::form();
  window->show();
  window->LB2().show();
  const std::vector<double> idle = idleGaps();
  // A selective text (a number and a word, about a hundred tracks) and a broad one (a word
  // most tracks hold), each typed a character at a time.
  const char* const kTexts[] = {"412 sun", "fire"};
  std::vector<double> program, engine, over, gaps;
  double worstOver = -1e9, selectiveOver = -1e9, broadUsPerRow = 0;
  int broadHits = 0;
  for (auto _ : state) {
    for (const char* typed : kTexts) {
      const QString text = QString::fromLatin1(typed);
      frmPlaylist::searchTextKeyUp(QString(), 8);  // a new search text
      for (int n = 3; n <= text.size(); ++n) {
        const QString keys = text.left(n);
        FrameWatch watch;
        watch.start();
        const auto t0 = Clock::now();
        frmPlaylist::searchTextKeyUp(keys, keys.back().toUpper().unicode());
        const double programMs = msSince(t0);
        const auto g = watch.stop();
        gaps.insert(gaps.end(), g.begin(), g.end());
        int hits = 0;
        const double engineMs = engineSearchMs(keys, &hits);
        if (frmPlaylist::LB2().NumberOfItems != hits) state.SkipWithError("the file list missed hits");
        if (std::string(typed) == "fire" && n == 4) {
          broadHits = hits;
          state.counters["broad_key_to_list_ms"] = programMs;
          state.counters["broad_engine_after_ms"] = engineMs;
        }
        program.push_back(programMs);
        engine.push_back(engineMs);
        over.push_back(programMs - engineMs);
        worstOver = std::max(worstOver, programMs - engineMs);
        // A few hundred hits at most: the poll and the start dominate; beyond, the rows do.
        if (hits < 1000) selectiveOver = std::max(selectiveOver, programMs - engineMs);
        else broadUsPerRow = std::max(broadUsPerRow, (programMs - engineMs) * 1000.0 / hits);
      }
    }
  }
  // The broad text once more, its engine listing complete already: the program's own work on
  // the hits alone (the engine's listing asked again without a refresh finds it done).
  {
    frmPlaylist::searchTextKeyUp(QString(), 8);
    const auto t0 = Clock::now();
    frmPlaylist::searchTextKeyUp(QStringLiteral("fire"), 'E');
    const double ms = msSince(t0);
    state.counters["broad_listed_again_ms"] = ms;
    state.counters["broad_listed_again_us_per_hit"] = broadHits > 0 ? ms * 1000.0 / broadHits : 0;
    const int unmade = frmPlaylist::LB2().unmadeCount();
    const double deferred = secondsOf([] { frmPlaylist::LB2().makeAllRows(); });
    state.counters["broad_rows_deferred"] = unmade;
    state.counters["broad_deferred_rows_made_ms"] = deferred * 1000.0;
  }
  // The engine's listing of the broad text alone, polled as the program polls it (a frame run
  // between polls), against the same listing polled tightly: what the frames cost the engine.
  {
    EngineFolderExports& engine = engineFolderExports();
    int hits = 0;
    const double alone = engineSearchMs(QStringLiteral("fire"), &hits);
    const auto t0 = Clock::now();
    void* folder = engine.tc_getFolder(QStringLiteral("search:fire"), true, true, true);
    while (engine.tcf_getProgress(folder) < 1) waitMs(40, false);
    const double withFrames = msSince(t0);
    state.counters["broad_engine_alone_ms"] = alone;
    state.counters["broad_engine_with_frames_ms"] = withFrames;
    state.counters["broad_frames_cost_us_per_hit"] = hits > 0 ? (withFrames - alone) * 1000.0 / hits : 0;
  }
  // The broad text's hits split into their steps, each over every hit: the engine's record
  // fetched, the tag object made from it, the row made and added.
  {
    EngineFolderExports& engine = engineFolderExports();
    void* folder = engine.tc_getFolder(QStringLiteral("search:fire"), true, true, true);
    while (engine.tcf_getProgress(folder) < 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const int count = engine.tcf_getNbTags(folder);
    std::vector<void*> records(static_cast<size_t>(count));
    std::vector<std::shared_ptr<CID3v2Tag>> tags(static_cast<size_t>(count));
    const double fetch = secondsOf([&] {
      for (int i = 0; i < count; ++i) records[static_cast<size_t>(i)] = engine.tcf_getTag(folder, i);
    });
    const double make = secondsOf([&] {
      for (int i = 0; i < count; ++i) {
        tags[static_cast<size_t>(i)] = std::make_shared<CID3v2Tag>();
        tags[static_cast<size_t>(i)]->initFromNewTagPtr(records[static_cast<size_t>(i)]);
      }
    });
    frmPlaylist::LB2().ClearList();
    frmPlaylist::LB2().Preparelist(count);  // as the search does before its hits
    const double add = secondsOf([&] {
      for (const auto& t : tags) AddMp3ByTag(t, 2, true, false, -1);
    });
    // The next keystroke's search starts by clearing these rows.
    const double cleared = secondsOf([&] { frmPlaylist::LB2().ClearList(); });
    const double dropped = secondsOf([&] { tags.clear(); });
    const double perHit = count > 0 ? 1e6 / count : 0;
    state.counters["broad_list_cleared_us_per_hit"] = cleared * perHit;
    state.counters["broad_tag_dropped_us_per_hit"] = dropped * perHit;
    state.counters["broad_record_fetch_us_per_hit"] = fetch * perHit;
    state.counters["broad_tag_made_us_per_hit"] = make * perHit;
    state.counters["broad_row_added_us_per_hit"] = add * perHit;
  }
  state.counters["keys"] = static_cast<double>(program.size());
  state.counters["key_to_list_p50_ms"] = percentile(program, 0.5);
  state.counters["key_to_list_max_ms"] = percentile(program, 1.0);
  state.counters["engine_alone_p50_ms"] = percentile(engine, 0.5);
  state.counters["engine_alone_max_ms"] = percentile(engine, 1.0);
  state.counters["over_engine_p50_ms"] = percentile(over, 0.5);
  state.counters["over_engine_max_ms"] = worstOver;
  state.counters["broad_hits"] = broadHits;
  state.counters["selective_over_engine_max_ms"] = selectiveOver;
  state.counters["broad_over_engine_us_per_hit"] = broadUsPerRow;
  state.counters["idle_gap_p99_ms"] = percentile(idle, 0.99);
  state.counters["search_gap_p99_ms"] = percentile(gaps, 0.99);
  state.counters["search_gap_max_ms"] = percentile(gaps, 1.0);
  window->hide();
  CloseTagDatabase();
}
BENCHMARK(BM_SearchWhileTyping)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace turnova

BENCHMARK_MAIN();
