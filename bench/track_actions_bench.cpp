// Acting on the playlist window's lists, each against a reference in the same run:
// 1. One wheel notch a frame on a 100,000-row list (the view moves two lines and the list
//    redraws) beside a memcpy of the list's back buffer.
// 2. A drop of 5,000 file-list rows into the middle of a playlist of 5,000 while deckcore plays
//    two decks on a JACK dummy server of the bench's own: the p99 gap between main-loop frames
//    during the drop against the p99 gap of the same loop idle (goal: no more than
//    progressInterval above it), and the xruns the server reported meanwhile (a client of the
//    bench's own on the same server counts them).
#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "main_loop_frames.h"
#include "controls/custom_list_box.h"
#include "deckcore/output.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/defaults.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"
#include "tests/support/build_paths.h"

TNV_DECKCORE_IMPORT(dsp_asio_create)
TNV_DECKCORE_IMPORT(dsp_asio_destroy)

namespace turnova {
namespace {

using bench::FrameWatch;
using bench::percentile;

constexpr int kWidth = 1920, kHeight = 1080, kManyRows = 100000;

void ensureApplication() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

CustomListBox& manyRows() {
  static std::unique_ptr<CustomListBox> list = [] {
    ensureApplication();
    auto l = std::make_unique<CustomListBox>();
    l->setFontByName(QStringLiteral("DejaVu Sans"), 10);
    l->resizeTo(kWidth, kHeight);
    l->SetNumberOfColumns(1);
    l->SetColumnName(0, QStringLiteral("Artist"));
    l->SetColumnName(1, QStringLiteral("Title"));
    l->PrintString = QStringLiteral("%[Artist] - %[Title]");
    for (int i = 1; i <= kManyRows; ++i) l->AddItem({QStringLiteral("Artist %1").arg(i % 997), QStringLiteral("Title %1").arg(i)});
    l->RedrawListbox(true);
    return l;
  }();
  return *list;
}

void BM_MemcpyOfTheBackBuffer(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
  std::vector<char> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_MemcpyOfTheBackBuffer)->Unit(benchmark::kMicrosecond);

// One notch towards the user a frame (back up at the end of the list), the redraws included.
void BM_WheelNotchOn100kRows(benchmark::State& state) {
  CustomListBox& list = manyRows();
  frmPlaylist::ActiveListBox = &list;
  frmPlaylist::ActiveListBoxNb = 2;
  list.SetTopItem(1);
  int direction = -120;
  for (auto _ : state) {
    if (list.firstVisible() > kManyRows - 200) direction = 120;
    if (list.firstVisible() < 10) direction = -120;
    frmPlaylist::playlistWheel(direction);  // each line moved redraws the list
  }
  state.counters["lines_per_notch"] = 2;
}
BENCHMARK(BM_WheelNotchOn100kRows)->Unit(benchmark::kMicrosecond);

// ---- a drop of 5,000 rows while two decks play ----

constexpr int kDropRows = 5000;

// A client of the bench's own on the server, counting the xruns the server reports.
class XrunCounter {
 public:
  XrunCounter() {
    client_ = jack_client_open("xruns", JackNoStartServer, nullptr);
    if (!client_) return;
    jack_set_xrun_callback(client_, [](void* arg) {
      static_cast<std::atomic<int>*>(arg)->fetch_add(1, std::memory_order_relaxed);
      return 0;
    }, &count_);
    jack_activate(client_);
  }
  ~XrunCounter() {
    if (client_) jack_client_close(client_);
  }
  bool ok() const { return client_ != nullptr; }
  int count() const { return count_.load(std::memory_order_relaxed); }

 private:
  jack_client_t* client_ = nullptr;
  std::atomic<int> count_{0};
};

// A private JACK dummy server (48 kHz, 256 frames), up once a client can open on it.
class PrivateJack {
 public:
  PrivateJack() {
    name_ = QStringLiteral("tnvdrop%1").arg(QCoreApplication::applicationPid());
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start(QStringLiteral("jackd"), {QStringLiteral("-n"), name_, QStringLiteral("-d"), QStringLiteral("dummy"),
                                            QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-p"),
                                            QStringLiteral("256")});
    if (!server_.waitForStarted(5000)) return;
    qputenv("JACK_DEFAULT_SERVER", name_.toUtf8());
    qputenv("JACK_NO_START_SERVER", "1");
    jack_set_error_function([](const char*) {});
    for (int i = 0; i < 200 && !up_ && server_.state() == QProcess::Running; ++i) {
      if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, nullptr)) {
        jack_client_close(probe);
        up_ = true;
      } else {
        QThread::msleep(50);
      }
    }
  }
  ~PrivateJack() {
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
      server_.kill();
      server_.waitForFinished();
    }
  }
  bool up() const { return up_; }
  QString driver() const { return QStringLiteral("JACK (") + name_ + u')'; }

 private:
  QProcess server_;
  QString name_;
  bool up_ = false;
};

std::shared_ptr<CID3v2Tag> tagFor(const QString& file, int i) {
  auto tag = std::make_shared<CID3v2Tag>();
  tag->file = file;
  tag->setFrame("TIT2", "Track " + std::to_string(i));
  tag->setFrame("TPE1", "Artist " + std::to_string(i % 300));
  tag->setFrame("TLEN", std::to_string(180000 + i));
  tag->setFrame("TBPM", "128");
  tag->changed = false;
  return tag;
}

