// The file list of a warm folder object of 20,000 tracks (empty files on /dev/shm, tags in
// memory, the program holding the folder): one whole ChangeDirectory, in microseconds per row,
// beside its parts over the same tags and files (the row made from the tag, the row added to
// the list, the file-size read) and beside a bare stat() loop over the same files, the floor,
// in the same run. Counters: us_per_row of each, and ratio = listing / floor.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdlib>

#include "library/playlist_window.h"
#include "shell/app_globals.h"
#include "shell/settings.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

constexpr int kTracks = 20000;

struct Library {
  QString folder;
  QStringList files;
  std::vector<std::shared_ptr<CID3v2Tag>> tags;
};

Library& library() {
  static Library* lib = [] {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    auto* made = new Library;
    const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    made->folder = base + QStringLiteral("/tnv_browse_bench_%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(made->folder);
    static QString scratch = made->folder;
    std::atexit([] { QDir(scratch).removeRecursively(); });
    for (int i = 0; i < kTracks; ++i) {
      const QString file = made->folder + QStringLiteral("/%1 - Track.mp3").arg(i, 5, 10, QChar('0'));
      QFile(file).open(QIODevice::WriteOnly);
      made->files << file;
      auto tag = std::make_shared<CID3v2Tag>();
      tag->file = file;
      tag->setFrame("TIT2", "Track " + std::to_string(i));
      tag->setFrame("TPE1", "Artist " + std::to_string(i % 300));
      tag->setFrame("TLEN", std::to_string(180000 + i));
      tag->setFrame("TBPM", "128");
      tag->changed = false;
      made->tags.push_back(tag);
    }
    startupDone = true;
    frmPlaylist::ensureColumnTable();
    const auto dir = tagCache().getDirectory(made->folder, true);
    for (const auto& t : made->tags) dir->addTag(t);
    return made;
  }();
  return *lib;
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ListingAWarmFolder(benchmark::State& state) {
  Library& lib = library();
  double listing = 0, rows = 0, adding = 0, sizes = 0, floor = 0;
  for (auto _ : state) {
    frmPlaylist::CurrentPath.clear();
    listing += secondsOf([&] { frmPlaylist::ChangeDirectory(lib.folder, 0); });
    benchmark::DoNotOptimize(frmPlaylist::LB2().NumberOfItems);
    std::vector<frmPlaylist::TrackRow> made;
    made.reserve(lib.tags.size());
    rows += secondsOf([&] {
      for (const auto& t : lib.tags) made.push_back(frmPlaylist::fillTagInfo(t, 2, false, false, -1));
    });
    CustomListBox& list = frmPlaylist::LB2();
    list.ClearList();
    adding += secondsOf([&] {
      for (const auto& r : made) list.AddItem(r.texts);
    });
    qint64 total = 0;
    sizes += secondsOf([&] {
      for (const QString& f : lib.files) total += QFileInfo(f).size();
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
  state.counters["listing_us_per_row"] = listing * perRow;
  state.counters["fillTagInfo_us_per_row"] = rows * perRow;
  state.counters["AddItem_us_per_row"] = adding * perRow;
  state.counters["size_read_us_per_row"] = sizes * perRow;
  state.counters["stat_floor_us_per_row"] = floor * perRow;
  state.counters["ratio"] = floor > 0 ? listing / floor : 0;
}
BENCHMARK(BM_ListingAWarmFolder)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace turnova

BENCHMARK_MAIN();
