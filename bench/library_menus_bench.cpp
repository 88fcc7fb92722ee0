// The playlist menu's heavy commands, each beside a reference in the same run:
// - copying a list's files into a folder (the menu's worker thread, the list's busy state and the
//   closing report included) beside `cp -n` on the same set into another folder, each timed until
//   its data is on the disk (sync), and beside a bare std::filesystem::copy_file loop, in rounds of
//   turning order with the medians reported, with the frame interval's p99 of a 10 ms frame loop
//   running meanwhile beside the same loop idle;
// - shuffling and sorting a 20,000-row playlist with its tag-cache listing kept in step, beside
//   std::shuffle and std::sort of the same number of texts.
// The copy's set is TNV_BENCH_COPY_FILES files (200) of TNV_BENCH_COPY_MB megabytes (10) in a
// temporary folder of TMPDIR; the figures are printed as counters.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

#include "controls/custom_list_box.h"
#include "decks/deck_operations.h"
#include "library/playlist_window.h"
#include "menus/menu_commands.h"
#include "menus/menu_dispatch.h"
#include "platform/forms/prompter.h"
#include "shell/folders.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"

namespace turnova {
namespace {

using tnv::platform::PromptAnswer;
using tnv::platform::ScopedPrompter;
using tnv::platform::ScriptedPrompter;

int envNumber(const char* name, int fallback) {
  const QByteArray v = qgetenv(name);
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok && n > 0 ? n : fallback;
}

void app() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  frmPlaylist::ensureColumnTable();
  frmPlaylist::applyColumnsToLists();
}

QTemporaryDir& scratch() {
  static QTemporaryDir dir;
  return dir;
}

// The copy's set, made once.
const QStringList& copySet() {
  static const QStringList files = [] {
    const int count = envNumber("TNV_BENCH_COPY_FILES", 200);
    const qint64 bytes = static_cast<qint64>(envNumber("TNV_BENCH_COPY_MB", 10)) * 1000 * 1000;
    QDir().mkpath(scratch().path() + "/set");
    QByteArray block(1 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : block) c = static_cast<char>(random());
    QStringList made;
    for (int i = 0; i < count; ++i) {
      const QString path = scratch().path() + QStringLiteral("/set/track%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      for (qint64 left = bytes; left > 0; left -= block.size()) f.write(block.constData(), std::min<qint64>(left, block.size()));
      made << path;
    }
    return made;
  }();
  return files;
}

// Frame intervals (ms) of a 10 ms loop that runs the queued work, while busy() holds (or for
// idleMs when it is null).
std::vector<double> frameIntervals(const std::function<bool()>& busy, int idleMs) {
  std::vector<double> intervals;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  while (busy ? busy() : clock.elapsed() < idleMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(10000);
    const qint64 now = clock.nsecsElapsed();
    intervals.push_back(static_cast<double>(now - last) / 1e6);
    last = now;
  }
  return intervals;
}

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.99))];
}

