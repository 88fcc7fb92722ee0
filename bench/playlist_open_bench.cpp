// Opening an M3U of 10,000 entries whose tracks are all in the tag cache (the engine's database
// on tmpfs, 10 folders of 1,000 tracks with 15 frames each) into the file list, as the record
// case button does, read afresh from the file each time. Against, in the same run: an SQLite
// point query for each of the same files' rows (folder by path, file by folder and name, its
// frames), stepped on a plain read-only connection. Counters: us_per_entry of each and their
// ratio (goal within 2x), the first open's and the later ones' apart; the p99 gap between
// main-loop frames while the list loads against that of the idle loop.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include <string>

#include "engine_library.h"
#include "library/playlist_form.h"
#include "library/playlist_window.h"
#include "main_loop_frames.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/folders.h"
#include "tags/tag_database.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using namespace bench;

constexpr int kFolders = 10, kFilesPerFolder = 1000, kEntries = kFolders * kFilesPerFolder;

// Each file's rows by an indexed point query, as the engine's tables allow; returns the rows.
int64_t pointQueries(const std::string& db, const std::vector<std::string>& files) {
  sqlite3* connection = nullptr;
  sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(connection,
                     "SELECT frames.name, frames.value FROM folders JOIN files ON files.folder = folders.ID AND "
                     "files.name = ?2 JOIN frames ON frames.file = files.ID WHERE folders.path = ?1",
                     -1, &statement, nullptr);
  int64_t rows = 0;
  for (const std::string& file : files) {
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    sqlite3_bind_text(statement, 1, folder.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, file.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
      ++rows;
    }
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  sqlite3_close(connection);
  return rows;
}

void BM_OpeningAnM3uOfCachedTracks(benchmark::State& state) {
  app();
  setDeckcoreFolder(TNV_BIN_DIR);
  bindDeckcoreImports();
  static const EngineLibrary lib = makeEngineLibrary("tnv-playlist-open", kFolders, kFilesPerFolder);
  InitTagDatabase();  // the first open indexes the rows
  playlistsDir = QString::fromStdString(lib.root) + QStringLiteral("playlists");
  QDir().mkpath(playlistsDir);
  const QString list = playlistsDir + QStringLiteral("/Set.m3u");
  {
    QFile out(list);
    out.open(QIODevice::WriteOnly);
    for (const std::string& f : lib.files) out.write((f + "\r\n").c_str());
  }
  startupDone = true;
  frmPlaylist::ensureColumnTable();
  PlaylistForm* window = frmPlaylist::form();
  window->show();
  window->LB2().show();
  const std::vector<double> idle = idleGaps();
  std::vector<double> gaps;
  double opening = 0, floor = 0, firstOpening = -1;
  int64_t rows = 0;
  for (auto _ : state) {
    FrameWatch watch;
    watch.start();
    auto t0 = Clock::now();
    frmPlaylist::playlistsOpen(list, 2, 1);  // read again from the file
    const double took = msSince(t0);
    opening += took;
    if (firstOpening < 0) firstOpening = took;
    const auto g = watch.stop();
    gaps.insert(gaps.end(), g.begin(), g.end());
    if (frmPlaylist::LB2().NumberOfItems != kEntries) state.SkipWithError("the file list missed entries");
    t0 = Clock::now();
    rows += pointQueries(lib.root + "tagcache2.db", lib.files);
    floor += msSince(t0);
  }
  const double perEntry = 1000.0 / (static_cast<double>(state.iterations()) * kEntries);
  state.counters["entries"] = frmPlaylist::LB2().NumberOfItems;
  state.counters["frames_a_track"] = static_cast<double>(rows) / (static_cast<double>(state.iterations()) * kEntries);
  state.counters["open_us_per_entry"] = opening * perEntry;
  state.counters["point_query_us_per_entry"] = floor * perEntry;
  state.counters["ratio"] = floor > 0 ? opening / floor : 0;
  // The first open finds the engine's folder objects empty and reads each track's rows; the
  // later ones find them held.
  const double later = static_cast<double>(state.iterations()) - 1;
  state.counters["first_open_us_per_entry"] = firstOpening * 1000.0 / kEntries;
  state.counters["later_open_us_per_entry"] = later > 0 ? (opening - firstOpening) * 1000.0 / (later * kEntries) : 0;
  const double idleP99 = percentile(idle, 0.99), openP99 = percentile(gaps, 0.99);
  state.counters["idle_gap_p99_ms"] = idleP99;
  state.counters["open_gap_p99_ms"] = openP99;
  state.counters["open_gap_max_ms"] = percentile(gaps, 1.0);
  state.counters["gap_over_idle_ms"] = openP99 - idleP99;
  window->hide();
  CloseTagDatabase();
}
BENCHMARK(BM_OpeningAnM3uOfCachedTracks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace turnova

BENCHMARK_MAIN();