void BM_DropOf5000RowsWhileTwoDecksPlay(benchmark::State& state) {
  ensureApplication();
  PrivateJack jack;
  if (!jack.up()) {
    state.SkipWithError("the JACK server did not come up");
    return;
  }
  QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/tnv-drop-XXXXXX") : QString());
  setLogFolder(dir.path());
  setDeckcoreFolder(TNV_BIN_DIR);
  if (dc::dsp_asio_create(jack.driver().toUtf8().constData()) != 0) {
    state.SkipWithError("the output did not start");
    return;
  }
  XrunCounter xruns;
  setDeckEngine(nullptr);
  settings = Settings{};
  settings.asioMaxMemory = 400 * 1000 * 1000;
  settings.memoryPerStream = 30 * 1000 * 1000;
  soundEngineRunning = true;
  startupDone = true;
  playlistsDir = dir.path() + QStringLiteral("/playlists");
  QDir().mkpath(playlistsDir);
  // Two decks playing four-minute noise tracks.
  for (int deck = 0; deck < 2; ++deck) {
    const QString track = dir.path() + QStringLiteral("/deck%1.wav").arg(deck);
    QProcess::execute(QStringLiteral("sox"), {"-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", track, "synth", "240",
                                              "pinknoise", "gain", "-12"});
    DeckState& d = players[static_cast<size_t>(deck)];
    d = DeckState{};
    d.tag = std::make_shared<CID3v2Tag>();
    d.fileName = track;
    LoadSong(deck, 0, 1);
    PlaySong(deck);
  }
  // The file list's 5,000 tracks, known to the tag cache through a folder object, as a folder
  // the user listed; empty files.
  const QString folder = dir.path() + QStringLiteral("/music");
  QDir().mkpath(folder);
  std::vector<std::shared_ptr<CID3v2Tag>> tags;
  const auto listed = tagCache().getDirectory(folder, true);
  for (int i = 0; i < 2 * kDropRows; ++i) {
    const QString file = folder + QStringLiteral("/%1 - Track.mp3").arg(i, 5, 10, QChar('0'));
    QFile(file).open(QIODevice::WriteOnly);
    tags.push_back(tagFor(file, i));
    listed->addTag(tags.back());
  }
  frmPlaylist::ensureColumnTable();
  frmPlaylist::applyColumnsToLists();
  for (CustomListBox* list : {&frmPlaylist::LB1(), &frmPlaylist::LB2()}) list->resizeTo(800, 600);
  const auto idleGaps = [] {
    FrameWatch watch;
    watch.start();
    for (int i = 0; i < 200; ++i) ProgEvents(true);
    auto gaps = watch.stop();
    gaps.erase(gaps.begin());  // the first frame waits for the grid, not for work
    return gaps;
  };
  std::vector<double> idle, drop;
  double dropMs = 0;
  int xrunsIdle = 0, xrunsDrop = 0, rowsAfter = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A playlist of the first 5,000 tracks; the other 5,000 selected in the file list.
    frmPlaylist::LB1().ClearList();
    frmPlaylist::LB2().ClearList();
    frmPlaylist::CurrentPlaylist = playlistsDir + QStringLiteral("/Set.m3u");
    tagCache().removeDir(playlistKey(frmPlaylist::CurrentPlaylist), false);
    for (int i = 0; i < kDropRows; ++i) AddMp3ByTag(tags[static_cast<size_t>(i)], 1, true, true, -1);
    for (int i = kDropRows; i < 2 * kDropRows; ++i) AddMp3ByTag(tags[static_cast<size_t>(i)], 2, true, false, -1);
    for (int row = 1; row <= kDropRows; ++row) frmPlaylist::LB2().setSelectedItem(row, row > 1);
    const int beforeIdle = xruns.count();
    const auto i = idleGaps();
    idle.insert(idle.end(), i.begin(), i.end());
    xrunsIdle += xruns.count() - beforeIdle;
    state.ResumeTiming();
    const int beforeDrop = xruns.count();
    FrameWatch watch;
    watch.start();
    const double t0 = exactTimeMs();
    frmPlaylist::dropSelectedItems(frmPlaylist::LB2(), frmPlaylist::LB1(),
                                   tagCache().getDirectoryFromCacheOnly(playlistKey(frmPlaylist::CurrentPlaylist)),
                                   1, kDropRows / 2);
    dropMs += exactTimeMs() - t0;
    const auto g = watch.stop();
    drop.insert(drop.end(), g.begin(), g.end());
    xrunsDrop += xruns.count() - beforeDrop;
    rowsAfter = frmPlaylist::LB1().NumberOfItems;
  }
  const double idleP99 = percentile(idle, 0.99), dropP99 = percentile(drop, 0.99);
  state.counters["rows_after"] = rowsAfter;
  state.counters["drop_ms"] = dropMs / static_cast<double>(state.iterations());
  state.counters["idle_gap_p99_ms"] = idleP99;
  state.counters["drop_gap_p99_ms"] = dropP99;
  state.counters["drop_gap_max_ms"] = percentile(drop, 1.0);
  state.counters["drop_frames"] = static_cast<double>(drop.size());
  state.counters["gap_over_idle_ms"] = dropP99 - idleP99;
  state.counters["progressInterval_ms"] = progressInterval;
  state.counters["xruns_idle"] = xruns.ok() ? xrunsIdle : -1;
  state.counters["xruns_during_drop"] = xruns.ok() ? xrunsDrop : -1;
  for (int deck = 0; deck < 2; ++deck) Player_Close(deck, true);
  soundEngineRunning = false;
  dc::dsp_asio_destroy();
  setLogFolder(QString());
}
BENCHMARK(BM_DropOf5000RowsWhileTwoDecksPlay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace turnova