double megabytes(const QStringList& files) {
  qint64 total = 0;
  for (const QString& f : files) total += QFile(f).size();
  return static_cast<double>(total) / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each of the three copies runs TNV_BENCH_COPY_ROUNDS times (3), their order turned by one each
// round, so none is always the first after the set was written or always follows another's
// write-back; each figure is the median of its rounds.
void BM_CopyPlaylistFilesBesideCpN(benchmark::State& state) {
  app();
  const QStringList& files = copySet();
  const double mb = megabytes(files);
  const int rounds = envNumber("TNV_BENCH_COPY_ROUNDS", 3);
  int made = 0;
  const auto freshFolder = [&made](const char* kind) {
    const QString folder = scratch().path() + QStringLiteral("/%1%2").arg(QLatin1String(kind)).arg(made++);
    QDir().mkpath(folder);
    return folder;
  };
  // Each copy starts with the dirty pages of the one before written out, so none pays for
  // another's write-back, and with the set read again, so each reads it from the cache; each
  // is timed until its data are on the disk.
  const auto settle = [&files] {
    QProcess::execute(QStringLiteral("sync"), {});
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    cat.start(QStringLiteral("cat"), files);
    cat.waitForFinished(-1);
  };
  std::vector<double> during;
  const auto ours = [&](const QString& target) {
    CustomListBox& list = frmPlaylist::LB1();
    list.show();
    list.ClearList();
    for (const QString& f : files) list.AddItem({f, QString(), QString(), QString()});
    ScriptedPrompter prompter;
    ScopedPrompter scoped(prompter);
    prompter.answerFile(target.toStdString());
    prompter.answer(PromptAnswer::Ok);
    settle();
    QElapsedTimer clock;
    clock.start();
    SysMen_Click(QStringLiteral("Copy files in playlist to..."), QStringLiteral("PL_PLAYLIST"), 0, 1, QStringLiteral("COPYFILES"));
    const std::vector<double> gaps = frameIntervals([] { return copyFilesRunning(); }, 0);
    QProcess::execute(QStringLiteral("sync"), {});
    during.insert(during.end(), gaps.begin(), gaps.end());
    return clock.nsecsElapsed() / 1e9;
  };
  const auto cp = [&](const QString& target) {
    settle();
    QElapsedTimer clock;
    clock.start();
    QStringList args{QStringLiteral("-n")};
    args << files << target;
    QProcess::execute(QStringLiteral("cp"), args);
    QProcess::execute(QStringLiteral("sync"), {});
    return clock.nsecsElapsed() / 1e9;
  };
  // A floor beside them: a bare std::filesystem::copy_file loop, without the menu.
  const auto bare = [&](const QString& target) {
    settle();
    QElapsedTimer clock;
    clock.start();
    for (const QString& f : files) {
      std::error_code error;
      std::filesystem::copy_file(f.toStdString(), (target + u'/' + QFileInfo(f).fileName()).toStdString(), error);
    }
    QProcess::execute(QStringLiteral("sync"), {});
    return clock.nsecsElapsed() / 1e9;
  };
  for (auto _ : state) {
    const std::vector<double> idle = frameIntervals({}, 2000);
    std::vector<double> oursSeconds, cpSeconds, bareSeconds;
    for (int round = 0; round < rounds; ++round) {
      for (int step = 0; step < 3; ++step) {
        const int which = (step + round) % 3;
        const QString target = freshFolder(which == 0 ? "cp" : which == 1 ? "ours" : "bare");
        if (which == 0) cpSeconds.push_back(cp(target));
        else if (which == 1) oursSeconds.push_back(ours(target));
        else bareSeconds.push_back(bare(target));
        QDir(target).removeRecursively();
      }
    }
    state.counters["bare_copy_file_MBps"] = mb / median(bareSeconds);
    state.counters["ours_MBps"] = mb / median(oursSeconds);
    state.counters["cp_n_MBps"] = mb / median(cpSeconds);
    state.counters["ours_over_cp"] = median(cpSeconds) / median(oursSeconds);
    state.counters["ours_MBps_min"] = mb / *std::max_element(oursSeconds.begin(), oursSeconds.end());
    state.counters["ours_MBps_max"] = mb / *std::min_element(oursSeconds.begin(), oursSeconds.end());
    state.counters["cp_n_MBps_min"] = mb / *std::max_element(cpSeconds.begin(), cpSeconds.end());
    state.counters["cp_n_MBps_max"] = mb / *std::min_element(cpSeconds.begin(), cpSeconds.end());
    state.counters["frame_p99_ms_copy"] = p99(during);
    state.counters["frame_p99_ms_idle"] = p99(idle);
  }
}
BENCHMARK(BM_CopyPlaylistFilesBesideCpN)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr int kRows = 20000;

struct BigPlaylist {
  std::shared_ptr<CTagCacheDirectory> listing;
};

BigPlaylist& bigPlaylist() {
  static BigPlaylist made = [] {
    app();
    playlistsDir = scratch().path() + "/playlists";
    frmPlaylist::CurrentPlaylist = playlistsDir + "/big.m3u";
    BigPlaylist p;
    p.listing = tagCache().getDirectory(playlistKey(frmPlaylist::CurrentPlaylist), true);
    CustomListBox& list = frmPlaylist::LB1();
    list.show();
    list.ClearList();
    std::mt19937 random(3);
    for (int i = 0; i < kRows; ++i) {
      auto tag = std::make_shared<CID3v2Tag>();
      tag->file = QStringLiteral("/music/track%1.mp3").arg(random() % 1000000);
      p.listing->addTag(tag);
      list.AddItem({tag->file, QString(), QStringLiteral("Title %1").arg(random() % 1000000), QString()});
    }
    return p;
  }();
  return made;
}

void BM_ShufflePlaylist20000(benchmark::State& state) {
  bigPlaylist();
  for (auto _ : state)
    SysMen_Click(QStringLiteral("Shuffle"), QStringLiteral("PL_PLAYLIST"), 0, 1, QString());
}
BENCHMARK(BM_ShufflePlaylist20000)->Unit(benchmark::kMillisecond);

// The sort command's work: the rows by a column and the listing by its frame, as the list's
// sort-completed event does.
void BM_SortPlaylist20000(benchmark::State& state) {
  BigPlaylist& p = bigPlaylist();
  CustomListBox& list = frmPlaylist::LB1();
  for (auto _ : state) {
    state.PauseTiming();
    SysMen_Click(QStringLiteral("Shuffle"), QStringLiteral("PL_PLAYLIST"), 0, 1, QString());
    state.ResumeTiming();
    list.SortItems(0, 0.0f, 100.0f);
    p.listing->Sort("FileName", false);
  }
}
BENCHMARK(BM_SortPlaylist20000)->Unit(benchmark::kMillisecond);

void BM_ReferenceStdShuffle20000(benchmark::State& state) {
  std::vector<QString> texts;
  for (int i = 0; i < kRows; ++i) texts.push_back(QStringLiteral("/music/track%1.mp3").arg(i));
  std::mt19937 random(5);
  for (auto _ : state) {
    std::shuffle(texts.begin(), texts.end(), random);
    benchmark::DoNotOptimize(texts.data());
  }
}
BENCHMARK(BM_ReferenceStdShuffle20000)->Unit(benchmark::kMillisecond);

void BM_ReferenceStdSort20000(benchmark::State& state) {
  std::vector<QString> texts;
  std::mt19937 random(5);
  for (int i = 0; i < kRows; ++i) texts.push_back(QStringLiteral("/music/track%1.mp3").arg(random() % 1000000));
  for (auto _ : state) {
    state.PauseTiming();
    std::shuffle(texts.begin(), texts.end(), random);
    state.ResumeTiming();
    std::sort(texts.begin(), texts.end());
    benchmark::DoNotOptimize(texts.data());
  }
}
BENCHMARK(BM_ReferenceStdSort20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace turnova
